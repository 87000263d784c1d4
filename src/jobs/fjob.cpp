/*
 * Edits one SQL Server Agent job in a window: it reads the job from msdb into fields and two
 * grids, and turns them back into scripts. The constructor makes the queries and then the
 * controls; Prepare gives the queries their texts once, and LoadJob fills fields, grids, start
 * step and, for a script or the source page, notifications. Definition() gathers that state into
 * one JobDefinition, from which the create, alter and drop scripts are built. m_loading is shared
 * by the code that fills controls, so that such changes do not count as edits. The start step is
 * held as a marked row of the step grid, with the combo box text following it and naming it.
 */
#include "jobs/fjob.h"

#include "connection/fobject.h"
#include "connection/fobject_open.h"
#include "connection/fobject_script.h"
#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/dsqlserver.h"
#include "core/zkactions.h"
#include "core/zkimagelist.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_text.h"
#include "core/zkwaitcursor.h"
#include "jobs/fexecjob.h"
#include "jobs/jobgrids.h"
#include "jobs/msdbscript.h"
#include "platform/db/dbquery.h"
#include "platform/rtl/exceptions.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/rMemo.h"

#include <QAction>
#include <QEvent>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QRegularExpression>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Names the widget and hands the same pointer back, so that creating, naming and adding it fit in
// one expression.
template<class T>
T *named(T *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

// msdb's names of the built-in job categories and the names shown.
const QList<QPair<QString, QString>> &CategoryNames()
{
    // Built on the first call and kept. It is searched in both directions, so both halves of a
    // pair must be unique: with a repeated one, only the first pair would be found.
    static const QList<QPair<QString, QString>> names = {
        {QStringLiteral("[Uncategorized (Local)]"), QStringLiteral("[未カテゴリ化 (ローカル)]")},
        {QStringLiteral("Database Engine Tuning Advisor"),
         QStringLiteral("データベース エンジン チューニング アドバイザ")},
        {QStringLiteral("Database Maintenance"), QStringLiteral("データベースのメンテナンス")},
        {QStringLiteral("Full-Text"), QStringLiteral("フルテキスト")},
        {QStringLiteral("Jobs from MSX"), QStringLiteral("MSX からのジョブ")},
        {QStringLiteral("Log Shipping"), QStringLiteral("ログ配布")},
        {QStringLiteral("REPL-Alert Response"), QStringLiteral("REPL-警告応答")},
        {QStringLiteral("REPL-Checkup"), QStringLiteral("REPL-照合")},
        {QStringLiteral("REPL-Distribution"), QStringLiteral("REPL-ディストリビューション")},
        {QStringLiteral("REPL-Distribution Cleanup"), QStringLiteral("REPL-ディストリビューション クリーンアップ")},
        {QStringLiteral("REPL-History Cleanup"), QStringLiteral("REPL-履歴クリーンアップ")},
        {QStringLiteral("REPL-Merge"), QStringLiteral("REPL-マージ")},
        {QStringLiteral("REPL-Snapshot"), QStringLiteral("REPL-スナップショット")},
        {QStringLiteral("REPL-Subscription Cleanup"), QStringLiteral("REPL-サブスクリプション クリーンアップ")},
        {QStringLiteral("[Uncategorized (Multi-Server)]"), QStringLiteral("[未カテゴリ化 (マルチサーバー)]")},
    };
    return names;
}

// Reads a column by position. A NULL and a column the result does not have both give an empty
// text, so a caller cannot tell them from an empty value; ReadNotifications uses this to fall back
// to its defaults.
QString ColumnText(const TFDQuery *q, int index)
{
    if (index >= q->FieldCount())
        return {};
    const TField *f = q->Fields(index);
    return f->IsNull() ? QString() : f->AsString();
}

// Bits arrive as text: "1", "True" (the layer) or "true".
bool BitText(const QString &text)
{
    // Anything else is false, an empty text included, so a NULL bit reads as off.
    const QString t = text.trimmed().toUpper();
    return t == QLatin1String("1") || t == QLatin1String("TRUE");
}

} // namespace

// Builds the statements of the window, each as one line joined by blanks. The results are read by
// position, so the order of the selected columns is a contract with LoadJob, ReadNotifications and
// FillLogins: moving a column here means changing the index there.
TJobQueryTexts JobQueryTexts(int dbVer, const QString &useMaster)
{
    const QString blank = QStringLiteral(" ");
    TJobQueryTexts t;
    // Versions below 9 have no sys.server_principals, which came with SQL Server 2005; there the
    // logins come from syslogins. Both forms give the login name as their first and only column.
    if (dbVer < 9)
        t.Login =
            useMaster
            + QStringList{QStringLiteral("select o.loginname from syslogins as o"),
                          QStringLiteral("where not o.name in (N'##MS_SQLResourceSigningCertificate##', "
                                         "N'##MS_SQLReplicationSigningCertificate##',"),
                          QStringLiteral("N'##MS_SQLAuthenticatorCertificate##', N'##MS_AgentSigningCertificate##')"),
                          QStringLiteral("order by o.loginname")}
                  .join(blank);
    else
        t.Login = useMaster
                  + QStringList{QStringLiteral("select o.name"),
                                QStringLiteral("from sys.server_principals o"),
                                QStringLiteral("where o.type in ('U', 'G', 'S', 'C', 'K')"),
                                QStringLiteral("AND o.principal_id not between 101 and 255"),
                                QStringLiteral("AND o.name <> N'##MS_AgentSigningCertificate##'"),
                                QStringLiteral("order by o.name")}
                        .join(blank);
    // The temporary table's second column is spelt as the statement has
    // always spelt it; nothing reads it by name.
    t.Job = QStringList{QStringLiteral("set nocount on create table #Categorytemp (category_id int NOT NULL, "
                                       "ceatgory_type sysname NOT NULL, name sysname NOT NULL)"),
                        QStringLiteral("insert into #Categorytemp (category_id, ceatgory_type, name) exec "
                                       "msdb.dbo.sp_help_category 'JOB'"),
                        QStringLiteral("select suser_sname(jobs.owner_sid), Cat.name, jobs.description, "
                                       "jobs.enabled, start_step_id"),
                        QStringLiteral("FROM msdb.dbo.sysjobs AS jobs"),
                        QStringLiteral("inner join #Categorytemp Cat on jobs.category_id = Cat.category_id"),
                        QStringLiteral("where jobs.name = :NAME"),
                        QStringLiteral("drop table #Categorytemp set nocount off")}
                .join(blank);
    // The first argument, the job's id, is NULL because the job is named by the second.
    t.Step = QStringLiteral("EXEC msdb.dbo.sp_help_jobstep NULL, :JOBNAME");
    // The same procedure limited to one step by its number; LoadJob uses it to find the name of
    // the start step.
    t.Step2 = QStringLiteral("EXEC msdb.dbo.sp_help_jobstep NULL, :JOBNAME, :JOBNUMB");
    t.Schedule = QStringLiteral("EXEC msdb.dbo.sp_help_jobschedule Null, :JOBNAME");
    // The procedure's result goes through a temporary table so that it can be filtered. INSERT ...
    // EXEC needs the table's columns to match the result in number and order. LIKE compares
    // schedule_id as text, so :ID2 can hold one id or a pattern.
    t.Schedule2 =
        QStringList{
            QStringLiteral("create table #tmp_sp_help_schedule"),
            QStringLiteral("(schedule_id int null, schedule_uid uniqueidentifier null, schedule_name nvarchar(128) "
                           "null,"),
            QStringLiteral("enabled int null, freq_type int null, freq_interval int null, freq_subday_type int null,"),
            QStringLiteral("freq_subday_interval int null, freq_relative_interval int null, freq_recurrence_factor "
                           "int null,"),
            QStringLiteral("active_start_date int null, active_end_date int null, active_start_time int null, "
                           "active_end_time int null,"),
            QStringLiteral("date_created datetime null, schedule_description nvarchar(4000) null, job_count int "
                           "null)"),
            QStringLiteral("insert into #tmp_sp_help_schedule exec msdb.dbo.sp_help_schedule"),
            QStringLiteral("select schedule_id, schedule_name, enabled, freq_type, freq_interval, freq_subday_type, "
                           "freq_subday_interval,"),
            QStringLiteral("freq_relative_interval, freq_recurrence_factor, active_start_date, active_end_date,"),
            QStringLiteral("active_start_time, active_end_time, schedule_uid from #tmp_sp_help_schedule"),
            QStringLiteral("where schedule_id Like :ID2"),
            QStringLiteral("drop table #tmp_sp_help_schedule")}
            .join(blank);
    // The outer joins keep the job's row when it has no operator or the operator is gone; the name
    // is then NULL. Inner joins would lose the levels as well. Columns 0 to 4 are the levels, 5 to
    // 7 the operators' names.
    t.Notify = QStringList{QStringLiteral("select jobs.notify_level_eventlog, jobs.notify_level_email, "
                                          "jobs.notify_level_netsend, jobs.notify_level_page, jobs.delete_level,"),
                           QStringLiteral("email.name, netsend.name, page.name"),
                           QStringLiteral("FROM msdb.dbo.sysjobs AS jobs"),
                           QStringLiteral("left outer join msdb.dbo.sysoperators AS email on email.id = "
                                          "jobs.notify_email_operator_id"),
                           QStringLiteral("left outer join msdb.dbo.sysoperators AS netsend on netsend.id = "
                                          "jobs.notify_netsend_operator_id"),
                           QStringLiteral("left outer join msdb.dbo.sysoperators AS page on page.id = "
                                          "jobs.notify_page_operator_id"),
                           QStringLiteral("where jobs.name = :NAME")}
                   .join(blank);
    return t;
}

