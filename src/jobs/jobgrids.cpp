/*
 * Drives the two grids of a job form, steps and schedules, from set-up and filling through typing
 * to moving rows. In both, row 0 is the header and the last row an empty entry row, so data rows
 * run from 1 to RowCount - 2. SetUp resets the grids and has to come before the fills, which
 * append at the entry row. From then on the grid callbacks decide what may be edited, supply the
 * pick lists and take typed text. What a cell cannot show hangs on its Objects pointer. Steps name
 * each other by row number, so inserting, deleting and swapping also rewrite those numbers.
 */
#include "jobs/jobgrids.h"

#include "connection/fobject.h"
#include "controls/zkgrid.h"
#include "core/dsqlserver.h"
#include "core/zkforms.h"
#include "core/zkimagelist.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_text.h"
#include "core/zkwindows.h"
#include "jobs/fsqlmemo.h"
#include "platform/db/dbquery.h"
#include "platform/rtl/exceptions.h"

#include <QFontMetrics>
#include <QRegularExpression>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <cstdint>

namespace {

// The one subsystem whose cells are open for editing beyond the flow columns; steps inserted or
// typed here get it as well.
const QString kTSQL = QStringLiteral("TSQL");
// The action with code 4, the one that needs a target step. Cells hold the display text, so the
// tests compare against this text and not against the code.
const QString &GotoStep()
{
    return JobStepActions.at(3);
}

// Units are recognised by their display text in the unit cell, so these must stay the very strings
// the pick list offers.
const QString kWeekly = ScheduleUnits.at(2);
const QString kMonthlyDay = ScheduleUnits.at(3);
const QString kMonthlyRelative = ScheduleUnits.at(4);

// Leaves the header row and one empty entry row. Both header and widths need an entry for each of
// the cols columns, since widths is read by index.
void ShapeGrid(TzkStringGrid *grid, int cols, int fixedCols, const QStringList &header, const QList<int> &widths)
{
    grid->SetColCount(cols);
    grid->SetFixedCols(fixedCols);
    grid->SetRowCount(2);
    grid->SetFixedRows(1);
    grid->SetHeader(header);
    for (int c = 0; c < cols; ++c)
        grid->SetColWidths(c, widths.at(c));
    grid->SetDefaultRowHeight(JobGridRowHeight(grid->fontMetrics(), 18));
    // Editing starts switched off; the select handlers turn it on for a cell that may be edited.
    grid->SetOptions((grid->Options() | goColSizing) & ~TGridOptions(goEditing));
    grid->SetScrollBars(ssVertical);
    grid->SetGridMode(geAccess);
}

// The bar is the button's parent and so deletes it. The icon is left out when the main form or its
// image list does not exist.
QToolButton *AddButton(QToolBar *bar, const char *name, int image, const QString &hint)
{
    auto *b = new QToolButton(bar);
    b->setObjectName(QLatin1String(name));
    if (!hint.isEmpty())
        b->setToolTip(hint);
    if (zkMainForm && zkMainForm->imgMain())
        b->setIcon(zkMainForm->imgMain()->Icon(image));
    bar->addWidget(b);
    return b;
}

// With RowCount 4, rows 1 and 2 are data and row 3 is the entry row. With RowCount 2 there is no
// data row at all.
bool IsDataRow(const TzkStringGrid *grid, int row)
{
    return row >= 1 && row <= grid->RowCount() - 2;
}

// A flag stored as a pointer value and not an address: compare it, do not dereference it. On the
// name cell it marks the start step, on a target cell a target that was deleted.
void *const kMark = reinterpret_cast<void *>(std::intptr_t(1));

} // namespace

// Codes count from 1 and the list from 0, so code 4 reads entry 3. Any other code, including the 0
// that toInt gives for empty text, yields an empty string.
QString JobStepActionText(int code)
{
    return code >= 1 && code <= 4 ? JobStepActions.at(code - 1) : QString();
}

// Both system views have a name column, so one SELECT serves either version and just the view
// behind the quoted database name changes.
QString JobStepUsersSQL(int DBVer, const QString &database)
{
    // The row's database, not the session's: a user list of another database
    // would offer names the step could not run as.
    const QString from = DBVer < 9 ? QStringLiteral(".dbo.sysusers") : QStringLiteral(".sys.database_principals");
    return QStringLiteral("SELECT name FROM ") + QuoteName(database) + from;
}

// A font 20 pixels high gives 24; one 12 pixels high needs 16 and gets the minimum of 18 that the
// grids pass.
int JobGridRowHeight(const QFontMetrics &metrics, int minimum)
{
    // The text stands 2 pixels below the row's top; below its descent come
    // a pixel of room and the grid line.
    return std::max(minimum, metrics.height() + 4);
}

