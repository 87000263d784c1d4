#pragma once

#include "platform/input/inputqueue.h"
#include "platform/rtl/exceptions.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QPushButton;
class QWindow;
class TFDConnection;
class TRowRunTransaction;
class TfrmObject;
class TzkCheckBox;
class TzkMemo;

// The script as the log window runs it: every entry holding CR LF is cut
// there into lines (an entry ending with CR LF gives an empty last line).
QStringList SplitDDLLines(const QStringList &script);
// True for a line that ends a batch of the log window: its ASCII lower-case
// form is exactly "go", nothing trimmed (" go" belongs to its batch).
bool IsDDLBatchEnd(const QString &line);
// The script lines not yet run, taken off the top batch by batch. A batch
// end inside a literal, a quoted name or a block comment (a name holding a
// line "go") ends no batch (ScriptSeparatorLines); the lines are read once.
class TDDLBatches
{
public:
    TDDLBatches() = default;
    // The script as SplitDDLLines cuts it.
    explicit TDDLBatches(const QStringList &script);
    bool isEmpty() const { return m_next >= m_lines.size(); }
    // The next batch: up to and without the next batch end (which is
    // dropped), or to the end. An empty result is an empty batch (two "go"
    // lines in a row, a leading "go").
    QStringList Take();
    // Lines the log of a run without errors takes: each batch's lines,
    // its outcome and an empty line, and the two closing lines.
    qsizetype LogLineCount() const;
    // A COMMIT batch (IsCommitBatch) is still to come.
    bool CommitFollows() const;
    // The line (from 0, of the whole script) of the first U+0000 in the
    // lines not yet taken; -1 when there is none.
    int NulLine() const;

private:
    QStringList m_lines;
    QList<int> m_ends;
    qsizetype m_next = 0; // first line not taken
    qsizetype m_end = 0;  // first entry of m_ends not passed
};

// The position and size of the DDL windows under a settings key: read only
// when the key exists, then checked against the desktop (centred when off
// it); written every time the window closes.
void LoadDDLWindowLayout(QWidget *form, const QString &key);
void SaveDDLWindowLayout(const QWidget *form, const QString &key);
// The first size of a DDL window, before its layout is read: wide enough for
// `memo` (its font applied) to show `columns` characters, as high in
// proportion, within the desktop.
void SizeDDLWindowFor(QWidget *form, const TzkMemo *memo, int columns = 120);

// How the log window treats a failing batch.
enum class TDDLRunKind {
    // The user's choice: with chkErrorStop ticked the run waits for 継続 or
    // 中止, unticked it goes on with the next batch.
    Script,
    // The script is one transaction (an editor's change): the first failing
    // batch, or a stop by the user, rolls back what is open and ends the
    // run; nothing after it is sent, whatever the box says.
    OneTransaction,
};

// A one-transaction run that did not reach its end, or a script run the user
// stopped (between batches, or by cancelling one). A silent abort to every
// caller that does not look for it.
class EDDLRunStopped : public EAbort
{
public:
    EDDLRunStopped(const QString &error, bool cancelled)
        : Error(error)
        , Cancelled(cancelled)
    {
    }
    QString Error;  // the message of the failing batch; empty after a stop between batches
    bool Cancelled; // stopped by the user (ESC, 中止, or the window closed)
};

// Stopped before its COMMIT ran: what it did is rolled back and nothing
// after the failing batch was sent.
class EDDLRolledBack : public EDDLRunStopped
{
public:
    using EDDLRunStopped::EDDLRunStopped;
};

// Stopped after its COMMIT ran (in the batches that set the session back):
// the change is applied; nothing after the failing batch was sent.
class EDDLStoppedAfterCommit : public EDDLRunStopped
{
public:
    using EDDLRunStopped::EDDLRunStopped;
};

// Stopped where the run could not learn whether its change stands: the
// count of open transactions could not be read, the ROLLBACK failed, or the
// COMMIT batch itself failed or was stopped with nothing left open. Nothing
// after the failing batch was sent.
class EDDLOutcomeUnknown : public EDDLRunStopped
{
public:
    using EDDLRunStopped::EDDLRunStopped;
};

