/*
 * Shows one SQL Server Agent schedule in an editor window and turns the user's settings into calls
 * of msdb procedures. Loading goes from two queries through DecodeSchedule into the controls;
 * compiling goes back through Choice and ScriptState into BuildScheduleScript, or takes the source
 * page's text. The job grid and its saved copy tell which attachments changed. Version 9 divides
 * the scripts: before it a schedule is addressed by job and name, from then on by id. While
 * m_loading is set, signals from the controls do not count as user changes.
 */
#include "jobs/fjobschedule.h"

#include "connection/fobject.h"
#include "connection/fsqlwait.h"
#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/dsqlserver.h"
#include "core/zkactions.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_text.h"
#include "jobs/fexecjob.h"
#include "jobs/jobgrids.h"
#include "jobs/msdbscript.h"
#include "platform/db/dbquery.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/rMemo.h"

#include <QDateEdit>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace {

// Hands the same pointer back, so a control can be created, named and assigned in one expression.
template<class T>
T *named(T *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

// The N prefix makes a Unicode literal; without it a Japanese job or schedule name would pass
// through the database's code page and could lose characters.
QString NQ(const QString &s)
{
    return QStringLiteral("N") + QuoteSQLStr(s);
}

// An id goes into the scripts unquoted: only its digits count.
QString IdText(const QString &id)
{
    // The number is written afresh from the parsed value: " 12 " gives 12, while an empty,
    // non-numeric or overflowing id gives NULL, so no other text can reach a script by this way.
    bool ok = false;
    const qlonglong n = id.trimmed().toLongLong(&ok);
    return ok ? QString::number(n) : QStringLiteral("NULL");
}

const QString kGo = QStringLiteral("go");
// A script item may hold several lines joined by CR LF, while the memo is given one entry per
// line: {"a\r\nb", "go"} becomes {"a", "b", "go"}.
QStringList Split(const QStringList &items)
{
    QStringList lines;
    for (const QString &item : items)
        lines << item.split(QStringLiteral("\r\n"));
    return lines;
}

} // namespace

// --- Scripts -------------------------------------------------------------------------

QString TScheduleScriptState::FirstCheckedJob() const
{
    // Grid order decides when several jobs are checked. An empty result means no job is checked;
    // before version 9 CheckFields stops that case, because the procedures there need the job's
    // name.
    for (const TScheduleJobRow &j : Jobs)
        if (j.Checked)
            return j.Name;
    return {};
}

bool TScheduleScriptState::AnyChecked() const
{
    for (const TScheduleJobRow &j : Jobs)
        if (j.Checked)
            return true;
    return false;
}

// Builds the text for create, alter or drop from a plain snapshot of the window, without touching
// a control. Create and alter collect their calls in one batch; drop is a single call followed by
// its own go.
QStringList BuildScheduleScript(TScheduleScriptKind kind, const TScheduleScriptState &s)
{
    const bool v9 = s.Version >= 9;
    // The server still knows the schedule by the name it was loaded with, so an update has to look
    // for that one. The typed name stands in when nothing was loaded.
    const QString loadedName = s.LoadedName.isEmpty() ? s.Name : s.LoadedName;
    // Each head passed in ends with a comma, because the parameters made from the choice continue
    // the same EXEC. `withNewId` is true just for a version 9 create with checked jobs, where the
    // attach calls need the new id.
    const auto encoded = [&s, kind](const QString &head, bool withNewId) {
        QStringList lines;
        EncodeSchedule(head, s.Choice, lines, withNewId,
                       kind == sskCreate ? TScheduleCall::Create : TScheduleCall::Update);
        return lines;
    };
    TMsdbBatch batch;
    switch (kind) {
    case sskCreate: {
        const bool any = s.AnyChecked();
        if (!s.Name.isEmpty()) {
            if (!v9) {
                batch.Call(encoded(QStringLiteral("EXEC msdb.dbo.sp_add_jobschedule @job_name = ")
                                       + NQ(s.FirstCheckedJob()) + QStringLiteral(", @name = ") + NQ(s.Name)
                                       + QStringLiteral(", "),
                                   false));
            } else {
                // The variable is declared only when a job will be attached; the same flag asks
                // the create call for the id, so the declaration and its use stay together.
                if (any)
                    batch.Declare(QStringLiteral("DECLARE @NewId integer"));
                batch.Call(encoded(QStringLiteral("EXEC msdb.dbo.sp_add_schedule @schedule_name = ") + NQ(s.Name)
                                       + QStringLiteral(", "),
                                   any));
            }
        }
        // The parameters go by position: job id, job name, schedule id. The NULL leaves the job to
        // be found by its name. Before version 9 the job is already part of the create call, so
        // nothing is attached here.
        if (v9 && any)
            for (const TScheduleJobRow &j : s.Jobs)
                if (j.Checked)
                    batch.Call(QStringLiteral("EXEC msdb.dbo.sp_attach_schedule NULL, ") + NQ(j.Name)
                               + QStringLiteral(", @NewId"));
        break;
    }
    case sskAlter:
        if (!s.Name.isEmpty()) {
            // Before version 9 the job and the loaded name identify the schedule and @new_name
            // carries the typed one. From version 9 the id identifies it, so a rename needs no old
            // name.
            if (!v9)
                batch.Call(encoded(QStringLiteral("EXEC msdb.dbo.sp_update_jobschedule @job_name = ")
                                       + NQ(s.FirstCheckedJob()) + QStringLiteral(", @name = ") + NQ(loadedName)
                                       + QStringLiteral(", @new_name = ") + NQ(s.Name) + QStringLiteral(", "),
                                   false));
            else
                batch.Call(encoded(QStringLiteral("EXEC msdb.dbo.sp_update_schedule @schedule_id = ") + IdText(s.Id)
                                       + QStringLiteral(", @new_name = ") + NQ(s.Name) + QStringLiteral(", "),
                                   false));
        }
        if (v9)
            for (const TScheduleJobRow &j : s.Jobs) {
                // Only differences from the loaded state are written. With jobs A (checked before
                // and now), B (newly checked) and C (unchecked now), A gives no call, B an attach
                // and C a detach.
                if (j.Checked == j.WasChecked)
                    continue;
                // The last two arguments of the detach are the schedule name, not needed beside
                // the id, and the flag for deleting an unused schedule. The 0 keeps the schedule
                // when its last job is detached.
                if (j.Checked)
                    batch.Call(QStringLiteral("EXEC msdb.dbo.sp_attach_schedule NULL, ") + NQ(j.Name)
                               + QStringLiteral(", ") + IdText(s.Id));
                else
                    batch.Call(QStringLiteral("EXEC msdb.dbo.sp_detach_schedule NULL, ") + NQ(j.Name)
                               + QStringLiteral(", ") + IdText(s.Id) + QStringLiteral(", NULL, 0"));
            }
        break;
    // The drop script is forced: from version 9 it deletes the schedule even while jobs are
    // attached to it.
    case sskDrop: return {ScheduleDropCall(s, true), kGo};
    }
    return batch.Lines();
}