// The callbacks set here capture this object, so the destructor has to take them off again. The
// second pair of grid pointers is what the destructor checks for grids that are already gone.
JobGrids::JobGrids(TzkForm *form, TzkStringGrid *step, TzkStringGrid *schedule)
    : QObject(form)
    , grdStep(step)
    , grdSchedule(schedule)
    , m_form(form)
    , m_step(step)
    , m_schedule(schedule)
{
    // Captions and widths stand in the order of the js column constants; a new column needs an
    // entry in both lists and a new count.
    ShapeGrid(grdStep, jsColumnCount, 1,
              {QStringLiteral(" "), QStringLiteral("名前"), QStringLiteral("種類"), QStringLiteral("データベース"),
               QStringLiteral("ユーザー"), QStringLiteral("コマンド"), QStringLiteral("成功時"),
               QStringLiteral("ステップ指定"), QStringLiteral("失敗時"), QStringLiteral("ステップ指定"),
               QStringLiteral("再試行回数"), QStringLiteral("再試行間隔")},
              {20, 150, 80, 150, 80, 150, 140, 90, 140, 90, 80, 80});
    ShapeGrid(grdSchedule, jcColumnCount, 0,
              {QStringLiteral(" ID"), QStringLiteral("名前"), QStringLiteral("単位"), QStringLiteral("間隔"),
               QStringLiteral("日付"), QStringLiteral("週"), QStringLiteral("曜日"), QStringLiteral("頻度"),
               QStringLiteral("間隔"), QStringLiteral("開始日"), QStringLiteral("開始時間"), QStringLiteral("終了日"),
               QStringLiteral("終了時間"), QStringLiteral("有効")},
              {50, 100, 120, 50, 50, 50, 100, 100, 70, 90, 60, 90, 60, 50});

    grdStep->OnSelectCell = [this](TzkStringGrid *, int c, int r, bool &) { grdStepSelectCell(c, r); };
    grdStep->OnSetEditText = [this](TzkStringGrid *, int c, int r, const QString &v) { grdStepSetEditText(c, r, v); };
    grdStep->OnGetPickListitems = [this](int c, int r, QStringList &items) { grdStepGetPickListitems(c, r, items); };
    grdStep->OnEditButtonClick = [this](TzkStringGrid *) { grdStepEditButtonClick(); };
    // Grey uses the same test as the select handler, so a grey cell is one that opens no editor.
    // The entry row is left plain: its subsystem is empty, and every cell of it would count as
    // locked.
    grdStep->OnDrawCell = [this](TzkStringGrid *g, int c, int r, const QRect &rect, TGridDrawState state) {
        if (!(state & gdFixed) && IsDataRow(g, r) && !StepCellEditable(c, r))
            DrawGrey(g, c, r, rect);
    };
    grdSchedule->OnSelectCell = [this](TzkStringGrid *, int c, int r, bool &) { grdScheduleSelectCell(c, r); };
    grdSchedule->OnSetEditText = [this](TzkStringGrid *, int c, int r, const QString &v) {
        grdScheduleSetEditText(c, r, v);
    };
    grdSchedule->OnGetPickListitems = [this](int c, int r, QStringList &items) {
        grdScheduleGetPickListitems(c, r, items);
    };
    grdSchedule->OnEditButtonClick = [this](TzkStringGrid *) { grdScheduleEditButtonClick(); };
    // Grey is limited to the columns from interval to end time. A locked ID cell keeps its normal
    // look, although ScheduleCellEditable refuses it before version 9.
    grdSchedule->OnDrawCell = [this](TzkStringGrid *g, int c, int r, const QRect &rect, TGridDrawState state) {
        if (!(state & gdFixed) && IsDataRow(g, r) && c >= jcInterval && c <= jcEndTime && !ScheduleCellEditable(c, r))
            DrawGrey(g, c, r, rect);
    };
}

// A grid may outlive this object, and a callback left on it would then run with a dangling this. A
// grid that went first is skipped.
JobGrids::~JobGrids()
{
    for (TzkStringGrid *grid : {m_step.data(), m_schedule.data()}) {
        if (!grid)
            continue;
        grid->OnSelectCell = nullptr;
        grid->OnSetEditText = nullptr;
        grid->OnGetPickListitems = nullptr;
        grid->OnEditButtonClick = nullptr;
        grid->OnDrawCell = nullptr;
    }
}

QToolBar *JobGrids::CreateStepToolBar(QWidget *parent)
{
    auto *bar = new QToolBar(parent);
    bar->setObjectName(QStringLiteral("tlbStep"));
    bar->setIconSize(QSize(16, 16));
    // Passing this as the context makes Qt drop the connection when this object is destroyed, even
    // if the tool bar lives on with its parent.
    connect(AddButton(bar, "btnColInsert", 39, QStringLiteral("列の追加")), &QToolButton::clicked, this,
            [this] { btnColInsertClick(); });
    connect(AddButton(bar, "btnColDelete", 40, QStringLiteral("列の削除")), &QToolButton::clicked, this,
            [this] { btnColDeleteClick(); });
    connect(AddButton(bar, "btnUP", 35, QString()), &QToolButton::clicked, this, [this] { btnUPClick(); });
    connect(AddButton(bar, "btnDown", 36, QString()), &QToolButton::clicked, this, [this] { btnDownClick(); });
    return bar;
}

QToolBar *JobGrids::CreateScheduleToolBar(QWidget *parent)
{
    auto *bar = new QToolBar(parent);
    bar->setObjectName(QStringLiteral("tlbSchedule"));
    bar->setIconSize(QSize(16, 16));
    connect(AddButton(bar, "btnInsSchedule", 39, QStringLiteral("列の追加")), &QToolButton::clicked, this,
            [this] { btnInsScheduleClick(); });
    connect(AddButton(bar, "btnDelSchedule", 40, QStringLiteral("列の削除")), &QToolButton::clicked, this,
            [this] { btnDelScheduleClick(); });
    return bar;
}

