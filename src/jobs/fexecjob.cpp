/*
 * Starts a SQL Server Agent job and follows its run in a log window. The constructor looks up the
 * job's id, asks whether the agent runs and fills the step list; a missing job or a stopped agent
 * ends it before the window is shown. A start reads the server's clock, starts the job and sets a
 * timer, and each tick reads the new history rows and then the job's state. The active timer marks
 * a run as followed, while the stored date, time and last row id decide which rows are new. Free
 * functions build the SQL and judge what a poll shows, apart from the window.
 */
#include "jobs/fexecjob.h"

#include "admin/ftoollist.h"
#include "connection/fobject.h"
#include "core/zkstdctl.h"
#include "core/dsqlserver.h"
#include "core/zkCommonData.h"
#include "core/zkapp.h"
#include "core/zkimagelist.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_text.h"
#include "core/zkwindows.h"
#include "editorcontrol/edcontrol_settings.h"
#include "editorcontrol/edrowlist.h"
#include "platform/db/db.h"
#include "platform/db/dbwait.h"
#include "platform/input/inputqueue.h"
#include "platform/rtl/exceptions.h"
#include "sqleditor/zkmemo.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

Q_LOGGING_CATEGORY(lcExecJob, "zk.execjob")

const QString kLayoutKey = QStringLiteral("EXECJOB");
constexpr int kImageExec = 28;
constexpr int kImageExit = 42;
constexpr int kPollIntervalMs = 1000;

QIcon mainImage(int index)
{
    return zkMainForm && zkMainForm->imgMain() ? zkMainForm->imgMain()->Icon(index) : QIcon();
}

// The digits of a number, "0" prefixed until there are at least `width`.
QString padded(int value, int width)
{
    return QString::number(value).rightJustified(width, QLatin1Char('0'));
}

// Every tool-bar button is at least this wide.
constexpr int kButtonWidth = 78;

} // namespace

// --- Statements ------------------------------------------------------------------

QString ExecJobIdSQL()
{
    return QStringLiteral("select * from msdb.dbo.sysjobs where name = :NAME");
}

// ReadSteps reads the two columns by position: the step's name, then '1' for the step the job
// starts with and '0' for the others.
QString ExecJobStepSQL()
{
    return QStringList{QStringLiteral("select js.step_name,"),
                       QStringLiteral("case"),
                       QStringLiteral("when job.start_step_id = js.step_id then N'1' else N'0' end"),
                       QStringLiteral("from msdb.dbo.sysjobsteps js"),
                       QStringLiteral("inner join msdb.dbo.sysjobs job on (js.job_id = job.job_id)"),
                       QStringLiteral("where job.job_id = :JOBID")}
        .join(QStringLiteral("\r\n"));
}

// Poll reads the columns by position, so their order must stay. LASTDATE1 and LASTDATE2 take the
// same value: on that date the time must be reached as well, on a later date any time will do.
QString ExecJobRunhistSQL()
{
    return QStringList{
        QStringLiteral("select instance_id, step_name, message, run_status, run_date, run_time, run_duration "
                       "from msdb.dbo.sysjobhistory"),
        QStringLiteral("where job_id = :JOBID and instance_id > :ID and"),
        QStringLiteral("((run_date > :LASTDATE1) or ((run_date = :LASTDATE2) and (run_time >= :LASTTIME)))"),
        // The poll remembers the last row it showed: without an order a row
        // of a higher id could come first and the others be shown twice.
        QStringLiteral("order by instance_id")}
        .join(QStringLiteral("\r\n"));
}

QString ExecJobStateSQL()
{
    return QStringLiteral("exec msdb.dbo.sp_help_job  @job_aspect = N'JOB', @job_id = :JOBID");
}

// Styles 112 and 114 give yyyymmdd and hh:mi:ss:mmm, the forms ParseJobWatermark takes apart. The
// server's clock is asked because the history rows carry the server's times, not this machine's.
QString ExecJobWatermarkSQL()
{
    return QStringLiteral("select CONVERT(varchar(20), getdate(), 112), CONVERT(varchar(20), getdate(), 114)");
}