QString ScheduleDropCall(const TScheduleScriptState &s, bool forceDelete)
{
    // `forceDelete` has no effect before version 9: the schedule belongs to its job there, and the
    // call names that job and the loaded schedule name.
    if (s.Version < 9)
        return QStringLiteral("EXEC msdb.dbo.sp_delete_jobschedule NULL, ") + NQ(s.FirstCheckedJob())
               + QStringLiteral(", ") + NQ(s.LoadedName.isEmpty() ? s.Name : s.LoadedName);
    // For id 12 the forced form reads "sp_delete_schedule 12, NULL, 1": the id, no name, and the
    // force flag. With 0 the server refuses as long as a job uses the schedule.
    return QStringLiteral("EXEC msdb.dbo.sp_delete_schedule ") + IdText(s.Id)
           + (forceDelete ? QStringLiteral(", NULL, 1") : QStringLiteral(", NULL, 0"));
}

// Finds the id of a schedule that was just created; AfterExecute reads the first column of the
// first row in both cases.
QString ScheduleIdQuery(const TScheduleScriptState &s)
{
    if (s.Version < 9)
        return QStringLiteral("EXEC msdb.dbo.sp_help_jobschedule NULL, ") + NQ(s.FirstCheckedJob())
               + QStringLiteral(", ") + NQ(s.Name);
    // From version 9 several schedules may share a name. Ids are handed out in rising order, so
    // the highest one is the newest.
    return QStringLiteral("select max(schedule_id) from msdb.dbo.sysschedules where name = ") + NQ(s.Name);
}

// --- The limited spin edit --------------------------------------------------------------

TzkLimitSpin::TzkLimitSpin(QWidget *parent)
    : QSpinBox(parent)
{
    setMinimum(1);
    // The limit is a soft one: it holds for the user's input, while a larger value from the server
    // may stand above it. With limit 31 and a loaded 45 the maximum is 45; stepping down to 40
    // lowers it to 40, and from 31 downwards it stays at 31.
    setMaximum(m_limit);
    // Once the user has gone down to the limit, it holds again.
    connect(this, &QSpinBox::valueChanged, this, [this](int v) { setMaximum(qMax(m_limit, v)); });
}

// A value above the new limit is kept, not cut. With 60 in the box and a new limit of 31 the
// maximum becomes 60, since QSpinBox would otherwise clip the value and change the schedule
// unasked.
void TzkLimitSpin::SetLimit(int limit)
{
    m_limit = limit;
    setMaximum(qMax(limit, value()));
}

// The maximum has to be raised first, because setValue clips to the range in force. A value below
// 1 still ends as 1, the minimum set in the constructor.
void TzkLimitSpin::SetLoadedValue(int value)
{
    if (value > maximum())
        setMaximum(value);
    setValue(value);
}

// --- The window ---------------------------------------------------------------------

Tfrmjobschedule::Tfrmjobschedule(TfrmObject *owner)
    : TfrmObjectEditor(owner)
{
    SetObjType(117);
    SetHelpContext(20200);
    CreateControls();
    qryJob = named(new TFDQuery(this), "qryJob");
    qrySchedule = named(new TFDQuery(this), "qrySchedule");
    // Both queries run on the owner's connection and are children of this window, so they go with
    // it. Without a server module they get no connection.
    for (TFDQuery *q : {qryJob, qrySchedule})
        q->SetConnection(owner->dmSQLServer ? owner->dmSQLServer->Connection : nullptr);
}

// The grid is a child widget and is destroyed after this destructor's body, when the members of
// this class are already gone. Its callback holds `this`, so it is cut here before a late cell
// edit can call into the dead window.
Tfrmjobschedule::~Tfrmjobschedule()
{
    if (grdJob)
        grdJob->OnSetEditText = nullptr;
}

