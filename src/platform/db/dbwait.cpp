#include "platform/db/dbwait.h"

#include "platform/input/inputqueue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// The modal window on top; none in a program without a GUI (a tool or a
// benchmark on QCoreApplication), where Qt's own lookup would crash.
QWindow *topModalWindow()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::modalWindow() : nullptr;
}

// Waits shorter than this never show a cursor or enter an event loop.
constexpr int QuietWaitMs = 30;

// Catalogue statements on a near server answer within about half a
// millisecond, and a list reload sends hundreds of them; waking a sleeping
// thread costs tens of microseconds on a busy or virtual machine, twice a
// statement. Both sides of the hand-over look for the other that long
// before they sleep.
constexpr auto SpinTime = std::chrono::microseconds(500);

// A pause between two looks that keeps the processor: a yield, on a machine
// whose every core has other work, hands it away for a whole slice of that
// work (milliseconds) at each look, and the hand-over then takes that long
// however soon the other side was done (10,000 batches took 40 s in place
// of half a second at a load of 20 on 8 cores).
inline void relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield" ::: "memory");
#endif
}

// Looks at done() until it holds or SpinTime passed.
template<typename Done>
bool spinFor(Done done)
{
    const auto until = std::chrono::steady_clock::now() + SpinTime;
    for (;;) {
        for (int look = 0; look < 32; ++look) {
            if (done())
                return true;
            relax();
        }
        if (std::chrono::steady_clock::now() >= until)
            return false;
    }
}

// The threads that run statements. A plain pool on std::thread and
// std::mutex rather than QThreadPool: its hand-over is then visible to
// ThreadSanitizer, which does not see inside an uninstrumented Qt.
class Workers
{
public:
    void start(std::function<void()> job)
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(job));
        m_queued.store(m_queue.size(), std::memory_order_release);
        // Every queued job needs an idle thread; else one more is started.
        // The spinning thread looks at the queue before it sleeps: waking
        // a sleeping one for a job it takes costs a system call and a
        // fight for the lock each statement.
        const int needed = int(m_queue.size()) - m_spinning;
        if (needed <= 0)
            return;
        if (m_idle - m_spinning >= needed)
            m_wake.notify_one();
        else
            std::thread([this] { run(); }).detach();
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_queue.empty()) {
                ++m_idle;
                // The next statement of a series follows soon; one thread
                // looks out for it, the others sleep.
                if (m_spinning == 0) {
                    ++m_spinning;
                    lock.unlock();
                    spinFor([this] { return m_queued.load(std::memory_order_acquire) > 0; });
                    lock.lock();
                    --m_spinning;
                }
                const bool woken = m_wake.wait_for(lock, std::chrono::seconds(60), [this] { return !m_queue.empty(); });
                --m_idle;
                if (!woken)
                    return; // idle for a minute
            }
            std::function<void()> job = std::move(m_queue.front());
            m_queue.pop_front();
            m_queued.store(m_queue.size(), std::memory_order_release);
            lock.unlock();
            job();
            job = nullptr;
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    std::atomic<size_t> m_queued = 0; // m_queue's size, read without the lock
    int m_idle = 0;                   // threads without a job, the spinning one among them
    int m_spinning = 0;               // 0 or 1: the idle thread looking out for the next job
};

Workers *workers()
{
    // Never destroyed: detached threads may still wait on it at exit.
    static Workers *pool = new Workers;
    return pool;
}

struct AllowedInput
{
    QPointer<QObject> object;
    bool keys = false;
};

QList<AllowedInput> &allowed()
{
    static QList<AllowedInput> list;
    return list;
}

void forgetFreed()
{
    allowed().removeIf([](const AllowedInput &a) { return a.object.isNull(); });
}

thread_local int t_depth = 0;
// The ordinary waits (not of the background) on the stack.
thread_local int t_foreground = 0;
std::atomic<int> s_runningJobs = 0;
thread_local int t_background = 0;
// Whether ESC may stop the background's statement (see Background).
thread_local bool t_backgroundStops = true;

bool isEscape(const QEvent *event)
{
    const QEvent::Type type = event->type();
    return (type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride)
           && static_cast<const QKeyEvent *>(event)->key() == Qt::Key_Escape;
}

struct JobState
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::atomic<bool> ended = false; // finished, read without the lock
    std::exception_ptr error;
    QEventLoop *loop = nullptr;
};

