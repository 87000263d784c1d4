#include "tools/loadtest.h"

#include "core/zksub_dialogs.h"
#include "platform/db/dbconnection.h"
#include "platform/rtl/exceptions.h"

#include <QPointer>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>

namespace {

const char *const kCRLF = "\r\n";
// Small stacks: a run may hold hundreds of session threads. The sanitizers'
// frames are larger.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr uint kSessionStack = 2048 * 1024;
#else
constexpr uint kSessionStack = 512 * 1024;
#endif
// While a cancel is pending, statements that went out just as it came are
// interrupted again at this pace.
constexpr int kAbortRepeatMs = 50;
// How often the main thread collects the sessions' reports.
constexpr int kPollMs = 10;

std::atomic<int> g_liveSessions{0};

QString ErrorText(const std::exception &e)
{
    if (const auto *own = dynamic_cast<const Exception *>(&e))
        return own->message();
    return QString::fromLocal8Bit(e.what());
}

} // namespace

// What a run shares with its sessions. The snapshot and parameters never
// change once a session may read them; everything else is atomic or under
// the mutex. Sessions keep it alive after their run has gone.
struct LoadTestShared
{
    explicit LoadTestShared(const LoadTestSnapshot &s)
        : snapshot(s)
        , params(LoadTestConnectionParams(s))
    {
    }

    struct Report
    {
        enum Kind { Error, Finished } kind = Finished;
        int index = 0;
        QString text;
        bool done = false; // Finished: every command went, none cancelled
    };
    struct Waiter
    {
        std::condition_variable cv;
        bool answered = false;
    };

    const LoadTestSnapshot snapshot;
    const TFDConnectionParams params;
    std::atomic<bool> cancelled{false};
    std::atomic<int> created{0};
    std::atomic<int> completed{0};
    // Taken by a session around its logon once many are outstanding: one
    // logon at a time then.
    std::mutex logonMutex;

    std::mutex mutex;
    bool detached = false;             // the run has gone: reports go nowhere
    std::set<TFDConnection *> running; // connected sessions, for AbortJob
    std::deque<Report> reports;        // for the main thread, in order
    std::map<int, Waiter *> waiters;   // sessions waiting for an error report's answer
    std::set<int> ended;               // sessions whose thread touches nothing more

    // Under the mutex. The main thread collects the reports on a timer of
    // its own: nothing but std primitives passes between the threads.
    void post(Report report)
    {
        if (!detached)
            reports.push_back(std::move(report));
    }
    // Under the mutex: every waiting session goes on.
    void releaseWaiters()
    {
        for (auto &[index, waiter] : waiters) {
            waiter->answered = true;
            waiter->cv.notify_one();
        }
        waiters.clear();
    }
    // Under the mutex: stops the sessions and interrupts their statements.
    void cancel()
    {
        cancelled = true;
        releaseWaiters();
        for (TFDConnection *connection : running)
            connection->AbortJob();
    }
};

// --- Snapshot ----------------------------------------------------------------------

TFDConnectionParams LoadTestConnectionParams(const LoadTestSnapshot &snapshot)
{
    TFDConnectionParams p = snapshot.Connection;
    p.SetValue(QStringLiteral("Database"), snapshot.Database);
    if (snapshot.UserChoice == 1) {
        p.SetValue(QStringLiteral("User_Name"), snapshot.UserId);
        p.SetValue(QStringLiteral("Password"), snapshot.Password);
    }
    // Only the operating system's logon goes without a user name; a SQL
    // login with an empty password keeps its name.
    const bool osAuthent = p.Value(QStringLiteral("OSAuthent")).compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0;
    if (osAuthent && p.Value(QStringLiteral("Password")).isEmpty())
        p.SetValue(QStringLiteral("User_Name"), QString());
    return p;
}

QString LoadTestStatement(const QString &cell)
{
    QString text = cell + QLatin1String(kCRLF);
    // A last line that is the batch separator, not a word ending in "go".
    const qsizetype body = text.size() - 2;
    qsizetype lineStart = body;
    while (lineStart > 0 && text.at(lineStart - 1) != QLatin1Char('\n') && text.at(lineStart - 1) != QLatin1Char('\r'))
        --lineStart;
    if (QStringView(text).mid(lineStart, body - lineStart).trimmed().compare(QLatin1String("go"), Qt::CaseInsensitive)
        == 0)
        text.remove(lineStart, text.size() - lineStart);
    if (text.endsWith(QLatin1String(";\r\n")))
        text.chop(3);
    return text;
}

// --- Session -----------------------------------------------------------------------

