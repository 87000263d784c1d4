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
#include <vector>

// A connection to SQL Server.
//
//   TFDConnection con;
//   con.Params().SetValue("Server", "db1,1433");       // "host", "host,port", "host\instance"
//   con.Params().SetValue("User_Name", "sa");           // blank with "OSAuthent"="Yes": Kerberos
//   con.Params().SetValue("Password", "...");
//   con.Params().SetValue("Database", "master");
//   con.Open();                                         // raises EDBError
//   con.StartTransaction(); ... con.Rollback();
//
// Parameters (names ignore case; unset reads as ""): "DriverID", "Server",
// "Database", "User_Name", "Password", "OSAuthent" ("Yes"/"No"),
// "ApplicationName", "Encrypt" ("Yes"/"No"), "ODBCDriver" (the ODBC driver
// to use; else $ZK_ODBC_DRIVER, else DefaultODBCDriver(), else "FreeTDS"),
// "LoginTimeout" (seconds, default 15).
//
// Every statement runs through TDBWait (the window keeps repainting, ESC
// cancels). One statement at a time, and one place decides whether a
// statement may go now (refuseUnlessFree): one asked while the session is
// held for another caller (HoldSession), or while a statement of this
// connection waits below it, is refused with an EDBError of kind Busy. Both
// can only be asked from the event loop of a statement's wait: a timer, a
// posted call or a queued connection that fired inside it, for the user's
// input is held back there. Such a caller waits for the wait's end
// (TDBWait::WhenNoneWaits); one that did not is a fault, told to the
// refusal hook, on which tests fail. A statement of the background (a
// keep-alive tick) asked while the user's input waits for an earlier one
// is refused too, quietly: the user's command goes first.
//
// The session's transaction begins again at one point. Before the
// connection sends a statement (not its own state read, BEGIN, COMMIT or
// ROLLBACK) while the server holds no transaction, BEGIN TRANSACTION goes
// out just ahead of it, in the same wait: the driver's while autocommit is
// off, else AutoTran's while AutoTran is on (SetAutoTran). A BEGIN the
// server refuses fails the statement, which is then not sent: nothing the
// user means to stay in a transaction is committed at once. A scope says
// what a command needs instead (TFDNoTransaction, TFDOwnTransaction,
// TFDUserRun); the innermost one holds. So a BEGIN is only ever sent ahead
// of a statement something is sending anyway, never by itself from a
// message box's event loop or a timer.
//
// The session's transaction is what the server holds: the connection reads
// "select @@TRANCOUNT, XACT_STATE()" (from SQL Server 2016 on, as the logon
// tells the version, with CURRENT_TRANSACTION_ID(): a batch that ends the
// transaction and begins another leaves the count, not the identity) in the
// same wait as a batch, before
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
// it asks. When the server ended, at a batch that failed (an error or an
// attention), a transaction that was open before the batch and held work
// not yet committed, the batch's error is marked so
// (EDBError::TransactionEnded) and a notice tells it. Only the server decides it, never a
// word of the batch: its statements may only make it "not known", when it
// holds more COMMIT statements than BEGIN TRAN ones or is the user's and
// calls code (BatchCallsCode), for then its own COMMIT or a procedure's may
// have committed the earlier work.
//
// What became of the user's work is kept as a notice until the program
// tells it, once (KeepNotice, TakeNotices): the server ended a transaction
// that held it (rolled back, or not known after the batch's own COMMIT), a
// lost link took it, or a commit whose answer the link took leaves it not
// known. The error of the statement says what failed; the notice, what
// became of the work. Only a connection of the application's thread keeps
// notices: nothing else tells them.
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
class TFDConnection;

// A notice kept by a connection (see TFDConnection): its text, the
// connection that kept it with its login and database for a message that
// names it, and its place among the notices of the process. The connection
// is valid while its notices wait: they go with it.
struct TFDNotice
{
    QString Text;
    QString User;
    QString Database;
    quint64 Serial = 0;
    const TFDConnection *Connection = nullptr;
};

// The handling of one event that the event loop delivered by itself: the
// user's road. It keeps the connections it ran statements on (not those of
// the background, such as a keep-alive tick), so that a message box of the
// road tells their notices and no other connection's. While one lives it is
// the thread's road; the road around it comes back when it ends. Where none
// lives (before the event loop runs), the thread's first road counts.
class TFDRoad
{
public:
    TFDRoad();
    ~TFDRoad();
    TFDRoad(const TFDRoad &) = delete;
    TFDRoad &operator=(const TFDRoad &) = delete;

    // The connections the thread's road ran statements on, still alive.
    static QList<TFDConnection *> Connections();

private:
    friend class TFDConnection;
    static void note(TFDConnection *connection);

    TFDRoad *m_outer = nullptr;
    QList<QPointer<QObject>> m_connections;
};

