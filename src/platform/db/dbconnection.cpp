#include "platform/db/dbconnection.h"

#include "platform/db/dbodbc.h"
#include "platform/db/dbsql.h"
#include "platform/db/dbwait.h"
#include "platform/input/inputqueue.h"
#include "platform/sysinfo/sysinfo.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QThread>

#include <algorithm>

namespace {

// The connections of the process, for the notices they keep. Connections
// of other threads (a load test's sessions) are listed and passed over.
std::mutex &connectionsMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<TFDConnection *> &connections()
{
    static std::vector<TFDConnection *> list;
    return list;
}

std::atomic<quint64> &noticeSerial()
{
    static std::atomic<quint64> serial = 0;
    return serial;
}

std::function<void()> &noticeHook()
{
    static std::function<void()> hook;
    return hook;
}

std::function<void(const QString &)> &refusalHook()
{
    static std::function<void(const QString &)> hook;
    return hook;
}

bool onApplicationThread(const QObject *object)
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && object->thread() == app->thread();
}

TFDConnection::BackendFactory &defaultFactory()
{
    static TFDConnection::BackendFactory factory;
    return factory;
}

QString &defaultDriver()
{
    static QString driver;
    return driver;
}

const char *const MsgBusy = "このデータベース接続は別の SQL を実行中です。終わるまでお待ちください。";
const char *const MsgNotConnected = "データベースに接続されていません。";
const char *const MsgLinkLost = "サーバーとの接続が切断されました。";
const char *const MsgLostInTransaction =
    "トランザクション中にサーバーとの接続が切断されました。確定していない変更は失われています。"
    "この接続では SQL を実行できません。接続し直してください。";
// The same where the transaction held only the program's own statements:
// nothing of the user's went with it.
const char *const MsgLostInReadTransaction =
    "トランザクション中にサーバーとの接続が切断されました。この接続では SQL を実行できません。接続し直してください。";
const char *const MsgCommitLost =
    "コミットの実行中にサーバーとの接続が切断されました。変更がコミットされたかどうかを確認"
    "できません。サーバーで確認してください。";
const char *const MsgNotReconnected = "サーバーとの接続が切断され、再接続できませんでした。";
const char *const MsgReconnected = "接続が一度切断されましたが、再接続されました。";
const char *const MsgCutOff = "結果の途中で接続が切断されました。表示している行は結果の一部です。";
const char *const MsgCutOffNoRows = "結果の途中で接続が切断されました。行は表示できません。";
const char *const MsgDiscarded = "コミットされていない変更は破棄されました。";
const char *const MsgNewSession = "新しいセッションには、切断前の一時テーブルと SET オプションは引き継がれていません。";
const char *const MsgMayHaveRun =
    "SQL の実行中にサーバーとの接続が切断されました。この SQL はサーバーで実行された可能性も、"
    "実行されていない可能性もあります。結果を確認してから実行し直してください。";
const char *const MsgUseFailed = "サーバーに再接続しましたが、切断前のデータベース %1 に切り替えられませんでした。"
                                 "SQL は送信していません。";
const char *const MsgCancelled = "SQL の実行がキャンセルされました。";
const char *const MsgHeld = "このデータベース接続は実行計画の取得中です。終わるまでお待ちください。";
const char *const MsgOptionsUnread = "セッションの XACT_ABORT の設定を読み取れませんでした。";

// The session's transaction: its count and state, whether
// IMPLICIT_TRANSACTIONS is on where asked, and the server's identity of the
// transaction where the server tells it. None of it begins a transaction,
// not even under IMPLICIT_TRANSACTIONS: a SELECT that reads no table.
QString stateSql(bool withImplicit, bool withId)
{
    QString sql = QStringLiteral("select @@TRANCOUNT, XACT_STATE()");
    if (withImplicit)
        sql += QStringLiteral(", @@OPTIONS & 2");
    if (withId)
        sql += QStringLiteral(", CURRENT_TRANSACTION_ID()");
    return sql;
}