namespace {

// Frees session objects in the main thread once their thread has ended; the
// session says so under its run's mutex as its last step, which orders its
// work before the free for the thread sanitizer too.
class TSessionReaper : public QObject
{
public:
    static TSessionReaper &instance()
    {
        static auto *reaper = new TSessionReaper;
        return *reaper;
    }
    void add(TzkThread *thread, std::shared_ptr<LoadTestShared> shared)
    {
        m_threads.append({thread, std::move(shared)});
        if (!m_timer.isActive())
            m_timer.start();
    }

private:
    TSessionReaper()
    {
        m_timer.setInterval(kPollMs);
        connect(&m_timer, &QTimer::timeout, this, [this] { reap(); });
    }
    void reap()
    {
        for (qsizetype i = m_threads.size() - 1; i >= 0; --i) {
            auto &[thread, shared] = m_threads[i];
            bool ended;
            {
                std::lock_guard lock(shared->mutex);
                ended = shared->ended.count(thread->Index()) > 0;
            }
            if (ended && thread->isFinished()) {
                delete thread;
                m_threads.removeAt(i);
            }
        }
        if (m_threads.isEmpty())
            m_timer.stop();
    }

    QTimer m_timer;
    QList<QPair<TzkThread *, std::shared_ptr<LoadTestShared>>> m_threads;
};

} // namespace

TzkThread::TzkThread(std::shared_ptr<LoadTestShared> shared, int index)
    : m_shared(std::move(shared))
    , m_index(index)
{
    ++g_liveSessions;
    setStackSize(kSessionStack);
}

TzkThread::~TzkThread()
{
    --g_liveSessions;
}

int TzkThread::LiveCount()
{
    return g_liveSessions.load();
}

void TzkThread::run()
{
    Execute();
}

void TzkThread::Execute()
{
    LoadTestShared &s = *m_shared;
    const auto reportError = [&](const QString &text) {
        std::unique_lock lock(s.mutex);
        if (s.detached || s.cancelled)
            return;
        LoadTestShared::Waiter waiter;
        s.waiters[m_index] = &waiter;
        s.post({LoadTestShared::Report::Error, m_index, text});
        // The main thread may show the error and cancel the run before this
        // session sends its next command; a cancel releases the wait too.
        waiter.cv.wait(lock, [&] { return waiter.answered; });
        s.waiters.erase(m_index);
    };

    std::unique_ptr<TFDConnection> connection;
    bool registered = false;
    bool done = false;
    try {
        try {
            connection = std::make_unique<TFDConnection>();
            connection->Params() = s.params;
            if (!s.cancelled) {
                // Many logons at once: one at a time, as a server would
                // rather have them.
                std::unique_lock logon(s.logonMutex, std::defer_lock);
                if (s.created.load() - s.completed.load() >= LoadTestRun::SerialLogonFrom)
                    logon.lock();
                if (!s.cancelled)
                    connection->Open();
            }
        } catch (const std::exception &e) {
            reportError(ErrorText(e));
        }
        if (connection && connection->Connected()) {
            std::lock_guard lock(s.mutex);
            if (!s.cancelled) {
                s.running.insert(connection.get());
                registered = true;
            }
        }
        for (qsizetype i = 0; registered && i < s.snapshot.Commands.size(); ++i) {
            if (s.cancelled)
                break;
            // A row of only a separator sends nothing either.
            const QString statement = LoadTestStatement(s.snapshot.Commands.at(i));
            if (statement.trimmed().isEmpty())
                continue;
            try {
                connection->Execute({statement, {}, false}, true);
            } catch (const std::exception &e) {
                if (!s.cancelled)
                    reportError(QStringLiteral("コマンドNO:") + QString::number(i + 1) + QLatin1String(kCRLF)
                                + ErrorText(e));
            }
        }
        // Done only when every command went out and none was cut off: a
        // session that could not log on, or that a cancel stopped, is not.
        done = registered && !s.cancelled;
    } catch (...) {
        reportError(QString());
    }
    if (registered) {
        std::lock_guard lock(s.mutex);
        s.running.erase(connection.get());
    }
    try {
        connection.reset();
    } catch (...) {
        // The connection is gone either way.
    }
    std::lock_guard lock(s.mutex);
    s.post({LoadTestShared::Report::Finished, m_index, {}, done});
    s.ended.insert(m_index);
}

// --- Run ---------------------------------------------------------------------------

LoadTestRun::LoadTestRun(QObject *parent)
    : QObject(parent)
{
    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(kPollMs);
    connect(m_pollTimer, &QTimer::timeout, this, [this] { drain(); });
    m_abortTimer = new QTimer(this);
    m_abortTimer->setInterval(kAbortRepeatMs);
    connect(m_abortTimer, &QTimer::timeout, this, [this] {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->running.empty())
            m_abortTimer->stop();
        for (TFDConnection *connection : m_shared->running)
            connection->AbortJob();
    });
}

LoadTestRun::~LoadTestRun()
{
    detach();
}

void LoadTestRun::detach()
{
    if (!m_shared)
        return;
    std::lock_guard lock(m_shared->mutex);
    m_shared->detached = true;
    m_shared->reports.clear();
    m_shared->cancel();
}