// The user's work in the session's transaction at one moment: a commit
// later takes that work when the same transaction still holds it
// (TFDConnection::WorkMark, TFDConnection::HoldsWorkOf).
struct TFDWorkMark
{
    quint64 Transaction = 0;
    bool Work = false;
};

// What a commit of the session's transaction takes (TFDConnection::Commit).
// Such a commit may take work the user meant to roll back, so only the
// places that may commit it can make the key: the connection's own scopes,
// the commit-first frame (every commit a command makes), and the commits
// the user asked for (✓ コミット, the close of a connection, the adviser's
// test as ✓ コミット, a post in the result frame without AutoTran). A call
// anywhere else does not compile. Tests commit through TFDTestCommit
// (tests/support/testcommit.h).
class TFDCommitKey
{
    explicit TFDCommitKey() = default;
    friend class TFDConnection;
    friend class TFDOwnTransaction;
    friend class TFDTransaction;
    friend class TCommitFirst;
    friend class TfrmMain;
    friend class TfrmObject;
    friend class TfraData;
    friend class TfrmIndexAdviser;
    friend struct TFDTestCommit;
};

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
    // The link is up now (Connected() also counts one the next statement
    // will log on again).
    bool LinkUp() const { return m_state == State::Connected; }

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
    // Whether a level of the server's transaction was begun by the user's
    // own SQL, whatever opened the levels below it: only the user ends it.
    bool UserHoldsLevel() const { return InTransaction() && (m_opener == Opener::User || m_userLevel > 0); }
    // Whether the user's own SQL did work in the session's transaction (not
    // a grid's writes, not the program's).
    bool HoldsSqlWork() const { return InTransaction() && m_tranSqlWork; }
    // Whether the connection reads the server's identity of its transaction
    // (CURRENT_TRANSACTION_ID(), from SQL Server 2016 on) with its count.
    bool ReadsTransactionIds() const { return m_transactionIds; }
    // Whether the session may be under IMPLICIT_TRANSACTIONS (the user set
    // it): a read of a table outside a transaction would begin one there.
    bool MayBeImplicit() const { return m_implicitTransactions; }
    // False while the last read of the server's transaction that a batch
    // called for was refused: InTransaction() may be out of date, so a
    // rollback is sent rather than left out.
    bool TransactionStateKnown() const { return m_stateKnown; }
    // Whether the session's transaction holds work of the user's: one of
    // AutoTran's, the driver's or the user's own in which something ran
    // besides its BEGIN. A commit of it commits what the user may still
    // have meant to roll back.
    bool HoldsWork() const { return InTransaction() && m_tranWork && m_opener != Opener::Program; }
    // The user's work now, and whether the transaction that held it then
    // holds it still (no commit, rollback or loss came between).
    TFDWorkMark WorkMark() const { return {m_transaction, HoldsWork()}; }
    bool HoldsWorkOf(const TFDWorkMark &mark) const
    {
        return mark.Work && InTransaction() && mark.Transaction == m_transaction;
    }
    // Which transaction the server holds: each begin and each end (a
    // commit, a rollback, the server's end, a loss) takes a new serial, so
    // a serial read while a transaction was open names that one alone; the
    // driver's commit, which begins the next one at once, takes one too.
    // While none is held the next one to begin takes TransactionSerial() + 1.
    quint64 TransactionSerial() const { return m_transaction; }
    // BEGIN TRANSACTION, unless the server holds a transaction already.
    // `opener` says whose it is: AutoTran's, or a change's own (Program).
    void StartTransaction(Opener opener = Opener::AutoTran);
    // End every level the server holds, each by the means that opened it:
    // the driver's by its own commit or rollback, the others by COMMIT or
    // ROLLBACK. With autocommit off the driver's transaction is open again
    // afterwards (its commit and rollback begin the next one). Nothing is
    // sent when the server holds none. Only the holders of a key commit
    // (TFDCommitKey).
    void Commit(TFDCommitKey);
    void Rollback();
    // The option AutoTran of the session: while the server holds no
    // transaction, AutoTran's begins ahead of the next statement. Off for
    // any connection that is not a connection window's session.
    void SetAutoTran(bool on) { m_autoTran = on; }
    bool AutoTran() const { return m_autoTran; }
    // Whether the next statement goes out with the session's BEGIN ahead
    // of it (see the class comment).
    bool BeginsTransaction() const;
    // The driver's autocommit mode (on by default). Switching it on commits
    // what is open first.
    void SetAutoCommit(bool on);
    bool AutoCommit() const { return m_autoCommit; }
    // Whether XACT_ABORT is on in the session (the user may have set it in
    // the SQL window). A read that fails raises its error: a command that
    // asks sends nothing of its own then.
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
    // Called with the text of each refusal of a statement asked inside a
    // statement's wait (see the class comment); tests fail on it.
    static void SetRefusalHook(std::function<void(const QString &)> hook);
    // A statement without result; returns the rows affected (-1 when none).
    qint64 ExecSQL(const QString &sql);
    // The messages (PRINT, low-severity RAISERROR, 5701, ...) of the last batch.
    const QList<TDBMessage> &Messages() const { return m_messages; }

    // Keeps a notice of what became of the user's work (see the class
    // comment), to be told once. A connection outside the application's
    // thread keeps none.
    void KeepNotice(const QString &text);
    // This connection's notices not taken yet, oldest first, from those
    // after `since` (a NoticeSerial() read earlier; 0: all of them). Whoever
    // takes them tells them: a notice belongs to its connection, and only a
    // text about that connection's road tells it.
    QList<TFDNotice> TakeNotices(quint64 since = 0);
    bool HasNotices() const { return !m_notices.isEmpty(); }
    // The notices of every connection of the calling thread kept after
    // `since` (0: all), oldest first: for the box that tells them by
    // themselves, each named.
    static QList<TFDNotice> TakeAllNotices(quint64 since = 0);
    static bool NoticesPending();
    // The serial of the last notice kept in the process.
    static quint64 NoticeSerial();
    // Called on the application's thread each time a notice is kept.
    static void SetNoticeHook(std::function<void()> hook);
    // The connections of the calling thread that are open: connected, or
    // lost and not closed since.
    static int OpenConnections();