TfrmJob::TfrmJob(TfrmObject *owner)
    : TfrmObjectEditor(owner)
{
    if (!owner)
        throw Exception(QStringLiteral("接続ウィンドウがありません。"));
    // The same type number is handed on later by CompileNames, through ObjType().
    SetObjType(97);
    setProperty("HelpContext", 51500);
    // Without a data module the queries are still made, but have no connection to run on.
    TFDConnection *connection = owner->dmSQLServer ? owner->dmSQLServer->Connection : nullptr;
    // The loop goes over the addresses of the member pointers, so each member is set in place. The
    // window is the parent of the queries and deletes them.
    for (TFDQuery **q : {&qryLogin, &qryJob, &qryStep, &qryStep2, &qrySchedule, &qrySchedule2, &qryNotify}) {
        *q = new TFDQuery(this);
        (*q)->SetConnection(connection);
    }
    qryLogin->setObjectName(QStringLiteral("qryLogin"));
    qryJob->setObjectName(QStringLiteral("qryJob"));
    qryStep->setObjectName(QStringLiteral("qryStep"));
    qryStep2->setObjectName(QStringLiteral("qryStep2"));
    qrySchedule->setObjectName(QStringLiteral("qrySchedule"));
    qrySchedule2->setObjectName(QStringLiteral("qrySchedule2"));
    qryNotify->setObjectName(QStringLiteral("qryNotify"));
    // Must come after the queries: CreateControls passes the pointer qrySchedule2 on to the grids,
    // which would otherwise get it before it is set.
    CreateControls();
}

TfrmJob::~TfrmJob() = default;

