// The job list: its statements per server version, the lists as loaded,
// the commands' enabling, delete with retry passes, script files and the
// workbook of the selected jobs.

#include "jobs/fjoblist.h"

#include "admin/listwindowfixture.h"
#include "connection/fobject_delete.h"
#include "controls/zkcomctrls.h"
#include "core/zkactions.h"
#include "core/zksub_files.h"
#include "jobs/fjob.h"
#include "jobs/jobs_register.h"
#include "platform/rtl/exceptions.h"
#include "support/stop/stopwhenheld.h"
#include "support/xlsx/xlsxread.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>

namespace {

// The ids of the two demo jobs: kId1 belongs to 売上集計バッチ, kId2 to 週次バックアップ. They are written
// without braces, as the list and the statements use them.
const QString kId1 = QStringLiteral("3F2504E0-4F89-41D3-9A0C-0305E82C3301");
const QString kId2 = QStringLiteral("8C1D7A52-6B3E-4C9F-A2D4-5E6F7A8B9C0D");

// The first argument of the schedule functions is the server version. From 9 on a schedule is
// addressed by its own id; for 8 it is addressed by the owning job's id and the schedule's name.
// In names a quote is doubled, so O'Neil's becomes O''Neil''s, while the line break and the
// bracket pass unchanged.
TEST(JobListStatementsTest, TextsAsTheServerReadsThem)
{
    const struct
    {
        QString got, want;
    } cases[] = {
        {JobEnableSQL(kId1, true), "EXEC msdb.dbo.sp_update_job @job_id = '" + kId1 + "', @enabled = 1"},
        {JobEnableSQL(kId1, false), "EXEC msdb.dbo.sp_update_job @job_id = '" + kId1 + "', @enabled = 0"},
        {ScheduleEnableSQL(9, "12", "4時間ごと", QString(), false),
         "EXEC msdb.dbo.sp_update_schedule @schedule_id =12, @enabled = 0"},
        {ScheduleEnableSQL(8, "12", "O'Neil's\r\n]x", kId2, true),
         "EXEC msdb.dbo.sp_update_jobschedule @job_id = '" + kId2 + "', @name = N'O''Neil''s\r\n]x', @enabled = 1"},
        {JobDeleteSQL(kId1, 8), "EXEC msdb.dbo.sp_delete_job @job_id = '" + kId1 + "'"},
        {JobDeleteSQL(kId1, 15), "EXEC msdb.dbo.sp_delete_job @job_id = '" + kId1 + "', @delete_unused_schedule = 0"},
        {ScheduleDeleteSQL(9, "11", "毎週月水金", QString(), false), "EXEC msdb.dbo.sp_delete_schedule 11, NULL, 0"},
        {ScheduleDeleteSQL(15, "11", "毎週月水金", QString(), true), "EXEC msdb.dbo.sp_delete_schedule 11, NULL, 1"},
        {ScheduleDeleteSQL(8, "11", "毎週'月水金", kId1, true),
         "EXEC msdb.dbo.sp_delete_jobschedule '" + kId1 + "', NULL, N'毎週''月水金'"},
        {JobScheduleListSQL(9), "EXEC msdb.dbo.sp_help_schedule"},
        {JobScheduleListSQL(8), "EXEC msdb.dbo.sp_help_jobschedule NULL, :JOBNAME"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.got, c.want);
}

// A schedule id goes in as a number: whatever else a row holds is refused
// before a statement is built.
TEST(JobListStatementsTest, ScheduleIdsGoInAsNumbers)
{
    // None of these is a plain whole number: one has a statement behind it, the others an inner
    // blank, a hex prefix, brackets or nothing at all.
    for (const QString &id : {QStringLiteral("12; drop table x"), QStringLiteral("1 2"), QStringLiteral("0x10"),
                              QStringLiteral("[12]"), QString()}) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_THROW(ScheduleEnableSQL(9, id, "s", QString(), true), Exception);
        EXPECT_THROW(ScheduleDeleteSQL(15, id, "s", QString(), false), Exception);
    }
    // Blanks around the number are allowed and do not reach the statement, unlike the blank inside
    // "1 2" above.
    EXPECT_EQ(ScheduleDeleteSQL(9, " 11 ", "s", QString(), false), "EXEC msdb.dbo.sp_delete_schedule 11, NULL, 0");
}

// The date is read as yyyymmdd and the time as hhmmss without its leading zeros: 93000 is 09:30:00
// and 5 is 00:00:05. A date of 0 or an empty one means that the job never ran and gives an empty
// text.
TEST(JobListStatementsTest, LastRunText)
{
    const struct
    {
        const char *date, *time, *want;
    } cases[] = {
        {"0", "0", ""},
        {"", "", ""},
        {"20251213", "93000", "2025/12/13 09:30:00"},
        {"20251213", "235959", "2025/12/13 23:59:59"},
        {"20250101", "5", "2025/01/01 00:00:05"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(JobLastRunText(c.date, c.time), QString::fromUtf8(c.want)) << c.date << " " << c.time;
        // The integers as the list reads them give the same text.
        EXPECT_EQ(JobLastRunText(QString::fromLatin1(c.date).toInt(), QString::fromLatin1(c.time).toInt()),
                  QString::fromUtf8(c.want))
            << c.date << " " << c.time;
    }
}

// Five jobs, the three middle ones for the delete tests.
const char *kFiveJobs = R"(
rule contains: select job.name, SUSER_SNAME(job.owner_sid), Cat.name, job.enabled, job.date_created,
  result: name nvarchar(128), owner nvarchar(128), category nvarchar(128), enabled tinyint, date_created datetime, last_run_date int, last_run_time int, description nvarchar(512), job_id uniqueidentifier
  row: N'J1', N'sa', N'Database Maintenance', 1, '2025-01-06 10:00:00', 20251213, 93000, N'd1', '00000000-0000-0000-0000-000000000001'
  row: N'J2', N'sa', N'[Uncategorized (Local)]', 0, '2025-01-06 10:00:00', 0, 0, N'd2', '00000000-0000-0000-0000-000000000002'
  row: N'J3', N'sa', N'[Uncategorized (Local)]', 1, '2025-01-06 10:00:00', 0, 0, N'd3', '00000000-0000-0000-0000-000000000003'
  row: N'J4', N'sa', N'[Uncategorized (Local)]', 1, '2025-01-06 10:00:00', 0, 0, N'd4', '00000000-0000-0000-0000-000000000004'
  row: N'J5', N'sa', N'[Uncategorized (Local)]', 1, '2025-01-06 10:00:00', 0, 0, N'd5', '00000000-0000-0000-0000-000000000005'
)";

// Opens the job list on the scripted connection. The helpers for selecting rows, answering
// questions and reading back what was sent come from ListWindowTest.
class JobListTest : public ListWindowTest
{
protected:
    void SetUp() override
    {
        ListWindowTest::SetUp();
        RegisterJobWindows();
    }
    // Logs on and clears the log before the window is shown, so the log then holds the window's
    // own reads and nothing from the logon. The logon form is kept in form for tests that show a
    // window again.
    TfrmJobList *open()
    {
        form = logon();
        script->ClearLog();
        TfrmJobList *w = TfrmJobList::ShowWindow(form);
        processEvents();
        return w;
    }
    // The page decides which list the commands act on, so a test has to switch to it before it
    // works with schedules.
    void schedulePage(TfrmJobList *w)
    {
        w->pagJobList->setCurrentWidget(w->tabSchedule);
        processEvents();
    }
};

TEST_F(JobListTest, ListsTheDemoJobsAndSchedules)
{
    TfrmJobList *w = open();
    EXPECT_EQ(w->windowTitle(), "ジョブ情報 - zkdemo @ srv1.SalesDB");
    // Sorted by the list's own caption order.
    EXPECT_EQ(rows(w->lstJob), (QStringList{"週次バックアップ[97]", "売上集計バッチ[97]"}));
    // SubItem counts from 0 behind the caption, while the column functions count the caption as
    // column 0. The last run is therefore SubItem(4) here but column 5 when the list is sorted.
    const TzkListItem sales = w->lstJob->Item(1);
    EXPECT_EQ(sales.SubItem(0), "sa");
    EXPECT_EQ(sales.SubItem(2), "有効");
    EXPECT_EQ(sales.SubItem(4), "2025/12/13 09:30:00");
    EXPECT_EQ(sales.SubItem(6), kId1) << "the id without braces";
    const TzkListItem backup = w->lstJob->Item(0);
    EXPECT_EQ(backup.SubItem(4), "") << "never finished a run";
    EXPECT_EQ(backup.SubItem(1), "データベースのメンテナンス");
    EXPECT_EQ(rows(w->lstSchedule), (QStringList{"毎週月水金[117]", "4時間ごと[117]"}));
    const TzkListItem schedule = w->lstSchedule->Item(0);
    EXPECT_EQ(schedule.SubItem(0), "11");
    EXPECT_EQ(schedule.SubItem(2), "有効");
    // The number of jobs that use the schedule. For version 8 the same place holds the name of the
    // owning job.
    EXPECT_EQ(schedule.SubItem(3), "1");
    EXPECT_EQ(w->lstSchedule->ColumnCaption(4), "割当済みジョブ");
    shoot(w->MDIFrame(), "joblist");

    // One window per login, server and database.
    EXPECT_THROW(TfrmJobList::ShowWindow(form), EAbort);
}

// The history button has its caption and stands between refresh and exit.
TEST_F(JobListTest, HistoryButtonStandsBetweenRefreshAndExit)
{
    TfrmJobList *w = open();
    // Goes through the toolbar's actions because they are in the order shown. Whatever is not a
    // tool button, such as a separator, drops out at the cast. The comparison runs from the
    // refresh button to the end, so it also fixes that exit comes last.
    QStringList captions;
    for (QAction *a : w->tolCmd->actions())
        if (auto *b = qobject_cast<QToolButton *>(w->tolCmd->widgetForAction(a)))
            captions << b->text();
    // A button shows its action's caption without the "&".
    EXPECT_EQ(captions.mid(captions.indexOf("最新(R)")), (QStringList{"最新(R)", "履歴(H)", "終了(X)"}))
        << captions.join("|").toStdString();
    auto *history = w->tolCmd->findChild<QToolButton *>("btnHist");
    ASSERT_TRUE(history);
    EXPECT_EQ(history->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    EXPECT_EQ(history->defaultAction(), w->actShowHist);
}

// The date columns' texts read as no number: they sort by their dates,
// both ways, the job that never ran first.
TEST_F(JobListTest, DateColumnsSortAsDates)
{
    // The creation dates cross a year: as dates the order is J2, J3, J1. The last runs 0, 20250101
    // and 20251213 give the same order. Neither is the order in which the rows arrive, so a list
    // left unsorted would fail.
    rules(R"(
rule contains: select job.name, SUSER_SNAME(job.owner_sid), Cat.name, job.enabled, job.date_created,
  result: name nvarchar(128), owner nvarchar(128), category nvarchar(128), enabled tinyint, date_created datetime, last_run_date int, last_run_time int, description nvarchar(512), job_id uniqueidentifier
  row: N'J1', N'sa', N'[Uncategorized (Local)]', 1, '2025-03-01 08:00:00', 20251213, 93000, NULL, '00000000-0000-0000-0000-000000000001'
  row: N'J2', N'sa', N'[Uncategorized (Local)]', 1, '2024-12-31 23:00:00', 0, 0, NULL, '00000000-0000-0000-0000-000000000002'
  row: N'J3', N'sa', N'[Uncategorized (Local)]', 1, '2025-01-15 12:00:00', 20250101, 235959, NULL, '00000000-0000-0000-0000-000000000003'
rule exact: EXEC msdb.dbo.sp_help_schedule
  result: schedule_id int, schedule_uid uniqueidentifier, schedule_name nvarchar(128), enabled int, freq_type int, freq_interval int, freq_subday_type int, freq_subday_interval int, freq_relative_interval int, freq_recurrence_factor int, active_start_date int, active_end_date int, active_start_time int, active_end_time int, date_created datetime, schedule_description nvarchar(4000), job_count int
  row: 11, NULL, N'S1', 1, 4, 1, 1, 0, 0, 0, 20250101, 99991231, 0, 235959, '2025-02-01 00:00:00', NULL, 0
  row: 12, NULL, N'S2', 1, 4, 1, 1, 0, 0, 0, 20250101, 99991231, 0, 235959, '2024-11-30 00:00:00', NULL, 0
)");
    TfrmJobList *w = open();
    const auto order = [](TzkListView *list) {
        QStringList out;
        for (int i = 0; i < list->ItemCount(); ++i)
            out << list->Item(i).Caption;
        return out;
    };
    // The first click on a column sorts upwards and the next one on the same column turns the
    // order round.
    w->lstJob->ClickColumn(4);
    EXPECT_EQ(order(w->lstJob), (QStringList{"J2", "J3", "J1"})) << "作成日時";
    w->lstJob->ClickColumn(4);
    EXPECT_EQ(order(w->lstJob), (QStringList{"J1", "J3", "J2"}));
    // Another column starts upwards again, although the previous one was left sorted downwards.
    w->lstJob->ClickColumn(5);
    EXPECT_EQ(order(w->lstJob), (QStringList{"J2", "J3", "J1"})) << "最終実行日";
    w->lstJob->ClickColumn(5);
    EXPECT_EQ(order(w->lstJob), (QStringList{"J1", "J3", "J2"}));
    // S1 arrives first but was created on 2025-02-01, after S2 on 2024-11-30, so the click has to
    // swap them.
    w->lstSchedule->ClickColumn(2);
    EXPECT_EQ(order(w->lstSchedule), (QStringList{"S2", "S1"})) << "スケジュールの作成日時";
}

TEST_F(JobListTest, VersionEightReadsSchedulesJobByJobAndSendsTheOwningJob)
{
    // Set before the window opens, because the version decides which statements the first load
    // sends.
    ServerVersionOverride = 8;
    // Both rules match the same call. The first answers only for 週次バックアップ, and the second gives
    // every other job an empty result, so exactly one schedule is listed.
    rules(R"(
rule regex: ^\s*EXEC msdb\.dbo\.sp_help_jobschedule NULL, @P1\s*$
  params: ^@P1 = N'週次バックアップ'$
  result: schedule_id int, schedule_name nvarchar(128), enabled int, freq_type int, freq_interval int, freq_subday_type int, freq_subday_interval int, freq_relative_interval int, freq_recurrence_factor int, active_start_date int, active_end_date int, active_start_time int, active_end_time int, date_created datetime
  row: 12, N'4時間ごと', 0, 4, 1, 8, 4, 0, 0, 20250101, 99991231, 0, 235959, '2025-01-06 10:05:00'
rule regex: ^\s*EXEC msdb\.dbo\.sp_help_jobschedule NULL, @P1\s*$
  result: schedule_id int, schedule_name nvarchar(128), enabled int, freq_type int, freq_interval int, freq_subday_type int, freq_subday_interval int, freq_relative_interval int, freq_recurrence_factor int, active_start_date int, active_end_date int, active_start_time int, active_end_time int, date_created datetime
)");
    TfrmJobList *w = open();
    EXPECT_EQ(sentWith("sp_help_jobschedule").size(), 2) << "one read per job";
    ASSERT_EQ(rows(w->lstSchedule), QStringList{"4時間ごと[117]"});
    // The statements for version 8 need the owning job, so the row keeps the job's name and,
    // behind it, the job's id.
    EXPECT_EQ(w->lstSchedule->Item(0).SubItem(3), "週次バックアップ");
    EXPECT_EQ(w->lstSchedule->Item(0).SubItem(4), kId2);

    schedulePage(w);
    select(w->lstSchedule, {"4時間ごと"});
    // The actions are brought up to date by hand after the selection changes. A disabled QAction
    // ignores trigger(), so stale states would make the command do nothing.
    w->actObject->UpdateActions();
    // The schedule was read with enabled 0, so only the command that would change something is
    // offered.
    EXPECT_TRUE(w->actEnabled->isEnabled());
    EXPECT_FALSE(w->actDisabled->isEnabled());
    EXPECT_FALSE(w->actRun->isEnabled()) << "jobs run from the job page only";
    // Each answer names the button to press and the indexes of the check boxes to tick in that
    // question. They have to be queued before the command runs.
    answers({{"Yes", {}}});
    script->ClearLog();
    w->actEnabled->trigger();
    processEvents();
    EXPECT_EQ(texts.value(0), "スケジュールを有効にしますか？");
    EXPECT_EQ(sentWith("sp_update"), QStringList{"EXEC msdb.dbo.sp_update_jobschedule @job_id = '" + kId2
                                                 + "', @name = N'4時間ごと', @enabled = 1"});

    // No attached-schedule box before version 9.
    select(w->lstSchedule, {"4時間ごと"});
    // Two answers, since a delete asks first and then reports its result.
    answers({{"Yes", {}}, {"OK", {}}});
    script->ClearLog();
    w->actObject->UpdateActions();
    w->actDelete->trigger();
    processEvents();
    // Questions and messages are counted over the whole test: 0 was the question about enabling, 1
    // is the one about deleting and 2 the report that follows it.
    EXPECT_EQ(checkBoxes.value(1), "削除時のエラーを無視する");
    EXPECT_EQ(changes(), QStringList{"EXEC msdb.dbo.sp_delete_jobschedule '" + kId2 + "', NULL, N'4時間ごと'"});
    EXPECT_EQ(texts.value(2), "スケジュールが削除されました。");
}

// Commands act on the visible page alone, so their enabling, the boxes in the delete question and
// the name of the workbook have to change with the page.
TEST_F(JobListTest, CommandsFollowTheActivePagesSelection)
{
    TfrmJobList *w = open();
    // A selection on the hidden page is not what the commands would act on.
    select(w->lstJob, {"売上集計バッチ"});
    schedulePage(w);
    w->lstSchedule->ClearSelection();
    // The job is selected again after the page change, so at the check the hidden list has a
    // selection and the visible one has none.
    select(w->lstJob, {"売上集計バッチ"});
    w->actObject->UpdateActions();
    for (QAction *a : {w->actOpen, w->actScript, w->actDelete, w->actRun, w->actOutputToExcelFile})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    // Creating something needs no selection, so this command stays available.
    EXPECT_TRUE(w->actNew->isEnabled());
    EXPECT_EQ(w->ExcelListName(), "SCHEDULE_LIST");

    // The attached box is offered on the schedule page only, unchecked.
    select(w->lstSchedule, {"毎週月水金"});
    // Ticks box 0, the one for attached schedules. It comes out as the last argument 1 in the
    // delete statement below.
    answers({{"Yes", {0}}, {"OK", {}}});
    script->ClearLog();
    w->actObject->UpdateActions();
    w->actDelete->trigger();
    processEvents();
    EXPECT_EQ(checkBoxes.value(0), "ジョブにアタッチされたスケジュールを削除する|削除時のエラーを無視する");
    EXPECT_EQ(changes(), QStringList{"EXEC msdb.dbo.sp_delete_schedule 11, NULL, 1"});

    w->pagJobList->setCurrentWidget(w->tabJob);
    processEvents();
    select(w->lstJob, {"週次バックアップ"});
    // The question is answered with No: only its boxes are of interest here, and they are recorded
    // whatever the answer is.
    answers({{"No", {}}});
    w->actObject->UpdateActions();
    EXPECT_TRUE(w->actRun->isEnabled());
    EXPECT_EQ(w->ExcelListName(), "JOB_LIST");
    w->actDelete->trigger();
    processEvents();
    // Index 2, because the schedule's delete question and its report took 0 and 1.
    EXPECT_EQ(checkBoxes.value(2), "削除時のエラーを無視する");
}

// With errors ignored, the jobs that failed are tried again after the rest, as long as a pass gets
// something done. Otherwise the run ends at the first failure.
TEST_F(JobListTest, DeleteRetriesFailuresOnlyUnderDelErr)
{
    rules(kFiveJobs);
    // Within one block the first rule that matches answers, so the error for J3 has to stand
    // before the general rule that lets the other deletes succeed.
    rules(R"(
rule contains: sp_delete_job @job_id = '00000000-0000-0000-0000-000000000003'
  error: 14262, 1, 16, 1, The specified @job_id does not exist.
rule contains: sp_delete_job
  rowcount: 0
)");
    // The ids of the five jobs differ only in their last digit, so del.arg(3) is the statement for
    // J3.
    const QString del = QStringLiteral(
        "EXEC msdb.dbo.sp_delete_job @job_id = '00000000-0000-0000-0000-00000000000%1', @delete_unused_schedule = 0");
    const QString refused = QStringLiteral("削除できなかったジョブ：\r\n　J3：The specified @job_id does not exist.");
    const struct
    {
        // The value the option is to have while the jobs are deleted.
        bool delErr;
        // For true J2, J3 and J4 are sent, then J3 once more; that second pass deletes nothing, so
        // there is no third. For false J3 ends the run and J4 is never sent.
        QStringList sent;
        // The rows afterwards. A star stands at the rows from the selection that are still there,
        // so the jobs not deleted remain selected for another try.
        QStringList left;
        QString told;
    } cases[] = {
        {true,
         {del.arg(2), del.arg(3), del.arg(4), del.arg(3)},
         {"J1[97]", "J3[97]*", "J5[97]"},
         "一部のジョブは削除されませんでした。\r\n\r\n3 件中 2 件を削除しました。1 件は削除できませんでした。\r\n\r\n"
         "削除したジョブ：\r\n　J2\r\n　J4\r\n\r\n"
             + refused},
        {false,
         {del.arg(2), del.arg(3)},
         {"J1[97]", "J3[97]*", "J4[97]*", "J5[97]"},
         "一部のジョブは削除されませんでした。\r\n\r\n3 件中 1 件を削除しました。1 件は削除できませんでした。"
         "残りの 1 件は削除されていません。\r\n\r\n削除したジョブ：\r\n　J2\r\n\r\n"
             + refused + "\r\n\r\n処理しなかったジョブ：\r\n　J4"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.delErr);
        TfrmJobList *w = open();
        select(w->lstJob, {"J2", "J3", "J4"});
        zkOption.DelErr = !c.delErr;
        // The box's tick turns the option to the case's value.
        answers({{"Yes", {0}}, {"OK", {}}});
        // Both cases run in one fixture, so what the first case recorded has to be cleared before
        // the second one counts.
        texts.clear();
        checkBoxes.clear();
        ShownExceptions().clear();
        script->ClearLog();
        w->actObject->UpdateActions();
        w->actDelete->trigger();
        processEvents();
        EXPECT_EQ(zkOption.DelErr, c.delErr) << "the answer is kept";
        EXPECT_EQ(changes(), c.sent);
        // The rule for the list would return all five jobs again. That J2 is missing shows that a
        // deleted row is taken out of the list itself and not by a new read.
        EXPECT_EQ(rows(w->lstJob), c.left);
        EXPECT_TRUE(ShownExceptions().isEmpty());
        EXPECT_EQ(texts, (QStringList{"ジョブを削除しますか？\r\n\r\n　J2\r\n　J3\r\n　J4", c.told}))
            << "the failure is told with what went before it";
        // A second window for the same login, server and database is refused with EAbort, so this
        // one has to be closed before the next case opens its own.
        w->Close();
        processEvents();
    }
}

// The second of two jobs refused: the first is disabled, the list is read
// again, and one message names both with the server's text.
TEST_F(JobListTest, DisableOfTwoWithTheSecondRefusedTellsBothAndReads)
{
    rules(kFiveJobs);
    // The order matters here too: the refusal of J3 comes before the rule that accepts any other
    // update.
    rules(R"(
rule contains: sp_update_job @job_id = '00000000-0000-0000-0000-000000000003'
  error: 14525, 1, 16, 1, Only members of sysadmin are allowed to update or delete jobs owned by a different login.
rule contains: sp_update_job
  rowcount: 0
)");
    TfrmJobList *w = open();
    select(w->lstJob, {"J1", "J3"});
    answers({{"Yes", {}}, {"OK", {}}});
    script->ClearLog();
    w->actObject->UpdateActions();
    w->actDisabled->trigger();
    processEvents();
    const QString update =
        QStringLiteral("EXEC msdb.dbo.sp_update_job @job_id = '00000000-0000-0000-0000-00000000000%1', @enabled = 0");
    EXPECT_EQ(sentWith("sp_update_job"), (QStringList{update.arg(1), update.arg(3)}));
    const QStringList sent = sentByTheWindow();
    // Both keep the last position found. The list counts as read again only if its statement comes
    // after the refused update, so a read before the command cannot satisfy the check.
    qsizetype refused = -1, listed = -1;
    for (qsizetype i = 0; i < sent.size(); ++i) {
        if (sent[i].contains(update.arg(3)))
            refused = i;
        if (sent[i].contains("from msdb.dbo.sysjobs job"))
            listed = i;
    }
    EXPECT_GT(listed, refused) << "the list is read again";
    // Stops the test if a message is missing, because texts[1] is read next.
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[1], "一部のジョブは無効になりませんでした。\r\n\r\n無効にしたジョブ：\r\n　J1\r\n\r\n"
                        "無効にできなかったジョブ：\r\n　J3：Only members of sysadmin are allowed to update or "
                        "delete jobs owned by a different login.");
    // The server's error is part of the one message and must not be shown a second time as an
    // exception.
    EXPECT_TRUE(ShownExceptions().isEmpty());
}

// ESC while the second job's statement is held, after the first job was
// refused: the message counts the rows done, and the rows not run apart
// from the refused one it names; the third job is never sent.
TEST_F(JobListTest, EscAfterARefusalCountsTheRefusedRowApartFromThoseNotRun)
{
    rules(kFiveJobs);
    // J1 is refused, J2 is held for up to 30 seconds so that Escape arrives while it runs, and any
    // other job would succeed. The pattern covers update and delete, so one set of rules serves
    // all three commands.
    rules(R"(
rule regex: sp_(update|delete)_job @job_id = '00000000-0000-0000-0000-000000000001'
  error: 14525, 1, 16, 1, Only members of sysadmin are allowed to update or delete jobs owned by a different login.
rule regex: sp_(update|delete)_job @job_id = '00000000-0000-0000-0000-000000000002'
  delay: 30000
  rowcount: 0
rule regex: sp_(update|delete)_job
  rowcount: 0
)");
    const QString refused =
        QStringLiteral("　J1：Only members of sysadmin are allowed to update or delete jobs owned by "
                       "a different login.");
    // Every row counted is named: the cancelled one apart from the one
    // never run.
    const QString rest = QStringLiteral("\r\n\r\n中止したジョブ：\r\n　J2\r\n\r\n処理しなかったジョブ：\r\n　J3");
    const struct
    {
        const char *name;
        // A pointer to the member, because the table is built before any window exists; it is
        // applied to each case's own window.
        QAction *TfrmJobList::*action;
        const char *procedure;
        QString told;
    } cases[] = {
        {"disable", &TfrmJobList::actDisabled, "sp_update_job",
         "ESC キーにより中断しました。3 件中 0 件を実行しました。残りの 2 件は実行されていません。\r\n\r\n"
         "無効にできなかったジョブ：\r\n"
             + refused + rest},
        {"enable", &TfrmJobList::actEnabled, "sp_update_job",
         "ESC キーにより中断しました。3 件中 0 件を実行しました。残りの 2 件は実行されていません。\r\n\r\n"
         "有効にできなかったジョブ：\r\n"
             + refused + rest},
        // The errors ignored, so that the run goes on to the second job.
        {"delete", &TfrmJobList::actDelete, "sp_delete_job",
         "ESC キーにより中断しました。3 件中 0 件を削除しました。1 件は削除できませんでした。"
         "1 件は削除の途中で中止しました。残りの 1 件は削除されていません。\r\n\r\n削除できなかったジョブ：\r\n"
             + refused + rest},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TfrmJobList *w = open();
        select(w->lstJob, {"J1", "J2", "J3"});
        // Deleting goes on past the refused J1 only with this option set. The Yes below ticks no
        // box, so the option keeps its value.
        zkOption.DelErr = true;
        answers({{"Yes", {}}, {"OK", {}}});
        texts.clear();
        ShownExceptions().clear();
        // Each case presses Escape, so the state left by one press is reset before the next
        // command starts.
        ResetEscapeLatch();
        script->ClearLog();
        w->actObject->UpdateActions();
        // Ends before the last digit. With "2'" added it names J2's statement alone, and as it
        // stands it finds the statements of all three jobs.
        const QString id = QStringLiteral("%1 @job_id = '00000000-0000-0000-0000-00000000000").arg(c.procedure);
        {
            // Has to be in place before the command is triggered, because trigger() runs the whole
            // command and comes back only after the held statement is cancelled.
            TStopWhenHeld stop(HeldOn(script), id + "2'", PressEscape(w));
            (w->*c.action)->trigger();
            processEvents();
            EXPECT_EQ(stop.Failure(), "");
        }
        // J1 was refused and J2 cancelled, which makes two; a third would mean that J3 was sent
        // after Escape.
        EXPECT_EQ(sentWith(id).size(), 2) << sentWith(id).join('\n').toStdString();
        ASSERT_EQ(texts.size(), 2);
        // Of three rows none is done. Enable and disable count J2 and J3 together as the 2 not
        // run, while delete counts them apart as 1 cancelled and 1 not deleted, besides the 1
        // refused.
        EXPECT_EQ(texts[1], c.told);
        EXPECT_TRUE(ShownExceptions().isEmpty());
        w->Close();
        processEvents();
    }
}

// A job whose script cannot be made leaves the file of an earlier run as
// it was, and the message opens with the failure; a job whose notifications
// cannot be read is written without them and named.
TEST_F(JobListTest, AFailedScriptKeepsItsFileAndUnreadNotificationsAreNamed)
{
    // The two errors are tied to one job each by the parameter. The first makes the script of
    // 週次バックアップ fail, the second only spoils the read of the notifications for 売上集計バッチ.
    rules(R"(
rule contains: insert into #Categorytemp (category_id, ceatgory_type, name) exec msdb.dbo.sp_help_category 'JOB'
  params: ^@P1 = N'週次バックアップ'$
  error: 229, 5, 14, 1, The SELECT permission was denied on the object 'sysjobs', database 'msdb', schema 'dbo'.
rule contains: left outer join msdb.dbo.sysoperators AS email on email.id = jobs.notify_email_operator_id
  params: ^@P1 = N'売上集計バッチ'$
  error: 229, 5, 14, 1, The SELECT permission was denied on the object 'sysoperators', database 'msdb', schema 'dbo'.
)");
    TfrmJobList *w = open();
    QTemporaryDir dir;
    // A reference to the global option, so the changes below reach the window. With Dir off the
    // files lie directly in the given folder, without a folder for the kind of object.
    TScriptOption &o = ScriptOption;
    o.OneScript = false;
    o.Dir = false;
    o.Drop = false;
    // Stands for the file of an earlier run. It has to be there beforehand, since the test is
    // about a failed script not emptying or replacing it.
    leaveFile(dir.path() + "/週次バックアップ.SQL", "old script\r\n");
    select(w->lstJob, {"週次バックアップ", "売上集計バッチ"});
    answers({{"OK", {}}});
    w->RunScript(dir.path());
    EXPECT_EQ(fileBytes(dir.path() + "/週次バックアップ.SQL"), "old script\r\n");
    const QString written = QString::fromUtf8(fileBytes(dir.path() + "/売上集計バッチ.SQL"));
    EXPECT_TRUE(
        written.startsWith("-- ジョブの通知設定を読み込めなかったため、このスクリプトには通知が含まれていません。"
                           "\r\n-- "))
        << written.toStdString();
    EXPECT_TRUE(written.contains("sp_add_job N'売上集計バッチ'")) << written.toStdString();
    // The operator's name must not appear, because the notifications that would mention it could
    // not be read.
    EXPECT_FALSE(written.contains("DBA当番"));
    // One message reports both jobs: it opens with the script that failed and ends with the one
    // written without notifications.
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].startsWith("一部のオブジェクトのスクリプトを出力できませんでした。\r\n\r\n"
                                    "出力したオブジェクト：\r\n　売上集計バッチ\r\n\r\n"
                                    "出力できなかったオブジェクト：\r\n　週次バックアップ："))
        << texts[0].toStdString();
    EXPECT_TRUE(texts[0].endsWith("\r\n\r\n通知設定を読み込めなかったジョブ（通知を含めずに出力しました）：\r\n"
                                  "　売上集計バッチ"))
        << texts[0].toStdString();
}

