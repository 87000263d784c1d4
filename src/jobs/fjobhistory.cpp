/*
 * Lists the runs of SQL Server Agent jobs from msdb in a nine-column grid, with jobs still running
 * highlighted. The free functions turn plain records into a TJobHistory: Rows holds the list
 * newest first, and GridRows maps a grid slot to a list index. The window fills the job box, then
 * Reload reads the server, appends running rows before history rows, places them, and stores the
 * result in m_history. Painting later looks up status and highlight through m_history, so the grid
 * and m_history must describe the same load. Changing the job or the step check box runs Reload
 * again.
 */
#include "jobs/fjobhistory.h"

#include "admin/ftoollist.h"
#include "connection/fobject.h"
#include "connection/fsqlwait.h"
#include "controls/toollistexport.h"
#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/dsqlserver.h"
#include "core/zkactions.h"
#include "core/zkapp.h"
#include "core/zkCommonData.h"
#include "core/zkimagelist.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_files.h"
#include "jobs/jobgrids.h"
#include "platform/db/dbquery.h"
#include "platform/graphics/colors.h"
#include "platform/rtl/exceptions.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kTitle = QStringLiteral("ジョブ実行履歴");
// Serves both as the key for the stored window size and as the stem of the export options, so
// changing it affects both.
const QString kLayoutKey = QStringLiteral("JOBHISTORY");
const QString kAllJobs = QStringLiteral("(すべて)");
const QString kRunning = QStringLiteral("実行中");
const QString kNoHistory = QStringLiteral("実行履歴が存在しません。");
constexpr int kRowHeight = 16;
// The highlight of a running job's rows: a pale yellow.
constexpr TColor kRunningColor = TColor(0xCCFFFF);

// Gives an empty icon while there is no main form or image list, so callers can pass the result
// on, and the cell painter tests it with isNull.
QIcon mainImage(int index)
{
    return zkMainForm && zkMainForm->imgMain() ? zkMainForm->imgMain()->Icon(index) : QIcon();
}

QToolButton *toolButton(QToolBar *bar, QAction *action, const char *name)
{
    auto *b = new QToolButton(bar);
    b->setObjectName(QLatin1String(name));
    b->setDefaultAction(action);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setMinimumWidth(78);
    bar->addWidget(b);
    return b;
}

// The order is shared with kWidths, with the row list in ShowHistoryRow, and with the painter's
// fixed columns 0 and 3. Moving a column means changing them together.
const QStringList &Headers()
{
    static const QStringList h = {
        QStringLiteral("ジョブ名"),   QStringLiteral("サーバー名"), QStringLiteral("ステップID"),
        QStringLiteral("ステップ名"), QStringLiteral("メッセージ"), QStringLiteral("SQL重大度"),
        QStringLiteral("日付"),       QStringLiteral("実行時間"),   QStringLiteral("再試行回数")};
    return h;
}
constexpr int kWidths[9] = {150, 150, 80, 150, 350, 70, 140, 65, 75};

TzkToolExportOption JobHistoryExportOption()
{
    TzkToolExportOption o;
    o.Stem = kLayoutKey;
    o.ExcelCaption = QStringLiteral("Excel出力(&E)");
    o.CopyCaption = QStringLiteral("クリップボード出力(&C)");
    o.CopyHint = QStringLiteral("表の内容をクリップボードにコピーします。|表の内容をクリップボードにコピーします。");
    o.Widths = {{4, 100}, {6, 15}};
    o.AlwaysEnabled = true;
    return o;
}

} // namespace

// --- The history ------------------------------------------------------------------------

QString JobDurationText(qint64 duration)
{
    // The duration is a number whose decimal digits read as hhmmss, not a count of seconds. 12345
    // gives 12345 / 10000 = 1, 123 % 100 = 23 and 12345 % 100 = 45, so "01:23:45". The hours are
    // not wrapped: 1000000 becomes "100:00:00". A negative value shows as "00:00:00".
    const qint64 d = std::max<qint64>(duration, 0);
    return QStringLiteral("%1:%2:%3")
        .arg(d / 10000, 2, 10, QLatin1Char('0'))
        .arg(d / 100 % 100, 2, 10, QLatin1Char('0'))
        .arg(d % 100, 2, 10, QLatin1Char('0'));
}