// Builds the window from top to bottom and connects the signals last. The defaults set on the way,
// such as the checked "有効" box, therefore reach no handler and do not mark the window as modified.
void TfrmJob::CreateControls()
{
    resize(900, 600);
    actRun = actlst->Add(QStringLiteral("actRun"), QStringLiteral("実行(&R)"));
    actRun->setToolTip(QStringLiteral("ジョブを実行します。"));
    actRun->setStatusTip(QStringLiteral("ジョブを実行します。"));
    if (zkMainForm && zkMainForm->imgMain())
        actRun->setIcon(zkMainForm->imgMain()->Icon(28));
    actlst->SetOnExecute(actRun, [this] { actRunExecute(); });
    // The run monitor starts the job the server holds, by name. With unsaved edits it would run
    // something other than what the window shows, and a new job is not on the server yet.
    actlst->SetOnUpdate(actRun, [this] { actRun->setEnabled(!Modified() && !IsNew()); });

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(2);

    auto *header = new QHBoxLayout;
    header->setSpacing(0);
    header->addWidget(CreateColorPanel(this));
    QWidget *bar = CreateCommandBar(this);
    btnRun = AddCommandButton(actRun, QStringLiteral("btnRun"), 1);
    bar->setMinimumWidth(5 * 78 + 8);
    header->addWidget(bar);
    pnlLogin = named(new QWidget(this), "pnlLogin");
    auto *login = new QHBoxLayout(pnlLogin);
    login->setContentsMargins(6, 2, 6, 2);
    login->addWidget(named(new QLabel(QStringLiteral("ログイン"), pnlLogin), "lblLogin"));
    cmbLogin = named(new TzkComboBox(pnlLogin), "cmbLogin");
    cmbLogin->SetEditable(true);
    cmbLogin->setMinimumWidth(140);
    cmbLogin->setMaxVisibleItems(20);
    login->addWidget(cmbLogin, 1);
    header->addWidget(pnlLogin, 1);
    pnlName = named(new QWidget(this), "pnlName");
    auto *names = new QHBoxLayout(pnlName);
    names->setContentsMargins(6, 2, 6, 2);
    names->addWidget(named(new QLabel(QStringLiteral("名前"), pnlName), "lblName"));
    txtName = named(new TzkStrEdit(pnlName), "txtName");
    txtName->setMinimumWidth(180);
    txtName->setMaxLength(128);
    // A loaded name stays as msdb holds it.
    txtName->SetCaseTypedOnly(true);
    names->addWidget(txtName, 1);
    header->addWidget(pnlName, 2);
    root->addLayout(header);

    pagObject = named(CreatePages(this), "pagObject");
    root->addWidget(pagObject, 1);

    tabDefine = named(new QWidget, "tabDefine");
    pagObject->addTab(tabDefine, QStringLiteral("定義情報"));
    auto *def = new QVBoxLayout(tabDefine);
    def->setContentsMargins(0, 0, 0, 0);
    def->setSpacing(0);

    // The general settings, placed by pnlDefineResize.
    pnlDefine = named(new QWidget(tabDefine), "pnlDefine");
    // Room for two rows: the lower field starts at 32 and is 24 high, so it ends at 56. The panel
    // has no layout, which is why its children get fixed positions here.
    pnlDefine->setFixedHeight(60);
    auto *lblCategory = named(new QLabel(QStringLiteral("カテゴリ"), pnlDefine), "lblCategory");
    lblCategory->setGeometry(8, 8, 70, 20);
    cmbCategory = named(new TzkComboBox(pnlDefine), "cmbCategory");
    cmbCategory->SetEditable(true);
    cmbCategory->setMaxVisibleItems(20);
    cmbCategory->setGeometry(80, 5, 300, 24);
    chkEnabled = named(new TzkCheckBox(QStringLiteral("有効"), pnlDefine), "chkEnabled");
    chkEnabled->setChecked(true);
    chkEnabled->adjustSize();
    auto *lblDescription = named(new QLabel(QStringLiteral("コメント"), pnlDefine), "lblDescription");
    lblDescription->setGeometry(8, 35, 70, 20);
    txtDescription = named(new TzkStrEdit(pnlDefine), "txtDescription");
    txtDescription->SetCharCase(ecUpperCase);
    txtDescription->SetCaseTypedOnly(true);
    txtDescription->setMaxLength(512);
    txtDescription->setGeometry(80, 32, 400, 24);
    // The panel's resize events go to pnlDefineResize through this filter; without it the fields
    // would keep the widths given above.
    pnlDefine->installEventFilter(this);
    def->addWidget(pnlDefine);

    spl1 = named(new QSplitter(Qt::Vertical, tabDefine), "spl1");
    pnlSchedule = named(new QWidget(spl1), "pnlSchedule");
    auto *sched = new QVBoxLayout(pnlSchedule);
    sched->setContentsMargins(0, 0, 0, 0);
    sched->setSpacing(0);
    grdSchedule = named(new TzkStringGrid(pnlSchedule), "grdSchedule");
    pnlStep = named(new QWidget(spl1), "pnlStep");
    auto *stepLayout = new QVBoxLayout(pnlStep);
    stepLayout->setContentsMargins(0, 0, 0, 0);
    stepLayout->setSpacing(0);
    grdStep = named(new TzkStringGrid(pnlStep), "grdStep");
    // Needs both grids and has to exist before the tool bars below, which it creates.
    grids = new JobGrids(this, grdStep, grdSchedule);
    grids->qrySchedule2 = qrySchedule2;

    auto *schedHead = new QHBoxLayout;
    schedHead->setContentsMargins(4, 2, 4, 2);
    schedHead->addWidget(named(new QLabel(QStringLiteral("スケジュール"), pnlSchedule), "lblSchedule"));
    schedHead->addWidget(grids->CreateScheduleToolBar(pnlSchedule));
    schedHead->addStretch(1);
    sched->addLayout(schedHead);
    sched->addWidget(grdSchedule, 1);

    auto *stepHead = new QHBoxLayout;
    stepHead->setContentsMargins(4, 2, 4, 2);
    stepHead->addWidget(named(new QLabel(QStringLiteral("ステップ"), pnlStep), "lbsStep"));
    stepHead->addWidget(grids->CreateStepToolBar(pnlStep));
    stepHead->addSpacing(20);
    stepHead->addWidget(named(new QLabel(QStringLiteral("開始ステップ"), pnlStep), "lblStartStep"));
    cmbStartStep = named(new TzkComboBox(pnlStep), "cmbStartStep");
    cmbStartStep->SetEditable(true);
    cmbStartStep->setMinimumWidth(220);
    stepHead->addWidget(cmbStartStep);
    stepHead->addStretch(1);
    stepLayout->addLayout(stepHead);
    stepLayout->addWidget(grdStep, 1);
    // Adding the panels in this order puts the schedules above the steps; the indexes of the
    // stretch factor and the sizes below count on it.
    spl1->addWidget(pnlSchedule);
    spl1->addWidget(pnlStep);
    // Extra height goes to the schedules, the panel at index 0.
    spl1->setStretchFactor(0, 1);
    spl1->setSizes({300, 200});
    def->addWidget(spl1, 1);

    // Source page: its editor is built when first needed.
    tabSource = named(new QWidget, "tabSource");
    pagObject->addTab(tabSource, QStringLiteral("ソース"));
    auto *src = new QVBoxLayout(tabSource);
    src->setContentsMargins(0, 0, 0, 0);
    // The first show of the page builds its editor, see eventFilter.
    tabSource->installEventFilter(this);

    mnuTool = named(new QMenu(QStringLiteral("JOB(&O)"), this), "mnuTool");
    mnuTool->addAction(actCompile);
    mnuTool->addAction(actRun);
    mnuTool->addAction(actDelete);

    connect(txtName, &QLineEdit::textChanged, this, [this] { Changed(); });
    connect(txtDescription, &QLineEdit::textChanged, this, [this] { Changed(); });
    // cmbStartStep gets this handler and the one below: here a change of its text counts as an
    // edit, there it moves the mark.
    for (TzkComboBox *c : {cmbLogin, cmbCategory, cmbStartStep})
        connect(c, &QComboBox::currentTextChanged, this, [this] { Changed(); });
    // The start step is a row, not a text: the row the user chose keeps it
    // wherever it moves.
    connect(cmbStartStep, &QComboBox::currentTextChanged, this, [this](const QString &text) {
        // Only a text from the user moves the mark. While a list is refilled the text is cleared
        // and put back, and ShowStartStep writes a text that was taken from the mark itself.
        if (!m_loading && !m_showingStart)
            grids->MarkStartStep(StartStepRowOf(text));
    });
    // The other direction: when the steps change, the box is written anew from the marked row.
    // With the start step at row 2 and a row inserted above it, the box has to show the number 3.
    grids->OnStepsChanged = [this] { ShowStartStep(); };
    connect(chkEnabled, &QCheckBox::toggled, this, [this] { Changed(); });
    // The lists of categories and logins are read when they are dropped down, so a load runs
    // neither query. A text can be typed or loaded without its list.
    cmbCategory->OnDropDown = [this] { FillCategories(); };
    cmbLogin->OnDropDown = [this] { FillLogins(); };
    cmbStartStep->OnDropDown = [this] { FillStartSteps(); };
    actlst->SetOnExecute(actDelete, [this] { DeleteJob(); });
}