// A name may hold characters that a file name cannot, so the names are changed for the files, and
// two jobs must still not end up in the same one.
TEST_F(JobListTest, ScriptFilesAreNamedSafelyAndOneFileHoldsOneRun)
{
    // Without the slash a/b becomes ab, which is also the name of another job here. The job c
    // takes no part in this clash.
    rules(R"(
rule contains: select job.name, SUSER_SNAME(job.owner_sid), Cat.name, job.enabled, job.date_created,
  result: name nvarchar(128), owner nvarchar(128), category nvarchar(128), enabled tinyint, date_created datetime, last_run_date int, last_run_time int, description nvarchar(512), job_id uniqueidentifier
  row: N'a/b', N'sa', N'[Uncategorized (Local)]', 1, '2025-01-06 10:00:00', 0, 0, NULL, '00000000-0000-0000-0000-000000000001'
  row: N'c', N'sa', N'[Uncategorized (Local)]', 1, '2025-01-06 10:00:00', 0, 0, NULL, '00000000-0000-0000-0000-000000000002'
  row: N'ab', N'sa', N'[Uncategorized (Local)]', 1, '2025-01-06 10:00:00', 0, 0, NULL, '00000000-0000-0000-0000-000000000003'
)");
    TfrmJobList *w = open();
    QTemporaryDir dir;
    TScriptOption &o = ScriptOption;
    o.OneScript = false;
    o.Dir = true;
    o.Drop = false;
    select(w->lstJob, {"a/b"});
    answers({{"OK", {}}});
    w->RunScript(dir.path() + "/");
    // On its own a/b simply loses the slash. The folder JOB comes from the Dir option and the
    // page.
    EXPECT_EQ(FilesBelow(dir.path()), QStringList{"JOB/ab.SQL"});
    EXPECT_EQ(texts.value(0), "スクリプトが出力されました。");

    // Beside ab, a/b takes the reversible form and ab keeps its file; the
    // message names both.
    QTemporaryDir both;
    select(w->lstJob, {"a/b", "ab"});
    answers({{"OK", {}}});
    w->RunScript(both.path());
    // With both selected, ab keeps the plain name and a/b has its slash written as %2F, so neither
    // file overwrites the other and the original name can be got back.
    EXPECT_EQ(FilesBelow(both.path()), (QStringList{"JOB/a%2Fb.SQL", "JOB/ab.SQL"}));
    EXPECT_TRUE(fileBytes(both.path() + "/JOB/ab.SQL").contains("sp_add_job N'ab'"));
    EXPECT_FALSE(fileBytes(both.path() + "/JOB/ab.SQL").contains("sp_add_job N'a/b'"));
    EXPECT_EQ(texts.value(1), "スクリプトが出力されました。\r\n\r\n"
                              "ファイル名が他のオブジェクトと重なるため、別の名前で出力したオブジェクト：\r\n"
                              "　a/b：JOB/a%2Fb.SQL（ab は JOB/ab.SQL）");
    // Removes the message just checked, so that the next one is found at index 1 again.
    texts.removeAt(1);

    schedulePage(w);
    select(w->lstSchedule, {"4時間ごと"});
    answers({{"OK", {}}});
    w->RunScript(dir.path() + "/");
    // A schedule's file name carries its id as well, here ID_12, and the folder follows the page.
    // The job file from the first run is untouched.
    EXPECT_EQ(FilesBelow(dir.path()), (QStringList{"JOB/ab.SQL", "SCHEDULE/4時間ごと(ID_12).SQL"}));
    EXPECT_EQ(texts.value(1), "スクリプトが出力されました。");
    w->pagJobList->setCurrentWidget(w->tabJob);
    processEvents();

    // From here the target is the path of one file and no longer a folder.
    o.OneScript = true;
    const QString one = dir.path() + "/all.sql";
    qint64 size = -1;
    // Runs the same selection twice and keeps the size after the first run. Appending would double
    // it; an equal size shows that the file was written anew.
    for (int run = 0; run < 2; ++run) {
        select(w->lstJob, {"a/b", "c"});
        answers({{"OK", {}}});
        w->RunScript(one);
        if (run == 0)
            size = QFileInfo(one).size();
    }
    EXPECT_GT(size, 0);
    EXPECT_EQ(QFileInfo(one).size(), size) << "the second run replaced the first";
    // The option to overwrite unticked: the file's content stays at its head.
    const QByteArray before = fileBytes(one);
    // Turned off for a single run and set back below, because the option is global and would
    // otherwise stay changed.
    o.SameName = false;
    select(w->lstJob, {"a/b", "c"});
    answers({{"OK", {}}});
    w->RunScript(one);
    o.SameName = true;
    // The same selection gives the same bytes, so an appended run leaves the old content followed
    // by an exact copy of it.
    EXPECT_EQ(fileBytes(one), before + before);

    // One file wanted, a folder given (the target's default): refused in
    // Japanese before anything is written.
    for (const QString &folder : {dir.path() + "/", dir.path()}) {
        // Tried with and without the slash at the end, so an existing folder has to be recognised
        // even when the path looks like a file's.
        SCOPED_TRACE(folder.toStdString());
        // Taken before the run, so the comparison afterwards shows that the refusal left no new
        // file behind.
        const QStringList before = FilesBelow(dir.path());
        select(w->lstJob, {"c"});
        texts.clear();
        answers({{"OK", {}}});
        w->RunScript(folder);
        EXPECT_EQ(texts, QStringList{"スクリプトを一つにまとめる時は、出力先にファイル名を指定して下さい。\r\n"
                                     + QDir::toNativeSeparators(folder)});
        EXPECT_EQ(FilesBelow(dir.path()), before);
    }
}