// Builds both pages in code. The order matters at the end: initial values are set first and the
// change signals connected last, so the defaults do not mark the window as modified.
void Tfrmjobschedule::CreateControls()
{
    resize(760, 470);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(2);

    auto *header = new QHBoxLayout;
    header->setSpacing(0);
    header->addWidget(CreateColorPanel(this));
    header->addWidget(CreateCommandBar(this), 1);
    root->addLayout(header);

    pnlName = named(new QWidget(this), "pnlName");
    auto *names = new QHBoxLayout(pnlName);
    names->setContentsMargins(6, 2, 6, 2);
    pnlID = named(new QWidget(pnlName), "pnlID");
    auto *idRow = new QHBoxLayout(pnlID);
    idRow->setContentsMargins(0, 0, 0, 0);
    idRow->addWidget(named(new QLabel(QStringLiteral("ID"), pnlID), "lblID"));
    txtID = named(new TzkStrEdit(pnlID), "txtID");
    txtID->setFixedWidth(70);
    idRow->addWidget(txtID);
    names->addWidget(pnlID);
    names->addSpacing(8);
    names->addWidget(named(new QLabel(QStringLiteral("名前"), pnlName), "lblName"));
    txtName = named(new TzkStrEdit(pnlName), "txtName");
    txtName->SetCaseTypedOnly(true);
    // 128 characters is the length of a SQL Server name, and the schedule name column in
    // PrepareQueries has the same size.
    txtName->setMaxLength(128);
    names->addWidget(txtName, 1);
    names->addSpacing(8);
    chkEnabled = named(new TzkCheckBox(QStringLiteral("有効"), pnlName), "chkEnabled");
    chkEnabled->setChecked(true);
    names->addWidget(chkEnabled);
    root->addWidget(pnlName);

    pagObject = named(CreatePages(this), "pagObject");
    root->addWidget(pagObject, 1);

    // Created without a parent; addTab further down hands the page to the tab widget, which owns
    // it from then on. The source page is made the same way.
    tabDefine = named(new QWidget, "tabDefine");
    auto *def = new QHBoxLayout(tabDefine);
    def->setContentsMargins(4, 4, 4, 4);
    spl1 = named(new QSplitter(Qt::Horizontal, tabDefine), "spl1");
    def->addWidget(spl1);

    pnlLeft = named(new QWidget(spl1), "pnlLeft");
    auto *left = new QVBoxLayout(pnlLeft);
    left->setContentsMargins(4, 4, 4, 4);

    auto *grpFreq = named(new QGroupBox(QStringLiteral("頻度"), pnlLeft), "grpFreq");
    auto *freq = new QGridLayout(grpFreq);
    freq->addWidget(new QLabel(QStringLiteral("実行"), grpFreq), 0, 0);
    cmbType = named(new TzkComboBox(grpFreq), "cmbType");
    cmbType->SetEditable(false);
    // The entries must keep the order of ScheduleUnits: ShowSchedule selects by index in that
    // list, and the rules compare the current text with its entries.
    cmbType->addItems(ScheduleUnits);
    freq->addWidget(cmbType, 0, 1, 1, 3);
    freq->addWidget(new QLabel(QStringLiteral("間隔"), grpFreq), 1, 0);
    spnInterval = named(new TzkLimitSpin(grpFreq), "spnInterval");
    freq->addWidget(spnInterval, 1, 1);
    lblExec = named(new QLabel(grpFreq), "lblExec");
    freq->addWidget(lblExec, 1, 2, 1, 2);
    freq->addWidget(new QLabel(QStringLiteral("曜日"), grpFreq), 2, 0);
    auto *days = new QHBoxLayout;
    const char *const dayNames[7] = {"chkSunday",   "chkMonday", "chkTuesday", "chkWednesday",
                                     "chkThursday", "chkFriday", "chkSaturday"};
    const QStringList dayTexts = {QStringLiteral("日"), QStringLiteral("月"), QStringLiteral("火"),
                                  QStringLiteral("水"), QStringLiteral("木"), QStringLiteral("金"),
                                  QStringLiteral("土")};
    // The index is also the bit in the weekday mask: 0 is Sunday with value 1, 1 is Monday with 2,
    // up to 6, Saturday, with 64. ShowSchedule and Choice rely on this order.
    for (int i = 0; i < 7; ++i) {
        chkDayofWeek[i] = named(new TzkCheckBox(dayTexts.at(i), grpFreq), dayNames[i]);
        days->addWidget(chkDayofWeek[i]);
    }
    days->addStretch(1);
    freq->addLayout(days, 2, 1, 1, 3);
    freq->addWidget(new QLabel(QStringLiteral("日付"), grpFreq), 3, 0);
    spnDay = named(new TzkLimitSpin(grpFreq), "spnDay");
    // The day of the month has a fixed limit, unlike the two interval boxes, whose limits follow
    // the chosen unit in ApplyUnitRules and ApplySubdayRules.
    spnDay->SetLimit(31);
    freq->addWidget(spnDay, 3, 1);
    freq->addWidget(new QLabel(QStringLiteral("日"), grpFreq), 3, 2);
    freq->addWidget(new QLabel(QStringLiteral("週"), grpFreq), 4, 0);
    cmbWeek = named(new TzkComboBox(grpFreq), "cmbWeek");
    cmbWeek->SetEditable(false);
    cmbWeek->addItems(ScheduleWeeks);
    freq->addWidget(cmbWeek, 4, 1);
    cmbDay = named(new TzkComboBox(grpFreq), "cmbDay");
    cmbDay->SetEditable(false);
    cmbDay->addItems(ScheduleWeekdays);
    freq->addWidget(cmbDay, 4, 2, 1, 2);
    freq->setColumnStretch(3, 1);
    left->addWidget(grpFreq);

    auto *grpSubday = named(new QGroupBox(QStringLiteral("1日の頻度"), pnlLeft), "grpSubday");
    auto *subday = new QHBoxLayout(grpSubday);
    cmbSubdayType = named(new TzkComboBox(grpSubday), "cmbSubdayType");
    cmbSubdayType->SetEditable(false);
    // Selected by index on loading, as the units are, so the list order must stay that of
    // ScheduleSubdayTypes.
    cmbSubdayType->addItems(ScheduleSubdayTypes);
    subday->addWidget(cmbSubdayType);
    spnSubdayInterval = named(new TzkLimitSpin(grpSubday), "spnSubdayInterval");
    subday->addWidget(spnSubdayInterval);
    lblSubdayExec = named(new QLabel(grpSubday), "lblSubdayExec");
    subday->addWidget(lblSubdayExec, 1);
    left->addWidget(grpSubday);

    auto *grpTerm = named(new QGroupBox(QStringLiteral("期間"), pnlLeft), "grpTerm");
    auto *term = new QGridLayout(grpTerm);
    const auto dateEdit = [grpTerm](const char *name) {
        auto *e = named(new QDateEdit(grpTerm), name);
        e->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
        e->setCalendarPopup(true);
        return e;
    };
    const auto timeEdit = [grpTerm](const char *name) {
        auto *e = named(new QTimeEdit(grpTerm), name);
        e->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        return e;
    };
    term->addWidget(new QLabel(QStringLiteral("開始日"), grpTerm), 0, 0);
    dtpStartDay = dateEdit("dtpStartDay");
    dtpStartDay->setDate(QDate::currentDate());
    term->addWidget(dtpStartDay, 0, 1);
    term->addWidget(new QLabel(QStringLiteral("開始時刻"), grpTerm), 0, 2);
    dtpStartTime = timeEdit("dtpStartTime");
    dtpStartTime->setTime(QTime(0, 0, 0));
    term->addWidget(dtpStartTime, 0, 3);
    term->addWidget(new QLabel(QStringLiteral("終了日"), grpTerm), 1, 0);
    dtpEndDay = dateEdit("dtpEndDay");
    // Untouched, a schedule runs for good.
    dtpEndDay->setDate(QDate(2999, 12, 31));
    term->addWidget(dtpEndDay, 1, 1);
    term->addWidget(new QLabel(QStringLiteral("終了時刻"), grpTerm), 1, 2);
    dtpEndTime = timeEdit("dtpEndTime");
    dtpEndTime->setTime(QTime(23, 59, 59));
    term->addWidget(dtpEndTime, 1, 3);
    term->setColumnStretch(4, 1);
    left->addWidget(grpTerm);
    left->addStretch(1);

    pnlRight = named(new QWidget(spl1), "pnlRight");
    auto *right = new QVBoxLayout(pnlRight);
    right->setContentsMargins(4, 4, 4, 4);
    right->addWidget(named(new QLabel(QStringLiteral("割当先ジョブ"), pnlRight), "lblJob"));
    grdJob = named(new TzkStringGrid(pnlRight), "grdJob");
    grdJob->SetColCount(2);
    grdJob->SetFixedCols(0);
    // One header row and one blank row, the smallest grid in use. The blank row has no job name,
    // and ScriptState leaves such rows out.
    grdJob->SetRowCount(2);
    grdJob->SetFixedRows(1);
    grdJob->SetHeader({QStringLiteral("割当"), QStringLiteral("ジョブ名")});
    grdJob->SetColWidths(jcCheck, 40);
    grdJob->SetColWidths(jcJobName, 200);
    grdJob->SetDefaultRowHeight(JobGridRowHeight(grdJob->fontMetrics(), 18));
    grdJob->SetOptions(grdJob->Options() & ~TGridOptions(goEditing));
    grdJob->SetScrollBars(ssVertical);
    grdJob->SetGridMode(geAccess);
    // Ticking a job arrives here as a cell edit. The destructor removes this handler again.
    grdJob->OnSetEditText = [this](TzkStringGrid *, int c, int r, const QString &v) { grdJobSetEditText(c, r, v); };
    right->addWidget(grdJob, 1);
    // The panel's resize events are watched so that the job name column can follow the width of
    // the right side.
    pnlRight->installEventFilter(this);
    // Extra width goes to the job list; the settings on the left keep their size.
    spl1->setStretchFactor(0, 0);
    spl1->setStretchFactor(1, 1);
    pagObject->addTab(tabDefine, QStringLiteral("定義情報"));

    tabSource = named(new QWidget, "tabSource");
    auto *src = new QVBoxLayout(tabSource);
    src->setContentsMargins(0, 0, 0, 0);
    fraMemo = named(new TfraMemo(tabSource), "fraMemo");
    src->addWidget(fraMemo);
    pagObject->addTab(tabSource, QStringLiteral("ソース"));

    mnuSchedule = named(new QMenu(QStringLiteral("SCHEDULE(&O)"), this), "mnuSchedule");
    mnuSchedule->addAction(actCompile);
    mnuSchedule->addAction(actDelete);
    mnuSchedule->addAction(actRefresh);

    // Shared by the plain controls, which only mark the window as changed. The two type boxes have
    // handlers of their own, because they also enable and disable other controls.
    const auto changed = [this] { Changed(); };
    connect(txtName, &QLineEdit::textChanged, this, changed);
    connect(chkEnabled, &QCheckBox::toggled, this, changed);
    connect(spnInterval, &QSpinBox::valueChanged, this, changed);
    connect(spnSubdayInterval, &QSpinBox::valueChanged, this, changed);
    connect(spnDay, &QSpinBox::valueChanged, this, changed);
    connect(dtpStartDay, &QDateEdit::dateChanged, this, changed);
    connect(dtpEndDay, &QDateEdit::dateChanged, this, changed);
    connect(dtpStartTime, &QTimeEdit::timeChanged, this, changed);
    connect(dtpEndTime, &QTimeEdit::timeChanged, this, changed);
    connect(cmbWeek, &QComboBox::currentIndexChanged, this, changed);
    connect(cmbDay, &QComboBox::currentIndexChanged, this, changed);
    // Skipped while loading: LoadSchedule fills all controls first and then applies the rules
    // once, over the complete state.
    connect(cmbType, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_loading)
            cmbTypeChange();
    });
    connect(cmbSubdayType, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_loading)
            cmbSubdayTypeChange();
    });
    // `clicked` comes from the user alone, not from setChecked. So neither loading the mask nor
    // ticking a box back in chkDayofWeekClick calls the handler again.
    for (int i = 0; i < 7; ++i)
        connect(chkDayofWeek[i], &QCheckBox::clicked, this, [this, i] { chkDayofWeekClick(i); });
    TakeCodeAssist(fraMemo->txtSQL);
    connect(fraMemo->txtSQL, &TzkMemo::OnChange, this, changed);
}

