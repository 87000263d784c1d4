/*
 * Loads a job's steps and schedules into two string grids and checks how JobGrids fills,
 * restricts, renumbers and edits them. SetUp() builds a host form with both grids, and load() runs
 * the msdb procedures through a query, fills the grids and marks everything unmodified. A later
 * Modified() therefore reports only what the test did. Row 0 is the header and the last row is a
 * blank entry row, so row counts are the data rows plus two. Values without a column, such as a
 * step's output file or a schedule's weekday mask, are kept beside the grid and must follow their
 * row.
 */
#include "../core/modal.h"
#include "connection/testhelpers.h"

#include "controls/zkgrid.h"
#include "core/dsqlserver.h"
#include "core/zkforms.h"
#include "jobs/fsqlmemo.h"
#include "jobs/jobgrids.h"
#include "platform/db/dbquery.h"
#include "sqleditor/zkmemo.h"

#include <QCheckBox>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kJob = QStringLiteral("売上集計バッチ");
const QString kGoto = QStringLiteral("指定ステップに進む");

// The shared schedules as the job editor reads them.
const char kSchedule2[] =
    "create table #tmp_sp_help_schedule (schedule_id int null, schedule_uid uniqueidentifier null, "
    "schedule_name nvarchar(128) null, enabled int null, freq_type int null, freq_interval int null, "
    "freq_subday_type int null, freq_subday_interval int null, freq_relative_interval int null, "
    "freq_recurrence_factor int null, active_start_date int null, active_end_date int null, "
    "active_start_time int null, active_end_time int null, date_created datetime null, "
    "schedule_description nvarchar(4000) null, job_count int null) "
    "insert into #tmp_sp_help_schedule exec msdb.dbo.sp_help_schedule "
    "select schedule_id, schedule_name, enabled, freq_type, freq_interval, freq_subday_type, freq_subday_interval, "
    "freq_relative_interval, freq_recurrence_factor, active_start_date, active_end_date, "
    "active_start_time, active_end_time, schedule_uid from #tmp_sp_help_schedule "
    "where schedule_id Like :ID2 drop table #tmp_sp_help_schedule";

class JobGridsTest : public ConnectionWindowTest
{
protected:
    void SetUp() override
    {
        ConnectionWindowTest::SetUp();
        form = logon();
        host = new TzkForm(form);
        step = new TzkStringGrid(host);
        schedule = new TzkStringGrid(host);
        grids = new JobGrids(host, step, schedule);
        qrySchedule2 = std::make_unique<TFDQuery>();
        qrySchedule2->SetConnection(form->dmSQLServer->Connection);
        qrySchedule2->SetSQL(QString::fromUtf8(kSchedule2));
        // JobGrids gets a plain pointer and the fixture keeps ownership. This is the query that
        // looks up a schedule by the id picked or typed in a row.
        grids->qrySchedule2 = qrySchedule2.get();
    }
    void TearDown() override
    {
        // The query and the host go before the base class's tear-down, because both depend on the
        // form that the logon made.
        qrySchedule2.reset();
        delete host;
        ConnectionWindowTest::TearDown();
    }
    // The job's steps and schedules as the job editor loads them.
    void load(const QString &job = kJob)
    {
        // Run on each load, so a test may call load() twice and the second job replaces the first.
        grids->SetUp();
        TFDQuery q;
        q.SetConnection(form->dmSQLServer->Connection);
        q.SetSQL(QStringLiteral("EXEC msdb.dbo.sp_help_jobstep NULL, :JOBNAME"));
        q.ParamByName(QStringLiteral("JOBNAME")).SetAsWideString(job);
        q.Open();
        grids->FillSteps(&q);
        // The same query object serves both procedures. It is closed before the new SQL is set,
        // and the parameter is bound again for that SQL.
        q.Close();
        q.SetSQL(QStringLiteral("EXEC msdb.dbo.sp_help_jobschedule Null, :JOBNAME"));
        q.ParamByName(QStringLiteral("JOBNAME")).SetAsWideString(job);
        q.Open();
        grids->FillSchedules(&q);
        // Saving both grids and clearing the host's flag sets the baseline. Without this step the
        // fill itself could look like a user's edit.
        step->Save();
        schedule->Save();
        host->SetModified(false);
    }
    QStringList pickList(TzkStringGrid *grid, int col, int row)
    {
        QStringList items;
        // Calls the grid's pick list callback directly, so the list is checked without opening an
        // editor.
        grid->OnGetPickListitems(col, row, items);
        return items;
    }
    QStringList column(TzkStringGrid *grid, int col)
    {
        QStringList out;
        // Starts below the header and includes the entry row, which is why expected columns end
        // with an empty string.
        for (int r = 1; r < grid->RowCount(); ++r)
            out << grid->Cells(col, r);
        return out;
    }

