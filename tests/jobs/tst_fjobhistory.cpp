/*
 * Checks the job history first as plain data and then in its window. The plain tests hand records
 * and running jobs to BuildJobHistory or PlaceJobHistoryRows and compare the order of the placed
 * rows, the texts for durations and the query text. The window tests log on, answer the server's
 * statements from scripted rules, open TfrmJobHistory and compare its grid cells, the statements
 * it sent and some of its pixels. The rules have to be loaded before the window is opened, because
 * opening it already reads the jobs and the history. A later call of rules() takes precedence over
 * an earlier one, so a test can load kRules and then replace one answer.
 */
#include "jobs/fjobhistory.h"

#include "../core/modal.h"
#include "connection/testhelpers.h"
#include "editors/golden.h"

#include "controls/toollistexport.h"
#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/zkimagelist.h"
#include "mainwindow/fmain.h"

#include <QCheckBox>
#include <QImage>
#include <QMdiSubWindow>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace {

// --- The history, without a window ----------------------------------------------------------

TJobHistoryRecord rec(const QString &job, const QString &step, int status = 1, qint64 duration = 5,
                      const QString &start = QStringLiteral("2025/12/13 09:30:00"))
{
    // The message is built from job and step, so a placed row can be traced back to its record:
    // rec(A, "2") shows up as "A#2". Start and server time differ by half an hour, so a row's date
    // tells which of the two it was taken from.
    TJobHistoryRecord r;
    r.JobName = job;
    r.Server = QStringLiteral("SRV1");
    r.RunStart = start;
    r.Duration = duration;
    r.StepId = step;
    r.StepName = step == QLatin1String("0") ? QStringLiteral("(ジョブ結果)") : QStringLiteral("step ") + step;
    r.Message = job + QLatin1Char('#') + step;
    r.Severity = QStringLiteral("0");
    r.Retries = QStringLiteral("0");
    r.ServerTime = QStringLiteral("2025/12/13 10:00:00");
    r.RunStatus = status;
    return r;
}

// A grid row as "message|date|highlight|image" (placed rows only).
QStringList shown(const TJobHistory &h)
{
    QStringList out;
    // GridRows holds indexes into Rows in display order. A negative entry is a grid row that
    // nothing was placed in, and it has to be caught before Rows.at(), which needs a valid index.
    for (int listRow : h.GridRows) {
        if (listRow < 0) {
            out << QStringLiteral("(empty)");
            continue;
        }
        const TJobHistoryListRow &r = h.Rows.at(listRow);
        out << r.Message + QLatin1Char('|') + r.Date + QLatin1Char('|') + (r.Highlight ? "H" : "-") + QLatin1Char('|')
                   + QString::number(JobStatusImage(r.RunStatus));
    }
    return out;
}