void Tfrmjobschedule::Changed()
{
    // LoadSchedule and Prepare set m_loading around their writes to the controls, so what they
    // fill in leaves the window unmodified.
    if (!m_loading)
        SetModified(true);
}

QString Tfrmjobschedule::ScheduleName() const
{
    // Until Prepare has run the edit is still empty, so the name given on opening is used.
    // WindowCaption chooses the id in the same way.
    return m_prepared ? txtName->text() : m_openName;
}

int Tfrmjobschedule::Version() const
{
    // The major version of the server: 9 is SQL Server 2005, the first in which schedules exist
    // apart from jobs.
    return Connection()->DBVer;
}

// For schedule 12, "Nightly", on server SRV and database msdb this gives "SCHEDULE -
// Nightly(ID:12) @ SRV.msdb". Without a server module both parts after the @ stay empty.
QString Tfrmjobschedule::WindowCaption() const
{
    const TdmSQLServer *dm = Connection()->dmSQLServer;
    const QString id = m_prepared ? txtID->text() : ObjectName();
    return QStringLiteral("SCHEDULE - ") + ScheduleName() + QStringLiteral("(ID:") + id + QStringLiteral(") @ ")
           + (dm ? dm->Server() : QString()) + QLatin1Char('.') + (dm ? dm->DataBase() : QString());
}

// Moves the id and the name given on opening into the edits, once. BeforeFirstLoad, ChangedIsNew
// and LoadObject each test m_prepared first, so it does not matter which of them comes first. The
// object name of this window is the schedule's id, not its name.
void Tfrmjobschedule::Prepare()
{
    m_prepared = true;
    m_loading = true;
    txtID->setText(ObjectName());
    txtName->setText(m_openName);
    m_loadedName = m_openName;
    m_loading = false;
    PrepareQueries();
}

void Tfrmjobschedule::BeforeFirstLoad()
{
    if (!m_prepared)
        Prepare();
    pagObject->setCurrentWidget(m_openMode == omSource ? tabSource : tabDefine);
}

// Brings caption, object name and pages in line with whether the schedule exists on the server
// yet. It reads the id from txtID, so AfterExecute must have put a new id there before this runs
// for a compiled schedule.
void Tfrmjobschedule::ChangedIsNew()
{
    if (!m_prepared)
        Prepare();
    if (IsNew()) {
        setWindowTitle(QStringLiteral("SCHEDULE - 新規"));
        SetTaskCaption(QStringLiteral("新規"));
    } else {
        // A compiled new schedule is from now on the one of its id.
        SetNames(QString(), QString(), txtID->text());
        setWindowTitle(WindowCaption());
        SetTaskCaption(txtName->text() + QStringLiteral("(ID:") + txtID->text() + QLatin1Char(')'));
    }
    // The server gives the id, so it is shown but cannot be typed.
    pnlID->setEnabled(false);
    const int source = pagObject->indexOf(tabSource);
    // Acts only when the source page's visibility has to change: a new schedule has no source
    // page, an existing one has.
    if (!IsNew() != pagObject->isTabVisible(source)) {
        // The definition page is selected before the source page is hidden, with the signals
        // blocked. Otherwise QTabWidget would pick another page by itself and report a page change
        // the user did not make.
        if (IsNew() && pagObject->currentWidget() == tabSource) {
            const QSignalBlocker quiet(pagObject);
            pagObject->setCurrentWidget(tabDefine);
        }
        pagObject->setTabVisible(source, !IsNew());
    }
    if (IsNew())
        txtName->setFocus();
}

