#pragma once

#include "platform/db/dbbackend.h"
#include "platform/db/dberror.h"
#include "platform/db/dbparams.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

// A connection to SQL Server.
//
//   TFDConnection con;
//   con.Params().SetValue("Server", "db1,1433");       // "host", "host,port", "host\instance"
//   con.Params().SetValue("User_Name", "sa");           // blank with "OSAuthent"="Yes": Kerberos
//   con.Params().SetValue("Password", "...");
//   con.Params().SetValue("Database", "master");
//   con.Open();                                         // raises EDBError
//   con.StartTransaction(); ... con.Commit();
//
// Parameters (names ignore case; unset reads as ""): "DriverID", "Server",
// "Database", "User_Name", "Password", "OSAuthent" ("Yes"/"No"),
// "ApplicationName", "Encrypt" ("Yes"/"No"), "ODBCDriver" (the ODBC driver
// to use; else $ZK_ODBC_DRIVER, else DefaultODBCDriver(), else "FreeTDS"),
// "LoginTimeout" (seconds, default 15).
//
// Every statement runs through TDBWait (the window keeps repainting, ESC
// cancels). One statement at a time: a second one while the first runs (a
// timer firing during the wait) is refused with an EDBError of kind Busy.
//
// A lost link: the connection reads as not connected and the statement
// raises (kind LinkLost). With AutoReconnect on, the link is logged on again
// with the current parameters, then afterConnect() and restored() fire; the
// new session is first switched to the database the lost one was in (when
// that fails, nothing is sent and the statement raises). Only a statement
// that running twice changes nothing (IsRepeatableSql) and that the server
// answered nothing goes again by itself on the new session; any other
// raises with a text saying that it may have run. A link lost while the
// session held a transaction (one started here, the driver's with
// autocommit off, or one the user's SQL opened: TDBRequest::userSql) is
// never replaced silently: the connection stays lost (every statement
// raises) until it is closed and opened again.
class TFDConnection : public QObject
{
    Q_OBJECT
public:
    using BackendFactory = std::function<std::unique_ptr<TDBBackend>()>;

    explicit TFDConnection(QObject *parent = nullptr);
    ~TFDConnection() override;

    TFDConnectionParams &Params() { return m_params; }
    const TFDConnectionParams &Params() const { return m_params; }

    // The backend of new connections: ODBC unless a factory is set (tests).
    static void SetDefaultBackendFactory(BackendFactory factory);
    // The ODBC driver when neither the parameter nor the environment names one.
    static void SetDefaultODBCDriver(const QString &driver);
    static QString DefaultODBCDriver();
    // Replaces this connection's backend (closes the connection first).
    void SetBackend(std::unique_ptr<TDBBackend> backend);
    TDBBackend *Backend();

    void Open();
    void Close();
    // After a lost link, also one lost inside a transaction: logs on again
    // as the next statement would (the new session in the lost one's
    // database); afterConnect() fires, restored() does not. A closed
    // connection opens; an open one stays as it is.
    void Reconnect();
    bool Connected() const;
    void SetConnected(bool connected);

    // Transactions started here, and the driver's own while autocommit is
    // off: InTransaction() tells of those; a transaction a script opened
    // shows in @@TRANCOUNT. With autocommit off, Commit and Rollback end the
    // driver's transaction and autocommit stays off.
    void StartTransaction();
    void Commit();
    void Rollback();
    bool InTransaction() const { return m_inTransaction || (!m_autoCommit && m_state != State::Closed); }
    // Also a transaction the user's SQL left open, as the session's
    // @@TRANCOUNT said after the user's last batch.
    bool TransactionOpen() const;
    // The driver's autocommit mode (on by default).
    void SetAutoCommit(bool on);
    bool AutoCommit() const { return m_autoCommit; }

    bool AutoReconnect() const { return m_autoReconnect; }
    void SetAutoReconnect(bool on) { m_autoReconnect = on; }

    // Cancels the running statement; both from any thread.
    void AbortJob();
    bool Busy() const { return m_busy.load(); }

    // The ODBC driver's name as registered; empty when not connected.
    QString DriverName() const;
    // "Name = value" lines on the driver, the server and the parameters
    // (without the password).
    void GetInfoReport(QStringList &list) const;

    // Runs one batch; raises EDBError on any error of the batch.
    TDBBatch Execute(const TDBRequest &request, bool silent = false);
    // The same on behalf of `caller` (a query), which counts while the
    // session is held.
    TDBBatch Execute(const TDBRequest &request, bool silent, const QObject *caller);
    // A statement after its database's use line, which goes first as a batch
    // of its own: both in one wait, the statement only when the use line
    // succeeded. The use line's messages go to `useMessages`.
    TDBBatch ExecuteAfterUse(const TDBRequest &use, const TDBRequest &request, bool silent, const QObject *caller,
                             QList<TDBMessage> *useMessages);

