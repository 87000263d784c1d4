// What became of the user's work reaches the user once: the next message
// box of the program ends with it, or, when no box came, a box of its own
// once the event loop turns by itself.

#include "common/untoldnotices.h"
#include "core/zknotices.h"
#include "core/zksub_dialogs.h"
#include "modal.h"
#include "platform/db/dbconnection.h"
#include "platform/db/dbwait.h"
#include "support/scripted/scriptedbackend.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

const QString kRolledBack = QStringLiteral("変更はロールバックされました。");
const QString kCommitted = QStringLiteral("変更の前に、変更をコミットしました。");

// A connection of the application's thread, as a connection window's.
std::unique_ptr<TFDConnection> session(const QString &user, const QString &database)
{
    auto c = std::make_unique<TFDConnection>();
    c->Params().SetValue(QStringLiteral("User_Name"), user);
    c->Params().SetValue(QStringLiteral("Database"), database);
    return c;
}

// The scripted server of the tests' connections.
const std::shared_ptr<TScript> &scripted()
{
    static const auto script = [] {
        auto made = std::make_shared<TScript>();
        EXPECT_TRUE(made->LoadText(QStringLiteral("rule exact: SET TEXTSIZE 2147483647\n  rowcount: 0\n"
                                                  "rule exact: select 1\n  result: n int\n  row: 1\n")));
        return made;
    }();
    return script;
}

// Opens the connection on the scripted backend; its logon runs a statement.
void openScripted(TFDConnection *c)
{
    c->SetBackend(std::make_unique<TScriptedBackend>(scripted()));
    c->Open();
}

// Runs `step` as an event the loop delivers by itself: a road of its own.
void onRoad(const std::function<void()> &step)
{
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
        step();
        loop.quit();
    });
    loop.exec();
}

// Every message box from now on: its text recorded in `shown`, the box
// closed. Delete the timer to stop.
QTimer *RecordBoxes(QStringList &shown)
{
    return EveryModal(qApp, [&shown](QWidget *box, const QString &) {
        if (const auto *message = box->findChild<QLabel *>(QStringLiteral("Message")))
            shown << message->text();
        CloseLater(box);
    });
}

// The event loop turns by itself for a moment, as after a command.
void turnEventLoop()
{
    QEventLoop loop;
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
}

// The event loop turns by itself, as after a command, until every notice
// kept has been told and its box closed.
void turnUntilTold()
{
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    QTimer look;
    look.setInterval(5);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if ((!TFDConnection::NoticesPending() && !QApplication::activeModalWidget()) || clock.elapsed() > 30000)
            loop.quit();
    });
    look.start();
    loop.exec();
    EXPECT_FALSE(TFDConnection::NoticesPending()) << "a notice was never told";
}

class NoticeTest : public ::testing::Test
{
protected:
    void SetUp() override { TFDConnection::TakeAllNotices(); }
    void TearDown() override { ExpectNoticesTold(); }
};

TEST_F(NoticeTest, TheNextBoxEndsWithTheNoticesOnceAndALineItHoldsIsNotRepeated)
{
    auto c = session(QStringLiteral("sa"), QStringLiteral("SalesDB"));
    // The road runs a statement on it: its boxes are the connection's.
    openScripted(c.get());
    c->KeepNotice(kCommitted);
    c->KeepNotice(kRolledBack);
    const QStringList shown = MessagesDuring([] {
        ShowAppMessage(QStringLiteral("作成しました。\r\n") + kRolledBack, MB_OK);
        ShowCheckMessage(QStringLiteral("もう一度"), MB_OK, {});
    });
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown.at(0), QStringLiteral("作成しました。\n") + kRolledBack + QStringLiteral("\n\n") + kCommitted);
    EXPECT_EQ(shown.at(1), QStringLiteral("もう一度"));
    EXPECT_FALSE(TFDConnection::NoticesPending());

    // A log takes those kept after the serial it read, and leaves the older.
    c->KeepNotice(kCommitted);
    const quint64 before = TFDConnection::NoticeSerial();
    c->KeepNotice(kRolledBack);
    EXPECT_EQ(TakeNoticeLines(c.get(), QString(), before), QStringList{kRolledBack});
    EXPECT_EQ(TakeNoticeLines(c.get()), QStringList{kCommitted});
}

TEST_F(NoticeTest, ANoticeNoBoxTookGetsABoxOfItsOwnOnceTheLoopTurnsByItself)
{
    auto c = session(QStringLiteral("sa"), QStringLiteral("SalesDB"));
    QStringList shown;
    QTimer *boxes = RecordBoxes(shown);
    c->KeepNotice(kRolledBack);
    // A command's own event processing is no turn of the loop.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(shown.isEmpty());
    // Nor is a wait of a command for its run window.
    {
        const TNoticeHold hold;
        turnEventLoop();
        EXPECT_TRUE(shown.isEmpty());
    }
    turnEventLoop();
    EXPECT_EQ(shown, QStringList{kRolledBack});
    EXPECT_FALSE(TFDConnection::NoticesPending());
    delete boxes;
}