void Tfrmjobschedule::PrepareQueries()
{
    const int version = Version();
    // The statements depend on the server version alone, so they are set again only when it
    // differs from the last one. LoadSchedule can therefore call this on every load.
    if (m_preparedVersion == version)
        return;
    m_preparedVersion = version;
    // The schedule id stands in the join condition, not in a where clause, so jobs without this
    // schedule stay in the result with '0'. The reader takes the name from column 0 and the mark
    // from column 1.
    qryJob->SetSQL(QStringList{QStringLiteral("select job.name,"), QStringLiteral("case"),
                               QStringLiteral("when sc.schedule_id is null then '0' else '1'"),
                               QStringLiteral("end as attached"), QStringLiteral("from msdb.dbo.sysjobs as job"),
                               QStringLiteral("left outer join msdb.dbo.sysjobschedules as sc"),
                               QStringLiteral("on (job.job_id = sc.job_id) and (sc.schedule_id = :SCID)")}
                       .join(QLatin1Char(' ')));
    QStringList s;
    if (version >= 9) {
        // sp_help_schedule lists the schedules, and the temporary table allows picking one by id.
        // INSERT ... EXEC needs the table's columns to match the procedure's result in number and
        // order. The final select must keep its first twelve columns in place, since ShowSchedule
        // reads them by position.
        s << QStringLiteral("create table #tmp_sp_help_schedule")
          << QStringLiteral("(schedule_id int null, schedule_uid uniqueidentifier null, schedule_name "
                            "nvarchar(128) null,")
          << QStringLiteral("enabled int null, freq_type int null, freq_interval int null, freq_subday_type int null,")
          << QStringLiteral("freq_subday_interval int null, freq_relative_interval int null, freq_recurrence_factor "
                            "int null,")
          << QStringLiteral("active_start_date int null, active_end_date int null, active_start_time int null, "
                            "active_end_time int null,")
          << QStringLiteral("date_created datetime null, schedule_description nvarchar(4000) null, job_count int "
                            "null)")
          << QStringLiteral("insert into #tmp_sp_help_schedule exec msdb.dbo.sp_help_schedule")
          << QStringLiteral("select schedule_name, enabled, freq_type, freq_interval, freq_subday_type, "
                            "freq_subday_interval,")
          << QStringLiteral("freq_relative_interval, freq_recurrence_factor, active_start_date, active_end_date,")
          << QStringLiteral("active_start_time, active_end_time, schedule_uid from #tmp_sp_help_schedule")
          << QStringLiteral("where schedule_id = :SCHEDULE_ID") << QStringLiteral("drop table #tmp_sp_help_schedule");
    } else {
        // Before version 9 the schedules are listed per job, so the cursor finds the job by name
        // and runs sp_help_jobschedule for it. The procedure's rows arrive without the job, hence
        // the update that fills in job_id for the final join. The select gives the same twelve
        // columns in the same order as the branch above, so one reader serves both.
        s << QStringLiteral("create table #tmp_sp_help_jobschedule")
          << QStringLiteral("(schedule_id int null, schedule_name nvarchar(128) null, enabled int null, freq_type "
                            "int null, freq_interval int null, freq_subday_type int null,")
          << QStringLiteral("freq_subday_interval int null, freq_relative_interval int null, freq_recurrence_factor "
                            "int null,")
          << QStringLiteral("active_start_date int null, active_end_date int null, active_start_time int null, "
                            "active_end_time int null, date_created datetime null, schedule_description "
                            "nvarchar(4000) null,")
          << QStringLiteral("next_run_date int null, next_run_time int null, job_id uniqueidentifier null) declare "
                            "@job_id sysname")
          << QStringLiteral("declare crs cursor local fast_forward") << QStringLiteral("for ( SELECT")
          << QStringLiteral("sv.job_id AS [JobID]") << QStringLiteral("FROM")
          << QStringLiteral("msdb.dbo.sysjobs_view AS sv") << QStringLiteral("WHERE")
          << QStringLiteral("sv.name=:JOB_NAME)") << QStringLiteral("open crs")
          << QStringLiteral("fetch crs into @job_id") << QStringLiteral("while @@fetch_status >= 0")
          << QStringLiteral("begin")
          << QStringLiteral("insert into #tmp_sp_help_jobschedule (schedule_id, schedule_name, enabled, freq_type, "
                            "freq_interval, freq_subday_type, freq_subday_interval,")
          << QStringLiteral("freq_relative_interval, freq_recurrence_factor, active_start_date, active_end_date, "
                            "active_start_time, active_end_time, date_created, schedule_description, "
                            "next_run_date, next_run_time)")
          << QStringLiteral("exec msdb.dbo.sp_help_jobschedule @job_id = @job_id")
          << QStringLiteral("update #tmp_sp_help_jobschedule set job_id = @job_id where job_id is null")
          << QStringLiteral("fetch crs into @job_id") << QStringLiteral("end") << QStringLiteral("close crs")
          << QStringLiteral("deallocate crs") << QStringLiteral("SELECT")
          << QStringLiteral("tshj.schedule_name AS [Name],") << QStringLiteral("tshj.enabled AS [IsEnabled],")
          << QStringLiteral("tshj.freq_type AS [FrequencyTypes],")
          << QStringLiteral("tshj.freq_interval AS [FrequencyInterval],")
          << QStringLiteral("tshj.freq_subday_type AS [FrequencySubDayTypes],")
          << QStringLiteral("tshj.freq_subday_interval AS [FrequencySubDayInterval],")
          << QStringLiteral("tshj.freq_relative_interval AS [FrequencyRelativeIntervals],")
          << QStringLiteral("tshj.freq_recurrence_factor AS [FrequencyRecurrenceFactor],")
          << QStringLiteral("tshj.active_start_date AS [ActiveStartDateInt],")
          << QStringLiteral("tshj.active_end_date AS [ActiveEndDateInt],")
          << QStringLiteral("tshj.active_start_time AS [ActiveStartTimeOfDayInt],")
          << QStringLiteral("tshj.active_end_time AS [ActiveEndTimeOfDayInt]") << QStringLiteral("FROM")
          << QStringLiteral("msdb.dbo.sysjobs_view AS sv")
          << QStringLiteral("INNER JOIN #tmp_sp_help_jobschedule AS tshj ON tshj.job_id=sv.job_id")
          << QStringLiteral("WHERE") << QStringLiteral("(tshj.schedule_id=:SCHEDULE_ID)")
          << QStringLiteral("drop table #tmp_sp_help_jobschedule;");
    }
    // The pieces are joined with blanks into one line, so a "--" comment in any of them would
    // swallow the rest of the statement.
    qrySchedule->SetSQL(s.join(QLatin1Char(' ')));
}

// A schedule that cannot be read does not come back as false: ShowSchedule throws EAbort through
// this method.
bool Tfrmjobschedule::LoadObject()
{
    if (!m_prepared)
        Prepare();
    LoadSchedule(false);
    return true;
}

// Refills the whole window from the server. The order is fixed: jobs first, then the schedule,
// then the enabling rules, and last the copies that later comparisons start from. `DropScript`
// only chooses which script the source page shows.
void Tfrmjobschedule::LoadSchedule(bool DropScript)
{
    TSQLWaitCursor wait;
    m_loading = true;
    // Its destructor runs on the normal way out and when EAbort passes through, so m_loading
    // cannot stay set and silence later changes. The grid's editor is closed while m_loading still
    // holds, so an edit reported at that moment is ignored.
    struct Finish
    {
        Tfrmjobschedule *w;
        ~Finish()
        {
            w->grdJob->SetEditorMode(false);
            w->m_loading = false;
            w->SetModified(false);
        }
    } finish{this};

    PrepareQueries();
    if (IsNew())
        dtpStartDay->setDate(QDate::currentDate());

    grdJob->SetEditorMode(false);
    grdJob->SetOptions(grdJob->Options() & ~TGridOptions(goEditing));
    grdJob->SetDefaultRowHeight(JobGridRowHeight(grdJob->fontMetrics(), 18));
    // Emptied and cut back to the header and one blank row, so no jobs of an earlier, longer list
    // remain.
    grdJob->Clear();
    grdJob->SetRowCount(2);
    // Before version 9 an existing schedule cannot move to another job, and the alter script has
    // no call for it, so the ticks are then for viewing only. A new schedule can be given its job
    // in any version.
    grdJob->SetEditStyles(jcCheck, Version() >= 9 || IsNew() ? geCheckBox : geViewCheckBox);
    {
        // Closes the query at the end of the block, also when opening or reading it throws.
        struct Closer
        {
            TFDQuery *q;
            ~Closer() { q->Close(); }
        } closer{qryJob};
        qryJob->Close();
        qryJob->ParamByName(QStringLiteral("SCID")).SetAsWideString(txtID->text());
        qryJob->Open();
        int row = 0;
        for (qryJob->First(); !qryJob->Eof(); qryJob->Next()) {
            ++row;
            // Row 0 is the header, so the first job goes into row 1, which is there already. The
            // grid grows only from the second job on.
            if (row >= grdJob->RowCount())
                grdJob->SetRowCount(row + 1);
            grdJob->SetCells(jcJobName, row, qryJob->Fields(0)->AsString());
            grdJob->SetCells(jcCheck, row,
                             qryJob->Fields(1)->AsString() == QLatin1String("1") ? QStringLiteral("1") : QString());
        }
        // With no jobs on the server only the blank row is left, and it must not be ticked.
        grdJob->setEnabled(row > 0);
    }

    // Has to follow the filling of the grid: before version 9 ShowSchedule takes the job name for
    // its query from the checked row.
    if (!IsNew())
        ShowSchedule();
    ApplyUnitRules();
    // Read back from the controls rather than taken from the decoded row, so CheckFields later
    // compares values that went through the same controls.
    m_loadedChoice = Choice();
    txtName->Save();
    // The saved cells are the state that ScriptState compares with to decide on attach and detach
    // calls.
    grdJob->Save();

    // The source text is written only while its page is in front. The undo list is emptied
    // afterwards, so that undo cannot bring back the text of an earlier load.
    if (!ScriptMode() && SourceTabActive()) {
        const QStringList lines = Split(DropScript ? BuildDropScript() : BuildCreateScript());
        TzkMemo *memo = fraMemo->txtSQL;
        memo->Lines()->Assign(lines);
        memo->EditorUndoObj()->Clear();
        memo->SetRow(0);
        memo->SetCol(0);
        fraMemo->ShowData();
    }
}

