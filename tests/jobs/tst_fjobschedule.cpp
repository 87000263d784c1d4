/*
 * Drives the schedule editor of SQL Server Agent jobs through its controls and checks the T-SQL it
 * builds, the statements it sends and the messages it shows. Most tests log on with a server
 * profile, open a new or existing schedule, change controls, then build a script or run Compile or
 * Delete. The catalogue fixture records each stage in shared lists, which the tests compare with
 * expected sequences or golden texts. The V9 profile works with schedules by their id, while V8
 * reaches them through the job, so many rules are tested on both.
 */
#include "editors/editortest.h"
#include "editors/golden.h"

#include "connection/fobject_open.h"
#include "connection/fobject_script.h"
#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/dsqlserver.h"
#include "jobs/fjobschedule.h"
#include "jobs/jobs_register.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/rMemo.h"

#include <QDateEdit>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTimeEdit>

#include <gtest/gtest.h>

namespace {

// Makes one CRLF text of a script's lines, the form used for golden comparisons, for filling the
// source memo and for failure output.
QString joined(const QStringList &lines)
{
    return lines.join(QStringLiteral("\r\n"));
}

// Fixture for the editor tests. It replaces some of the editor services with recorders and stubs,
// so a Compile runs to its end without a real batch runner. The inherited lists (calls, messages,
// previewed, executed) collect what happened, while answers, previewOK and stopRun are set by a
// test beforehand to steer the dialogs, the preview and the outcome of the run.
class ScheduleEditorTest : public EditorCatalogueTest
{
protected:
    void SetUp() override
    {
        EditorCatalogueTest::SetUp();
        // The job windows must be registered before a test creates one by its class name, as the
        // opening table test does.
        RegisterJobWindows();
        // A stopped run is one whose batch the server refused.
        EditorServices().FailedBatches = [this] { return stopRun ? 1 : 0; };
        // Nothing runs in the background here, so the wait for the run returns at once.
        EditorServices().WaitRun = [] {};
        s_saveAfter = EditorServices().SaveAfter;
        // Takes the place of the step after a successful run. The mark in calls shows where it
        // falls among preview and execute; name and kind are kept to check under which id the
        // history is written.
        EditorServices().SaveAfter = [this](TfrmObject *, const QString &, const QString &, const QString &name,
                                            int kind) {
            calls << QStringLiteral("after");
            historyNames << name;
            historyKinds << kind;
        };
    }

    // The editor of a schedule (an empty id: a new one) on a profile.
    Tfrmjobschedule *open(const char *profile, const QString &id, const QString &name = QString())
    {
        TfrmObject *form = logonAs(profile);
        if (!form)
            return nullptr;
        // Stored before the window opens, so a test whose open is refused can still use the
        // connection's form.
        owner = form;
        Tfrmjobschedule *w = nullptr;
        try {
            // The id identifies the schedule; the name is set on the editor through the callback.
            // The lambda holds name by reference, which is fine because the callback is used
            // during this call.
            w = TfrmObjectEditor::Open<Tfrmjobschedule>(form, QString(), QString(), id,
                                                        [&name](Tfrmjobschedule &e) { e.SetOpenName(name); });
        } catch (const EAbort &) {
            // An abort means the editor declined to open. It becomes a null result, which tests
            // either assert against or, for a missing schedule, expect.
            return nullptr;
        }
        processEvents();
        // Drops the statements that loading the window sent, so sent() starts with what the test
        // itself causes.
        script->ClearLog();
        return w;
    }
    // The statements sent, each trimmed.
    QStringList sent() const
    {
        QStringList out;
        for (const QString &s : sentByTheWindow())
            out << s.trimmed();
        return out;
    }
    static int jobRow(Tfrmjobschedule *w, const QString &job)
    {
        // Row 0 is the header, so the search starts at 1 and a result of -1 means that no such job
        // is listed.
        for (int r = 1; r < w->grdJob->RowCount(); ++r)
            if (w->grdJob->Cells(Tfrmjobschedule::jcJobName, r) == job)
                return r;
        return -1;
    }
    static void check(Tfrmjobschedule *w, const QString &job, bool on)
    {
        const int r = jobRow(w, job);
        // A failed ASSERT leaves this helper, not the test that called it; the test goes on with
        // the box unchanged.
        ASSERT_GE(r, 1) << job.toStdString();
        w->grdJob->SetChecked(Tfrmjobschedule::jcCheck, r, on);
    }
    // A new daily schedule every 2 hours from 2026/01/05, end untouched.
    static void twoHourly(Tfrmjobschedule *w)
    {
        w->txtName->setText(QStringLiteral("新しい予定"));
        // Unit first, then subday type, then interval: the unit decides whether the subday type is
        // enabled, and the subday type sets the interval's maximum, 24 for hours, so 2 fits.
        w->cmbType->setCurrentText(QStringLiteral("日ごと"));
        w->cmbSubdayType->setCurrentText(QStringLiteral("時間指定"));
        w->spnSubdayInterval->setValue(2);
        w->dtpStartDay->setDate(QDate(2026, 1, 5));
    }

