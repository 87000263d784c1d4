/*
 * Checks the job execution monitor on two levels. The first group calls the polling functions
 * directly with made-up history rows and compares the lines, the watermark and the end flag they
 * return. The second opens TfrmExecJOB over a scripted connection: rules supply the server's
 * answers, the script's log keeps what was sent, and MessagesDuring collects the message boxes.
 * The fixture stretches the window's timer to a day, so a poll normally happens when a test calls
 * for it. Its open, start, tick and close helpers clear the log first, so sent() and countSent()
 * speak of the latest action.
 */
#include "../core/modal.h"
#include "connection/testhelpers.h"
#include "editors/golden.h"

#include "core/zkstdctl.h"
#include "core/dsqlserver.h"
#include "core/zksub.h"
#include "editorcontrol/edcontrol_settings.h"
#include "jobs/fexecjob.h"
#include "sqleditor/zkmemo.h"

#include <QMdiSubWindow>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// --- The poll step ---------------------------------------------------------------

// A history row; its message names its id unless given.
TJobHistoryRow row(int id, int date, int time, const QString &step = QStringLiteral("売上集計"), int status = 1,
                   int duration = 12, const QString &message = QString())
{
    // The default message "#31" for id 31 is what lets shownIds() find the row again: a poll
    // result carries finished text lines, not the rows behind them.
    return TJobHistoryRow{id,   step,    message.isEmpty() ? QStringLiteral("#%1").arg(id) : message, status, date,
                          time, duration};
}

// The ids of the rows the lines show, in log order (by their messages).
QList<int> shownIds(const TJobPollResult &result)
{
    // Works on rows built with the default message. The date, step, status and blank lines do not
    // start with "#" and are skipped; "#31" loses its first character and becomes 31.
    QList<int> ids;
    for (const QString &line : result.Lines)
        if (line.startsWith(QLatin1Char('#')))
            ids << line.mid(1).toInt();
    return ids;
}

// One poll: the state before it, what the server answered, and the state expected after it.
struct PollCase
{
    const char *name;
    // Date, time, highest id shown and whether the log has text, as they stand before the poll.
    TJobRunWatch watch;
    QList<TJobHistoryRow> rows;
    int status;
    QList<int> shown; // ids in the order of the log
    // The id the next poll would start from; it keeps its old value when the poll shows no row.
    int lastId;
    bool ended;
};

// A row has to pass two tests to be shown: it lies at or after the watermark, and its id is above
// the last one shown. The cases vary one of these at a time, then the job's state.
TEST(JobPollStep, ShowsEachRowOfTheRunOnceInInstanceOrder)
{
    // Dates and times are plain integers, so 93000 is 09:30:00 without its leading zero. The -1
    // means that no row has been shown yet.
    const TJobRunWatch start{20240501, 93000, -1, false};
    // Pairs with the row of 20240502 at time 5, which is 00:00:05. Its time is far below 235950,
    // so the date has to be compared first; comparing times alone would drop the row.
    const TJobRunWatch lateEvening{20240501, 235950, -1, false};
    // A run already under way. Rows 31 and 32 still satisfy the date and time, so the id 32 is
    // what keeps them from being written twice.
    const TJobRunWatch shownUpTo32{20240501, 93000, 32, true};
    // The run counts as ended when the job is idle and the log holds text, with rows from the same
    // poll included. Idle over an empty log goes on polling, since a job that was just asked to
    // start may not have left the idle state yet.
    const QList<PollCase> cases = {
        {"earlier runs before the watermark are never shown",
         start,
         {row(10, 20240501, 92959), row(11, 20240430, 235959)},
         1,
         {},
         -1,
         false},
        {"a row at the watermark's date and time is shown", start, {row(12, 20240501, 93000)}, 1, {12}, 12, false},
        {"a step after midnight carries the next date", lateEvening, {row(13, 20240502, 5)}, 1, {13}, 13, false},
        {"several rows at once", start, {row(21, 20240501, 93000), row(22, 20240501, 93012)}, 1, {21, 22}, 22, false},
        {"rows out of order are shown in instance order and keep the highest",
         start,
         {row(32, 20240501, 93012), row(31, 20240501, 93000)},
         1,
         {31, 32},
         32,
         false},
        {"a row shown before is not shown again",
         shownUpTo32,
         {row(31, 20240501, 93000), row(32, 20240501, 93012)},
         1,
         {},
         32,
         false},
        {"idle before the first row keeps polling", start, {}, kJobIdle, {}, -1, false},
        {"idle with text ends the run", shownUpTo32, {}, kJobIdle, {}, 32, true},
        {"the last rows and idle in one poll end the run", start, {row(41, 20240501, 93000)}, kJobIdle, {41}, 41, true},
        {"running with text goes on", shownUpTo32, {}, 1, {}, 32, false},
    };
    for (const PollCase &c : cases) {
        SCOPED_TRACE(c.name);
        const TJobPollResult r = JobPollStep(c.rows, c.status, c.watch);
        EXPECT_EQ(shownIds(r), c.shown);
        EXPECT_EQ(r.Watch.LastInstanceId, c.lastId);
        EXPECT_EQ(r.Ended, c.ended);
        // A poll moves the id forward but leaves the date and time alone: they mark the start of
        // the run, and later polls compare against the same start.
        EXPECT_EQ(r.Watch.LastRunDate, c.watch.LastRunDate);
        EXPECT_EQ(r.Watch.LastRunTime, c.watch.LastRunTime);
    }
}