class InputFilter : public QObject
{
public:
    InputFilter(std::function<void()> cancel, bool background)
        : m_cancel(std::move(cancel))
        , m_background(background)
        , m_modalAtStart(topModalWindow())
        , m_mark(TInputQueue::CommandMark())
        , m_givenIn(qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::focusObject()
                                                                                  : nullptr)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A window opened above this wait (a question asked meanwhile) runs
        // a loop of its own: its input, and its own close, which Qt sends
        // as the window system's, are its to take. Qt keeps them from the
        // windows under it.
        if (modalAbove())
            return false;
        if (m_background)
            return holdBack(watched, event);
        const QEvent::Type type = event->type();
        switch (InputKindOf(type)) {
        case TInputKind::Keys:
            if (isAllowed(watched, true))
                return false;
            if (isEscape(event)) {
                if (type == QEvent::KeyPress && !m_cancelled) {
                    m_cancelled = true;
                    if (m_cancel)
                        m_cancel();
                    // What was typed during the statement was typed for
                    // after it: it goes with it.
                    TInputQueue::DropKeysSince(m_mark, watched, m_givenIn);
                    emit TDBWaitNotifier::instance()->escapePressed();
                }
                if (type == QEvent::ShortcutOverride)
                    event->accept();
                return true;
            }
            // Typed ahead: the keys reach their window after the statement.
            return TInputQueue::Take(watched, event, TInputQueue::Clicks::Drop);
        case TInputKind::Pointer:
        case TInputKind::Drag:
            if (isAllowed(watched, false))
                return false;
            // A busy window takes no click; the keys typed after it were
            // meant for what was clicked.
            if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)
                TInputQueue::ClickDropped(watched);
            return true;
        case TInputKind::None: break;
        }
        // The window system's close would free a window whose statement is
        // still running: it closes after, unless the window takes input
        // during the wait (a progress window turns its close box into a
        // stop itself).
        return type == QEvent::Close && event->spontaneous() && !isAllowed(watched, false)
               && TInputQueue::Take(watched, event, TInputQueue::Clicks::Drop);
    }

private:
    bool modalAbove() const
    {
        const QWindow *modal = topModalWindow();
        return modal && modal != m_modalAtStart;
    }

    // A background wait: the user did not start its statement, and what the
    // user starts meanwhile must not run inside it (it would meet the busy
    // connection, or keep the statement's wait on the stack). The input goes
    // to the queue, delivered after the wait. Once some waits, ESC drops what
    // waits for its own window and stops the statement where it may be
    // stopped. Under an ordinary wait (the user's statement runs below) that
    // wait decides. A drag in progress (the queries about it) goes on after.
    bool holdBack(QObject *watched, QEvent *event)
    {
        if (t_foreground > 0)
            return false;
        const QEvent::Type type = event->type();
        const TInputKind input = InputKindOf(type);
        if (input == TInputKind::Drag || isAllowed(watched, input == TInputKind::Keys))
            return false;
        // ESC acts on its own window's input; with none of its own it is a
        // key like any other.
        if (isEscape(event) && TInputQueue::WaitsForWindowOf(watched)) {
            if (type == QEvent::KeyPress) {
                TInputQueue::DropWindowOf(watched);
                if (m_cancel && !m_cancelled) {
                    m_cancelled = true;
                    m_cancel();
                }
            }
            if (type == QEvent::ShortcutOverride)
                event->accept();
            return true;
        }
        return TInputQueue::Take(watched, event, TInputQueue::Clicks::Keep);
    }

    // Whether o (or an object it belongs to) was allowed input; keys: with
    // its keys.
    static bool isAllowed(QObject *o, bool keys)
    {
        for (; o; o = o->parent()) {
            for (const AllowedInput &a : std::as_const(allowed())) {
                if (a.object == o && (a.keys || !keys))
                    return true;
            }
        }
        return false;
    }

    std::function<void()> m_cancel;
    bool m_background = false;
    bool m_cancelled = false;
    // The modal window when the wait began: one that shows now and is not
    // it was opened inside the wait.
    QPointer<QWindow> m_modalAtStart;
    // The input kept from the start of the command the wait is of on (its
    // earlier statements too), and where the user was then.
    quint64 m_mark = 0;
    QPointer<QObject> m_givenIn;
};

} // namespace