// Maps msdb's run_status to an index in the main image list: 0 failed, 1 succeeded, 2 retry, 3
// cancelled, 4 in progress. Retry and in progress share a picture. Another value gives 0, which
// the painter takes as no icon.
int JobStatusImage(int runStatus)
{
    switch (runStatus) {
    case 0: return 130;
    case 1: return 128;
    case 2: return 127;
    case 3: return 129;
    case 4: return 127;
    default: return 0;
    }
}

QString JobHistoryQuery(int top, const TJobHistoryRequest &request)
{
    QStringList s;
    // Reload reads the select list by position, so a column added or moved here shifts its field
    // numbers. Dates and times are stored as integers and rebuilt as text for style 120: 20240305
    // becomes "2024-03-05", and 93005 plus 1000000 is 1093005, whose last six digits give
    // "09:30:05". The added million keeps the leading zero of early hours. A run_date of 0 yields
    // NULL. Descending instance_id delivers the newest rows first, which the row building depends
    // on.
    s << QStringLiteral("select top ") + QString::number(std::max(top, 0)) + QStringLiteral(" job.name, hist.server, ")
      << QStringLiteral("CASE hist.run_date WHEN 0 THEN NULL ELSE ") << QStringLiteral("convert(datetime, ")
      << QStringLiteral("stuff(stuff(cast(hist.run_date as nchar(8)), 7, 0, N'-'), 5, 0, N'-') + N' ' + ")
      << QStringLiteral("stuff(stuff(substring(cast(1000000 + hist.run_time as nchar(7)), 2, 6), 5, 0, ':'), 3, 0, "
                        "':'), ")
      << QStringLiteral("120) END, ") << QStringLiteral("hist.run_duration, hist.step_id, hist.step_name, ")
      << QStringLiteral("hist.message, hist.sql_severity, hist.retries_attempted , getdate(), hist.run_status ")
      << QStringLiteral("from msdb.dbo.sysjobhistory as hist ") << QStringLiteral("inner join msdb.dbo.sysjobs as job ")
      << QStringLiteral("on hist.job_id = job.job_id ")
      // The job is matched exactly: a LIKE pattern took "A_B" for "AXB" too.
      << (request.Job.isEmpty() ? QStringLiteral("where hist.step_id LIKE :STID ")
                                : QStringLiteral("where hist.step_id LIKE :STID and job.name = :JOBNAME "))
      << QStringLiteral("order by hist.instance_id desc");
    return s.join(QString());
}

QString JobRunningQuery()
{
    // msdb refuses a job name beside a filter (14280): the chosen job is
    // picked from all running ones.
    return QStringLiteral("exec msdb.dbo.sp_help_job @execution_status = 0");
}

// Must run before the history rows are appended: the caller derives runningFound from whether this
// left anything in the list, and the running jobs belong at the top.
void AppendJobRunningRows(TJobHistory &h, const QList<TJobRunningJob> &running, const TJobHistoryRequest &request)
{
    for (const TJobRunningJob &job : running) {
        if (!request.Job.isEmpty() && job.JobName != request.Job)
            continue;
        TJobHistoryListRow r;
        r.JobName = job.JobName;
        r.Server = job.Server;
        r.Message = kRunning;
        r.RunStatus = 4;
        r.Highlight = true;
        // The row names itself as its parent, since it stands for a whole run. The index is taken
        // before the append, when the size equals the position the row will get.
        r.Parent = int(h.Rows.size());
        h.Rows.append(r);
    }
}