QString ExecJobStartSQL(const QString &jobName, const QString &stepName)
{
    QString sql = QStringLiteral("EXEC msdb.dbo.sp_start_job N") + QuoteSQLStr(jobName);
    if (!stepName.isEmpty())
        sql += QStringLiteral(", NULL, NULL, N") + QuoteSQLStr(stepName);
    return sql;
}

QString ExecJobStopSQL(const QString &jobName)
{
    // N: a Japanese name must reach the server whatever its code page.
    return QStringLiteral("EXEC msdb.dbo.sp_stop_job N") + QuoteSQLStr(jobName);
}

// --- The agent service ---------------------------------------------------------------

namespace {

// The first column of the statement's first row; raises what it raises.
// Null when there is no row.
QVariant firstValue(TfrmObject *form, const QString &sql)
{
    TFDQuery *q = form->OpenSQL(sql);
    // Stays invalid without a row and also when the field is NULL; ExecJobAgentState needs the
    // second case to recognise a default instance.
    QVariant value;
    if (q && !q->Eof() && q->FieldCount() > 0 && !q->Fields(0)->IsNull())
        value = q->Fields(0)->AsString();
    if (q)
        q->Close();
    return value;
}

} // namespace

// Asks the control procedure first, unless the instance is named, then the service list. A failed
// read is logged and the next source is tried, with Unknown as the last answer; an EAbort is
// passed on at once.
TAgentState ExecJobAgentState(TfrmObject *form)
{
    // xp_servicecontrol asks about the default instance's agent service
    // whatever instance runs it: a named instance's agent is another service.
    bool named = false;
    try {
        // SERVERPROPERTY gives NULL for the default instance, so a valid value means a named one.
        named = firstValue(form, QStringLiteral("select SERVERPROPERTY('InstanceName')")).isValid();
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &e) {
        // Not known: the service list below serves either instance.
        named = true;
        qCInfo(lcExecJob) << "instance name not read:" << e.what();
    }
    if (!named) {
        try {
            const QVariant state =
                firstValue(form, QStringLiteral("exec master.dbo.xp_servicecontrol 'QUERYSTATE', 'SQLServerAgent'"));
            // This answer ends with a full stop, unlike the status_desc compared further down. Any
            // other text, and also a missing row, counts as stopped.
            return state.toString() == QLatin1String("Running.") ? TAgentState::Running : TAgentState::Stopped;
        } catch (const EAbort &) {
            throw;
        } catch (const std::exception &e) {
            qCInfo(lcExecJob) << "xp_servicecontrol failed:" << e.what();
        }
    }
    try {
        // The service list holds this instance's services only. The agent is
        // told by its program (upper-cased: the server's collation may be
        // case-sensitive), its English name or its Japanese one.
        const QVariant state = firstValue(
            form, QStringLiteral("select status_desc from sys.dm_server_services "
                                 "where upper(filename) like N'%SQLAGENT%' or servicename like N'SQL Server Agent%' "
                                 "or servicename like N'SQL Server エージェント%'"));
        // No matching row says nothing about the agent, so this is not reported as stopped, which
        // would keep the window from opening.
        if (!state.isValid())
            return TAgentState::Unknown;
        return state.toString().trimmed() == QLatin1String("Running") ? TAgentState::Running : TAgentState::Stopped;
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &e) {
        qCInfo(lcExecJob) << "sys.dm_server_services not read:" << e.what();
    }
    return TAgentState::Unknown;
}

// --- The poll ------------------------------------------------------------------------

QString JobRunDateText(int yyyymmdd)
{
    // Padding guarantees the eight digits the cuts below need: 0 becomes 00000000 and shows as
    // 0000/00/00.
    const QString s = padded(yyyymmdd, 8);
    return s.left(s.size() - 4) + QLatin1Char('/') + s.mid(s.size() - 4, 2) + QLatin1Char('/') + s.right(2);
}