// Returns the source frame and builds it on the first call. The page's show event and the code
// that reads or writes the source text all come through here, so whichever is first creates it and
// the others get the same one.
TfraMemo *TfrmJob::EnsureSourceFrame()
{
    if (fraMemo)
        return fraMemo;
    fraMemo = named(new TfraMemo(tabSource), "fraMemo");
    tabSource->layout()->addWidget(fraMemo);
    // Shown and sized now, as a frame built with the window is: the palette
    // is laid out by the frame's width.
    fraMemo->show();
    // Applies the layout at once instead of at the next pass of the event loop, so that the frame
    // has its final size before the code below uses it.
    tabSource->layout()->activate();
    for (TzkMemo *memo : fraMemo->findChildren<TzkMemo *>())
        ApplyControlSettings(memo);
    TakeCodeAssist(fraMemo->txtSQL);
    // LoadJob also writes into this editor, but with m_loading set, so Changed() ignores that
    // text.
    connect(fraMemo->txtSQL, &TzkMemo::OnChange, this, [this] { Changed(); });
    return fraMemo;
}

// Null until the source page was first needed; this does not build the frame.
TzkMemo *TfrmJob::SourceEditor() const
{
    return fraMemo ? fraMemo->txtSQL : nullptr;
}

// Only listens: the event is passed on to the base class in either case, so the watched widgets
// still handle it themselves.
bool TfrmJob::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == pnlDefine && event->type() == QEvent::Resize)
        pnlDefineResize();
    else if (watched == tabSource && event->type() == QEvent::Show)
        EnsureSourceFrame();
    return TfrmObjectEditor::eventFilter(watched, event);
}

// Stretches the description to the right edge and fits category and check box above it. With a
// panel 900 wide and a check box of 50, the right edge is 894, the description 80 to 894, the
// category 814 - 50 - 15 = 749 wide up to 829, and the check box runs from 839 to 889.
void TfrmJob::pnlDefineResize()
{
    const int right = pnlDefine->width() - 6;
    txtDescription->setGeometry(txtDescription->x(), txtDescription->y(), std::max(right - txtDescription->x(), 60),
                                txtDescription->height());
    // The lower limits, 40 here and 60 above, keep the widths positive in a very narrow window,
    // where the subtraction would go below zero.
    const int width = std::max(txtDescription->width() - chkEnabled->width() - 15, 40);
    cmbCategory->setGeometry(cmbCategory->x(), cmbCategory->y(), width, cmbCategory->height());
    chkEnabled->move(cmbCategory->x() + cmbCategory->width() + 10,
                     cmbCategory->y() + (cmbCategory->height() - chkEnabled->height()) / 2);
}

// Every edit signal ends here. Code that writes into the controls must set m_loading first, or the
// window counts as modified without the user having touched it.
void TfrmJob::Changed()
{
    if (!m_loading)
        SetModified(true);
}

// Before Prepare the name field is not filled yet, so the name the window was opened with counts;
// afterwards the field does, also for a new job whose name is still being typed.
QString TfrmJob::JobName() const
{
    return m_prepared ? txtName->text() : ObjectName();
}

// The comparison is exact. A name not in the table, such as a category users made themselves,
// comes back unchanged, so it survives the way to the screen and back through GetCatName_En.
QString TfrmJob::GetCatName_Ja(const QString &CatName)
{
    for (const auto &pair : CategoryNames())
        if (pair.first == CatName)
            return pair.second;
    return CatName;
}

// The reverse of GetCatName_Ja, used by Definition() because the scripts need msdb's own names.
QString TfrmJob::GetCatName_En(const QString &CatName)
{
    for (const auto &pair : CategoryNames())
        if (pair.second == CatName)
            return pair.first;
    return CatName;
}

// Gives for example "JOB - sa.Nightly @ SRV1.Sales". The owner is known only after the job was
// read; until then the connection's user stands in its place, so a caption made earlier can differ
// from the later one.
QString TfrmJob::WindowCaption() const
{
    const TdmSQLServer *dm = Connection()->dmSQLServer;
    const QString owner = m_prepared ? cmbLogin->currentText() : Connection()->g_UserID;
    return QStringLiteral("JOB - ") + owner + QLatin1Char('.') + JobName() + QStringLiteral(" @ ")
           + (dm ? dm->Server() : QString()) + QLatin1Char('.') + (dm ? dm->DataBase() : QString());
}

// First-time setup, called by BeforeFirstLoad, ChangedIsNew or LoadObject, whichever runs first;
// m_prepared keeps the others from repeating it. It ends with m_loading off whatever it was
// before, so it must not be called in the middle of a load.
void TfrmJob::Prepare()
{
    m_prepared = true;
    m_loading = true;
    txtName->setText(ObjectName());
    cmbLogin->setEditText(Connection()->g_UserID);
    m_loading = false;
    PrepareQueries();
}

// The texts depend on the server's version and carry the switch to master, so they can be made
// only with the connection at hand. Later runs set nothing but the parameters.
void TfrmJob::PrepareQueries()
{
    TfrmObject *owner = Connection();
    m_texts = JobQueryTexts(owner->g_DBVer, owner->Use(QStringLiteral("master")));
    const std::pair<TFDQuery *, QString> queries[] = {
        {qryLogin, m_texts.Login},   {qryJob, m_texts.Job},           {qryStep, m_texts.Step},
        {qryStep2, m_texts.Step2},   {qrySchedule, m_texts.Schedule}, {qrySchedule2, m_texts.Schedule2},
        {qryNotify, m_texts.Notify},
    };
    for (const auto &[q, sql] : queries) {
        // The old result is closed before the statement under it is replaced.
        q->Close();
        q->SetSQL(sql);
    }
}

// The page is chosen before the load because LoadJob looks at the current page to decide whether
// to read the notifications and write the source text.
void TfrmJob::BeforeFirstLoad()
{
    if (!m_prepared)
        Prepare();
    pagObject->setCurrentWidget(zkOption.OpenMode == omSource ? tabSource : tabDefine);
}

// Sets titles, name fields and pages for the state "new" or "existing"; it runs again when a new
// job has become an existing one.
void TfrmJob::ChangedIsNew()
{
    if (!m_prepared)
        Prepare();
    if (IsNew()) {
        setWindowTitle(QStringLiteral("JOB - 新規"));
        SetTaskCaption(QStringLiteral("新規"));
    } else {
        // The job is from now on the one its name field names (a new job's
        // window opened without a name).
        SetNames(QString(), QString(), txtName->text());
        setWindowTitle(WindowCaption());
        SetTaskCaption(txtName->text());
    }
    // Owner and name can be entered only for a new job. For an existing one the name field stays
    // the key by which the job is read, changed, run and deleted.
    EnableNameFields(IsNew());
    pagObject->setTabVisible(pagObject->indexOf(tabSource), !IsNew());
    // A hidden tab can still be the current one (the source page opening
    // mode): a new job shows its definition.
    if (IsNew() && pagObject->currentWidget() == tabSource)
        pagObject->setCurrentWidget(tabDefine);
}

