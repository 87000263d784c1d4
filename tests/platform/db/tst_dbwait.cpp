// What the user does while a statement waits: input during a statement of
// the background (a keep-alive tick) is kept and delivered after it, one
// input at a time, where the user aimed it, so the command it starts runs
// once the statement has ended; keys typed during the user's own statement
// arrive after it; ESC drops its window's input and stops the statement once
// the user waits for it; a box asked during a wait, of the background or the
// user's, takes its answer and closes; a box a delivered command raises, or
// one the program shows by itself, takes no key typed before it showed.
#include "fakebackend.h"

#include "core/modal.h"
#include "platform/db/dbconnection.h"
#include "platform/db/dbwait.h"
#include "platform/input/inputqueue.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Records the keys it gets, and whether one came inside a statement's wait.
struct KeyLog : QWidget
{
    explicit KeyLog(QWidget *parent)
        : QWidget(parent)
    {
        setFocusPolicy(Qt::StrongFocus);
    }
    QStringList *seen = nullptr;
    void keyPressEvent(QKeyEvent *e) override
    {
        if (seen)
            *seen << (TDBWait::IsWaiting() ? QStringLiteral("key inside the wait") : e->text());
    }
};

// Lays out `box` with a line edit when `field` is asked for and an OK
// button, named so and the default, that accepts it.
QPushButton *okButton(QDialog &box, QLineEdit **field = nullptr)
{
    auto *layout = new QVBoxLayout(&box);
    if (field) {
        *field = new QLineEdit(&box);
        layout->addWidget(*field);
    }
    auto *ok = new QPushButton(QStringLiteral("OK"), &box);
    ok->setObjectName(QStringLiteral("OK"));
    ok->setDefault(true);
    layout->addWidget(ok);
    QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
    return ok;
}

// A click as the window system makes it: to the window, at a point, and
// the window finds the widget there.
void clickAt(QWidget *w, QPoint inWidget = {})
{
    const QPoint at = w->mapTo(w->window(), inWidget.isNull() ? w->rect().center() : inWidget);
    QTest::mouseClick(w->window()->windowHandle(), Qt::LeftButton, {}, at);
}

class DbWait : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto b = std::make_unique<FakeBackend>();
        backend = b.get();
        con.SetBackend(std::move(b));
        // "hold" waits until the test lets it go; "waitfor" until cancelled;
        // "slow" takes a moment; "SELECT 1" after dropNext() is held, then
        // meets a lost link; the session's transaction count as BEGIN
        // leaves it.
        backend->answer = [this](const TDBRequest &r) {
            TDBBatch b;
            const bool drop = r.sql == QLatin1String("SELECT 1") && m_dropNext.exchange(false);
            if (r.sql == QLatin1String("hold") || drop) {
                std::unique_lock lock(m_gate);
                m_holding = true;
                m_released.wait(lock, [this] { return m_release; });
                m_holding = false;
            }
            if (drop) {
                b.linkLost = true;
                b.answered = false;
                b.messages.append({0, 0, 16, 0, "Communication link failure", "08S01", {}});
            } else if (r.sql == QLatin1String("slow")) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            } else if (r.sql == QLatin1String("select @@TRANCOUNT, XACT_STATE()")) {
                b.results.push_back(FakeBackend::table({DescribeColumn("c", "int"), DescribeColumn("s", "smallint")},
                                                       {{m_tranCount.load(), m_tranCount > 0 ? 1 : 0}}));
            } else if (r.sql == QLatin1String("BEGIN TRANSACTION")) {
                ++m_tranCount;
            } else if (r.sql == QLatin1String("ROLLBACK TRANSACTION")) {
                m_tranCount = 0;
            }
            return b;
        };
        con.Open();
        window.resize(400, 200);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    void TearDown() override
    {
        release();
        // Input kept by this test is delivered before the next test's
        // statement, which would otherwise wait its turn behind it.
        delivered();
    }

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
    void inTheBackground(const QString &statement, const std::function<void()> &act,
                         TDBWait::Background::Escape escape = TDBWait::Background::EscapeStops)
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
            const TDBWait::Background background(escape);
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
    // Turns the event loop until the input kept has all been delivered.
    static void delivered()
    {
        turnUntil([] { return TInputQueue::IsEmpty(); }, "the delivery of the kept input");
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
    std::atomic<int> m_tranCount = 0;

protected:
    std::atomic<bool> m_dropNext = false;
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
    turnUntil([&] { return seen.size() >= 2; }, "the held click and key");
    EXPECT_EQ(seen, (QStringList{"click", "a"}));
    // The key's release follows on a later turn; then nothing waits and
    // the wait cursor is gone.
    turnUntil([] { return !TDBWait::InputWaiting() && QGuiApplication::overrideCursor() == nullptr; },
              "the end of the kept input and of its wait cursor");
    EXPECT_EQ(backend->sqlTexts().filter(QStringLiteral("after")), QStringList{"after"});
}