// Reads one schedule and spreads it over the controls. Fields that are empty or do not parse leave
// their control as it was.
void Tfrmjobschedule::ShowSchedule()
{
    struct Closer
    {
        TFDQuery *q;
        ~Closer() { q->Close(); }
    } closer{qrySchedule};
    qrySchedule->Close();
    if (Version() < 9) {
        // The old query needs the job as well as the id; the first checked row gives it, and an
        // empty name finds no schedule.
        QString first;
        for (int r = 1; r < grdJob->RowCount(); ++r)
            if (grdJob->Checked(jcCheck, r)) {
                first = grdJob->Cells(jcJobName, r);
                break;
            }
        qrySchedule->ParamByName(QStringLiteral("JOB_NAME")).SetAsWideString(first);
    }
    qrySchedule->ParamByName(QStringLiteral("SCHEDULE_ID")).SetAsWideString(txtID->text());
    qrySchedule->Open();
    // No row means the schedule is gone or cannot be seen. The message appears only in a shown
    // window, while EAbort ends the load in every case.
    if (qrySchedule->Eof()) {
        if (!ScriptMode() && SourceMode == smShow)
            Ask(QStringLiteral("定義情報を読み込めませんでした。"), MB_OK | MB_ICONERROR);
        throw EAbort();
    }
    const auto col = [this](int i) { return qrySchedule->Fields(i)->AsString(); };
    ScheduleRow row;
    row.ScheduleId = txtID->text();
    row.ScheduleName = col(0);
    row.Enabled = col(1);
    row.FreqType = col(2);
    row.FreqInterval = col(3);
    row.FreqSubdayType = col(4);
    row.FreqSubdayInterval = col(5);
    row.FreqRelativeInterval = col(6);
    row.FreqRecurrenceFactor = col(7);
    row.ActiveStartDate = col(8);
    row.ActiveEndDate = col(9);
    row.ActiveStartTime = col(10);
    row.ActiveEndTime = col(11);
    const ScheduleChoice c = DecodeSchedule(row);

    txtName->setText(row.ScheduleName);
    // Kept apart from the edit, because the user may type another name while the server still
    // knows this one.
    m_loadedName = row.ScheduleName;
    chkEnabled->setChecked(c.Enabled);
    // indexOf gives -1 for a unit that is not in the list; qMax turns that into the first entry,
    // so the box is never left without a selection.
    cmbType->setCurrentIndex(qMax(0, ScheduleUnits.indexOf(c.Unit)));
    if (!c.Interval.isEmpty())
        spnInterval->SetLoadedValue(c.Interval.toInt());
    // The mask has a meaning only for the weekly unit. A mask of 42 is 2 + 8 + 32 and ticks
    // Monday, Wednesday and Friday.
    if (c.Unit == ScheduleUnits.at(2))
        for (int i = 0; i < 7; ++i)
            chkDayofWeek[i]->setChecked(c.Mask & (1 << i));
    if (!c.Day.isEmpty())
        spnDay->SetLoadedValue(c.Day.toInt());
    if (!c.Week.isEmpty())
        cmbWeek->setCurrentIndex(qMax(0, cmbWeek->findText(c.Week)));
    // The weekday box counts only for the unit with a week and a weekday in the month; for other
    // units its selection stays.
    if (c.Unit == ScheduleUnits.at(4) && !c.Weekday.isEmpty())
        cmbDay->setCurrentIndex(qMax(0, cmbDay->findText(c.Weekday)));
    // The decoder writes yyyy/mm/dd and hh:nn:ss whatever the date format
    // of the program.
    const QDate start = QDate::fromString(c.StartDate, QStringLiteral("yyyy/MM/dd"));
    const QDate end = QDate::fromString(c.EndDate, QStringLiteral("yyyy/MM/dd"));
    if (start.isValid())
        dtpStartDay->setDate(start);
    if (end.isValid())
        dtpEndDay->setDate(end);
    cmbSubdayType->setCurrentIndex(qMax(0, ScheduleSubdayTypes.indexOf(c.SubdayType)));
    if (!c.SubdayInterval.isEmpty())
        spnSubdayInterval->SetLoadedValue(c.SubdayInterval.toInt());
    const QTime startTime = QTime::fromString(c.StartTime, QStringLiteral("HH:mm:ss"));
    const QTime endTime = QTime::fromString(c.EndTime, QStringLiteral("HH:mm:ss"));
    if (startTime.isValid())
        dtpStartTime->setTime(startTime);
    if (endTime.isValid())
        dtpEndTime->setTime(endTime);
}

// --- Control rules ---------------------------------------------------------------------