TEST_F(JobListTest, LoadErrorWarnsAndKeepsTheJobs)
{
    rules(R"(
rule exact: EXEC msdb.dbo.sp_help_schedule
  error: 229, 5, 14, 1, The EXECUTE permission was denied on the object 'sp_help_schedule'.
)");
    // Queued before the window is opened, since the warning comes up during the first load.
    answers({{"OK", {}}});
    TfrmJobList *w = open();
    EXPECT_EQ(texts, QStringList{"権限が不足している為、情報を表示する事が出来ません。"});
    // Jobs and schedules are read by separate statements, so the refused schedules leave their own
    // list empty and the two jobs in place.
    EXPECT_EQ(w->lstJob->ItemCount(), 2);
    EXPECT_EQ(w->lstSchedule->ItemCount(), 0);
    EXPECT_TRUE(w->isVisible());
}

// Exports two of five jobs and reads the workbook back, to check that only the selection is
// written and that the ids stay out.
TEST_F(JobListTest, WorkbookHoldsTheSelectedJobsWithoutTheirIds)
{
    rules(kFiveJobs);
    TfrmJobList *w = open();
    select(w->lstJob, {"J2", "J4"});
    QTemporaryDir dir;
    zkOption.ExcelDir = dir.path() + "/";
    zkOption.ExcelExt = ".xlsx";
    zkOption.ExcelHeader = true;
    QString file;
    // Takes the place of the question for a file name: it notes the proposed name and returns true
    // to accept it unchanged.
    w->AskExcelFile = [&](QWidget *, QString &name) {
        file = name;
        return true;
    };
    answers({{"OK", {}}});
    w->actObject->UpdateActions();
    w->actOutputToExcelFile->trigger();
    processEvents();
    EXPECT_EQ(QFileInfo(file).fileName(), "JOB_LIST.xlsx");
    const QList<QStringList> cells = ReadXlsxCells(file);
    // One row of captions and one for each of the two selected jobs. The rows are indexed next, so
    // a wrong count ends the test here.
    ASSERT_EQ(cells.size(), 3);
    EXPECT_EQ(cells[0].value(0), "ジョブ名");
    EXPECT_EQ(cells[1].value(0), "J2");
    EXPECT_EQ(cells[2].value(0), "J4");
    for (const QStringList &row : cells) {
        // A job has its caption and seven sub-items, the id being the last of them. Without the id
        // at most seven cells remain.
        EXPECT_LE(row.size(), 7);
        // All ids in kFiveJobs begin with these digits, so a single search finds any of them in
        // any cell.
        EXPECT_FALSE(row.join(",").contains("00000000-")) << row.join(",").toStdString();
    }
}

} // namespace
