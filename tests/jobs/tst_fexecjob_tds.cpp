/*
 * Runs the monitor's main paths against a TDS server inside the test process, so that statements,
 * typed parameters and server errors pass through the real driver over a loopback connection.
 * connect() loads the shared rules and then the test's own, starts the server, opens a connection
 * window and clears the log; open() creates the monitor on it and slows its timer. The test then
 * calls the click and timer handlers itself and reads the server's log. Rules can also be loaded
 * while the server runs, which is how a job turns from executing to idle between two polls.
 */
#include "jobs/fexecjob.h"

#include "../core/modal.h"
#include "connection/testhelpers.h"
#include "core/zkstdctl.h"
#include "core/zkoption.h"
#include "editorcontrol/edrowlist.h"
#include "sqleditor/zkmemo.h"
#include "tds/tdsserver.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// The demo job's run through the real driver: the history comes in two
// polls (told apart by the last row's id the poll binds), the job reads
// "executing" until the test loads the idle answer.
const char *const kRunRules = R"(
rule contains: from msdb.dbo.sysjobhistory where job_id = @P1 and instance_id > @P2
  params: ^@P1 = N'3F2504E0-4F89-41D3-9A0C-0305E82C3301', @P2 = -1, @P3 = 20251213, @P4 = 20251213, @P5 = 93000$
  result: instance_id int, step_name nvarchar(128), message nvarchar(4000), run_status int, run_date int, run_time int, run_duration int
  row: 1201, N'売上集計', N'ステップは成功しました。', 1, 20251213, 93000, 12
  row: 1202, N'集計ファイル出力', N'プロセス終了コード 0。', 1, 20251213, 93012, 3
rule contains: from msdb.dbo.sysjobhistory where job_id = @P1 and instance_id > @P2
  params: @P2 = 1202,
  result: instance_id int, step_name nvarchar(128), message nvarchar(4000), run_status int, run_date int, run_time int, run_duration int
  row: 1203, N'(ジョブ結果)', N'ジョブは成功しました。', 1, 20251213, 93000, 15
rule exact: exec msdb.dbo.sp_help_job @job_aspect = N'JOB', @job_id = @P1
  params: ^@P1 = N'3F2504E0-4F89-41D3-9A0C-0305E82C3301'$
  result: job_id uniqueidentifier, originating_server nvarchar(30), name nvarchar(128), enabled tinyint, description nvarchar(512), start_step_id int, category nvarchar(128), owner nvarchar(128), notify_level_eventlog int, notify_level_email int, notify_level_netsend int, notify_level_page int, notify_email_operator nvarchar(128), notify_netsend_operator nvarchar(128), notify_page_operator nvarchar(128), delete_level int, date_created datetime, date_modified datetime, version_number int, last_run_date int, last_run_time int, last_run_outcome int, next_run_date int, next_run_time int, next_run_schedule_id int, current_execution_status int, current_execution_step nvarchar(128), current_retry_attempt int, has_step int, has_schedule int, has_target int, type int
  row: '3F2504E0-4F89-41D3-9A0C-0305E82C3301', N'(local)', N'売上集計バッチ', 1, N'', 1, N'', N'zkdemo', 2, 0, 0, 0, N'', N'', N'', 0, '2025-01-06 10:00:00', '2025-01-06 10:00:00', 2, 0, 0, 0, 0, 0, 0, 1, N'2 (集計ファイル出力)', 0, 2, 1, 1, 1
)";

