#include "testhelpers.h"

#include "connection/fobject.h"
#include "core/dsqlserver.h"
#include "core/modal.h"
#include "core/zkoption.h"
#include "platform/db/db.h"
#include "platform/input/inputqueue.h"
#include "support/settle.h"
#include "tds/tdsserver.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

// A connection lost while idle, through the real driver against the test
// server, which drops every link on cue.

namespace {

class KeepAliveServerTest : public ShownMainWindowTest
{
protected:
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        saved = zkOption;
        zkOption.KeepAliveEnabled = true;
        zkOption.KeepAliveInterval = 180;
        zkOption.KeepAliveInvalidStandby = false;
        zkOption.AutoTran = false;
        QString error;
        ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)) << error.toStdString();
        ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
    }
    void TearDown() override
    {
        main.reset();
        zkOption = saved;
        ShownMainWindowTest::TearDown();
    }
    void logon()
    {
        form = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                              QStringLiteral("127.0.0.1,%1").arg(server.port()), clBtnFace, false);
        connect = form->dmSQLServer->Connection;
        QObject::connect(connect, &TFDConnection::afterConnect, [this] { ++connects; });
    }
    // Answers every message box from now on with its close, keeping its text.
    void collectMessages()
    {
        EveryModal(form, [this](QWidget *box, const QString &text) {
            messages << text;
            box->close();
        });
    }
    // Lets queued work (the messages) run: until the first message when one
    // is expected, then until nothing more is to come (no notice untold, no
    // box, no statement).
    void settle(bool expectMessage = false)
    {
        if (expectMessage) {
            EXPECT_TRUE(QTest::qWaitFor([this] { return !messages.isEmpty(); }, 30000)) << "no message came";
        }
        SettleRoad(QStringLiteral("the keep-alive"));
    }
    int selectOne()
    {
        TFDQuery *query = form->OpenSQL(QStringLiteral("select 1"));
        const int value = query->Fields(0)->AsInteger();
        query->Close();
        return value;
    }

    TdsServer server;
    TzkOption saved;
    TfrmObject *form = nullptr;
    TFDConnection *connect = nullptr;
    int connects = 0;
    QStringList messages;
};

const QString kRestored = QStringLiteral("接続が一度切断されましたが、再接続されました。");
const QString kDiscarded = QStringLiteral("コミットされていない変更は破棄されました。");
const QString kNewSession =
    QStringLiteral("新しいセッションには、切断前の一時テーブルと SET オプションは引き継がれていません。");

TEST_F(KeepAliveServerTest, WithoutATransactionTheNextStatementReconnectsAndSaysSoOnce)
{
    logon();
    EXPECT_TRUE(form->tmrKeepAlive->isActive());
    collectMessages();
    server.dropConnections();
    EXPECT_EQ(selectOne(), 1);
    settle(true);
    EXPECT_EQ(connects, 1) << "after-connect ran again";
    EXPECT_EQ(messages, QStringList{kRestored + QLatin1Char('\n') + kNewSession});
    EXPECT_TRUE(form->tmrKeepAlive->isActive());
    EXPECT_EQ(int(server.logins().size()), 2);
}

// Every new session is read for its id: the one the next statement logs on
// with, and the one keep-alive opens after a loss inside a transaction.
TEST_F(KeepAliveServerTest, EachNewSessionReadsItsOwnSessionId)
{
    for (const bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction ? "in a transaction" : "between statements");
        zkOption.AutoTran = inTransaction;
        messages.clear();
        logon();
        const int first = form->SPID;
        EXPECT_GT(first, 0);
        collectMessages();
        server.dropConnections();
        if (inTransaction)
            form->tmrKeepAliveTimer();
        else
            EXPECT_EQ(selectOne(), 1);
        settle(true);
        EXPECT_GT(form->SPID, 0);
        EXPECT_NE(form->SPID, first);
    }
}

TEST_F(KeepAliveServerTest, WithKeepAliveOffTheLinkStaysLostAndTheTimerStops)
{
    zkOption.KeepAliveEnabled = false;
    logon();
    collectMessages();
    // A timer that still ran (the option went off meanwhile) stops at its tick.
    form->tmrKeepAlive->start(60000);
    server.dropConnections();
    for (int i = 0; i < 2; ++i) {
        try {
            selectOne();
            FAIL() << "a lost link ran a statement";
        } catch (const EDBError &e) {
            EXPECT_EQ(e.Kind(), TDBErrorKind::LinkLost) << e.what();
        }
    }
    form->tmrKeepAliveTimer();
    settle();
    EXPECT_FALSE(form->tmrKeepAlive->isActive());
    EXPECT_FALSE(connect->Connected());
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(int(server.logins().size()), 1);
}

TEST_F(KeepAliveServerTest, ALossInsideTheSessionTransactionLogsOnAgainWithANewOne)
{
    zkOption.AutoTran = true;
    logon();
    ASSERT_TRUE(connect->InTransaction());
    collectMessages();
    server.dropConnections();
    server.clearLog();
    // The tick meets the loss; its error is swallowed.
    form->tmrKeepAliveTimer();
    settle(true);
    // One message, the driver's word on the loss after it. The transaction
    // held only the program's own reads: nothing is said to be discarded.
    ASSERT_EQ(messages.size(), 1) << messages.join("\n---\n").toStdString();
    EXPECT_TRUE(messages.first().startsWith(kRestored + QLatin1Char('\n') + kNewSession))
        << messages.first().toStdString();
    EXPECT_FALSE(messages.first().contains(kDiscarded)) << messages.first().toStdString();
    EXPECT_TRUE(connect->Connected());
    EXPECT_TRUE(connect->InTransaction());
    EXPECT_EQ(server.statements().filter(QStringLiteral("BEGIN TRANSACTION")).size(), 1);
    EXPECT_EQ(connects, 1);
    EXPECT_TRUE(form->tmrKeepAlive->isActive());
    EXPECT_EQ(selectOne(), 1);
}