QString JobRunTimeText(int hhmmss)
{
    // 93005 becomes 093005 and shows as 09:30:05. The cuts count from the right, so a duration of
    // 100 hours fits too: 1000000 shows as 100:00:00.
    const QString s = padded(hhmmss, 6);
    return s.left(s.size() - 4) + QLatin1Char(':') + s.mid(s.size() - 4, 2) + QLatin1Char(':') + s.right(2);
}

// These are the run_status codes of sysjobhistory. A code outside 0 to 4 is shown with its number,
// so 7 gives 不明 (7).
QString JobRunStatusText(int status)
{
    switch (status) {
    case 0: return QStringLiteral("失敗");
    case 1: return QStringLiteral("成功");
    case 2: return QStringLiteral("再試行");
    case 3: return QStringLiteral("キャンセル");
    case 4: return QStringLiteral("実行中");
    default: return QStringLiteral("不明 (%1)").arg(status);
    }
}

QString JobHistoryTimeLine(const TJobHistoryRow &row)
{
    return JobRunDateText(row.RunDate) + QLatin1Char(' ') + JobRunTimeText(row.RunTime) + QStringLiteral(" (")
           + JobRunTimeText(row.RunDuration) + QStringLiteral(" 経過)");
}

// Touches neither the window nor the server: the caller passes in rows, state and watch, and
// stores the result itself. With a last id of 5 and rows 7, 4 and 6, all since the start, it
// writes 6 and then 7 and returns 7 as the new last id.
TJobPollResult JobPollStep(const QList<TJobHistoryRow> &rows, int executionStatus, const TJobRunWatch &watch)
{
    TJobPollResult result;
    result.Watch = watch;
    TJobRunWatch &w = result.Watch;
    QList<TJobHistoryRow> fresh;
    for (const TJobHistoryRow &row : rows) {
        // The watermark's own second counts as since the start, because the clock is read just
        // before the job is started. The test uses the watch as passed in, not the copy that the
        // second loop advances.
        const bool sinceStart =
            row.RunDate > watch.LastRunDate || (row.RunDate == watch.LastRunDate && row.RunTime >= watch.LastRunTime);
        // The id keeps rows already shown from coming again. Date and time keep out the rows of
        // earlier runs, which the id cannot do while it is still -1.
        if (row.InstanceId > watch.LastInstanceId && sinceStart)
            fresh << row;
    }
    std::stable_sort(fresh.begin(), fresh.end(),
                     [](const TJobHistoryRow &a, const TJobHistoryRow &b) { return a.InstanceId < b.InstanceId; });
    for (const TJobHistoryRow &row : fresh) {
        // A blank line parts two entries, also when the earlier one came from a previous poll.
        if (w.LogHasText)
            result.Lines << QString();
        result.Lines << JobHistoryTimeLine(row) << QStringLiteral("実行ステップ : ") + row.StepName
                     << QStringLiteral("状態 : ") + JobRunStatusText(row.RunStatus) << row.Message;
        w.LogHasText = true;
        w.LastInstanceId = std::max(w.LastInstanceId, row.InstanceId);
    }
    // Before the agent wrote the run's first row the job still reads idle:
    // only a log with text can end the run.
    result.Ended = executionStatus == kJobIdle && w.LogHasText;
    return result;
}

// The last instance id is kept, so rows shown for the previous run stay out even if they fall in
// the same second as the new watermark. With the text flag cleared, an idle state cannot end the
// new run before its first row.
TJobRunWatch JobRunRestart(const TJobRunWatch &watch, int date, int time)
{
    TJobRunWatch w = watch;
    w.LastRunDate = date;
    w.LastRunTime = time;
    w.LogHasText = false;
    return w;
}

