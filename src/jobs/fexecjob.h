#pragma once

// The job run monitor "ジョブ実行": starts one SQL Server Agent job of the
// connection at its start step and follows the job's history in msdb once a
// second until the agent reports the job idle again.
//
//   new TfrmExecJOB(connectionWindow, jobName);   // shown; EAbort when it
//                                                  // cannot or need not open

#include "core/zkforms.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

class QLabel;
class QTimer;
class QToolBar;
class QToolButton;
class TFDQuery;
class TfrmObject;
class TzkComboBox;
class TzkMemo;
class TzkStrEdit;

// --- Statements ------------------------------------------------------------------

// The job's row, by name (:NAME).
QString ExecJobIdSQL();
// The job's steps with "1" for its start step (:JOBID).
QString ExecJobStepSQL();
// The history rows of a run: newer than the last shown row (:ID) and not
// older than the start (:LASTDATE1, :LASTDATE2, :LASTTIME), in history order.
QString ExecJobRunhistSQL();
// The job's state; its current_execution_status is 4 while idle (:JOBID).
QString ExecJobStateSQL();
// The server's date (style 112) and time (style 114) at the start.
QString ExecJobWatermarkSQL();
// sp_start_job for the job, at the step unless it is empty.
QString ExecJobStartSQL(const QString &jobName, const QString &stepName);
// sp_stop_job for the job.
QString ExecJobStopSQL(const QString &jobName);

// --- The agent service ---------------------------------------------------------------

enum class TAgentState { Running, Stopped, Unknown };

// The state of the instance's SQL Server Agent: xp_servicecontrol on a
// default instance; on a named instance, or when that call fails, the
// instance's agent row of sys.dm_server_services. Unknown when neither
// answers.
TAgentState ExecJobAgentState(TfrmObject *form);

// --- The poll ------------------------------------------------------------------------

// One row of the job's history.
struct TJobHistoryRow
{
    int InstanceId = 0;
    QString StepName;
    QString Message;
    int RunStatus = 0;
    int RunDate = 0;     // yyyymmdd
    int RunTime = 0;     // hhmmss
    int RunDuration = 0; // hhmmss, hours unbounded
};

// What the monitor keeps between polls.
struct TJobRunWatch
{
    int LastRunDate = 0;     // the server's date at the start, yyyymmdd
    int LastRunTime = 0;     // and its time, hhmmss
    int LastInstanceId = -1; // the highest history row shown
    bool LogHasText = false;
};

struct TJobPollResult
{
    QStringList Lines; // appended to the log, in order
    TJobRunWatch Watch;
    bool Ended = false;
};

// Status code of the run's end check: not known (no end check this time).
constexpr int kJobStatusUnknown = -1;
// current_execution_status of an idle job.
constexpr int kJobIdle = 4;

// One poll: the log lines of the rows that belong to this run and were not
// shown yet, in instance order, and whether the run has ended (the job idle,
// `executionStatus`, once the log holds text).
TJobPollResult JobPollStep(const QList<TJobHistoryRow> &rows, int executionStatus, const TJobRunWatch &watch);
// A new start: a new watermark and an empty log; the rows shown stay shown.
TJobRunWatch JobRunRestart(const TJobRunWatch &watch, int date, int time);
// The watermark from the texts of styles 112 and 114; false when they are
// not a date and a time.
bool ParseJobWatermark(const QString &date112, const QString &time114, int &date, int &time);
// The server's date and time now, by the same statement; raises Exception
// when it cannot be read.
QDateTime JobServerNow(TfrmObject *form);

// "2024/05/01"
QString JobRunDateText(int yyyymmdd);
// "09:30:05"; hours as many digits as needed ("123:04:05").
QString JobRunTimeText(int hhmmss);
// "失敗", "成功", "再試行", "キャンセル", "実行中".
QString JobRunStatusText(int status);
// "2024/05/01 09:30:00 (00:01:05 経過)"
QString JobHistoryTimeLine(const TJobHistoryRow &row);

// --- The window ----------------------------------------------------------------------

class TfrmExecJOB : public TzkForm
{
    Q_OBJECT
public:
    // Opens the monitor of the job on the connection window's session and
    // shows it. EAbort when one for the job and connection is open (it comes
    // to the front), the job cannot be read (told) or the agent is stopped
    // (told).
    TfrmExecJOB(TfrmObject *AOwner, const QString &JobName);
    ~TfrmExecJOB() override;

    void LoadWindowLayout() override;
    void SaveWindowLayout() override;

    // Starts the job and follows it; the server's refusal is told and the
    // window stays ready.
    void btnExecClick();
    void btnExitClick();
    // One poll, unless one runs or the session is in use.
    void tmrEXECTimer();

    // The job's name as the window was opened with; every statement uses it.
    QString JobName() const { return m_jobName; }
    // The job is being followed.
    bool Following() const;

    QString job_id;
    int last_run_date = 0;
    int last_run_time = 0;
    int last_instance_id = -1;
    bool FCheckEndExecFlg = false;

    QWidget *pnlHeader = nullptr;
    QWidget *pnlPersonalColor = nullptr;
    QToolBar *tolCmd = nullptr;
    QToolButton *btnExec = nullptr;
    QToolButton *btnExit = nullptr;
    QWidget *Panel1 = nullptr;
    QLabel *Label1 = nullptr;
    TzkStrEdit *txtName = nullptr;
    QWidget *pnlName = nullptr;
    QLabel *lblStep = nullptr;
    TzkComboBox *cmbstep = nullptr;
    QWidget *pnlParam = nullptr;
    TzkMemo *txtLog = nullptr;
    QTimer *tmrEXEC = nullptr;
    TFDQuery *qryRunhist = nullptr;
    TFDQuery *qryStep = nullptr;
    // The end check: the window's own query, so that a poll never closes
    // the result another window holds on the connection's shared query.
    TFDQuery *qryJobState = nullptr;

protected:
    bool FormCloseQuery() override;

private:
    void BuildControls();
    void PrepareQueries();
    void ReadJob();
    void ReadSteps();
    // Reads the rows and the state and writes the log; raises what the
    // statements raise.
    void Poll();
    void AppendLog(const QStringList &lines);
    TJobRunWatch Watch() const;
    void SetWatch(const TJobRunWatch &watch);
    void EndFollowing();
    // sp_stop_job; a refusal is told and the job followed on (false).
    bool StopJob();

    QPointer<TfrmObject> m_owner;
    QString m_jobName;
    // A poll or a question of this window is under way: no tick runs then.
    bool m_busy = false;
};