// The next statement of the background waits its turn behind the user's
// input: refused quietly (the tick skips), never as a fault.
TEST_F(DbWait, TheBackgroundSkipsItsTurnWhileTheUsersInputWaits)
{
    auto *button = new QPushButton(QStringLiteral("run"), &window);
    button->show();
    QStringList seen;
    QObject::connect(button, &QPushButton::clicked, [&] { seen << QStringLiteral("click"); });
    inTheBackground(QStringLiteral("hold"), [&] {
        QTest::mouseClick(button, Qt::LeftButton);
        release();
    });
    // The next tick, before the event loop turns again: the click waits.
    try {
        const TDBWait::Background background;
        con.ExecSQL(QStringLiteral("select 1"));
        seen << QStringLiteral("the tick ran");
    } catch (const EDBError &e) {
        seen << (e.Kind() == TDBErrorKind::Busy ? QStringLiteral("the tick skipped") : e.message());
    }
    turnUntil([&] { return seen.contains(QStringLiteral("click")); }, "the held click");
    EXPECT_EQ(seen, (QStringList{"the tick skipped", "click"}));
    const TDBWait::Background background;
    EXPECT_NO_THROW(con.ExecSQL(QStringLiteral("select 1")));
}

// ESC as the user's first input is input like any other, delivered after;
// once the user waits (input kept, the cursor showing) ESC drops what waits
// for its own window, saying so, and stops the statement, unless it is a
// job's poll, which goes on, or the session holds a transaction, which an
// attention could end.
TEST_F(DbWait, EscapeDropsItsWindowsInputAndStopsTheStatementTheUserWaitsFor)
{
    struct Keys : QWidget
    {
        QList<int> pressed;
        void keyPressEvent(QKeyEvent *e) override { pressed << e->key(); }
    };
    auto *keys = new Keys;
    keys->setParent(&window);
    keys->show();
    QWidget other;
    auto *otherKeys = new Keys;
    otherKeys->setParent(&other);
    other.show();
    QSignalSpy told(TInputQueue::instance(), &TInputQueue::dropped);
    const struct
    {
        const char *name;
        // Typed in `other`'s window first, then in this one.
        QList<Qt::Key> typedInOther;
        QList<Qt::Key> typed;
        TDBWait::Background::Escape escape;
        bool transaction;
        bool stops;
        QList<int> delivered;
        QList<int> deliveredInOther;
        bool dropTold;
    } cases[] = {
        {"ESC first",
         {},
         {Qt::Key_Escape},
         TDBWait::Background::EscapeStops,
         false,
         false,
         {Qt::Key_Escape},
         {},
         false},
        {"a key, then ESC",
         {},
         {Qt::Key_A, Qt::Key_Escape},
         TDBWait::Background::EscapeStops,
         false,
         true,
         {},
         {},
         true},
        {"a key in another window, then ESC: a key like any other",
         {Qt::Key_A},
         {Qt::Key_Escape},
         TDBWait::Background::EscapeStops,
         false,
         false,
         {Qt::Key_Escape},
         {Qt::Key_A},
         false},
        {"a job's poll", {}, {Qt::Key_A, Qt::Key_Escape}, TDBWait::Background::EscapeWaits, false, false, {}, {}, true},
        {"a transaction open",
         {},
         {Qt::Key_A, Qt::Key_Escape},
         TDBWait::Background::EscapeStops,
         true,
         false,
         {},
         {},
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        keys->pressed.clear();
        otherKeys->pressed.clear();
        told.clear();
        cancelled = false;
        if (c.transaction)
            con.StartTransaction();
        bool cancelAsked = false;
        inTheBackground(
            QStringLiteral("waitfor delay '00:00:05'"),
            [&] {
                for (Qt::Key k : c.typedInOther)
                    QTest::keyClick(otherKeys, k);
                for (Qt::Key k : c.typed)
                    QTest::keyClick(keys, k);
                cancelAsked = backend->cancelAsked();
                if (!c.stops)
                    con.AbortJob();
            },
            c.escape);
        EXPECT_EQ(cancelAsked, c.stops);
        EXPECT_TRUE(cancelled);
        delivered();
        // As vectors: QList's == hands an empty list's null data to memcmp.
        EXPECT_EQ(std::vector<int>(keys->pressed.begin(), keys->pressed.end()),
                  std::vector<int>(c.delivered.begin(), c.delivered.end()));
        EXPECT_EQ(std::vector<int>(otherKeys->pressed.begin(), otherKeys->pressed.end()),
                  std::vector<int>(c.deliveredInOther.begin(), c.deliveredInOther.end()));
        EXPECT_EQ(told.count(), c.dropTold ? 1 : 0);
        if (c.transaction)
            con.Rollback();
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
            QPushButton *ok = okButton(box);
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

// A click goes to the widget that was under the pointer when the user
// clicked, never to what lies there once it is delivered; a widget that no
// longer takes the click (hidden, disabled) loses it, and the user is told.
TEST_F(DbWait, AClickGoesToTheWidgetItWasMadeOn)
{
    enum class Then { Covered, Hidden, Disabled };
    const struct
    {
        const char *name;
        Then then;
        bool reaches;
    } cases[] = {
        {"a window opened over it", Then::Covered, true},
        {"hidden", Then::Hidden, false},
        {"disabled", Then::Disabled, false},
    };
    QSignalSpy told(TInputQueue::instance(), &TInputQueue::dropped);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        told.clear();
        rearm();
        auto *opener = new QPushButton(QStringLiteral("open"), &window);
        opener->setGeometry(0, 0, 80, 30);
        auto *aimed = new QPushButton(QStringLiteral("aimed"), &window);
        aimed->setGeometry(100, 0, 80, 30);
        opener->show();
        aimed->show();
        int aimedClicks = 0;
        int coverClicks = 0;
        QObject::connect(aimed, &QPushButton::clicked, [&] { ++aimedClicks; });
        QPushButton *cover = nullptr;
        QObject::connect(opener, &QPushButton::clicked, [&] {
            switch (c.then) {
            case Then::Covered:
                cover = new QPushButton(QStringLiteral("終了"), &window);
                cover->setGeometry(aimed->geometry());
                QObject::connect(cover, &QPushButton::clicked, [&] { ++coverClicks; });
                cover->show();
                cover->raise();
                break;
            case Then::Hidden: aimed->hide(); break;
            case Then::Disabled: aimed->setEnabled(false); break;
            }
        });
        inTheBackground(QStringLiteral("hold"), [&] {
            clickAt(opener);
            clickAt(aimed);
            release();
        });
        delivered();
        EXPECT_EQ(aimedClicks, c.reaches ? 1 : 0);
        EXPECT_EQ(coverClicks, 0);
        EXPECT_EQ(told.count(), c.reaches ? 0 : 1);
        delete opener;
        delete aimed;
        delete cover;
    }
}

// A sub-window's close box acts on what is under the pointer, which the user
// moved on after clicking: the kept click comes with the pointer's move to
// its point.
TEST_F(DbWait, AClickOnASubWindowsCloseBoxClosesIt)
{
    auto *area = new QMdiArea(&window);
    area->setGeometry(window.rect());
    area->show();
    QMdiSubWindow *sub = area->addSubWindow(new QWidget);
    sub->setGeometry(10, 10, 200, 120);
    sub->show();
    QStyleOptionTitleBar title;
    title.initFrom(sub);
    title.subControls = QStyle::SC_All;
    title.titleBarFlags = sub->windowFlags();
    title.titleBarState = int(sub->windowState());
    const int frame = sub->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, sub);
    title.rect = QRect(frame, frame, sub->width() - 2 * frame,
                       sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, &title, sub));
    const QRect closeBox =
        sub->style()->subControlRect(QStyle::CC_TitleBar, &title, QStyle::SC_TitleBarCloseButton, sub);
    ASSERT_TRUE(closeBox.isValid());
    QPointer<QMdiSubWindow> closing(sub);
    QSignalSpy closed(sub, &QObject::destroyed);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    inTheBackground(QStringLiteral("hold"), [&] {
        clickAt(sub, closeBox.center());
        QTest::mouseMove(window.windowHandle(), QPoint(window.width() - 5, window.height() - 5));
        EXPECT_TRUE(closing && closing->isVisible()) << "closed inside the wait";
        release();
    });
    delivered();
    turnUntil([&] { return !closing || !closing->isVisible(); }, "the sub-window's close");
}

