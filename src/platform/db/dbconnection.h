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
// The session's transaction is what the server holds: the connection reads
// "select @@TRANCOUNT, XACT_STATE()" in the same wait as a batch, before
// anything else can run, after a batch of the user's own SQL
// (TDBRequest::userSql) that may have changed it: one whose words may open
// or end a transaction (BatchTransactionWords), one that ended with an
// error, an attention or any message, and every one while the session is
// under IMPLICIT_TRANSACTIONS (read with the count after a batch that names
// it); after any other batch that holds a transaction statement or that
// failed or was cancelled inside a transaction, and after its own BEGIN,
// COMMIT, ROLLBACK, the driver's commit and rollback and a switch of
// autocommit. The driver gives no notice of a transaction the server began
// or ended (FreeTDS keeps the server's word on it to itself; an error under
// XACT_ABORT, a deadlock victim, an attention under XACT_ABORT end one), so
// it asks. When the server ended a transaction that
// was open before the batch, held work not yet committed and was not ended
// by the batch itself, the batch's error says so once
// (EDBError::TransactionEnded).
//
// A lost link: the connection reads as not connected and the statement
// raises (kind LinkLost). With AutoReconnect on, the link is logged on again
// with the current parameters, then afterConnect() and restored() fire; the
// new session is first switched to the database the lost one was in (when
// that fails, nothing is sent and the statement raises). Only a statement
// that running twice changes nothing (IsRepeatableSql) and that the server
// answered nothing goes again by itself on the new session; any other
// raises with a text saying that it may have run. A link lost while the
// server held a transaction (whoever opened it) is never replaced silently:
// the connection stays lost (every statement raises) until it is closed and
// opened again.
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
    // connection opens; an open one stays as it is. A new session that
    // cannot enter the lost one's database leaves the connection lost:
    // statements raise without logging on until it is opened or
    // reconnected again.
    void Reconnect();
    bool Connected() const;
    void SetConnected(bool connected);

    // Who opened the outermost level of the transaction the server holds.
    enum class Opener {
        None,
        AutoTran, // StartTransaction: the one the option AutoTran keeps open
        Driver,   // the driver's, while autocommit is off
        User,     // a batch of the user's own SQL
        Program,  // a batch of the program's (a change's own transaction)
    };
    // Whether the server holds a transaction, whoever opened it: every
    // window asks this one answer.
    bool InTransaction() const { return m_state != State::Closed && m_tranCount > 0; }
    int TranCount() const { return m_state == State::Closed ? 0 : m_tranCount; }
    Opener TransactionOpener() const { return InTransaction() ? m_opener : Opener::None; }
    // False while the last read of the server's transaction that a batch
    // called for was refused: InTransaction() may be out of date, so a
    // rollback is sent rather than left out.
    bool TransactionStateKnown() const { return m_stateKnown; }
    // BEGIN TRANSACTION, unless the server holds a transaction already.
    // `opener` says whose it is: AutoTran's, or a change's own (Program).
    void StartTransaction(Opener opener = Opener::AutoTran);
    // End every level the server holds, each by the means that opened it:
    // the driver's by its own commit or rollback, the others by COMMIT or
    // ROLLBACK. With autocommit off the driver's transaction is open again
    // afterwards. Nothing is sent when the server holds none.
    void Commit();
    void Rollback();
    // The one place where a transaction begins again at a command's end,
    // once the server holds none: the driver's while autocommit is off,
    // else AutoTran's when `autoTran` (the option) is on. Called when a
    // command ends, never from a queued signal or a timer: a message box
    // of another command's run may be waiting in its own event loop.
    void RestartTransaction(bool autoTran);
    // The driver's autocommit mode (on by default). Switching it on commits
    // what is open first.
    void SetAutoCommit(bool on);
    bool AutoCommit() const { return m_autoCommit; }
    // Whether XACT_ABORT is on in the session (the user may have set it in
    // the SQL window); off, the server's default, when it cannot be read.
    bool SessionXactAbort();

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
    // What the session is left with after a series, on the worker: its
    // database, and the server's transaction when the series may have
    // changed it (see the class comment).
    void noteSession(TDBBackend *b, const QList<TDBRequest> &requests, const QList<TDBBatch> &batches);
    // Reads @@TRANCOUNT and XACT_STATE() on the worker, `withImplicit`
    // also whether IMPLICIT_TRANSACTIONS is on; false when it could not.
    bool readState(TDBBackend *b, bool withImplicit = false);
    // Takes what noteSession read, on the connection's thread; true when
    // the server ended a transaction the user had work in (see the class
    // comment).
    bool takeState(const QList<TDBRequest> &requests, const QList<TDBBatch> &batches);
    void finish(const TDBBatch &batch, const TDBRequest &request, bool repeatable, bool transactionEnded);
    [[noreturn]] void linkLost(const TDBBatch &batch, bool repeatable);
    static EDBError lostError(const TDBBatch &batch, const char *text);
    // One of the connection's own transaction statements.
    void runOwn(const QString &sql, Opener opener);
    // A driver call that changes the transaction (its commit or rollback,
    // autocommit), the state read after it in the same wait; `ends`: the
    // call ends what is open.
    void runOnBackend(const std::function<void(TDBBackend *)> &call, bool ends);
    void takeDriverState(bool ended);
    // Takes the count noteSession or runOnBackend read, if one was read.
    bool takeRead();
    // COMMIT TRANSACTION for each level above the outermost `keep`.
    void commitLevelsAbove(int keep);
    void forgetTransaction();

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
    bool m_lostInTransaction = false;
    // A new session for a lost one could not enter the lost one's database:
    // the connection stays lost until it is opened (or reconnected) anew.
    bool m_useRefused = false;
    // The server's transaction as last learnt.
    int m_tranCount = 0;
    Opener m_opener = Opener::None;
    // Something ran in the transaction besides its BEGIN: work the user
    // would lose if the server rolled it back.
    bool m_tranWork = false;
    // What noteSession read on the worker, for takeState.
    bool m_stateRead = false;
    bool m_readFailed = false; // a read was wanted and the server refused it
    bool m_stateKnown = true;  // false from a refused read to the next one that goes
    int m_readCount = 0;
    // The session may be under IMPLICIT_TRANSACTIONS (learnt from the read
    // after a batch that names it): any batch of the user's may open a
    // transaction then, and each is read.
    bool m_implicitTransactions = false;
    // While one of the connection's own transaction statements runs: whose
    // a transaction it begins is (None: not one of them).
    Opener m_own = Opener::None;
    bool m_ownStatement = false;
    // TFDXactAbortOff scopes open inside the transaction: the outermost
    // read and set the session's XACT_ABORT for all of them.
    int m_xactAbortOffScopes = 0;
    friend class TFDXactAbortOff;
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

// The program's own statements inside a transaction it did not open run
// with XACT_ABORT OFF, so that a refusal or a stop undoes their own
// statement and never the user's work: while the server holds a
// transaction, the session's setting is read and switched off for the
// scope, and given back when the scope ends, however it ends (a refusal,
// ESC, an exception). A failure to give it back is passed over: the link
// it went with took the setting too.
// A scope inside another one changes nothing: the outer one around a loop
// of writes reads the setting once for all of them.
//
//   TFDXactAbortOff off(connection);
//   connection.Execute(...);        // under a savepoint of its own
class TFDXactAbortOff
{
public:
    explicit TFDXactAbortOff(TFDConnection &connection);
    ~TFDXactAbortOff();
    TFDXactAbortOff(const TFDXactAbortOff &) = delete;
    TFDXactAbortOff &operator=(const TFDXactAbortOff &) = delete;

    // The session had it on: the scope switched it off.
    bool SwitchedOff() const { return m_givesBack; }

private:
    TFDConnection &m_connection;
    bool m_counted = false;
    bool m_givesBack = false;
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
    // Its own BEGIN is the program's (TFDConnection::Opener::Program).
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