// Null when the form is gone or its owner is another kind of window, so callers test the result
// before using it.
TfrmObject *JobGrids::Owner() const
{
    return m_form ? dynamic_cast<TfrmObject *>(m_form->OwnerForm()) : nullptr;
}

// Without an owner the version is 0, which fails the tests for 9 and so switches off the proxy ID
// and the look-up of shared schedules.
int JobGrids::ScheduleVersion() const
{
    const TzkConnectionWindow *owner = m_form ? m_form->OwnerForm() : nullptr;
    return owner ? owner->g_DBVer : 0;
}

void JobGrids::SetModified()
{
    if (m_form)
        m_form->SetModified(true);
}

// goEditing holds for the whole grid and not for a cell, so it has to be set anew at each
// selection.
void JobGrids::SetEditing(TzkStringGrid *grid, bool on)
{
    if (on) {
        grid->SetOptions(grid->Options() | goEditing);
        return;
    }
    // Switching editing off closes an open editor, its text committed.
    grid->SetOptions(grid->Options() & ~TGridOptions(goEditing));
}

// --- Set-up and fills -----------------------------------------------------------

void JobGrids::EmptyRow(TzkStringGrid *grid, int row)
{
    // The objects go along with the texts: a start mark, weekday mask or record pointer left
    // behind would pass to whatever is typed into this row next.
    for (int c = 0; c < grid->ColCount(); ++c) {
        grid->SetCells(c, row, QString());
        grid->SetObjects(c, row, nullptr);
    }
}

void JobGrids::SetUp()
{
    // As tall as the font the form's settings gave the grids.
    for (TzkStringGrid *grid : {grdStep, grdSchedule})
        grid->SetDefaultRowHeight(JobGridRowHeight(grid->fontMetrics(), 18));
    grdStep->Clear();
    EmptyRow(grdStep, 1);
    // These records belonged to the rows of the previous job; the fills create new ones and hang
    // them on the cells.
    m_hidden.clear();
    m_loaded.clear();
    m_startStepDeleted = false;
    SetEditing(grdStep, false);
    grdStep->SetGridMode(geAccess);
    grdStep->SetEditStyles(jsDatabase, gePickList);
    grdStep->SetEditStyles(jsUser, gePickList);
    grdStep->SetEditStyles(jsCommand, geEllipsis);
    grdStep->SetEditStyles(jsOnSuccess, gePickList);
    grdStep->SetEditStyles(jsOnFail, gePickList);

    grdSchedule->Clear();
    EmptyRow(grdSchedule, 1);
    SetEditing(grdSchedule, false);
    grdSchedule->SetGridMode(geAccess);
    // From version 9 on, the ID can be picked among existing schedules. Below that the cell is
    // plain, and ScheduleCellEditable keeps it closed.
    grdSchedule->SetEditStyles(jcId, ScheduleVersion() >= 9 ? gePickList : geSimple);
    grdSchedule->SetEditStyles(jcUnit, gePickList);
    grdSchedule->SetEditStyles(jcEnabled, geCheckBox);
    grdSchedule->SetEditStyles(jcWeek, gePickList);
    grdSchedule->SetEditStyles(jcSubdayType, gePickList);
}

// Fields are read by position, so the order of the query's columns matters. Each record goes into
// the current entry row, and a new entry row is then added below it.
void JobGrids::FillSteps(TFDQuery *qryStep)
{
    // A result set with fewer columns, or a null field, gives empty text instead of an error.
    auto text = [qryStep](int index) {
        if (index >= qryStep->FieldCount())
            return QString();
        TField *f = qryStep->Fields(index);
        return f->IsNull() ? QString() : f->AsString();
    };
    for (qryStep->First(); !qryStep->Eof(); qryStep->Next()) {
        const int row = grdStep->RowCount() - 1;
        grdStep->SetCells(jsNumber, row, text(0));
        grdStep->SetCells(jsName, row, text(1));
        grdStep->SetCells(jsSubsystem, row, text(2));
        grdStep->SetCells(jsDatabase, row, text(11));
        grdStep->SetCells(jsUser, row, text(12));
        grdStep->SetCells(jsCommand, row, text(3));
        const int success = text(6).toInt();
        grdStep->SetCells(jsOnSuccess, row, JobStepActionText(success));
        // The target number is shown for the go-to-step action alone; with another action the cell
        // stays empty, in line with StepCellEditable, which locks it then.
        if (success == 4)
            grdStep->SetCells(jsSuccessStep, row, text(7));
        const int fail = text(8).toInt();
        grdStep->SetCells(jsOnFail, row, JobStepActionText(fail));
        if (fail == 4)
            grdStep->SetCells(jsFailStep, row, text(9));
        grdStep->SetCells(jsRetryAttempts, row, text(13));
        grdStep->SetCells(jsRetryInterval, row, text(14));
        // Values without a column of their own travel as an object on the subsystem cell, so
        // SwapSteps carries them along with the step. m_hidden owns the record and the cell has a
        // bare pointer.
        auto hidden = std::make_unique<JobStepHidden>();
        hidden->Flags = text(4);
        hidden->CmdExecSuccessCode = text(5);
        hidden->Server = text(10);
        hidden->OsRunPriority = text(15);
        hidden->OutputFileName = text(16);
        if (ScheduleVersion() >= 9)
            hidden->ProxyId = text(22);
        grdStep->SetObjects(jsSubsystem, row, hidden.get());
        m_hidden.push_back(std::move(hidden));
        // For the first step row is 1 and the count becomes 3: header, this step and the new entry
        // row.
        grdStep->SetRowCount(row + 2);
    }
}