// The window system's close of a window during the wait closes it after:
// its statement may still be running.
TEST_F(DbWait, AWindowClosedDuringTheWaitClosesAfterIt)
{
    QWidget closing;
    closing.resize(100, 50);
    closing.show();
    bool openDuringTheWait = false;
    inTheBackground(QStringLiteral("hold"), [&] {
        QCloseEvent close;
        QSpontaneKeyEvent::setSpontaneous(&close);
        QCoreApplication::sendEvent(closing.windowHandle(), &close);
        openDuringTheWait = closing.isVisible();
        release();
    });
    EXPECT_TRUE(openDuringTheWait);
    delivered();
    EXPECT_FALSE(closing.isVisible());
}

// Each kept input comes once the work of the one before has ended: the
// statement a click started runs to its end before the next key and click,
// which therefore reach their widgets instead of that statement's wait.
TEST_F(DbWait, EachInputComesOnceTheWorkOfTheOneBeforeHasEnded)
{
    QStringList seen;
    auto *first = new QPushButton(QStringLiteral("first"), &window);
    first->setGeometry(0, 0, 80, 30);
    auto *second = new QPushButton(QStringLiteral("second"), &window);
    second->setGeometry(100, 0, 80, 30);
    auto *keys = new KeyLog(&window);
    keys->setGeometry(0, 50, 80, 30);
    keys->seen = &seen;
    // Tool bar buttons, which take no focus: the key goes where it was typed.
    first->setFocusPolicy(Qt::NoFocus);
    second->setFocusPolicy(Qt::NoFocus);
    for (QWidget *w : {static_cast<QWidget *>(first), static_cast<QWidget *>(second), static_cast<QWidget *>(keys)})
        w->show();
    keys->setFocus();
    QObject::connect(first, &QPushButton::clicked, [&] {
        seen << QStringLiteral("first begins");
        con.ExecSQL(QStringLiteral("slow"));
        seen << QStringLiteral("first ends");
    });
    QObject::connect(second, &QPushButton::clicked, [&] {
        seen << (TDBWait::IsWaiting() ? QStringLiteral("second inside the wait") : QStringLiteral("second"));
    });
    inTheBackground(QStringLiteral("hold"), [&] {
        clickAt(first);
        QTest::keyClick(keys, Qt::Key_X);
        clickAt(second);
        release();
    });
    delivered();
    EXPECT_EQ(seen, (QStringList{"first begins", "first ends", "x", "second"}));
}