void Tfrmjobschedule::ApplyUnitRules()
{
    // The rules compare with entries of ScheduleUnits by position: 0 runs once, 1 is daily, 2
    // weekly, 3 monthly on a day, 4 monthly on a weekday of a given week, and 5 and 6 take no
    // start date or time. A change of that list's order has to be followed here, in ShowSchedule
    // and in CheckFields.
    const QString unit = cmbType->currentText();
    const bool recurring = IsRecurringUnit(unit);
    const bool atStart = unit == ScheduleUnits.at(5) || unit == ScheduleUnits.at(6);
    spnInterval->setEnabled(recurring);
    cmbSubdayType->setEnabled(recurring);
    if (!recurring)
        lblExec->clear();
    dtpStartDay->setEnabled(!atStart);
    dtpStartTime->setEnabled(!atStart);
    // A daily interval goes up to 31, the others up to 100. A loaded value above that stays, as
    // SetLimit does not cut it.
    if (unit == ScheduleUnits.at(1)) {
        spnInterval->SetLimit(31);
        lblExec->setText(QStringLiteral("日ごとに実行"));
    } else {
        spnInterval->SetLimit(100);
    }
    const bool weekly = unit == ScheduleUnits.at(2);
    for (TzkCheckBox *box : chkDayofWeek)
        box->setEnabled(weekly);
    if (weekly)
        lblExec->setText(QStringLiteral("週ごとに実行"));
    spnDay->setEnabled(unit == ScheduleUnits.at(3));
    if (unit == ScheduleUnits.at(3))
        lblExec->setText(QStringLiteral("ヶ月ごとに実行"));
    const bool relative = unit == ScheduleUnits.at(4);
    cmbWeek->setEnabled(relative);
    cmbDay->setEnabled(relative);
    if (relative)
        lblExec->setText(QStringLiteral("ヶ月ごとに実行"));
    // Comes last because the repetition within the day also depends on the unit: it is available
    // for recurring units only.
    ApplySubdayRules();
}

void Tfrmjobschedule::ApplySubdayRules()
{
    const QString subday = cmbSubdayType->currentText();
    // The first entry means no repetition within the day. Only a recurring unit with another entry
    // has an interval and an end to set, so the three controls below are switched together.
    const bool on = IsRecurringUnit(cmbType->currentText()) && subday != ScheduleSubdayTypes.at(0);
    spnSubdayInterval->setEnabled(on);
    dtpEndDay->setEnabled(on);
    dtpEndTime->setEnabled(on);
    // Entry 2 counts in hours up to 24, entry 1 in minutes up to 60. The limit follows the entry
    // even while the box is disabled.
    if (subday == ScheduleSubdayTypes.at(2)) {
        lblSubdayExec->setText(QStringLiteral("時間ごとに実行"));
        spnSubdayInterval->SetLimit(24);
    } else if (subday == ScheduleSubdayTypes.at(1)) {
        lblSubdayExec->setText(QStringLiteral("分ごとに実行"));
        spnSubdayInterval->SetLimit(60);
    } else {
        lblSubdayExec->clear();
    }
}

// Runs for a change by the user. Switching to weekly with no day ticked picks Sunday, and that
// happens before the rules and the change mark, so both see a complete choice.
void Tfrmjobschedule::cmbTypeChange()
{
    // A weekly schedule runs on one day at least: msdb refuses one without.
    if (cmbType->currentText() == ScheduleUnits.at(2)
        && std::none_of(std::begin(chkDayofWeek), std::end(chkDayofWeek),
                        [](const TzkCheckBox *box) { return box->isChecked(); }))
        chkDayofWeek[0]->setChecked(true);
    ApplyUnitRules();
    Changed();
}

void Tfrmjobschedule::cmbSubdayTypeChange()
{
    ApplySubdayRules();
    Changed();
}

// Accepts the click as long as some day remains ticked. If Wednesday was the only day and is
// unticked, the loop finds none, index 3 is ticked again and the window is not marked as changed.
void Tfrmjobschedule::chkDayofWeekClick(int index)
{
    for (TzkCheckBox *box : chkDayofWeek)
        if (box->isChecked()) {
            Changed();
            return;
        }
    // One day at least stays.
    chkDayofWeek[index]->setChecked(true);
}

void Tfrmjobschedule::grdJobSetEditText(int ACol, int ARow, const QString &Value)
{
    if (m_loading)
        return;
    // Ticking a job before version 9 clears the others, so the column acts like a group of radio
    // buttons. Unticking a job does not enter this branch, as its cell is no longer checked.
    if (ACol == jcCheck && Version() < 9 && grdJob->Checked(jcCheck, ARow)) {
        // A schedule of SQL Server 2000 belongs to one job.
        for (int r = grdJob->FixedRows(); r < grdJob->RowCount(); ++r)
            if (r != ARow && grdJob->Checked(jcCheck, r))
                grdJob->SetCells(jcCheck, r, QString());
    }
    Q_UNUSED(Value)
    SetModified(true);
}

void Tfrmjobschedule::pnlRightResize()
{
    // The name column takes what the tick column leaves, less 20 pixels: a viewport of 400 and a
    // tick column of 40 give 340. A panel too narrow for that keeps the old width.
    const int width = grdJob->viewport()->width() - grdJob->ColWidths(jcCheck) - 20;
    if (width > 0)
        grdJob->SetColWidths(jcJobName, width);
}

bool Tfrmjobschedule::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only noticed here and still goes on to the base class, so the panel is laid out
    // as usual.
    if (watched == pnlRight && event->type() == QEvent::Resize)
        pnlRightResize();
    return TfrmObjectEditor::eventFilter(watched, event);
}

// --- Scripts and the compile road ----------------------------------------------------------

ScheduleChoice Tfrmjobschedule::Choice() const
{
    // Reads every control, also the disabled ones, so the result may hold values that do not apply
    // to the chosen unit.
    ScheduleChoice c;
    c.Enabled = chkEnabled->isChecked();
    c.Unit = cmbType->currentText();
    c.Interval = QString::number(spnInterval->value());
    c.Day = QString::number(spnDay->value());
    c.Week = cmbWeek->currentText();
    c.Weekday = cmbDay->currentText();
    // The reverse of the loop in ShowSchedule: Monday and Friday give 2 + 32 = 34.
    for (int i = 0; i < 7; ++i)
        if (chkDayofWeek[i]->isChecked())
            c.Mask |= 1 << i;
    c.SubdayType = cmbSubdayType->currentText();
    c.SubdayInterval = QString::number(spnSubdayInterval->value());
    // Written from the values, not from the pickers' texts.
    c.StartDate = dtpStartDay->date().toString(QStringLiteral("yyyy/MM/dd"));
    c.EndDate = dtpEndDay->date().toString(QStringLiteral("yyyy/MM/dd"));
    c.StartTime = dtpStartTime->time().toString(QStringLiteral("HH:mm:ss"));
    c.EndTime = dtpEndTime->time().toString(QStringLiteral("HH:mm:ss"));
    return c;
}

// Takes the snapshot from which all scripts are built. It is read anew on each call, so it shows
// the controls as they are at that moment, with the loaded name and the saved ticks beside them.
TScheduleScriptState Tfrmjobschedule::ScriptState() const
{
    TScheduleScriptState s;
    s.Version = Version();
    // A new schedule has no id yet; the empty text becomes NULL if it gets into a script.
    s.Id = IsNew() ? QString() : txtID->text();
    s.Name = txtName->text();
    s.LoadedName = m_loadedName;
    s.Choice = Choice();
    for (int r = grdJob->FixedRows(); r < grdJob->RowCount(); ++r) {
        const QString name = grdJob->Cells(jcJobName, r);
        if (name.isEmpty())
            continue;
        TScheduleJobRow j;
        j.Name = name;
        j.Checked = grdJob->Checked(jcCheck, r);
        // A row beyond the saved copy counts as not checked before, so a tick there leads to an
        // attach.
        const QString was = r < grdJob->SaveRowCount() ? grdJob->SaveCells(jcCheck, r) : QString();
        j.WasChecked = was.trimmed() == QLatin1String("1");
        s.Jobs << j;
    }
    return s;
}