signals:
    void afterConnect();
    void afterDisconnect();
    void lost();
    void restored();
    void messagesReceived(const QList<TDBMessage> &messages);
    // The transaction `transaction` (its TransactionSerial()) was rolled
    // back: by Rollback(), by the server at a failure (an error that ended
    // it, a refused commit), or the link took it. Nothing written in it
    // stays. Not sent where what became of it is not known.
    void transactionRolledBack(quint64 transaction);
    // What was written in the transaction `transaction` may no longer be
    // what the server holds, and how is not known: a batch ended it and
    // also committed, or called code; it rolled back to a savepoint; or,
    // where the server tells no identity, it may have ended it and begun
    // another. Each window that shows such writes reads them again.
    void transactionMayDiffer(quint64 transaction);

private:
    enum class State { Closed, Connected, Lost };

    TDBBackend *backend();
    void connectBackend();
    // Raises the refusal of a statement that may not go now (see the class
    // comment).
    void refuseUnlessFree(const QObject *caller) const;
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
    // Takes what noteSession read, on the connection's thread; whether the
    // server ended a transaction the user had work in (see the class
    // comment), and whether what became of that work is known.
    enum class TEnded { No, RolledBack, NotKnown };
    TEnded takeState(const QList<TDBRequest> &requests, const QList<TDBBatch> &batches);
    void finish(const TDBBatch &batch, const TDBRequest &request, bool repeatable, TEnded transactionEnded);
    [[noreturn]] void linkLost(const TDBBatch &batch, const TDBRequest &request, bool repeatable);
    // The link is gone: the connection is lost, and logs on again at once
    // when the loss took a transaction and AutoReconnect is on. The text
    // that tells the loss once, true after that try: `atCommit`, a commit
    // whose answer was lost; `outside`, the text for a loss outside a
    // transaction.
    // `batchWork`: the statement that met the loss may have changed
    // something in the transaction.
    QString loseLink(bool atCommit, const char *outside, bool batchWork = false);
    // `work`: the transaction held changes (the user's work, a change's own).
    QString dropLink(bool atCommit, bool work, const char *outside);
    static EDBError lostError(const TDBBatch &batch, const QString &text);
    // One of the connection's own transaction statements.
    void runOwn(const QString &sql, Opener opener);
    // A driver call that changes the transaction (its commit or rollback,
    // autocommit), the state read after it in the same wait; `ends`: the
    // call ends what is open; `commits`: it commits it.
    void runOnBackend(const std::function<void(TDBBackend *)> &call, bool ends, bool commits);
    void takeDriverState(bool ended);
    // The requests of a series with the session's BEGIN ahead of them when
    // one is due (m_beginAhead says so).
    QList<TDBRequest> withBegin(const QList<TDBRequest> &requests);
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
    // Which transaction the server holds: a new one each time one begins.
    quint64 m_transaction = 0;
    // The server's own identity of it (CURRENT_TRANSACTION_ID()); 0 while
    // not read. A batch that ends the transaction and begins another
    // leaves the count as it was, not the identity.
    qint64 m_serverTranId = 0;
    // The server tells it: read with the count (2016 on, once per logon).
    bool m_transactionIds = false;
    // The outermost level the user's own SQL began inside a transaction
    // someone else opened; 0: none.
    int m_userLevel = 0;
    // The user's own SQL did work in the transaction.
    bool m_tranSqlWork = false;
    QList<TFDNotice> m_notices;
    // What noteSession read on the worker, for takeState.
    bool m_stateRead = false;
    bool m_readFailed = false; // a read was wanted and the server refused it
    bool m_stateKnown = true;  // false from a refused read to the next one that goes
    int m_readCount = 0;
    qint64 m_readId = 0;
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
    // TFDProgramRead scopes open: the program's batches only read.
    int m_programReads = 0;
    friend class TFDProgramRead;
    // A batch of the program's inside such a scope.
    bool programRead(const TDBRequest &request) const
    {
        return m_programReads > 0 && !request.userSql && !request.userChange;
    }
    // The option AutoTran (SetAutoTran).
    bool m_autoTran = false;
    // The session's BEGIN sent ahead of the running series: none, a plain
    // one, or one that goes only where the server holds none (the count
    // was not known); whose it is.
    enum class BeginAhead { None, Plain, IfNone };
    BeginAhead m_beginAhead = BeginAhead::None;
    Opener m_beginOpener = Opener::None;
    // The scopes that say what a command needs, the innermost last.
    enum class ScopeKind { NoTransaction, OwnTransaction, UserRun };
    struct Scope
    {
        quint64 id;
        ScopeKind kind;
        // A user's run whose own COMMIT or ROLLBACK ended the transaction:
        // nothing is begun until the run ends.
        bool userEnded = false;
        // A scope of its own transaction that began one.
        bool begun = false;
    };
    // The innermost scope that decides whether a BEGIN goes ahead; null
    // when the session's own rule does.
    Scope *decidingScope();
    const Scope *decidingScope() const;
    std::vector<Scope> m_scopes;
    quint64 m_nextScope = 0;
    friend class TFDTransactionScope;
    friend class TFDNoTransaction;
    friend class TFDOwnTransaction;
    friend class TFDUserRun;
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
// transaction, or the session's is due to begin ahead of the next
// statement, the session's setting is read and switched off for the
// scope, and given back when the scope ends, however it ends (a refusal,
// ESC, an exception). A read or switch that fails raises from the
// constructor, before the scope's first statement. A failure to give it
// back is passed over: the link it went with took the setting too.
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