void AppendJobHistoryRows(TJobHistory &h, const QList<TJobHistoryRecord> &records, const TJobHistoryRequest &request,
                          bool runningFound)
{
    // The "no history" row is left out when job-level running rows are already listed. With steps
    // shown it appears for an empty result regardless of runningFound, as running jobs are then
    // recognised from the records themselves.
    if (records.isEmpty() && (request.Steps || !runningFound)) {
        TJobHistoryListRow r;
        r.JobName = request.Job;
        r.Message = kNoHistory;
        h.Rows.append(r);
        return;
    }
    // A record adds at most two rows, its own and a "running" row before it.
    h.Rows.reserve(h.Rows.size() + records.size() * 2);
    int parent = -1;
    bool parentHighlight = false;
    const QString *previousJob = nullptr;
    // Step 0 is the outcome row the Agent writes when a run ends, so newest first it precedes its
    // steps. For one job with records 2, 1, 0, 2, 1 the list becomes: 0 running, 1 and 2 steps
    // with parent 0, 3 the outcome as its own parent, 4 and 5 steps with parent 3. Rows 0 to 2 are
    // highlighted, the finished run is not. Without steps the query returns outcomes alone, and no
    // running row is made here.
    for (const TJobHistoryRecord &rec : records) {
        const bool outcome = rec.StepId == QLatin1String("0");
        if ((!previousJob || *previousJob != rec.JobName) && !outcome) {
            // A job whose newest row is a step's is running.
            TJobHistoryListRow r;
            r.JobName = rec.JobName;
            r.Server = rec.Server;
            r.Message = kRunning;
            r.Date = rec.ServerTime;
            r.RunStatus = 4;
            r.Highlight = true;
            parent = int(h.Rows.size());
            r.Parent = parent;
            parentHighlight = true;
            h.Rows.append(r);
        }
        // Points into records, which is not changed during the loop. A pointer into h.Rows could
        // dangle after an append.
        previousJob = &rec.JobName;
        TJobHistoryListRow r;
        r.JobName = rec.JobName;
        r.Server = rec.Server;
        r.Date = rec.RunStart;
        r.Duration = JobDurationText(rec.Duration);
        r.StepId = rec.StepId;
        r.StepName = rec.StepName;
        r.Message = rec.Message;
        r.Severity = rec.Severity;
        r.Retries = rec.Retries;
        r.RunStatus = rec.RunStatus;
        // An outcome opens a new group: the step rows after it take it as parent and lose the
        // highlight of a running group above.
        if (outcome) {
            parent = int(h.Rows.size());
            parentHighlight = false;
        }
        r.Parent = parent;
        r.Highlight = parentHighlight;
        h.Rows.append(r);
    }
}

void PlaceJobHistoryRows(TJobHistory &h, bool steps)
{
    const int n = int(h.Rows.size());
    // -1 marks a slot with no list row. Reload leaves such a grid row blank, and the painter skips
    // it.
    h.GridRows.assign(size_t(n), -1);
    if (!steps) {
        for (int i = 0; i < n; ++i)
            h.GridRows[size_t(i)] = i;
        return;
    }
    // The rows of each job-level row, in list order; a run's rows follow
    // it, so one pass groups them.
    std::vector<int> first(size_t(n), -1); // of a parent: its first child in `next`
    std::vector<int> last(size_t(n), -1);
    std::vector<int> next(size_t(n), -1);
    // Builds one chain of children per parent in a single pass: first is the head, last the tail
    // to extend, next the link from child to child. Rows without an earlier job-level parent stay
    // out of the chains.
    for (int i = 0; i < n; ++i) {
        const int p = h.Rows.at(i).Parent;
        if (p < 0 || p >= i || h.Rows.at(i).JobLevel() || !h.Rows.at(p).JobLevel())
            continue;
        if (first[size_t(p)] < 0)
            first[size_t(p)] = i;
        else
            next[size_t(last[size_t(p)])] = i;
        last[size_t(p)] = i;
    }
    std::vector<int> group;
    for (int p = 0; p < n; ++p) {
        if (!h.Rows.at(p).JobLevel())
            continue;
        // A job-level row keeps its list position and its steps fill the slots right after it in
        // reverse. With parents at 0 and 3 and children 1, 2 and 4, 5, GridRows becomes 0, 2, 1,
        // 3, 5, 4, so step 1 stands above step 2. This relies on the children following their
        // parent directly in the list.
        h.GridRows[size_t(p)] = p;
        group.clear();
        for (int c = first[size_t(p)]; c >= 0; c = next[size_t(c)])
            group.push_back(c);
        // Newest first in the list: the steps ascending in the grid.
        int g = p + 1;
        for (auto it = group.rbegin(); it != group.rend() && g < n; ++it)
            h.GridRows[size_t(g++)] = *it;
    }
}