// For 09:30:05:123 the digits 093005123 are cut to 093005 and give 93005, the form of run_time. On
// failure both outputs stay untouched, so btnExecClick goes on with the values it had.
bool ParseJobWatermark(const QString &date112, const QString &time114, int &date, int &time)
{
    bool dateOk = false;
    bool timeOk = false;
    const int d = date112.trimmed().toInt(&dateOk);
    // "hh:mi:ss:mmm" without its colons, cut to hhmmss.
    const int t = time114.trimmed().remove(QLatin1Char(':')).left(6).toInt(&timeOk);
    if (!dateOk || !timeOk)
        return false;
    date = d;
    time = t;
    return true;
}

QDateTime JobServerNow(TfrmObject *form)
{
    TFDQuery *q = form->OpenSQL(ExecJobWatermarkSQL());
    int date = 0;
    int time = 0;
    const bool read = q && !q->Eof() && q->FieldCount() >= 2
                      && ParseJobWatermark(q->Fields(0)->AsString(), q->Fields(1)->AsString(), date, time);
    if (q)
        q->Close();
    // Takes the numbers apart by digits: 93005 gives 93005 / 10000 = 9, 930 % 100 = 30 and 93005 %
    // 100 = 5. A failed read leaves zeros, which make no valid date.
    const QDateTime now(QDate(date / 10000, date / 100 % 100, date % 100),
                        QTime(time / 10000, time / 100 % 100, time % 100));
    if (!read || !now.isValid())
        throw Exception(QStringLiteral("サーバーの日時を読み込めませんでした。"));
    return now;
}

// --- The window ----------------------------------------------------------------------

TfrmExecJOB::TfrmExecJOB(TfrmObject *AOwner, const QString &JobName)
    : TzkForm(AOwner)
    , m_owner(AOwner)
    , m_jobName(JobName)
{
    if (!AOwner)
        Abort();
    const QString server = AOwner->dmSQLServer ? AOwner->dmSQLServer->Server() : AOwner->g_Server;
    const QString caption = QStringLiteral("ジョブ実行 - ") + JobName + QStringLiteral(" @ ") + server
                            + QLatin1Char('.') + AOwner->g_DataBase;
    // One monitor per job and connection.
    if (zkMainForm && zkMainForm->FindWindow(staticMetaObject, caption, true, AOwner))
        Abort();

    setObjectName(QStringLiteral("frmExecJOB"));
    setWindowTitle(QStringLiteral("実行"));
    SetHelpContext(51400);
    BuildControls();
    resize(652, 153);
    InitForm();
    // After InitForm, which gives every editor of the form the shared
    // settings: the log is read-only, without line numbers and ruler.
    txtLog->SetReadOnly(true);
    txtLog->SetScrollBars(ssBoth);
    txtLog->Leftbar()->SetVisible(false);
    txtLog->Ruler()->SetVisible(false);
    // History messages are no SQL, and the log is no text being edited:
    // none of the editor's marks (line ends, [EOF], blanks).
    SetPlainTextFountain(txtLog);
    TEditorMarks *marks = txtLog->Marks();
    for (TEditorMark *mark : {marks->EofMark(), marks->RetMark(), marks->WrapMark(), marks->HideMark(),
                              marks->Underline(), marks->TabMark(), marks->SemiSpaceMark(), marks->SpaceMark()})
        mark->SetVisible(false);
    CreateTaskButton();
    SetIcon(kImageExec);
    setWindowTitle(caption);
    txtName->setText(JobName);
    SetTaskCaption(JobName);
    PrepareQueries();
    ShowConnectionColor(pnlPersonalColor, AOwner->MYSID);

    // The id must be known before ReadSteps and the polls, which pass it as a parameter. An Abort
    // here or in the agent check leaves the constructor before ShowMDIChild.
    ReadJob();
    switch (ExecJobAgentState(AOwner)) {
    case TAgentState::Stopped:
        ShowAppMessage(
            QStringLiteral("SQL Server Agentサービスが起動されていないため、\r\nジョブを実行することができません。"),
            MB_ICONERROR);
        Abort();
    case TAgentState::Running: break;
    case TAgentState::Unknown:
        // The start tells, with the server's own words, what keeps the job
        // from running.
        break;
    }
    ReadSteps();
    // Lies below the ids of the history table, so until a first row is shown the start time alone
    // decides which rows are new.
    last_instance_id = -1;
    FCheckEndExecFlg = false;
    ShowMDIChild();
}

