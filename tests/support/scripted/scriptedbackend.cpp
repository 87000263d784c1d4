/*
 * Plays a database server inside the process: rules turn a statement into a list of answers, and
 * Execute replays that list into a batch of results, counts and messages. Rules, log, held
 * statements and a drop counter live in TScript behind one mutex, shared by its backends; session,
 * link state and cancel flag belong to one backend. Connect must succeed before Execute answers
 * from the rules, since without a link it reports a lost one. A delay is the point where Execute
 * blocks, and Cancel, called from elsewhere, wakes it there.
 */
#include "support/scripted/scriptedbackend.h"

#include "platform/db/dbsql.h"
#include "platform/db/dbtext.h"

#include <QDateTime>
#include <QThread>

#include <algorithm>

namespace {

// The SQLSTATE is passed apart from the number because callers choose it by situation: 28000 for a
// refused login, 42000 for an error, 01000 for information, 08S01 for a lost link, HY008 for a
// cancel.
TDBMessage message(int number, int state, int severity, int line, const QString &text, const char *sqlState)
{
    TDBMessage m;
    m.number = number;
    m.state = state;
    m.severity = severity;
    m.line = line;
    m.text = text;
    m.sqlState = QString::fromLatin1(sqlState);
    return m;
}

// The type name appears in the logged parameters, so tests compare against it. Integer widths all
// collapse to bigint and the three float types to float; only binary and text look at the value's
// size.
QString paramTypeName(const TDBParamValue &p)
{
    switch (p.dataType) {
    case ftBoolean: return QStringLiteral("bit");
    case ftByte:
    case ftShortint:
    case ftSmallint:
    case ftWord:
    case ftInteger:
    case ftLongWord:
    case ftLargeint:
    case ftAutoInc: return QStringLiteral("bigint");
    case ftSingle:
    case ftFloat:
    case ftExtended: return QStringLiteral("float");
    case ftDate:
    case ftDateTime:
    case ftTimeStamp: return QStringLiteral("datetime2");
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
        // The limit is inclusive: 8000 bytes still give varbinary(8000), 8001 give varbinary(max).
        // A parameter marked maxType is max whatever its size.
        return p.maxType || p.value.toByteArray().size() > 8000 ? QStringLiteral("varbinary(max)")
                                                                : QStringLiteral("varbinary(8000)");
    default:
        // size() counts UTF-16 units, so a character outside the basic plane counts as two towards
        // the 4000.
        return p.maxType || p.value.toString().size() > 4000 ? QStringLiteral("nvarchar(max)")
                                                             : QStringLiteral("nvarchar(4000)");
    }
}

} // namespace

// Builds the column definitions first, because the storage DescribeColumn picks for each decides
// which Append call its cells need. Every column gets exactly one append per row, null or not,
// before EndRow closes the row.
std::shared_ptr<TDBResultSet> ScriptedResult(const tdsrules::ResultSet &rs)
{
    QList<TDBColumnDef> defs;
    for (const tdsrules::Column &c : rs.columns)
        defs.append(DescribeColumn(c.name, c.typeName, c.length, c.precision, c.scale));
    auto result = std::make_shared<TDBResultSet>(defs);
    const qint64 rows = rs.rowCount();
    for (qint64 r = 0; r < rows; ++r) {
        for (int c = 0; c < defs.size(); ++c) {
            const QVariant v = rs.value(r, c);
            if (v.isNull()) {
                result->AppendNull(c);
                continue;
            }
            // Qt's date and time types stop at milliseconds; the extra ticks carry the finer part.
            // A tick is 100 ns, so a millisecond is 10000 of them: 00:00:01.234 with 5678 extra
            // gives 12340000 + 5678 = 12345678 ticks, or 1.2345678 s.
            const qint64 extra = rs.extraTicks(r, c);
            switch (defs.at(c).storage) {
            case TDBStorage::DateTime: {
                const QDateTime dt = v.toDateTime();
                result->AppendTicks(c, qint64(dbtext::DaysFromDate(dt.date())) * dbtext::TicksPerDay
                                           + qint64(dt.time().msecsSinceStartOfDay()) * 10000 + extra);
                break;
            }
            case TDBStorage::DateTimeOffset: {
                const QDateTime dt = v.toDateTime();
                // The ticks come from the date and time as written in the value's own offset, not
                // converted to UTC. The offset goes along in minutes: +09:00 is 32400 seconds,
                // stored as 540.
                result->AppendDateTimeOffset(c,
                                             qint64(dbtext::DaysFromDate(dt.date())) * dbtext::TicksPerDay
                                                 + qint64(dt.time().msecsSinceStartOfDay()) * 10000 + extra,
                                             dt.offsetFromUtc() / 60);
                break;
            }
            case TDBStorage::Time:
                result->AppendTicks(c, qint64(v.toTime().msecsSinceStartOfDay()) * 10000 + extra);
                break;
            default: result->AppendValue(c, v); break;
            }
        }
        result->EndRow();
    }
    return result;
}