    // Expected scripts by section title; each Matches call names the section that its text is
    // compared with.
    TGoldenFile golden{QStringLiteral(ZK_SOURCE_DIR "/tests/jobs/data/jobschedule.golden")};
    TfrmObject *owner = nullptr;
    QStringList historyNames;
    QList<int> historyKinds;
    std::function<void(TfrmObject *, const QString &, const QString &, const QString &, int)> s_saveAfter;
};

// --- Scripts ------------------------------------------------------------------------------

TEST_F(ScheduleEditorTest, NewScheduleScripts)
{
    Tfrmjobschedule *w = open("V9", QString());
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("SCHEDULE - 新規"));
    // A schedule not yet created has no source to show, so its source page is hidden.
    EXPECT_FALSE(w->pagObject->isTabVisible(w->pagObject->indexOf(w->tabSource)));
    EXPECT_EQ(w->grdJob->RowCount(), 4) << "the header and three jobs";
    twoHourly(w);
    // Taken before any box is checked, so this section holds the script without a job and the next
    // one shows what two jobs add.
    EXPECT_TRUE(golden.Matches(QStringLiteral("new on 9, no job"), joined(w->BuildCreateScript())));
    check(w, QStringLiteral("夜間集計"), true);
    check(w, QStringLiteral("月次[締め]"), true);
    EXPECT_TRUE(golden.Matches(QStringLiteral("new on 9, two jobs, every 2 hours"), joined(w->BuildCreateScript())));
    EXPECT_TRUE(w->Modified());
}

TEST_F(ScheduleEditorTest, ChangeAndDropScripts)
{
    Tfrmjobschedule *w = open("V9", QStringLiteral("21"), QStringLiteral("2時間ごと"));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->grdJob->Cells(Tfrmjobschedule::jcCheck, jobRow(w, QStringLiteral("夜間集計"))), QStringLiteral("1"));
    // Loading fills the same controls a user edits, so this checks that the filling itself does
    // not count as a change.
    EXPECT_FALSE(w->Modified());
    // The change script follows the difference between the boxes as loaded and as they are now.
    // Unchecking yields a detach; checking the box again brings the two back in line, and the next
    // script has neither attach nor detach.
    check(w, QStringLiteral("月次[締め]"), false);
    EXPECT_TRUE(golden.Matches(QStringLiteral("change on 9, one job unchecked"), joined(w->BuildAlterScript())));
    check(w, QStringLiteral("月次[締め]"), true);
    // Nothing attached or detached: the update alone.
    EXPECT_TRUE(golden.Matches(QStringLiteral("change on 9, no job changed"), joined(w->BuildAlterScript())));
    EXPECT_TRUE(golden.Matches(QStringLiteral("drop on 9"), joined(w->BuildScript(true))));
}

TEST_F(ScheduleEditorTest, ChangeAndDropScriptsOnSqlServer2000)
{
    Tfrmjobschedule *v8 = open("V8", QStringLiteral("21"), QStringLiteral("2時間ごと"));
    ASSERT_TRUE(v8);
    // An existing schedule on this version gets the geViewCheckBox style in the job column, where
    // a new one gets geCheckBox.
    EXPECT_EQ(v8->grdJob->EditStyles(Tfrmjobschedule::jcCheck), geViewCheckBox);
    v8->txtName->setText(QStringLiteral("二時間おき"));
    EXPECT_TRUE(golden.Matches(QStringLiteral("rename on 8"), joined(v8->BuildAlterScript())));
    EXPECT_TRUE(golden.Matches(QStringLiteral("drop on 8"), joined(v8->BuildScript(true))));
}