// Fixture that owns the server. The main window comes from the base class, and the connection
// windows are created on it.
class ExecJobServerTest : public ShownMainWindowTest
{
protected:
    void TearDown() override
    {
        // The main window goes first, while the server, a member of the fixture, still exists:
        // members are destroyed after TearDown, so the windows can close their connections against
        // a live server.
        main.reset();
        ShownMainWindowTest::TearDown();
    }
    // Gives null when the rules or the server fail. The failure recorded here does not stop the
    // test, so callers have to assert on the result before using it.
    TfrmObject *connect(const char *rules)
    {
        QString error;
        // The test's rules are loaded after the shared ones so that they win for the same
        // statement. Port 0 lets the system pick a free port, which is read back below for the
        // address. The chain stops at the first failure, so the error text belongs to that step.
        if (!server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error) || !server.loadRulesText(rules, "run", &error)
            || !server.start(0, &error)) {
            ADD_FAILURE() << error.toStdString();
            return nullptr;
        }
        auto *form =
            new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                           QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
        processEvents();
        // Drops what the connection itself sent, so the first logged statement afterwards is the
        // monitor's.
        server.clearLog();
        return form;
    }
    TfrmExecJOB *open(TfrmObject *form)
    {
        TfrmExecJOB *w = nullptr;
        // No EAbort is caught here, so this helper suits jobs whose monitor is expected to open; a
        // message on the way counts as a failure.
        const QStringList shown = MessagesDuring([&] { w = new TfrmExecJOB(form, QStringLiteral("売上集計バッチ")); });
        EXPECT_TRUE(shown.isEmpty()) << shown.join("\n").toStdString();
        // The test ticks the timer itself.
        w->tmrEXEC->setInterval(24 * 3600 * 1000);
        return w;
    }
    QStringList statements() const
    {
        // Holds the texts without their parameters. A test that needs the bound values reads
        // line() of the log entry instead.
        QStringList out;
        for (const TdsLogEntry &e : server.log())
            if ((e.kind == TdsLogEntry::Batch || e.kind == TdsLogEntry::Rpc) && !e.text.startsWith("SET TEXTSIZE"))
                out << e.text.trimmed();
        return out;
    }
    static QString log(TfrmExecJOB *w) { return w->txtLog->Lines()->SaveStrings().join("\r\n"); }

    TdsServer server;
};

// Follows one run over three polls: two step rows while executing, then the outcome row, then the
// idle state that ends it.
TEST_F(ExecJobServerTest, StartsTheJobAndFollowsItsHistoryUntilIdle)
{
    TfrmObject *form = connect(kRunRules);
    ASSERT_TRUE(form);
    TfrmExecJOB *w = open(form);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->job_id, "3F2504E0-4F89-41D3-9A0C-0305E82C3301");
    EXPECT_EQ(w->cmbstep->currentText(), "売上集計");
    QStringList sent = statements();
    // The job's row, the instance name, the agent's state and the steps, as with the scripted
    // connection.
    ASSERT_EQ(sent.size(), 4) << sent.join("\n").toStdString();
    EXPECT_EQ(sent[2], "exec master.dbo.xp_servicecontrol 'QUERYSTATE', 'SQLServerAgent'");

    // The start and its first poll: two rows, the job still executing.
    server.clearLog();
    EXPECT_TRUE(MessagesDuring([&] { w->btnExecClick(); }).isEmpty());
    sent = statements();
    // Clock, start, history and job state: the click includes the first poll.
    ASSERT_EQ(sent.size(), 4) << sent.join("\n").toStdString();
    EXPECT_EQ(sent[1], "EXEC msdb.dbo.sp_start_job N'売上集計バッチ', NULL, NULL, N'売上集計'");
    EXPECT_TRUE(w->Following());
    // The next poll binds this 1202, which is what selects the second history rule; the first one
    // matches -1.
    EXPECT_EQ(w->last_instance_id, 1202);
    EXPECT_EQ(log(w).count("実行ステップ : "), 2);

    // The second poll: the job's outcome row.
    EXPECT_TRUE(MessagesDuring([&] { w->tmrEXECTimer(); }).isEmpty());
    EXPECT_EQ(w->last_instance_id, 1203);
    EXPECT_TRUE(log(w).endsWith("実行ステップ : (ジョブ結果)\r\n状態 : 成功\r\nジョブは成功しました。"))
        << log(w).toStdString();
    // The outcome row alone does not end the run. The job's state still reads executing, and it is
    // the state that decides.
    EXPECT_TRUE(w->Following());

    // The agent reports the job idle: nothing new, and the run has ended.
    QString error;
    // Replaces the executing answer while the connection stays open. The result has a single
    // column where the earlier one had many, so the state has to be found by the column's name,
    // not its position.
    ASSERT_TRUE(server.loadRulesText(R"(
rule exact: exec msdb.dbo.sp_help_job @job_aspect = N'JOB', @job_id = @P1
  result: current_execution_status int
  row: 4
)",
                                     "idle", &error))
        << error.toStdString();
    server.clearLog();
    EXPECT_EQ(MessagesDuring([&] { w->tmrEXECTimer(); }), QStringList{"実行を終了しました。"});
    EXPECT_FALSE(w->Following());
    EXPECT_TRUE(w->btnExec->isEnabled());
    // Still three: the last poll brought no new row, and none of the earlier ones was written
    // again.
    EXPECT_EQ(log(w).count("実行ステップ : "), 3);
    // The poll bound the last row's id and the watermark as integers.
    QString poll;
    // Keeps the last matching entry. The whole log line is needed, because the parameters are not
    // part of the text.
    for (const TdsLogEntry &e : server.log())
        if (e.text.contains("sysjobhistory"))
            poll = e.line();
    // The id has moved on to 1203 while the date and time are those of the start, so the watermark
    // stayed fixed over the polls. The pattern leaves the integer's width open but rejects a
    // string type.
    EXPECT_TRUE(QRegularExpression("@P2 \\w*int = 1203, @P3 \\w*int = 20251213, @P4 \\w*int = 20251213, "
                                   "@P5 \\w*int = 93000$")
                    .match(poll)
                    .hasMatch())
        << poll.toStdString();
}