// --- TScript -------------------------------------------------------------------

QString TScriptEntry::line() const
{
    // Indexed by TScriptEntry::Kind, so the order must match the enum; a new kind needs its name
    // at the same position.
    static const char *const kinds[] = {"login",      "batch",           "rpc",  "autocommit",
                                        "disconnect", "end transaction", "array"};
    QString s = QStringLiteral("[%1] %2").arg(connection).arg(QLatin1String(kinds[kind]));
    if (!text.isEmpty())
        s += QStringLiteral(": ") + text;
    if (!params.isEmpty())
        s += QStringLiteral(" | ") + params;
    return s;
}

bool TScript::LoadFile(const QString &path, QString *error)
{
    std::lock_guard lock(m_mutex);
    return m_rules.loadFile(path, error);
}

bool TScript::LoadText(const QString &text, const QString &name, QString *error)
{
    std::lock_guard lock(m_mutex);
    return m_rules.loadText(text, name, error);
}

void TScript::ClearRules()
{
    std::lock_guard lock(m_mutex);
    m_rules.clear();
}

QList<TScriptEntry> TScript::Log() const
{
    std::lock_guard lock(m_mutex);
    return m_log;
}

QStringList TScript::LogLines() const
{
    QStringList lines;
    // Log() takes the mutex itself and returns a copy. The mutex is not recursive, so this method
    // must not hold it here, and the loop runs without blocking the backends.
    for (const TScriptEntry &e : Log())
        lines.append(e.line());
    return lines;
}

QStringList TScript::Statements() const
{
    QStringList list;
    for (const TScriptEntry &e : Log()) {
        // Logins, disconnects, transaction requests and the array header are left out, so the last
        // item is the last statement that was really sent.
        if (e.kind == TScriptEntry::Batch || e.kind == TScriptEntry::Rpc)
            list.append(e.text);
    }
    return list;
}

void TScript::ClearLog()
{
    std::lock_guard lock(m_mutex);
    m_log.clear();
}

QStringList TScript::HeldStatements() const
{
    std::lock_guard lock(m_mutex);
    // Ordered by connection number, as QMap sorts its keys, not by when the delays began.
    return m_held.values();
}

void TScript::setHeld(int connection, const QString &statement)
{
    std::lock_guard lock(m_mutex);
    if (statement.isEmpty())
        m_held.remove(connection);
    else
        m_held.insert(connection, statement);
}

// Touches no backend directly. Each one compares this counter with the value it took in Connect
// when it next executes, so a delay already running is not woken, and a backend connecting
// afterwards is unaffected.
void TScript::DropConnections()
{
    std::lock_guard lock(m_mutex);
    ++m_dropGeneration;
}

int TScript::dropGeneration() const
{
    std::lock_guard lock(m_mutex);
    return m_dropGeneration;
}

// Returns a copy so that matching and running happen outside the lock; rules loaded or cleared
// meanwhile count from the next statement on.
tdsrules::RuleSet TScript::rules() const
{
    std::lock_guard lock(m_mutex);
    return m_rules;
}

int TScript::addConnection()
{
    std::lock_guard lock(m_mutex);
    // Incremented before it is returned, so the first connection is 1 and 0 remains for a backend
    // that never connected.
    return ++m_connections;
}

void TScript::append(const TScriptEntry &entry)
{
    std::lock_guard lock(m_mutex);
    m_log.append(entry);
}

// --- TScriptedBackend -------------------------------------------------------

TScriptedBackend::TScriptedBackend(std::shared_ptr<TScript> script)
    : m_script(std::move(script))
{
}

TScriptedBackend::~TScriptedBackend()
{
    Disconnect();
}