void JobGrids::FillSchedules(TFDQuery *qrySchedule)
{
    for (qrySchedule->First(); !qrySchedule->Eof(); qrySchedule->Next()) {
        const int row = grdSchedule->RowCount() - 1;
        FillScheduleRow(row, ScheduleRowOf(qrySchedule));
        grdSchedule->SetRowCount(row + 2);
    }
}

// Serves both the fill from the server and the look-up of a typed ID, so the row may already hold
// another schedule.
void JobGrids::FillScheduleRow(int row, const ScheduleRow &schedule)
{
    const ScheduleChoice c = DecodeSchedule(schedule);
    // The fill writes cells directly: no edit steps (no new row, no mark,
    // no weekly reset of the mask it reads).
    const bool wasFilling = m_filling;
    m_filling = true;
    grdSchedule->SetCells(jcId, row, schedule.ScheduleId);
    grdSchedule->SetCells(jcName, row, schedule.ScheduleName);
    grdSchedule->SetCells(jcUnit, row, c.Unit);
    // These columns depend on the frequency type and are not all written below; without this,
    // values of the row's former schedule would remain.
    for (int col : {jcInterval, jcDay, jcWeek, jcWeekday, jcSubdayInterval})
        grdSchedule->SetCells(col, row, QString());
    SetScheduleMask(row, 0);
    // Type 4 shows just the interval, 8 adds the weekdays with their mask, 16 a day, and 32 a week
    // with a weekday. Other types leave all of these cells empty.
    const int freqType = schedule.FreqType.toInt();
    if (freqType == 4 || freqType == 8 || freqType == 16 || freqType == 32)
        grdSchedule->SetCells(jcInterval, row, c.Interval);
    if (freqType == 8) {
        SetScheduleMask(row, c.Mask);
        grdSchedule->SetCells(jcWeekday, row, c.Weekday);
    } else if (freqType == 16) {
        grdSchedule->SetCells(jcDay, row, c.Day);
    } else if (freqType == 32) {
        grdSchedule->SetCells(jcWeek, row, c.Week);
        grdSchedule->SetCells(jcWeekday, row, c.Weekday);
    }
    grdSchedule->SetCells(jcEnabled, row, c.Enabled ? QStringLiteral("1") : QString());
    grdSchedule->SetCells(jcStartDate, row, c.StartDate);
    grdSchedule->SetCells(jcEndDate, row, c.EndDate);
    grdSchedule->SetCells(jcSubdayType, row, c.SubdayType);
    grdSchedule->SetCells(jcSubdayInterval, row, c.SubdayInterval);
    grdSchedule->SetCells(jcStartTime, row, c.StartTime);
    grdSchedule->SetCells(jcEndTime, row, c.EndTime);
    // Keeps the same texts that were just put into the cells, so ScheduleStartTouched can tell a
    // later change by plain comparison.
    SetScheduleLoaded(row, {schedule.ScheduleUid, c.Unit, c.StartDate, c.StartTime});
    SetScheduleEdited(row, false);
    // Puts back the former value instead of false, so a call made while a fill is already running
    // does not end that fill's protection.
    m_filling = wasFilling;
}

// --- Row values --------------------------------------------------------------------

bool JobGrids::ScheduleEdited(int row) const
{
    // The object on the ID cell is a plain flag: null means the row is as loaded, anything else
    // that it was edited.
    return grdSchedule->Objects(jcId, row) != nullptr;
}

void JobGrids::SetScheduleEdited(int row, bool on)
{
    grdSchedule->SetObjects(jcId, row, on ? reinterpret_cast<void *>(std::intptr_t(1)) : nullptr);
}

int JobGrids::ScheduleMask(int row) const
{
    // The mask itself is stored in the pointer, with nothing allocated. Bit i stands for
    // ScheduleWeekdays entry i, so 5 means entries 0 and 2, and 0 is the same as a null object.
    return int(reinterpret_cast<std::intptr_t>(grdSchedule->Objects(jcWeekday, row)));
}

void JobGrids::SetScheduleMask(int row, int mask)
{
    grdSchedule->SetObjects(jcWeekday, row, reinterpret_cast<void *>(std::intptr_t(mask)));
}

ScheduleChoice JobGrids::ScheduleChoiceOf(int row) const
{
    // Collects the row as it stands in the cells, with the weekdays both as text and as the mask
    // behind the cell.
    ScheduleChoice c;
    c.Enabled = grdSchedule->Checked(jcEnabled, row);
    c.Unit = grdSchedule->Cells(jcUnit, row);
    c.Interval = grdSchedule->Cells(jcInterval, row);
    c.Day = grdSchedule->Cells(jcDay, row);
    c.Week = grdSchedule->Cells(jcWeek, row);
    c.Weekday = grdSchedule->Cells(jcWeekday, row);
    c.Mask = ScheduleMask(row);
    c.SubdayInterval = grdSchedule->Cells(jcSubdayInterval, row);
    c.SubdayType = grdSchedule->Cells(jcSubdayType, row);
    c.StartDate = grdSchedule->Cells(jcStartDate, row);
    c.StartTime = grdSchedule->Cells(jcStartTime, row);
    c.EndDate = grdSchedule->Cells(jcEndDate, row);
    c.EndTime = grdSchedule->Cells(jcEndTime, row);
    return c;
}