// A row gives four lines: date and time with duration, step, status, message. A blank line goes in
// front when the log already has text, so two rows in an empty log make 4 + 1 + 4 = 9 lines.
TEST(JobPollStep, WritesFiveLinesPerRowWithABlankLineBetweenRows)
{
    const TJobRunWatch start{20240501, 93000, -1, false};
    // Durations are packed like times: 105 is one minute five seconds, not 105 seconds, and
    // 1230405 is 123 hours, 4 minutes, 5 seconds. The hours may take more than two digits.
    const TJobPollResult r = JobPollStep(
        {row(1, 20240501, 93000, QStringLiteral("売上集計"), 1, 105, QStringLiteral("ステップは成功しました。")),
         row(2, 20240501, 93145, QStringLiteral("集計ファイル出力"), 0, 1230405, QStringLiteral("失敗しました。"))},
        kJobStatusUnknown, start);
    EXPECT_EQ(r.Lines, (QStringList{"2024/05/01 09:30:00 (00:01:05 経過)", "実行ステップ : 売上集計", "状態 : 成功",
                                    "ステップは成功しました。", "", "2024/05/01 09:31:45 (123:04:05 経過)",
                                    "実行ステップ : 集計ファイル出力", "状態 : 失敗", "失敗しました。"}));
    // This flag is how the next poll learns that a separator is due, because the step function
    // itself gets no look at the log.
    EXPECT_TRUE(r.Watch.LogHasText);

    // A log that holds text already gets a blank line before the next row.
    const TJobPollResult next = JobPollStep({row(3, 20240501, 93200)}, kJobStatusUnknown, r.Watch);
    // Stops the test here if nothing came back, since first() must not be called on an empty list.
    ASSERT_FALSE(next.Lines.isEmpty());
    EXPECT_EQ(next.Lines.first(), "");
}

// A restart keeps the last id, takes the new date and time and treats the log as empty. Keeping
// the id matters when two runs begin close together.
TEST(JobPollStep, ARestartShowsOnlyRowsNewerThanTheLastRun)
{
    const TJobRunWatch ended{20240501, 93000, 1203, true};
    const TJobRunWatch again = JobRunRestart(ended, 20240501, 100000);
    EXPECT_EQ(again.LastInstanceId, 1203);
    EXPECT_FALSE(again.LogHasText);
    EXPECT_EQ(again.LastRunTime, 100000);
    // Row 1203 sits exactly on the new watermark of 100000 and would pass by time; it is left out
    // because its id was shown in the run before. Row 1204 remains.
    const TJobPollResult r = JobPollStep({row(1203, 20240501, 100000), row(1204, 20240501, 100001)}, kJobIdle, again);
    // The first row of the new log has no blank line before it.
    ASSERT_EQ(r.Lines.size(), 4);
    // The 12 seconds are the default duration of row().
    EXPECT_EQ(r.Lines.first(), "2024/05/01 10:00:01 (00:00:12 経過)");
    EXPECT_EQ(r.Watch.LastInstanceId, 1204);
    // The log was empty before this poll, so the end is recognised from the text that row 1204 has
    // just added.
    EXPECT_TRUE(r.Ended);
}

TEST(JobPollStep, DatesTimesDurationsAndStatusTexts)
{
    // Short values are padded to six digits, so 5 reads 00:00:05. Seven digits widen the hours
    // instead of being cut: 1000000 reads 100:00:00.
    const QList<QPair<int, QString>> times = {{93000, "09:30:00"},  {0, "00:00:00"},        {5, "00:00:05"},
                                              {235959, "23:59:59"}, {1000000, "100:00:00"}, {1230405, "123:04:05"}};
    for (const auto &t : times)
        EXPECT_EQ(JobRunTimeText(t.first), t.second) << t.first;
    EXPECT_EQ(JobRunDateText(20240501), "2024/05/01");
    EXPECT_EQ(JobRunDateText(20251231), "2025/12/31");
    // The position in this list is the status number, 0 for failed up to 4 for running.
    const QStringList statuses = {"失敗", "成功", "再試行", "キャンセル", "実行中"};
    for (int i = 0; i < statuses.size(); ++i)
        EXPECT_EQ(JobRunStatusText(i), statuses[i]);
    // A number outside the list is shown as unknown together with its value, so the log still
    // tells what the server sent.
    EXPECT_EQ(JobRunStatusText(7), "不明 (7)");

    int date = 0;
    int time = 0;
    // The two texts have the shape of the server's CONVERT styles 112 and 114. The colons go and
    // so do the milliseconds: "09:30:05:123" becomes 93005.
    ASSERT_TRUE(ParseJobWatermark(QStringLiteral("20240501"), QStringLiteral("09:30:05:123"), date, time));
    EXPECT_EQ(date, 20240501);
    EXPECT_EQ(time, 93005);
    // An empty date makes the parse fail, and the date read before must still be there afterwards.
    EXPECT_FALSE(ParseJobWatermark(QString(), QStringLiteral("09:30:05:123"), date, time));
    EXPECT_EQ(date, 20240501);
}