// A batch of the text that went through ended the change's transaction
// before its last COMMIT. Nothing after it was sent. `Committed`: the batch
// was a COMMIT of the text's own, so what ran up to it is committed;
// otherwise whether the change stands is not known.
class EDDLEndedBeforeCommit : public EDDLRunStopped
{
public:
    EDDLEndedBeforeCommit(bool committed)
        : EDDLRunStopped(QString(), false)
        , Committed(committed)
    {
    }
    bool Committed;
};

// A script run (TDDLRunKind::Script) that reached its end, whose commit of
// the session's transaction there failed with `Error`. `Fate` is what the
// failure left of the run's work.
class EDDLCommitFailed : public EDDLRunStopped
{
public:
    enum class TFate {
        Open,       // refused; the transaction waits, nothing of it committed
        RolledBack, // the server ended the transaction: the work is undone
        NotKnown,   // the link went with the commit
    };
    EDDLCommitFailed(const QString &error, TFate fate)
        : EDDLRunStopped(error, false)
        , Fate(fate)
    {
    }
    TFate Fate;
};

// How a run and its editor word an EDDLEndedBeforeCommit: the text's own
// COMMIT committed what ran up to it; or the change's transaction ended
// otherwise, with the change's fate not known.
QString EndedAtOwnCommitText();
QString EndedBeforeCommitText();

// True for a batch that commits the transaction and does nothing else
// ("COMMIT", "COMMIT TRAN", "COMMIT TRANSACTION", "COMMIT WORK", any case,
// a semicolon after it).
bool IsCommitBatch(const QStringList &batch);

// What RollBackScriptTransaction found and did.
enum class TScriptRollback {
    NothingOpen, // no transaction was open
    RolledBack,  // one was open, and its rollback went through
    Unknown,     // the rollback failed, or the count could not be read and the rollback failed
};
// Rolls back the transaction a script left open on the connection window's
// session (a batch the server refused to compile leaves it open even under
// XACT_ABORT), as the connection learnt it from the server: one the server
// ended already is not rolled back again, and in manual commit the driver's
// transaction is there again afterwards.
TScriptRollback EndScriptTransaction(TfrmObject *owner);
// The same: true when a transaction was open and its rollback went through.
bool RollBackScriptTransaction(TfrmObject *owner);

// The tables whose IDENTITY_INSERT a run switched ON and not OFF again, read
// from the batches it sent: their SET IDENTITY_INSERT and use statements. A
// session holds it ON for one table at a time; left so, the next ON for
// another table is refused (8107).
class TIdentityInsertNotes
{
public:
    // A batch that was sent: its statements in order; `ran` when it ran to
    // its end without error. Its use statements and ONs count however it
    // ended, its OFFs only when it ran.
    void Note(const QString &batch, bool ran);
    bool IsEmpty() const { return m_on.isEmpty(); }
    // "SET IDENTITY_INSERT … OFF" for each table still ON, the last first;
    // a two-part name with the database it was switched ON in.
    QStringList OffStatements() const;
    void Clear() { m_on.clear(); }

private:
    QString m_database; // the last use statement's, quoted
    QStringList m_on;   // as the OFF names them
};

// Batches the rest of a script stands on (a CREATE DATABASE, an ADD
// FILEGROUP, an ADD FILE): while one of these lives, a run of the log window
// whose batch `isKey` picks ends there when that batch fails, whatever the
// error box says; nothing after it is sent and 継続 stays off. One at a time,
// for the runs started while it lives.
class TDDLKeyBatches
{
public:
    explicit TDDLKeyBatches(std::function<bool(const QStringList &batch)> isKey);
    ~TDDLKeyBatches();
    TDDLKeyBatches(const TDDLKeyBatches &) = delete;
    TDDLKeyBatches &operator=(const TDDLKeyBatches &) = delete;
    // The key batches the server refused, as they were run. A batch whose
    // answer was lost (the link, a stop) is not among them: it may have
    // done its work.
    QList<QStringList> Refused() const;