TEST_F(ScheduleEditorTest, WeekendAndWeekdaysGoByTheirTexts)
{
    Tfrmjobschedule *w = open("V9", QStringLiteral("23"), QStringLiteral("第2土日"));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->cmbType->currentText(), QStringLiteral("月ごと(相対指定)"));
    EXPECT_EQ(w->cmbWeek->currentText(), QStringLiteral("第2週"));
    EXPECT_EQ(w->cmbDay->currentText(), QStringLiteral("土日"));
    // The list in another order: the codes follow the texts.
    w->cmbDay->clear();
    w->cmbDay->addItems(
        {QStringLiteral("土日"), QStringLiteral("平日"), QStringLiteral("毎日"), QStringLiteral("日曜日")});
    w->cmbDay->setCurrentText(QStringLiteral("平日"));
    EXPECT_TRUE(golden.Matches(QStringLiteral("平日 after reordering"), joined(w->BuildAlterScript())));
    // In the reordered list 土日 stands at index 0, yet the script must still say 10, the code SQL
    // Server uses for weekend days. A code worked out from the position would fail here.
    w->cmbDay->setCurrentText(QStringLiteral("土日"));
    EXPECT_TRUE(w->BuildAlterScript().contains(QStringLiteral("    @freq_interval          = 10,")));
}

// Calls the script builder directly with a filled state, without window or connection. Names must
// come out as one N'...' literal with quotes doubled, and an id that is not a number must come out
// as NULL.
TEST(ScheduleScriptTest, HostileNamesAndIdsStayLiterals)
{
    TScheduleScriptState s;
    s.Version = 9;
    s.Id = QStringLiteral("21; drop table x");
    // The line break puts go on a line of its own inside the name. It must stay within the
    // literal, as part of a single script entry, and not act as a batch separator.
    s.Name = QStringLiteral("a'b\r\ngo");
    s.Choice.Unit = QStringLiteral("1回のみ");
    s.Choice.StartDate = QStringLiteral("2026/01/05");
    s.Choice.StartTime = QStringLiteral("00:00:00");
    // The job is to be attached and was not attached before, so the change script must contain an
    // attach call for it.
    s.Jobs = {{QStringLiteral("x'y"), true, false}};
    const QStringList alter = BuildScheduleScript(sskAlter, s);
    EXPECT_TRUE(alter.contains(QStringLiteral("EXEC @rc = msdb.dbo.sp_update_schedule @schedule_id = NULL, "
                                              "@new_name = N'a''b\r\ngo', @enabled = 1, @freq_type = 1,")))
        << joined(alter).toStdString();
    EXPECT_TRUE(alter.contains(QStringLiteral("EXEC @rc = msdb.dbo.sp_attach_schedule NULL, N'x''y', NULL")));
    EXPECT_EQ(ScheduleIdQuery(s),
              QStringLiteral("select max(schedule_id) from msdb.dbo.sysschedules where name = N'a''b\r\ngo'"));
    // Version 8 finds the id through a job: the query names the first job of the state and the
    // schedule, and reads no schedule table.
    s.Version = 8;
    EXPECT_EQ(ScheduleIdQuery(s), QStringLiteral("EXEC msdb.dbo.sp_help_jobschedule NULL, N'x''y', N'a''b\r\ngo'"));
}

// --- Control rules ----------------------------------------------------------------------