// Keys go where they were typed, also when something else took the focus
// meanwhile; once delivered input moved the focus (F2 opened an editor),
// what follows goes where the focus went.
TEST_F(DbWait, KeysGoWhereTheyWereTypedUnlessDeliveredInputMovedTheFocus)
{
    struct List : QWidget
    {
        QLineEdit *editor = nullptr;
        QString typed;
        void keyPressEvent(QKeyEvent *e) override
        {
            if (e->key() != Qt::Key_F2) {
                // Enter comes here too: the editor leaves it to its parent.
                if (e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z)
                    typed += e->text();
                return;
            }
            editor = new QLineEdit(this);
            editor->show();
            editor->setFocus();
        }
    };
    auto *list = new List;
    list->setParent(&window);
    list->setGeometry(0, 0, 150, 60);
    list->setFocusPolicy(Qt::StrongFocus);
    auto *edit = new QLineEdit(&window);
    edit->setGeometry(0, 100, 150, 30);
    auto *elsewhere = new QLineEdit(&window);
    elsewhere->setGeometry(200, 100, 150, 30);
    for (QWidget *w : {static_cast<QWidget *>(list), static_cast<QWidget *>(edit), static_cast<QWidget *>(elsewhere)})
        w->show();

    // F2, a name and Enter: the rename editor takes the name.
    list->setFocus();
    inTheBackground(QStringLiteral("hold"), [&] {
        QTest::keyClick(list, Qt::Key_F2);
        QTest::keyClicks(list, QStringLiteral("new"));
        QTest::keyClick(list, Qt::Key_Return);
        release();
    });
    delivered();
    ASSERT_TRUE(list->editor);
    EXPECT_EQ(list->editor->text(), QStringLiteral("new"));
    EXPECT_EQ(list->typed, QString());

    // Typed into a field during a read, which then focuses another one: the
    // text is in the field it was typed in.
    rearm();
    edit->setFocus();
    inTheBackground(QStringLiteral("hold"), [&] {
        QTest::keyClicks(edit, QStringLiteral("NewDB"));
        release();
    });
    elsewhere->setFocus();
    delivered();
    EXPECT_EQ(edit->text(), QStringLiteral("NewDB"));
    EXPECT_EQ(elsewhere->text(), QString());
}