JobStepHidden JobGrids::StepHidden(int row) const
{
    // Returns a copy, so callers cannot change the record. A step added in the grid has no record
    // and gets the default values.
    const auto *hidden = static_cast<const JobStepHidden *>(grdStep->Objects(jsSubsystem, row));
    return hidden ? *hidden : JobStepHidden();
}

QString JobGrids::ScheduleUid(int row) const
{
    const auto *loaded = static_cast<const ScheduleLoaded *>(grdSchedule->Objects(jcName, row));
    return loaded ? loaded->Uid : QString();
}

bool JobGrids::ScheduleStartTouched(int row) const
{
    const auto *loaded = static_cast<const ScheduleLoaded *>(grdSchedule->Objects(jcName, row));
    // A row that was not loaded counts as touched. For a loaded one the current texts are
    // compared, so a value changed and then typed back counts as untouched.
    return !loaded || loaded->Unit != grdSchedule->Cells(jcUnit, row)
           || loaded->StartDate != grdSchedule->Cells(jcStartDate, row)
           || loaded->StartTime != grdSchedule->Cells(jcStartTime, row);
}

void JobGrids::SetScheduleLoaded(int row, const ScheduleLoaded &loaded)
{
    // Loading a row again adds a record and leaves the older one in place until SetUp. The records
    // sit behind unique_ptr, so growing the list does not move them and pointers held by other
    // rows stay valid.
    m_loaded.push_back(std::make_unique<ScheduleLoaded>(loaded));
    grdSchedule->SetObjects(jcName, row, m_loaded.back().get());
}

// --- The start step ---------------------------------------------------------------

int JobGrids::StartStepRow() const
{
    // Returns 0 when no step carries the mark, which cannot be mistaken for a step since row 0 is
    // the header.
    for (int r = 1; r <= grdStep->RowCount() - 2; ++r)
        if (grdStep->Objects(jsName, r) == kMark)
            return r;
    return 0;
}

void JobGrids::MarkStartStep(int row)
{
    // Goes over the entry row too and clears each row but the chosen one, so at most one mark
    // remains. A row outside the data, such as 0, just removes the mark.
    for (int r = 1; r < grdStep->RowCount(); ++r)
        grdStep->SetObjects(jsName, r, r == row && IsDataRow(grdStep, r) ? kMark : nullptr);
    // A new choice, also one that names no row yet: the box keeps it.
    m_startStepDeleted = false;
}

bool JobGrids::StepTargetDeleted(int col, int row) const
{
    return (col == jsSuccessStep || col == jsFailStep) && grdStep->Objects(col, row) == kMark;
}

// Rewrites the step numbers in both target columns after rows have moved. The rows argument is the
// number of steps before the change, and a target outside 1 to rows is left alone. Each cell is
// mapped once from its old number. When step 3 of 5 is deleted, target 4 becomes 3, target 2
// stays, and target 3 is emptied and marked as deleted.
void JobGrids::MapStepTargets(int rows, const std::function<int(int)> &map)
{
    for (int r = 1; r <= grdStep->RowCount() - 2; ++r) {
        for (int col : {jsSuccessStep, jsFailStep}) {
            bool ok = false;
            const int target = grdStep->Cells(col, r).trimmed().toInt(&ok);
            if (!ok || target < 1 || target > rows)
                continue;
            const int moved = map(target);
            if (moved == target)
                continue;
            grdStep->SetCells(col, r, moved > 0 ? QString::number(moved) : QString());
            if (moved <= 0)
                grdStep->SetObjects(col, r, kMark);
        }
    }
}

void JobGrids::StepsChanged()
{
    if (OnStepsChanged)
        OnStepsChanged();
}

// --- Editing rules -------------------------------------------------------------------

bool JobGrids::StepCellEditable(int col, int row) const
{
    // An empty subsystem closes the whole row, which includes an untouched entry row.
    const QString subsystem = grdStep->Cells(jsSubsystem, row);
    if (subsystem.isEmpty() || col == jsSubsystem || col == jsNumber)
        return false;
    // The flow between steps is the job's, whatever a step runs: a step of
    // another kind whose target went must be given another one here.
    if (col == jsSuccessStep)
        return grdStep->Cells(jsOnSuccess, row) == GotoStep();
    if (col == jsFailStep)
        return grdStep->Cells(jsOnFail, row) == GotoStep();
    if (col == jsOnSuccess || col == jsOnFail)
        return true;
    // Reached by the columns outside the flow: name, database, command and the like can be edited
    // for a T-SQL step and are shown as they are for other kinds.
    return subsystem == kTSQL;
}

