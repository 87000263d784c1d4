#pragma once

// The job editor: one SQL Server Agent job of the connection's server, its
// owner, category, enabled flag, description, start step, steps and
// schedules, and its script on the source page; or a new job (empty name).
//
//   OpenJobEditor(owner, QStringLiteral("売上集計バッチ"));

#include "editors/fobjecteditor.h"
#include "jobs/fjob_script.h"

#include <QStringList>

class QLabel;
class QMenu;
class QSplitter;
class QToolBar;
class JobGrids;
class TfraMemo;
class TFDQuery;
class TzkCheckBox;
class TzkComboBox;
class TzkStrEdit;
class TzkStringGrid;

// The catalogue statements of the job editor for a server version; `useMaster`
// is the use text of master, at the head of the login list.
struct TJobQueryTexts
{
    QString Login;
    QString Job;
    QString Step;
    QString Step2;
    QString Schedule;
    QString Schedule2;
    // The job's notification levels and operators (:NAME), which only its
    // creation script needs.
    QString Notify;
};
TJobQueryTexts JobQueryTexts(int dbVer, const QString &useMaster);

class TfrmJob
    : public TfrmObjectEditor
    , public IzkChildMenu
{
    Q_OBJECT
public:
    explicit TfrmJob(TfrmObject *owner);
    ~TfrmJob() override;

    // msdb's built-in category names and the names shown, both ways; a name
    // of neither list (a user's category) is given back unchanged.
    static QString GetCatName_Ja(const QString &CatName);
    static QString GetCatName_En(const QString &CatName);

    QString WindowCaption() const override;
    void ChangedIsNew() override;

    void PrepareQueries();
    // Reads the job (an existing one), fills the general settings and both
    // grids, and the source page with the job's script (drop script with
    // DropScript). Raises EAbort when the job is not there (after the
    // message in a shown window).
    void LoadJob(bool DropScript);
    // The items of cmbStartStep from the step rows: "n:name".
    void FillStartSteps();
    void pnlDefineResize();
    void actRunExecute();
    // The delete command: asks, sends sp_delete_job and closes.
    void DeleteJob();
    // The editor's values for the script builders: blank step rows (an
    // inserted row left empty) dropped and the others renumbered, with the
    // start step and the typed step ids following them.
    JobDefinition Definition() const;
    // The source page's editor frame, built on first use.
    TfraMemo *EnsureSourceFrame();
    // The job's name: the name field once the window is prepared.
    QString JobName() const;

    // IzkChildMenu.
    QMenu *ChildMenu() const override { return mnuTool; }

    // --- Components ---
    QAction *actRun = nullptr;
    QToolButton *btnRun = nullptr;
    QWidget *pnlLogin = nullptr;
    TzkComboBox *cmbLogin = nullptr;
    QWidget *pnlName = nullptr;
    TzkStrEdit *txtName = nullptr;
    TzkObjectPages *pagObject = nullptr;
    QWidget *tabDefine = nullptr;
    QWidget *tabSource = nullptr;
    QWidget *pnlDefine = nullptr;
    TzkComboBox *cmbCategory = nullptr;
    TzkCheckBox *chkEnabled = nullptr;
    TzkStrEdit *txtDescription = nullptr;
    QWidget *pnlSchedule = nullptr;
    TzkStringGrid *grdSchedule = nullptr;
    QSplitter *spl1 = nullptr;
    QWidget *pnlStep = nullptr;
    TzkComboBox *cmbStartStep = nullptr;
    TzkStringGrid *grdStep = nullptr;
    TfraMemo *fraMemo = nullptr;
    JobGrids *grids = nullptr;
    QMenu *mnuTool = nullptr;
    TFDQuery *qryLogin = nullptr;
    TFDQuery *qryJob = nullptr;
    TFDQuery *qryStep = nullptr;
    TFDQuery *qryStep2 = nullptr;
    TFDQuery *qrySchedule = nullptr;
    TFDQuery *qrySchedule2 = nullptr;
    TFDQuery *qryNotify = nullptr;

protected:
    QString TypeWord() const override { return QStringLiteral("JOB"); }
    QString LayoutKey() const override { return QStringLiteral("JOB"); }
    bool LoadObject() override;
    bool LoadsNewObject() const override { return true; }
    QStringList BuildCompileScript() override;
    QStringList BuildDropScript() const override;
    QStringList BuildScript(bool drop) const override;
    TCompileNames CompileNames() const override;
    void CheckFields() override;
    TCompileRoad CompileRoad() const override;
    void EnableNameFields(bool enabled) override;
    void BeforeFirstLoad() override;
    TzkMemo *SourceEditor() const override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // LoadJob's source page: the job's creation script, or its drop script.
    virtual QStringList SourceScript(bool DropScript) const;

private:
    void CreateControls();
    void Prepare();
    void Changed();
    // The step row `text` names, as its "n:name" or its number; 0 for none.
    int StartStepRowOf(const QString &text) const;
    // The step row numbered `text` (digits, blanks around them: steps are
    // numbered by their rows); 0 for none.
    int StepRowOfNumber(const QString &text) const;
    // The step row the job starts at: the marked one, else the row the box
    // names now (a number typed before its row was added); 0 for none.
    int StartRow() const;
    void ReadNotifications();
    // The "go to step" cells of the steps: each names another step that is
    // there; refused with a message otherwise.
    void CheckStepTargets();
    // New or changed one-time schedules start after the server's now.
    void CheckOneTimeSchedules();
    // The start step's text from its marked row (empty once it was deleted).
    void ShowStartStep();
    void FillCategories();
    void FillLogins();
    bool BlankStepRow(int row) const;

    TJobQueryTexts m_texts;
    JobNotification m_notify;
    // The server's text when the notifications could not be read.
    QString m_notifyUnread;
    // Its message is on its way (one per load of the source page at most).
    bool m_notifyToldPending = false;
    bool m_prepared = false;
    bool m_loading = false;
    bool m_showingStart = false;
};

// Opens the editor of a job of the connection window (empty name: a new
// job); a window of the same job, whoever owns it, comes to the front and
// EAbort is raised.
TfrmJob *OpenJobEditor(TfrmObject *owner, const QString &jobName);
