/*
 * Tests the load test's statement clean-up, its login choice and whole runs against the in-process
 * TDS server. The first two check plain functions through tables of cases. The LoadTestServer
 * tests start sessions through a LoadTestRun, pump this thread's events until the sessions have
 * ended, and then compare the run's counters and first error with what the server logged. Logged
 * statements are compared without the SET TEXTSIZE batches, and the tests also check that the
 * server has no connection left open.
 */
#include "tools/loadtest.h"

#include "core/modal.h"
#include "tds/tdsserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

// A semicolon that ends the text goes together with the line break after it: "select 1;" is sent
// as "select 1", while "select 1" gains a break. A blank after the semicolon keeps both, as in the
// case with the quoted semicolon. Removing a last "go" line leaves the break before it as it was,
// so "select 2\ngo" becomes "select 2\n".
TEST(LoadTestStatement, BatchSeparatorAndSemicolon)
{
    const struct
    {
        QString cell;
        QString sent;
    } cases[] = {
        {"select 1;\r\ngo", "select 1"},
        {"select 1", "select 1\r\n"},
        {"select 1;", "select 1"},
        // Only a last line of its own is the separator, in any case.
        {"exec dbo.stopgo", "exec dbo.stopgo\r\n"},
        {"select 2\r\n  GO  ", "select 2\r\n"},
        {"select 2\ngo", "select 2\n"},
        {"go", ""},
        {"select ';'; ", "select ';'; \r\n"},
        // Leading blanks, inner breaks and parameter-like names stay.
        {"  update t\r\n  set c = :name", "  update t\r\n  set c = :name\r\n"},
        {"select 1;\r\ngo\r\nselect 2", "select 1;\r\ngo\r\nselect 2\r\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LoadTestStatement(c.cell), c.sent) << c.cell.toStdString();
}

// Choice 0 takes the served connection's login, and its name is blanked when OSAuthent is Yes,
// even if one such as DOMAIN\me is stored. Choice 1 takes the typed login instead, whatever
// OSAuthent says, and that setting is passed on unchanged.
TEST(LoadTestConnectionParams, LoginOfTheSessions)
{
    const struct
    {
        const char *osAuthent;
        const char *user;
        const char *password;
        int choice;
        const char *typedUser;
        const char *typedPassword;
        const char *expectUser;
        const char *expectPassword;
    } cases[] = {
        {"Yes", "", "", 0, "", "", "", ""},
        {"Yes", "DOMAIN\\me", "", 0, "", "", "", ""},
        // A SQL login with an empty password keeps its name.
        {"No", "sales", "", 0, "", "", "sales", ""},
        {"No", "sales", "pw", 0, "", "", "sales", "pw"},
        {"No", "sales", "pw", 1, "loader", "secret", "loader", "secret"},
        {"Yes", "", "", 1, "loader", "secret", "loader", "secret"},
    };
    for (const auto &c : cases) {
        LoadTestSnapshot s;
        s.Connection.SetValue("DriverID", "MSSQL");
        s.Connection.SetValue("Server", "db1,1433");
        s.Connection.SetValue("DataBase", "master");
        s.Connection.SetValue("User_Name", c.user);
        s.Connection.SetValue("Password", c.password);
        s.Connection.SetValue("OSAuthent", c.osAuthent);
        s.Connection.SetValue("Encrypt", "Yes");
        // Differs from the connection's own "master" to show that the snapshot's database wins;
        // the blank in the name must survive.
        s.Database = "Sales DB";
        s.UserChoice = c.choice;
        s.UserId = c.typedUser;
        s.Password = c.typedPassword;
        const TFDConnectionParams p = LoadTestConnectionParams(s);
        EXPECT_EQ(p.Value("User_Name"), c.expectUser) << c.user << " " << c.choice;
        EXPECT_EQ(p.Value("Password"), c.expectPassword);
        EXPECT_EQ(p.Value("Database"), "Sales DB");
        EXPECT_EQ(p.Value("Server"), "db1,1433");
        EXPECT_EQ(p.Value("OSAuthent"), c.osAuthent);
        // The served connection's own encryption, not the last logon's.
        EXPECT_EQ(p.Value("Encrypt"), "Yes");
    }
}

// The answers for the statements the runs send. The exact rules carry neither the trailing
// semicolon nor the "go" line, so a statement sent with them would turn up in unmatched(). The
// waits have no rule here, as the server holds a waitfor delay by itself. The login rule makes the
// server refuse that one user.
const char *const kRules = R"(
rule exact: select 1
  result: c int
  row: 1
rule exact: exec dbo.stopgo
  rowcount: 1
rule exact: select N':name'
  result: c nvarchar(10)
  row: N':name'
rule exact: exec dbo.usp_three
  message: 0, 1, 0, starting
  result: a int
  row: 1
  row: 2
  result: b nvarchar(10)
  row: N'x'
  rowcount: 4
rule exact: exec dbo.usp_fail
  error: 547, 0, 16, 1, The DELETE statement conflicted with the REFERENCE constraint "FK_x".
rule exact: select 2
  result: c int
  row: 2
rule login: ^refused_user$
)";

class LoadTestServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(server.loadRulesText(kRules, "loadtest", &error) && server.start(0, &error)) << error.toStdString();
    }
    void TearDown() override
    {
        // Every session object gone before the next test.
        waitUntil([] { return TzkThread::LiveCount() == 0; }, 10000);
    }

    LoadTestSnapshot snapshot(const QStringList &commands) const
    {
        LoadTestSnapshot s;
        s.Commands = commands;
        s.Database = "SalesDB";
        s.Connection.SetValue("DriverID", "MSSQL");
        // The port is known only after start(), so a snapshot must be made once the server runs.
        s.Connection.SetValue("Server", QStringLiteral("127.0.0.1,%1").arg(server.port()));
        s.Connection.SetValue("User_Name", "zkdemo");
        s.Connection.SetValue("Password", "demo");
        s.Connection.SetValue("OSAuthent", "No");
        s.Connection.SetValue("Encrypt", "No");
        return s;
    }

    // Tests the condition before the clock, so one that already holds succeeds even with no time
    // left. Events are processed on each round because a bare sleep would hold up whatever is
    // queued for this thread, such as message boxes.
    static bool waitUntil(const std::function<bool()> &done, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > ms)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
        return true;
    }

    // Starts `count` sessions as the window's timer does, then waits for
    // their ends.
    static void runAll(LoadTestRun &run, int count, int ms = 20000)
    {
        int started = 0;
        EXPECT_TRUE(waitUntil(
            [&] {
                // A session that is not accepted is not counted, so the next round tries again. A
                // cancelled run accepts none, so a run cancelled before the count is reached would
                // wait here until the timeout.
                while (started < count && run.StartSession())
                    ++started;
                return started == count && run.Completed() == count;
            },
            ms));
    }

    // The statements each connection sent, without the layer's own.
    std::map<int, QStringList> statementsByConnection() const
    {
        // Connections that sent no other batch get no entry, so the size of the map is also the
        // number of sessions that got as far as a command.
        std::map<int, QStringList> out;
        for (const TdsLogEntry &e : server.log())
            if (e.kind == TdsLogEntry::Batch && !e.text.startsWith("SET TEXTSIZE"))
                out[e.connection] << e.text;
        return out;
    }

    QStringList sentStatements() const
    {
        QStringList out;
        for (const QString &t : server.statements())
            if (!t.startsWith("SET TEXTSIZE"))
                out << t;
        return out;
    }

    // Every logon has its disconnect.
    bool noConnectionLeft() const
    {
        // The server notices a closed link on its own threads, a little after the client has
        // closed it, hence the wait instead of a single look.
        return waitUntil([this] { return server.openConnections() == 0; }, 5000);
    }

    TdsServer server;
};

