#pragma once

// The job history "ジョブ実行履歴": the runs of a connection's Agent jobs
// from msdb.dbo.sysjobhistory, newest first; one row per run with the
// running jobs on top, or every row with each run's steps under its outcome
// row. Running rows are highlighted, every row has a status icon, and the
// grid goes to a workbook or the clipboard.
//
//   new TfrmJobHistory(owner, QStringLiteral("売上集計バッチ"));   // or empty: all jobs

#include "core/zkforms.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

class QAction;
class QCheckBox;
class QLabel;
class QRect;
class QToolBar;
class QToolButton;
class TFDQuery;
class TfrmObject;
class TzkActionList;
class TzkComboBox;
class TzkStringGrid;
class ToolListExport;

// --- The history, without a window -----------------------------------------------------

// A row of the history query, its columns as texts (the run start and the
// server's time in the layer's text; NULL empty).
struct TJobHistoryRecord
{
    QString JobName;
    QString Server;
    QString RunStart;
    qint64 Duration = 0; // hhmmss as an integer
    QString StepId;
    QString StepName;
    QString Message;
    QString Severity;
    QString Retries;
    QString ServerTime;
    int RunStatus = 0;
};

// A running job of sp_help_job: its name and server.
struct TJobRunningJob
{
    QString JobName;
    QString Server;
};

// A row of the history list.
struct TJobHistoryListRow
{
    QString JobName;
    QString Server;
    QString StepName;
    QString Message;
    QString Date;
    QString Duration;
    QString StepId;
    QString Severity;
    QString Retries;
    int Parent = -1; // the list index of its outcome or running row
    int RunStatus = -1;
    bool Highlight = false;

    // An outcome, running or placeholder row (no step).
    bool JobLevel() const { return StepId.isEmpty() || StepId == QLatin1String("0"); }
};

// What the window asks for.
struct TJobHistoryRequest
{
    QString Job;        // empty: all jobs
    bool Steps = false; // step rows shown
};

// The list and where its rows stand in the grid.
struct TJobHistory
{
    QList<TJobHistoryListRow> Rows;
    // The list index of each grid row from 1 (-1: an empty row).
    std::vector<int> GridRows;
};

// A duration hhmmss as hh:nn:ss, the hours with as many digits as needed.
QString JobDurationText(qint64 duration);
// The status image of a run status (0: none).
int JobStatusImage(int runStatus);

// The history statement: top `top` rows, the chosen job matched exactly.
QString JobHistoryQuery(int top, const TJobHistoryRequest &request);
// The running jobs' call; the chosen job is picked on the client.
QString JobRunningQuery();

// Steps 4 to 6 of a reload as one function: the running rows (steps
// hidden; only the chosen job's), the query's rows in order, and the
// placeholder when the query had no row. `queryRan` false: the history
// query failed before its rows, so no placeholder.
void AppendJobRunningRows(TJobHistory &h, const QList<TJobRunningJob> &running, const TJobHistoryRequest &request);
void AppendJobHistoryRows(TJobHistory &h, const QList<TJobHistoryRecord> &records, const TJobHistoryRequest &request,
                          bool runningFound);
// Places the list's rows in the grid: in list order with the steps hidden;
// with them shown each job-level row followed by its rows in reverse list
// order (a run's steps ascending).
void PlaceJobHistoryRows(TJobHistory &h, bool steps);
// All of it.
TJobHistory BuildJobHistory(const QList<TJobRunningJob> &running, const QList<TJobHistoryRecord> &records,
                            const TJobHistoryRequest &request);

class TfrmJobHistory : public TzkForm
{
    Q_OBJECT
public:
    TfrmJobHistory(TfrmObject *AOwner, const QString &SelectedJob);
    ~TfrmJobHistory() override;

    TfrmObject *Connection() const;
    const TJobHistory &History() const { return m_history; }

    void Reload() override;
    void LoadWindowLayout() override;
    void SaveWindowLayout() override;

    void cmbJobDropDown();
    void PrepareQuery();
    void ShowHistoryRow(int gridRow, int listRow);
    void grdJobHistDrawCell(TzkStringGrid *Sender, int ACol, int ARow, const QRect &Rect);

    // The chosen job; empty for "(すべて)".
    QString ChosenJob() const;

    TzkActionList *actList = nullptr;
    QAction *actRefresh = nullptr;
    QAction *actExit = nullptr;
    QWidget *pnlHeader = nullptr;
    QWidget *pnlPersonalColor = nullptr;
    QToolBar *tolCmd = nullptr;
    QToolButton *btnRefresh = nullptr;
    QToolButton *btnOutput = nullptr;
    QToolButton *btnExit = nullptr;
    QWidget *pnlJob = nullptr;
    QLabel *lblJob = nullptr;
    TzkComboBox *cmbJob = nullptr;
    QWidget *pnlStepHist = nullptr;
    QCheckBox *chkStepHist = nullptr;
    TzkStringGrid *grdJobHist = nullptr;
    TFDQuery *qryJobHist = nullptr;
    ToolListExport *Export = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TJobHistory m_history;
    bool m_filling = false;
};