    TfrmObject *form = nullptr;
    TzkForm *host = nullptr;
    TzkStringGrid *step = nullptr;
    TzkStringGrid *schedule = nullptr;
    JobGrids *grids = nullptr;
    std::unique_ptr<TFDQuery> qrySchedule2;
};

TEST_F(JobGridsTest, StepsFillWithTheirActionsAndKeepWhatTheGridDoesNotShow)
{
    load();
    // Header, two steps and the entry row.
    ASSERT_EQ(step->RowCount(), 4);
    EXPECT_EQ(step->Rows(1), (QStringList{"1", "売上集計", "TSQL", "SalesDB", "dbo", "EXEC dbo.usp_MonthlyClose",
                                          "次のステップに進む", "", "失敗を報告して終了", "", "2", "5"}));
    EXPECT_EQ(step->Cells(jsSubsystem, 2), "CmdExec");
    EXPECT_EQ(step->Cells(jsOnSuccess, 2), "成功を報告して終了");
    EXPECT_EQ(step->Rows(3), QStringList(12, QString()));
    // These values have no column. They have to be held per row, or saving the job would lose
    // them.
    const JobStepHidden hidden = grids->StepHidden(2);
    EXPECT_EQ(hidden.Flags, "2");
    EXPECT_EQ(hidden.OutputFileName, "D:\\logs\\sales_export.log");
    EXPECT_EQ(hidden.CmdExecSuccessCode, "0");
    EXPECT_EQ(hidden.OsRunPriority, "0");
    EXPECT_EQ(grids->StepHidden(1).OutputFileName, "");
}

// A TSQL step is edited here; a step of another kind only in its flow (its
// command and settings are not this grid's to change).
TEST_F(JobGridsTest, StepCellsAreEditableInTSQLRowsFlowCellsInEveryStepAndStepIdsOnlyForGoTo)
{
    load();
    struct Case
    {
        int row, col;
        const char *onSuccess, *onFail;
        bool editable;
    };
    // The cases run in order on one grid, and a flow action set by one case stays for the
    // following ones. An empty action string means that the cell is left alone.
    const Case cases[] = {
        {1, jsName, "", "", true},
        {1, jsSubsystem, "", "", false},
        {1, jsCommand, "", "", true},
        {1, jsSuccessStep, "次のステップに進む", "", false},
        {1, jsSuccessStep, "指定ステップに進む", "", true},
        {1, jsFailStep, "", "失敗を報告して終了", false},
        {1, jsFailStep, "", "指定ステップに進む", true},
        {2, jsName, "", "", false}, // CmdExec: read only but for its flow
        {2, jsCommand, "", "", false},
        {2, jsDatabase, "", "", false},
        {2, jsRetryAttempts, "", "", false},
        {2, jsOnSuccess, "", "", true},
        {2, jsOnFail, "", "", true},
        {2, jsSuccessStep, "次のステップに進む", "", false},
        {2, jsSuccessStep, "指定ステップに進む", "", true},
        {2, jsFailStep, "", "指定ステップに進む", true},
        {3, jsName, "", "", false}, // the entry row: new steps come from the insert button
        {3, jsDatabase, "", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " col " << c.col);
        if (*c.onSuccess)
            step->SetCells(jsOnSuccess, c.row, QString::fromUtf8(c.onSuccess));
        if (*c.onFail)
            step->SetCells(jsOnFail, c.row, QString::fromUtf8(c.onFail));
        EXPECT_EQ(grids->StepCellEditable(c.col, c.row), c.editable);
        // goEditing belongs to the whole grid and not to a cell, so selecting a cell has to switch
        // it to match that cell.
        grids->grdStepSelectCell(c.col, c.row);
        EXPECT_EQ(step->Options().testFlag(goEditing), c.editable);
    }
}

