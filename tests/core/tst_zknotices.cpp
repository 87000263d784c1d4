// What became of the user's work reaches the user once: the next message
// box of the program ends with it, or, when no box came, a box of its own
// once the event loop turns by itself.

#include "common/untoldnotices.h"
#include "core/zknotices.h"
#include "core/zksub_dialogs.h"
#include "modal.h"
#include "platform/db/dbconnection.h"
#include "support/scripted/scriptedbackend.h"

#include <QEventLoop>
#include <QLabel>
#include <QTimer>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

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

class NoticeTest : public ::testing::Test
{
protected:
    void SetUp() override { TFDConnection::TakeNotices(); }
    void TearDown() override { ExpectNoticesTold(); }
};

TEST_F(NoticeTest, TheNextBoxEndsWithTheNoticesOnceAndALineItHoldsIsNotRepeated)
{
    auto c = session(QStringLiteral("sa"), QStringLiteral("SalesDB"));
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
    EXPECT_EQ(TakeNoticeLines(QString(), before), QStringList{kRolledBack});
    EXPECT_EQ(TakeNoticeLines(), QStringList{kCommitted});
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
    auto script = std::make_shared<TScript>();
    ASSERT_TRUE(script->LoadText(QStringLiteral("rule exact: SET TEXTSIZE 2147483647\n  rowcount: 0\n")));
    auto a = session(QStringLiteral("sa"), QStringLiteral("SalesDB"));
    auto b = session(QStringLiteral("tanaka"), QStringLiteral("HR"));
    for (TFDConnection *c : {a.get(), b.get()}) {
        c->SetBackend(std::make_unique<TScriptedBackend>(script));
        c->Open();
    }
    QStringList shown;
    QTimer *boxes = RecordBoxes(shown);
    a->KeepNotice(kCommitted);
    b->KeepNotice(kRolledBack);
    turnEventLoop();
    EXPECT_EQ(shown, QStringList{kCommitted + QStringLiteral("\n（接続名：sa @ SalesDB）\n") + kRolledBack
                                 + QStringLiteral("\n（接続名：tanaka @ HR）")});
    // One connection open: no name.
    b->Close();
    shown.clear();
    a->KeepNotice(kRolledBack);
    turnEventLoop();
    EXPECT_EQ(shown, QStringList{kRolledBack});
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