// Runs the same sequence as Reload on lists already read, without a connection. A change to the
// order of these calls belongs in both places.
TJobHistory BuildJobHistory(const QList<TJobRunningJob> &running, const QList<TJobHistoryRecord> &records,
                            const TJobHistoryRequest &request)
{
    TJobHistory h;
    if (!request.Steps)
        AppendJobRunningRows(h, running, request);
    AppendJobHistoryRows(h, records, request, !h.Rows.isEmpty());
    PlaceJobHistoryRows(h, request.Steps);
    return h;
}

// --- The window ---------------------------------------------------------------------------

TfrmJobHistory::TfrmJobHistory(TfrmObject *AOwner, const QString &SelectedJob)
    : TzkForm(AOwner)
{
    // The code below dereferences the owner for its connection and MYSID, so construction cannot
    // go on without one.
    if (!AOwner)
        Abort();
    setObjectName(QStringLiteral("frmJobHistory"));
    setWindowTitle(kTitle);
    SetHelpContext(11000);
    resize(876, 583);

    actList = new TzkActionList(this, QStringLiteral("actList"));
    actRefresh = actList->Add(QStringLiteral("actRefresh"), QStringLiteral("最新(&R)"));
    actRefresh->setIcon(mainImage(16));
    SetToolActionHint(actRefresh,
                      QStringLiteral("一覧の内容を最新の状態に更新します。|一覧の内容を最新の状態に更新します。"));
    actExit = actList->Add(QStringLiteral("actExit"), QStringLiteral("終了(&X)"));
    actExit->setIcon(mainImage(42));
    SetToolActionHint(actExit, QStringLiteral("終了|画面を閉じます。"));
    actList->SetOnExecute(actRefresh, [this] { Reload(); });
    actList->SetOnExecute(actExit, [this] { Close(); });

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
    header->addWidget(tolCmd, 1);
    root->addWidget(pnlHeader);

    grdJobHist = new TzkStringGrid(this);
    grdJobHist->setObjectName(QStringLiteral("grdJobHist"));
    grdJobHist->SetColCount(9);
    grdJobHist->SetFixedCols(0);
    grdJobHist->SetFixedRows(1);
    // One heading row and one blank row, the smallest size Reload sets as well.
    grdJobHist->SetRowCount(2);
    grdJobHist->SetOptions(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goColSizing | goTabs);
    grdJobHist->SetDefaultRowHeight(JobGridRowHeight(grdJobHist->fontMetrics(), kRowHeight));
    grdJobHist->viewport()->installEventFilter(this);
    grdJobHist->OnDrawCell = [this](TzkStringGrid *sender, int col, int row, const QRect &rect, TGridDrawState) {
        grdJobHistDrawCell(sender, col, row, rect);
    };
    root->addWidget(grdJobHist, 1);

    // Needs the grid and the action list to exist already, and must come before the toolbar asks
    // it for the output button.
    Export =
        new ToolListExport(this, actList, std::make_unique<TzkGridExportTable>(grdJobHist), JobHistoryExportOption());
    btnRefresh = toolButton(tolCmd, actRefresh, "btnRefresh");
    btnOutput = Export->CreateOutputButton(tolCmd);
    btnOutput->setMinimumWidth(78);
    tolCmd->addWidget(btnOutput);
    btnExit = toolButton(tolCmd, actExit, "btnExit");

    pnlJob = new QWidget(tolCmd);
    pnlJob->setObjectName(QStringLiteral("pnlJob"));
    auto *job = new QHBoxLayout(pnlJob);
    job->setContentsMargins(8, 0, 4, 0);
    lblJob = new QLabel(QStringLiteral("ジョブ"), pnlJob);
    lblJob->setObjectName(QStringLiteral("lblJob"));
    job->addWidget(lblJob);
    cmbJob = new TzkComboBox(pnlJob);
    cmbJob->setObjectName(QStringLiteral("cmbJob"));
    cmbJob->SetEditable(false);
    cmbJob->setFixedWidth(182);
    cmbJob->setMaxVisibleItems(20);
    job->addWidget(cmbJob);
    tolCmd->addWidget(pnlJob);
    pnlStepHist = new QWidget(tolCmd);
    pnlStepHist->setObjectName(QStringLiteral("pnlStepHist"));
    auto *step = new QHBoxLayout(pnlStepHist);
    step->setContentsMargins(4, 0, 4, 0);
    chkStepHist = new QCheckBox(QStringLiteral("ステップの実行履歴を表示する"), pnlStepHist);
    chkStepHist->setObjectName(QStringLiteral("chkStepHist"));
    step->addWidget(chkStepHist);
    tolCmd->addWidget(pnlStepHist);

    qryJobHist = new TFDQuery(this);
    qryJobHist->setObjectName(QStringLiteral("qryJobHist"));
    qryJobHist->SetConnection(AOwner->dmSQLServer ? AOwner->dmSQLServer->Connection : nullptr);

    // The clicked signal comes from the user's action and not from setChecked, so setting the box
    // in code does not start a read.
    connect(chkStepHist, &QCheckBox::clicked, this, [this] { Reload(); });
    // This signal also fires when code clears, fills or selects in the box. m_filling holds those
    // back, otherwise filling the list would query the server.
    connect(cmbJob, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_filling)
            Reload();
    });

    InitForm();
    CreateTaskButton();
    SetIcon(86);
    ShowConnectionColor(pnlPersonalColor, AOwner->MYSID);
    // The box is filled before the job is chosen, as findText needs the names. The handler stays
    // muted during both, so opening the window leads to the single Reload at the end.
    cmbJobDropDown();
    {
        m_filling = true;
        const int found = SelectedJob.isEmpty() ? -1 : cmbJob->findText(SelectedJob, Qt::MatchExactly);
        // Index 0 is the entry for all jobs. A name at index 3 is selected as 3, while an unknown
        // or empty name gives -1 and falls back to 0.
        cmbJob->setCurrentIndex(found > 0 ? found : 0);
        m_filling = false;
    }
    ShowMDIChild();
    Reload();
}