void TfrmJob::EnableNameFields(bool enabled)
{
    pnlLogin->setEnabled(enabled);
    pnlName->setEnabled(enabled);
}

// A failed load leaves as an exception, so the return value is true whenever there is one. Only
// script mode can ask for a drop script; the window itself shows the creation script.
bool TfrmJob::LoadObject()
{
    if (!m_prepared)
        Prepare();
    LoadJob(ScriptMode() && Options().Drop);
    return true;
}

// Fills the window in an order that later steps depend on: the job's fields, the name of the start
// step, the grids, the start step's list and mark, the notifications, the saved state of the grids
// and last the source text, which is built from all of these. For a new job the reading is left
// out and the grids are only set up.
void TfrmJob::LoadJob(bool DropScript)
{
    TSQLWaitCursor wait;
    m_loading = true;
    // Ends the loading state on every way out, exceptions included. m_loading left on would make
    // the window ignore all later edits. SetModified(false) comes last, so that nothing done
    // before it leaves the window marked as modified.
    struct Finish
    {
        TfrmJob *w;
        ~Finish()
        {
            w->grdStep->SetEditorMode(false);
            w->grdSchedule->SetEditorMode(false);
            w->m_loading = false;
            w->SetModified(false);
        }
    } finish{this};

    const QString name = JobName();
    QString startStep;
    if (!IsNew()) {
        // Closes the query also when reading throws; the second Close after a normal run has
        // nothing left to do.
        struct Close
        {
            TFDQuery *q;
            ~Close() { q->Close(); }
        } close{qryJob};
        qryJob->Close();
        qryJob->ParamByName(QStringLiteral("NAME")).SetAsWideString(name);
        qryJob->Open();
        // No row means there is nothing to edit. Script mode gives no message and only aborts; the
        // window tells the user first.
        if (qryJob->Eof()) {
            if (!ScriptMode())
                Ask(QStringLiteral("定義情報を読み込めませんでした。"), MB_OK | MB_ICONERROR);
            throw EAbort();
        }
        // The indexes 0 to 4 follow the select list of the job statement: owner, category,
        // description, enabled, start step.
        cmbLogin->setEditText(ColumnText(qryJob, 0));
        cmbCategory->setEditText(GetCatName_Ja(ColumnText(qryJob, 1)));
        txtDescription->setText(ColumnText(qryJob, 2));
        chkEnabled->setChecked(BitText(ColumnText(qryJob, 3)));
        startStep = ColumnText(qryJob, 4);
        qryJob->Close();
        // The start step's name is a nicety: a failure leaves the box as it is.
        try {
            qryStep2->Close();
            qryStep2->ParamByName(QStringLiteral("JOBNAME")).SetAsWideString(name);
            // A start step that is not a number becomes 0.
            qryStep2->ParamByName(QStringLiteral("JOBNUMB")).SetAsInteger(startStep.toInt());
            qryStep2->Open();
            // Written in the form "2:Backup", the same that FillStartSteps gives its items;
            // StartStepRowOf finds the row by comparing the two.
            if (!qryStep2->Eof())
                cmbStartStep->setEditText(startStep + QLatin1Char(':') + ColumnText(qryStep2, 1));
        } catch (const EAbort &) {
            // An abort is passed on and must be caught before the general handler, which would
            // swallow it.
            qryStep2->Close();
            throw;
        } catch (const std::exception &) {
        }
        qryStep2->Close();
    }

    // The grids are set up before they are filled, and for a new job this is all they get.
    grids->SetUp();
    if (!IsNew()) {
        // Steps and schedules are read the same way, so query and fill method are paired and run
        // through one body.
        for (auto [q, fill] :
             {std::pair{qryStep, &JobGrids::FillSteps}, std::pair{qrySchedule, &JobGrids::FillSchedules}}) {
            struct Close
            {
                TFDQuery *q;
                ~Close() { q->Close(); }
            } close{q};
            q->Close();
            q->ParamByName(QStringLiteral("JOBNAME")).SetAsWideString(name);
            q->Open();
            (grids->*fill)(q);
        }
    }
    // Needs the filled step grid: the list is made from its rows, and the mark below is looked up
    // in them.
    FillStartSteps();
    grids->MarkStartStep(StartStepRowOf(cmbStartStep->currentText()));
    // A script writes the start step the server holds, also where its name
    // could not be read (the window shows none and asks for one instead).
    if (ScriptMode() && !IsNew() && !grids->StartStepRow())
        grids->MarkStartStep(StartStepRowOf(startStep));

    // Only the creation script carries the notifications; a change leaves
    // them as they are.
    m_notify = JobNotification();
    // Both are emptied on each load, so that a reload does not keep the notifications or the error
    // text of the one before.
    m_notifyUnread.clear();
    // A drop script needs no notifications, and on the definition page they are not read, so a
    // login without access to the operators can still open the job there.
    if (!IsNew() && !DropScript && (ScriptMode() || pagObject->currentWidget() == tabSource))
        ReadNotifications();
    grdStep->viewport()->update();
    grdSchedule->viewport()->update();
    // Keeps the grids as they were read. Definition() later takes the saved schedules from this
    // copy, so it must be made after filling and before the user can edit.
    grdStep->Save();
    grdSchedule->Save();

    if (!ScriptMode() && pagObject->currentWidget() == tabSource) {
        TzkMemo *memo = EnsureSourceFrame()->txtSQL;
        QStringList lines;
        // One item of the script can hold several lines, while the editor takes one entry for each
        // line.
        for (const QString &item : SourceScript(DropScript))
            lines << item.split(QStringLiteral("\r\n"));
        memo->Lines()->Assign(lines);
        // Without this, undo would lead back to the text from before the load.
        memo->EditorUndoObj()->Clear();
        memo->SetRow(0);
        memo->SetCol(0);
        fraMemo->ShowData();
        // The script says so in a comment too; created from this page the
        // job would lose the notifications the server holds. Told once the
        // page is shown: the page change holds the window's painting.
        if (!m_notifyUnread.isEmpty() && !m_notifyToldPending) {
            m_notifyToldPending = true;
            const QString text = QStringLiteral("ジョブの通知設定を読み込めませんでした。\r\n")
                                 + m_notifyUnread.trimmed()
                                 + QStringLiteral("\r\n\r\nソースのスクリプトには通知が含まれていません。"
                                                  "このページから作成すると、ジョブの通知は設定されません。");
            // The window is the timer's context, so the call is dropped if the window is gone by
            // then. The text is captured by value because another load may clear m_notifyUnread
            // first.
            QTimer::singleShot(0, this, [this, text] {
                m_notifyToldPending = false;
                Ask(text, MB_OK | MB_ICONWARNING);
            });
        }
    }
    if (!IsNew())
        setWindowTitle(WindowCaption());
}

