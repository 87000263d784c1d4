#include "tools/fsession.h"

#include "connection/testhelpers.h"
#include "controls/zkcomctrls.h"
#include "core/dsqlserver.h"
#include "core/modal.h"
#include "core/zkactions.h"
#include "core/zkoption.h"
#include "tds/tdsserver.h"

#include <gtest/gtest.h>

namespace {

// The process monitor through the real driver against the test server. The
// server's process ids are 50 + the connection's number: the connection
// window is 51, each monitor logon has its own.
const char *const kProcessRules = R"(
rule contains: from master..sysprocesses
  result: spid smallint, status nchar(30), loginame nchar(128), dbname nvarchar(128), nt_domain nchar(128), nt_username nchar(128), hostname nchar(128), program_name nchar(128), cmd nchar(32)
  row: 60, N'sleeping', N'sales_app', N'SalesDB', N'', N'', N'APPSRV01', N'Order.exe', N'AWAITING COMMAND'
  row: 51, N'runnable', N'zkdemo', N'SalesDB', N'', N'', N'DEV-PC01', N'zekalon', N'SELECT'
  row: 61, N'sleeping', N'batch', N'SalesDB', N'', N'', N'APPSRV02', N'Batch.exe', N'AWAITING COMMAND'
rule exact: dbcc inputbuffer (60)
  result: EventType nvarchar(30), Parameters smallint, EventInfo nvarchar(4000)
  row: N'Language Event', 0, N'exec dbo.usp_RegisterOrder 42'
rule exact: dbcc inputbuffer (61)
  error: 229, 1, 14, 1, The EXECUTE permission was denied.
rule exact: KILL 60
  rowcount: 0
rule exact: KILL 61
  error: 6106, 1, 16, 1, Process ID 61 is not an active process ID.
)";

class SessionServerTest : public ShownMainWindowTest
{
protected:
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        savedOption = zkOption;
        zkOption.AutoTran = true;
    }
    void TearDown() override
    {
        zkOption = savedOption;
        main.reset();
        ShownMainWindowTest::TearDown();
    }
    TfrmObject *connect()
    {
        QString error;
        if (!server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)
            || !server.loadRulesText(kProcessRules, "session", &error) || !server.start(0, &error)) {
            ADD_FAILURE() << error.toStdString();
            return nullptr;
        }
        auto *form =
            new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                           QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
        processEvents();
        server.clearLog();
        return form;
    }
    // The statements of a connection, in order, without the session
    // settings the layer sends after each logon.
    QStringList statementsOf(int connection) const
    {
        QStringList out;
        for (const TdsLogEntry &e : server.log())
            if (e.connection == connection && (e.kind == TdsLogEntry::Batch || e.kind == TdsLogEntry::Rpc)
                && !e.text.startsWith("SET TEXTSIZE"))
                out << e.text.trimmed();
        return out;
    }
    // The connections that logged on since the log was cleared.
    QList<int> logons() const
    {
        QList<int> out;
        for (const TdsLogEntry &e : server.log())
            if (e.kind == TdsLogEntry::Login)
                out << e.connection;
        return out;
    }
    // Every entry of a connection that ends or starts a transaction.
    QStringList transactionsOf(int connection) const
    {
        QStringList out;
        for (const TdsLogEntry &e : server.log())
            if (e.connection == connection
                && (e.kind == TdsLogEntry::Transaction || e.text.contains("COMMIT", Qt::CaseInsensitive)
                    || e.text.contains("BEGIN TRAN", Qt::CaseInsensitive)))
                out << e.line();
        return out;
    }
    // Whether the connection has logged off (the server sees it a little later).
    bool disconnected(int connection) const
    {
        return server.waitForLog([connection](const QList<TdsLogEntry> &log) {
            for (const TdsLogEntry &e : log)
                if (e.kind == TdsLogEntry::Disconnect && e.connection == connection)
                    return true;
            return false;
        });
    }
    // The command as the menu runs it, once the idle update enabled it.
    static void kill(TfrmSession *w)
    {
        w->actList->UpdateActions();
        w->actKill->trigger();
    }
    static int selectedRow(const TzkListView *list)
    {
        const QList<int> s = list->SelectedItems();
        return s.isEmpty() ? -1 : s.first();
    }

    TdsServer server;
    TzkOption savedOption;
};