TfrmJobHistory::~TfrmJobHistory()
{
    // The grid is a child widget, destroyed by the base class after m_history and the other
    // members are gone. Its paint callback captures this, so it is detached first.
    if (grdJobHist)
        grdJobHist->OnDrawCell = nullptr;
}

// Null when there is no owner form or it is not a TfrmObject. Callers test for that before using
// the connection.
TfrmObject *TfrmJobHistory::Connection() const
{
    return OwnerForm() ? dynamic_cast<TfrmObject *>(OwnerForm()->Form()) : nullptr;
}

QString TfrmJobHistory::ChosenJob() const
{
    // Both "all jobs" at index 0 and no selection at -1 give an empty name, which the query and
    // the running rows treat as no filter.
    return cmbJob->currentIndex() > 0 ? cmbJob->currentText() : QString();
}

void TfrmJobHistory::LoadWindowLayout()
{
    LoadToolWindowSize(this, kLayoutKey);
}

void TfrmJobHistory::SaveWindowLayout()
{
    SaveToolWindowSize(this, kLayoutKey);
}

void TfrmJobHistory::cmbJobDropDown()
{
    TfrmObject *owner = Connection();
    TSQLWaitCursor wait;
    m_filling = true;
    // Clears the flag on each way out, including the early return without an owner and an
    // exception from the query. Left set, it would keep the job box from ever reloading the list.
    struct Done
    {
        bool &b;
        ~Done() { b = false; }
    } done{m_filling};
    cmbJob->clear();
    cmbJob->addItem(kAllJobs);
    if (!owner)
        return;
    try {
        // Names are gathered first and added after the whole read, so a failure halfway leaves the
        // box with just the entry for all jobs.
        QStringList names;
        TFDQuery *q = owner->OpenSQL(QStringLiteral("select name from msdb.dbo.sysjobs order by name"));
        for (; !q->Eof(); q->Next())
            names << q->Fields(0)->AsString();
        q->Close();
        cmbJob->addItems(names);
    } catch (const std::exception &) {
        // No right to read msdb: all jobs, the history tells the rest.
    }
}

