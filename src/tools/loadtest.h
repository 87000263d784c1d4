#pragma once

#include "platform/db/dbparams.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>

class QTimer;

#include <functional>
#include <memory>

// The load test's sessions: each a thread with a connection of its own that
// runs every command of a list once, in order.

// What a run's sessions read, taken in the main thread when the run starts;
// sessions never read widgets.
struct LoadTestSnapshot
{
    QStringList Commands; // the grid's commands; the row number is the position + 1
    QString Database;
    int UserChoice = 0; // 0: the connection window's login, 1: UserId and Password below
    QString UserId;
    QString Password;
    bool IgnoreErrors = false;      // "エラーを無視する"
    TFDConnectionParams Connection; // a copy of the connection window's parameters
};

// A session's connection parameters: the connection window's, with the
// database and the login of the snapshot.
TFDConnectionParams LoadTestConnectionParams(const LoadTestSnapshot &snapshot);

// The batch a grid cell is sent as: the cell untrimmed, a last line "go"
// and then a trailing ";" removed.
QString LoadTestStatement(const QString &cell);

struct LoadTestShared;

// One session: opens its own connection, runs the commands, reports to its
// run and ends. Created and started by LoadTestRun::StartSession; freed in
// the main thread once its thread has ended.
class TzkThread : public QThread
{
    Q_OBJECT
public:
    TzkThread(std::shared_ptr<LoadTestShared> shared, int index);
    ~TzkThread() override;

    int Index() const { return m_index; }
    // Session objects not yet freed, in the whole program.
    static int LiveCount();

protected:
    void run() override;

private:
    void Execute();

    std::shared_ptr<LoadTestShared> m_shared;
    int m_index;
};

// One run of a load-test window: its sessions, counts, first error and the
// finished and cancelled flags. Lives in the main thread; the sessions
// queue their reports, which the run collects on a timer and handles in
// order. The main thread never waits for a session.
class LoadTestRun : public QObject
{
    Q_OBJECT
public:
    explicit LoadTestRun(QObject *parent = nullptr);
    // Cancels the run; sessions still running end without reporting.
    ~LoadTestRun() override;

    // A new run: counts, first error and flags cleared.
    void Start(const LoadTestSnapshot &snapshot);
    // Starts the next session. False when the sessions not yet completed
    // reach SessionLimit(): the caller tries again later.
    virtual bool StartSession();
    // Every session stops before its next command; running statements are
    // interrupted. The sessions still report their ends.
    void Cancel();

    virtual int Created() const;
    // Sessions that have reported their end, however they ended.
    virtual int Completed() const;
    // Of those, the sessions that ran every command before the run stopped
    // ("処理完了"): a session that could not log on or that a cancel cut
    // off is not one, nor is one that ends after the stop.
    virtual int Done() const;
    int Outstanding() const { return Created() - Completed(); }
    // Sessions that reported an error (a refused logon, a failed command),
    // each counted once, whether the errors were shown or not.
    int Failed() const { return int(m_failed.size()); }
    // Of the done sessions, those that reported no error: with errors
    // ignored a session whose every command was refused is done too.
    int DoneWithoutError() const;
    // The run's "エラーを無視する": its errors were not shown.
    bool IgnoresErrors() const;
    // The counts of done sessions end here (a cancel, or the first error
    // about to be shown).
    void Stop();
    QString FirstError() const { return m_firstError; }
    bool Finished() const { return m_finished; }
    void SetFinished() { m_finished = true; }
    bool IsCancelled() const { return m_cancelled; }

    // Called instead of Cancel() when a session's error cancels the run (the
    // window's cancel button).
    std::function<void()> OnCancel;
    // Called when a session's error is about to be shown: the run stops
    // counting while the message is open.
    std::function<void()> OnStop;

    // Most sessions outstanding at a time (sockets and threads).
    static int SessionLimit();
    // Sessions from which a logon waits for the one before it.
    static constexpr int SerialLogonFrom = 6;

    // The sessions' reports, run in the main thread. An error text becomes
    // the run's first error when none is recorded; the first error is shown
    // once (unless errors are ignored) and cancels the run. An empty text
    // only shows an error recorded before.
    void ReportSessionError(int index, const QString &text);
    // `done`: the session ran every command, none cut off by a cancel.
    void SessionFinished(int index, bool done);

signals:
    void sessionFinished(int index);

private:
    void drain();
    void answer(LoadTestShared *shared, int index);
    void detach();

    std::shared_ptr<LoadTestShared> m_shared;
    QTimer *m_abortTimer = nullptr;
    QTimer *m_pollTimer = nullptr;
    QString m_firstError;
    bool m_finished = false;
    bool m_cancelled = false;
    bool m_errorShown = false;
    bool m_stopped = false;
    int m_done = 0;
    QSet<int> m_doneSessions;
    QSet<int> m_failed;
};