TDBWaitNotifier *TDBWaitNotifier::instance()
{
    static TDBWaitNotifier notifier;
    return &notifier;
}

TDBWait::Background::Background(Escape escape)
    : m_outerStops(t_backgroundStops)
{
    ++t_background;
    t_backgroundStops = escape == EscapeStops;
}

TDBWait::Background::~Background()
{
    --t_background;
    t_backgroundStops = m_outerStops;
}

bool TDBWait::IsWaiting()
{
    return t_depth > 0;
}

bool TDBWait::InBackground()
{
    return t_background > 0;
}

int TDBWait::RunningJobs()
{
    return s_runningJobs.load();
}

bool TDBWait::InputWaiting()
{
    return !TInputQueue::IsEmpty();
}

void TDBWait::AllowInput(QObject *object, bool keys)
{
    forgetFreed();
    if (object)
        allowed().append({object, keys});
}

void TDBWait::DisallowInput(QObject *object)
{
    allowed().removeIf([object](const AllowedInput &a) { return a.object == object; });
    forgetFreed();
}

void TDBWait::Run(const std::function<void()> &job, const std::function<void()> &cancel, bool silent)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        job();
        return;
    }

    // Only the wait itself is in the background; what the user starts
    // meanwhile waits as usual.
    const bool background = t_background > 0;
    // A job's poll goes on whatever the user presses.
    const std::function<void()> stop = background && !t_backgroundStops ? std::function<void()>() : cancel;
    const int outerBackground = t_background;
    t_background = 0;
    struct RestoreBackground
    {
        int value;
        ~RestoreBackground() { t_background = value; }
    } restoreBackground{outerBackground};

    ++t_depth;
    if (!background)
        ++t_foreground;
    auto state = std::make_shared<JobState>();
    ++s_runningJobs;
    workers()->start([state, &job] {
        try {
            job();
        } catch (...) {
            state->error = std::current_exception();
        }
        --s_runningJobs;
        {
            std::lock_guard lock(state->mutex);
            state->finished = true;
            if (state->loop)
                QMetaObject::invokeMethod(state->loop, "quit", Qt::QueuedConnection);
        }
        state->done.notify_all();
        // Last: the spinning caller then finds the lock free.
        state->ended.store(true, std::memory_order_release);
    });

    bool finished = spinFor([&] { return state->ended.load(std::memory_order_acquire); });
    if (!finished) {
        std::unique_lock lock(state->mutex);
        finished = state->done.wait_for(lock, std::chrono::milliseconds(QuietWaitMs), [&] { return state->finished; });
    }
    if (!finished) {
        // Nothing of the input kept meanwhile is delivered inside the wait.
        const TInputQueue::Busy busy;
        QEventLoop loop;
        InputFilter filter(stop, background);
        app->installEventFilter(&filter);
        const bool cursor = !silent && !background && qobject_cast<QGuiApplication *>(app);
        if (cursor)
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        TDBWaitNotifier *notifier = TDBWaitNotifier::instance();
        if (!background)
            emit notifier->waitStarted();
        QElapsedTimer elapsed;
        elapsed.start();
        QTimer tick;
        tick.setInterval(250);
        QObject::connect(&tick, &QTimer::timeout, notifier, [&] { emit notifier->waitTick(elapsed.elapsed()); });
        if (!background)
            tick.start();
        {
            std::lock_guard lock(state->mutex);
            if (!state->finished)
                state->loop = &loop;
        }
        if (state->loop)
            loop.exec();
        {
            std::lock_guard lock(state->mutex);
            state->loop = nullptr;
        }
        tick.stop();
        if (cursor)
            QGuiApplication::restoreOverrideCursor();
        app->removeEventFilter(&filter);
        if (!background)
            emit notifier->waitFinished();
    }
    {
        // The loop ends only after the job; this is the hand-over of its results.
        std::unique_lock lock(state->mutex);
        state->done.wait(lock, [&] { return state->finished; });
    }
    --t_depth;
    if (!background)
        --t_foreground;
    if (state->error)
        std::rethrow_exception(state->error);
}

void TDBWait::WhenNoneWaits(QObject *context, std::function<void()> step)
{
    // Every wait keeps the queue busy while it may run events: the step
    // comes after the outermost.
    TInputQueue::WhenIdle(context, std::move(step));
}