// What a command needs of the session's transaction, for its scope (the
// connection may be null: nothing then). Scopes nest; the innermost one
// holds, and once it ends the first statement after it gets the session's
// BEGIN as any other.
class TFDTransactionScope
{
public:
    TFDTransactionScope(const TFDTransactionScope &) = delete;
    TFDTransactionScope &operator=(const TFDTransactionScope &) = delete;

protected:
    TFDTransactionScope(TFDConnection *connection, int kind);
    ~TFDTransactionScope();
    TFDConnection *connection() const { return m_connection; }
    quint64 id() const { return m_id; }

private:
    QPointer<TFDConnection> m_connection;
    quint64 m_id = 0;
};

// No transaction is begun inside it: a command that runs outside one
// (BACKUP, RESTORE, CREATE DATABASE, a change that is one transaction of
// its own, the commit that goes first).
class TFDNoTransaction : public TFDTransactionScope
{
public:
    explicit TFDNoTransaction(TFDConnection *connection);
};

// A transaction of its own, begun ahead of each statement while the server
// holds none, also with AutoTran off (a run that commits batch by batch).
// One it began and left open never outlives it where the session begins
// none by itself (AutoTran off, autocommit on): it is committed as the
// scope ends (a failure is passed over: the link it went with took it).
class TFDOwnTransaction : public TFDTransactionScope
{
public:
    explicit TFDOwnTransaction(TFDConnection *connection);
    ~TFDOwnTransaction();
};

// A run of the user's own SQL (the SQL window's batches, a script, a stored
// program, a user command). After a batch at which the server ended the
// transaction (an error, an attention) the next one gets the session's
// BEGIN; after the user's own COMMIT or ROLLBACK nothing is begun until the
// run ends, so that a script's "commit", "go", "create database" runs as
// written.
class TFDUserRun : public TFDTransactionScope
{
public:
    explicit TFDUserRun(TFDConnection *connection);
};

// The program's reads of a list for its scope (a window's catalogue list,
// read through a procedure or a temporary table of the batch's own): they
// change nothing of the session's, whatever their words. None of them is
// work in the session's transaction, a loss of the link at one takes
// nothing with it but what the transaction held before, and one the
// server answered nothing goes again on a new session as a plain read
// does. The user's own SQL and a grid's writes count as ever.
class TFDProgramRead
{
public:
    explicit TFDProgramRead(TFDConnection *connection);
    ~TFDProgramRead();
    TFDProgramRead(const TFDProgramRead &) = delete;
    TFDProgramRead &operator=(const TFDProgramRead &) = delete;

private:
    QPointer<TFDConnection> m_connection;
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