TEST_F(ScheduleEditorTest, UnitsEnableTheirControlsAndLimitEdits)
{
    Tfrmjobschedule *w = open("V9", QString());
    ASSERT_TRUE(w);
    struct Case
    {
        const char *unit;
        bool interval, weekdays, day, relative, start;
        int maximum;
        const char *label;
    };
    // Days are the one unit with an interval limit of 31; the others have 100, even where the box
    // is disabled. The two event units, agent start and idle CPU, take no start date or time
    // either.
    const Case cases[] = {
        {"1回のみ", false, false, false, false, true, 100, ""},
        {"日ごと", true, false, false, false, true, 31, "日ごとに実行"},
        {"週ごと", true, true, false, false, true, 100, "週ごとに実行"},
        {"月ごと(日付指定)", true, false, true, false, true, 100, "ヶ月ごとに実行"},
        {"月ごと(相対指定)", true, false, false, true, true, 100, "ヶ月ごとに実行"},
        {"SQLServerAgent起動時", false, false, false, false, false, 100, ""},
        {"CPUアイドル時", false, false, false, false, false, 100, ""},
    };
    for (const Case &c : cases) {
        w->cmbType->setCurrentText(QString::fromUtf8(c.unit));
        SCOPED_TRACE(c.unit);
        EXPECT_EQ(w->spnInterval->isEnabled(), c.interval);
        // The subday type shares the interval's flag: a unit that does not repeat has no
        // repetition within the day.
        EXPECT_EQ(w->cmbSubdayType->isEnabled(), c.interval);
        EXPECT_EQ(w->chkDayofWeek[3]->isEnabled(), c.weekdays);
        EXPECT_EQ(w->spnDay->isEnabled(), c.day);
        EXPECT_EQ(w->cmbWeek->isEnabled(), c.relative);
        EXPECT_EQ(w->cmbDay->isEnabled(), c.relative);
        EXPECT_EQ(w->dtpStartDay->isEnabled(), c.start);
        EXPECT_EQ(w->dtpStartTime->isEnabled(), c.start);
        EXPECT_EQ(w->spnInterval->maximum(), c.maximum);
        EXPECT_EQ(w->lblExec->text(), QString::fromUtf8(c.label));
        EXPECT_TRUE(w->spnInterval->isVisible() && w->cmbWeek->isVisible()) << "nothing is hidden";
    }
    // Subday: the end pickers and the interval only for a repeating day.
    w->cmbType->setCurrentText(QStringLiteral("日ごと"));
    w->cmbSubdayType->setCurrentText(QStringLiteral("時間指定"));
    EXPECT_EQ(w->spnSubdayInterval->maximum(), 24);
    EXPECT_TRUE(w->dtpEndDay->isEnabled());
    EXPECT_EQ(w->lblSubdayExec->text(), QStringLiteral("時間ごとに実行"));
    w->cmbSubdayType->setCurrentText(QStringLiteral("分指定"));
    EXPECT_EQ(w->spnSubdayInterval->maximum(), 60);
    // The spin box cuts a value above its maximum down to it, so 75 minutes become 60. The day box
    // does the same below, from 40 to 31.
    w->spnSubdayInterval->setValue(75);
    EXPECT_EQ(w->spnSubdayInterval->value(), 60);
    w->cmbSubdayType->setCurrentText(QStringLiteral("1回のみ"));
    EXPECT_FALSE(w->spnSubdayInterval->isEnabled());
    EXPECT_FALSE(w->dtpEndTime->isEnabled());
    EXPECT_TRUE(w->lblSubdayExec->text().isEmpty());
    EXPECT_EQ(w->spnDay->maximum(), 31);
    w->spnDay->setValue(40);
    EXPECT_EQ(w->spnDay->value(), 31);
}

// Schedule 22 runs every 45 days, above the limit of 31 for days. Loading must neither cut the
// value nor mark the window as changed, or merely opening and compiling would alter the schedule.
TEST_F(ScheduleEditorTest, LoadedValuesAboveTheLimitsAreKept)
{
    Tfrmjobschedule *w = open("V9", QStringLiteral("22"), QStringLiteral("45日ごと"));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->cmbType->currentText(), QStringLiteral("日ごと"));
    EXPECT_EQ(w->spnInterval->value(), 45);
    EXPECT_FALSE(w->chkEnabled->isChecked());
    EXPECT_FALSE(w->Modified()) << "the rules set no change";
    EXPECT_TRUE(w->BuildAlterScript().contains(QStringLiteral("    @freq_interval          = 45,")));
    // Once lowered by the user, the limit holds again.
    w->spnInterval->setValue(20);
    w->spnInterval->setValue(45);
    EXPECT_EQ(w->spnInterval->value(), 31);
    EXPECT_TRUE(w->Modified());
}