// Keys typed during the user's own statement (a window's read) arrive after
// it where they were typed; a click meanwhile is dropped, as by a busy
// window, and the keys typed after it, meant for what was clicked, go with
// it, told once. Once nothing is held keys go as they come again.
TEST_F(DbWait, KeysTypedDuringTheUsersOwnStatementArriveAfterIt)
{
    auto *edit = new QLineEdit(&window);
    auto *button = new QPushButton(QStringLiteral("other"), &window);
    button->move(0, 50);
    edit->show();
    button->show();
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    const struct
    {
        const char *name;
        bool clickFirst;
        QString text;
        int told;
    } cases[] = {
        {"keys, then a click", false, QStringLiteral("NewDB"), 0},
        {"a click, then keys", true, QString(), 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        rearm();
        edit->clear();
        edit->setFocus();
        QSignalSpy told(TInputQueue::instance(), &TInputQueue::dropped);
        QString duringTheWait;
        QTimer look;
        look.setInterval(5);
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (!holding())
                return;
            look.stop();
            if (c.clickFirst)
                clickAt(button);
            QTest::keyClicks(edit, QStringLiteral("NewDB"));
            if (!c.clickFirst)
                clickAt(button);
            duringTheWait = edit->text();
            release();
        });
        look.start();
        con.ExecSQL(QStringLiteral("hold"));
        EXPECT_EQ(duringTheWait, QString());
        delivered();
        EXPECT_EQ(edit->text(), c.text);
        EXPECT_EQ(clicks, 0);
        ASSERT_EQ(told.count(), c.told);
        if (c.told > 0) {
            EXPECT_EQ(told.at(0).at(0).toString(),
                      QStringLiteral("処理中のクリックは取り消されたため、そのあとに入力されたキーも取り消しました。"));
        }
        QTest::keyClicks(edit, QStringLiteral("x"));
        EXPECT_EQ(edit->text(), c.text + QLatin1Char('x'));
    }
}

// ESC that stops the user's own statement drops the keys typed during it
// for its window (a second F5 made sense only if the statement went on),
// and says so; without ESC they run after it.
TEST_F(DbWait, EscapeDropsTheKeysTypedDuringTheStatementItStops)
{
    QStringList seen;
    auto *keys = new KeyLog(&window);
    keys->seen = &seen;
    keys->show();
    keys->setFocus();
    const struct
    {
        const char *name;
        bool escape;
        QStringList delivered;
        int told;
    } cases[] = {
        {"keys, then ESC", true, {}, 1},
        {"keys only", false, {"a", "b"}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        cancelled = false;
        QSignalSpy told(TInputQueue::instance(), &TInputQueue::dropped);
        QTimer look;
        look.setInterval(5);
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (backend->held().isEmpty())
                return;
            look.stop();
            QTest::keyClicks(keys, QStringLiteral("ab"));
            if (c.escape)
                QTest::keyClick(keys, Qt::Key_Escape);
            else
                con.AbortJob();
        });
        look.start();
        try {
            con.ExecSQL(QStringLiteral("waitfor delay '00:00:05'"));
        } catch (const EDBError &e) {
            cancelled = e.Kind() == TDBErrorKind::Cancelled;
        }
        EXPECT_TRUE(cancelled);
        delivered();
        EXPECT_EQ(seen, c.delivered);
        ASSERT_EQ(told.count(), c.told);
        if (c.told > 0) {
            EXPECT_EQ(told.at(0).at(0).toString(),
                      QStringLiteral("ESC キーで処理を中断したため、その間に入力されたキーを取り消しました。"));
        }
    }
}

// ESC after a click kept for another window is that window's: it drops the
// click and stops the statement; the keys typed before the click for the
// first window stay and arrive.
TEST_F(DbWait, EscapeAfterAClickIntoAnotherWindowIsThatWindows)
{
    QStringList seen;
    auto *keys = new KeyLog(&window);
    keys->seen = &seen;
    keys->show();
    keys->setFocus();
    QWidget other;
    auto *button = new QPushButton(QStringLiteral("other"), &other);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    other.move(window.x() + window.width() + 20, window.y());
    other.show();
    bool cancelAsked = false;
    inTheBackground(QStringLiteral("waitfor delay '00:00:05'"), [&] {
        QTest::keyClicks(keys, QStringLiteral("ab"));
        clickAt(button);
        QTest::keyClick(keys, Qt::Key_Escape);
        cancelAsked = backend->cancelAsked();
        if (!cancelAsked)
            con.AbortJob();
    });
    EXPECT_TRUE(cancelAsked);
    delivered();
    EXPECT_EQ(seen, (QStringList{"a", "b"}));
    EXPECT_EQ(clicks, 0);
}