// --- The window on the demo catalogue ---------------------------------------------------

const QString kDemoJob = QStringLiteral("売上集計バッチ");
// The same id stands in the scripted job rows, so a test can follow it from the job's row into the
// parameters of later statements.
const QString kDemoJobId = QStringLiteral("3F2504E0-4F89-41D3-9A0C-0305E82C3301");

// The demo job running: its state reads "executing" until a test says idle.
const char *const kRunningRules = R"(
rule exact: exec msdb.dbo.sp_help_job @job_aspect = N'JOB', @job_id = @P1
  result: job_id uniqueidentifier, originating_server nvarchar(30), name nvarchar(128), enabled tinyint, description nvarchar(512), start_step_id int, category nvarchar(128), owner nvarchar(128), notify_level_eventlog int, notify_level_email int, notify_level_netsend int, notify_level_page int, notify_email_operator nvarchar(128), notify_netsend_operator nvarchar(128), notify_page_operator nvarchar(128), delete_level int, date_created datetime, date_modified datetime, version_number int, last_run_date int, last_run_time int, last_run_outcome int, next_run_date int, next_run_time int, next_run_schedule_id int, current_execution_status int, current_execution_step nvarchar(128), current_retry_attempt int, has_step int, has_schedule int, has_target int, type int
  row: '3F2504E0-4F89-41D3-9A0C-0305E82C3301', N'(local)', N'売上集計バッチ', 1, N'', 1, N'', N'zkdemo', 2, 0, 0, 0, N'', N'', N'', 0, '2025-01-06 10:00:00', '2025-01-06 10:00:00', 2, 0, 0, 0, 0, 0, 0, 1, N'1 (売上集計)', 0, 2, 1, 1, 1
)";

// Fixture for the monitor window. The helpers return the messages shown during an action, which
// lets a test check the messages, the statements and the window's state side by side.
class ExecJobTest : public ConnectionWindowTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first, as logon() works on what it prepares.
        ConnectionWindowTest::SetUp();
        form = logon();
    }
    // Opens the monitor; null when it refused (the messages shown in `shown`).
    TfrmExecJOB *open(const QString &job, QStringList *shown = nullptr, bool *aborted = nullptr)
    {
        script->ClearLog();
        TfrmExecJOB *w = nullptr;
        // A monitor that refuses to open throws EAbort from its constructor. The assignment to w
        // is then never reached, so w stays null and the flag tells a refusal from other results.
        bool abort = false;
        const QStringList messages = MessagesDuring([&] {
            try {
                w = new TfrmExecJOB(form, job);
            } catch (const EAbort &) {
                abort = true;
            }
        });
        if (shown)
            *shown = messages;
        if (aborted)
            *aborted = abort;
        // 24 * 3600 * 1000 is 86,400,000 milliseconds, far longer than a test runs and still
        // within an int.
        if (w)
            // The tests tick the timer themselves.
            w->tmrEXEC->setInterval(24 * 3600 * 1000);
        processEvents();
        return w;
    }
    // Starts the job; the messages shown meanwhile.
    QStringList start(TfrmExecJOB *w)
    {
        // An EAbort from the click is swallowed below. A test sees a refused start in the returned
        // messages and in the window's state.
        script->ClearLog();
        return MessagesDuring([&] {
            try {
                w->btnExecClick();
            } catch (const EAbort &) {
            }
        });
    }
    // Calls the timer's handler directly, so it runs even when the timer is stopped; the handler
    // itself has to notice that nothing is being followed.
    QStringList tick(TfrmExecJOB *w)
    {
        script->ClearLog();
        return MessagesDuring([&] { w->tmrEXECTimer(); });
    }
    // Closes the window answering the question (if one comes) with `answer`.
    QStringList close(TfrmExecJOB *w, const QString &answer = QStringLiteral("Yes"))
    {
        script->ClearLog();
        // The first answer goes to the question whether to stop the job, the OK to the box that
        // may follow: the notice that it was stopped, or the server's error.
        const QStringList shown = MessagesDuring([&] { w->Close(); }, {answer, QStringLiteral("OK")});
        // Lets pending events run before the caller looks, so that a QPointer can tell whether the
        // window is gone.
        processEvents();
        return shown;
    }
    // The statements and call parameters sent since the log was cleared.
    QStringList sent() const
    {
        // Keeps batches and remote procedure calls and leaves out SET TEXTSIZE, so that counts and
        // indexes refer to the monitor's own statements. Parameters follow the text after " | ".
        QStringList out;
        for (const TScriptEntry &e : script->Log())
            if ((e.kind == TScriptEntry::Batch || e.kind == TScriptEntry::Rpc)
                && !e.text.startsWith(QLatin1String("SET TEXTSIZE")))
                out << (e.params.isEmpty() ? e.text : e.text + QStringLiteral(" | ") + e.params);
        return out;
    }
    // Counts statements that contain the part, not occurrences: a statement naming it twice counts
    // once.
    int countSent(const QString &part) const
    {
        int n = 0;
        for (const QString &s : sent())
            n += s.contains(part) ? 1 : 0;
        return n;
    }
    // The log's lines joined by CR LF.
    QString log(TfrmExecJOB *w) const { return w->txtLog->Lines()->SaveStrings().join("\r\n"); }

    // The connection window on which the monitors are opened. Two monitors on it share one
    // connection, which is what the once-per-job rule depends on.
    TfrmObject *form = nullptr;
};