// Runs a table of inputs through BuildJobHistory. Each case fixes the order of the rows, their
// date, their highlight and their status image in one list of strings.
TEST(JobHistoryBuild, PlacesRunsStepsAndRunningJobs)
{
    const QString A = QStringLiteral("A"), B = QStringLiteral("B");
    struct Case
    {
        const char *name;
        // Job name and server of each job that runs now.
        QList<TJobRunningJob> running;
        QList<TJobHistoryRecord> records;
        // The chosen job, where an empty name stands for all jobs, and whether the steps are
        // shown.
        TJobHistoryRequest request;
        QStringList expected;
    };
    // In the third case the records A#2 and A#1 come before any outcome row, so they belong to the
    // run still going on: they are sorted to 1, 2, highlighted and put under the running row. The
    // outcome record A#0 then opens the finished run, whose own step 1 follows without highlight.
    // The running row takes 10:00:00, the server's time, and not the 09:30:00 of its steps.
    const QList<Case> cases = {
        {"steps hidden, two jobs running on top, their date empty",
         {{A, "SRV1"}, {B, "SRV1"}},
         {rec(A, "0"), rec(B, "0", 0)},
         {QString(), false},
         {"実行中||H|127", "実行中||H|127", "A#0|2025/12/13 09:30:00|-|128", "B#0|2025/12/13 09:30:00|-|130"}},
        {"steps shown: a run's steps ascending under its outcome row",
         {},
         {rec(A, "0"), rec(A, "2"), rec(A, "1"), rec(B, "0", 3), rec(B, "1", 3)},
         {QString(), true},
         {"A#0|2025/12/13 09:30:00|-|128", "A#1|2025/12/13 09:30:00|-|128", "A#2|2025/12/13 09:30:00|-|128",
          "B#0|2025/12/13 09:30:00|-|129", "B#1|2025/12/13 09:30:00|-|129"}},
        {"steps shown while a job runs: a running row dated with the server's time",
         {{A, "SRV1"}},
         {rec(A, "2", 1), rec(A, "1", 2), rec(A, "0"), rec(A, "1")},
         {QString(), true},
         {"実行中|2025/12/13 10:00:00|H|127", "A#1|2025/12/13 09:30:00|H|127", "A#2|2025/12/13 09:30:00|H|128",
          "A#0|2025/12/13 09:30:00|-|128", "A#1|2025/12/13 09:30:00|-|128"}},
        {"a running job other than the chosen one is left out",
         {{A, "SRV1"}, {QStringLiteral("A_B"), "SRV1"}},
         {rec(QStringLiteral("A_B"), "0")},
         {QStringLiteral("A_B"), false},
         {"実行中||H|127", "A_B#0|2025/12/13 09:30:00|-|128"}},
        {"no history, steps shown: the placeholder with the job's name",
         {},
         {},
         {QStringLiteral("夜間バッチ"), true},
         {"実行履歴が存在しません。||-|0"}},
        {"no history and nothing running: the placeholder",
         {{B, "SRV1"}},
         {},
         {A, false},
         {"実行履歴が存在しません。||-|0"}},
        {"no history, but a running job: no placeholder", {{A, "SRV1"}}, {}, {A, false}, {"実行中||H|127"}},
    };
    for (const Case &c : cases) {
        const TJobHistory h = BuildJobHistory(c.running, c.records, c.request);
        EXPECT_EQ(shown(h), c.expected) << c.name;
    }
    // shown() prints neither the job's name nor the parent, so the placeholder is built once more
    // to check these two. It carries the requested name and, with Parent -1, belongs to no outcome
    // row.
    const TJobHistory none = BuildJobHistory({}, {}, {QStringLiteral("夜間バッチ"), true});
    EXPECT_EQ(none.Rows.first().JobName, QStringLiteral("夜間バッチ"));
    EXPECT_EQ(none.Rows.first().Parent, -1);
}

// Builds the rows by hand to reach a state with a step whose outcome row does not exist. With
// steps shown such a row is not placed, but the grid keeps its length.
TEST(JobHistoryBuild, RowsOfAParentNeverWrittenLeaveTheirGridRowsEmpty)
{
    TJobHistory h;
    TJobHistoryListRow parent;
    parent.StepId = QStringLiteral("0");
    parent.Parent = 0;
    TJobHistoryListRow orphan;
    orphan.StepId = QStringLiteral("3");
    orphan.Parent = -1;
    TJobHistoryListRow child;
    child.StepId = QStringLiteral("1");
    child.Parent = 0;
    h.Rows = {orphan, parent, child};
    // Parent is an index into Rows. The orphan stands at index 0, so the outcome row is at 1 and
    // both it and its step have to point there; an outcome row is its own parent.
    h.Rows[1].Parent = 1;
    h.Rows[2].Parent = 1;
    PlaceJobHistoryRows(h, true);
    // Three rows give three grid rows. The orphan at index 0 finds no place, so the first grid row
    // stays -1 while the outcome row and its step keep 1 and 2.
    EXPECT_EQ(h.GridRows, (std::vector<int>{-1, 1, 2}));
    // A second call on the same history replaces the placing of the first. With steps hidden the
    // parents play no part and the rows stand in list order, the orphan included.
    PlaceJobHistoryRows(h, false);
    EXPECT_EQ(h.GridRows, (std::vector<int>{0, 1, 2}));
}