TEST_F(JobGridsTest, InsertDeleteAndMovesRenumberAndCarryTheHiddenData)
{
    load();
    step->SetRow(2);
    grids->btnColInsertClick();
    // The new step takes row 2 and pushes the CmdExec step down to row 3. The current row stays on
    // the step that was selected, not on the new one.
    EXPECT_EQ(step->Row(), 3);
    EXPECT_EQ(column(step, jsNumber), (QStringList{"1", "2", "3", ""}));
    EXPECT_EQ(step->Cells(jsSubsystem, 2), "TSQL");
    EXPECT_EQ(step->Cells(jsName, 2), "");
    // An inserted blank step alone does not count as a change; the move below does.
    EXPECT_FALSE(host->Modified());

    grids->btnUPClick(); // the CmdExec step moves above the new one
    EXPECT_EQ(step->Row(), 2);
    EXPECT_EQ(column(step, jsName), (QStringList{"売上集計", "集計ファイル出力", "", ""}));
    EXPECT_EQ(column(step, jsNumber), (QStringList{"1", "2", "3", ""}));
    // The output file moved from row 3 to row 2 together with its step.
    EXPECT_EQ(grids->StepHidden(2).OutputFileName, "D:\\logs\\sales_export.log");
    EXPECT_TRUE(host->Modified());

    grids->btnUPClick();
    EXPECT_EQ(step->Row(), 1);
    grids->btnUPClick(); // the first row stays
    EXPECT_EQ(step->Row(), 1);
    EXPECT_EQ(grids->StepHidden(1).Flags, "2");
    // Row 3 is the last step and row 4 the entry row, which a step must not change places with.
    step->SetRow(3);
    grids->btnDownClick(); // the last data row stays
    EXPECT_EQ(step->Row(), 3);

    step->SetRow(1);
    grids->btnColDeleteClick();
    EXPECT_EQ(column(step, jsName), (QStringList{"売上集計", "", ""}));
    EXPECT_EQ(column(step, jsNumber), (QStringList{"1", "2", ""}));
    // The CmdExec step was deleted from row 1. The step that moved up has no output file, so
    // hidden data left behind would show here.
    EXPECT_EQ(grids->StepHidden(1).OutputFileName, "");
    step->SetRow(2);
    grids->btnColDeleteClick();
    step->SetRow(1);
    grids->btnColDeleteClick();
    // Deleting each step leaves the header and one blank entry row, never a grid without a row to
    // type in.
    EXPECT_EQ(step->RowCount(), 2);
    EXPECT_EQ(step->Rows(1), QStringList(12, QString()));
}

TEST_F(JobGridsTest, ATypedStepValueInTheLastRowMakesATSQLStep)
{
    load();
    // Row 3 is the entry row. Typing there turns it into step 3 and adds a fresh entry row, so the
    // count goes from 4 to 5.
    step->SetEditText(jsName, 3, QStringLiteral("新しいステップ"));
    EXPECT_EQ(step->RowCount(), 5);
    EXPECT_EQ(step->Cells(jsSubsystem, 3), "TSQL");
    EXPECT_EQ(step->Cells(jsNumber, 3), "3");
    EXPECT_TRUE(host->Modified());
}