// Rebuilds the list from the step grid and keeps the text in the box, which clear() would remove.
// The previous value of m_loading is put back instead of false, because LoadJob calls this while
// it is loading itself.
void TfrmJob::FillStartSteps()
{
    const QString text = cmbStartStep->currentText();
    const bool loading = m_loading;
    m_loading = true;
    cmbStartStep->clear();
    // Row 0 and the last row of the grid are not steps: with a RowCount of 5, rows 1 to 3 are
    // listed.
    for (int r = 1; r <= grdStep->RowCount() - 2; ++r)
        cmbStartStep->addItem(grdStep->Cells(jsNumber, r) + QLatin1Char(':') + grdStep->Cells(jsName, r));
    cmbStartStep->setEditText(text);
    m_loading = loading;
}

// Returns the row a start step text names, or 0. The full form is tried first, then a bare number:
// "2:Backup" and "2" both give row 2, while "2:Old" gives 0 when no row has that name, because the
// colon keeps it from being read as a number.
int TfrmJob::StartStepRowOf(const QString &text) const
{
    if (text.isEmpty())
        return 0;
    for (int r = 1; r <= grdStep->RowCount() - 2; ++r)
        if (grdStep->Cells(jsNumber, r) + QLatin1Char(':') + grdStep->Cells(jsName, r) == text)
            return r;
    return StepRowOfNumber(text);
}

// Returns the row for a bare step number, or 0. With three steps " 3 " gives 3, and "0", "4" and
// "3a" give 0.
int TfrmJob::StepRowOfNumber(const QString &text) const
{
    // At most nine digits, so the largest text, 999999999, still fits an int and toInt() cannot
    // overflow.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
    const QString t = text.trimmed();
    if (!digits.match(t).hasMatch())
        return 0;
    // Steps are numbered by their rows.
    const int row = t.toInt();
    return row >= 1 && row <= grdStep->RowCount() - 2 ? row : 0;
}

// The mark wins over the text in the box, because it moves with its row while the text may be out
// of date. Returns 0 when neither names a step.
int TfrmJob::StartRow() const
{
    if (const int marked = grids->StartStepRow())
        return marked;
    // A step typed before its row was there names a row by now.
    return StartStepRowOf(cmbStartStep->currentText());
}

// Fills m_notify, or leaves it at its defaults and puts the server's message into m_notifyUnread.
// That text is how Definition() and LoadJob know that the notifications are missing rather than
// not set.
void TfrmJob::ReadNotifications()
{
    struct Close
    {
        TFDQuery *q;
        ~Close() { q->Close(); }
    } close{qryNotify};
    qryNotify->Close();
    qryNotify->ParamByName(QStringLiteral("NAME")).SetAsWideString(JobName());
    // The operators' table may be closed to the login (no SELECT on msdb's
    // sysoperators): the job is still read, its script made without the
    // notifications and saying so.
    try {
        qryNotify->Open();
    } catch (const EDBError &e) {
        // Only a refusal by the server is tolerated here; other database errors go on to the
        // caller and end the load.
        if (e.Kind() != TDBErrorKind::Server)
            throw;
        m_notifyUnread = e.message();
        return;
    }
    if (qryNotify->Eof())
        return;
    // A NULL level takes the fallback: 2 for the event log, 0 for the rest.
    const auto level = [this](int index, int fallback) {
        const QString text = ColumnText(qryNotify, index);
        return text.isEmpty() ? fallback : text.toInt();
    };
    m_notify.EventLog = level(0, 2);
    m_notify.Email = level(1, 0);
    m_notify.NetSend = level(2, 0);
    m_notify.Page = level(3, 0);
    m_notify.Delete = level(4, 0);
    m_notify.EmailOperator = ColumnText(qryNotify, 5);
    m_notify.NetSendOperator = ColumnText(qryNotify, 6);
    m_notify.PageOperator = ColumnText(qryNotify, 7);
}

// Writes the marked row into the box after the grid has changed. Without a mark there are two
// cases: if the start step was deleted the box is emptied, otherwise its text is left alone.
void TfrmJob::ShowStartStep()
{
    if (m_loading)
        return;
    const int row = grids->StartStepRow();
    QString text;
    if (row > 0)
        text = grdStep->Cells(jsNumber, row) + QLatin1Char(':') + grdStep->Cells(jsName, row);
    else if (!grids->StartStepDeleted())
        return; // a text the user typed that names no row stays
    // Writing the same text again is skipped, so the box keeps its state when nothing about the
    // start step changed.
    if (text == cmbStartStep->currentText())
        return;
    // Keeps the box's handler from moving the mark by the text just made from it. The change still
    // counts as an edit, since the other handler does not look at this flag.
    m_showingStart = true;
    cmbStartStep->setEditText(text);
    m_showingStart = false;
}

// The names are collected and the query closed before the box is touched, so a failing query
// leaves list and text as they were.
void TfrmJob::FillCategories()
{
    QStringList items;
    TFDQuery *q = Connection()->OpenSQL(QStringLiteral("EXEC msdb.dbo.sp_help_category 'JOB'"));
    // The name is the third column, in the order of the temporary table in the job statement,
    // which takes the same procedure's result.
    for (; !q->Eof(); q->Next())
        items << GetCatName_Ja(ColumnText(q, 2));
    q->Close();
    const QString text = cmbCategory->currentText();
    const bool loading = m_loading;
    m_loading = true;
    cmbCategory->clear();
    cmbCategory->addItems(items);
    cmbCategory->setEditText(text);
    m_loading = loading;
}

// Works like FillCategories, but with the window's own query; the logins are read anew each time
// the list is dropped down.
void TfrmJob::FillLogins()
{
    QStringList items;
    qryLogin->Close();
    qryLogin->Open();
    for (; !qryLogin->Eof(); qryLogin->Next())
        items << ColumnText(qryLogin, 0);
    qryLogin->Close();
    const QString text = cmbLogin->currentText();
    const bool loading = m_loading;
    m_loading = true;
    cmbLogin->clear();
    cmbLogin->addItems(items);
    cmbLogin->setEditText(text);
    m_loading = loading;
}

// The monitor shows itself and its pointer is not kept here. When it does not open, for example
// because one for this job is already there, its constructor leaves with EAbort.
void TfrmJob::actRunExecute()
{
    new TfrmExecJOB(Connection(), txtName->text());
}

QStringList TfrmJob::SourceScript(bool DropScript) const
{
    return BuildScript(DropScript);
}

// The number and the subsystem do not count: a row with nothing else in it is blank. Definition()
// drops such rows, so the checks have to use this same test.
bool TfrmJob::BlankStepRow(int row) const
{
    for (int c = 0; c < jsColumnCount; ++c)
        if (c != jsNumber && c != jsSubsystem && !grdStep->Cells(c, row).trimmed().isEmpty())
            return false;
    return true;
}