// A duration is not a count of seconds but digits read in pairs from the right: 10203 is 1 hour,
// 02 minutes, 03 seconds. The hours may outgrow two digits, as 1000000 gives 100:00:00.
TEST(JobHistoryBuild, DurationsAndStatusImages)
{
    EXPECT_EQ(JobDurationText(10203), QStringLiteral("01:02:03"));
    EXPECT_EQ(JobDurationText(0), QStringLiteral("00:00:00"));
    EXPECT_EQ(JobDurationText(995959), QStringLiteral("99:59:59"));
    EXPECT_EQ(JobDurationText(1000000), QStringLiteral("100:00:00"));
    // Indexed by run status 0 to 5. Statuses 2 and 4 share an image, and a status outside 0 to 4,
    // here 5 and -1, gives 0.
    const int images[] = {130, 128, 127, 129, 127, 0};
    for (int s = 0; s <= 5; ++s)
        EXPECT_EQ(JobStatusImage(s), images[s]) << s;
    EXPECT_EQ(JobStatusImage(-1), 0);
}

// Compares the whole query with a stored text, so that a changed statement is noticed. The name
// A_B is chosen because an underscore matches any character in a LIKE pattern, while the job must
// be matched exactly.
TEST(JobHistoryQueryText, MatchesTheJobExactlyAndAsksNoJobOfTheRunningCall)
{
    TGoldenFile golden(QStringLiteral(ZK_SOURCE_DIR "/tests/jobs/data/jobhistory.golden"));
    EXPECT_TRUE(golden.Matches(QStringLiteral("all jobs, 3 jobs"), JobHistoryQuery(300, {QString(), false})));
    EXPECT_TRUE(golden.Matches(QStringLiteral("one job, steps shown"), JobHistoryQuery(300, {"A_B", true})));
    // A limit of 0 still has to give a statement that starts properly; the window sends it when it
    // has no job names.
    EXPECT_TRUE(JobHistoryQuery(0, {}).startsWith(QStringLiteral("select top 0 ")));
    EXPECT_EQ(JobRunningQuery(), QStringLiteral("exec msdb.dbo.sp_help_job @execution_status = 0"));
}

// --- The window -------------------------------------------------------------------------------

// Jobs "A_B" and "AXB"; A_B ran once (two steps), AXB runs now.
const char *const kRules = R"(
rule exact: select name from msdb.dbo.sysjobs order by name
  result: name nvarchar(128)
  row: N'A_B'
  row: N'AXB'
rule exact: exec msdb.dbo.sp_help_job @execution_status = 0
  result: job_id uniqueidentifier, originating_server nvarchar(30), name nvarchar(128)
  row: '11111111-2222-3333-4444-555555555555', N'SRV1', N'AXB'
rule contains: from msdb.dbo.sysjobhistory as hist inner join msdb.dbo.sysjobs as job
  params: ^@P1 = N'%', @P2 = N'A_B'$
  result: name nvarchar(128), server nvarchar(30), '' datetime, run_duration int, step_id int, step_name nvarchar(128), message nvarchar(4000), sql_severity int, retries_attempted int, '' datetime, run_status int
  row: N'A_B', N'SRV1', '2025-12-13 09:30:00', 15, 0, N'(ジョブ結果)', N'ジョブは成功しました。', 0, 0, '2025-12-13 10:00:00', 1
  row: N'A_B', N'SRV1', '2025-12-13 09:30:12', 3, 2, N'出力', N'ステップは成功しました。', 0, 0, '2025-12-13 10:00:00', 1
  row: N'A_B', N'SRV1', '2025-12-13 09:30:00', 1000000, 1, N'集計', N'ステップは成功しました。', 0, 0, '2025-12-13 10:00:00', 1
rule contains: from msdb.dbo.sysjobhistory as hist inner join msdb.dbo.sysjobs as job
  params: ^@P1 = N'0'(, @P2 = N'A_B')?$
  result: name nvarchar(128), server nvarchar(30), '' datetime, run_duration int, step_id int, step_name nvarchar(128), message nvarchar(4000), sql_severity int, retries_attempted int, '' datetime, run_status int
  row: N'A_B', N'SRV1', NULL, 15, 0, N'(ジョブ結果)', N'ジョブは成功しました。', 0, 0, '2025-12-13 10:00:00', 1
)";