// Covers the state of a freshly opened monitor, the statements that lead there, and the refusal to
// open a second one for the same job.
TEST_F(ExecJobTest, OpensOnTheJobWithItsStepsAndStartStepOncePerJobAndConnection)
{
    QPointer<TfrmExecJOB> w = open(kDemoJob);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), "ジョブ実行 - 売上集計バッチ @ srv1.SalesDB");
    EXPECT_EQ(w->GetTaskCaption(), kDemoJob);
    EXPECT_EQ(w->HelpContext(), 51400);
    EXPECT_EQ(w->job_id, kDemoJobId);
    // No history row has been shown, so the first poll will ask for ids above -1.
    EXPECT_EQ(w->last_instance_id, -1);
    EXPECT_FALSE(w->FCheckEndExecFlg);
    EXPECT_FALSE(w->Following());
    EXPECT_TRUE(w->btnExec->isEnabled());
    ASSERT_EQ(w->cmbstep->count(), 2);
    EXPECT_EQ(w->cmbstep->itemText(1), "集計ファイル出力");
    EXPECT_EQ(w->cmbstep->currentIndex(), 0);
    EXPECT_FALSE(w->cmbstep->isEnabled());
    EXPECT_TRUE(w->txtLog->ReadOnly());
    // A log shows no marks of an edited text (line ends, [EOF]).
    const TEditorMarks *marks = w->txtLog->Marks();
    EXPECT_FALSE(marks->EofMark()->Visible());
    EXPECT_FALSE(marks->RetMark()->Visible());
    EXPECT_TRUE(w->isVisible());
    const QStringList statements = sent();
    // The opening takes four statements in a fixed order: the job's row, the instance name, the
    // agent's state, the steps. The first supplies the id that the last one binds.
    ASSERT_EQ(statements.size(), 4) << statements.join("\n").toStdString();
    EXPECT_EQ(statements[0], "select * from msdb.dbo.sysjobs where name = @P1 | @P1 nvarchar(4000) = N'売上集計バッチ'")
        << statements[0].toStdString();
    EXPECT_EQ(statements[1], "select SERVERPROPERTY('InstanceName')");
    EXPECT_EQ(statements[2], "exec master.dbo.xp_servicecontrol 'QUERYSTATE', 'SQLServerAgent'");
    // Compares the end alone: what counts is that the steps are looked up by the id read from the
    // job's row, not by name.
    EXPECT_TRUE(statements[3].endsWith("where job.job_id = @P1 | @P1 nvarchar(4000) = N'" + kDemoJobId + "'"))
        << statements[3].toStdString();

    // A second monitor of the job on this connection: the first comes to the front.
    const int windows = area()->subWindowList().size();
    bool aborted = false;
    QStringList shown;
    // The second constructor aborts without a message and without a statement, so the open monitor
    // must be found before the server is asked.
    EXPECT_EQ(open(kDemoJob, &shown, &aborted), nullptr);
    EXPECT_TRUE(aborted);
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_EQ(area()->subWindowList().size(), windows);
    EXPECT_EQ(area()->activeSubWindow(), w->MDIFrame());
}