void TScriptedBackend::Connect(const TFDConnectionParams &params)
{
    // Ends an earlier connection first, while m_connection still holds its number, so the
    // disconnect is logged under the right one.
    Disconnect();
    m_connection = m_script->addConnection();
    const QString user = params.Value(QStringLiteral("User_Name"));
    m_session = tdsrules::Session();
    m_session.user = user;
    const QString database = params.Value(QStringLiteral("Database")).trimmed();
    if (!database.isEmpty())
        m_session.database = database;
    m_session.appName = params.Value(QStringLiteral("ApplicationName"));
    // Logged before the outcome is known, so refused logins show in the log too. As m_connected is
    // set only at the end, a refused login leaves no disconnect entry.
    m_script->append({TScriptEntry::Login,
                      m_connection,
                      QStringLiteral("%1 database=%2 app=%3").arg(user, m_session.database, m_session.appName),
                      {}});
    const QString prefix = QStringLiteral("データベースに接続できませんでした。");
    if (params.Value(QStringLiteral("OSAuthent")).compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0) {
        throw EDBError(TDBErrorKind::Driver,
                       {message(18452, 1, 14, 1,
                                QStringLiteral("Login failed. The login is from an untrusted domain and cannot be "
                                               "used with Integrated authentication."),
                                "28000")},
                       prefix);
    }
    QList<TDBMessage> errors;
    // All login answers are gone through before throwing, so several errors travel in one
    // exception. A delay here sleeps on the calling thread and Cancel does not shorten it.
    for (const tdsrules::Answer &a : m_script->rules().loginAnswers(user)) {
        switch (a.kind) {
        case tdsrules::Answer::Delay: QThread::msleep(ulong(a.delayMs)); break;
        case tdsrules::Answer::Drop:
            errors.append(message(0, 0, 16, 0, QStringLiteral("Unexpected EOF from the server"), "08S01"));
            break;
        case tdsrules::Answer::Error:
            errors.append(message(a.number, a.state, a.severity, a.line, a.text, "28000"));
            break;
        default: break;
        }
    }
    if (!errors.isEmpty())
        throw EDBError(TDBErrorKind::Driver, errors, prefix);
    m_connected = true;
    m_dropped = false;
    m_dropGeneration = m_script->dropGeneration();
}

void TScriptedBackend::Disconnect()
{
    // Makes repeated calls harmless: Connect, the destructor and the caller may all come here, and
    // a successful login still logs a single disconnect.
    if (!m_connected)
        return;
    m_connected = false;
    m_script->append({TScriptEntry::Disconnect, m_connection, m_dropped ? QStringLiteral("dropped") : QString(), {}});
}

// Returns true when cancelled, false when the time ran out. The predicate is checked before
// sleeping as well, so a Cancel that came just before the wait is not missed, and a spurious wake
// does not end it.
bool TScriptedBackend::waitCancelled(int ms)
{
    std::unique_lock lock(m_cancelMutex);
    return m_cancelWake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_cancelled; });
}

TDBBatch TScriptedBackend::ExecuteArray(const TDBRequest &request)
{
    // As the ODBC backend: nothing reaches the server.
    if (TDBBatch refused; RefuseNulStatement(request.sql, &refused))
        return refused;
    // The array entry is logged only while the link holds. The state is read here but not changed;
    // Execute is what marks the backend dropped.
    if (m_connected && !m_dropped && m_dropGeneration == m_script->dropGeneration())
        m_script->append({TScriptEntry::Array, m_connection, NumberDriverMarkers(request.sql),
                          QStringLiteral("rows=%1").arg(request.array->rows)});
    return m_arrayFallback > 0 ? ExecuteArrayAsInserts(request, m_arrayFallback) : TDBBackend::ExecuteArray(request);
}