void Tfrmjobschedule::CheckFields()
{
    // The second argument is true for a new schedule or a name changed since the last load.
    if (const QString message = NameFieldMessage(txtName->text(), IsNew() || txtName->IsChanged()); !message.isEmpty())
        FieldError(message, txtName);
    // Without a checked job the calls before version 9 would carry an empty job name.
    if (Version() < 9 && !ScriptState().AnyChecked())
        FieldError(QStringLiteral("割当先のジョブを選択して下さい。"), txtName);
    // A new one-time schedule, or one whose start the user moved, must lie
    // ahead of the server's clock to run at all; one that has run already
    // and was left as it was compiles as before.
    if (SourceTabActive() || cmbType->currentText() != ScheduleUnits.at(0))
        return;
    const ScheduleChoice c = Choice();
    // Only the unit, the start date and the start time are compared. Renaming an old one-time
    // schedule or attaching it to a job therefore does not bring up the question of its start.
    if (!IsNew() && m_loadedChoice.Unit == c.Unit && m_loadedChoice.StartDate == c.StartDate
        && m_loadedChoice.StartTime == c.StartTime)
        return;
    // Measured against the server's clock, since the Agent runs there and the user's machine may
    // be in another time zone.
    const QString problem = OneTimeScheduleProblem(txtName->text(), c, JobServerNow(Connection()));
    if (!problem.isEmpty())
        FieldError(problem, dtpStartDay);
}

QStringList Tfrmjobschedule::JobsLosingTheSchedule(const QStringList &text) const
{
    // Named in the text: its name as a literal, as the script attaches it.
    const QString all = text.join(QLatin1Char('\n'));
    // Only jobs that had the schedule when it was loaded can lose it. The name is looked for with
    // its quotes, so 'Backup' is not found in 'Backup2'; letter case does not matter.
    QStringList jobs;
    for (const TScheduleJobRow &j : ScriptState().Jobs)
        if (j.WasChecked && !all.contains(QuoteSQLStr(j.Name), Qt::CaseInsensitive))
            jobs << j.Name;
    return jobs;
}

// Chooses the text to run: the source page as typed, a create script for a new schedule or for
// text mode, else an alter script with the differences. Except for the alter script, an existing
// schedule is dropped and made again, which m_recreated records for AfterExecute.
QStringList Tfrmjobschedule::BuildCompileScript()
{
    const bool source = SourceTabActive();
    m_recreated = !IsNew() && (SourceMode == smText || source);
    QStringList sql;
    if (source)
        sql = fraMemo->txtSQL->Lines()->SaveStrings();
    else if (IsNew() || SourceMode == smText)
        sql = BuildCreateScript();
    else
        sql = BuildAlterScript();
    // The user is asked only in a window, not in script output. The question names the current id
    // and the jobs the text would no longer attach.
    if (m_recreated && !ScriptMode()) {
        // The old schedule goes whatever uses it: the text attaches the jobs
        // again, and the new schedule has another id.
        QString question = QStringLiteral("ソースから作成すると、スケジュールを削除してから作成し直します。\r\n"
                                          "スケジュールには新しいIDが付きます (現在のID: ")
                           + txtID->text() + QStringLiteral(")。");
        const QStringList losing = JobsLosingTheSchedule(sql);
        if (!losing.isEmpty())
            question += QStringLiteral("\r\n次のジョブはソースに含まれていないため、このスケジュールが外れます:\r\n  ")
                        + losing.join(QStringLiteral("\r\n  "));
        question += QStringLiteral("\r\nよろしいですか？");
        // No is the default button. On refusal the flag is taken back before the abort, because
        // nothing was made again.
        if (Ask(question, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
            m_recreated = false;
            throw EAbort();
        }
    }
    // The text attaches the jobs again: the old schedule goes whatever uses it.
    return m_recreated ? RecreateInOneTransaction(ScheduleDropCall(ScriptState(), true), sql) : sql;
}

QStringList Tfrmjobschedule::DeleteScript() const
{
    // A schedule that jobs use is refused with the server's message rather
    // than taken from them unasked.
    return DatabaseLine() + QStringList{ScheduleDropCall(ScriptState(), false), kGo};
}

// Forced, unlike DeleteScript: from version 9 this text deletes a schedule that is in use, while
// the delete command leaves the refusal to the server.
QStringList Tfrmjobschedule::BuildDropScript() const
{
    return BuildScheduleScript(sskDrop, ScriptState());
}

QStringList Tfrmjobschedule::BuildScript(bool drop) const
{
    return drop ? BuildDropScript() : BuildCreateScript();
}

TfrmObjectEditor::TCompileRoad Tfrmjobschedule::CompileRoad() const
{
    // The script is one transaction of its own, which a failure rolls back:
    // the window then keeps what the user set. A re-create (drop, then the
    // text's batches, then the COMMIT) is one change: the first refused or
    // stopped batch ends it, rolled back, and the user is told how it ended.
    TCompileRoad road;
    road.WarnNothingChanged = true;
    // Must stay the same condition as m_recreated in BuildCompileScript. That text already holds
    // its own transaction, while the create and alter scripts rely on the commit put around them.
    if (!IsNew() && (SourceMode == smText || SourceTabActive())) {
        road.OwnTransaction = true;
        return road;
    }
    road.CommitAround = true;
    road.WaitForRunEnd = true;
    return road;
}

TfrmObjectEditor::TCompileNames Tfrmjobschedule::CompileNames() const
{
    // The preview names the schedule; its source history goes by the id,
    // which the script output reads it back with.
    TCompileNames n;
    n.Name = txtName->text();
    n.Kind = 117;
    // A new schedule has no id to file its history under; AfterExecute fills it in once the server
    // has given one.
    n.HistoryName = IsNew() ? QString() : txtID->text();
    return n;
}

void Tfrmjobschedule::AfterExecute(TCompileNames &names)
{
    // An altered schedule keeps its id, so there is nothing to look up. Only a new or re-created
    // one has an id the window does not know yet.
    if (!IsNew() && !m_recreated)
        return;
    const TScheduleScriptState state = ScriptState();
    TFDQuery *q = Connection()->OpenSQL(ScheduleIdQuery(state));
    const QString id = q->Eof() ? QString() : q->Fields(0)->AsString();
    q->Close();
    if (id.isEmpty()) {
        // The schedule was not created: the window keeps what was typed.
        if (IsNew())
            throw EAbort();
        return;
    }
    // The edit and the history name must both get the new id: captions, queries and later scripts
    // read it from txtID, and the caller files the history under the name changed here.
    txtID->setText(id);
    names.HistoryName = id;
}

bool Tfrmjobschedule::SourceTabActive() const
{
    // The page in front decides what is compiled, so CheckFields, BuildCompileScript and
    // CompileRoad all ask here and must see the same page during one compile.
    return pagObject->currentWidget() == tabSource;
}

TzkMemo *Tfrmjobschedule::SourceEditor() const
{
    return fraMemo->txtSQL;
}