// Takes the whole window into one value, which is what the script builders work on. Blank step
// rows are left out and the others numbered without gaps. StartPosition is the index of the start
// row among the kept ones, or -1 when there is none.
JobDefinition TfrmJob::Definition() const
{
    JobDefinition d;
    d.Name = txtName->text();
    d.Owner = cmbLogin->currentText();
    d.Category = GetCatName_En(cmbCategory->currentText());
    d.Description = txtDescription->text();
    d.Enabled = chkEnabled->isChecked();
    d.DBVer = Connection()->g_DBVer;
    d.Notify = m_notify;
    d.NotifyUnread = m_notifyUnread;

    // The server numbers the steps it is given 1, 2, 3 ...: a blank row
    // left in would move the start step and the typed step ids.
    QList<int> kept;
    // Maps the number shown in the grid to the number the server will give. With rows 1 and 3
    // filled and row 2 blank, kept is {1, 3} and the map holds "1" to "1" and "3" to "2": a jump
    // to step 3 is written as 2, and start row 3 becomes position 1.
    QHash<QString, QString> number;
    for (int r = 1; r <= grdStep->RowCount() - 2; ++r) {
        if (BlankStepRow(r))
            continue;
        kept << r;
        number.insert(grdStep->Cells(jsNumber, r).trimmed(), QString::number(kept.size()));
    }
    // A number that is not in the map stays as typed; CheckStepTargets refuses such a target for
    // the steps that use it. The map must be complete first, since a step can point to a later
    // one.
    const auto renumber = [&number](const QString &id) { return number.value(id.trimmed(), id); };
    for (int r : kept) {
        JobStepDef s;
        s.Name = grdStep->Cells(jsName, r);
        s.Subsystem = grdStep->Cells(jsSubsystem, r);
        s.Database = grdStep->Cells(jsDatabase, r);
        s.User = grdStep->Cells(jsUser, r);
        s.Command = grdStep->Cells(jsCommand, r);
        s.OnSuccess = grdStep->Cells(jsOnSuccess, r);
        s.SuccessStep = renumber(grdStep->Cells(jsSuccessStep, r));
        s.OnFail = grdStep->Cells(jsOnFail, r);
        s.FailStep = renumber(grdStep->Cells(jsFailStep, r));
        s.RetryAttempts = grdStep->Cells(jsRetryAttempts, r);
        s.RetryInterval = grdStep->Cells(jsRetryInterval, r);
        s.Hidden = grids->StepHidden(r);
        d.Steps << s;
    }
    // The marked row, wherever the user moved it.
    d.StartPosition = kept.indexOf(StartRow());

    for (int r = 1; r <= grdSchedule->RowCount() - 2; ++r) {
        JobScheduleDef s;
        s.Id = grdSchedule->Cells(jcId, r).trimmed();
        s.Uid = grids->ScheduleUid(r);
        s.Name = grdSchedule->Cells(jcName, r);
        s.Edited = grids->ScheduleEdited(r);
        s.Choice = grids->ScheduleChoiceOf(r);
        d.Schedules << s;
    }
    // The schedules as last read from the server, from the copy LoadJob saved; next to the current
    // rows they show which ones are gone or changed.
    for (int r = 1; r <= grdSchedule->SaveRowCount() - 2; ++r)
        d.Saved << JobSavedSchedule{grdSchedule->SaveCells(jcId, r).trimmed(), grdSchedule->SaveCells(jcName, r)};
    return d;
}

// Checks that need only the window come first, and the one that asks the server for its time comes
// last. Blank step rows and schedule rows without a name are let through.
void TfrmJob::CheckFields()
{
    if (const QString message = NameFieldMessage(txtName->text(), IsNew() || txtName->IsChanged()); !message.isEmpty())
        FieldError(message, txtName);
    if (cmbLogin->IsNull())
        FieldError(QStringLiteral("ログイン名を入力して下さい。"), cmbLogin);
    if (cmbCategory->IsNull())
        FieldError(QStringLiteral("カテゴリ名を入力して下さい。"), cmbCategory);
    bool steps = false;
    // A step counts once it has a name. A row without one is refused only if something else was
    // entered in it.
    for (int r = 1; r <= grdStep->RowCount() - 2; ++r) {
        if (!grdStep->Cells(jsName, r).trimmed().isEmpty()) {
            steps = true;
            continue;
        }
        for (int c = 0; c < jsColumnCount; ++c)
            if (c != jsNumber && c != jsSubsystem && !grdStep->Cells(c, r).trimmed().isEmpty())
                FieldError(QStringLiteral("ステップ名を入力して下さい。"), grdStep);
    }
    // Goes before the start step's check, so a wrong jump is reported first.
    CheckStepTargets();
    // A job with steps starts at the one the user chose: never at step 1
    // for want of a choice (a text that names no step, a deleted step, one
    // that could not be read).
    const int start = StartRow();
    // A job without any named step needs no start step. A blank row cannot be one either, because
    // Definition() leaves it out.
    if (steps && (start == 0 || BlankStepRow(start)))
        FieldError(QStringLiteral("開始ステップを選択して下さい。"), cmbStartStep);
    // A schedule without its unit would go to the server as a one-time
    // schedule with no date, already past.
    for (int r = 1; r <= grdSchedule->RowCount() - 2; ++r) {
        if (grdSchedule->Cells(jcName, r).isEmpty() || ScheduleUnits.contains(grdSchedule->Cells(jcUnit, r)))
            continue;
        FieldError(QStringLiteral("スケジュールの単位を選択して下さい。"), grdSchedule);
    }
    // A time that is none is refused here, before the server is asked for
    // its clock.
    for (int r = 1; r <= grdSchedule->RowCount() - 2; ++r) {
        if (grdSchedule->Cells(jcName, r).isEmpty())
            continue;
        for (const auto &[col, what] :
             {std::pair{jcStartTime, QStringLiteral("開始時間")}, std::pair{jcEndTime, QStringLiteral("終了時間")}}) {
            try {
                // Called only for the exception it raises on a text that is no time; the number is
                // not used here.
                ScheduleTimeNumber(grdSchedule->Cells(col, r), what);
            } catch (const EAbort &) {
                throw;
            } catch (const Exception &e) {
                // Puts the cursor on the refused cell, so that the message and the grid point to
                // the same place.
                grdSchedule->SetRow(r);
                grdSchedule->SetCol(col);
                FieldError(QStringLiteral("スケジュール「") + grdSchedule->Cells(jcName, r) + QStringLiteral("」の")
                               + e.message(),
                           grdSchedule);
            }
        }
    }
    CheckOneTimeSchedules();
}