TEST_F(SessionServerTest, ARefreshIsOneLogonThatLeavesOutItsOwnProcessAndKeepsTheSelection)
{
    TfrmObject *form = connect();
    ASSERT_TRUE(form);
    ASSERT_EQ(form->SPID, 51);
    TfrmSession *w = TfrmSession::ShowWindow(form, QString());
    processEvents();
    // The opening's refresh: the monitor logged on as connection 2 (spid 52).
    ASSERT_EQ(logons(), QList<int>{2});
    QStringList sent = statementsOf(2);
    ASSERT_EQ(sent.size(), 2) << sent.join("\n").toStdString();
    EXPECT_EQ(sent[0], "select @@SPID");
    EXPECT_TRUE(sent[1].endsWith("where status <> 'background' and spid <> 52")) << sent[1].toStdString();
    // The connection window's session only named its databases.
    EXPECT_EQ(statementsOf(1), QStringList{"select name from master.dbo.sysdatabases where has_dbaccess(name) = 1"});
    EXPECT_TRUE(disconnected(2));
    const TdsLoginRecord monitor = server.logins().last();
    EXPECT_EQ(monitor.user, "zkdemo");
    EXPECT_EQ(monitor.database, "SalesDB");
    ASSERT_EQ(w->lstSession->ItemCount(), 3);
    EXPECT_EQ(w->lstSession->Item(0).Caption, "      51");
    EXPECT_EQ(w->lstSession->Item(1).Caption, "      60");

    // Choosing a process reads its last statement on a logon of its own.
    server.clearLog();
    w->lstSession->SetSelected(1, true);
    processEvents();
    ASSERT_EQ(logons(), QList<int>{3});
    EXPECT_EQ(statementsOf(3), QStringList{"dbcc inputbuffer (60)"});
    ASSERT_EQ(w->lstCursor->ItemCount(), 1);
    EXPECT_EQ(w->lstCursor->Item(0).Caption, "exec dbo.usp_RegisterOrder 42");

    // A refresh keeps the process and reads its statement again, all on
    // the refresh's one logon.
    server.clearLog();
    w->Reload();
    processEvents();
    ASSERT_EQ(logons(), QList<int>{4});
    sent = statementsOf(4);
    ASSERT_EQ(sent.size(), 3) << sent.join("\n").toStdString();
    EXPECT_TRUE(sent[1].endsWith("spid <> 54"));
    EXPECT_EQ(sent[2], "dbcc inputbuffer (60)");
    EXPECT_EQ(selectedRow(w->lstSession), 1);
    ASSERT_EQ(w->lstCursor->ItemCount(), 1);
    EXPECT_TRUE(disconnected(4));
    EXPECT_TRUE(ShownExceptions().isEmpty());
}

TEST_F(SessionServerTest, AFailedReadIsSilentARefusedLogonIsToldAndARefreshSaysWhyItIsEmpty)
{
    TfrmObject *form = connect();
    ASSERT_TRUE(form);
    TfrmSession *w = TfrmSession::ShowWindow(form, QString());
    processEvents();
    ASSERT_EQ(w->lstSession->ItemCount(), 3);

    QStringList shown = MessagesDuring([&] {
        w->lstSession->SetSelected(2, true);
        processEvents();
    });
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(w->lstCursor->ItemCount(), 0);
    EXPECT_TRUE(ShownExceptions().isEmpty());

    // From now on the server refuses the login: the window's own session
    // stays, every monitor logon fails.
    ASSERT_TRUE(server.loadRulesText("rule login: ^zkdemo$\n"));
    w->lstSession->SetSelected(1, true);
    processEvents();
    ASSERT_EQ(ShownExceptions().size(), 1);
    EXPECT_TRUE(ShownExceptions()[0].contains("Login failed")) << ShownExceptions()[0].toStdString();
    EXPECT_EQ(w->lstCursor->ItemCount(), 0);

    ShownExceptions().clear();
    shown = MessagesDuring([&] { w->Reload(); });
    EXPECT_EQ(shown, QStringList{"権限が不足している為、情報を表示する事が出来ません。"});
    EXPECT_EQ(w->lstSession->ItemCount(), 0);
    EXPECT_TRUE(ShownExceptions().isEmpty());
    EXPECT_FALSE(w->Connection2->Connected());
}