void LoadTestRun::Start(const LoadTestSnapshot &snapshot)
{
    // Sessions of an earlier run that still end report nothing here.
    detach();
    m_abortTimer->stop();
    m_pollTimer->stop();
    m_shared = std::make_shared<LoadTestShared>(snapshot);
    m_firstError.clear();
    m_finished = false;
    m_cancelled = false;
    m_errorShown = false;
    m_stopped = false;
    m_done = 0;
    m_doneSessions.clear();
    m_failed.clear();
}

int LoadTestRun::Created() const
{
    return m_shared ? m_shared->created.load() : 0;
}

int LoadTestRun::Completed() const
{
    return m_shared ? m_shared->completed.load() : 0;
}

int LoadTestRun::Done() const
{
    return m_done;
}

int LoadTestRun::DoneWithoutError() const
{
    return int((m_doneSessions - m_failed).size());
}

void LoadTestRun::Stop()
{
    m_stopped = true;
}

int LoadTestRun::SessionLimit()
{
    static const int limit = [] {
        // Each session is a socket: allow as many files as the system lets
        // this process have.
        rlimit files{};
        if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
            files.rlim_cur = files.rlim_max;
            setrlimit(RLIMIT_NOFILE, &files);
            getrlimit(RLIMIT_NOFILE, &files);
        }
        const rlim_t available = files.rlim_cur == RLIM_INFINITY ? rlim_t(1) << 20 : files.rlim_cur;
        // A socket on each side when the server runs in this process, and
        // room for the program's own files.
        const rlim_t sessions = available > 256 ? (available - 128) / 3 : 32;
        return int(std::min<rlim_t>(sessions, 2000));
    }();
    return limit;
}

bool LoadTestRun::StartSession()
{
    if (!m_shared || m_shared->cancelled || Outstanding() >= SessionLimit())
        return false;
    const int index = m_shared->created.load();
    auto *thread = new TzkThread(m_shared, index);
    ++m_shared->created;
    m_pollTimer->start();
    thread->start();
    if (!thread->isRunning() && !thread->isFinished()) {
        // No thread: a session that failed, counted as completed.
        delete thread;
        std::lock_guard lock(m_shared->mutex);
        m_shared->post({LoadTestShared::Report::Error, index, QStringLiteral("セッションを開始できませんでした。")});
        m_shared->post({LoadTestShared::Report::Finished, index, {}});
        return true;
    }
    TSessionReaper::instance().add(thread, m_shared);
    return true;
}

void LoadTestRun::Cancel()
{
    Stop();
    m_finished = true;
    m_cancelled = true;
    if (!m_shared)
        return;
    std::lock_guard lock(m_shared->mutex);
    m_shared->cancel();
    if (!m_shared->running.empty())
        m_abortTimer->start();
}

void LoadTestRun::drain()
{
    const QPointer<LoadTestRun> self(this);
    const std::shared_ptr<LoadTestShared> shared = m_shared;
    while (self && shared == m_shared) {
        LoadTestShared::Report report;
        {
            std::lock_guard lock(shared->mutex);
            if (shared->reports.empty()) {
                if (Outstanding() == 0)
                    m_pollTimer->stop();
                return;
            }
            report = std::move(shared->reports.front());
            shared->reports.pop_front();
        }
        if (report.kind == LoadTestShared::Report::Error) {
            ReportSessionError(report.index, report.text);
            if (!self)
                return;
            answer(shared.get(), report.index);
        } else {
            SessionFinished(report.index, report.done);
        }
    }
}

void LoadTestRun::answer(LoadTestShared *shared, int index)
{
    std::lock_guard lock(shared->mutex);
    const auto it = shared->waiters.find(index);
    if (it == shared->waiters.end())
        return;
    it->second->answered = true;
    it->second->cv.notify_one();
    shared->waiters.erase(it);
}

bool LoadTestRun::IgnoresErrors() const
{
    return m_shared && m_shared->snapshot.IgnoreErrors;
}

void LoadTestRun::ReportSessionError(int index, const QString &text)
{
    m_failed.insert(index);
    if (!text.isEmpty()) {
        if (!m_firstError.isEmpty())
            return;
        m_firstError = text;
    }
    if (!m_shared || m_shared->snapshot.IgnoreErrors || m_firstError.isEmpty())
        return;
    // Once per run, and only while the run can still be cancelled.
    if (m_finished || m_errorShown)
        return;
    m_errorShown = true;
    Stop();
    if (OnStop)
        OnStop();
    ShowAppMessage(m_firstError, MB_OK);
    if (m_finished)
        return;
    if (OnCancel)
        OnCancel();
    else
        Cancel();
}

void LoadTestRun::SessionFinished(int index, bool done)
{
    ++m_shared->completed;
    if (done && !m_stopped) {
        ++m_done;
        m_doneSessions.insert(index);
    }
    emit sessionFinished(index);
}