TEST_F(ExecJobTest, RefusesAJobItCannotReadWithoutAWindow)
{
    const int windows = area()->subWindowList().size();
    // This rule answers "nojob" with columns but no row. The second name does not match its
    // parameter, so the loop covers both an empty answer and an unanswered query; both must end in
    // the same message.
    rules(R"(
rule exact: select * from msdb.dbo.sysjobs where name = @P1
  params: ^@P1 = N'nojob'$
  result: job_id uniqueidentifier, name nvarchar(128)
)");
    for (const char *job : {"nojob", "no rule answers this one"}) {
        SCOPED_TRACE(job);
        QStringList shown;
        bool aborted = false;
        EXPECT_EQ(open(QString::fromUtf8(job), &shown, &aborted), nullptr);
        EXPECT_TRUE(aborted);
        EXPECT_EQ(shown, QStringList{"定義情報を読み込めませんでした。"});
        // The job is read before the agent is asked about, so a job that cannot be read ends the
        // opening early.
        EXPECT_EQ(countSent("xp_servicecontrol"), 0);
        processEvents();
        // The count is back where it was: a constructor that aborts must leave no empty frame in
        // the MDI area.
        EXPECT_EQ(area()->subWindowList().size(), windows);
    }
}

// One state of the agent service: the rules that produce it, whether the window opens, and which
// of the two sources are asked.
struct AgentCase
{
    const char *name;
    QList<const char *> rules; // loaded over the earlier cases' rules, which they override
    bool opens;
    bool asksServiceControl;
    bool readsServiceList;
};

// xp_servicecontrol is asked first on a default instance, the service list when that fails or the
// instance is named. An agent known to be stopped keeps the window shut; when neither source
// answers, the window opens and leaves the verdict to the start.
TEST_F(ExecJobTest, TheAgentServiceDecidesWhetherTheWindowOpens)
{
    const char *const kStopped = R"(
rule exact: exec master.dbo.xp_servicecontrol 'QUERYSTATE', 'SQLServerAgent'
  result: [Current Service State] nvarchar(20)
  row: N'Stopped.'
)";
    const char *const kServiceControlFails = R"(
rule exact: exec master.dbo.xp_servicecontrol 'QUERYSTATE', 'SQLServerAgent'
  error: 2812, 62, 16, 1, Could not find stored procedure 'master.dbo.xp_servicecontrol'.
)";
    // An instance name in the answer is what sends the monitor straight to the service list.
    const char *const kNamed = R"(
rule exact: select SERVERPROPERTY('InstanceName')
  result: '' sql_variant
  row: 'SQL2019'
)";
    const char *const kListRunning = R"(
rule contains: from sys.dm_server_services
  result: status_desc nvarchar(256)
  row: N'Running'
)";
    const char *const kListStopped = R"(
rule contains: from sys.dm_server_services
  result: status_desc nvarchar(256)
  row: N'Stopped'
)";
    const char *const kListFails = R"(
rule contains: from sys.dm_server_services
  error: 300, 1, 14, 1, VIEW SERVER STATE permission was denied on object 'server', database 'master'.
)";
    // The order of the cases matters, because rules stay loaded from one case to the next. The
    // third and fourth load just a service list answer and rely on the xp_servicecontrol failure
    // set up by the second; moved to the front, they would test something else.
    const QList<AgentCase> cases = {
        {"a stopped agent", {kStopped}, false, true, false},
        {"xp_servicecontrol fails: the service list says running",
         {kServiceControlFails, kListRunning},
         true,
         true,
         true},
        {"xp_servicecontrol fails: the service list says stopped", {kListStopped}, false, true, true},
        {"both fail: the start will tell", {kListFails}, true, true, true},
        {"a named instance asks the service list only", {kNamed, kListRunning}, true, false, true},
    };
    for (const AgentCase &c : cases) {
        SCOPED_TRACE(c.name);
        for (const char *text : c.rules)
            rules(text);
        QStringList shown;
        QPointer<TfrmExecJOB> w = open(kDemoJob, &shown);
        EXPECT_EQ(bool(w), c.opens);
        // open() cleared the log on entry, so these counts cover this case's opening and nothing
        // from the case before.
        EXPECT_EQ(countSent("xp_servicecontrol"), c.asksServiceControl ? 1 : 0);
        EXPECT_EQ(countSent("sys.dm_server_services"), c.readsServiceList ? 1 : 0);
        if (c.opens)
            EXPECT_TRUE(shown.isEmpty()) << shown.join("\n").toStdString();
        else
            // (The message box shows CR LF as one line break.)
            EXPECT_EQ(shown,
                      QStringList{"SQL Server Agentサービスが起動されていないため、\nジョブを実行することができま"
                                  "せん。"});
        // The next case opens the same job on the same connection, and a monitor still open would
        // make that opening abort. For a refused case the pointer is null and the delete does
        // nothing.
        delete w.data();
        processEvents();
    }
}