TEST_F(LoadTestServer, EverySessionRunsTheCommandsInOrder)
{
    LoadTestRun run;
    // Seven commands, of which the two blank ones are skipped, so five statements are expected
    // from each session. The parameter-like :name must arrive as plain text in a batch.
    LoadTestSnapshot s = snapshot(
        {"select 1;\r\ngo", "exec dbo.usp_fail", "  ", "exec dbo.stopgo", "select N':name'", "exec dbo.usp_three", ""});
    s.IgnoreErrors = true;
    run.Start(s);
    QStringList shown = MessagesDuring([&] { runAll(run, 20); });
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(run.Created(), 20);
    EXPECT_EQ(run.Completed(), 20);
    // A failing command, its error ignored, still leaves the session done.
    EXPECT_EQ(run.Done(), 20);
    EXPECT_FALSE(run.IsCancelled());
    // Commands are counted from 1, so the failing second one is number 2. The error is kept
    // although it is ignored and no box shows it.
    EXPECT_TRUE(run.FirstError().startsWith("コマンドNO:2\r\n")) << run.FirstError().toStdString();
    EXPECT_TRUE(run.FirstError().contains("FK_x"));

    const std::map<int, QStringList> sent = statementsByConnection();
    ASSERT_EQ(sent.size(), 20u);
    const QStringList expected = {"select 1", "exec dbo.usp_fail\r\n", "exec dbo.stopgo\r\n", "select N':name'\r\n",
                                  "exec dbo.usp_three\r\n"};
    for (const auto &[connection, statements] : sent)
        EXPECT_EQ(statements, expected) << connection;
    for (const TdsLoginRecord &l : server.logins()) {
        EXPECT_EQ(l.user, "zkdemo");
        EXPECT_EQ(l.database, "SalesDB");
    }
    EXPECT_TRUE(server.unmatched().isEmpty()) << server.unmatched().join('|').toStdString();
    EXPECT_TRUE(noConnectionLeft());
}