TEST_F(JobGridsTest, StepPickListsAskTheRowsDatabaseForUsers)
{
    load();
    EXPECT_EQ(pickList(step, jsOnSuccess, 1),
              (QStringList{"次のステップに進む", "成功を報告して終了", "失敗を報告して終了", "指定ステップに進む"}));
    EXPECT_TRUE(pickList(step, jsDatabase, 1).contains("SalesDB"));
    // Drops what the database list sent, so that only the user query is compared.
    script->ClearLog();
    EXPECT_EQ(pickList(step, jsUser, 1),
              (QStringList{"dbo", "guest", "INFORMATION_SCHEMA", "sales_staff", "sys", "zkdemo"}));
    EXPECT_EQ(sentByTheWindow(), QStringList{"SELECT name FROM [SalesDB].sys.database_principals"});

    // SQL Server 2000 has no sys.sysusers; a failure leaves the list empty.
    form->DBVer = 8;
    rules("rule contains: .dbo.sysusers\n  error: 208, 1, 16, 1, Invalid object name.\n");
    // The bracket inside the name must be doubled when it is quoted: 人事]DB becomes [人事]]DB]. Left
    // single, it would end the quoted name early.
    step->SetCells(jsDatabase, 1, QStringLiteral("人事]DB"));
    script->ClearLog();
    EXPECT_EQ(pickList(step, jsUser, 1), QStringList());
    EXPECT_EQ(sentByTheWindow(), QStringList{"SELECT name FROM [人事]]DB].dbo.sysusers"});

    // Without a database there is nothing to ask, so no statement is sent at all.
    step->SetCells(jsDatabase, 1, QString());
    script->ClearLog();
    EXPECT_EQ(pickList(step, jsUser, 1), QStringList());
    EXPECT_TRUE(sentByTheWindow().isEmpty());
}

TEST_F(JobGridsTest, TheCommandDialogChangesTheCell)
{
    load();
    // The button handler takes no arguments and works on the current cell, so column and row have
    // to be set first.
    step->SetCol(jsCommand);
    step->SetRow(1);
    WhenModal([](QWidget *w) {
        auto *dialog = static_cast<TfrmSqlMemo *>(w);
        dialog->txtComment->WMSetText(QStringLiteral("EXEC dbo.usp_MonthlyClose 1"));
        dialog->btnOk->click();
    });
    grids->grdStepEditButtonClick();
    EXPECT_EQ(step->Cells(jsCommand, 1), "EXEC dbo.usp_MonthlyClose 1");
    EXPECT_TRUE(host->Modified());
}

TEST_F(JobGridsTest, AScheduleFillsWithItsMaskAndNoEditedMark)
{
    load();
    ASSERT_EQ(schedule->RowCount(), 3);
    EXPECT_EQ(schedule->Rows(1), (QStringList{"11", "毎週月水金", "週ごと", "1", "", "", "月, 水, 金", "", "1回のみ",
                                              "2025/01/01", "06:30:00", "9999/12/31", "23:59:59", "1"}));
    // The mask adds one bit for each day, starting with Sunday as 1: Monday 2, Wednesday 8 and
    // Friday 32 make 42.
    EXPECT_EQ(grids->ScheduleMask(1), 42);
    EXPECT_FALSE(grids->ScheduleEdited(1));
    // Its lasting identity, which a job's script finds it by elsewhere.
    EXPECT_EQ(grids->ScheduleUid(1), QStringLiteral("5A1C3D2E-0B4F-4E6A-9C7D-1F2E3A4B5C6D"));
    EXPECT_EQ(schedule->Rows(2), QStringList(14, QString()));
    EXPECT_EQ(grids->ScheduleUid(2), QString());

    load(QStringLiteral("週次バックアップ"));
    EXPECT_EQ(schedule->Rows(1), (QStringList{"12", "4時間ごと", "日ごと", "1", "", "", "", "4", "時間指定",
                                              "2025/01/01", "00:00:00", "9999/12/31", "23:59:59", "1"}));
    // Reads the row's cells back into the structure that the encoder takes, with the enabled cell
    // "1" becoming true.
    const ScheduleChoice c = grids->ScheduleChoiceOf(1);
    EXPECT_EQ(c.SubdayInterval, "4");
    EXPECT_TRUE(c.Enabled);
}