TfrmExecJOB::~TfrmExecJOB() = default;

// Widgets, timer and queries hang on a Qt parent and are deleted with the window. The constructor
// must call this before InitForm and the log settings, which need the controls.
void TfrmExecJOB::BuildControls()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    pnlHeader = new QWidget(this);
    pnlHeader->setObjectName(QStringLiteral("pnlHeader"));
    auto *header = new QHBoxLayout(pnlHeader);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(0);
    pnlPersonalColor = NewConnectionColorStrip(pnlHeader);
    header->addWidget(pnlPersonalColor);

    tolCmd = new QToolBar(pnlHeader);
    tolCmd->setObjectName(QStringLiteral("tolCmd"));
    const auto button = [this](const char *name, const QString &caption, int image) {
        auto *b = new QToolButton(tolCmd);
        b->setObjectName(QLatin1String(name));
        b->setText(caption);
        b->setIcon(mainImage(image));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(true);
        b->setMinimumWidth(kButtonWidth);
        tolCmd->addWidget(b);
        return b;
    };
    btnExec = button("btnExec", QStringLiteral("実行(&E)"), kImageExec);
    btnExit = button("btnExit", QStringLiteral("終了(&X)"), kImageExit);
    tolCmd->addSeparator();

    // The name and the start step are shown, never edited.
    Panel1 = new QWidget(tolCmd);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto *namePanel = new QHBoxLayout(Panel1);
    namePanel->setContentsMargins(4, 0, 4, 0);
    Label1 = new QLabel(QStringLiteral("名前"), Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    txtName = new TzkStrEdit(Panel1);
    txtName->setObjectName(QStringLiteral("txtName"));
    txtName->SetCharCase(ecUpperCase);
    txtName->setMinimumWidth(160);
    namePanel->addWidget(Label1);
    namePanel->addWidget(txtName, 1);
    Panel1->setEnabled(false);
    tolCmd->addWidget(Panel1);

    pnlName = new QWidget(tolCmd);
    pnlName->setObjectName(QStringLiteral("pnlName"));
    auto *stepPanel = new QHBoxLayout(pnlName);
    stepPanel->setContentsMargins(4, 0, 4, 0);
    lblStep = new QLabel(QStringLiteral("開始ステップ"), pnlName);
    lblStep->setObjectName(QStringLiteral("lblStep"));
    stepPanel->addWidget(lblStep);
    pnlName->setEnabled(false);
    tolCmd->addWidget(pnlName);
    cmbstep = new TzkComboBox(tolCmd);
    cmbstep->setObjectName(QStringLiteral("cmbstep"));
    cmbstep->SetCharCase(ecUpperCase);
    cmbstep->setMaxVisibleItems(20);
    cmbstep->setMinimumWidth(160);
    cmbstep->setEnabled(false);
    {
        QPalette pal = cmbstep->palette();
        pal.setColor(QPalette::Base, pal.color(QPalette::Button));
        cmbstep->setPalette(pal);
    }
    tolCmd->addWidget(cmbstep);
    header->addWidget(tolCmd, 1);
    root->addWidget(pnlHeader);

    pnlParam = new QWidget(this);
    pnlParam->setObjectName(QStringLiteral("pnlParam"));
    auto *param = new QVBoxLayout(pnlParam);
    param->setContentsMargins(0, 0, 0, 0);
    txtLog = new TzkMemo(pnlParam);
    txtLog->setObjectName(QStringLiteral("txtLog"));
    param->addWidget(txtLog);
    root->addWidget(pnlParam, 1);

    tmrEXEC = new QTimer(this);
    tmrEXEC->setObjectName(QStringLiteral("tmrEXEC"));
    tmrEXEC->setInterval(kPollIntervalMs);
    connect(tmrEXEC, &QTimer::timeout, this, [this] { tmrEXECTimer(); });

    const auto query = [this](const char *name) {
        auto *q = new TFDQuery(this);
        q->setObjectName(QLatin1String(name));
        return q;
    };
    qryRunhist = query("qryRunhist");
    qryStep = query("qryStep");
    qryJobState = query("qryJobState");
    // The poll runs every second: no wait cursor each time.
    qryRunhist->SetSilent(true);
    qryJobState->SetSilent(true);

    // btnExecClick can throw, through its statements or its own Abort. Qt does not support
    // exceptions that leave a slot, so they are handed to HandleException here.
    connect(btnExec, &QToolButton::clicked, this, [this] {
        try {
            btnExecClick();
        } catch (const std::exception &e) {
            TzkApplication::HandleException(e);
        }
    });
    connect(btnExit, &QToolButton::clicked, this, [this] { btnExitClick(); });
}