    struct TState
    {
        std::function<bool(const QStringList &)> IsKey;
        QList<QStringList> Refused;
    };

private:
    std::shared_ptr<TState> m_state;
};

// A run whose batches are rows of the session's transaction, each kept
// only while that transaction is (a privilege change, one statement a
// batch): while one of these lives, the runs of the log window started
// take their batches so (TRowRunTransaction). The session's XACT_ABORT is
// off for the run, read here, before anything is sent, so that a refused
// batch undoes only itself. A batch at whose error the server ended the
// transaction ends the run there, whatever the error box says (the batches
// after it would each be kept at once), and the batches done in that
// transaction are marked RolledBack in the run's results. One at a time.
class TDDLRowRun
{
public:
    // Null: the batches run as any run's.
    explicit TDDLRowRun(TFDConnection *connection);
    ~TDDLRowRun();
    TDDLRowRun(const TDDLRowRun &) = delete;
    TDDLRowRun &operator=(const TDDLRowRun &) = delete;

    struct TState
    {
        // Null once the run is over: XACT_ABORT given back.
        std::unique_ptr<TRowRunTransaction> Transaction;
        ~TState();
    };

private:
    std::shared_ptr<TState> m_state;
};

// A batch of a run as it was sent, whether it ran to its end without an
// error, and whether the server undid it afterwards with the session's
// transaction (a TDDLRowRun's batch).
struct TDDLBatchResult
{
    QStringList Lines;
    bool Ran = false;
    bool RolledBack = false;
};

// The log window of a DDL run: executes a generated script batch by batch on
// a connection window's session and logs every batch with its outcome. While
// it is open the main window is disabled, so the log is a top-level window
// of its own (freed with the main window, if that goes first).
class TfrmDDLExec : public QWidget
{
    Q_OBJECT
public:
    // Opens the log window and runs the script. On a run that reached the
    // end, an open transaction is committed and, with AutoTran, a new one is
    // started; a script run whose commit fails leaves with EDDLCommitFailed,
    // a one-transaction run as below. A run stopped at an error leaves with
    // EAbort, one the user stopped with EDDLRunStopped (Cancelled): a
    // cancelled batch ends the run, also the last one and with the error box
    // unticked; the window stays open then unless the user closed it. A
    // one-transaction run that failed or was stopped leaves with
    // EDDLRolledBack, with EDDLStoppedAfterCommit once its COMMIT had run, or
    // with EDDLOutcomeUnknown; its window stays open with 中止 only, the
    // failing batch in view (unless the user closed it). However a run ends,
    // a table it left IDENTITY_INSERT ON for is switched OFF.
    // 中止 and the close box are taken while a batch runs: once the user
    // says yes to stopping, the batch is cancelled. The commit at the end
    // names `command` when it takes work the user had pending as the run
    // began (a script that ran in the session's transaction).
    static void ShowWindow(TfrmObject *AOwner, const QStringList &ASQL, TDDLRunKind kind = TDDLRunKind::Script,
                           const QString &command = QStringLiteral("スクリプト実行"));
    // Returns once no log window is open; at once when none is.
    static void WaitProc();
    // The failed batches of the last run, kept after its window closed.
    static int ErrorCount() { return s_errorCount; }
    // The batches the last run sent, in order (継続 included), kept after its
    // window closed; a batch not among them was never sent.
    static const QList<TDDLBatchResult> &Results() { return s_results; }
    // Whether the last run got to the end of its script.
    static bool ReachedEnd() { return s_reachedEnd; }
    // The runs started so far: a caller learns whether a run window ran.
    static int RunCount() { return s_runs; }
    // The log window that is open; null when none is.
    static TfrmDDLExec *Current() { return s_current; }

    TzkMemo *txtLog = nullptr;
    TzkCheckBox *chkErrorStop = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