bool JobGrids::ScheduleCellEditable(int col, int row) const
{
    const QString unit = grdSchedule->Cells(jcUnit, row);
    const bool recurring = IsRecurringUnit(unit);
    const bool atStart = unit == ScheduleUnits.at(5) || unit == ScheduleUnits.at(6);
    const QString subday = grdSchedule->Cells(jcSubdayType, row);
    switch (col) {
    case jcId: return ScheduleVersion() >= 9;
    case jcName:
    case jcUnit: return true;
    case jcInterval:
    case jcSubdayType: return recurring;
    case jcDay: return unit == kMonthlyDay;
    case jcWeek: return unit == kMonthlyRelative;
    case jcWeekday: return unit == kWeekly || unit == kMonthlyRelative;
    case jcSubdayInterval:
        // The number between runs within a day needs a recurring unit and one of the two repeating
        // kinds; with entry 0 there is nothing to count.
        return recurring && (subday == ScheduleSubdayTypes.at(1) || subday == ScheduleSubdayTypes.at(2));
    case jcStartDate:
    case jcStartTime: return !atStart;
    case jcEndDate:
    case jcEndTime: return !atStart && unit != ScheduleUnits.at(0) && subday != ScheduleSubdayTypes.at(0);
    // The enabled column ends here: it is a check box and takes no text editor.
    default: return false;
    }
}

void JobGrids::DrawGrey(TzkStringGrid *grid, int col, int row, const QRect &rect)
{
    TzkGridCanvas *canvas = grid->Canvas();
    canvas->BrushColor = clBtnFace;
    canvas->FontColor = clWindowText;
    canvas->Apply();
    canvas->FillRect(rect);
    // The offset of 2 pixels is the one JobGridRowHeight reckons with; changing one calls for
    // changing the other.
    canvas->TextOut(rect.left() + 2, rect.top() + 2, grid->Cells(col, row));
}

// --- Step grid ---------------------------------------------------------------------

void JobGrids::grdStepSelectCell(int col, int row)
{
    SetEditing(grdStep, StepCellEditable(col, row));
}

void JobGrids::Renumber()
{
    // The numbers follow the position of the rows. The entry row gets none, as it is not yet a
    // step.
    for (int r = 1; r <= grdStep->RowCount() - 2; ++r)
        grdStep->SetCells(jsNumber, r, QString::number(r));
}

void JobGrids::grdStepSetEditText(int col, int row, const QString &value)
{
    // A new action locks or opens the target cell beside it, so more than the edited cell has to
    // be repainted.
    if (col == jsOnSuccess || col == jsOnFail)
        grdStep->viewport()->update();
    // Text in the entry row turns it into a step. It becomes T-SQL unless the subsystem itself was
    // typed, and a fresh entry row follows.
    if (!value.isEmpty() && row == grdStep->RowCount() - 1) {
        if (col != jsSubsystem)
            grdStep->SetCells(jsSubsystem, row, kTSQL);
        grdStep->SetRowCount(grdStep->RowCount() + 1);
    }
    // A step typed in place of a deleted one.
    if (col == jsSuccessStep || col == jsFailStep)
        grdStep->SetObjects(col, row, nullptr);
    Renumber();
    // The handler can run without a real change to the cell, and the form is marked as modified
    // just when there is one.
    if (grdStep->IsChangedCell(col, row))
        SetModified();
    StepsChanged();
}

void JobGrids::ListUsers(const QString &database, QStringList &items)
{
    TfrmObject *owner = Owner();
    if (!owner || !owner->dmSQLServer)
        return;
    // Created at the first request and reused afterwards; the connection and the SQL are set again
    // at each call, as the row's database may differ.
    if (!m_qryUsers) {
        m_qryUsers = std::make_unique<TFDQuery>();
        m_qryUsers->setObjectName(QStringLiteral("qryUsers"));
        // What came before a failure is still listed.
        m_qryUsers->SetKeepResultsOnError(true);
    }
    TFDQuery *q = m_qryUsers.get();
    q->Close();
    q->SetConnection(owner->dmSQLServer->Connection);
    // The database name is part of the SQL text, so a colon inside it must not be read as the
    // start of a parameter.
    q->SetParamCreate(false);
    q->SetSQL(JobStepUsersSQL(owner->DBVer, database));
    try {
        // EAbort passes on to the caller and is caught first, since the handlers are tried in
        // order. Other errors, such as a database that cannot be read, just leave the list short
        // or empty.
        q->Open();
    } catch (const EAbort &) {
        throw;
    } catch (const Exception &) {
        // The list keeps what was read.
    }
    if (q->Active()) {
        for (q->First(); !q->Eof(); q->Next())
            items << q->Fields(0)->AsString();
    }
    q->Close();
}

void JobGrids::grdStepGetPickListitems(int col, int row, QStringList &items)
{
    switch (col) {
    case jsDatabase:
        if (TfrmObject *owner = Owner()) {
            QStringList names;
            owner->GetDatabase(names);
            items << names;
        }
        break;
    case jsUser:
        // Without a database in the row there is nothing to query, and the list stays empty.
        if (!grdStep->Cells(jsDatabase, row).isEmpty())
            ListUsers(grdStep->Cells(jsDatabase, row), items);
        break;
    case jsOnSuccess:
    case jsOnFail:
        // Offered in the order of codes 3, 1, 2, 4. The code belongs to the text's place in
        // JobStepActions and not to its place in this list.
        items << JobStepActions.at(2) << JobStepActions.at(0) << JobStepActions.at(1) << JobStepActions.at(3);
        break;
    default: break;
    }
}

void JobGrids::grdStepEditButtonClick()
{
    const int col = grdStep->Col();
    const int row = grdStep->Row();
    if (col != jsCommand)
        return;
    QString text = grdStep->Cells(col, row);
    // The dialog works on a copy, so a cancel leaves the cell alone. Comparing afterwards keeps an
    // OK without changes from marking the form as modified.
    if (TfrmSqlMemo::ShowWindow(Owner(), grdStep->Cells(jsDatabase, row), text) == 1
        && text != grdStep->Cells(col, row)) {
        grdStep->SetCells(col, row, text);
        SetModified();
    }
}