void TfrmExecJOB::LoadWindowLayout()
{
    LoadToolWindowSize(this, kLayoutKey);
}

void TfrmExecJOB::SaveWindowLayout()
{
    SaveToolWindowSize(this, kLayoutKey);
}

// Sets the texts once; later reads only fill in parameters and open the query again. It must
// therefore run before ReadSteps and the first poll.
void TfrmExecJOB::PrepareQueries()
{
    qryStep->SetSQL(ExecJobStepSQL());
    qryRunhist->SetSQL(ExecJobRunhistSQL());
    qryJobState->SetSQL(ExecJobStateSQL());
}

void TfrmExecJOB::ReadJob()
{
    try {
        TFDQuery *q = m_owner->OpenSQL(ExecJobIdSQL(), {m_jobName});
        // The statement selects every column, and job_id is the first one of sysjobs.
        if (q && !q->Eof() && q->FieldCount() > 0)
            job_id = q->Fields(0)->AsString();
        if (q)
            q->Close();
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &e) {
        qCInfo(lcExecJob) << "job not read:" << e.what();
        job_id.clear();
    }
    // Without the job's id every later statement would find nothing.
    if (job_id.isEmpty()) {
        ShowAppMessage(QStringLiteral("定義情報を読み込めませんでした。"), MB_ICONERROR);
        Abort();
    }
}

void TfrmExecJOB::ReadSteps()
{
    cmbstep->clear();
    qryStep->Close();
    qryStep->ParamByName(QStringLiteral("JOBID")).SetAsWideString(job_id);
    qryStep->Open();
    // Stays -1 when no step is marked as the start. The combo then has no choice, and btnExecClick
    // starts the job without naming a step.
    int start = -1;
    for (; !qryStep->Eof(); qryStep->Next()) {
        cmbstep->addItem(qryStep->Fields(0)->AsString());
        if (qryStep->Fields(1)->AsString() == QLatin1String("1"))
            start = cmbstep->count() - 1;
    }
    qryStep->Close();
    cmbstep->setCurrentIndex(start);
}

bool TfrmExecJOB::Following() const
{
    return tmrEXEC->isActive();
}

// LogHasText comes from the log itself and not from a member, so clearing the log resets it. This
// is why SetWatch does not store it.
TJobRunWatch TfrmExecJOB::Watch() const
{
    TJobRunWatch w;
    w.LastRunDate = last_run_date;
    w.LastRunTime = last_run_time;
    w.LastInstanceId = last_instance_id;
    w.LogHasText = txtLog->GetTextLen() > 0;
    return w;
}

void TfrmExecJOB::SetWatch(const TJobRunWatch &watch)
{
    last_run_date = watch.LastRunDate;
    last_run_time = watch.LastRunTime;
    last_instance_id = watch.LastInstanceId;
}