// Works in two passes: the rules first run the whole statement and collect every answer, then the
// loop replays them in order, waiting at delays and stopping at a cancel, a fatal error or a drop.
// Session changes are therefore already made when the first delay begins.
TDBBatch TScriptedBackend::Execute(const TDBRequest &request)
{
    TDBBatch batch;
    if (RefuseNulStatement(request.sql, &batch))
        return batch;
    {
        // Forgets a Cancel meant for an earlier statement. One arriving after this point stays set
        // and ends the first delay at once.
        std::lock_guard lock(m_cancelMutex);
        m_cancelled = false;
    }
    if (m_connected && m_dropGeneration != m_script->dropGeneration())
        m_dropped = true;
    // Returns before anything is logged: a statement sent over a broken link never shows in the
    // log.
    if (!m_connected || m_dropped) {
        batch.linkLost = true;
        batch.answered = false;
        batch.messages.append(message(0, 0, 16, 0, QStringLiteral("Unexpected EOF from the server"), "08S01"));
        return batch;
    }
    const bool rpc = !request.params.isEmpty();
    QString sql = rpc ? NumberDriverMarkers(request.sql) : request.sql;
    // A procedure call with outputs reaches the server as a call of the
    // procedure by name (as the ODBC backend sends it): its arguments
    // without the return value, which takes the return status.
    QString call, procedure;
    // The marker count must equal the parameter count, return value included; otherwise the
    // statement goes as ordinary parameterised SQL.
    const bool procCall = rpc && request.params.first().IsOutput() && OdbcProcedureCall(request.sql, &call, &procedure)
                          && call.count(QLatin1Char('?')) == request.params.size();
    if (procCall)
        sql = QStringLiteral("exec ") + procedure;
    QList<tdsrules::Param> params;
    bool anyOutput = false;
    for (qsizetype i = procCall ? 1 : 0; i < request.params.size(); ++i) {
        const TDBParamValue &v = request.params.at(i);
        tdsrules::Param p;
        // Numbered by the parameters kept, not by i, so a procedure call whose return value was
        // skipped still starts at @P1: three request parameters become the status plus @P1 and
        // @P2.
        p.name = QStringLiteral("@P%1").arg(params.size() + 1);
        p.typeName = paramTypeName(v);
        // As the driver does: a pure output goes without its value.
        p.value = v.paramType == ptOutput || v.paramType == ptResult ? QVariant() : v.value;
        p.output = v.IsOutput();
        anyOutput = anyOutput || p.output;
        params.append(p);
    }
    // Logged before the rules run, so a test can see the statement as received while a delay still
    // holds it.
    m_script->append({rpc ? TScriptEntry::Rpc : TScriptEntry::Batch, m_connection, sql,
                      rpc ? tdsrules::renderParams(params, true) : QString()});
    // Matching uses a copy with the output flags cleared, so a rule is written the same way for
    // input and output parameters; the log above keeps them.
    QList<tdsrules::Param> matched = params;
    for (tdsrules::Param &p : matched)
        p.output = false;
    // A "use" inside sp_executesql only lasts for the call.
    const QString database = m_session.database;
    const tdsrules::RuleSet rules = m_script->rules();
    tdsrules::MatchedBatch matchedBatch =
        rules.matchBatch(sql, rpc ? tdsrules::renderParams(matched, false) : QString(), &m_session);
    if (rpc)
        tdsrules::refuseTextForBinary(&matchedBatch, params);
    QList<tdsrules::Answer> answers;
    tdsrules::RuleSet::run(matchedBatch, &m_session, [&answers](const QList<tdsrules::Answer> &part) {
        answers << part;
        return tdsrules::Sent::Done;
    });
    if (rpc)
        m_session.database = database;
    // The outputs line up with the request's parameters: the return status first for a procedure
    // call, then one entry per parameter, null for those that are input only.
    if (anyOutput || procCall) {
        QString why;
        if (tdsrules::applyOutputs(answers, sql, &params, &why)) {
            if (procCall)
                batch.outputs.append(qint64(tdsrules::returnStatus(answers)));
            for (const tdsrules::Param &p : std::as_const(params))
                batch.outputs.append(p.output ? p.value : QVariant());
        } else {
            // A failure to fill the outputs becomes one more answer, so the loop below reports it
            // like an error from the rules.
            answers << tdsrules::errorAnswer(50000, 1, 16, 1, why);
        }
    }

    bool sentSomething = false; // before a drop: the server had answered
    for (qsizetype i = 0; i < answers.size(); ++i) {
        const tdsrules::Answer &a = answers.at(i);
        switch (a.kind) {
        case tdsrules::Answer::Result:
            if (request.keepResults)
                batch.results.push_back(ScriptedResult(a.result));
            break;
        // A negative starting value is raised to 0 before adding, so from -1, counts of 3 and 2
        // give 5.
        case tdsrules::Answer::RowCount: batch.rowsAffected = qMax<qint64>(batch.rowsAffected, 0) + a.rowCount; break;
        case tdsrules::Answer::Message:
            batch.messages.append(message(a.number, a.state, a.severity, a.line, a.text, "01000"));
            break;
        case tdsrules::Answer::Error:
            batch.messages.append(message(a.number, a.state, a.severity, a.line, a.text, "42000"));
            // As SQL Server: an error of severity 20 or more ends the session.
            if (a.severity >= 20) {
                m_dropped = true;
                batch.linkLost = true;
                return batch;
            }
            break;
        case tdsrules::Answer::UseDatabase:
            batch.messages.append(
                message(5701, 2, 0, 1, QStringLiteral("Changed database context to '%1'.").arg(a.text), "01000"));
            break;
        case tdsrules::Answer::Delay: {
            // Published only for the length of the wait and removed on both ways out, so
            // HeldStatements shows just what is blocked now.
            m_script->setHeld(m_connection, sql);
            const bool cancelled = waitCancelled(a.delayMs);
            m_script->setHeld(m_connection, {});
            if (cancelled) {
                // The rules ran the batch whole; an attention under
                // XACT_ABORT takes the transaction with it all the same.
                if (m_session.xactAbort)
                    tdsrules::endTransaction(&m_session, false,
                                             QStringLiteral("rolled back by an attention (XACT_ABORT ON)"));
                // Results and messages collected before the delay stay in the batch; the answers
                // after it are discarded.
                batch.cancelled = true;
                batch.messages.append(message(0, 0, 16, 0, QStringLiteral("Operation canceled"), "HY008"));
                return batch;
            }
            break;
        }
        case tdsrules::Answer::Drop:
            m_dropped = true;
            // After the batch's last answer the driver has what it waits
            // for: the broken link shows at the next statement.
            if (sentSomething && !a.cutsResult && !a.cutsBatch
                && std::all_of(answers.cbegin() + i, answers.cend(), [](const tdsrules::Answer &b) {
                       return b.kind == tdsrules::Answer::Drop || b.kind == tdsrules::Answer::Delay;
                   }))
                return batch;
            // Reached when the drop came before any answer, cut one short, or left others unsent.
            // A delay followed by a drop gives answered = false; a row count, a drop and a further
            // result give true.
            batch.linkLost = true;
            batch.answered = sentSomething;
            // The rows came, the result's end never did.
            if (a.cutsResult && !batch.results.empty())
                batch.results.back()->SetCutOff();
            batch.messages.append(message(0, 0, 16, 0, QStringLiteral("Unexpected EOF from the server"), "08S01"));
            return batch;
        // Nothing is added to the batch for these, but they still count as an answer for
        // sentSomething below.
        case tdsrules::Answer::Transaction:
        case tdsrules::Answer::Output:
        case tdsrules::Answer::Return:
        case tdsrules::Answer::BinaryParams:
        case tdsrules::Answer::Call: break;
        }
        // A delay sends nothing to the client, so it alone does not count as an answer.
        sentSomething = sentSomething || a.kind != tdsrules::Answer::Delay;
    }
    return batch;
}

