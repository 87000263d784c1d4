#pragma once

// The step grid and the schedule grid of the job editor's definition page:
// their columns, fills from msdb, which cells can be edited when, pick
// lists, the weekday dialog, the row buttons and the window's Modified.
//
//   grids = new JobGrids(this, grdStep, grdSchedule);   // shapes both grids
//   grids->qrySchedule2 = qrySchedule2;                 // shared schedules (9+)
//   layout->addWidget(grids->CreateStepToolBar(pnlStep));
//   ...
//   grids->SetUp();                                     // every load
//   grids->FillSteps(qryStep);
//   grids->FillSchedules(qrySchedule);
//
// A schedule row keeps three values in the grid's Objects: the edited mark in
// cell (0, row), what it was read with (its schedule_uid, unit and start) in
// cell (1, row) and a weekly row's mask in cell (6, row). A step row keeps the step's columns that the grid does not
// show in cell (2, row) and the job's start-step mark in cell (1, row), which
// moves with the row; a "go to step" cell whose step was deleted is marked in
// its own cell (7 or 9).

#include "jobs/schedcode.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QFontMetrics;
class QRect;
class QToolBar;
class QWidget;
class TFDQuery;
class TfrmObject;
class TzkForm;
class TzkStringGrid;

// Columns of grdStep (0 is fixed).
enum JobStepColumn {
    jsNumber,
    jsName,
    jsSubsystem,
    jsDatabase,
    jsUser,
    jsCommand,
    jsOnSuccess,
    jsSuccessStep,
    jsOnFail,
    jsFailStep,
    jsRetryAttempts,
    jsRetryInterval,
    jsColumnCount
};

// Columns of grdSchedule.
enum JobScheduleColumn {
    jcId,
    jcName,
    jcUnit,
    jcInterval,
    jcDay,
    jcWeek,
    jcWeekday,
    jcSubdayInterval,
    jcSubdayType,
    jcStartDate,
    jcStartTime,
    jcEndDate,
    jcEndTime,
    jcEnabled,
    jcColumnCount
};

// The step actions, msdb's codes 1 to 4 in order.
inline const QStringList JobStepActions = {QStringLiteral("成功を報告して終了"), QStringLiteral("失敗を報告して終了"),
                                           QStringLiteral("次のステップに進む"), QStringLiteral("指定ステップに進む")};
// The text of an action code; empty for another code.
QString JobStepActionText(int code);

// The user pick list of a step row: the users of the row's database (a
// name as msdb keeps it).
QString JobStepUsersSQL(int DBVer, const QString &database);

// A row height of the job windows' grids that holds the font's whole line
// (an underscore included), at least `minimum`.
int JobGridRowHeight(const QFontMetrics &metrics, int minimum);

// The columns of sp_help_jobstep without a grid column, as read: a changed
// job adds its steps again and must send them along.
struct JobStepHidden
{
    QString Flags;
    QString CmdExecSuccessCode;
    QString Server;
    QString OsRunPriority;
    QString OutputFileName;
    QString ProxyId; // 9 and later
};

class JobGrids : public QObject
{
    Q_OBJECT
public:
    // `form` is the job editor: its connection window runs the queries and
    // its Modified is set by edits.
    JobGrids(TzkForm *form, TzkStringGrid *step, TzkStringGrid *schedule);
    ~JobGrids() override;

    TzkStringGrid *grdStep;
    TzkStringGrid *grdSchedule;
    // The shared schedules, ":ID2" a LIKE pattern; set by the editor.
    TFDQuery *qrySchedule2 = nullptr;

    // The grid tool bars with their buttons, wired to the commands below.
    QToolBar *CreateStepToolBar(QWidget *parent);
    QToolBar *CreateScheduleToolBar(QWidget *parent);

    // Empties both grids and sets their editing up; before every fill.
    void SetUp();
    // One row per step / schedule of the open result, then the entry row.
    void FillSteps(TFDQuery *qryStep);
    void FillSchedules(TFDQuery *qrySchedule);
    // Writes a schedule into a row; clears the row's edited mark.
    void FillScheduleRow(int row, const ScheduleRow &schedule);