// Sets the statement text alone. Reload assigns the parameters afterwards, since which ones exist
// depends on this text. The entry for all jobs is not counted: six entries mean five jobs and at
// most 500 rows.
void TfrmJobHistory::PrepareQuery()
{
    TJobHistoryRequest request;
    request.Job = ChosenJob();
    request.Steps = chkStepHist->isChecked();
    // A hundred rows for every job there is, whichever is chosen.
    qryJobHist->SetSQL(JobHistoryQuery((cmbJob->count() - 1) * 100, request));
}

void TfrmJobHistory::Reload()
{
    TfrmObject *owner = Connection();
    if (!owner)
        return;
    setWindowTitle(kTitle + QStringLiteral(" - ") + owner->GetConnectInfo(QString(), QString(), true));
    SetTaskCaption(kTitle, owner->GetConnectInfo(QString(), QString(), false));
    TSQLWaitCursor wait;
    grdJobHist->SetEditorMode(false);
    grdJobHist->SetHeader(Headers());
    for (int c = 0; c < 9; ++c)
        grdJobHist->SetColWidths(c, kWidths[c]);
    // As tall as the font the form's settings gave the grid.
    grdJobHist->SetDefaultRowHeight(JobGridRowHeight(grdJobHist->fontMetrics(), kRowHeight));
    grdJobHist->Clear();
    grdJobHist->SetRowCount(2);

    TJobHistoryRequest request;
    request.Job = ChosenJob();
    request.Steps = chkStepHist->isChecked();
    // Lives outside the read so that rows appended before an early end can still be placed and
    // shown.
    TJobHistory h;
    ResetEscapeLatch();
    // The reads of the list, sp_help_job's included: none is work of the
    // user's. ESC stopped a statement: what was read stays, without a word.
    RunListRead(owner->dmSQLServer->Connection, [&] {
        // Closes the query however the read ends, by an exception too.
        const auto closeQuery = qScopeGuard([this] { qryJobHist->Close(); });
        PrepareQuery();
        // With steps shown, running jobs are derived from the history records instead, so asking
        // here as well would list them twice.
        if (!request.Steps) {
            QList<TJobRunningJob> running;
            // The first result columns of sp_help_job are job_id, originating_server and name,
            // hence field 2 for the job and field 1 for the server.
            TFDQuery *q = owner->OpenSQL(JobRunningQuery());
            for (; !q->Eof(); q->Next())
                running.append({q->Fields(2)->AsString(), q->Fields(1)->AsString()});
            q->Close();
            AppendJobRunningRows(h, running, request);
        }
        // Taken before the history is appended. Later, the list's size would no longer tell
        // whether a running job was found.
        const bool runningFound = !h.Rows.isEmpty();
        qryJobHist->Close();
        // "%" matches all step ids, "0" the outcome rows alone.
        qryJobHist->ParamByName(QStringLiteral("STID"))
            .SetAsString(request.Steps ? QStringLiteral("%") : QStringLiteral("0"));
        // JOBNAME is part of the statement only when a job is chosen. The condition has to agree
        // with the one in JobHistoryQuery.
        if (!request.Job.isEmpty())
            qryJobHist->ParamByName(QStringLiteral("JOBNAME")).SetAsWideString(request.Job);
        qryJobHist->Open();
        QList<TJobHistoryRecord> records;
        for (qryJobHist->First(); !qryJobHist->Eof(); qryJobHist->Next()) {
            const auto text = [this](int i) { return qryJobHist->Fields(i)->AsString(); };
            TJobHistoryRecord r;
            r.JobName = text(0);
            r.Server = text(1);
            r.RunStart = text(2);
            r.Duration = qryJobHist->Fields(3)->AsLargeInt();
            r.StepId = text(4);
            r.StepName = text(5);
            r.Message = text(6);
            r.Severity = text(7);
            r.Retries = text(8);
            r.ServerTime = text(9);
            r.RunStatus = qryJobHist->Fields(10)->AsInteger();
            records.append(r);
        }
        qryJobHist->Close();
        AppendJobHistoryRows(h, records, request, runningFound);
    });
    PlaceJobHistoryRows(h, request.Steps);
    // Stored before the rows are filled, because ShowHistoryRow and the painter read from
    // m_history.
    m_history = std::move(h);
    // One row more than the list for the heading, and never below two: three list rows need four
    // grid rows, an empty list keeps one blank row.
    grdJobHist->SetRowCount(std::max(2, int(m_history.Rows.size()) + 1));
    for (size_t g = 0; g < m_history.GridRows.size(); ++g)
        if (m_history.GridRows[g] >= 0)
            ShowHistoryRow(int(g) + 1, m_history.GridRows[g]);
    grdJobHist->SetEditorMode(false);
}

