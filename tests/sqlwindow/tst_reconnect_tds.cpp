// A link lost while keep-alive is on, through the real driver against the
// test server: the connection window logs on again once per loss, however
// many windows share the session.
#include "connection/testhelpers.h"

#include "core/dsqlserver.h"
#include "core/modal.h"
#include "core/zkoption.h"
#include "platform/db/dbquery.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/fsql.h"
#include "controls/rdata.h"
#include "core/zkwindows.h"
#include "mainwindow/fmain.h"
#include "support/settle.h"
#include "support/stop/stopwhenheld.h"
#include "tds/tdsserver.h"

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class ReconnectServerTest : public ShownMainWindowTest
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

    TdsServer server;
    TzkOption saved;
};

// Manual commit after a paste, two SQL windows open, and the link drops
// while the session stands in 人事DB, which a new session may not enter:
// one logon, refused at its USE, and one message that says the connection
// is lost with the work that was not committed; nothing logs on again by
// itself while the message waits, nor after it.
TEST_F(ReconnectServerTest, AReconnectRefusedAtItsUseLogsOnOnceAndSaysSoOnce)
{
    auto *form = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                                QStringLiteral("127.0.0.1,%1").arg(server.port()), clBtnFace, false);
    TFDConnection *connection = form->dmSQLServer->Connection;
    connection->SetAutoCommit(false);
    // The user's work, waiting in the driver's transaction.
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule exact: update dbo.Customers set Name = N'zk'\n"
                                                    "  rowcount: 1\n"),
                                     QStringLiteral("work")));
    TFDQuery work;
    work.SetConnection(connection);
    work.SetUserSql(true);
    work.ExecSQL(QStringLiteral("update dbo.Customers set Name = N'zk'"));
    auto *first = new TfrmSQL(form);
    auto *second = new TfrmSQL(form);
    first->fraMemo->txtSQL->Lines()->SetTextStr(QStringLiteral("select 1"));
    second->fraMemo->txtSQL->Lines()->SetTextStr(QStringLiteral("select 1"));
    form->ExecuteSQL(QStringLiteral("use [人事DB]"));
    QString error;
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule exact: use [人事DB]\n"
                                                    "  error: 916, 1, 14, 1, The server principal \"zkdemo\" is not "
                                                    "able to access the database \"人事DB\" under the current "
                                                    "security context.\n"),
                                     QStringLiteral("refused"), &error))
        << error.toStdString();
    const int logons = int(server.logins().size());

    // The first message is left open for a while, as a user away from the
    // desk leaves it; every box is closed after that.
    QStringList messages;
    QTimer *boxes = EveryModal(form, [&](QWidget *box, const QString &text) {
        messages << text;
        CloseLater(box, messages.size() == 1 ? 1500 : 0);
    });
    server.dropConnections();
    form->tmrKeepAliveTimer();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !messages.isEmpty(); }, 30000)) << "no message came";
    // The first box closed, and nothing more to come.
    SettleRoad(QStringLiteral("the keep-alive's reconnection"));
    boxes->stop();

    EXPECT_EQ(int(server.logins().size()), logons + 1);
    ASSERT_EQ(messages.size(), 1) << messages.join("\n---\n").toStdString();
    EXPECT_TRUE(messages.first().contains(QStringLiteral("[人事DB] に切り替えられませんでした")))
        << messages.first().toStdString();
    EXPECT_TRUE(messages.first().contains(QStringLiteral("コミットされていない変更は破棄されました。")))
        << messages.first().toStdString();
    EXPECT_FALSE(connection->Connected());
    // A statement meets the lost connection without logging on again.
    EXPECT_THROW(form->ExecuteSQL(QStringLiteral("select 1")), EDBError);
    EXPECT_EQ(int(server.logins().size()), logons + 1);
}

// A keep-alive tick meets a link the server dropped while the user types
// F5 in a SQL window: the tick logs on again, and the new session's id is
// read once the typed key has run, not refused for it. The window's
// "select @@SPID" runs on the new session, and the combos show its id.
TEST_F(ReconnectServerTest, ASessionLoggedOnAgainWhileKeysWaitShowsItsId)
{
    QString error;
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule exact: exec zk_hold_tick\n  set: hold tick\n  rowcount: 0\n"
                                                    "rule exact: SELECT 1\n  if: hold tick\n  clear: hold tick\n"
                                                    "  delay: 30000\n  rowcount: 0\n"),
                                     QStringLiteral("held tick"), &error))
        << error.toStdString();
    auto *form = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                                QStringLiteral("127.0.0.1,%1").arg(server.port()), clBtnFace, false);
    const int first = form->SPID;
    ASSERT_GT(first, 0);
    auto *sql = new TfrmSQL(form);
    sql->fraMemo->txtSQL->Lines()->SetTextStr(QStringLiteral("select @@SPID"));
    QStringList messages;
    EveryModal(form, [&](QWidget *box, const QString &text) {
        messages << text;
        CloseLater(box);
    });
    form->ExecuteSQL(QStringLiteral("exec zk_hold_tick"));
    {
        TStopWhenHeld stop(HeldOn(server), QStringLiteral("SELECT 1"),
                           {QStringLiteral("F5 typed, then the link dropped"), [this, sql]() -> QString {
                                QTest::keyClick(sql->fraMemo->txtSQL, Qt::Key_F5);
                                server.dropConnections();
                                return {};
                            }});
        form->tmrKeepAliveTimer();
        EXPECT_EQ(stop.Failure(), QString());
    }
    SettleRoad(QStringLiteral("the keep-alive's reconnection and the typed F5"));

    EXPECT_GT(form->SPID, 0);
    EXPECT_NE(form->SPID, first);
    QComboBox *combo = main->cmbDBName();
    EXPECT_TRUE(
        ComboConnectionLabel(combo, ComboIndexOf(combo, form)).endsWith(QStringLiteral(" (SPID %1)").arg(form->SPID)))
        << ComboConnectionLabel(combo, ComboIndexOf(combo, form)).toStdString();
    // The typed F5 ran the window's statement on the new session.
    const QString all = messages.join(QStringLiteral("\n---\n"));
    EXPECT_FALSE(all.contains(QStringLiteral("別の SQL を実行中"))) << all.toStdString();
    TFDQuery *result = sql->fraData->qryData;
    ASSERT_TRUE(result->Active()) << all.toStdString();
    EXPECT_EQ(result->Fields(0)->AsInteger(), form->SPID) << all.toStdString();
}

} // namespace