// Checks the step a row jumps to on success and on failure. The target must be an existing row
// that is not blank and not the row itself, and it is looked at only when the action is the one
// that goes to a step.
void TfrmJob::CheckStepTargets()
{
    const QString goTo = JobStepActions.at(3);
    for (int r = 1; r <= grdStep->RowCount() - 2; ++r) {
        if (BlankStepRow(r))
            continue;
        for (const auto &[col, action, when] : {std::tuple{jsSuccessStep, jsOnSuccess, QStringLiteral("成功時")},
                                                std::tuple{jsFailStep, jsOnFail, QStringLiteral("失敗時")}}) {
            if (grdStep->Cells(action, r) != goTo)
                continue;
            const QString text = grdStep->Cells(col, r).trimmed();
            const QString step = QStringLiteral("ステップ ") + grdStep->Cells(jsNumber, r) + QStringLiteral("「")
                                 + grdStep->Cells(jsName, r) + QStringLiteral("」の") + when;
            QString problem;
            if (text.isEmpty()) {
                // Never given, the step takes the default action; a deleted
                // one must be replaced.
                if (grids->StepTargetDeleted(col, r))
                    problem = step + QStringLiteral("に進むステップは削除されました。");
            } else {
                // A blank row is no target, because Definition() drops it and would leave the
                // number as typed. With row 2 blank, a jump to 2 would reach the former step 3,
                // which the server then numbers 2.
                const int target = StepRowOfNumber(text);
                if (target == 0 || BlankStepRow(target))
                    problem = step + QStringLiteral("に進むステップ ") + text + QStringLiteral(" はありません。");
                else if (target == r)
                    problem = step + QStringLiteral("に、そのステップ自身は指定できません。");
            }
            if (problem.isEmpty())
                continue;
            grdStep->SetRow(r);
            grdStep->SetCol(col);
            FieldError(problem + QStringLiteral("\r\n進むステップの番号を入力して下さい。"), grdStep);
        }
    }
}

// Looks only at one-time schedules whose start was touched, so an old one that has already run
// does not stop other changes from being saved.
void TfrmJob::CheckOneTimeSchedules()
{
    QList<int> rows;
    for (int r = 1; r <= grdSchedule->RowCount() - 2; ++r)
        if (!grdSchedule->Cells(jcName, r).isEmpty() && grdSchedule->Cells(jcUnit, r) == ScheduleUnits.at(0)
            && grids->ScheduleStartTouched(r))
            rows << r;
    // Without such a row the server is not asked; with several, one reading of its clock serves
    // them all.
    if (rows.isEmpty())
        return;
    // The agent runs it by the server's clock.
    const QDateTime now = JobServerNow(Connection());
    for (int r : rows) {
        const QString problem = OneTimeScheduleProblem(grdSchedule->Cells(jcName, r), grids->ScheduleChoiceOf(r), now);
        if (problem.isEmpty())
            continue;
        grdSchedule->SetRow(r);
        grdSchedule->SetCol(jcStartDate);
        FieldError(problem, grdSchedule);
    }
}

TfrmObjectEditor::TCompileRoad TfrmJob::CompileRoad() const
{
    // The script is one transaction of its own, which a failure rolls back:
    // the window then keeps what the user typed. A re-create (drop, then the
    // text's batches, then the COMMIT) is one change: the first refused or
    // stopped batch ends it, rolled back, and the user is told how it ended.
    TCompileRoad road;
    road.WarnNothingChanged = true;
    // The same condition as `recreate` in BuildCompileScript, and the two must stay alike: a
    // re-create script brings its own transaction, while the other scripts get theirs from the
    // road below.
    if (!IsNew() && (SourceMode == smText || pagObject->currentWidget() == tabSource)) {
        road.OwnTransaction = true;
        return road;
    }
    road.CommitAround = true;
    road.WaitForRunEnd = true;
    return road;
}

// Picks the script for the current page. The source page gives the text as the user left it. The
// definition page gives a creation script for a new job or in text mode, and a change script
// otherwise. An existing job that is created again gets its drop put in front.
QStringList TfrmJob::BuildCompileScript()
{
    const JobDefinition job = Definition();
    const bool source = pagObject->currentWidget() == tabSource;
    const bool recreate = !IsNew() && (SourceMode == smText || source);
    // The source page replaces the job: msdb drops its history with it and
    // the new job gets another id.
    if (recreate && !ScriptMode()
        && Ask(QStringLiteral("ソースから作成すると、ジョブを削除してから作成し直します。\r\n"
                              "ジョブの実行履歴とジョブIDは失われます。よろしいですか？"),
               MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
               != IDYES)
        throw EAbort();
    QStringList S;
    if (!source)
        S = IsNew() || SourceMode == smText ? BuildJobScript(job) : BuildAlterScript(job);
    else
        S = TextToList(EnsureSourceFrame()->txtSQL->Lines()->GetTextStr());
    return recreate ? RecreateInOneTransaction(DropJobCall(job), S) : S;
}

QStringList TfrmJob::BuildDropScript() const
{
    // The leading :: is needed: inside the class the name means this method, which hides the free
    // function that takes the job.
    return ::BuildDropScript(Definition());
}

QStringList TfrmJob::BuildScript(bool drop) const
{
    const JobDefinition job = Definition();
    return drop ? ::BuildDropScript(job) : BuildJobScript(job);
}

// If the server refuses, the exception leaves here and the window stays open with its contents.
void TfrmJob::DeleteJob()
{
    if (IsNew())
        return;
    if (Ask(QStringLiteral("ジョブを削除しますか？"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    {
        // The inner block ends the wait cursor before the message box below appears.
        TSQLWaitCursor wait;
        Connection()->ExecuteSQL(DeleteJobStatement(txtName->text()));
    }
    Ask(QStringLiteral("ジョブが削除されました。"), MB_OK | MB_ICONINFORMATION);
    // Cleared before Close(), since edits to a job that is gone have nothing left to be saved to.
    SetModified(false);
    Close();
}

TfrmObjectEditor::TCompileNames TfrmJob::CompileNames() const
{
    // A server object: no database, no schema.
    return {QString(), QString(), QString(), txtName->text(), ObjType()};
}

// Opens the editor of a job, or brings the one already open to the front and then throws EAbort.
// Callers get a pointer only for a newly opened window.
TfrmJob *OpenJobEditor(TfrmObject *owner, const QString &jobName)
{
    // The base's caption test cannot know the owner before the load: a job
    // of another login would open twice.
    if (!jobName.isEmpty() && zkMainForm && zkMainForm->MDIClient()) {
        QMdiArea *area = zkMainForm->MDIClient();
        for (QMdiSubWindow *sub : area->subWindowList()) {
            auto *job = qobject_cast<TfrmJob *>(sub->widget());
            // The same job name on another connection is another job, and a new job's window does
            // not count even when this name is typed in it.
            if (!job || job->Connection() != owner || job->IsNew() || job->JobName() != jobName)
                continue;
            sub->show();
            area->setActiveSubWindow(sub);
            throw EAbort();
        }
    }
    return TfrmObjectEditor::Open<TfrmJob>(owner, QString(), QString(), jobName);
}