TEST_F(ScheduleEditorTest, WeeklyKeepsItsLastDayAndLoadsDatesAndTimes)
{
    Tfrmjobschedule *w = open("V9", QStringLiteral("21"), QStringLiteral("2時間ごと"));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->dtpStartDay->date(), QDate(2025, 1, 1));
    EXPECT_EQ(w->dtpEndDay->date(), QDate(2025, 12, 31));
    EXPECT_EQ(w->dtpStartTime->time(), QTime(1, 0, 0));
    EXPECT_EQ(w->dtpEndTime->time(), QTime(22, 0, 0));
    EXPECT_EQ(w->spnSubdayInterval->value(), 2);
    w->cmbType->setCurrentText(QStringLiteral("週ごと"));
    // The mask has one bit per weekday box, bit 0 for Sunday: box 0 gives 1, box 1 gives 2 and box
    // 3 gives 8.
    EXPECT_EQ(w->Choice().Mask, 1) << "a weekly schedule starts on Sunday";
    // Sunday is the only day checked, so this click must not clear it: a weekly schedule needs at
    // least one day.
    w->chkDayofWeek[0]->click();
    EXPECT_TRUE(w->chkDayofWeek[0]->isChecked());
    // With a second day set, Sunday can go. The mask runs 1, 3, 2, 10 and 8 over these four
    // clicks, which leaves box 3 alone.
    w->chkDayofWeek[1]->click();
    w->chkDayofWeek[0]->click();
    w->chkDayofWeek[3]->click();
    w->chkDayofWeek[1]->click();
    EXPECT_FALSE(w->chkDayofWeek[1]->isChecked());
    w->chkDayofWeek[3]->click(); // the last one
    EXPECT_TRUE(w->chkDayofWeek[3]->isChecked());
    EXPECT_EQ(w->Choice().Mask, 8);
}

TEST_F(ScheduleEditorTest, OnSqlServer2000ANewScheduleHasOneJob)
{
    Tfrmjobschedule *w = open("V8", QString());
    ASSERT_TRUE(w);
    EXPECT_EQ(w->grdJob->EditStyles(Tfrmjobschedule::jcCheck), geCheckBox);
    check(w, QStringLiteral("夜間集計"), true);
    // Checking a second job clears the first, since a new schedule on this version belongs to one
    // job.
    check(w, QStringLiteral("o'brien"), true);
    EXPECT_FALSE(w->grdJob->Checked(Tfrmjobschedule::jcCheck, jobRow(w, QStringLiteral("夜間集計"))));
    EXPECT_TRUE(w->grdJob->Checked(Tfrmjobschedule::jcCheck, jobRow(w, QStringLiteral("o'brien"))));

    // No job: refused before anything is built.
    check(w, QStringLiteral("o'brien"), false);
    w->txtName->setText(QStringLiteral("新しい予定"));
    EXPECT_THROW(w->Compile(), EAbort);
    EXPECT_EQ(messages, QStringList{QStringLiteral("割当先のジョブを選択して下さい。")});
    EXPECT_FALSE(calls.contains(QStringLiteral("preview")));
}

// --- Compile, delete, script output ---------------------------------------------------------

TEST_F(ScheduleEditorTest, ANewScheduleGetsItsIdByItsName)
{
    Tfrmjobschedule *w = open("V9", QString());
    ASSERT_TRUE(w);
    twoHourly(w);
    check(w, QStringLiteral("夜間集計"), true);
    w->Compile();
    EXPECT_EQ(calls, (QStringList{"preview", "execute", "after"}));
    EXPECT_TRUE(sent().contains(
        QStringLiteral("select max(schedule_id) from msdb.dbo.sysschedules where name = N'新しい予定'")));
    EXPECT_EQ(w->txtID->text(), QStringLiteral("31"));
    EXPECT_EQ(w->ObjectName(), QStringLiteral("31"));
    // From here on the window edits schedule 31, so a further Compile would be a change and not a
    // second create.
    EXPECT_FALSE(w->IsNew());
    EXPECT_EQ(historyNames, QStringList{QStringLiteral("31")});
    EXPECT_EQ(historyKinds, QList<int>{117});
    EXPECT_TRUE(w->windowTitle().startsWith(QStringLiteral("SCHEDULE - 新しい予定(ID:31) @ ")));
}

TEST_F(ScheduleEditorTest, ANewScheduleNotCreatedStaysNew)
{
    Tfrmjobschedule *w = open("V9", QString());
    ASSERT_TRUE(w);
    twoHourly(w);
    w->txtName->setText(QStringLiteral("失敗する予定"));
    // Makes the failed batch count 1, as if the server had refused the create. Compile must then
    // abort without looking for an id, and leave the window new with its input intact.
    stopRun = true;
    EXPECT_THROW(w->Compile(), EAbort);
    EXPECT_TRUE(w->IsNew());
    EXPECT_EQ(w->txtName->text(), QStringLiteral("失敗する予定"));
    EXPECT_TRUE(w->Modified());
}