// A batch of the program's that may open or end a transaction (its own
// BEGIN, a change's script, a write under a savepoint).
bool holdsTransactionStatement(const QString &sql)
{
    static const QRegularExpression words(
        QStringLiteral("\\b(tran|transaction|commit|rollback|implicit_transactions|ansi_defaults)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return words.match(sql).hasMatch();
}

// Whether a batch may have left work in the transaction: the user's SQL,
// and a change of the user's made through the program (a grid's write)
// that went through; of the program's, one that went through and changed
// rows or returned no result, and one that failed after it changed rows. A
// read (whose rows the server counts too) and a batch that only set the
// session (USE, SET) did not.
bool didWork(const TDBRequest &request, const TDBBatch &batch)
{
    if (request.userSql)
        return true;
    // Its row count is no sign of it: the write answers with a result of
    // its own, and the session may count no rows (NOCOUNT).
    if (request.userChange)
        return !batch.hasErrors() && !batch.cancelled;
    if (IsRepeatableSql(request.sql) || IsSessionSettingsOnly(request.sql))
        return false;
    if (batch.hasErrors() || batch.cancelled)
        return batch.rowsAffected > 0;
    return batch.results.empty() || batch.rowsAffected >= 0;
}

// A statement that may not go now. Asked inside a statement's wait, it came
// from a timer, posted call or queued connection that did not wait for the
// wait's end: a fault, told to the refusal hook.
[[noreturn]] void refuse(const char *text)
{
    EDBError refused(TDBErrorKind::Busy, QString::fromUtf8(text));
    if (TDBWait::IsWaiting()) {
        qWarning("a statement was refused inside another statement's wait: %s", text);
        if (refusalHook())
            refusalHook()(refused.message());
    }
    throw refused;
}

QString bracketed(const QString &name)
{
    return QLatin1Char('[') + QString(name).replace(QLatin1Char(']'), QLatin1String("]]")) + QLatin1Char(']');
}

} // namespace

TFDConnection::TFDConnection(QObject *parent)
    : QObject(parent)
{
    // Results and the lists made of them come and go: the heap is set for
    // it (a process without the core's start-up, such as a tool, too).
    static const bool configured = (ConfigureHeap(), true);
    Q_UNUSED(configured)
    std::lock_guard lock(connectionsMutex());
    connections().push_back(this);
}

TFDConnection::~TFDConnection()
{
    {
        std::lock_guard lock(connectionsMutex());
        std::erase(connections(), this);
    }
    if (m_backend && m_state != State::Closed)
        m_backend->Disconnect();
}

void TFDConnection::KeepNotice(const QString &text)
{
    if (text.isEmpty() || !onApplicationThread(this))
        return;
    m_notices.append({text, m_params.Value(QStringLiteral("User_Name")), m_params.Value(QStringLiteral("Database")),
                      ++noticeSerial(), this});
    if (noticeHook())
        noticeHook()();
}

QList<TFDNotice> TFDConnection::TakeNotices(quint64 since)
{
    QList<TFDNotice> taken;
    std::lock_guard lock(connectionsMutex());
    for (qsizetype i = 0; i < m_notices.size();) {
        if (m_notices.at(i).Serial > since)
            taken.append(m_notices.takeAt(i));
        else
            ++i;
    }
    return taken;
}

QList<TFDNotice> TFDConnection::TakeAllNotices(quint64 since)
{
    QList<TFDNotice> taken;
    {
        std::lock_guard lock(connectionsMutex());
        for (TFDConnection *c : connections()) {
            if (c->thread() != QThread::currentThread())
                continue;
            for (qsizetype i = 0; i < c->m_notices.size();) {
                if (c->m_notices.at(i).Serial > since)
                    taken.append(c->m_notices.takeAt(i));
                else
                    ++i;
            }
        }
    }
    std::sort(taken.begin(), taken.end(), [](const TFDNotice &a, const TFDNotice &b) { return a.Serial < b.Serial; });
    return taken;
}

namespace {
thread_local TFDRoad *t_road = nullptr;
// The statements of the thread before its first road.
thread_local QList<QPointer<QObject>> t_firstRoad;
} // namespace

TFDRoad::TFDRoad()
    : m_outer(t_road)
{
    t_road = this;
}

TFDRoad::~TFDRoad()
{
    t_road = m_outer;
}

void TFDRoad::note(TFDConnection *connection)
{
    // The user did not start a statement of the background.
    if (TDBWait::InBackground())
        return;
    QList<QPointer<QObject>> &list = t_road ? t_road->m_connections : t_firstRoad;
    for (const QPointer<QObject> &c : std::as_const(list))
        if (c == connection)
            return;
    list.append(connection);
}

QList<TFDConnection *> TFDRoad::Connections()
{
    QList<TFDConnection *> alive;
    for (const QPointer<QObject> &c : std::as_const(t_road ? t_road->m_connections : t_firstRoad))
        if (c)
            alive.append(static_cast<TFDConnection *>(c.data()));
    return alive;
}

bool TFDConnection::NoticesPending()
{
    std::lock_guard lock(connectionsMutex());
    return std::any_of(connections().cbegin(), connections().cend(), [](const TFDConnection *c) {
        return c->thread() == QThread::currentThread() && !c->m_notices.isEmpty();
    });
}

quint64 TFDConnection::NoticeSerial()
{
    return noticeSerial();
}

void TFDConnection::SetNoticeHook(std::function<void()> hook)
{
    noticeHook() = std::move(hook);
}

void TFDConnection::SetRefusalHook(std::function<void(const QString &)> hook)
{
    refusalHook() = std::move(hook);
}

int TFDConnection::OpenConnections()
{
    std::lock_guard lock(connectionsMutex());
    // A lost link's connection is still open: its window stays, the user's.
    return int(std::count_if(connections().cbegin(), connections().cend(), [](const TFDConnection *c) {
        return c->thread() == QThread::currentThread() && c->m_state != State::Closed;
    }));
}

void TFDConnection::SetDefaultBackendFactory(BackendFactory factory)
{
    defaultFactory() = std::move(factory);
}

void TFDConnection::SetDefaultODBCDriver(const QString &driver)
{
    defaultDriver() = driver;
}

QString TFDConnection::DefaultODBCDriver()
{
    return defaultDriver();
}

void TFDConnection::SetBackend(std::unique_ptr<TDBBackend> backend)
{
    Close();
    std::unique_ptr<TDBBackend> old;
    {
        std::lock_guard lock(m_backendMutex);
        old = std::move(m_backend);
        m_backend = std::move(backend);
    }
    // Destroyed outside the lock: an AbortJob waiting for it sees the new one.
}

TDBBackend *TFDConnection::Backend()
{
    return backend();
}

TDBBackend *TFDConnection::backend()
{
    if (!m_backend) {
        std::unique_ptr<TDBBackend> made;
        if (defaultFactory())
            made = defaultFactory()();
        if (!made)
            made = std::make_unique<TDBOdbcBackend>();
        std::lock_guard lock(m_backendMutex);
        m_backend = std::move(made);
    }
    return m_backend.get();
}

void TFDConnection::connectBackend()
{
    TDBBackend *b = backend();
    m_busy = true;
    try {
        TDBWait::Run([&] { b->Connect(m_params); }, {});
    } catch (...) {
        m_busy = false;
        throw;
    }
    m_busy = false;
    m_state = State::Connected;
    // Each autocommit statement has an identity of its own: it is only
    // compared while a transaction is held.
    m_transactionIds = b->ServerMajorVersion() >= 13;
    m_lostInTransaction = false;
    m_useRefused = false;
    m_implicitTransactions = false;
    forgetTransaction();
    try {
        // Long values arrive whole (drivers default to a 64 KB text size).
        // A link that breaks here fails the logon, never logs on again.
        const QScopedValueRollback connecting(m_connecting, true);
        Execute({QStringLiteral("SET TEXTSIZE 2147483647"), {}, false});
        if (!m_autoCommit) {
            // The driver begins its transaction at once.
            TDBWait::Run([&] { b->SetAutoCommit(false); }, {});
            m_tranCount = 1;
            m_opener = Opener::Driver;
            ++m_transaction;
        }
    } catch (...) {
        b->Disconnect();
        m_state = State::Closed;
        throw;
    }
}

void TFDConnection::Open()
{
    if (m_state == State::Connected)
        return;
    if (m_busy)
        throw EDBError(TDBErrorKind::Busy, QString::fromUtf8(MsgBusy));
    if (m_state == State::Lost)
        m_backend->Disconnect();
    m_state = State::Closed;
    connectBackend();
    emit afterConnect();
}

void TFDConnection::Close()
{
    if (m_state == State::Closed)
        return;
    m_backend->Disconnect();
    m_state = State::Closed;
    m_lostInTransaction = false;
    forgetTransaction();
    emit afterDisconnect();
}

void TFDConnection::forgetTransaction()
{
    // The end of the one held takes a serial; a statement outside any
    // takes none, so that the next begin is the serial after this one.
    if (m_tranCount > 0 || m_opener != Opener::None)
        ++m_transaction;
    m_tranCount = 0;
    m_opener = Opener::None;
    m_tranWork = false;
    m_serverTranId = 0;
    m_userLevel = 0;
    m_tranSqlWork = false;
}

bool TFDConnection::takeRead()
{
    if (!m_stateRead)
        return false;
    m_stateRead = false;
    m_stateKnown = true;
    m_tranCount = m_readCount;
    return true;
}

void TFDConnection::commitLevelsAbove(int keep)
{
    // A count the server refused to tell may be out of date: the COMMIT
    // then goes only where a transaction is held, so that one nothing is
    // open for is no failure of the command that commits first.
    for (int levels = m_tranCount - keep; levels > 0 && m_tranCount > keep; --levels)
        runOwn(m_stateKnown ? QStringLiteral("COMMIT TRANSACTION")
                            : QStringLiteral("IF @@TRANCOUNT > 0 COMMIT TRANSACTION"),
               Opener::None);
}

bool TFDConnection::Connected() const
{
    // A lost link that the next statement will restore still counts.
    return m_state == State::Connected
           || (m_state == State::Lost && m_autoReconnect && !m_lostInTransaction && !m_useRefused);
}

void TFDConnection::SetConnected(bool connected)
{
    if (connected)
        Open();
    else
        Close();
}

void TFDConnection::ensureLink()
{
    if (m_state == State::Connected)
        return;
    if (m_state == State::Lost) {
        if (m_lostInTransaction || m_useRefused || !m_autoReconnect || SessionHeld())
            TInputQueue::ProgramBoxUntilIdle();
        // That the changes went with the link was told once, by the
        // statement that met the loss (and kept as a notice): a later one
        // says only that this session cannot run it.
        if (m_lostInTransaction)
            throw EDBError(TDBErrorKind::LinkLost, QString::fromUtf8(MsgLostInReadTransaction));
        if (m_useRefused)
            throw EDBError(TDBErrorKind::LinkLost, QString::fromUtf8(MsgUseFailed).arg(bracketed(m_database)));
        if (!m_autoReconnect || SessionHeld())
            throw EDBError(TDBErrorKind::LinkLost, QString::fromUtf8(MsgLinkLost));
        logOnAgain();
        emit afterConnect();
        emit restored();
        return;
    }
    throw EDBError(TDBErrorKind::NotConnected, QString::fromUtf8(MsgNotConnected));
}

void TFDConnection::logOnAgain()
{
    m_backend->Disconnect();
    m_state = State::Closed;
    const QString database = m_database;
    try {
        connectBackend();
    } catch (const EDBError &e) {
        m_state = State::Lost;
        throw EDBError(TDBErrorKind::LinkLost, e.Errors(), QString::fromUtf8(MsgLinkLost));
    }
    // The new session goes on where the lost one was: nothing of the
    // user's may run in the logon database by mistake.
    if (!database.isEmpty() && m_backend->CurrentDatabase() != database) {
        try {
            const QScopedValueRollback connecting(m_connecting, true);
            Execute({QStringLiteral("USE ") + bracketed(database), {}, false});
        } catch (const EDBError &e) {
            // Logging on again would meet the same refusal at every
            // statement: the connection stays lost until opened anew.
            m_backend->Disconnect();
            m_state = State::Lost;
            m_database = database;
            m_useRefused = true;
            throw EDBError(TDBErrorKind::LinkLost, e.Errors(),
                           QString::fromUtf8(MsgUseFailed).arg(bracketed(database)));
        }
    }
}

void TFDConnection::Reconnect()
{
    if (m_state == State::Connected)
        return;
    if (m_state == State::Closed) {
        Open();
        return;
    }
    if (m_busy)
        throw EDBError(TDBErrorKind::Busy, QString::fromUtf8(MsgBusy));
    m_lostInTransaction = false;
    m_useRefused = false;
    logOnAgain();
    emit afterConnect();
}

void TFDConnection::linkLost(const TDBBatch &batch, const TDBRequest &request, bool repeatable)
{
    // A batch that commits the transaction (a COMMIT of the connection's,
    // the user's or a change's) may have committed before its answer went
    // with the link: what became of the work is not known.
    const bool atCommit = InTransaction() && BatchCommitsMoreThanItBegins(request.sql);
    // The statement that met the loss ran in the transaction too: the
    // user's SQL, or a change of the program's.
    const bool batchWork = !m_ownStatement && !programRead(request) && didWork(request, TDBBatch());
    // Outside a transaction a statement that may have run was kept at once.
    const bool notKnown = atCommit || (!InTransaction() && !repeatable);
    EDBError e = lostError(batch, loseLink(atCommit, repeatable ? MsgLinkLost : MsgMayHaveRun, batchWork));
    if (notKnown)
        e.SetOutcomeNotKnown();
    throw e;
}

QString TFDConnection::loseLink(bool atCommit, const char *outside, bool batchWork)
{
    // The user's work went with the link, or a commit of it whose answer
    // did: the notice tells it, in the words of the loss.
    const bool work = HoldsWork();
    // A change's own transaction took that change with it.
    const QString text = dropLink(atCommit, work || batchWork || TransactionOpener() == Opener::Program, outside);
    if (work)
        KeepNotice(text);
    return text;
}

QString TFDConnection::dropLink(bool atCommit, bool work, const char *outside)
{
    const bool inTransaction = InTransaction();
    const quint64 transaction = m_transaction;
    m_state = State::Lost;
    forgetTransaction();
    m_backend->Disconnect();
    // The session took its transaction with it; a commit whose answer went
    // with the link may have kept it.
    if (inTransaction && !atCommit)
        emit transactionRolledBack(transaction);
    // A lost transaction's work is gone with the session, and the user is
    // told so once, by the statement that met the loss, in words that are
    // true after the new logon was tried: with AutoReconnect it is tried at
    // once. A commit whose answer was lost is told as not known, also then.
    // A transaction of nothing but the program's own statements took no
    // change with it: the loss is told without one.
    m_lostInTransaction = inTransaction && !atCommit;
    QString text = QString::fromUtf8(atCommit                ? MsgCommitLost
                                     : inTransaction && work ? MsgLostInTransaction
                                     : inTransaction         ? MsgLostInReadTransaction
                                                             : outside);
    if (inTransaction && m_autoReconnect && !SessionHeld() && !m_connecting) {
        try {
            m_lostInTransaction = false;
            logOnAgain();
            text = atCommit ? text + QLatin1Char('\n') + QString::fromUtf8(MsgReconnected)
                            : QString::fromUtf8(MsgReconnected)
                                  + (work ? QLatin1Char('\n') + QString::fromUtf8(MsgDiscarded) : QString());
            text += QLatin1Char('\n') + QString::fromUtf8(MsgNewSession);
            emit lost();
            emit afterConnect();
            return text;
        } catch (const EDBError &e) {
            qInfo("logging on again after a lost transaction failed: %s", e.what());
            m_lostInTransaction = !atCommit;
            // Said as it stands: why the link did not come back.
            text = atCommit ? text + QLatin1Char('\n') + QString::fromUtf8(e.what())
                            : QString::fromUtf8(MsgNotReconnected) + QLatin1Char('\n') + QString::fromUtf8(e.what())
                                  + (work ? QLatin1Char('\n') + QString::fromUtf8(MsgDiscarded) : QString());
        }
    }
    emit lost();
    return text;
}

EDBError TFDConnection::lostError(const TDBBatch &batch, const QString &text)
{
    // The box that tells it is the program's, not an answer to what the
    // user typed ahead.
    TInputQueue::ProgramBoxUntilIdle();
    // Rows that came before the loss are kept with the error, marked: a
    // window may show them, never as the whole result. Where the loss kept
    // none, there are no rows to speak of.
    bool cut = false;
    bool cutRows = false;
    for (const std::shared_ptr<TDBResultSet> &r : batch.results) {
        cut = cut || r->CutOff();
        cutRows = cutRows || (r->CutOff() && r->RecordCount() > 0);
    }
    EDBError e(TDBErrorKind::LinkLost, batch.errors(),
               cut ? text + QLatin1Char('\n') + QString::fromUtf8(cutRows ? MsgCutOff : MsgCutOffNoRows) : text);
    e.SetMessages(batch.infoMessages());
    e.SetResults(batch.results);
    return e;
}

void TFDConnection::noteSession(TDBBackend *b, const QList<TDBRequest> &requests, const QList<TDBBatch> &batches)
{
    const QString database = b->CurrentDatabase();
    if (!database.isEmpty())
        m_database = database;
    m_stateRead = false;
    m_readFailed = false;
    if (batches.isEmpty() || batches.constLast().linkLost || m_connecting)
        return;
    bool read = m_ownStatement;
    bool readImplicit = m_implicitTransactions;
    bool failed = false;
    int count = m_tranCount;
    qsizetype first = 0;
    if (m_beginAhead != BeginAhead::None) {
        // The session's BEGIN: a refused one sent nothing after it. A plain
        // one opened the transaction the rest ran in; one that went only
        // where none was held leaves the count to be read.
        const TDBBatch &begin = batches.constFirst();
        if (begin.cancelled || begin.hasErrors())
            return;
        first = 1;
        count = std::max(count, 1);
        read = m_beginAhead == BeginAhead::IfNone;
    }
    for (qsizetype i = first; i < batches.size(); ++i) {
        const TDBRequest &request = requests.at(i);
        const TDBBatch &batch = batches.at(i);
        const bool batchFailed = batch.cancelled || batch.hasErrors();
        if (request.userSql) {
            // The user's text may open or end a transaction in any way; one
            // whose words can do neither, that the server answered without
            // an error, an attention or a message, on a session without
            // implicit transactions, left the count as it was: no round
            // trip for it.
            const TTranWords words = BatchTransactionWords(request.sql);
            readImplicit = readImplicit || words == TTranWords::MaySwitchImplicit;
            read = read || m_implicitTransactions || batch.cancelled || !batch.messages.isEmpty()
                   || words != TTranWords::None;
        } else {
            read = read || ((!request.keepsTransaction || batchFailed) && holdsTransactionStatement(request.sql));
            // A grid's write in a transaction whose identity is not known
            // yet: it is read with the count, so that a later batch that
            // ends the transaction and begins another is seen.
            read = read || (request.userChange && m_transactionIds && m_serverTranId == 0 && count > 0);
        }
        failed = failed || batchFailed;
    }
    // The server ends a transaction by itself (an error under XACT_ABORT,
    // a doomed one at the end of the batch, an attention under XACT_ABORT),
    // and nothing in the answer says so: the count is read, not worked out.
    if (read || (failed && count > 0))
        readState(b, readImplicit);
}

bool TFDConnection::readState(TDBBackend *b, bool withImplicit)
{
    // A cancel asked for the batch (ESC pressed twice) is not this read's.
    for (int attempt = 0; attempt < 2; ++attempt) {
        b->BeginSeries();
        const TDBBatch state = b->Execute({stateSql(withImplicit, m_transactionIds), {}, true});
        if (state.cancelled)
            continue;
        if (state.linkLost || state.hasErrors() || state.results.empty()) {
            m_readFailed = !state.linkLost;
            // Not known: taken as on, so that every batch is read until a
            // read tells.
            m_implicitTransactions = m_implicitTransactions || withImplicit;
            return false;
        }
        const TDBResultSet &r = *state.results.front();
        if (r.ColumnCount() != 2 + (withImplicit ? 1 : 0) + (m_transactionIds ? 1 : 0) || r.RecordCount() != 1) {
            m_readFailed = true;
            m_implicitTransactions = m_implicitTransactions || withImplicit;
            return false;
        }
        m_readCount = int(r.AsInt64(0, r.RecordId(0)));
        m_readId = m_transactionIds ? r.AsInt64(r.ColumnCount() - 1, r.RecordId(0)) : 0;
        if (withImplicit)
            m_implicitTransactions = r.AsInt64(2, r.RecordId(0)) != 0;
        m_stateRead = true;
        return true;
    }
    return false;
}

TFDConnection::TEnded TFDConnection::takeState(const QList<TDBRequest> &requests, const QList<TDBBatch> &batches)
{
    qsizetype first = 0;
    if (m_beginAhead != BeginAhead::None) {
        const TDBBatch &begin = batches.constFirst();
        if (begin.cancelled || begin.hasErrors()) {
            // Refused: nothing was sent after it, and nothing was read.
            m_stateRead = false;
            m_readFailed = false;
            return TEnded::No;
        }
        first = 1;
        if (m_tranCount == 0) {
            m_tranCount = 1;
            m_opener = m_beginOpener;
            m_tranWork = false;
            ++m_transaction;
        }
    }
    const int before = m_tranCount;
    const Opener opener = m_opener;
    const bool work = m_tranWork;
    const quint64 transaction = m_transaction;
    // Inside a commit-first frame the command runs outside the user's
    // transaction: what it does in one it did not open (the driver's, in
    // manual commit) is its own, never work of the user's.
    const Scope *deciding = decidingScope();
    const bool commandsOwn = deciding && deciding->kind == ScopeKind::NoTransaction;
    bool user = false, failed = false, didAnyWork = false;
    for (qsizetype i = first; i < batches.size(); ++i) {
        const TDBRequest &request = requests.at(i);
        const TDBBatch &batch = batches.at(i);
        user = user || request.userSql;
        failed = failed || batch.cancelled || batch.hasErrors();
        didAnyWork =
            didAnyWork || (!m_ownStatement && !commandsOwn && !programRead(request) && didWork(request, batch));
    }
    const bool read = takeRead();
    if (!read) {
        if (m_readFailed) {
            m_readFailed = false;
            m_stateKnown = false;
        } else if (m_ownStatement && !failed) {
            // Not read (the link went on the read): what our own statement does.
            const QString &sql = requests.constFirst().sql;
            m_tranCount = sql.startsWith(QLatin1String("BEGIN"))    ? before + 1
                          : sql.startsWith(QLatin1String("COMMIT")) ? before - 1
                                                                    : 0;
        }
    }
    // What the user's words may have done to the transaction.
    bool mayCommit = false, rollsBack = false, callsCode = false, mayEnd = false;
    for (qsizetype i = first; i < batches.size(); ++i) {
        const TDBRequest &request = requests.at(i);
        if (!request.userSql)
            continue;
        mayCommit = mayCommit || BatchMayCommit(request.sql);
        rollsBack = rollsBack || BatchRollsBack(request.sql);
        callsCode = callsCode || BatchCallsCode(request.sql);
    }
    mayEnd = mayCommit || rollsBack;
    // The server's identity tells a transaction that ended and another that
    // began in the same batch, which leave the count as it was. Where it is
    // not known on either side, a batch of the user's whose words may have
    // ended it may have done so: it is taken as another from then on, so
    // that nothing is put back of what it may have committed.
    const qint64 idBefore = m_serverTranId;
    const qint64 idAfter = read && m_transactionIds && m_tranCount > 0 ? m_readId : 0;
    const bool idsTell = idBefore != 0 && idAfter != 0;
    const bool held = before > 0 && m_tranCount > 0 && user && !m_ownStatement;
    const bool replaced = held && idsTell && idAfter != idBefore;
    const bool mayBeReplaced = held && !idsTell && read && mayEnd;
    if (m_tranCount <= 0) {
        forgetTransaction();
    } else if (mayBeReplaced) {
        ++m_transaction;
        m_tranWork = m_tranWork || didAnyWork;
        m_tranSqlWork = m_tranSqlWork || !commandsOwn;
        m_serverTranId = idAfter;
        if (m_userLevel > m_tranCount)
            m_userLevel = 0;
    } else if (before == 0 || replaced) {
        ++m_transaction;
        m_opener = m_ownStatement ? m_own : user ? Opener::User : Opener::Program;
        m_tranWork = !m_ownStatement && (before == 0 || didAnyWork);
        m_tranSqlWork = user && !commandsOwn;
        m_serverTranId = idAfter;
        m_userLevel = 0;
    } else {
        m_tranWork = m_tranWork || didAnyWork;
        m_tranSqlWork = m_tranSqlWork || (user && !m_ownStatement && !commandsOwn);
        if (idAfter != 0)
            m_serverTranId = idAfter;
        // A level the user's own BEGIN opened inside one someone else
        // opened is the user's; it ends with the levels above the count.
        if (user && m_userLevel == 0 && m_tranCount > before && m_opener != Opener::User)
            m_userLevel = before + 1;
        if (m_userLevel > m_tranCount)
            m_userLevel = 0;
    }
    const bool ended = before > 0 && (m_tranCount == 0 || replaced);
    // Within a user's run: a transaction the user's own COMMIT or ROLLBACK
    // ended stays ended until the run ends; one the server ended at a
    // failure begins again ahead of the next batch.
    if (ended && user) {
        for (auto it = m_scopes.rbegin(); it != m_scopes.rend(); ++it) {
            if (it->kind == ScopeKind::UserRun) {
                it->userEnded = !failed;
                break;
            }
        }
    }
    // The user's batch ended the transaction: without a COMMIT or code
    // called it can only have been rolled back, and what a grid wrote in
    // it is undone, as at the menu's; without a ROLLBACK or code, and
    // without a failure, it was committed and stays. Anything else (both,
    // code, a failure of a batch that went on) leaves it not known: the
    // windows read what they wrote again. A batch that did not end it but
    // rolled back (to a savepoint) or called code may have undone a part.
    if (ended && user && (!failed || replaced)) {
        if (!mayCommit)
            emit transactionRolledBack(transaction);
        else if (rollsBack || callsCode || failed)
            emit transactionMayDiffer(transaction);
    } else if (mayBeReplaced) {
        emit transactionMayDiffer(transaction);
    } else if (!ended && held && (rollsBack || callsCode)) {
        emit transactionMayDiffer(m_transaction);
    }
    if (!ended || !failed || replaced)
        return TEnded::No;
    // Only the batch's own COMMIT, or code the user's batch called (a
    // procedure that commits the caller's transaction), can have committed
    // that work before the server ended what was left: then what became of
    // it is not known. The program's calls are of system procedures that
    // leave the caller's transaction alone.
    // A batch whose own COMMIT was refused (a doomed transaction's 3930, a
    // deadlock at the commit) committed nothing: the server rolled back.
    // The rollback at the batch's end (3998) stands at no statement.
    // The connection's own COMMIT is a batch of that one statement.
    const auto refusedAtCommit = [this](const TDBRequest &request, const TDBBatch &batch) {
        if (m_ownStatement)
            return batch.hasErrors();
        const QList<TDBMessage> errors = batch.errors();
        return std::any_of(errors.cbegin(), errors.cend(), [&](const TDBMessage &e) {
            return e.number != 0 && e.number != 3998 && BatchFailedAtItsCommit(request.sql, e.number, e.line);
        });
    };
    bool notKnown = false;
    for (qsizetype i = first; i < batches.size() && !notKnown; ++i) {
        const TDBRequest &request = requests.at(i);
        notKnown = (BatchCommitsMoreThanItBegins(request.sql) && !refusedAtCommit(request, batches.at(i)))
                   || (request.userSql && BatchCallsCode(request.sql));
    }
    if (!notKnown)
        emit transactionRolledBack(transaction);
    else if (user)
        emit transactionMayDiffer(transaction);
    // The server ended, at a failure, a transaction that held the session's
    // work (a change's own transaction tells its own end).
    if (!work || !(opener == Opener::AutoTran || opener == Opener::Driver || opener == Opener::User))
        return TEnded::No;
    return notKnown ? TEnded::NotKnown : TEnded::RolledBack;
}

QList<TDBBatch> TFDConnection::runBatches(const QList<TDBRequest> &requests, bool silent)
{
    TFDRoad::note(this);
    TDBBackend *b = m_backend.get();
    QList<TDBBatch> batches;
    // A cancel before a request of the series has gone (between a "use" and
    // its statement) finds no statement to stop: that request is not sent.
    // Not the logon's own statements: a logon is not cancelled.
    m_stopAsked = false;
    // ESC stops the background's statement for the user who waits for it,
    // but not inside a transaction: an attention under XACT_ABORT would end
    // it, and the user's work with it.
    const bool stoppable = !TDBWait::InBackground() || !InTransaction();
    b->BeginSeries();
    m_busy = true;
    try {
        TDBWait::Run(
            [&] {
                for (const TDBRequest &request : requests) {
                    if (m_stopAsked && !m_connecting) {
                        TDBBatch cancelled;
                        cancelled.cancelled = true;
                        batches.append(cancelled);
                        break;
                    }
                    batches.append(request.array ? b->ExecuteArray(request) : b->Execute(request));
                    const TDBBatch &last = batches.constLast();
                    if (last.linkLost || last.cancelled || last.hasErrors())
                        break;
                }
                noteSession(b, requests, batches);
            },
            stoppable ? std::function<void()>([this, b] {
                m_stopAsked = true;
                b->Cancel();
            })
                      : std::function<void()>(),
            silent);
    } catch (...) {
        m_busy = false;
        throw;
    }
    m_busy = false;
    // The driver's own words on the link it found closed ("Unexpected EOF
    // from the server") add nothing to the loss, which the connection tells
    // in the program's words; a message of the server that came with it stays.
    if (!batches.isEmpty() && batches.constLast().linkLost)
        batches.last().messages.removeIf([b](const TDBMessage &m) { return b->IsLinkRecord(m); });
    return batches;
}

TDBBatch TFDConnection::Execute(const TDBRequest &request, bool silent)
{
    return Execute(request, silent, nullptr);
}

TDBBatch TFDConnection::Execute(const TDBRequest &request, bool silent, const QObject *caller)
{
    return ExecuteSeries({request}, silent, caller, nullptr).constLast();
}

TDBBatch TFDConnection::ExecuteAfterUse(const TDBRequest &use, const TDBRequest &request, bool silent,
                                        const QObject *caller, QList<TDBMessage> *useMessages)
{
    return ExecuteSeries({use, request}, silent, caller, useMessages).constLast();
}

QList<TDBBatch> TFDConnection::ExecuteSeries(const QList<TDBRequest> &requests, bool silent, const QObject *caller,
                                             QList<TDBMessage> *firstMessages)
{
    refuseUnlessFree(caller);
    ensureLink();
    const bool repeatable = std::all_of(requests.cbegin(), requests.cend(), [this](const TDBRequest &r) {
        return !r.outputs && !r.array && (IsRepeatableSql(r.sql) || programRead(r));
    });
    QList<TDBRequest> series = withBegin(requests);
    QList<TDBBatch> batches = runBatches(series, silent);
    const TDBBatch lastRun = batches.constLast();
    // The session's BEGIN went through ahead of the batch that lost the
    // link: the batch ran in that transaction, which the link took with it.
    if (lastRun.linkLost && m_beginAhead == BeginAhead::Plain && batches.size() > 1 && m_tranCount == 0) {
        m_tranCount = 1;
        m_opener = m_beginOpener;
        m_tranWork = false;
        ++m_transaction;
    }
    if (lastRun.linkLost && m_autoReconnect && !InTransaction() && !m_connecting && !SessionHeld()) {
        m_state = State::Lost;
        m_backend->Disconnect();
        emit lost();
        if (!lastRun.answered && repeatable) {
            // Nothing came back, and running it twice changes nothing: it
            // goes again on a new session, the whole series (a statement
            // after a use line needs the use line there too). Most likely the
            // link was already gone when it went out (an idle link the
            // network or the server dropped).
            ensureLink();
            // The new session holds no transaction of the lost one's.
            series = withBegin(requests);
            batches = runBatches(series, silent);
        } else {
            // A statement cut off before its answer may well have run (an
            // autocommit change that completed stays): it is never sent
            // again by itself. The link comes back for what follows; when
            // it cannot, the next statement tries again.
            // Its error is the one message of the loss: it says that the
            // link came back, nothing else does.
            m_messages = lastRun.infoMessages();
            QString text = QString::fromUtf8(repeatable ? MsgLinkLost : MsgMayHaveRun);
            try {
                logOnAgain();
                emit afterConnect();
                text += QLatin1Char('\n') + QString::fromUtf8(MsgReconnected) + QLatin1Char('\n')
                        + QString::fromUtf8(MsgNewSession);
            } catch (const EDBError &failed) {
                qInfo("reconnect after a lost statement failed: %s", failed.what());
            }
            EDBError e = lostError(lastRun, text);
            if (!repeatable)
                e.SetOutcomeNotKnown();
            throw e;
        }
    }
    const TEnded transactionEnded = batches.constLast().linkLost ? TEnded::No : takeState(series, batches);
    // A command's own transaction (a commit-first frame's, a run's own)
    // held nothing of the user's, whose work was committed before it: the
    // command tells its own end.
    const Scope *deciding = decidingScope();
    const bool commandsOwn = deciding && deciding->kind != ScopeKind::UserRun;
    if (transactionEnded != TEnded::No && !commandsOwn)
        KeepNotice(transactionEnded == TEnded::RolledBack ? EDBError::TransactionEndedText()
                                                          : EDBError::TransactionEndNotKnownText());
    if (m_beginAhead != BeginAhead::None) {
        // The session's BEGIN is no answer of the caller's; a refused one
        // is the statement's error (the statement was not sent).
        m_beginAhead = BeginAhead::None;
        const TDBBatch begin = batches.takeFirst();
        if (batches.isEmpty())
            finish(begin, series.constFirst(), repeatable, TEnded::No);
    }
    for (qsizetype i = 0; i < batches.size(); ++i) {
        finish(batches[i], requests.at(i), repeatable, transactionEnded);
        if (i == 0 && firstMessages)
            *firstMessages = m_messages;
    }
    return batches;
}

QList<TDBRequest> TFDConnection::withBegin(const QList<TDBRequest> &requests)
{
    m_beginAhead = BeginAhead::None;
    if (m_connecting || m_ownStatement || !BeginsTransaction())
        return requests;
    m_beginOpener = m_autoCommit ? Opener::AutoTran : Opener::Driver;
    if (Scope *scope = decidingScope())
        scope->begun = true;
    // A count the server refused to tell may be out of date: the BEGIN then
    // goes only where none is held, and the count is read after it.
    m_beginAhead = m_stateKnown ? BeginAhead::Plain : BeginAhead::IfNone;
    QList<TDBRequest> series;
    series.reserve(requests.size() + 1);
    series.append(
        {m_stateKnown ? QStringLiteral("BEGIN TRANSACTION") : QStringLiteral("IF @@TRANCOUNT = 0 BEGIN TRANSACTION"),
         {},
         false});
    series.append(requests);
    return series;
}

const TFDConnection::Scope *TFDConnection::decidingScope() const
{
    // A user's run whose transaction was not ended by the user's own
    // COMMIT leaves the decision to the scopes around it.
    for (auto it = m_scopes.rbegin(); it != m_scopes.rend(); ++it)
        if (it->kind != ScopeKind::UserRun || it->userEnded)
            return &*it;
    return nullptr;
}

TFDConnection::Scope *TFDConnection::decidingScope()
{
    return const_cast<Scope *>(std::as_const(*this).decidingScope());
}

bool TFDConnection::BeginsTransaction() const
{
    // Not while a window holds the session: it may have switched the
    // session to plans, where nothing runs.
    if (InTransaction() || SessionHeld() || !Connected())
        return false;
    if (const Scope *scope = decidingScope())
        return scope->kind == ScopeKind::OwnTransaction;
    return !m_autoCommit || m_autoTran;
}

// What every batch goes through once it is back: its messages kept and
// announced, output values handed over, and a lost link, a cancel or a
// server error raised.
void TFDConnection::finish(const TDBBatch &batch, const TDBRequest &request, bool repeatable, TEnded transactionEnded)
{
    m_messages = batch.infoMessages();
    if (!m_messages.isEmpty())
        emit messagesReceived(m_messages);
    if (request.outputs && !batch.linkLost && !batch.cancelled)
        *request.outputs = batch.outputs;
    if (batch.linkLost)
        linkLost(batch, request, repeatable);
    if (batch.cancelled) {
        EDBError e(TDBErrorKind::Cancelled, QString::fromUtf8(MsgCancelled));
        e.SetMessages(m_messages);
        e.SetRowsAffected(batch.rowsAffected);
        if (transactionEnded != TEnded::No)
            e.SetTransactionEnded(transactionEnded == TEnded::RolledBack);
        throw e;
    }
    if (batch.hasErrors()) {
        EDBError e(TDBErrorKind::Server, batch.errors());
        e.SetMessages(m_messages);
        e.SetResults(batch.results);
        e.SetRowsAffected(batch.rowsAffected);
        e.SetRowsPastFailure(batch.rowsPastFailure);
        if (transactionEnded != TEnded::No)
            e.SetTransactionEnded(transactionEnded == TEnded::RolledBack);
        throw e;
    }
}

void TFDConnection::HoldSession(const QObject *holder)
{
    if (SessionHeld() && m_holder != holder)
        refuse(MsgHeld);
    m_holder = holder;
}

void TFDConnection::ReleaseSession(const QObject *holder)
{
    if (m_holder == holder)
        m_holder = nullptr;
}

void TFDConnection::refuseUnlessFree(const QObject *caller) const
{
    if (!MayRun(caller))
        refuse(MsgHeld);
    if (m_busy)
        refuse(MsgBusy);
    // The user's command, held back by a background wait, goes before the
    // background's next statement: the background skips its turn. Not a
    // logon's own statements: the link that a lost one's statement logs on
    // again is the one the user's command is to run on.
    if (TDBWait::InBackground() && TDBWait::InputWaiting() && !m_connecting)
        throw EDBError(TDBErrorKind::Busy, QString::fromUtf8(MsgBusy));
}

bool TFDConnection::MayRun(const QObject *caller) const
{
    if (!SessionHeld())
        return true;
    for (const QObject *o = caller; o; o = o->parent())
        if (o == m_holder)
            return true;
    return false;
}

TFDSessionHold::TFDSessionHold(TFDConnection *connection, const QObject *holder)
    : m_connection(connection)
    , m_holder(holder)
{
    if (m_connection)
        m_connection->HoldSession(holder);
}

TFDSessionHold::~TFDSessionHold()
{
    if (m_connection)
        m_connection->ReleaseSession(m_holder);
}

qint64 TFDConnection::ExecSQL(const QString &sql)
{
    return Execute({sql, {}, false}).rowsAffected;
}

void TFDConnection::runOwn(const QString &sql, Opener opener)
{
    const QScopedValueRollback own(m_own, opener);
    const QScopedValueRollback statement(m_ownStatement, true);
    Execute({sql, {}, false});
}

void TFDConnection::StartTransaction(Opener opener)
{
    if (InTransaction())
        return;
    runOwn(QStringLiteral("BEGIN TRANSACTION"), opener);
}

void TFDConnection::Commit(TFDCommitKey)
{
    if (m_state != State::Connected)
        return;
    // The driver's transaction is the outermost while autocommit is off:
    // the levels inside it are committed first, one COMMIT each, so that
    // nothing depends on the driver's commit ending them.
    const bool driver = !m_autoCommit && m_opener == Opener::Driver;
    const int inner = driver ? 1 : 0;
    commitLevelsAbove(inner);
    if (driver && m_tranCount > 0)
        runOnBackend([](TDBBackend *b) { b->EndTransaction(true); }, true, true);
}

void TFDConnection::Rollback()
{
    if (m_state != State::Connected || m_tranCount <= 0)
        return;
    const quint64 transaction = m_transaction;
    if (!m_autoCommit && m_opener == Opener::Driver && m_tranCount == 1)
        runOnBackend([](TDBBackend *b) { b->EndTransaction(false); }, true, false);
    else
        runOwn(QStringLiteral("ROLLBACK TRANSACTION"), Opener::None);
    // What was written in it is undone: the windows that show it show what
    // the server holds again.
    emit transactionRolledBack(transaction);
}

void TFDConnection::runOnBackend(const std::function<void(TDBBackend *)> &call, bool ends, bool commits)
{
    if (m_busy)
        throw EDBError(TDBErrorKind::Busy, QString::fromUtf8(MsgBusy));
    TFDRoad::note(this);
    TDBBackend *b = m_backend.get();
    m_busy = true;
    m_stateRead = false;
    m_readFailed = false;
    try {
        TDBWait::Run(
            [&] {
                try {
                    call(b);
                } catch (...) {
                    readState(b);
                    throw;
                }
                readState(b);
            },
            {});
    } catch (const EDBError &e) {
        m_busy = false;
        // The driver's commit, rollback or switch went with the link.
        if (e.Kind() == TDBErrorKind::LinkLost) {
            EDBError lost(TDBErrorKind::LinkLost, e.Errors(), loseLink(commits, MsgLinkLost));
            if (commits)
                lost.SetOutcomeNotKnown();
            throw lost;
        }
        if (!commits) {
            takeDriverState(ends);
            throw;
        }
        // A refused commit: where the server ended the transaction, the
        // work in it was rolled back, and that is told once; where it is
        // still open, it waits as it was.
        const bool work = HoldsWork();
        if (!takeRead()) {
            m_readFailed = false;
            m_stateKnown = false;
            throw;
        }
        if (m_tranCount > 0)
            throw;
        const quint64 transaction = m_transaction;
        forgetTransaction();
        emit transactionRolledBack(transaction);
        EDBError ended = e;
        if (work) {
            ended.SetTransactionEnded(true);
            KeepNotice(EDBError::TransactionEndedText());
        }
        throw ended;
    } catch (...) {
        m_busy = false;
        takeDriverState(ends);
        throw;
    }
    m_busy = false;
    takeDriverState(ends);
}

void TFDConnection::takeDriverState(bool ended)
{
    const int before = m_tranCount;
    m_readFailed = false;
    const bool read = takeRead();
    if (!read) {
        // Not read: what the driver does on success.
        m_tranCount = m_autoCommit ? 0 : ended ? 1 : before + 1;
    }
    if (m_tranCount <= 0) {
        forgetTransaction();
    } else if (before == 0 || ended) {
        m_opener = Opener::Driver;
        m_tranWork = false;
        m_tranSqlWork = false;
        m_userLevel = 0;
        m_serverTranId = read && m_transactionIds ? m_readId : 0;
        ++m_transaction;
    }
}

void TFDConnection::SetAutoCommit(bool on)
{
    if (m_state == State::Connected && on != m_autoCommit) {
        if (on) {
            // The driver commits what is open as autocommit comes back; the
            // levels inside its transaction are committed first.
            commitLevelsAbove(1);
        }
        m_autoCommit = on;
        runOnBackend([on](TDBBackend *b) { b->SetAutoCommit(on); }, on, on);
        return;
    }
    m_autoCommit = on;
}

void TFDConnection::AbortJob()
{
    // Another thread may be creating or replacing the backend meanwhile.
    m_stopAsked = true;
    std::lock_guard lock(m_backendMutex);
    if (m_backend)
        m_backend->Cancel();
}

QString TFDConnection::DriverName() const
{
    return m_state == State::Connected && m_backend ? m_backend->DriverName() : QString();
}

void TFDConnection::GetInfoReport(QStringList &list) const
{
    list.clear();
    for (const QString &name : m_params.Names()) {
        if (name.compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0)
            continue;
        list.append(name + QStringLiteral(" = ") + m_params.Value(name));
    }
    if (m_state == State::Connected && m_backend)
        list.append(m_backend->InfoReport());
}

bool TFDConnection::SessionXactAbort()
{
    // A read that fails is raised, never taken as OFF: a guard would then
    // leave the user's ON in force, and a refusal take the user's work.
    const TDBBatch batch = Execute({QStringLiteral("select @@OPTIONS & 16384"), {}, true});
    if (batch.results.empty() || batch.results.front()->RecordCount() < 1 || batch.results.front()->ColumnCount() < 1)
        throw EDBError(TDBErrorKind::Driver, QString::fromUtf8(MsgOptionsUnread));
    const TDBResultSet &r = *batch.results.front();
    return r.AsInt64(0, r.RecordId(0)) != 0;
}

TFDXactAbortOff::TFDXactAbortOff(TFDConnection &connection)
    : m_connection(connection)
{
    // A transaction due to begin ahead of the next statement counts as
    // held: the guarded statements run in it.
    if (!m_connection.InTransaction() && !m_connection.BeginsTransaction())
        return;
    if (m_connection.m_xactAbortOffScopes == 0 && m_connection.SessionXactAbort()) {
        m_connection.ExecSQL(QStringLiteral("SET XACT_ABORT OFF"));
        m_givesBack = true;
    }
    ++m_connection.m_xactAbortOffScopes;
    m_counted = true;
}

TFDXactAbortOff::~TFDXactAbortOff()
{
    if (m_counted)
        --m_connection.m_xactAbortOffScopes;
    if (!m_givesBack)
        return;
    try {
        m_connection.ExecSQL(QStringLiteral("SET XACT_ABORT ON"));
    } catch (const std::exception &e) {
        qWarning("XACT_ABORT not given back: %s", e.what());
    }
}

TFDProgramRead::TFDProgramRead(TFDConnection *connection)
    : m_connection(connection)
{
    if (m_connection)
        ++m_connection->m_programReads;
}

TFDProgramRead::~TFDProgramRead()
{
    if (m_connection)
        --m_connection->m_programReads;
}

TFDTransactionScope::TFDTransactionScope(TFDConnection *connection, int kind)
    : m_connection(connection)
{
    if (!connection)
        return;
    m_id = ++connection->m_nextScope;
    connection->m_scopes.push_back({m_id, TFDConnection::ScopeKind(kind)});
}

TFDTransactionScope::~TFDTransactionScope()
{
    if (!m_connection)
        return;
    // By its id: scopes held in optionals may end out of order.
    std::vector<TFDConnection::Scope> &scopes = m_connection->m_scopes;
    scopes.erase(
        std::remove_if(scopes.begin(), scopes.end(), [this](const TFDConnection::Scope &s) { return s.id == m_id; }),
        scopes.end());
}

TFDNoTransaction::TFDNoTransaction(TFDConnection *connection)
    : TFDTransactionScope(connection, int(TFDConnection::ScopeKind::NoTransaction))
{
}

TFDOwnTransaction::TFDOwnTransaction(TFDConnection *connection)
    : TFDTransactionScope(connection, int(TFDConnection::ScopeKind::OwnTransaction))
{
}

TFDOwnTransaction::~TFDOwnTransaction()
{
    TFDConnection *c = connection();
    if (!c || !c->InTransaction() || c->m_autoTran || !c->m_autoCommit)
        return;
    const auto own = std::find_if(c->m_scopes.cbegin(), c->m_scopes.cend(),
                                  [this](const TFDConnection::Scope &s) { return s.id == id(); });
    if (own == c->m_scopes.cend() || !own->begun)
        return;
    try {
        c->Commit(TFDCommitKey());
    } catch (const std::exception &e) {
        qWarning("a transaction of its own not committed at its end: %s", e.what());
    }
}

TFDUserRun::TFDUserRun(TFDConnection *connection)
    : TFDTransactionScope(connection, int(TFDConnection::ScopeKind::UserRun))
{
}

TFDTransaction::TFDTransaction(TFDConnection &connection)
    : m_connection(connection)
{
    if (!m_connection.InTransaction()) {
        m_connection.StartTransaction(TFDConnection::Opener::Program);
        m_owns = true;
    }
}

TFDTransaction::~TFDTransaction()
{
    if (!m_owns || !m_connection.InTransaction())
        return;
    try {
        m_connection.Rollback();
    } catch (const std::exception &e) {
        // The error that brought us here is the one the caller sees.
        qWarning("rollback failed: %s", e.what());
    }
}

void TFDTransaction::Commit()
{
    if (m_owns)
        m_connection.Commit(TFDCommitKey());
    m_owns = false;
}
