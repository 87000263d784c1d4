#pragma once

#include <QObject>

#include <functional>

// Long statements and waiting. A statement keeps the synchronous shape its
// caller expects, but runs on a worker thread while the calling (main)
// thread waits in a local event loop: windows repaint and timers and queued
// events still run. The user's keys and a window's close meanwhile go to
// the input queue (TInputQueue) and are delivered after the wait, where
// they were aimed; clicks are dropped, as by a busy window (and the keys
// typed after one, meant for what was clicked); ESC cancels the statement
// and drops the keys typed during it for the window it was typed in and
// the one the statement's command came from; input to a widget registered
// with AllowInput (a stop button) passes. A modal window opened inside the wait (a question a timer
// or a stop button asks) takes its input and its own close as usual. Called
// from any other thread, the job simply runs there.
class TDBWait
{
public:
    // Runs job; calls cancel (on the calling thread) when ESC is pressed.
    // Exceptions of the job reach the caller. silent: no wait cursor.
    static void Run(const std::function<void()> &job, const std::function<void()> &cancel, bool silent = false);

    // Whether the calling thread is inside Run.
    static bool IsWaiting();
    // Whether a statement the calling thread starts now is one of the
    // background (see Background).
    static bool InBackground();
    // Jobs of Run still going on a worker thread. Their callers may be held
    // in a question asked during the wait, so this tells, for instance, that a
    // statement the server has answered was also taken by its job.
    static int RunningJobs();
    // Whether the user's input kept during a wait is still to be delivered:
    // the command it starts goes before the next statement of the
    // background.
    static bool InputWaiting();

    // Posts step to context's thread (the main thread): it runs from the
    // event loop once no statement waits there, after the outermost wait
    // has ended, and not inside the work of a command (its own event
    // processing, the delivery of the user's input kept meanwhile). For what
    // a timer or a posted call starts that runs statements: inside another
    // statement's wait it would be refused as busy, or come between the
    // statements of the command that waits. Dropped when context is freed
    // first.
    static void WhenNoneWaits(QObject *context, std::function<void()> step);

    // Lets mouse input reach object (and its children) during a wait, and
    // the window system's close reach it when it is a window (which must
    // then not free itself while the statement runs). That close comes to
    // a widget through its window handle (QWidget::windowHandle()), which
    // is to be allowed too. With keys, the keyboard reaches it as well, ESC
    // included, which then cancels nothing (a question asked during the
    // wait, answered by keys).
    static void AllowInput(QObject *object, bool keys = false);
    static void DisallowInput(QObject *object);

    // While one lives, the waits of statements run on this thread in the
    // background, since the user did not start them (a keep-alive tick, a
    // job's poll): no cursor and no progress reports. What the user does
    // meanwhile must not run inside such a wait, where it would meet the
    // busy connection: keys, clicks and a window's close go to the input
    // queue, which delivers them after the wait as they were aimed, and the
    // next statement of the background skips its turn while they wait. Once
    // input waits for the ESC's own window (or one it clicked into), ESC
    // drops that and, where the background may be stopped, stops the
    // statement (the connection does not offer it while the session holds
    // a transaction); with nothing of its own waiting ESC is a key like any
    // other. A background wait under an
    // ordinary one (the user's statement runs below) leaves the input to
    // that wait. Waits started inside such a wait are ordinary again.
    class Background
    {
    public:
        enum Escape {
            EscapeStops, // ESC stops the statement once input waits for it
            EscapeWaits, // never: its timer goes on (a job's poll)
        };
        explicit Background(Escape escape = EscapeStops);
        ~Background();
        Background(const Background &) = delete;
        Background &operator=(const Background &) = delete;

    private:
        bool m_outerStops;
    };
};

// Reports waits to whoever shows progress (the main window's status bar).
class TDBWaitNotifier : public QObject
{
    Q_OBJECT
public:
    static TDBWaitNotifier *instance();

signals:
    void waitStarted();
    void waitTick(qint64 elapsedMs);
    void waitFinished();
    // ESC cancelled a statement; the wait took the key, so a loop around the
    // statement learns of it only through this.
    void escapePressed();
};
