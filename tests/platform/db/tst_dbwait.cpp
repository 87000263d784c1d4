// What the user does while a statement of the background (a keep-alive
// tick) waits: the input is held back and delivered after it, so the
// command it starts runs once the statement has ended; ESC stops the
// statement once the user waits for it; a box asked during a wait, of the
// background or the user's, takes its answer and closes.
#include "fakebackend.h"

#include "platform/db/dbconnection.h"
#include "platform/db/dbwait.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace {

class DbWait : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto b = std::make_unique<FakeBackend>();
        backend = b.get();
        con.SetBackend(std::move(b));
        // "hold" waits until the test lets it go; "waitfor" until cancelled.
        backend->answer = [this](const TDBRequest &r) {
            if (r.sql == QLatin1String("hold")) {
                std::unique_lock lock(m_gate);
                m_holding = true;
                m_released.wait(lock, [this] { return m_release; });
                m_holding = false;
            }
            return TDBBatch{};
        };
        con.Open();
        window.resize(200, 100);
        window.show();
    }
    void TearDown() override { release(); }

    void release()
    {
        std::lock_guard lock(m_gate);
        m_release = true;
        m_released.notify_all();
    }
    // The next "hold" waits again.
    void rearm()
    {
        std::lock_guard lock(m_gate);
        m_release = false;
    }
    bool holding()
    {
        std::lock_guard lock(m_gate);
        return m_holding;
    }

    // `statement` as a keep-alive tick runs it, with `act` made from the
    // event loop of its wait once the backend holds it.
    void inTheBackground(const QString &statement, const std::function<void()> &act)
    {
        bool acted = false;
        QTimer look;
        look.setInterval(5);
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (acted || !(holding() || !backend->held().isEmpty()))
                return;
            acted = true;
            act();
        });
        look.start();
        try {
            const TDBWait::Background background;
            con.ExecSQL(statement);
        } catch (const EDBError &e) {
            cancelled = e.Kind() == TDBErrorKind::Cancelled;
        }
        EXPECT_TRUE(acted) << "the statement was never held";
    }

    // Turns the event loop until `done`; fails naming `what` after 5 s.
    static void turnUntil(const std::function<bool()> &done, const char *what)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 5000)
            QTest::qWait(5);
        EXPECT_TRUE(done()) << what << " did not come";
    }

    FakeBackend *backend = nullptr;
    TFDConnection con;
    QWidget window;
    bool cancelled = false;

private:
    std::mutex m_gate;
    std::condition_variable m_released;
    bool m_holding = false;
    bool m_release = false;
};

// A click and a key during the hold: neither reaches its widget inside the
// wait; the wait cursor shows; after the wait both arrive, in order, and the
// click's statement runs on the connection that was busy.
TEST_F(DbWait, InputDuringABackgroundWaitRunsAfterItInOrder)
{
    auto *button = new QPushButton(QStringLiteral("run"), &window);
    button->show();
    QStringList seen;
    QObject::connect(button, &QPushButton::clicked, [&] {
        seen << (TDBWait::IsWaiting() ? QStringLiteral("click inside the wait") : QStringLiteral("click"));
        con.ExecSQL(QStringLiteral("after"));
    });
    struct Keys : QWidget
    {
        QStringList *seen = nullptr;
        void keyPressEvent(QKeyEvent *e) override
        {
            *seen << (TDBWait::IsWaiting() ? QStringLiteral("key inside the wait") : e->text());
        }
    };
    auto *keys = new Keys;
    keys->seen = &seen;
    keys->setParent(&window);
    keys->show();
    bool cursorWhileHeld = false;
    bool waitingWhileHeld = false;
    inTheBackground(QStringLiteral("hold"), [&] {
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::keyClick(keys, Qt::Key_A);
        cursorWhileHeld = QGuiApplication::overrideCursor() != nullptr;
        waitingWhileHeld = TDBWait::InputWaiting();
        EXPECT_TRUE(seen.isEmpty()) << seen.join(QStringLiteral(", ")).toStdString();
        release();
    });
    EXPECT_TRUE(cursorWhileHeld) << "no wait cursor while the user's input waited";
    EXPECT_TRUE(waitingWhileHeld);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    turnUntil([&] { return seen.size() >= 2; }, "the held click and key");
    EXPECT_EQ(seen, (QStringList{"click", "a"}));
    EXPECT_FALSE(TDBWait::InputWaiting());
    EXPECT_EQ(backend->sqlTexts().filter(QStringLiteral("after")), QStringList{"after"});
}