void TfrmExecJOB::btnExecClick()
{
    if (!m_owner || !btnExec->isEnabled())
        return;
    // Read before the start, so that the new run's rows are not older than the watermark. If the
    // answer cannot be read, the values of the last run serve again.
    TFDQuery *q = m_owner->OpenSQL(ExecJobWatermarkSQL());
    int date = last_run_date;
    int time = last_run_time;
    if (q && !q->Eof() && q->FieldCount() >= 2)
        ParseJobWatermark(q->Fields(0)->AsString(), q->Fields(1)->AsString(), date, time);
    if (q)
        q->Close();

    // The step as read from the server: the combo's text takes the
    // upper-case setting, which a case-sensitive server would not find.
    const QString step = cmbstep->currentIndex() >= 0 ? cmbstep->itemText(cmbstep->currentIndex()) : QString();
    try {
        // sp_start_job returns once the start is requested, not when the job is done, so the run
        // has to be followed by polling. If the call fails, log, watch and button are still as
        // they were.
        m_owner->ExecuteSQL(ExecJobStartSQL(m_jobName, step));
    } catch (const EAbort &) {
        throw;
    } catch (const Exception &e) {
        ShowAppMessage(e.message(), MB_ICONWARNING);
        Abort();
    }

    SetWatch(JobRunRestart(Watch(), date, time));
    txtLog->Clear();
    btnExec->setEnabled(false);
    // The timer must run before the direct call below, because tmrEXECTimer returns at once while
    // it is inactive. That call makes the first poll without waiting an interval.
    tmrEXEC->start();
    txtLog->setFocus();
    tmrEXECTimer();
}

void TfrmExecJOB::btnExitClick()
{
    Close();
}

void TfrmExecJOB::tmrEXECTimer()
{
    // m_busy turns away a tick that comes while an earlier poll still waits for the server, or
    // while the window's closing question is open.
    if (!tmrEXEC->isActive() || m_busy || !m_owner)
        return;
    TdmSQLServer *session = m_owner->dmSQLServer;
    TFDConnection *connection = session ? session->Connection : nullptr;
    // A tick can come inside another window's wait (the wait's loop runs
    // timers); the session then runs that statement or belongs to a window
    // that holds it, and would refuse this one.
    if (!connection || connection->Busy() || connection->SessionHeld())
        return;
    m_busy = true;
    // Clears the flag on every way out, the early return and exceptions included. Left set, it
    // would block all later polls.
    struct Release
    {
        bool &busy;
        ~Release() { busy = false; }
    } release{m_busy};
    // Its boxes come by themselves, maybe while the user types elsewhere.
    const TInputQueue::ProgramBox programBox;
    try {
        // Not the user's statement: no cursor, no status text; ESC never
        // stops it, the poll goes on.
        TDBWait::Background background(TDBWait::Background::EscapeWaits);
        Poll();
    } catch (const EDBError &e) {
        if (e.Kind() == TDBErrorKind::Busy)
            return; // the next tick tries again
        // Other database errors end the following, or the same message could come back with each
        // tick.
        EndFollowing();
        ShowAppMessage(e.message(), MB_ICONWARNING);
    } catch (const EAbort &) {
        EndFollowing();
    } catch (const Exception &e) {
        EndFollowing();
        ShowAppMessage(e.message(), MB_ICONWARNING);
    }
}