TEST_F(ScheduleEditorTest, OnSqlServer2000TheIdComesThroughTheJob)
{
    Tfrmjobschedule *w = open("V8", QString());
    ASSERT_TRUE(w);
    twoHourly(w);
    check(w, QStringLiteral("夜間集計"), true);
    w->Compile();
    EXPECT_TRUE(sent().contains(QStringLiteral("EXEC msdb.dbo.sp_help_jobschedule NULL, N'夜間集計', N'新しい予定'")));
    EXPECT_EQ(w->txtID->text(), QStringLiteral("41"));
    // Exactly one add call may appear among the executed lines, as there is one checked job.
    EXPECT_EQ(executed
                  .filter(QStringLiteral("EXEC @rc = msdb.dbo.sp_add_jobschedule @job_name = N'夜間集計', "
                                         "@name = N'新しい予定', "))
                  .size(),
              1)
        << joined(executed).toStdString();
}

TEST_F(ScheduleEditorTest, AChangeKeepsTheIdAsHistoryName)
{
    Tfrmjobschedule *w = open("V9", QStringLiteral("21"), QStringLiteral("2時間ごと"));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("SCHEDULE - 2時間ごと(ID:21) @ srv1.SalesDB"));
    w->chkEnabled->setChecked(false);
    w->Compile();
    // Unlike a new schedule, a change has a "before" entry, placed after the preview is accepted
    // and ahead of the run.
    EXPECT_EQ(calls, (QStringList{"preview", "before", "execute", "after"}));
    // What the user saw in the preview must be, line for line, what is run.
    EXPECT_EQ(previewed, executed);
    EXPECT_EQ(executed
                  .filter(QStringLiteral("EXEC @rc = msdb.dbo.sp_update_schedule @schedule_id = 21, "
                                         "@new_name = N'2時間ごと', @enabled = 0"))
                  .size(),
              1)
        << joined(executed).toStdString();
    EXPECT_EQ(executed.last(), QStringLiteral("go"));
    EXPECT_EQ(historyNames, QStringList{QStringLiteral("21")});
    // The id is already known, so no lookup by name may be sent; with two schedules of one name it
    // could pick the other.
    EXPECT_FALSE(sentByTheWindow().join("\n").contains(QStringLiteral("max(schedule_id)")));
}