TEST_F(NoticeTest, TheBoxOfItsOwnNamesTheConnectionWhenMoreThanOneIsOpen)
{
    auto a = session(QStringLiteral("sa"), QStringLiteral("SalesDB"));
    auto b = session(QStringLiteral("tanaka"), QStringLiteral("HR"));
    for (TFDConnection *c : {a.get(), b.get()})
        openScripted(c);
    QStringList shown;
    QTimer *boxes = RecordBoxes(shown);
    a->KeepNotice(kCommitted);
    b->KeepNotice(kRolledBack);
    turnEventLoop();
    EXPECT_EQ(shown, QStringList{kCommitted + QStringLiteral("\n（接続名：sa @ SalesDB）\n") + kRolledBack
                                 + QStringLiteral("\n（接続名：tanaka @ HR）")});
    // A connection whose link is lost is still one the user has (its
    // window stays, to be connected again): a notice is named all the same.
    b->SetAutoReconnect(false);
    scripted()->DropConnections();
    EXPECT_THROW(b->ExecSQL(QStringLiteral("select 1")), EDBError);
    ASSERT_FALSE(b->Connected());
    shown.clear();
    a->KeepNotice(kCommitted);
    turnEventLoop();
    EXPECT_EQ(shown, QStringList{kCommitted + QStringLiteral("\n（接続名：sa @ SalesDB）")});
    // One connection open: no name.
    b->Close();
    shown.clear();
    a->KeepNotice(kRolledBack);
    turnEventLoop();
    EXPECT_EQ(shown, QStringList{kRolledBack});
    delete boxes;
}

// A notice belongs to its connection. A road that ran statements on A
// (the event the loop delivered) shows A's notices in its box and in its
// log, never B's, which came from a tick of B's in the background while A's
// statement waited: B's is told in a box of its own that names B. A box
// about B (TNoticeOwner), told while A's road runs, takes B's only.
TEST_F(NoticeTest, ABoxAndALogTellOnlyTheNoticesOfTheirRoadsConnection)
{
    auto a = session(QStringLiteral("sa"), QStringLiteral("SalesDB"));
    auto b = session(QStringLiteral("tanaka"), QStringLiteral("HR"));
    for (TFDConnection *c : {a.get(), b.get()})
        openScripted(c);
    const QString kLost = QStringLiteral("接続が一度切断されましたが、再接続されました。");
    const struct
    {
        const char *name;
        bool log;  // A's run log takes its notices before the box
        bool ownB; // B's own box comes inside A's road
    } cases[] = {{"box", false, false}, {"log, then box", true, false}, {"B's own box inside A's road", false, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList shown;
        QStringList logged;
        QTimer *boxes = RecordBoxes(shown);
        onRoad([&] {
            a->ExecSQL(QStringLiteral("select 1"));
            {
                // B's keep-alive: its statement is none of the road's.
                const TDBWait::Background background;
                b->ExecSQL(QStringLiteral("select 1"));
                b->KeepNotice(kLost);
            }
            a->KeepNotice(kRolledBack);
            if (c.ownB) {
                const TNoticeOwner owner(b.get());
                ShowAppMessage(QStringLiteral("B"), MB_OK);
            }
            if (c.log)
                logged = TakeNoticeLines(a.get(), QStringLiteral("《エラー》"));
            ShowAppMessage(QStringLiteral("A"), MB_OK);
        });
        const QString aBox = c.log ? QStringLiteral("A") : QStringLiteral("A\n\n") + kRolledBack;
        // B's, outside A's road, waits for the loop to turn and names its
        // connection: it comes after A's box, whenever the loop turns.
        turnUntilTold();
        if (c.ownB) {
            EXPECT_EQ(shown, (QStringList{QStringLiteral("B\n\n") + kLost, aBox}));
        } else {
            EXPECT_EQ(shown, (QStringList{aBox, kLost + QStringLiteral("\n（接続名：tanaka @ HR）")}));
            EXPECT_EQ(logged, c.log ? QStringList{kRolledBack} : QStringList());
        }
        EXPECT_FALSE(TFDConnection::NoticesPending());
        delete boxes;
    }
}

// A road that ran statements on two connections names the connection of
// each notice its box tells, also where only one of them holds any: the
// box's own text may be about the other (a commit refused on B after A's
// went through).
TEST_F(NoticeTest, ABoxOfARoadOnTwoConnectionsNamesWhoseNoticeItTells)
{
    auto a = session(QStringLiteral("sa"), QStringLiteral("SalesDB"));
    auto b = session(QStringLiteral("tanaka"), QStringLiteral("HR"));
    QStringList shown;
    QTimer *boxes = RecordBoxes(shown);
    onRoad([&] {
        for (TFDConnection *c : {a.get(), b.get()})
            openScripted(c);
        a->KeepNotice(kCommitted);
        ShowAppMessage(QStringLiteral("B のコミットに失敗しました。"), MB_OK);
    });
    EXPECT_EQ(shown, QStringList{QStringLiteral("B のコミットに失敗しました。\n\n") + kCommitted
                                 + QStringLiteral("\n（接続名：sa @ SalesDB）")});
    delete boxes;
}

// A road that leaves a notice untold fails in its fixture's tear-down, the
// notice and its connection named.
TEST_F(NoticeTest, ANoticeLeftUntoldFailsTheTestWithItsTextAndConnection)
{
    auto c = session(QStringLiteral("sa"), QStringLiteral("SalesDB"));
    c->KeepNotice(kRolledBack);
    EXPECT_NONFATAL_FAILURE(ExpectNoticesTold(), "変更はロールバックされました。 (sa @ SalesDB)");
    EXPECT_FALSE(TFDConnection::NoticesPending());
}

} // namespace