    // Holding the session for one caller (a window reading plans with a
    // session mode switched on). While held, only statements of the holder
    // and its children run: any other is refused with kind Busy (timed
    // callers look at SessionHeld() and skip), and a lost link is never
    // replaced, so nothing the holder sends can run on a new session that
    // lacks its mode. A holder that goes away releases the session; a
    // second holder is refused (kind Busy) meanwhile. Use TFDSessionHold.
    void HoldSession(const QObject *holder);
    void ReleaseSession(const QObject *holder);
    bool SessionHeld() const { return !m_holder.isNull(); }
    // Whether a statement of `caller` may run now.
    bool MayRun(const QObject *caller) const;
    // A statement without result; returns the rows affected (-1 when none).
    qint64 ExecSQL(const QString &sql);
    // The messages (PRINT, low-severity RAISERROR, 5701, ...) of the last batch.
    const QList<TDBMessage> &Messages() const { return m_messages; }

signals:
    void afterConnect();
    void afterDisconnect();
    void lost();
    void restored();
    void messagesReceived(const QList<TDBMessage> &messages);

private:
    enum class State { Closed, Connected, Lost };

    TDBBackend *backend();
    void connectBackend();
    void ensureLink();
    // A new session for a lost one, switched to the lost one's database.
    void logOnAgain();
    // Batches in order in one wait, up to the first that failed.
    QList<TDBBatch> runBatches(const QList<TDBRequest> &requests, bool silent);
    // Runs the batches as Execute does each; the first one's messages go to
    // `firstMessages` once it passed.
    QList<TDBBatch> ExecuteSeries(const QList<TDBRequest> &requests, bool silent, const QObject *caller,
                                  QList<TDBMessage> *firstMessages);
    // What the session is left with after a series: its database, and
    // whether the user's SQL left a transaction open.
    void noteSession(TDBBackend *b, const QList<TDBRequest> &requests, const QList<TDBBatch> &batches);
    void finish(const TDBBatch &batch, const TDBRequest &request, bool repeatable);
    [[noreturn]] void linkLost(const TDBBatch &batch, bool repeatable);
    static EDBError lostError(const TDBBatch &batch, const char *text);
    void endTransaction(const QString &sql, int noTransactionError);
    void endDriverTransaction(bool commit);
    void runOnBackend(const std::function<void(TDBBackend *)> &call);

    TFDConnectionParams m_params;
    // Written on the connection's thread under m_backendMutex; AbortJob reads
    // it under the lock from any thread.
    std::unique_ptr<TDBBackend> m_backend;
    std::mutex m_backendMutex;
    State m_state = State::Closed;
    std::atomic<bool> m_busy = false;
    // A cancel asked during the running series (ESC, AbortJob): a request
    // of it that has not gone yet is not sent.
    std::atomic<bool> m_stopAsked = false;
    bool m_inTransaction = false;
    bool m_lostInTransaction = false;
    // The server said after the user's last batch that a transaction is open.
    bool m_sessionTransaction = false;
    // The user's SQL spoke of transactions on this session: the count is
    // read after each of its batches from then on.
    bool m_watchTransactions = false;
    // The session's database as the driver last reported it.
    QString m_database;
    bool m_autoReconnect = false;
    bool m_autoCommit = true;
    bool m_connecting = false;
    QList<TDBMessage> m_messages;
    QPointer<const QObject> m_holder;
};

// Holds a connection's session for a scope (see TFDConnection::HoldSession).
class TFDSessionHold
{
public:
    TFDSessionHold(TFDConnection *connection, const QObject *holder);
    ~TFDSessionHold();
    TFDSessionHold(const TFDSessionHold &) = delete;
    TFDSessionHold &operator=(const TFDSessionHold &) = delete;

private:
    QPointer<TFDConnection> m_connection;
    const QObject *m_holder;
};

// A transaction that rolls back unless committed, so that an exception
// cannot leave half of a change applied in an open transaction:
//
//   TFDTransaction tr(con);      // starts one unless one is open already
//   con.ExecSQL(...); ...
//   tr.Commit();                 // without it, the destructor rolls back
//
// A transaction that was open before is left alone: the guard neither
// commits nor rolls it back.
class TFDTransaction
{
public:
    explicit TFDTransaction(TFDConnection &connection);
    ~TFDTransaction();
    TFDTransaction(const TFDTransaction &) = delete;
    TFDTransaction &operator=(const TFDTransaction &) = delete;

    void Commit();
    bool Owns() const { return m_owns; }

private:
    TFDConnection &m_connection;
    bool m_owns = false;
};