// A command's loop for a window of its own (a run window the main window
// waits for): input for that window is taken in it at once, though keys
// typed for the window below during the command's statement wait; those
// wait for the loop's end and arrive after the command, unless ESC stopped
// the statement they were typed during.
TEST_F(DbWait, InputForAWindowALoopRunsForOvertakesWhatWaitsBelow)
{
    QStringList seen;
    auto *keys = new KeyLog(&window);
    keys->seen = &seen;
    keys->setGeometry(0, 40, 80, 30);
    auto *start = new QPushButton(QStringLiteral("start"), &window);
    start->setFocusPolicy(Qt::NoFocus);
    keys->show();
    start->show();
    QPointer<QWidget> runWindow;
    QPointer<QPushButton> finish;
    QObject::connect(start, &QPushButton::clicked, [&] {
        seen << QStringLiteral("command begins");
        try {
            con.ExecSQL(QStringLiteral("waitfor delay '00:00:05'"));
        } catch (const EDBError &) {
        }
        QWidget run;
        runWindow = &run;
        finish = new QPushButton(QStringLiteral("終了"), &run);
        QEventLoop loop;
        QObject::connect(finish, &QPushButton::clicked, [&] {
            seen << QStringLiteral("終了");
            run.hide();
            loop.quit();
        });
        run.move(window.x() + window.width() + 20, window.y());
        run.show();
        const TInputQueue::NestedLoop nested(&run);
        // Never the test's hang: a loop nothing ended in 5 s says so.
        QTimer::singleShot(5000, &loop, [&] {
            seen << QStringLiteral("the loop took no input");
            loop.quit();
        });
        loop.exec();
        seen << QStringLiteral("command ends");
    });
    const struct
    {
        const char *name;
        bool escape;
        QStringList seen;
    } cases[] = {
        {"a key for the window below", false, {"command begins", "終了", "command ends", "x"}},
        {"a key for the window below, then ESC", true, {"command begins", "終了", "command ends"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        keys->setFocus();
        bool typed = false;
        QTimer look;
        look.setInterval(5);
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (!typed && !backend->held().isEmpty()) {
                typed = true;
                QTest::keyClick(keys, Qt::Key_X);
                if (c.escape)
                    QTest::keyClick(keys, Qt::Key_Escape);
                else
                    con.AbortJob();
            } else if (typed && runWindow && runWindow->isVisible() && !TDBWait::IsWaiting() && finish) {
                look.stop();
                clickAt(finish);
            }
        });
        look.start();
        clickAt(start);
        turnUntil([&] { return seen.contains(QStringLiteral("command ends")); }, "the command's end");
        delivered();
        EXPECT_EQ(seen, c.seen);
    }
}

// A modal window's loop is one too: a key typed into it during a run of its
// own arrives there after the run, and its buttons answer at once.
TEST_F(DbWait, AModalWindowTakesItsOwnInputAfterARunOfItsOwn)
{
    auto *open = new QPushButton(QStringLiteral("open"), &window);
    open->show();
    QString typed = QStringLiteral("?");
    int result = -1;
    QObject::connect(open, &QPushButton::clicked, [&] {
        QDialog dialog(&window);
        auto *layout = new QVBoxLayout(&dialog);
        auto *edit = new QLineEdit(&dialog);
        auto *run = new QPushButton(QStringLiteral("実行"), &dialog);
        auto *exit = new QPushButton(QStringLiteral("終了"), &dialog);
        run->setAutoDefault(false);
        exit->setAutoDefault(false);
        for (QWidget *w : {static_cast<QWidget *>(edit), static_cast<QWidget *>(run), static_cast<QWidget *>(exit)})
            layout->addWidget(w);
        QObject::connect(run, &QPushButton::clicked, [&] {
            try {
                con.ExecSQL(QStringLiteral("waitfor delay '00:00:05'"));
            } catch (const EDBError &) {
            }
        });
        QObject::connect(exit, &QPushButton::clicked, &dialog, &QDialog::reject);
        bool ran = false;
        bool typedIn = false;
        QTimer look;
        look.setInterval(5);
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (!ran && dialog.isVisible()) {
                ran = true;
                edit->setFocus();
                // From the loop, not from inside this look: a timer does not
                // fire again inside its own call.
                QTimer::singleShot(0, run, [run] { clickAt(run); });
            } else if (ran && !typedIn && !backend->held().isEmpty()) {
                typedIn = true;
                QTest::keyClick(edit, Qt::Key_A);
                con.AbortJob();
            } else if (typedIn && !TDBWait::IsWaiting() && edit->text() == QLatin1String("a")) {
                look.stop();
                clickAt(exit);
            }
        });
        look.start();
        // Never the test's hang: what has not answered in 5 s fails.
        QTimer::singleShot(5000, &dialog, [&dialog] { dialog.done(-2); });
        result = dialog.exec();
        typed = edit->text();
    });
    clickAt(open);
    turnUntil([&] { return result != -1; }, "the dialog's end");
    EXPECT_EQ(result, int(QDialog::Rejected));
    EXPECT_EQ(typed, QStringLiteral("a"));
}