void JobGrids::SwapSteps(int a, int b)
{
    // Starts at the name, so the number column keeps its order and needs no renumbering. The
    // objects move with the texts, which takes along the start mark, the deleted-target marks and
    // the hidden values.
    for (int c = jsName; c < jsColumnCount; ++c) {
        const QString text = grdStep->Cells(c, a);
        grdStep->SetCells(c, a, grdStep->Cells(c, b));
        grdStep->SetCells(c, b, text);
        void *object = grdStep->Objects(c, a);
        grdStep->SetObjects(c, a, grdStep->Objects(c, b));
        grdStep->SetObjects(c, b, object);
    }
    // Swapping 2 and 3 turns target 2 into 3 and target 3 into 2, so each reference still names
    // the same step.
    MapStepTargets(grdStep->RowCount() - 2, [a, b](int target) { return target == a ? b : target == b ? a : target; });
}

void JobGrids::CommitStepEdit()
{
    // A typed text still in the cell editor belongs to the row it was typed
    // in, and may add a row: it is taken before rows move.
    if (grdStep->EditorMode())
        grdStep->SetEditorMode(false);
}

void JobGrids::btnColInsertClick()
{
    CommitStepEdit();
    grdStep->setFocus();
    const int row = grdStep->Row();
    // Counted before the insertion, because the targets in the cells still refer to the old
    // numbering.
    const int rows = grdStep->RowCount() - 2;
    grdStep->InsertRow(row);
    // Inserting at row 2 of three steps turns targets 2 and 3 into 3 and 4, while target 1 stays.
    MapStepTargets(rows, [row](int target) { return target >= row ? target + 1 : target; });
    grdStep->SetCells(jsSubsystem, row, kTSQL);
    Renumber();
    StepsChanged();
}

void JobGrids::btnColDeleteClick()
{
    CommitStepEdit();
    int row = grdStep->Row();
    if (IsDataRow(grdStep, row)) {
        // Has to be read before the row goes, as the mark disappears with it; the flag keeps the
        // loss of the start step known until another is marked.
        if (grdStep->Objects(jsName, row) == kMark)
            m_startStepDeleted = true;
        const int rows = grdStep->RowCount() - 2;
        grdStep->setFocus();
        grdStep->DeleteRow(row);
        MapStepTargets(rows, [row](int target) { return target == row ? 0 : target > row ? target - 1 : target; });
        grdStep->viewport()->update();
        SetModified();
    }
    row = grdStep->Row();
    // The selection is on the entry row after the last step was deleted, or when the button was
    // pressed there. Emptying it removes leftover texts and marks.
    if (row == grdStep->RowCount() - 1)
        EmptyRow(grdStep, row);
    Renumber();
    StepsChanged();
}

void JobGrids::btnUPClick()
{
    CommitStepEdit();
    const int row = grdStep->Row();
    // The first step has nothing above it to swap with, and the entry row is not a step.
    if (row < 2 || row > grdStep->RowCount() - 2)
        return;
    SwapSteps(row, row - 1);
    // The selection follows the moved step, so pressing the button again moves the same one
    // further.
    grdStep->SetRow(row - 1);
    SetModified();
    StepsChanged();
}

void JobGrids::btnDownClick()
{
    CommitStepEdit();
    const int row = grdStep->Row();
    // The last step has just the entry row below it. With RowCount 5 the steps are rows 1 to 3,
    // and rows 1 and 2 can move down.
    if (row < 1 || row > grdStep->RowCount() - 3)
        return;
    SwapSteps(row, row + 1);
    grdStep->SetRow(row + 1);
    SetModified();
    StepsChanged();
}

// --- Schedule grid --------------------------------------------------------------------

void JobGrids::grdScheduleSelectCell(int col, int row)
{
    // The edit style belongs to the whole column while the need differs by row, so it is set
    // before editing is switched on: a weekly row opens the day check boxes, a monthly relative
    // one picks a single weekday.
    if (col == jcWeekday) {
        const QString unit = grdSchedule->Cells(jcUnit, row);
        if (unit == kWeekly)
            grdSchedule->SetEditStyles(jcWeekday, geEllipsis);
        else if (unit == kMonthlyRelative)
            grdSchedule->SetEditStyles(jcWeekday, gePickList);
    }
    SetEditing(grdSchedule, col != jcEnabled && ScheduleCellEditable(col, row));
}