TEST_F(SessionServerTest, KillRunsOnAMonitorLogonAndLeavesTheSharedSessionAlone)
{
    TfrmObject *form = connect();
    ASSERT_TRUE(form);
    TFDConnection *shared = form->dmSQLServer->Connection;
    ASSERT_TRUE(shared->InTransaction()) << "AutoTran's transaction";
    TfrmSession *w = TfrmSession::ShowWindow(form, QString());
    processEvents();
    ASSERT_EQ(w->lstSession->ItemCount(), 3);
    w->lstSession->SetSelected(1, true);
    processEvents();

    server.clearLog();
    QStringList shown = MessagesDuring([&] { kill(w); }, {"Yes"});
    EXPECT_EQ(shown, QStringList{"指定したセッションを切断しますか？\n\n"
                                 "　プロセスID 60（ユーザー：sales_app　データベース：SalesDB　マシン名：APPSRV01）"});
    int killer = 0;
    for (const TdsLogEntry &e : server.log())
        if (e.text.trimmed() == "KILL 60")
            killer = e.connection;
    EXPECT_GT(killer, 1) << server.logLines().join("\n").toStdString();
    EXPECT_TRUE(statementsOf(1).isEmpty());
    EXPECT_TRUE(transactionsOf(1).isEmpty());
    EXPECT_TRUE(shared->InTransaction());
    // The list was read again afterwards.
    ASSERT_EQ(logons().size(), 2);
    EXPECT_TRUE(statementsOf(logons().last()).value(1).contains("from master..sysprocesses"));
    EXPECT_TRUE(ShownExceptions().isEmpty());

    // A failing KILL is told after the refresh.
    w->lstSession->ClearSelection();
    w->lstSession->SetSelected(2, true);
    processEvents();
    server.clearLog();
    shown = MessagesDuring([&] { kill(w); }, {"Yes"});
    ASSERT_EQ(ShownExceptions().size(), 1);
    EXPECT_TRUE(ShownExceptions()[0].contains("not an active process")) << ShownExceptions()[0].toStdString();
    EXPECT_EQ(logons().size(), 2) << "the kill's logon, then the refresh's";

    // The connection window's own process is refused before anything is sent.
    ShownExceptions().clear();
    w->lstSession->ClearSelection();
    w->lstSession->SetSelected(0, true);
    processEvents();
    server.clearLog();
    shown = MessagesDuring([&] { kill(w); });
    ASSERT_EQ(shown.size(), 1);
    EXPECT_NE(shown[0], "指定したセッションを切断しますか？");
    EXPECT_TRUE(logons().isEmpty());
    EXPECT_TRUE(server.statements().isEmpty()) << server.logLines().join("\n").toStdString();
    EXPECT_TRUE(shared->InTransaction());
}

} // namespace

namespace {

TEST_F(SessionServerTest, EscapeDuringTheListEndsTheRefreshWithoutTheRightsMessage)
{
    TfrmObject *form = connect();
    ASSERT_TRUE(form);
    // A database the login cannot use: the list statement filters on N''.
    ASSERT_TRUE(server.loadRulesText("rule regex: master\\.\\.sysprocesses where .* = N''\n"
                                     "  delay: 30000\n"
                                     "  rowcount: 0\n"));
    TStopWhenHeld stop(HeldOn(server), QStringLiteral("= N''"), PressEscape(main->Window()));
    TfrmSession *w = nullptr;
    const QStringList shown = MessagesDuring([&] { w = TfrmSession::ShowWindow(form, QStringLiteral("Secret")); });
    EXPECT_EQ(stop.Failure(), "");
    ASSERT_TRUE(w);
    EXPECT_TRUE(shown.isEmpty()) << shown.join("\n").toStdString();
    EXPECT_EQ(w->lstSession->ItemCount(), 0);
    EXPECT_FALSE(w->Connection2->Connected());
}

} // namespace