// The source page drops the schedule and creates it from the text: asked
// first (No by default), naming the new id and the jobs the text does not
// attach again.
TEST_F(ScheduleEditorTest, SourceCompileAsksFirst)
{
    Tfrmjobschedule *w = open("V9", QStringLiteral("21"), QStringLiteral("2時間ごと"));
    ASSERT_TRUE(w);
    w->pagObject->setCurrentWidget(w->tabSource);
    const QStringList source = w->fraMemo->txtSQL->Lines()->SaveStrings();
    // The second case rests on this: removing the lines that name this job must really leave an
    // attached job out.
    ASSERT_TRUE(joined(source).contains(QStringLiteral("N'月次[締め]'"))) << joined(source).toStdString();
    const QString head = QStringLiteral("ソースから作成すると、スケジュールを削除してから作成し直します。\r\n"
                                        "スケジュールには新しいIDが付きます (現在のID: 21)。\r\n");
    struct Case
    {
        const char *name;
        QStringList text;
        QString question;
    };
    QStringList without = source;
    // Drops each line that names the job, which leaves a source that creates the schedule but no
    // longer attaches it there.
    without.removeIf([](const QString &line) { return line.contains(QStringLiteral("月次[締め]")); });
    const Case cases[] = {
        {"the text attaches both jobs again", source, head + QStringLiteral("よろしいですか？")},
        {"the text leaves 月次[締め] out", without,
         head
             + QStringLiteral("次のジョブはソースに含まれていないため、このスケジュールが外れます:\r\n  月次[締め]\r\n"
                              "よろしいですか？")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        w->fraMemo->txtSQL->Lines()->SetTextStr(joined(c.text));
        w->SetModified(true);
        messages.clear();
        calls.clear();
        previewed.clear();
        // Answering No must end in an abort before the preview, with nothing sent and the edited
        // text still marked as modified.
        answers = {IDNO};
        script->ClearLog();
        EXPECT_THROW(w->Compile(), EAbort);
        EXPECT_EQ(messages, QStringList{c.question});
        EXPECT_EQ(calls, QStringList{"message"});
        EXPECT_TRUE(sent().isEmpty()) << sent().join("\n").toStdString();
        EXPECT_TRUE(w->Modified());

        messages.clear();
        calls.clear();
        answers = {IDYES};
        // A declined preview ends Compile without an exception and without running anything, so
        // schedule 21 is still there for the next case.
        previewOK = false;
        w->Compile();
        EXPECT_EQ(calls, (QStringList{"message", "preview"}));
        // The final 1 is the force flag of sp_delete_schedule: the drop goes through although jobs
        // still use the schedule, which is why the question lists the jobs left out.
        EXPECT_TRUE(previewed.contains(QStringLiteral("EXEC @drop_rc = msdb.dbo.sp_delete_schedule 21, NULL, 1")))
            << joined(previewed).toStdString();
        previewOK = true;
    }
}

// A new one-time schedule, or one made one-time, must start after the
// server's clock (the demo's server reads 2025/12/13 09:30:00).
TEST_F(ScheduleEditorTest, AOneTimeScheduleInThePastIsRefused)
{
    const QString past = QStringLiteral("スケジュール「%1」の開始日時 %2 は既に過ぎています。\r\n"
                                        "1回のみのスケジュールには、これから先の日時を指定して下さい。");
    Tfrmjobschedule *w = open("V9", QString());
    ASSERT_TRUE(w);
    w->txtName->setText(QStringLiteral("臨時"));
    w->cmbType->setCurrentText(ScheduleUnits.at(0));
    w->dtpStartDay->setDate(QDate(2025, 12, 13));
    // 09:00 lies half an hour before the server's 09:30 and is refused; 10:00 on the same day
    // passes the check and reaches the preview.
    w->dtpStartTime->setTime(QTime(9, 0, 0));
    messages.clear();
    calls.clear();
    EXPECT_THROW(w->Compile(), EAbort);
    EXPECT_EQ(messages, QStringList{past.arg(QStringLiteral("臨時"), QStringLiteral("2025/12/13 09:00:00"))});
    EXPECT_EQ(calls, QStringList{"message"});
    w->dtpStartTime->setTime(QTime(10, 0, 0));
    messages.clear();
    calls.clear();
    previewOK = false;
    w->Compile();
    EXPECT_TRUE(messages.isEmpty()) << messages.join("|").toStdString();
    EXPECT_EQ(calls, QStringList{"preview"});

    // 21 made one-time, its start of 2025/01/01 01:00 left as it was.
    Tfrmjobschedule *changed = open("V9", QStringLiteral("21"), QStringLiteral("2時間ごと"));
    ASSERT_TRUE(changed);
    // Only the unit changes. The start time was harmless for a repeating schedule but is past for
    // a one-time one, so the check must also cover dates the user did not touch.
    changed->cmbType->setCurrentText(ScheduleUnits.at(0));
    messages.clear();
    EXPECT_THROW(changed->Compile(), EAbort);
    EXPECT_EQ(messages, QStringList{past.arg(QStringLiteral("2時間ごと"), QStringLiteral("2025/01/01 01:00:00"))});
    changed->SetModified(false);
}

TEST_F(ScheduleEditorTest, AnEmptyNameIsRefused)
{
    Tfrmjobschedule *w = open("V9", QStringLiteral("21"), QStringLiteral("2時間ごと"));
    ASSERT_TRUE(w);
    w->txtName->clear();
    EXPECT_THROW(w->Compile(), EAbort);
    EXPECT_EQ(messages.last(), QStringLiteral("名前を入力して下さい。"));
}

// The editor's delete never takes a schedule from the jobs that use it: a
// schedule in use is refused with the server's message, the window stays.
TEST_F(ScheduleEditorTest, DeleteAsksAndClosesAScheduleInUseStays)
{
    Tfrmjobschedule *w = open("V9", QStringLiteral("23"), QStringLiteral("第2土日"));
    ASSERT_TRUE(w);
    // A QPointer turns null when its window is destroyed, so the test can ask whether the window
    // is gone without touching a dead pointer.
    QPointer<Tfrmjobschedule> alive(w);
    // The first answer confirms the question, the second closes the notice that the object was
    // deleted.
    answers = {IDYES, IDOK};
    w->Delete();
    processEvents();
    EXPECT_EQ(messages, (QStringList{"オブジェクトを削除しますか？", "オブジェクトが削除されました。"}));
    // The final 0 leaves force off, so the server itself refuses a schedule that jobs still use.
    EXPECT_TRUE(sent().contains(QStringLiteral("EXEC msdb.dbo.sp_delete_schedule 23, NULL, 0")))
        << sent().join("\n").toStdString();
    EXPECT_FALSE(alive);

    Tfrmjobschedule *busy = open("V9", QStringLiteral("21"), QStringLiteral("2時間ごと"));
    ASSERT_TRUE(busy);
    QPointer<Tfrmjobschedule> stays(busy);
    messages.clear();
    // One answer is enough, because the refusal comes before the notice of success would be shown.
    answers = {IDYES};
    try {
        busy->Delete();
        ADD_FAILURE() << "deleted";
    } catch (const EAbort &) {
        ADD_FAILURE() << "silent";
    } catch (const std::exception &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String("used by at least one other job"))) << e.what();
    }
    processEvents();
    EXPECT_TRUE(stays);
    EXPECT_EQ(messages, QStringList{"オブジェクトを削除しますか？"});
    EXPECT_TRUE(sent().contains(QStringLiteral("EXEC msdb.dbo.sp_delete_schedule 21, NULL, 0")));
    EXPECT_FALSE(sent().join("\n").contains(QLatin1String(", NULL, 1")));
}