TEST_F(ExecJobTest, ARunOfTheDemoJobIsFollowedToItsEnd)
{
    TfrmExecJOB *w = open(kDemoJob);
    ASSERT_TRUE(w);
    // The click starts the job and polls at once. Here the history and the idle state arrive in
    // that one poll, so the end message already appears during the click.
    const QStringList shown = start(w);
    EXPECT_EQ(shown, QStringList{"実行を終了しました。"});
    const QStringList statements = sent();
    // Server clock, start, history, job state. The clock has to be read before the start, or a
    // quick first step could fall before the watermark and be left out of the log.
    ASSERT_EQ(statements.size(), 4) << statements.join("\n").toStdString();
    EXPECT_EQ(statements[0], "select CONVERT(varchar(20), getdate(), 112), CONVERT(varchar(20), getdate(), 114)");
    EXPECT_EQ(statements[1], "EXEC msdb.dbo.sp_start_job N'売上集計バッチ', NULL, NULL, N'売上集計'");
    // The watermark and the last row's id go as integers.
    EXPECT_TRUE(QRegularExpression("@P1 nvarchar\\(\\d+\\) = N'" + kDemoJobId
                                   + "', @P2 \\w*int = -1, @P3 \\w*int = 20251213, @P4 \\w*int = 20251213, "
                                     "@P5 \\w*int = 93000$")
                    .match(statements[2])
                    .hasMatch())
        << statements[2].toStdString();
    EXPECT_TRUE(statements[3].startsWith("exec msdb.dbo.sp_help_job  @job_aspect = N'JOB', @job_id = @P1"));
    EXPECT_EQ(w->last_run_date, 20251213);
    EXPECT_EQ(w->last_run_time, 93000);
    // The highest id of the three rows, the value a further run would start above.
    EXPECT_EQ(w->last_instance_id, 1203);
    EXPECT_FALSE(w->Following());
    EXPECT_TRUE(w->btnExec->isEnabled());
    const QStringList lines = log(w).split("\r\n");
    // Three rows of four lines and two blank lines between them make 14. The third row therefore
    // starts at index 10, with its step at 11 and its status at 12.
    ASSERT_EQ(lines.size(), 14) << log(w).toStdString();
    EXPECT_EQ(lines[0], "2025/12/13 09:30:00 (00:00:12 経過)");
    EXPECT_EQ(lines[1], "実行ステップ : 売上集計");
    EXPECT_EQ(lines[2], "状態 : 成功");
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[11], "実行ステップ : (ジョブ結果)");
    EXPECT_EQ(lines[12], "状態 : 成功");

    // Closed once the run ended: no question, nothing sent.
    QPointer<TfrmExecJOB> gone = w;
    // With the run over, closing neither asks nor stops anything, and the window really goes away.
    EXPECT_TRUE(close(w).isEmpty());
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_FALSE(gone);
}

TEST_F(ExecJobTest, ReopensAtTheSizeItWasClosedAt)
{
    TfrmExecJOB *w = open(kDemoJob);
    ASSERT_TRUE(w);
    // Makes the frame differ from the size it opened at, so that a window reopening at its default
    // size would fail the comparison.
    w->MDIFrame()->resize(w->MDIFrame()->size() + QSize(140, 90));
    processEvents();
    // Measured after the events have run, when the inner window has followed its frame.
    const QSize size = w->size();
    close(w);
    w = open(kDemoJob);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->size(), size);
}

TEST_F(ExecJobTest, ARefusedStartIsToldAndTheWindowStaysReady)
{
    TfrmExecJOB *w = open(QStringLiteral("週次バックアップ"));
    ASSERT_TRUE(w);
    const QStringList shown = start(w);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.first().contains("実行要求は拒否されました")) << shown.first().toStdString();
    // After a refused start no history is read, so the log cannot fill with rows of a run that did
    // not begin.
    EXPECT_EQ(countSent("sysjobhistory"), 0);
    EXPECT_FALSE(w->Following());
    EXPECT_TRUE(w->btnExec->isEnabled());
}

// The job is stopped only on a Yes, however often the user closes and
// answers No before.
TEST_F(ExecJobTest, ClosingWhileFollowingStopsTheJobOnlyOnYes)
{
    // These rules keep the job's state at 1, executing. Without them the first poll would find the
    // job idle and end the run, and closing would no longer ask.
    rules(kRunningRules);
    QPointer<TfrmExecJOB> w = open(kDemoJob);
    ASSERT_TRUE(w);
    EXPECT_TRUE(start(w).isEmpty());
    ASSERT_TRUE(w->Following());
    EXPECT_FALSE(w->btnExec->isEnabled());

    // Two rounds show that a No is not remembered: the question comes again, nothing is sent, and
    // the run is still followed.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_EQ(close(w, QStringLiteral("No")), QStringList{"実行を中断しますか？"});
        ASSERT_TRUE(w);
        EXPECT_TRUE(w->Following());
        EXPECT_TRUE(sent().isEmpty());
    }

    // The Yes sends one stop statement, and the notice follows after it.
    EXPECT_EQ(close(w), (QStringList{"実行を中断しますか？", "実行を中断しました。"}));
    EXPECT_EQ(sent(), QStringList{"EXEC msdb.dbo.sp_stop_job N'売上集計バッチ'"});
    EXPECT_FALSE(w);
}