    // The log lines so far.
    QStringList LogLines() const;
    // The run is over: nothing more of it runs, and its end (the rollback,
    // the OFF of IDENTITY_INSERT, the outcome) is in the log. The window
    // processes events while it writes that end, so a stop seen earlier is
    // not yet its end.
    bool EndProc() const { return FEndProc && !m_running; }

    void btnOKClick();
    void btnCancelClick();

signals:
    void Closed();

protected:
    void closeEvent(QCloseEvent *event) override;

public:
    // Freed by itself once closed; freeing an open one gives the main
    // window back.
    ~TfrmDDLExec() override;

private:
    explicit TfrmDDLExec(TfrmObject *AOwner);

    // Runs the batches left in FSQL; false when it stopped before the end
    // (an error with chkErrorStop ticked or in a one-transaction run, or the
    // window was closed).
    bool Run();
    // A one-transaction run that failed at the batch whose first log line
    // is `batchLine` (-1: stopped between batches), by the server or by the
    // user (`cancelled`: ESC, or the window closed): rolled back, or, after
    // its COMMIT ran, applied as it stands, or not known (`atCommit`: the
    // failing batch was a COMMIT that may have gone through, found with
    // nothing left open); nothing more to run, the failing batch in view.
    // `unknown`: the run already knows it cannot tell whether the change
    // stands (nothing is left to roll back).
    void EndStopped(qsizetype batchLine, bool cancelled, bool atCommit = false, bool unknown = false);
    // A one-transaction run's transaction, seen open above the levels the
    // session held when the run began, is not held any more (the server's
    // count, read after the batch, says so).
    bool TransactionEndedEarly();
    // A script run that ends before its end (a stop, a failed key batch):
    // nothing more to run, `why` and the count in the log.
    void EndScriptEarly(const QString &why);
    // Sends the OFF of every table the run left IDENTITY_INSERT ON for, each
    // logged; a failure is passed over.
    void SwitchIdentityInsertOff();
    void Log(const QStringList &lines);
    // Puts the waiting lines into the log, the caret on the last.
    void DrawLog();
    bool FormCloseQuery();
    void FormClose();
    // The main window back, and Closed told (once).
    void GiveBackMain();
    // The run is over and the window closed: free it from the event loop.
    void FreeWhenIdle();

    QPointer<TfrmObject> FOwner;
    TDDLBatches FSQL;
    TDDLRunKind m_kind = TDDLRunKind::Script;
    bool m_endedEarly = false; // a one-transaction run stopped: nothing more to run
    bool m_committed = false;  // a one-transaction run's COMMIT ran
    bool m_unknown = false;    // a one-transaction run ended without knowing whether it stands
    // A batch of the text ended the change's transaction before its last
    // COMMIT: a COMMIT batch of its own that went through (what ran up to
    // it is committed), or another one (not known).
    enum class TEarlyEnd { None, OwnCommit, Other };
    TEarlyEnd m_earlyEnd = TEarlyEnd::None;
    bool m_begun = false; // a one-transaction run's transaction was seen open after a batch
    int m_baseline = 0;   // the levels the session held when the run began (the driver's)
    // The log takes the notices kept after this one (see ShowWindow).
    quint64 m_noticesBefore = 0;
    TIdentityInsertNotes m_identity;
    std::shared_ptr<TDDLKeyBatches::TState> m_keys;
    std::shared_ptr<TDDLRowRun::TState> m_rows;
    bool m_cancelled = false;
    bool m_givenBack = false;
    QPointer<QWindow> m_handle; // takes the close box during a batch
    std::unique_ptr<TInputQueue::NestedLoop> m_loop;
    QString m_error;            // the message of the failing batch
    qsizetype m_caretLine = -1; // the log line the caret stays on; -1: the last
    bool FEndProc = false;
    bool m_running = false;
    bool m_closed = false;
    QElapsedTimer m_drawn; // since the log was last drawn
    QStringList m_pending; // lines not in the log yet

    static inline QPointer<TfrmDDLExec> s_current;
    static inline int s_errorCount = 0;
    static inline QList<TDDLBatchResult> s_results;
    static inline bool s_reachedEnd = false;
    static inline int s_runs = 0;
};