TEST_F(ScheduleEditorTest, DeleteOnSqlServer2000GoesThroughTheJob)
{
    Tfrmjobschedule *v8 = open("V8", QStringLiteral("21"), QStringLiteral("2時間ごと"));
    ASSERT_TRUE(v8);
    answers = {IDYES, IDOK};
    v8->Delete();
    // There is no delete by id on this version; the schedule is named by its job and its own name,
    // so the editor needs a job that it loaded.
    EXPECT_TRUE(sent().contains(QStringLiteral("EXEC msdb.dbo.sp_delete_jobschedule NULL, N'夜間集計', N'2時間ごと'")));
}

TEST_F(ScheduleEditorTest, AMissingScheduleIsToldAndOpensNoWindow)
{
    EXPECT_FALSE(open("V9", QStringLiteral("99"), QStringLiteral("消えた予定")));
    EXPECT_EQ(messages, QStringList{QStringLiteral("定義情報を読み込めませんでした。")});
    // A null result alone would not show a half-opened window left behind, so the MDI area is
    // searched as well.
    for (QMdiSubWindow *sub : area()->subWindowList())
        EXPECT_FALSE(qobject_cast<Tfrmjobschedule *>(sub->widget()));
    // Script output writes nothing and says nothing.
    messages.clear();
    EXPECT_TRUE(scriptOf(owner, QStringLiteral("Tfrmjobschedule"), 117, QStringLiteral("99"), false, {}, {}).isEmpty());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ScheduleEditorTest, ScriptOutputAndTheOpeningTableGoByTheId)
{
    TfrmObject *form = logonAs("V9");
    ASSERT_TRUE(form);
    EXPECT_TRUE(golden.Matches(
        QStringLiteral("script output of 21"),
        scriptOf(form, QStringLiteral("Tfrmjobschedule"), 117, QStringLiteral("21"), false, {}, {}).trimmed()));
    // With the drop flag set, script output gives the forced delete, ending in 1, where the
    // editor's own Delete sends 0.
    EXPECT_EQ(scriptOf(form, QStringLiteral("Tfrmjobschedule"), 117, QStringLiteral("21"), true, {}, {}).trimmed(),
              QStringLiteral("EXEC msdb.dbo.sp_delete_schedule 21, NULL, 1\r\ngo"));

    zkOption.OpenMode = omSource;
    const TObjectWindowCall call =
        ObjectWindowCall(117, QString(), QStringLiteral("21"), QStringLiteral("2時間ごと"), omSource, 0, QString());
    // Takes the path of a table that opens objects: the call supplies the window class and its
    // arguments, and the registry creates the editor from them. The id and the open mode must
    // survive that trip, so the window shows 21 on its source page.
    auto *w = qobject_cast<Tfrmjobschedule *>(CreateRegisteredWindow(call.WindowClass, form, call.Args));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->txtID->text(), QStringLiteral("21"));
    ASSERT_EQ(w->pagObject->currentWidget(), w->tabSource);
    // Ends the test if the source is empty, before its first lines are compared with the two
    // declarations a create script starts with.
    ASSERT_FALSE(w->fraMemo->txtSQL->Lines()->SaveStrings().isEmpty());
    EXPECT_EQ(w->fraMemo->txtSQL->Lines()->SaveStrings().mid(0, 2),
              (QStringList{"DECLARE @rc int", "DECLARE @NewId integer"}));
    // A second open of the same schedule brings the first forward.
    EXPECT_THROW(CreateRegisteredWindow(call.WindowClass, form, call.Args), EAbort);
}

} // namespace