TEST_F(ExecJobTest, YesStopsTheJobAndSaysSo)
{
    rules(kRunningRules);
    // Here the test gives the stop its own answer, a plain row count without an error, which has
    // to be enough for the notice and the closing.
    rules("rule exact: EXEC msdb.dbo.sp_stop_job N'売上集計バッチ'\n  rowcount: 0\n");
    QPointer<TfrmExecJOB> w = open(kDemoJob);
    ASSERT_TRUE(w);
    start(w);
    EXPECT_EQ(close(w), (QStringList{"実行を中断しますか？", "実行を中断しました。"}));
    EXPECT_EQ(sent(), QStringList{"EXEC msdb.dbo.sp_stop_job N'売上集計バッチ'"});
    EXPECT_FALSE(w);
}

// A refused stop leaves the job running: the server's message is shown and
// the window stays, following the job; a later close asks again.
TEST_F(ExecJobTest, ARefusedStopIsToldAndTheJobFollowedOn)
{
    rules(kRunningRules);
    // Makes the server refuse the stop while the job's state goes on reading as executing.
    rules("rule exact: EXEC msdb.dbo.sp_stop_job N'売上集計バッチ'\n"
          "  error: 229, 5, 14, 1, The EXECUTE permission was denied on the object 'sp_stop_job', database 'msdb', "
          "schema 'dbo'.\n");
    QPointer<TfrmExecJOB> w = open(kDemoJob);
    ASSERT_TRUE(w);
    start(w);
    const QStringList shown = close(w);
    ASSERT_EQ(shown.size(), 2) << shown.join("\n").toStdString();
    EXPECT_EQ(shown.first(), "実行を中断しますか？");
    EXPECT_TRUE(shown.last().contains("The EXECUTE permission was denied on the object 'sp_stop_job'"))
        << shown.last().toStdString();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->Following());
    EXPECT_FALSE(w->btnExec->isEnabled());
    // The failed close itself polls nothing; the history is read again with the tick below.
    EXPECT_EQ(countSent("sysjobhistory"), 0);
    // The monitor goes on: the next tick polls.
    tick(w);
    EXPECT_EQ(countSent("sysjobhistory"), 1);
    EXPECT_EQ(close(w, QStringLiteral("No")), QStringList{"実行を中断しますか？"});
    EXPECT_TRUE(w);
}

TEST_F(ExecJobTest, AFailingPollIsToldOnceAndStopsFollowing)
{
    rules(kRunningRules);
    // The error applies to a poll that binds 1203, so the first poll, binding -1, still succeeds
    // and fills the log. The comma after 1203 keeps a longer number from matching.
    rules(R"(
rule contains: from msdb.dbo.sysjobhistory where job_id = @P1 and instance_id > @P2
  params: @P2 = 1203,
  error: 229, 5, 14, 1, The SELECT permission was denied on the object 'sysjobhistory', database 'msdb', schema 'dbo'.
)");
    TfrmExecJOB *w = open(kDemoJob);
    ASSERT_TRUE(w);
    EXPECT_TRUE(start(w).isEmpty());
    EXPECT_EQ(w->last_instance_id, 1203);
    // Kept for comparison: the failing poll must add nothing to the log.
    const QString before = log(w);

    const QStringList shown = tick(w);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.first().contains("The SELECT permission was denied")) << shown.first().toStdString();
    // Following ends with the first error; otherwise the same message box would come back at each
    // interval.
    EXPECT_FALSE(w->Following());
    EXPECT_TRUE(w->btnExec->isEnabled());
    EXPECT_EQ(log(w), before);
    // The timer is off: a late tick does nothing.
    EXPECT_TRUE(tick(w).isEmpty());
    EXPECT_TRUE(sent().isEmpty());
}

// The monitor shares its session with other windows. A tick that finds the session taken has to
// pass silently and leave the following switched on, so that a later tick can catch up.
TEST_F(ExecJobTest, ATickSendsNothingWhileTheSessionIsBusyOrHeld)
{
    rules(kRunningRules);
    TfrmExecJOB *w = open(kDemoJob);
    ASSERT_TRUE(w);
    start(w);
    ASSERT_TRUE(w->Following());
    TFDConnection *connection = form->dmSQLServer->Connection;

    // Held by another window (a plan being read).
    QObject holder;
    // The holder stands for another window; the session is released with the same object that took
    // it.
    connection->HoldSession(&holder);
    EXPECT_TRUE(tick(w).isEmpty());
    EXPECT_TRUE(sent().isEmpty());
    connection->ReleaseSession(&holder);

    // Ticks inside another statement's wait: the wait's loop runs timers.
    w->tmrEXEC->setInterval(5);
    w->tmrEXEC->start();
    int ticks = 0;
    // Counts the timer's own signals beside the monitor's handler. Without proof that ticks
    // occurred during the wait, finding no history statement would show nothing.
    const auto counter = QObject::connect(w->tmrEXEC, &QTimer::timeout, [&ticks] { ++ticks; });
    script->ClearLog();
    QStringList shown;
    // A wait of 300 ms against an interval of 5 ms leaves room for many ticks while the statement
    // is running.
    shown = MessagesDuring([&] { form->ExecuteSQL(QStringLiteral("waitfor delay '00:00:00.300'")); });
    // Back to the day-long interval, so the checks below are not disturbed by further ticks.
    w->tmrEXEC->setInterval(24 * 3600 * 1000);
    w->tmrEXEC->start();
    QObject::disconnect(counter);
    EXPECT_GT(ticks, 0);
    EXPECT_TRUE(shown.isEmpty()) << shown.join("\n").toStdString();
    EXPECT_EQ(countSent("waitfor delay"), 1);
    EXPECT_EQ(countSent("sysjobhistory"), 0) << sent().join("\n").toStdString();
    // Skipped ticks must not be taken for a failure or for the end of the run.
    EXPECT_TRUE(w->Following());

    // Free again: the tick polls.
    tick(w);
    EXPECT_EQ(countSent("sysjobhistory"), 1);
}