// A statement meets the loss inside the transaction: with keep-alive the
// link is logged on again at once, the statement's error is the one
// message, true after that logon, and the next statement runs. Only the
// program's reads ran in the transaction: nothing was discarded.
TEST_F(KeepAliveServerTest, ALossAStatementMeetsInsideTheTransactionIsToldOnce)
{
    zkOption.AutoTran = true;
    logon();
    ASSERT_TRUE(connect->InTransaction());
    collectMessages();
    server.dropConnections();
    QString said;
    try {
        selectOne();
        FAIL() << "a statement passed on a lost transaction";
    } catch (const EDBError &e) {
        EXPECT_EQ(e.Kind(), TDBErrorKind::LinkLost);
        said = e.message();
    }
    settle();
    EXPECT_TRUE(said.startsWith(kRestored + QLatin1Char('\n') + kNewSession)) << said.toStdString();
    EXPECT_FALSE(said.contains(kDiscarded)) << said.toStdString();
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n---\n").toStdString();
    EXPECT_EQ(selectOne(), 1);
    EXPECT_TRUE(connect->InTransaction());
}

// Two logons of one login to one database, told apart by their sessions,
// and the first one's link comes back with a new session: its box comes
// over its own window, also where the other one was in front, and names the
// session that the combos show, painted again with it.
TEST_F(KeepAliveServerTest, AReconnectionIsToldOverItsWindowNamingTheSessionTheCombosShow)
{
    logon();
    TfrmObject *first = form;
    logon();
    TfrmObject *second = form;
    form = first;
    QComboBox *combo = main->cmbDBName();
    struct TPaints : QObject
    {
        int count = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            count += e->type() == QEvent::Paint;
            return false;
        }
    } paints;
    combo->installEventFilter(&paints);
    QWidget *shownOver = nullptr;
    EveryModal(first, [&](QWidget *box, const QString &text) {
        messages << text;
        const QMdiSubWindow *active = main->MDIClient()->activeSubWindow();
        shownOver = active ? active->widget() : nullptr;
        box->close();
    });
    for (TfrmObject *inFront : {first, second}) {
        SCOPED_TRACE(inFront == first ? "its own window in front" : "the other one in front");
        inFront->BringToFront();
        SettleRoad(QStringLiteral("the window brought to the front"));
        ASSERT_EQ(main->MDIClient()->activeSubWindow()->widget(), inFront);
        const int before = first->SPID;
        messages.clear();
        shownOver = nullptr;
        server.dropConnections();
        paints.count = 0;
        EXPECT_EQ(selectOne(), 1);
        SettleRoad(QStringLiteral("the reconnection"));
        EXPECT_NE(first->SPID, before);
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].startsWith(kRestored)) << messages[0].toStdString();
        const QString session = QStringLiteral(" (SPID %1)").arg(first->SPID);
        EXPECT_TRUE(messages[0].contains(session)) << messages[0].toStdString();
        EXPECT_TRUE(ComboConnectionLabel(combo, ComboIndexOf(combo, first)).endsWith(session));
        EXPECT_EQ(shownOver, first);
        EXPECT_GT(paints.count, 0) << "the combo was not painted again";
    }
}

qint64 g_clock = 0;
qint64 testClock()
{
    return g_clock;
}

// The keep-alive's statement meets a dropped link while the user types in
// an editor: the reconnection box shows amid the typing and takes none of
// the keys, at any typing speed and wherever in the typing it shows; the
// editor holds exactly the keys typed once the box is gone, and the box is
// answered only by a key after a pause.
TEST_F(KeepAliveServerTest, KeysTypedAsTheReconnectionBoxShowsAllReachTheEditor)
{
    TInputQueue::SetClock(&testClock);
    const auto clockBack = qScopeGuard([] { TInputQueue::SetClock(nullptr); });
    logon();
    auto *edit = new QLineEdit(main.get());
    edit->show();
    const struct
    {
        const char *name;
        qint64 gapMs;
        QString before; // typed before the link drops
        QString during; // typed once the box shows
    } cases[] = {
        {"typing at 50 ms", 50, QStringLiteral("select 1"), QStringLiteral("2345")},
        {"typing at 200 ms", 200, QStringLiteral("sel"), QStringLiteral("ect 1 ")},
        {"the box shows at the first key", 120, QString(), QStringLiteral("drop ka")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        edit->clear();
        main->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
        edit->setFocus();
        g_clock += 10 * TInputQueue::QuietMs;
        for (const QChar ch : c.before) {
            g_clock += c.gapMs;
            QTest::keyClicks(edit, QString(ch));
        }
        QString whileShown = QStringLiteral("?");
        QStringList shown;
        QTimer *boxes = EveryModal(form, [&](QWidget *box, const QString &text) {
            shown << text;
            for (const QChar ch : c.during) {
                g_clock += c.gapMs;
                QTest::keyClicks(box, QString(ch));
            }
            whileShown = edit->text();
            g_clock += TInputQueue::QuietMs;
            QTest::keyClick(box, Qt::Key_Return);
        });
        server.dropConnections();
        QTimer::singleShot(0, form, [this] { form->tmrKeepAliveTimer(); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty() && TInputQueue::IsEmpty(); }, 30000));
        boxes->stop();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown.at(0).startsWith(kRestored)) << shown.at(0).toStdString();
        EXPECT_EQ(whileShown, c.before);
        EXPECT_EQ(edit->text(), c.before + c.during);
    }
}

} // namespace