// A box a delivered command raises to ask (a question) takes no key typed
// before it showed: the rest of the input kept is dropped there, and the
// user is told. A dialog the command opened takes what follows: the keys
// typed after the click that opened it are its text, Enter its default
// button.
TEST_F(DbWait, ABoxADeliveredCommandRaisesTakesNoKeyTypedBeforeIt)
{
    const struct
    {
        const char *name;
        bool asks;
        QString answer;
        int told;
    } cases[] = {
        {"a question", true, QString(), 1},
        {"a dialog the user asked for", false, QStringLiteral("yes"), 0},
    };
    auto *ask = new QPushButton(QStringLiteral("ask"), &window);
    auto *edit = new QLineEdit(&window);
    edit->move(0, 50);
    ask->show();
    edit->show();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        rearm();
        edit->setFocus();
        QString answerText = QStringLiteral("?");
        const QMetaObject::Connection asking = QObject::connect(ask, &QPushButton::clicked, [&] {
            QDialog box(&window);
            if (c.asks)
                TInputQueue::MarkAsking(&box);
            QLineEdit *answer = nullptr;
            okButton(box, &answer);
            box.exec();
            answerText = answer->text();
        });
        QSignalSpy told(TInputQueue::instance(), &TInputQueue::dropped);
        if (c.asks)
            WhenModal([](QWidget *box) { Click(box, QStringLiteral("OK")); });
        inTheBackground(QStringLiteral("hold"), [&] {
            clickAt(ask);
            QTest::keyClicks(edit, QStringLiteral("yes"));
            QTest::keyClick(edit, Qt::Key_Return);
            release();
        });
        delivered();
        turnUntil([&] { return answerText != QLatin1String("?"); }, "the box's answer");
        QObject::disconnect(asking);
        EXPECT_EQ(answerText, c.answer);
        EXPECT_EQ(edit->text(), QString());
        ASSERT_EQ(told.count(), c.told);
        if (c.told > 0) {
            EXPECT_EQ(told.at(0).at(0).toString(),
                      QStringLiteral("メッセージが表示されたため、それより前の入力を取り消しました。"));
        }
    }
}

// A box the program shows by itself after its statement (a lost link told)
// lets the input kept wait until it has closed, and takes no key in the
// moment after it showed: those were typed for the field, not for its
// default button.
TEST_F(DbWait, AProgramsOwnBoxLetsTheInputWaitAndTakesNoKeysAtFirst)
{
    auto *edit = new QLineEdit(&window);
    edit->show();
    edit->setFocus();
    int result = -1;
    QString whileShown = QStringLiteral("?");
    WhenModal([&](QWidget *box) {
        whileShown = edit->text();
        QTest::keyClicks(box, QStringLiteral(" cd"));
        Click(box, QStringLiteral("OK"));
    });
    bool acted = false;
    QTimer look;
    look.setInterval(5);
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (acted || !holding())
            return;
        acted = true;
        QTest::keyClicks(edit, QStringLiteral("ab"));
        release();
    });
    look.start();
    {
        const TDBWait::Background background;
        con.ExecSQL(QStringLiteral("hold"));
        const TInputQueue::ProgramBox programBox;
        QDialog box(&window);
        okButton(box);
        result = box.exec();
    }
    delivered();
    EXPECT_EQ(whileShown, QString()) << "the input ran while the box showed";
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(edit->text(), QStringLiteral("ab cd"));
}

qint64 g_clock = 0;
qint64 testClock()
{
    return g_clock;
}