void TfrmExecJOB::Poll()
{
    qryRunhist->Close();
    qryRunhist->ParamByName(QStringLiteral("JOBID")).SetAsWideString(job_id);
    qryRunhist->ParamByName(QStringLiteral("ID")).SetAsInteger(last_instance_id);
    qryRunhist->ParamByName(QStringLiteral("LASTDATE1")).SetAsInteger(last_run_date);
    qryRunhist->ParamByName(QStringLiteral("LASTDATE2")).SetAsInteger(last_run_date);
    qryRunhist->ParamByName(QStringLiteral("LASTTIME")).SetAsInteger(last_run_time);
    qryRunhist->Open();
    QList<TJobHistoryRow> rows;
    for (; !qryRunhist->Eof(); qryRunhist->Next()) {
        TJobHistoryRow row;
        row.InstanceId = qryRunhist->Fields(0)->AsInteger();
        row.StepName = qryRunhist->Fields(1)->AsString();
        row.Message = qryRunhist->Fields(2)->AsString();
        row.RunStatus = qryRunhist->Fields(3)->AsInteger();
        row.RunDate = qryRunhist->Fields(4)->AsInteger();
        row.RunTime = qryRunhist->Fields(5)->AsInteger();
        row.RunDuration = qryRunhist->Fields(6)->AsInteger();
        rows << row;
    }
    qryRunhist->Close();
    // The rows are in the log before the end check, which may fail.
    const TJobPollResult shown = JobPollStep(rows, kJobStatusUnknown, Watch());
    // The log must be filled before the second call of Watch below, which looks at the log to see
    // whether the run has written anything.
    AppendLog(shown.Lines);
    SetWatch(shown.Watch);

    qryJobState->Close();
    qryJobState->ParamByName(QStringLiteral("JOBID")).SetAsWideString(job_id);
    qryJobState->Open();
    // Remains unknown when the procedure gives no row or a NULL, so that a missing answer is not
    // taken for an idle job.
    int status = kJobStatusUnknown;
    if (!qryJobState->Eof()) {
        TField *field = qryJobState->FindField(QStringLiteral("current_execution_status"));
        // Falls back to the place the column has in sp_help_job's result: index 25 is the 26th
        // column, so more than 25 must be there.
        if (!field && qryJobState->FieldCount() > 25)
            field = qryJobState->Fields(25);
        if (field && !field->IsNull())
            status = field->AsInteger();
    }
    qryJobState->Close();
    // Called again without rows, for the end test alone. The timer is stopped before the message
    // opens, so no further tick comes while it is shown.
    if (JobPollStep({}, status, Watch()).Ended) {
        EndFollowing();
        ShowAppMessage(QStringLiteral("実行を終了しました。"), MB_ICONINFORMATION);
    }
}

void TfrmExecJOB::AppendLog(const QStringList &lines)
{
    if (lines.isEmpty())
        return;
    txtLog->BeginUpdate();
    for (const QString &line : lines)
        txtLog->Lines()->Add(line);
    txtLog->EndUpdate();
    // The newest row in sight.
    txtLog->SetRowCol(txtLog->Lines()->LinesToRow(std::max(0, txtLog->Lines()->Count() - 1)), 0);
}

// With the timer inactive Following gives false, so the window then closes without a question and
// the job can be started again.
void TfrmExecJOB::EndFollowing()
{
    tmrEXEC->stop();
    btnExec->setEnabled(true);
}

bool TfrmExecJOB::StopJob()
{
    if (!m_owner)
        return true;
    // Stopped first, so that no tick polls while the stop statement runs. Both failure paths start
    // it again, because the job may still be running.
    tmrEXEC->stop();
    try {
        m_owner->ExecuteSQL(ExecJobStopSQL(m_jobName));
    } catch (const EAbort &) {
        tmrEXEC->start();
        throw;
    } catch (const Exception &e) {
        // The job runs on: the user is told and the window goes on
        // following it.
        tmrEXEC->start();
        ShowAppMessage(e.message(), MB_ICONWARNING);
        return false;
    }
    btnExec->setEnabled(true);
    ShowAppMessage(QStringLiteral("実行を中断しました。"), MB_ICONWARNING);
    return true;
}

// True lets the window close. A No leaves job and timer alone and keeps the window open; a Yes
// closes it only if StopJob gives true.
bool TfrmExecJOB::FormCloseQuery()
{
    if (!Following())
        return true;
    // The job is stopped only on a Yes: after a No every close asks again.
    FCheckEndExecFlg = true;
    // No poll while the question is open: it could end the run and show its
    // message over the question.
    m_busy = true;
    // Covers StopJob as well, since the flag is cleared only when this function is left.
    struct Release
    {
        bool &busy;
        ~Release() { busy = false; }
    } release{m_busy};
    const int answer = ShowAppMessage(QStringLiteral("実行を中断しますか？"), MB_YESNO | MB_ICONQUESTION);
    if (answer != IDYES)
        return false;
    return StopJob();
}