// The next statement of the background waits its turn behind the user's
// input: refused quietly (the tick skips), never as a fault.
TEST_F(DbWait, TheBackgroundSkipsItsTurnWhileTheUsersInputWaits)
{
    auto *button = new QPushButton(QStringLiteral("run"), &window);
    button->show();
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    QString second;
    inTheBackground(QStringLiteral("hold"), [&] {
        QTest::mouseClick(button, Qt::LeftButton);
        release();
    });
    // The click is posted, not delivered yet: a tick now skips.
    ASSERT_EQ(clicks, 0);
    try {
        const TDBWait::Background background;
        con.ExecSQL(QStringLiteral("select 1"));
    } catch (const EDBError &e) {
        second = e.Kind() == TDBErrorKind::Busy ? QStringLiteral("skipped") : e.message();
    }
    EXPECT_EQ(second, "skipped");
    turnUntil([&] { return clicks == 1; }, "the held click");
    const TDBWait::Background background;
    EXPECT_NO_THROW(con.ExecSQL(QStringLiteral("select 1")));
}

// ESC as the user's first input is input like any other, delivered after;
// once the user waits (input held, the cursor showing) ESC stops the
// statement and drops what was held.
TEST_F(DbWait, EscapeStopsABackgroundStatementOnceTheUserWaitsForIt)
{
    struct Keys : QWidget
    {
        QList<int> pressed;
        void keyPressEvent(QKeyEvent *e) override { pressed << e->key(); }
    };
    auto *keys = new Keys;
    keys->setParent(&window);
    keys->show();
    const struct
    {
        const char *name;
        QList<Qt::Key> typed;
        bool stops;
        QList<int> delivered;
    } cases[] = {
        {"ESC first", {Qt::Key_Escape}, false, {Qt::Key_Escape}},
        {"a key, then ESC", {Qt::Key_A, Qt::Key_Escape}, true, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        keys->pressed.clear();
        cancelled = false;
        bool cancelAsked = false;
        inTheBackground(QStringLiteral("waitfor delay '00:00:05'"), [&] {
            for (Qt::Key k : c.typed)
                QTest::keyClick(keys, k);
            cancelAsked = backend->cancelAsked();
            if (!c.stops)
                con.AbortJob();
        });
        EXPECT_EQ(cancelAsked, c.stops);
        EXPECT_TRUE(cancelled);
        turnUntil([] { return !TDBWait::InputWaiting(); }, "the delivery of the held keys");
        // As vectors: QList's == hands an empty list's null data to memcmp.
        EXPECT_EQ(std::vector<int>(keys->pressed.begin(), keys->pressed.end()),
                  std::vector<int>(c.delivered.begin(), c.delivered.end()));
    }
}

// A box asked while a statement waits (from a timer: a notice, a question)
// takes its answer and closes, whatever kind of wait is under it: Qt sends
// the dialog's own close as the window system's, which a wait holds back
// for the windows under it.
TEST_F(DbWait, ABoxAskedDuringAWaitTakesItsAnswerAndCloses)
{
    for (const bool background : {true, false}) {
        SCOPED_TRACE(background ? "a background wait" : "the user's wait");
        rearm();
        int result = -1;
        bool forced = false;
        const auto ask = [&] {
            QDialog box;
            auto *layout = new QVBoxLayout(&box);
            auto *ok = new QPushButton(QStringLiteral("OK"), &box);
            layout->addWidget(ok);
            QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
            QTimer::singleShot(20, ok, [ok] { QTest::mouseClick(ok, Qt::LeftButton); });
            // A box that does not close would hold the statement's wait,
            // and the test, for ever.
            QTimer::singleShot(3000, &box, [&] {
                forced = true;
                box.hide();
            });
            result = box.exec();
            release();
        };
        if (background) {
            inTheBackground(QStringLiteral("hold"), ask);
        } else {
            QTimer look;
            look.setInterval(5);
            bool asked = false;
            QObject::connect(&look, &QTimer::timeout, [&] {
                if (!asked && holding()) {
                    asked = true;
                    ask();
                }
            });
            look.start();
            con.ExecSQL(QStringLiteral("hold"));
        }
        EXPECT_FALSE(forced) << "the box did not close at its answer";
        EXPECT_EQ(result, QDialog::Accepted);
    }
}

} // namespace