QStringList ComboTexts(const QComboBox *combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

// Opens the history window on a scripted connection and reads back its grid and the statements it
// sent.
class JobHistoryWindowTest : public ConnectionWindowTest
{
protected:
    // The window is created inside MessagesDuring because its first load runs while it is being
    // built. A caller that expects a message passes messagesShown; without it any message fails
    // the test.
    TfrmJobHistory *open(const QString &job, QStringList *messagesShown = nullptr)
    {
        TfrmObject *form = logon();
        TfrmJobHistory *w = nullptr;
        const QStringList shownMessages = MessagesDuring([&] { w = new TfrmJobHistory(form, job); });
        if (messagesShown)
            *messagesShown = shownMessages;
        else
            EXPECT_TRUE(shownMessages.isEmpty()) << shownMessages.join("\n").toStdString();
        // A fixed size gives the drawing and mouse tests cells that lie within the viewport. Only
        // a window that sits in an MDI frame has a parent to resize.
        if (auto *sub = qobject_cast<QMdiSubWindow *>(w->parentWidget()))
            sub->resize(900, 400);
        processEvents();
        return w;
    }
    QStringList column(TfrmJobHistory *w, int col) const
    {
        QStringList out;
        // Row 0 holds the captions, so the data starts at row 1.
        for (int r = 1; r < w->grdJobHist->RowCount(); ++r)
            out << w->grdJobHist->Cells(col, r);
        return out;
    }
    // Keeps the history query and the call for running jobs from the log and leaves out the rest,
    // such as the read of the job names.
    QStringList historyStatements() const
    {
        QStringList out;
        for (const TScriptEntry &e : script->Log())
            if (e.text.contains(QLatin1String("sysjobhistory")) || e.text.contains(QLatin1String("sp_help_job")))
                out << e.line();
        return out;
    }
};

// AXB would also match A_B taken as a LIKE pattern, so the two names show whether the job is
// compared exactly. The rules answer only when the parameters are the expected ones.
TEST_F(JobHistoryWindowTest, AChosenJobIsSentAsAnExactParameter)
{
    rules(kRules);
    TfrmJobHistory *w = open(QStringLiteral("A_B"));
    EXPECT_EQ(ComboTexts(w->cmbJob), (QStringList{"(すべて)", "A_B", "AXB"}));
    EXPECT_EQ(w->cmbJob->currentText(), QStringLiteral("A_B"));
    EXPECT_TRUE(w->windowTitle().startsWith(QStringLiteral("ジョブ実行履歴 - ")));
    // Steps hidden: the running AXB is not A_B's.
    EXPECT_EQ(column(w, 4), QStringList{"ジョブは成功しました。"});
    EXPECT_EQ(column(w, 6), QStringList{""}) << "a run_date of 0 reads NULL";

    // Clears what opening the window sent, so that the single statement counted below is the one
    // sent by the click.
    script->ClearLog();
    w->chkStepHist->click();
    // The rule returns the steps as 0, 2, 1; the grid shows 0, 1, 2 with the durations moved
    // along. Only the outcome row repeats the job's name.
    EXPECT_EQ(column(w, 3), (QStringList{"(ジョブ結果)", "集計", "出力"}));
    EXPECT_EQ(column(w, 7), (QStringList{"00:00:15", "100:00:00", "00:00:03"}));
    EXPECT_EQ(column(w, 0), (QStringList{"A_B", "", ""}));
    const QStringList sent = historyStatements();
    ASSERT_EQ(sent.size(), 1) << "steps shown: no running call";
    EXPECT_TRUE(sent.first().contains(QStringLiteral("and job.name = @P2 order by"))) << sent.first().toStdString();
    EXPECT_TRUE(sent.first().contains(QStringLiteral("= N'A_B'"))) << sent.first().toStdString();
    // The limit follows the number of job names read: two names give 200, as three give 300 in the
    // stored query text.
    EXPECT_TRUE(sent.first().contains(QStringLiteral("select top 200 "))) << sent.first().toStdString();
}

TEST_F(JobHistoryWindowTest, AllJobsPutTheRunningOnTopAndTheCallNamesNoJob)
{
    rules(kRules);
    // No rule returns a job of this name, so the window cannot select it in the list.
    TfrmJobHistory *w = open(QStringLiteral("nosuch"));
    EXPECT_EQ(w->cmbJob->currentIndex(), 0) << "an unknown job falls back to all";
    EXPECT_EQ(column(w, 0), (QStringList{"AXB", "A_B"}));
    EXPECT_EQ(column(w, 4), (QStringList{"実行中", "ジョブは成功しました。"}));
    for (const QString &s : historyStatements())
        EXPECT_FALSE(s.contains(QLatin1String("@job_name"))) << s.toStdString();

    // Offscreen drawing: the running row pale yellow, a status icon.
    const QImage image = w->grdJobHist->viewport()->grab().toImage();
    const QRect cell = w->grdJobHist->CellRect(4, 1);
    ASSERT_TRUE(cell.isValid());
    // Sampled three pixels from the right edge, where the short text does not reach, so the pixel
    // shows the row's fill and not a letter.
    const QColor fill = image.pixelColor(cell.right() - 3, cell.center().y());
    EXPECT_EQ(fill.red(), 255);
    EXPECT_EQ(fill.green(), 255);
    EXPECT_EQ(fill.blue(), 204);
    // Without image 128 in the list no icon could be drawn, and the pixel count below would fail
    // for the wrong reason.
    ASSERT_TRUE(zkMainForm && zkMainForm->imgMain() && zkMainForm->imgMain()->HasImage(128));
    const QRect first = w->grdJobHist->CellRect(0, 2);
    int drawn = 0;
    // Counts the pixels that are not white in a strip 16 wide that starts 2 pixels into the cell,
    // where the icon belongs.
    for (int x = first.left() + 2; x < first.left() + 18; ++x)
        for (int y = first.top() + 1; y < first.bottom(); ++y)
            if (image.pixelColor(x, y) != QColor(Qt::white))
                ++drawn;
    EXPECT_GT(drawn, 10) << "the outcome row's icon";
    // The step column of an outcome row carries none.
    const QRect step = w->grdJobHist->CellRect(3, 2);
    int stepDrawn = 0;
    // The same strip in the step column has to stay wholly white, so the step's text must start to
    // the right of it as well.
    for (int x = step.left() + 2; x < step.left() + 18; ++x)
        for (int y = step.top() + 1; y < step.bottom(); ++y)
            if (image.pixelColor(x, y) != QColor(Qt::white))
                ++stepDrawn;
    EXPECT_EQ(stepDrawn, 0);
}

// The rows the window paints itself (a running job's, the name columns)
// show the current cell's text readable while the grid has no focus (the
// grid's own colour for it is white text on its highlight).
TEST_F(JobHistoryWindowTest, TheCurrentCellStaysReadableWithoutFocus)
{
    rules(kRules);
    TfrmJobHistory *w = open(QString());
    ASSERT_EQ(column(w, 0), (QStringList{"AXB", "A_B"}));
    const struct
    {
        // Where the text starts within the cell. Column 0 uses 20 to leave out the icon, whose
        // dark pixels would otherwise count as text; column 4 has no icon and starts at 2.
        int col, row, textLeft;
    } cells[] = {{0, 1, 20}, {4, 1, 2}, {0, 2, 20}};
    for (const auto &c : cells) {
        SCOPED_TRACE(QStringLiteral("%1,%2").arg(c.col).arg(c.row).toStdString());
        w->grdJobHist->SetCol(c.col);
        w->grdJobHist->SetRow(c.row);
        // Moves the focus without clicking, so the box is not toggled and the rows are not read
        // again.
        w->chkStepHist->setFocus();
        processEvents();
        ASSERT_FALSE(w->grdJobHist->hasFocus());
        const QImage image = w->grdJobHist->viewport()->grab().toImage();
        const QRect cell = w->grdJobHist->CellRect(c.col, c.row);
        int dark = 0;
        // Looks at no more than 40 pixels and stops at the cell's right edge, so a neighbouring
        // cell is not counted.
        for (int x = cell.left() + c.textLeft; x < std::min(cell.right(), cell.left() + c.textLeft + 40); ++x)
            for (int y = cell.top() + 1; y < cell.bottom(); ++y)
                dark += qGray(image.pixel(x, y)) < 110;
        EXPECT_GT(dark, 5) << "no dark text in the cell";
    }
}

// Rows as tall as the font needs: a descender or an underscore is not cut.
TEST_F(JobHistoryWindowTest, RowsHoldTheWholeLine)
{
    rules(kRules);
    TfrmJobHistory *w = open(QString());
    EXPECT_GE(w->grdJobHist->DefaultRowHeight(), w->grdJobHist->fontMetrics().height() + 3);
}

TEST_F(JobHistoryWindowTest, ARightClickMakesTheCellCurrent)
{
    rules(kRules);
    TfrmJobHistory *w = open(QString());
    ASSERT_GE(w->grdJobHist->RowCount(), 3);
    const QRect cell = w->grdJobHist->CellRect(5, 2);
    // The position is in viewport coordinates, as CellRect gives them. The event is sent straight
    // to the viewport and handled before sendEvent returns, so the cell can be checked at once.
    QMouseEvent press(QEvent::MouseButtonPress, cell.center(), w->grdJobHist->viewport()->mapToGlobal(cell.center()),
                      Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(w->grdJobHist->viewport(), &press);
    EXPECT_EQ(w->grdJobHist->Col(), 5);
    EXPECT_EQ(w->grdJobHist->Row(), 2);
}

TEST_F(JobHistoryWindowTest, AFailingHistoryKeepsTheRunningRowsWithAWarning)
{
    rules(kRules);
    // Loaded after kRules, this error answers the history query whatever its parameters are, while
    // the job names and the running call are still answered by kRules.
    rules(R"(
rule contains: from msdb.dbo.sysjobhistory as hist inner join msdb.dbo.sysjobs as job
  error: 229, 1, 14, 1, The SELECT permission was denied on the object 'sysjobhistory'.
)");
    QStringList shownMessages;
    TfrmJobHistory *w = open(QString(), &shownMessages);
    EXPECT_EQ(shownMessages, QStringList{"権限が不足している為、情報を表示する事が出来ません。"});
    // The running row counts as content, so the placeholder for an empty history is not added.
    EXPECT_EQ(column(w, 4), QStringList{"実行中"});
}

TEST_F(JobHistoryWindowTest, EscapeKeepsTheRowsWithoutTheWarning)
{
    rules(kRules);
    TfrmJobHistory *w = open(QString());
    // Loaded only now, so that the window opens normally and the delay holds the reload alone.
    rules(R"(
rule contains: from msdb.dbo.sysjobhistory as hist inner join msdb.dbo.sysjobs as job
  delay: 30000
  result: name nvarchar(128)
)");
    script->ClearLog();
    // Has to exist before Reload(), which does not return while the statement is held. Its
    // Failure() stays empty when Escape could be pressed as planned.
    TStopWhenHeld stop(HeldOn(script), QStringLiteral("sysjobhistory"), PressEscape(w));
    EXPECT_EQ(MessagesDuring([w] { w->Reload(); }), QStringList{});
    EXPECT_EQ(stop.Failure(), "");
    // The A_B row from the first load is gone: the cancelled reload shows what it had read by then
    // and keeps no old history.
    EXPECT_EQ(column(w, 4), QStringList{"実行中"});
}

// Even with a job asked for by name, a refused list of names leaves only the entry for all jobs.
// open() is called without messagesShown, so the refusal must not bring up a message.
TEST_F(JobHistoryWindowTest, AFailingJobListLeavesAllJobs)
{
    rules(R"(
rule exact: select name from msdb.dbo.sysjobs order by name
  error: 229, 1, 14, 1, The SELECT permission was denied on the object 'sysjobs'.
rule exact: exec msdb.dbo.sp_help_job @execution_status = 0
  result: job_id uniqueidentifier, originating_server nvarchar(30), name nvarchar(128)
rule contains: from msdb.dbo.sysjobhistory as hist inner join msdb.dbo.sysjobs as job
  result: name nvarchar(128), server nvarchar(30), '' datetime, run_duration int, step_id int, step_name nvarchar(128), message nvarchar(4000), sql_severity int, retries_attempted int, '' datetime, run_status int
)");
    TfrmJobHistory *w = open(QStringLiteral("A_B"));
    EXPECT_EQ(ComboTexts(w->cmbJob), QStringList{"(すべて)"});
    EXPECT_EQ(column(w, 4), QStringList{"実行履歴が存在しません。"});
    EXPECT_TRUE(w->Export->Option().AlwaysEnabled);
    bool top0 = false;
    for (const QString &s : historyStatements())
        top0 = top0 || s.contains(QLatin1String("select top 0 "));
    // No names means a limit of 0, so the history is asked for no rows and the placeholder
    // appears.
    EXPECT_TRUE(top0);
}

} // namespace