    // --- Row values -----------------------------------------------------------------
    bool ScheduleEdited(int row) const;
    int ScheduleMask(int row) const;
    // The choices of a schedule row, for the encoder.
    ScheduleChoice ScheduleChoiceOf(int row) const;
    // Empty for a step made here.
    JobStepHidden StepHidden(int row) const;
    // The schedule_uid of a row read from the server; empty otherwise.
    QString ScheduleUid(int row) const;
    // A row not read from the server, or one whose unit, start date or
    // start time the user changed since.
    bool ScheduleStartTouched(int row) const;

    // --- The start step -----------------------------------------------------------------
    // The step row the job starts at, 0 when none is marked. The mark moves
    // with its row (∧, ∨, inserts); deleting the row takes it away and sets
    // StartStepDeleted until the next MarkStartStep (a choice of the user,
    // also one that names no row).
    int StartStepRow() const;
    void MarkStartStep(int row);
    bool StartStepDeleted() const { return m_startStepDeleted; }
    // After every change of the step rows (edits, moves, inserts, deletes).
    std::function<void()> OnStepsChanged;

    // --- "Go to step" targets -------------------------------------------------------------
    // The step numbers in columns 7 and 9 name rows: moves, inserts and
    // deletes rewrite them so that each keeps naming its row (a number that
    // names no row stays as typed). A deleted row's number is emptied and the
    // cell marked until the user types another.
    bool StepTargetDeleted(int col, int row) const;

    // --- Editing rules ----------------------------------------------------------------
    bool StepCellEditable(int col, int row) const;
    bool ScheduleCellEditable(int col, int row) const;

    // --- Grid events ----------------------------------------------------------------
    void grdStepSelectCell(int col, int row);
    void grdStepSetEditText(int col, int row, const QString &value);
    void grdStepGetPickListitems(int col, int row, QStringList &items);
    void grdStepEditButtonClick();
    void grdScheduleSelectCell(int col, int row);
    void grdScheduleSetEditText(int col, int row, const QString &value);
    void grdScheduleGetPickListitems(int col, int row, QStringList &items);
    void grdScheduleEditButtonClick();

    // --- Row buttons ---------------------------------------------------------------------
    void btnColInsertClick();
    void btnColDeleteClick();
    void btnUPClick();
    void btnDownClick();
    void btnInsScheduleClick();
    void btnDelScheduleClick();

    // The weekday dialog of a weekly row.
    void EditWeekdays(int row);

private:
    TfrmObject *Owner() const;
    // g_DBVer: shared schedules from 9.
    int ScheduleVersion() const;
    void SetModified();
    static void SetEditing(TzkStringGrid *grid, bool on);
    void Renumber();
    void SwapSteps(int a, int b);
    void CommitStepEdit();
    // Rewrites every step number of columns 7 and 9 that names one of the
    // `rows` data rows before a change through `map` (0: the row is gone).
    void MapStepTargets(int rows, const std::function<int(int)> &map);
    void EmptyRow(TzkStringGrid *grid, int row);
    void SetScheduleEdited(int row, bool on);
    void SetScheduleMask(int row, int mask);
    struct ScheduleLoaded
    {
        QString Uid;
        QString Unit;
        QString StartDate;
        QString StartTime;
    };
    void SetScheduleLoaded(int row, const ScheduleLoaded &loaded);
    void StepsChanged();
    void DrawGrey(TzkStringGrid *grid, int col, int row, const QRect &rect);
    void ListUsers(const QString &database, QStringList &items);

    TzkForm *m_form;
    // The grids outlive this object when the form destroys its children in
    // creation order: their events must not reach it then.
    QPointer<TzkStringGrid> m_step;
    QPointer<TzkStringGrid> m_schedule;
    std::vector<std::unique_ptr<JobStepHidden>> m_hidden;
    std::vector<std::unique_ptr<ScheduleLoaded>> m_loaded;
    bool m_startStepDeleted = false;
    std::unique_ptr<TFDQuery> m_qryUsers;
    bool m_filling = false;
};