TEST_F(JobGridsTest, ScheduleCellsFollowTheUnitAndSubdayType)
{
    load();
    struct Case
    {
        const char *unit, *subday;
        // columns 3 to 12
        const char *editable;
    };
    // Each string has one flag for each column from jcInterval to jcEndTime. In "1000011100" the
    // interval, the subday type, the start date and the start time are open. Choosing minutes
    // turns this into "1000111111", which also opens the subday interval and both end cells.
    const Case cases[] = {
        {"1回のみ", "", "0000001100"},
        {"日ごと", "1回のみ", "1000011100"},
        {"日ごと", "分指定", "1000111111"},
        {"週ごと", "時間指定", "1001111111"},
        {"月ごと(日付指定)", "1回のみ", "1100011100"},
        {"月ごと(相対指定)", "1回のみ", "1011011100"},
        {"SQLServerAgent起動時", "", "0000000000"},
        {"CPUアイドル時", "分指定", "0000000000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.unit);
        schedule->SetCells(jcUnit, 1, QString::fromUtf8(c.unit));
        schedule->SetCells(jcSubdayType, 1, QString::fromUtf8(c.subday));
        QString seen;
        for (int col = jcInterval; col <= jcEndTime; ++col)
            seen += grids->ScheduleCellEditable(col, 1) ? u'1' : u'0';
        EXPECT_EQ(seen, c.editable);
        // Name and id stay editable for every unit, even for those where all ten flags are 0.
        EXPECT_TRUE(grids->ScheduleCellEditable(jcName, 1));
        EXPECT_TRUE(grids->ScheduleCellEditable(jcId, 1));
    }
    // The enabled column holds a check box, so text editing stays off while it is selected.
    grids->grdScheduleSelectCell(jcEnabled, 1);
    EXPECT_FALSE(schedule->Options().testFlag(goEditing));

    // The weekday column is a dialog for weekly rows and a list for relative ones.
    schedule->SetCells(jcUnit, 1, QStringLiteral("週ごと"));
    grids->grdScheduleSelectCell(jcWeekday, 1);
    EXPECT_EQ(schedule->EditStyles(jcWeekday), geEllipsis);
    schedule->SetCells(jcUnit, 1, QStringLiteral("月ごと(相対指定)"));
    grids->grdScheduleSelectCell(jcWeekday, 1);
    EXPECT_EQ(schedule->EditStyles(jcWeekday), gePickList);
    // The first seven entries are skipped; the three after them are the day groups that a relative
    // schedule can also use.
    EXPECT_EQ(pickList(schedule, jcWeekday, 1).mid(7), (QStringList{"毎日", "平日", "土日"}));
    EXPECT_EQ(pickList(schedule, jcSubdayType, 1), (QStringList{"1回のみ", "時間指定", "分指定"}));

    // Before SQL Server 2005 a schedule belongs to its job: no id to pick.
    form->g_DBVer = 8;
    EXPECT_FALSE(grids->ScheduleCellEditable(jcId, 1));
    EXPECT_TRUE(pickList(schedule, jcId, 1).isEmpty());
}

TEST_F(JobGridsTest, APickedScheduleFillsTheRowAndLeavesTheOtherLists)
{
    load();
    // Schedule 11 is already in row 1, so it is not offered to another row. The blank entry stands
    // first.
    EXPECT_EQ(pickList(schedule, jcId, 2), (QStringList{"", "12"}));
    schedule->SetEditText(jcId, 2, QStringLiteral("12"));
    EXPECT_EQ(schedule->RowCount(), 4);
    EXPECT_EQ(schedule->Rows(2), (QStringList{"12", "4時間ごと", "日ごと", "1", "", "", "", "4", "時間指定",
                                              "2025/01/01", "00:00:00", "9999/12/31", "23:59:59", "1"}));
    // Picking a schedule changes the job but not the shared schedule. The host is modified while
    // the row keeps no edited mark.
    EXPECT_FALSE(grids->ScheduleEdited(2));
    EXPECT_EQ(grids->ScheduleUid(2), QStringLiteral("7B2D4E3F-1C5A-4F7B-8D9E-2A3B4C5D6E7F"));
    EXPECT_EQ(grids->ScheduleMask(1), 42);
    EXPECT_TRUE(host->Modified());
    EXPECT_EQ(pickList(schedule, jcId, 3), QStringList{""});

    // Any other edit marks the row, so the shared schedule is updated.
    schedule->SetEditText(jcName, 2, QStringLiteral("4時間ごと(改)"));
    EXPECT_TRUE(grids->ScheduleEdited(2));
    EXPECT_FALSE(grids->ScheduleEdited(1));

    // A typed id is looked up only as a number: a pattern reads no schedule.
    for (const QString &typed : {QStringLiteral("1%"), QStringLiteral("1_"), QStringLiteral("[1]")}) {
        SCOPED_TRACE(typed.toStdString());
        script->ClearLog();
        schedule->SetEditText(jcId, 3, typed);
        EXPECT_TRUE(script->Statements().filter(QStringLiteral("#tmp_sp_help_schedule")).isEmpty());
        EXPECT_EQ(schedule->Cells(jcName, 3), QString());
        // No schedule was read, but the typed text still counts as an edit of the row.
        EXPECT_TRUE(grids->ScheduleEdited(3));
    }
}

TEST_F(JobGridsTest, ATypedScheduleStartsEnabledAndWeeklyResetsToSunday)
{
    load();
    schedule->SetEditText(jcName, 2, QStringLiteral("新スケジュール"));
    EXPECT_EQ(schedule->RowCount(), 4);
    EXPECT_TRUE(schedule->Checked(jcEnabled, 2));
    EXPECT_TRUE(grids->ScheduleEdited(2));

    // The row is weekly already, with mask 42. Entering the unit again still resets it to 1, so a
    // weekly row has at least one day.
    schedule->SetEditText(jcUnit, 1, QStringLiteral("週ごと"));
    EXPECT_EQ(grids->ScheduleMask(1), 1);
    EXPECT_EQ(schedule->Cells(jcWeekday, 1), "日");
    EXPECT_TRUE(grids->ScheduleEdited(1));

    grids->btnInsScheduleClick();
    EXPECT_EQ(schedule->RowCount(), 5);
}

TEST_F(JobGridsTest, TheWeekdayDialogRefusesNoDayAndStoresANewMask)
{
    load();
    // Every box unticked: refused, the days stay.
    QStringList texts;
    // The first handler answers the weekday dialog and the second the message that its OK brings
    // up. Their order must match the order in which the windows open.
    ModalScript refuse({[&](QWidget *w) {
                            for (QCheckBox *c : w->findChildren<QCheckBox *>())
                                if (c->isChecked())
                                    c->click();
                            Click(w->findChild<QPushButton *>(QStringLiteral("OK")));
                        },
                        [&](QWidget *w) {
                            texts << w->findChild<QLabel *>(QStringLiteral("Message"))->text();
                            Click(w->findChild<QPushButton *>(QStringLiteral("OK")));
                        }});
    grids->EditWeekdays(1);
    EXPECT_EQ(texts, QStringList{"曜日はどれか一日を必ず選択してください"});
    EXPECT_EQ(grids->ScheduleMask(1), 42);
    EXPECT_EQ(schedule->Cells(jcWeekday, 1), "月, 水, 金");
    EXPECT_FALSE(host->Modified());

    QStringList ticked;
    WhenModal([&](QWidget *w) {
        // Collected before Sunday is clicked, so the list shows which days the dialog took from
        // the mask 42.
        for (QCheckBox *c : w->findChildren<QCheckBox *>())
            if (c->isChecked())
                ticked << c->text();
        w->findChild<QCheckBox *>(QStringLiteral("Check0"))->click(); // Sunday
        w->findChild<QPushButton *>(QStringLiteral("OK"))->click();
    });
    grids->EditWeekdays(1);
    EXPECT_EQ(ticked, (QStringList{"月曜日", "水曜日", "金曜日"}));
    // Sunday adds bit 1 to 42.
    EXPECT_EQ(grids->ScheduleMask(1), 43);
    EXPECT_EQ(schedule->Cells(jcWeekday, 1), "日, 月, 水, 金");
    EXPECT_TRUE(grids->ScheduleEdited(1));
    EXPECT_TRUE(host->Modified());
}

TEST_F(JobGridsTest, DeletingTheLastScheduleLeavesOneEntryRow)
{
    load();
    schedule->SetRow(1);
    grids->btnDelScheduleClick();
    EXPECT_EQ(schedule->RowCount(), 2);
    EXPECT_EQ(schedule->Rows(1), QStringList(14, QString()));
    // The mask that belonged to the deleted row must not stay behind for the entry row now in its
    // place.
    EXPECT_EQ(grids->ScheduleMask(1), 0);
    EXPECT_TRUE(host->Modified());
}

// Rows as tall as the font needs: an underscore ("usp_MonthlyClose") is not
// cut off, whatever font the settings give the grids.
TEST_F(JobGridsTest, RowsHoldTheWholeLine)
{
    for (int pixels : {12, 20}) {
        SCOPED_TRACE(pixels);
        for (TzkStringGrid *grid : {step, schedule}) {
            // The font is set before load(), so the row height checked is the one left after the
            // grids were set up and filled for that font.
            QFont font = grid->font();
            font.setPixelSize(pixels);
            grid->setFont(font);
        }
        load();
        for (TzkStringGrid *grid : {step, schedule})
            EXPECT_GE(grid->DefaultRowHeight(), grid->fontMetrics().height() + 3);
    }
}

TEST_F(JobGridsTest, ToolBarsCarryTheRowButtons)
{
    QToolBar *steps = grids->CreateStepToolBar(host);
    QToolBar *schedules = grids->CreateScheduleToolBar(host);
    // The buttons are found by object name, so these names have to stay as they are.
    for (const char *name : {"btnColInsert", "btnColDelete", "btnUP", "btnDown"})
        EXPECT_NE(steps->findChild<QToolButton *>(QLatin1String(name)), nullptr) << name;
    EXPECT_EQ(schedules->findChild<QToolButton *>(QStringLiteral("btnInsSchedule"))->toolTip(), "列の追加");
    load();
    schedule->SetRow(1);
    // Clicking the button must reach the same deletion as btnDelScheduleClick(), leaving the
    // header and the entry row.
    schedules->findChild<QToolButton *>(QStringLiteral("btnDelSchedule"))->click();
    EXPECT_EQ(schedule->RowCount(), 2);
}

// The editor loads before the window shows: moving about on the shown grids
// must not write an earlier fill's text over what was loaded.
TEST_F(JobGridsTest, LoadedCellsSurviveTheFirstShow)
{
    auto *v = new QVBoxLayout(host);
    v->addWidget(schedule);
    v->addWidget(step);
    // The first job is loaded only to leave other texts behind. If the in-place editor kept one of
    // them, it would show up in the cells checked at the end.
    load(QStringLiteral("週次バックアップ"));
    load();
    host->show();
    processEvents();
    // Closing an editor is a moment at which its text can be written to the cell, so this is where
    // a stale text would do its damage.
    schedule->SetEditorMode(false);
    step->SetEditorMode(false);
    schedule->FocusCell(jcName, 1);
    step->FocusCell(jsDatabase, 1);
    processEvents();
    EXPECT_EQ(schedule->Cells(jcId, 1), "11");
    EXPECT_EQ(step->Cells(jsName, 1), "売上集計");
    // The editor must hold the name from the second load, not 4時間ごと from the first.
    EXPECT_EQ(schedule->InplaceEditor()->text(), "毎週月水金");
}

} // namespace