// The server refuses sp_stop_job: its message comes through the driver to
// the user, and the window stays, following the job that runs on.
TEST_F(ExecJobServerTest, ARefusedStopShowsTheServersMessageAndKeepsFollowing)
{
    TfrmObject *form = connect(kRunRules);
    ASSERT_TRUE(form);
    QString error;
    // Loaded after connecting and before the monitor opens; the run's other rules stay in force,
    // so the job goes on executing.
    ASSERT_TRUE(server.loadRulesText(R"(
rule exact: EXEC msdb.dbo.sp_stop_job N'売上集計バッチ'
  error: 229, 5, 14, 1, The EXECUTE permission was denied on the object 'sp_stop_job', database 'msdb', schema 'dbo'.
)",
                                     "refused", &error))
        << error.toStdString();
    QPointer<TfrmExecJOB> w = open(form);
    ASSERT_TRUE(w);
    EXPECT_TRUE(MessagesDuring([&] { w->btnExecClick(); }).isEmpty());
    ASSERT_TRUE(w->Following());

    server.clearLog();
    // Yes answers the question, OK closes the box with the server's error.
    const QStringList shown = MessagesDuring([&] { w->Close(); }, {QStringLiteral("Yes"), QStringLiteral("OK")});
    processEvents();
    ASSERT_EQ(shown.size(), 2) << shown.join("\n").toStdString();
    EXPECT_EQ(shown.first(), "実行を中断しますか？");
    EXPECT_TRUE(shown.last().contains("The EXECUTE permission was denied on the object 'sp_stop_job'"))
        << shown.last().toStdString();
    // The stop is sent once; the refusal does not lead to another attempt.
    EXPECT_EQ(statements().filter("sp_stop_job"), QStringList{"EXEC msdb.dbo.sp_stop_job N'売上集計バッチ'"});
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->Following());

    // The next tick polls the job's history as before.
    server.clearLog();
    EXPECT_TRUE(MessagesDuring([&] { w->tmrEXECTimer(); }).isEmpty());
    // One history query shows that the refused stop left the polling intact.
    EXPECT_EQ(statements().filter("sysjobhistory").size(), 1) << statements().join("\n").toStdString();
    // The window is still following when the test ends, so its timer is stopped before the
    // teardown.
    w->tmrEXEC->stop();
}

// The failing xp_servicecontrol must stay invisible to the user: open() would report a message box
// as a failure.
TEST_F(ExecJobServerTest, WithoutServiceControlTheServiceListTellsTheAgentRuns)
{
    TfrmObject *form = connect(R"(
rule exact: exec master.dbo.xp_servicecontrol 'QUERYSTATE', 'SQLServerAgent'
  error: 2812, 62, 16, 1, Could not find stored procedure 'master.dbo.xp_servicecontrol'.
rule contains: from sys.dm_server_services
  result: status_desc nvarchar(256)
  row: N'Running'
)");
    ASSERT_TRUE(form);
    QPointer<TfrmExecJOB> w = open(form);
    ASSERT_TRUE(w);
    const QStringList sent = statements();
    // One statement more than usual: the service list is read at index 3, right after the failed
    // call, and the steps come last.
    ASSERT_EQ(sent.size(), 5) << sent.join("\n").toStdString();
    EXPECT_TRUE(sent[3].startsWith("select status_desc from sys.dm_server_services")) << sent[3].toStdString();
}

} // namespace
