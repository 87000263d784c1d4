#include "platform/db/dbconnection.h"

#include "platform/db/dbodbc.h"
#include "platform/db/dbsql.h"
#include "platform/db/dbwait.h"
#include "platform/sysinfo/sysinfo.h"

#include <QRegularExpression>
#include <QScopedValueRollback>

namespace {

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
const char *const MsgMayHaveRun =
    "SQL の実行中にサーバーとの接続が切断されました。この SQL はサーバーで実行された可能性も、"
    "実行されていない可能性もあります。結果を確認してから実行し直してください。";
const char *const MsgUseFailed = "サーバーに再接続しましたが、切断前のデータベース %1 に切り替えられませんでした。"
                                 "SQL は送信していません。";
const char *const MsgCancelled = "SQL の実行がキャンセルされました。";
const char *const MsgHeld = "このデータベース接続は実行計画の取得中です。終わるまでお待ちください。";

// A batch that may open or end a transaction: from the first one on, the
// session's transaction count is read after each of the user's batches.
bool speaksOfTransactions(const QString &sql)
{
    static const QRegularExpression words(
        QStringLiteral("\\b(tran|transaction|commit|rollback|implicit_transactions)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return words.match(sql).hasMatch();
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
}

TFDConnection::~TFDConnection()
{
    if (m_backend && m_state != State::Closed)
        m_backend->Disconnect();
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
    m_inTransaction = false;
    m_lostInTransaction = false;
    m_sessionTransaction = false;
    m_watchTransactions = false;
    try {
        // Long values arrive whole (drivers default to a 64 KB text size).
        // A link that breaks here fails the logon, never logs on again.
        const QScopedValueRollback connecting(m_connecting, true);
        Execute({QStringLiteral("SET TEXTSIZE 2147483647"), {}, false});
        if (!m_autoCommit)
            TDBWait::Run([&] { b->SetAutoCommit(false); }, {});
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
    m_inTransaction = false;
    m_lostInTransaction = false;
    emit afterDisconnect();
}

bool TFDConnection::Connected() const
{
    // A lost link that the next statement will restore still counts.
    return m_state == State::Connected || (m_state == State::Lost && m_autoReconnect && !m_lostInTransaction);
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
        if (m_lostInTransaction)
            throw EDBError(TDBErrorKind::LinkLost, QString::fromUtf8(MsgLostInTransaction));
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
            m_backend->Disconnect();
            m_state = State::Lost;
            m_database = database;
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
    logOnAgain();
    emit afterConnect();
}

bool TFDConnection::TransactionOpen() const
{
    // With autocommit off every statement is inside the driver's transaction.
    return m_inTransaction || m_sessionTransaction || (!m_autoCommit && m_state != State::Closed);
}

void TFDConnection::linkLost(const TDBBatch &batch, bool repeatable)
{
    const bool inTransaction = TransactionOpen();
    m_state = State::Lost;
    m_inTransaction = false;
    m_sessionTransaction = false;
    m_lostInTransaction = inTransaction;
    m_backend->Disconnect();
    emit lost();
    throw lostError(batch, inTransaction ? MsgLostInTransaction : repeatable ? MsgLinkLost : MsgMayHaveRun);
}

EDBError TFDConnection::lostError(const TDBBatch &batch, const char *text)
{
    EDBError e(TDBErrorKind::LinkLost, batch.errors(), QString::fromUtf8(text));
    e.SetMessages(batch.infoMessages());
    return e;
}

void TFDConnection::noteSession(TDBBackend *b, const QList<TDBRequest> &requests, const QList<TDBBatch> &batches)
{
    const QString database = b->CurrentDatabase();
    if (!database.isEmpty())
        m_database = database;
    if (batches.isEmpty() || batches.constLast().linkLost || m_connecting)
        return;
    bool user = false;
    for (qsizetype i = 0; i < batches.size(); ++i) {
        if (requests.at(i).userSql) {
            user = true;
            m_watchTransactions = m_watchTransactions || speaksOfTransactions(requests.at(i).sql);
        }
    }
    if (!user || !m_watchTransactions)
        return;
    // The server ends a transaction by itself too (an error under
    // XACT_ABORT, a doomed one at the end of a batch): its count is read
    // each time, not worked out from the text.
    const TDBBatch count = b->Execute({QStringLiteral("select @@trancount"), {}, true});
    if (count.linkLost || count.cancelled || count.hasErrors() || count.results.empty())
        return;
    const TDBResultSet &r = *count.results.front();
    if (r.ColumnCount() == 1 && r.RecordCount() == 1)
        m_sessionTransaction = r.AsInt64(0, r.RecordId(0)) > 0;
}

QList<TDBBatch> TFDConnection::runBatches(const QList<TDBRequest> &requests, bool silent)
{
    TDBBackend *b = m_backend.get();
    QList<TDBBatch> batches;
    // A cancel before a request of the series has gone (between a "use" and
    // its statement) finds no statement to stop: that request is not sent.
    // Not the logon's own statements: a logon is not cancelled.
    m_stopAsked = false;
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
            [this, b] {
                m_stopAsked = true;
                b->Cancel();
            },
            silent);
    } catch (...) {
        m_busy = false;
        throw;
    }
    m_busy = false;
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
    if (!MayRun(caller))
        throw EDBError(TDBErrorKind::Busy, QString::fromUtf8(MsgHeld));
    if (m_busy)
        throw EDBError(TDBErrorKind::Busy, QString::fromUtf8(MsgBusy));
    ensureLink();
    const bool repeatable = std::all_of(requests.cbegin(), requests.cend(), [](const TDBRequest &r) {
        return !r.outputs && !r.array && IsRepeatableSql(r.sql);
    });
    QList<TDBBatch> batches = runBatches(requests, silent);
    const TDBBatch lastRun = batches.constLast();
    if (lastRun.linkLost && m_autoReconnect && !TransactionOpen() && !m_connecting && !SessionHeld()) {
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
            batches = runBatches(requests, silent);
        } else {
            // A statement cut off before its answer may well have run (an
            // autocommit change that completed stays): it is never sent
            // again by itself. The link comes back for what follows; when
            // it cannot, the next statement tries again.
            m_messages = lastRun.infoMessages();
            try {
                ensureLink();
            } catch (const EDBError &e) {
                qInfo("reconnect after a lost statement failed: %s", e.what());
            }
            throw lostError(lastRun, repeatable ? MsgLinkLost : MsgMayHaveRun);
        }
    }
    for (qsizetype i = 0; i < batches.size(); ++i) {
        finish(batches[i], requests.at(i), repeatable);
        if (i == 0 && firstMessages)
            *firstMessages = m_messages;
    }
    return batches;
}

// What every batch goes through once it is back: its messages kept and
// announced, output values handed over, and a lost link, a cancel or a
// server error raised.
void TFDConnection::finish(const TDBBatch &batch, const TDBRequest &request, bool repeatable)
{
    m_messages = batch.infoMessages();
    if (!m_messages.isEmpty())
        emit messagesReceived(m_messages);
    if (request.outputs && !batch.linkLost && !batch.cancelled)
        *request.outputs = batch.outputs;
    if (batch.linkLost)
        linkLost(batch, repeatable);
    if (batch.cancelled) {
        EDBError e(TDBErrorKind::Cancelled, QString::fromUtf8(MsgCancelled));
        e.SetMessages(m_messages);
        e.SetRowsAffected(batch.rowsAffected);
        throw e;
    }
    if (batch.hasErrors()) {
        EDBError e(TDBErrorKind::Server, batch.errors());
        e.SetMessages(m_messages);
        e.SetResults(batch.results);
        e.SetRowsAffected(batch.rowsAffected);
        e.SetRowsPastFailure(batch.rowsPastFailure);
        throw e;
    }
}

void TFDConnection::HoldSession(const QObject *holder)
{
    if (SessionHeld() && m_holder != holder)
        throw EDBError(TDBErrorKind::Busy, QString::fromUtf8(MsgHeld));
    m_holder = holder;
}

void TFDConnection::ReleaseSession(const QObject *holder)
{
    if (m_holder == holder)
        m_holder = nullptr;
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

void TFDConnection::StartTransaction()
{
    if (m_inTransaction)
        return;
    ExecSQL(QStringLiteral("BEGIN TRANSACTION"));
    m_inTransaction = true;
}

void TFDConnection::endTransaction(const QString &sql, int noTransactionError)
{
    if (!m_inTransaction)
        return;
    try {
        ExecSQL(sql);
    } catch (const EDBError &e) {
        // The server ended the transaction itself (an error rolled it back).
        for (const TDBMessage &m : e.Errors()) {
            if (m.number == noTransactionError)
                m_inTransaction = false;
        }
        throw;
    }
    m_inTransaction = false;
}

void TFDConnection::Commit()
{
    if (m_inTransaction)
        endTransaction(QStringLiteral("COMMIT TRANSACTION"), 3902);
    else
        endDriverTransaction(true);
}

void TFDConnection::Rollback()
{
    if (m_inTransaction)
        endTransaction(QStringLiteral("ROLLBACK TRANSACTION"), 3903);
    else
        endDriverTransaction(false);
}

void TFDConnection::endDriverTransaction(bool commit)
{
    if (m_autoCommit || m_state != State::Connected)
        return;
    runOnBackend([commit](TDBBackend *b) { b->EndTransaction(commit); });
}

void TFDConnection::runOnBackend(const std::function<void(TDBBackend *)> &call)
{
    if (m_busy)
        throw EDBError(TDBErrorKind::Busy, QString::fromUtf8(MsgBusy));
    TDBBackend *b = m_backend.get();
    m_busy = true;
    try {
        TDBWait::Run([&] { call(b); }, {});
    } catch (...) {
        m_busy = false;
        throw;
    }
    m_busy = false;
}

void TFDConnection::SetAutoCommit(bool on)
{
    if (m_state == State::Connected && on != m_autoCommit)
        runOnBackend([on](TDBBackend *b) { b->SetAutoCommit(on); });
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

TFDTransaction::TFDTransaction(TFDConnection &connection)
    : m_connection(connection)
{
    if (!m_connection.InTransaction()) {
        m_connection.StartTransaction();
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
        m_connection.Commit();
    m_owns = false;
}