TEST_F(LoadTestServer, FirstErrorIsShownOnceAndCancelsTheRun)
{
    LoadTestRun run;
    int cancels = 0;
    // Counts the calls as well as cancelling: four sessions run the failing command, yet one box
    // and one call are expected.
    run.OnCancel = [&] {
        ++cancels;
        run.Cancel();
    };
    run.Start(snapshot({"exec dbo.usp_fail", "select 2"}));
    QStringList shown = MessagesDuring([&] { runAll(run, 4); });
    // Stops the test here if no box came, since first() below needs an entry.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(run.FirstError().startsWith("コマンドNO:1\r\n")) << run.FirstError().toStdString();
    // The box shows the line break as a line break.
    EXPECT_EQ(shown.first(), QString(run.FirstError()).replace("\r\n", "\n"));
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(run.IsCancelled());
    EXPECT_TRUE(run.Finished());
    EXPECT_TRUE(noConnectionLeft());

    // A new run starts clean; its session waits for the box, so its next
    // command never goes.
    server.clearLog();
    // The same run object is used again: Start() must clear the first error and the cancelled
    // state, which is checked before any session starts. The log was emptied so that only this
    // run's two statements are compared.
    run.Start(snapshot({"select 2", "exec dbo.usp_fail", "select 1"}));
    EXPECT_TRUE(run.FirstError().isEmpty());
    EXPECT_FALSE(run.IsCancelled());
    shown = MessagesDuring([&] { runAll(run, 1); });
    EXPECT_EQ(shown, QStringList{QString(run.FirstError()).replace("\r\n", "\n")});
    EXPECT_TRUE(run.FirstError().startsWith("コマンドNO:2\r\n"));
    EXPECT_EQ(sentStatements(), (QStringList{"select 2\r\n", "exec dbo.usp_fail\r\n"}));
    EXPECT_EQ(cancels, 2);
    EXPECT_TRUE(noConnectionLeft());
}

TEST_F(LoadTestServer, CancelEndsEverySessionAtOnce)
{
    LoadTestRun run;
    LoadTestSnapshot s = snapshot({"waitfor delay '00:00:30'", "select 2"});
    s.IgnoreErrors = true;
    run.Start(s);
    const int sessions = 10;
    int started = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            while (started < sessions && run.StartSession())
                ++started;
            // Waits until all ten sessions sit in their delay, so the cancel meets running
            // statements and not logons.
            return server.heldStatements().size() == sessions;
        },
        10000));
    QElapsedTimer t;
    t.start();
    run.Cancel();
    EXPECT_TRUE(run.IsCancelled());
    // The delay lasts 30 seconds, so ending within one second shows that the cancel broke off the
    // waiting statements. All ten count as completed and none as done.
    EXPECT_TRUE(waitUntil([&] { return run.Completed() == sessions; }, 1000)) << run.Completed();
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_EQ(run.Done(), 0);
    EXPECT_FALSE(sentStatements().contains("select 2\r\n"));
    // A cancel is not a command failure.
    EXPECT_TRUE(run.FirstError().isEmpty());
    EXPECT_FALSE(run.StartSession());
    EXPECT_TRUE(noConnectionLeft());
}

TEST_F(LoadTestServer, FailingLogonIsTheFirstErrorAndLeavesNoConnection)
{
    LoadTestRun run;
    LoadTestSnapshot s = snapshot({"select 2"});
    s.UserChoice = 1;
    s.UserId = "refused_user";
    s.Password = "x";
    // Keeps the error from opening a message box; runAll() is called here without MessagesDuring
    // to answer one.
    s.IgnoreErrors = true;
    run.Start(s);
    runAll(run, 8);
    EXPECT_TRUE(run.FirstError().contains("refused_user")) << run.FirstError().toStdString();
    // No command ran, so the message carries no command number.
    EXPECT_FALSE(run.FirstError().startsWith("コマンドNO:"));
    // Ended, but none logged on: none is done, every one failed.
    EXPECT_EQ(run.Completed(), 8);
    EXPECT_EQ(run.Done(), 0);
    EXPECT_EQ(run.Failed(), 8);
    EXPECT_TRUE(server.statements().isEmpty());
    EXPECT_TRUE(noConnectionLeft());
}

TEST_F(LoadTestServer, RunGoneWhileSessionsRun)
{
    // Held by pointer so that the run can be destroyed while its sessions still wait in the
    // server.
    auto run = std::make_unique<LoadTestRun>();
    LoadTestSnapshot s = snapshot({"waitfor delay '00:00:30'", "select 2"});
    run->Start(s);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(run->StartSession());
    ASSERT_TRUE(waitUntil([this] { return server.heldStatements().size() == 3; }, 10000));
    // The sessions stop, report to nobody and free themselves.
    run.reset();
    // Two seconds against a delay of 30: the sessions must be stopped by the run's destruction,
    // not by the delay running out.
    EXPECT_TRUE(waitUntil([] { return TzkThread::LiveCount() == 0; }, 2000));
    EXPECT_FALSE(sentStatements().contains("select 2\r\n"));
    EXPECT_TRUE(noConnectionLeft());
}

} // namespace