// A program's box that shows while the user types takes none of the keys,
// whatever the typing speed and whenever it shows: they reach the field in
// the order typed once the box is gone. It answers a key only once the
// keyboard has been quiet for a while since it showed and since the last
// key.
TEST_F(DbWait, AProgramsOwnBoxTakesNoKeyWhileTheUserTypes)
{
    TInputQueue::SetClock(&testClock);
    const struct ClockBack
    {
        ~ClockBack() { TInputQueue::SetClock(nullptr); }
    } clockBack;
    auto *edit = new QLineEdit(&window);
    edit->show();
    const struct
    {
        const char *name;
        qint64 gapMs;   // between two keys
        QString before; // typed before the box shows
        QString during; // typed while it shows
    } cases[] = {
        {"typing at 50 ms", 50, QStringLiteral("select "), QStringLiteral("12345")},
        {"typing at 200 ms", 200, QStringLiteral("up"), QStringLiteral("date dbo.t set")},
        {"the box shows after a long pause", 200, QString(), QStringLiteral(" x")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        edit->clear();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        edit->setFocus();
        g_clock += 10 * TInputQueue::QuietMs;
        for (const QChar ch : c.before) {
            g_clock += c.gapMs;
            QTest::keyClicks(edit, QString(ch));
        }
        QString whileShown = QStringLiteral("?");
        WhenModal([&](QWidget *box) {
            g_clock += c.gapMs;
            for (const QChar ch : c.during) {
                QTest::keyClicks(box, QString(ch));
                g_clock += c.gapMs;
            }
            whileShown = edit->text();
            g_clock += TInputQueue::QuietMs;
            QTest::keyClick(box, Qt::Key_Return);
        });
        int result = -1;
        {
            const TInputQueue::ProgramBox programBox;
            QDialog box(&window);
            okButton(box);
            result = box.exec();
        }
        delivered();
        EXPECT_EQ(result, int(QDialog::Accepted));
        EXPECT_EQ(whileShown, c.before);
        EXPECT_EQ(edit->text(), c.before + c.during);
    }
}

// A delivered command whose statement met a lost link tells it in a box:
// that box is the program's, not a question the keys typed ahead answer.
// They wait for it and reach their field after it.
TEST_F(DbWait, ABoxTellingOfALostLinkLetsTheKeysTypedAheadWait)
{
    con.SetAutoReconnect(false);
    auto *run = new QPushButton(QStringLiteral("run"), &window);
    auto *edit = new QLineEdit(&window);
    edit->move(0, 50);
    run->setFocusPolicy(Qt::NoFocus);
    run->show();
    edit->show();
    edit->setFocus();
    QString error;
    QObject::connect(run, &QPushButton::clicked, [&] {
        try {
            con.ExecSQL(QStringLiteral("SELECT 1"));
        } catch (const EDBError &e) {
            error = QString::fromUtf8(e.what());
            QMessageBox::warning(&window, QStringLiteral("zk"), error);
        }
    });
    QString whileShown = QStringLiteral("?");
    WhenModal([&](QWidget *box) {
        whileShown = edit->text();
        CloseLater(box);
    });
    QSignalSpy told(TInputQueue::instance(), &TInputQueue::dropped);
    inTheBackground(QStringLiteral("hold"), [&] {
        clickAt(run);
        QTest::keyClicks(edit, QStringLiteral("abc"));
        m_dropNext = true;
        release();
    });
    delivered();
    EXPECT_FALSE(error.isEmpty()) << "the statement did not meet the lost link";
    EXPECT_EQ(whileShown, QString());
    EXPECT_EQ(edit->text(), QStringLiteral("abc"));
    EXPECT_EQ(told.count(), 0);
}

// A lost link met by the background's statement while the user's input
// waits: the logon's own statements go (none is refused as busy), the
// statement goes again on the new session, and the input runs after it.
TEST_F(DbWait, ALostLinkLogsOnAgainWhileTheUsersInputWaits)
{
    con.SetAutoReconnect(true);
    QStringList seen;
    auto *keys = new KeyLog(&window);
    keys->seen = &seen;
    keys->show();
    const int connects = backend->connects;
    m_dropNext = true;
    inTheBackground(QStringLiteral("SELECT 1"), [&] {
        QTest::keyClick(keys, Qt::Key_A);
        release();
    });
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(backend->connects, connects + 1);
    EXPECT_EQ(backend->sqlTexts().filter(QStringLiteral("SELECT 1")).size(), 2);
    EXPECT_TRUE(con.LinkUp());
    delivered();
    EXPECT_EQ(seen, QStringList{"a"});
}

} // namespace