// --- Statements as sent --------------------------------------------------------------------

const char *const kOBrienRules = R"(
rule exact: select * from msdb.dbo.sysjobs where name = @P1
  params: ^@P1 = N'o''brien_load'$
  result: job_id uniqueidentifier, name nvarchar(128)
  row: 'A0000000-0000-0000-0000-00000000000B', N'o''brien_load'
rule contains: from msdb.dbo.sysjobsteps js
  params: ^@P1 = N'A0000000-0000-0000-0000-00000000000B'$
  result: step_name nvarchar(128), '' nvarchar(1)
  row: N'extract', N'0'
  row: N'load o''brien', N'1'
rule exact: select * from msdb.dbo.sysjobs where name = @P1
  params: ^@P1 = N'empty_job'$
  result: job_id uniqueidentifier, name nvarchar(128)
  row: 'A0000000-0000-0000-0000-00000000000E', N'empty_job'
rule contains: from msdb.dbo.sysjobsteps js
  params: ^@P1 = N'A0000000-0000-0000-0000-00000000000E'$
  result: step_name nvarchar(128), '' nvarchar(1)
rule regex: ^EXEC msdb\.dbo\.sp_(start|stop)_job N'
  rowcount: 0
rule exact: exec msdb.dbo.sp_help_job @job_aspect = N'JOB', @job_id = @P1
  result: current_execution_status int
  row: 1
)";

// Compares statements with recorded texts for names containing a quote: the job's and that of its
// start step. A quote left single would end the SQL string early.
TEST_F(ExecJobTest, StatementsTakeTheNameAsOpenedWithEveryQuoteDoubled)
{
    TGoldenFile golden(QStringLiteral(ZK_SOURCE_DIR "/tests/jobs/data/execjob.golden"));
    // The upper-case setting on: the name field shows the name in capitals,
    // the statements keep the job's own name.
    zkOption.UseLowerName = false;
    // The rules hold the job's state at executing and accept starts and stops of whatever name, so
    // the recorded texts alone decide whether the quoting is right.
    rules(kOBrienRules);
    QPointer<TfrmExecJOB> w = open(QStringLiteral("o'brien_load"));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->txtName->text(), "O'BRIEN_LOAD");
    // The second step carries the flag "1" in the rule's answer, so it is preselected; its name
    // holds a quote too.
    EXPECT_EQ(w->cmbstep->currentIndex(), 1);
    EXPECT_TRUE(golden.Matches("qryStep", w->qryStep->SQL()));
    EXPECT_TRUE(golden.Matches("qryRunhist", w->qryRunhist->SQL()));
    EXPECT_TRUE(golden.Matches("the job's row", sent().first()));

    start(w);
    ASSERT_TRUE(w->Following());
    // Index 0 is the query of the server's clock, index 1 the start.
    EXPECT_TRUE(golden.Matches("start at the start step", sent().at(1)));
    close(w, QStringLiteral("No"));
    // value(0) gives an empty string for an empty list, so a missing question fails the comparison
    // instead of the access. The log was cleared again by this close, and the text checked next
    // belongs to the Yes.
    EXPECT_EQ(close(w).value(0), "実行を中断しますか？");
    EXPECT_TRUE(golden.Matches("stop on a Yes after a No", sent().join("\r\n")));

    // The same job can be opened again because the Yes above closed its first monitor.
    w = open(QStringLiteral("o'brien_load"));
    ASSERT_TRUE(w);
    start(w);
    // The question and the notice, this time without a No beforehand.
    EXPECT_EQ(close(w).size(), 2);
    EXPECT_TRUE(golden.Matches("stop after asking", sent().join("\r\n")));

    w = open(QStringLiteral("empty_job"));
    ASSERT_TRUE(w);
    // A job without steps leaves the list empty, and the start statement has to be built without a
    // step name to read.
    EXPECT_EQ(w->cmbstep->count(), 0);
    start(w);
    EXPECT_TRUE(golden.Matches("start without steps", sent().at(1)));
}

} // namespace
