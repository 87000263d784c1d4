#include "common/ownfolder.h"
#include "common/refusals.h"
#include "common/testenv.h"
#include "common/untoldnotices.h"
#include "core/modal.h"
#include "core/zkapp.h"
#include "platform/input/inputqueue.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMetaObject>

#include <QTest>

#include <gmock/gmock.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

// The windows open now, for a hung test's report: a modal box nobody answers
// is the usual cause, and its text says whose it is.
void reportWindows()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (!w->isVisible())
            continue;
        QString text;
        for (const QLabel *label : w->findChildren<QLabel *>())
            if (label->isVisible() && !label->text().isEmpty())
                text += QLatin1Char(' ') + label->text();
        std::fprintf(stderr, "  open: %s%s \"%s\"%s\n", w->metaObject()->className(), w->isModal() ? " (modal)" : "",
                     qPrintable(w->windowTitle()), qPrintable(text.left(400)));
    }
    std::fflush(stderr);
}

// A test that outlives its limit is named, with the windows open, and the
// process ends: a hang then fails in minutes, saying where, instead of
// running into the runner's timeout with nothing but its output before.
class THangWatch : public ::testing::EmptyTestEventListener
{
public:
    explicit THangWatch(int seconds)
        : m_limit(seconds)
        , m_thread([this] { watch(); })
    {
    }
    ~THangWatch() override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    void OnTestStart(const ::testing::TestInfo &info) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_test = std::string(info.test_suite_name()) + "." + info.name();
        m_started = std::chrono::steady_clock::now();
    }
    void OnTestEnd(const ::testing::TestInfo &) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_test.clear();
    }

private:
    void watch()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stop) {
            m_wake.wait_for(lock, std::chrono::seconds(1));
            if (m_stop || m_test.empty() || std::chrono::steady_clock::now() - m_started < m_limit)
                continue;
            std::fflush(stdout);
            std::fprintf(stderr, "\nzk-test: %s still runs after %d s; ending the process.\n", m_test.c_str(),
                         int(m_limit.count()));
            std::fflush(stderr);
            // The application's thread answers this from the loop it waits
            // in, when it waits in one.
            QMetaObject::invokeMethod(qApp, reportWindows, Qt::QueuedConnection);
            m_wake.wait_for(lock, std::chrono::seconds(5));
            std::_Exit(124);
        }
    }

    const std::chrono::seconds m_limit;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::string m_test;
    std::chrono::steady_clock::time_point m_started;
    bool m_stop = false;
    std::thread m_thread;
};

int hangLimitSeconds()
{
    bool ok = false;
    const int set = qEnvironmentVariableIntValue("ZK_TEST_HANG_SECONDS", &ok);
    if (ok && set > 0)
        return set;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return 1500;
#else
    return 600;
#endif
}

} // namespace

// Every test executable: an offscreen application object and private
// settings, home, configuration and data folders.
int main(int argc, char **argv)
{
    StartInOwnFolder();
    // Line by line into a log file or pipe too, so that what a process
    // printed before it was ended is all there.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString root = TestEnv::root();
    for (const char *sub : {"home", "home/.config", "home/.local/share", "registry"})
        QDir().mkpath(root + QLatin1Char('/') + QLatin1String(sub));
    qputenv("HOME", QFile::encodeName(root + QStringLiteral("/home")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/home/.config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/home/.local/share")));
    qputenv("ZK_REGISTRY_ROOT", QFile::encodeName(root + QStringLiteral("/registry")));

    ::testing::InitGoogleMock(&argc, argv);
    TzkApplication app(argc, argv);
    // Every modal box is looked at: one nobody answers fails its test.
    modal_detail::Desk().Start();
    // What one test left behind does not reach the next: answers it did not
    // use, which fail it, and notices it did not tell, which the next test's
    // event loop would show in a box nobody answers. A notice is named with
    // the test that left it: a road that should have told it is found so.
    struct DropLeftovers : ::testing::EmptyTestEventListener
    {
        void OnTestEnd(const ::testing::TestInfo &info) override
        {
            // Input a test kept and did not wait to see delivered goes now,
            // to what is left of its receivers: the next test's statement
            // would otherwise wait its turn behind it.
            QElapsedTimer clock;
            clock.start();
            while (!TInputQueue::IsEmpty() && clock.elapsed() < 5000)
                QTest::qWait(5);
            FailPendingModalActs();
            const QStringList notices = TakeUntoldNotices();
            for (const QString &notice : notices)
                std::fprintf(stderr, "zk-test: %s.%s left a notice no one told: %s\n", info.test_suite_name(),
                             info.name(), qPrintable(notice));
            if (!notices.isEmpty())
                std::fflush(stderr);
        }
    };
    ::testing::UnitTest::GetInstance()->listeners().Append(new DropLeftovers);
    FailOnRefusalsInAWait();
    // Owned here, not by the listener list, so that its thread ends before
    // the application does.
    THangWatch hangWatch(hangLimitSeconds());
    ::testing::UnitTest::GetInstance()->listeners().Append(&hangWatch);
    const int result = RUN_ALL_TESTS();
    ::testing::UnitTest::GetInstance()->listeners().Release(&hangWatch);
    return result;
}