void TfrmJobHistory::ShowHistoryRow(int gridRow, int listRow)
{
    const TJobHistoryListRow &r = m_history.Rows.at(listRow);
    const bool jobLevel = r.JobLevel();
    // Step rows leave the job and server cells empty. Besides avoiding repetition, this is how the
    // painter tells where the icon goes, by testing column 0 for text.
    grdJobHist->SetRows(gridRow, {jobLevel ? r.JobName : QString(), jobLevel ? r.Server : QString(), r.StepId,
                                  r.StepName, r.Message, r.Severity, r.Date, r.Duration, r.Retries});
}

void TfrmJobHistory::grdJobHistDrawCell(TzkStringGrid *Sender, int ACol, int ARow, const QRect &Rect)
{
    if (ARow < Sender->FixedRows())
        return;
    // Grid row 1 is slot 0, below the single heading row. The blank row of an empty list has no
    // slot and keeps the grid's own drawing.
    const size_t g = size_t(ARow - 1);
    if (g >= m_history.GridRows.size() || m_history.GridRows[g] < 0)
        return;
    const TJobHistoryListRow &r = m_history.Rows.at(m_history.GridRows[g]);
    TzkGridCanvas *canvas = Sender->Canvas();
    const QString text = Sender->Cells(ACol, ARow);
    // The cell is painted anew on the row's own colour: the grid's colour of
    // the current cell (white text while the grid has no focus) would be
    // unreadable on it.
    canvas->FontColor = clWindowText;
    // A highlighted row is repainted in all its columns. For columns 0 and 3 the code below then
    // fills the cell once more and moves the text right.
    if (r.Highlight) {
        canvas->BrushColor = kRunningColor;
        canvas->FillRect(Rect);
        canvas->TextOut(Rect.left() + 2, Rect.top() + 2, text);
    }
    if (ACol != 0 && ACol != 3)
        return;
    // The status icon before the name: of the run in column 0, of a step in 3.
    const bool iconHere = ACol == 0 ? !Sender->Cells(0, ARow).isEmpty() : Sender->Cells(0, ARow).isEmpty();
    const int image = JobStatusImage(r.RunStatus);
    // On a highlighted row the brush still holds the running colour from above, so the fill keeps
    // it.
    if (!r.Highlight)
        canvas->BrushColor = clWhite;
    canvas->FillRect(QRect(QPoint(Rect.left(), Rect.top()), Rect.bottomRight()));
    // The text starts 20 pixels in even where no icon is drawn, which keeps the column aligned.
    // The 16-pixel icon drawn 2 pixels in ends at 18.
    canvas->TextOut(Rect.left() + 20, Rect.top() + 2, text);
    if (image > 0 && iconHere && canvas->Painter) {
        const QIcon icon = mainImage(image);
        if (!icon.isNull())
            icon.paint(canvas->Painter, QRect(Rect.left() + 2, Rect.top(), 16, std::min(16, Rect.height())));
    }
}

bool TfrmJobHistory::eventFilter(QObject *watched, QEvent *event)
{
    if (grdJobHist && watched == grdJobHist->viewport() && event->type() == QEvent::MouseButtonPress) {
        // The selection follows a right click.
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::RightButton) {
            const QPoint pos = mouse->position().toPoint();
            const TGridCoord cell = grdJobHist->MouseCoord(pos.x(), pos.y());
            // Presses on the heading row leave the selection alone. The event still goes to the
            // base class, so normal handling of the click continues.
            if (cell.X >= grdJobHist->FixedCols() && cell.Y >= grdJobHist->FixedRows()) {
                grdJobHist->SetCol(cell.X);
                grdJobHist->SetRow(cell.Y);
            }
        }
    }
    return TzkForm::eventFilter(watched, event);
}
