#pragma once

// The schedule editor: one SQL Server Agent schedule with its frequency and
// the jobs it is attached to, changed only through msdb's procedures; or a
// new schedule (no id).
//
//   TfrmObjectEditor::Open<Tfrmjobschedule>(owner, QString(), QString(), "12",
//                                           [](Tfrmjobschedule &w) { w.SetOpenName("4時間ごと"); });

#include "editors/fobjecteditor.h"
#include "jobs/schedcode.h"

#include <QList>
#include <QSpinBox>
#include <QString>
#include <QStringList>

class QDateEdit;
class QLabel;
class QMenu;
class QSplitter;
class QTimeEdit;
class TfraMemo;
class TFDQuery;
class TzkCheckBox;
class TzkComboBox;
class TzkStrEdit;
class TzkStringGrid;

// --- The scripts, without a window ------------------------------------------------

// A job row of the schedule's job list.
struct TScheduleJobRow
{
    QString Name;
    bool Checked = false;
    bool WasChecked = false; // as loaded
};

// What the schedule scripts are built from.
struct TScheduleScriptState
{
    int Version = 9; // the server's major version
    QString Id;      // the schedule's id; empty for a new one
    QString Name;
    QString LoadedName; // the name as read from the server
    ScheduleChoice Choice;
    QList<TScheduleJobRow> Jobs;

    // The first checked job; empty when none.
    QString FirstCheckedJob() const;
    bool AnyChecked() const;
};

enum TScheduleScriptKind { sskCreate, sskAlter, sskDrop };

// The creation, change or drop script of a schedule, as lines. A creation
// or a change is one all-or-nothing batch (TMsdbBatch), empty when it has no
// call.
QStringList BuildScheduleScript(TScheduleScriptKind kind, const TScheduleScriptState &state);
// The drop call: `forceDelete` (9 and later) takes the schedule from the
// jobs that use it; without it msdb refuses a schedule in use.
QString ScheduleDropCall(const TScheduleScriptState &state, bool forceDelete);

// The statement that reads a just created schedule's id back: by the name
// on 9 and later (another session may have added one meanwhile), through
// the job on 8.
QString ScheduleIdQuery(const TScheduleScriptState &state);

// A spin edit whose maximum bounds what the user types or steps to, but
// never cuts a value the program set (msdb may hold more than the rules let
// the user choose).
class TzkLimitSpin : public QSpinBox
{
    Q_OBJECT
public:
    explicit TzkLimitSpin(QWidget *parent = nullptr);
    int Limit() const { return m_limit; }
    void SetLimit(int limit);
    // Sets a value as read, above the limit if need be.
    void SetLoadedValue(int value);

private:
    int m_limit = 100;
};

class Tfrmjobschedule
    : public TfrmObjectEditor
    , public IzkChildMenu
{
    Q_OBJECT
public:
    explicit Tfrmjobschedule(TfrmObject *owner);
    ~Tfrmjobschedule() override;

    // Columns of grdJob.
    enum { jcCheck = 0, jcJobName = 1 };

    // The page a shown window opens on and the schedule's name (before the
    // first load).
    void SetOpenMode(TOpenMode mode) { m_openMode = mode; }
    void SetOpenName(const QString &name) { m_openName = name; }

    QString WindowCaption() const override;
    void ChangedIsNew() override;

    int Version() const;
    void PrepareQueries();
    // Reads the job list and, for an existing schedule, the schedule; fills
    // the source editor on the source page. Raises EAbort when the schedule
    // is not there (after the message in a shown window).
    void LoadSchedule(bool DropScript);
    void ShowSchedule();

    TScheduleScriptState ScriptState() const;
    ScheduleChoice Choice() const;
    QStringList BuildCreateScript() const { return BuildScheduleScript(sskCreate, ScriptState()); }
    QStringList BuildAlterScript() const { return BuildScheduleScript(sskAlter, ScriptState()); }
    QStringList BuildDropScript() const override;
    QStringList BuildScript(bool drop) const override;

    // --- Control rules ---
    void cmbTypeChange();
    void cmbSubdayTypeChange();
    void chkDayofWeekClick(int index);
    void grdJobSetEditText(int ACol, int ARow, const QString &Value);
    void pnlRightResize();

    // IzkChildMenu.
    QMenu *ChildMenu() const override { return mnuSchedule; }

    // --- Components ---
    QWidget *pnlName = nullptr;
    QWidget *pnlID = nullptr;
    TzkStrEdit *txtID = nullptr;
    TzkStrEdit *txtName = nullptr;
    TzkCheckBox *chkEnabled = nullptr;
    TzkObjectPages *pagObject = nullptr;
    QWidget *tabDefine = nullptr;
    QWidget *tabSource = nullptr;
    QSplitter *spl1 = nullptr;
    QWidget *pnlLeft = nullptr;
    QWidget *pnlRight = nullptr;
    TzkComboBox *cmbType = nullptr;
    TzkLimitSpin *spnInterval = nullptr;
    QLabel *lblExec = nullptr;
    TzkCheckBox *chkDayofWeek[7] = {}; // Sunday first
    TzkLimitSpin *spnDay = nullptr;
    TzkComboBox *cmbWeek = nullptr;
    TzkComboBox *cmbDay = nullptr;
    TzkComboBox *cmbSubdayType = nullptr;
    TzkLimitSpin *spnSubdayInterval = nullptr;
    QLabel *lblSubdayExec = nullptr;
    QDateEdit *dtpStartDay = nullptr;
    QTimeEdit *dtpStartTime = nullptr;
    QDateEdit *dtpEndDay = nullptr;
    QTimeEdit *dtpEndTime = nullptr;
    TzkStringGrid *grdJob = nullptr;
    TfraMemo *fraMemo = nullptr;
    QMenu *mnuSchedule = nullptr;
    TFDQuery *qryJob = nullptr;
    TFDQuery *qrySchedule = nullptr;

protected:
    QString TypeWord() const override { return QStringLiteral("SCHEDULE"); }
    QString LayoutKey() const override { return QStringLiteral("JOBSCHEDULE"); }
    bool LoadObject() override;
    bool LoadsNewObject() const override { return true; }
    void CheckFields() override;
    QStringList BuildCompileScript() override;
    TCompileRoad CompileRoad() const override;
    TCompileNames CompileNames() const override;
    void AfterExecute(TCompileNames &names) override;
    QStringList DeleteScript() const override;
    bool SourceTabActive() const override;
    TzkMemo *SourceEditor() const override;
    void BeforeFirstLoad() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CreateControls();
    void Prepare();
    void Changed();
    void ApplyUnitRules();
    void ApplySubdayRules();
    QString ScheduleName() const;
    // The jobs the schedule is attached to (as loaded) whose names `text`
    // does not hold: a recreation from it leaves them without the schedule.
    QStringList JobsLosingTheSchedule(const QStringList &text) const;

    bool m_prepared = false;
    bool m_loading = false;
    bool m_recreated = false; // the last compile script dropped and created the schedule
    TOpenMode m_openMode = omDefine;
    QString m_openName;
    QString m_loadedName;
    ScheduleChoice m_loadedChoice; // the controls as the last load left them
    int m_preparedVersion = -1;
};