void JobGrids::grdScheduleSetEditText(int col, int row, const QString &value)
{
    if (m_filling)
        return;
    if (!value.isEmpty() && row == grdSchedule->RowCount() - 1) {
        grdSchedule->SetRowCount(grdSchedule->RowCount() + 1);
        // A schedule typed into the entry row starts enabled.
        grdSchedule->SetChecked(jcEnabled, row, true);
    }
    // A weekly schedule needs at least one day, so choosing the unit starts it with mask 1, the
    // first weekday, whatever the cell held before.
    if (col == jcUnit && value == kWeekly) {
        SetScheduleMask(row, 1);
        grdSchedule->SetCells(jcWeekday, row, WeekdayMaskText(1));
    }
    // The look-up compares with LIKE: only a number is looked up, which
    // matches its own schedule alone ("1%" would read others).
    static const QRegularExpression number(QStringLiteral("^[0-9]+$"));
    if (col == jcId && number.match(value.trimmed()).hasMatch() && ScheduleVersion() >= 9 && qrySchedule2) {
        qrySchedule2->Close();
        qrySchedule2->ParamByName(QStringLiteral("ID2")).SetAsWideString(value.trimmed());
        qrySchedule2->Open();
        // Replaces the whole row with the stored schedule. FillScheduleRow also clears the edited
        // mark, which is why the mark is set in the other branch and not for both.
        for (qrySchedule2->First(); !qrySchedule2->Eof(); qrySchedule2->Next())
            FillScheduleRow(row, ScheduleRowOf(qrySchedule2));
        qrySchedule2->Close();
    } else {
        SetScheduleEdited(row, true);
    }
    grdSchedule->viewport()->update();
    if (grdSchedule->IsChangedCell(col, row))
        SetModified();
}

void JobGrids::grdScheduleGetPickListitems(int col, int row, QStringList &items)
{
    Q_UNUSED(row)
    switch (col) {
    case jcId: {
        if (ScheduleVersion() < 9 || !qrySchedule2)
            break;
        // IDs already in the grid are left out of the list, so the same schedule is not offered
        // twice for one job.
        QStringList present;
        for (int r = 1; r <= grdSchedule->RowCount() - 2; ++r)
            present << grdSchedule->Cells(jcId, r);
        items << QString();
        qrySchedule2->Close();
        // The look-up compares with LIKE, so this pattern brings the schedules of every ID, where
        // a typed number brings its own.
        qrySchedule2->ParamByName(QStringLiteral("ID2")).SetAsWideString(QStringLiteral("%"));
        qrySchedule2->Open();
        for (qrySchedule2->First(); !qrySchedule2->Eof(); qrySchedule2->Next()) {
            const QString id = qrySchedule2->Fields(0)->AsString();
            if (!present.contains(id))
                items << id;
        }
        qrySchedule2->Close();
        break;
    }
    case jcUnit: items << ScheduleUnits; break;
    case jcWeek: items << ScheduleWeeks; break;
    case jcWeekday: items << ScheduleWeekdays; break;
    case jcSubdayType:
        // The list order is entries 0, 2, 1; the cells and tests go by the text, so the order has
        // no effect on them.
        items << ScheduleSubdayTypes.at(0) << ScheduleSubdayTypes.at(2) << ScheduleSubdayTypes.at(1);
        break;
    default: break;
    }
}

void JobGrids::grdScheduleEditButtonClick()
{
    const int row = grdSchedule->Row();
    // A monthly relative row uses the pick list for its weekday, so the dialog is for weekly rows
    // alone.
    if (grdSchedule->Col() == jcWeekday && grdSchedule->Cells(jcUnit, row) == kWeekly)
        EditWeekdays(row);
}

void JobGrids::EditWeekdays(int row)
{
    const int mask = ScheduleMask(row);
    // The check list holds pointers into this array, so it must stay alive until the dialog has
    // closed; the ticks are read back from it. Mask 10 sets entries 1 and 3.
    bool days[7];
    TzkCheckList checks;
    for (int i = 0; i < 7; ++i) {
        days[i] = mask & (1 << i);
        checks << TzkCheckItem{ScheduleWeekdays.at(i), &days[i]};
    }
    if (ShowCheckMessage(QStringLiteral("曜日の設定"), MB_OKCANCEL | MB_ICONINFORMATION | MB_DEFBUTTON2, checks)
        != IDOK)
        return;
    int newMask = 0;
    for (int i = 0; i < 7; ++i)
        if (days[i])
            newMask |= 1 << i;
    // A weekly schedule without a day is refused with a message, and the row keeps its former mask
    // and text.
    if (newMask == 0) {
        ShowAppMessage(QStringLiteral("曜日はどれか一日を必ず選択してください"), MB_ICONQUESTION | MB_DEFBUTTON2);
        return;
    }
    const QString text = WeekdayMaskText(newMask);
    // Leaving the same days ticked ends here, so the row is not marked as edited and the form not
    // as modified.
    if (text == grdSchedule->Cells(jcWeekday, row))
        return;
    SetScheduleMask(row, newMask);
    // Shown in the cell (and an open editor) first, then taken as an edit
    // of the row: an attached shared schedule is updated only when marked.
    grdSchedule->SetCells(jcWeekday, row, text);
    grdSchedule->SetEditText(jcWeekday, row, text);
    SetModified();
}

void JobGrids::btnInsScheduleClick()
{
    // Schedules do not refer to each other by row, so unlike the steps there is nothing to
    // renumber or remap.
    grdSchedule->setFocus();
    grdSchedule->InsertRow(grdSchedule->Row());
}

void JobGrids::btnDelScheduleClick()
{
    int row = grdSchedule->Row();
    if (IsDataRow(grdSchedule, row)) {
        grdSchedule->setFocus();
        grdSchedule->DeleteRow(row);
        grdSchedule->viewport()->update();
        SetModified();
    }
    row = grdSchedule->Row();
    // Clears the objects too, so the next schedule typed here does not inherit a weekday mask, an
    // edited mark or loaded values.
    if (row == grdSchedule->RowCount() - 1)
        EmptyRow(grdSchedule, row);
}