// Meant to be called while Execute blocks in another thread. Setting the flag under the mutex
// keeps the wake from falling between the waiter's check and its sleep.
void TScriptedBackend::Cancel()
{
    std::lock_guard lock(m_cancelMutex);
    m_cancelled = true;
    m_cancelWake.notify_all();
}

// The session's transaction as the driver's requests leave it (see the
// test server's transaction-manager requests): autocommit off begins one,
// its commit and rollback end every level and begin the next, autocommit
// back on ends it with a commit, as the ODBC backend asks.
void TScriptedBackend::SetAutoCommit(bool on)
{
    m_script->append({TScriptEntry::AutoCommit, m_connection, on ? QStringLiteral("on") : QStringLiteral("off"), {}});
    if (on)
        tdsrules::endTransaction(&m_session, true, QStringLiteral("committed"));
    else
        tdsrules::beginTransaction(&m_session);
}

void TScriptedBackend::EndTransaction(bool commit)
{
    m_script->append({TScriptEntry::EndTransaction,
                      m_connection,
                      commit ? QStringLiteral("commit") : QStringLiteral("rollback"),
                      {}});
    tdsrules::endTransaction(&m_session, commit, commit ? QStringLiteral("committed") : QStringLiteral("rolled back"));
    tdsrules::beginTransaction(&m_session);
}

QString TScriptedBackend::CurrentDatabase() const
{
    // Follows a "use" run as a plain batch, but not one run with parameters, since Execute puts
    // the database back after those.
    return m_connected ? m_session.database : QString();
}

QString TScriptedBackend::DriverName() const
{
    return QStringLiteral("Scripted");
}

QStringList TScriptedBackend::InfoReport() const
{
    return {QStringLiteral("Driver name = Scripted"),
            QStringLiteral("DBMS version = %1").arg(QLatin1String(tdsrules::ProductVersion))};
}

// --- TScriptedScope ---------------------------------------------------------

TScriptedScope::TScriptedScope(std::shared_ptr<TScript> script)
{
    // The lambda owns a share of the script, so the rules and log stay alive as long as the
    // factory is installed.
    TFDConnection::SetDefaultBackendFactory([script] { return std::make_unique<TScriptedBackend>(script); });
}

TScriptedScope::~TScriptedScope()
{
    // Clears the factory rather than restoring an earlier one, so scopes do not nest: the end of
    // an inner scope also ends the outer one's effect.
    TFDConnection::SetDefaultBackendFactory({});
}
