/*
 * Lists a connection's Agent jobs and schedules on two tabs, and opens, runs, enables, disables,
 * deletes and scripts the selected rows. The free functions build the statements and the last-run
 * text, and the window sends them. Reload fills both lists, jobs first, because before version 9
 * the schedules are read job by job from the job list. The rows carry what the commands need
 * later: ids in SubItems, sort keys in Data, the object type as ImageIndex. So the SubItems order
 * in the two loaders, the columns in Reload and the indexes the commands use must change together.
 */
#include "jobs/fjoblist.h"

#include "connection/fobject.h"
#include "connection/fobject_delete.h"
#include "connection/fobject_open.h"
#include "connection/fobject_script.h"
#include "connection/fscriptoption.h"
#include "controls/zkcomctrls.h"
#include "core/dsqlserver.h"
#include "core/zkactions.h"
#include "core/zkimagelist.h"
#include "core/zkoption.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_files.h"
#include "core/zksub_objtype.h"
#include "core/zksub_outcome.h"
#include "core/zksub_text.h"
#include "core/zkwaitcursor.h"
#include "jobs/fexecjob.h"
#include "jobs/fjob.h"
#include "jobs/fjob_script.h"
#include "jobs/fjobhistory.h"
#include "jobs/msdbscript.h"
#include "platform/db/db.h"
#include "platform/rtl/exceptions.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <exception>

// --- Statements -------------------------------------------------------------------

QString JobListSQL()
{
    // The category's Japanese name is looked up by its server name, which
    // sp_help_category gives; the table's second column is named as it
    // always was. The table's name is the list's own: a read stopped
    // before its drop leaves the table in the session, and the next read
    // drops it first, never a table of the user's.
    return QStringLiteral(
        "set nocount on if object_id('tempdb..#zkCategorytemp') is not null drop table #zkCategorytemp "
        "create table #zkCategorytemp (category_id int NOT NULL, ceatgory_type sysname NOT NULL, name "
        "sysname NOT NULL) "
        "insert into #zkCategorytemp (category_id, ceatgory_type, name) exec msdb.dbo.sp_help_category 'JOB' "
        "select job.name, SUSER_SNAME(job.owner_sid), Cat.name, job.enabled, job.date_created, "
        "jserv.last_run_date, jserv.last_run_time, job.description, job.job_id from msdb.dbo.sysjobs job "
        "inner join #zkCategorytemp Cat on job.category_id = Cat.category_id "
        "left outer join msdb.dbo.sysjobservers jserv  on job.job_id = jserv.job_id "
        "drop table #zkCategorytemp set nocount off ");
}

// From version 9 schedules stand on their own and one call lists them. Before that the call needs
// a job, so :JOBNAME must be set ahead of each Open, as LoadSchedules does.
QString JobScheduleListSQL(int DBVer)
{
    if (DBVer >= 9)
        return QStringLiteral("EXEC msdb.dbo.sp_help_schedule");
    return QStringLiteral("EXEC msdb.dbo.sp_help_jobschedule NULL, :JOBNAME");
}

namespace {

// Passes a job's script on, counting what went through (an empty script
// was not written) and noting a script made without the job's
// notifications, which the closing message names.
class TJobScriptWatch : public TCountingScriptSink
{
public:
    using TCountingScriptSink::TCountingScriptSink;
    void Write(const QString &text) override
    {
        // Once the notice has been seen the flag stays set, so later pieces of the same script are
        // not searched again.
        if (!m_withoutNotifications && text.contains(JobNotificationsUnreadText()))
            m_withoutNotifications = true;
        // The base class does the passing on and the counting that Empty() relies on; without this
        // call a good script would be reported as empty.
        TCountingScriptSink::Write(text);
    }
    // Meaningful only after the script has been written through this sink. RunScript makes a new
    // watch for each row, so the flag never carries over to the next job.
    bool WithoutNotifications() const { return m_withoutNotifications; }

private:
    bool m_withoutNotifications = false;
};

} // namespace

namespace {
// Begins with a comma because it is appended to a statement that already has at least one
// parameter.
QString EnabledText(bool enable)
{
    return enable ? QStringLiteral(", @enabled = 1") : QStringLiteral(", @enabled = 0");
}

// The id a row shows goes in as a number; an empty one names no schedule.
QString ScheduleIdNumber(const QString &id)
{
    // The id is put into the statement without quotes, so it has to pass through SqlNumber rather
    // than QuoteSQLStr.
    const QString number = SqlNumber(id, QStringLiteral("スケジュールのID"));
    // Without this stop an empty id would leave a hole in the statement, such as "@schedule_id =,
    // @enabled = 1".
    if (number.isEmpty())
        throw Exception(QStringLiteral("スケジュールのIDがありません。"));
    return number;
}
} // namespace

// Goes by the job's id, not its name; the caller takes it from SubItem 6 of the job row, which has
// no column.
QString JobEnableSQL(const QString &jobId, bool enable)
{
    return QStringLiteral("EXEC msdb.dbo.sp_update_job @job_id = ") + QuoteSQLStr(jobId) + EnabledText(enable);
}

// From version 9 the id alone names the schedule, and the name and job id are ignored. Before that
// the pair of job id and schedule name is used, and the schedule id is ignored. Callers pass all
// of them and leave the choice to this function.
QString ScheduleEnableSQL(int DBVer, const QString &scheduleId, const QString &scheduleName, const QString &jobId,
                          bool enable)
{
    if (DBVer >= 9)
        return QStringLiteral("EXEC msdb.dbo.sp_update_schedule @schedule_id =") + ScheduleIdNumber(scheduleId)
               + EnabledText(enable);
    // QuoteSQLStr supplies the quotes, so the N stands directly before its result to make a
    // Unicode literal; a Japanese name could otherwise be lost in the server's code page.
    return QStringLiteral("EXEC msdb.dbo.sp_update_jobschedule @job_id = ") + QuoteSQLStr(jobId)
           + QStringLiteral(", @name = N") + QuoteSQLStr(scheduleName) + EnabledText(enable);
}

// The version matters because the parameter that spares the job's schedules exists only from
// version 9 on.
QString JobDeleteSQL(const QString &jobId, int DBVer)
{
    QString sql = QStringLiteral("EXEC msdb.dbo.sp_delete_job @job_id = ") + QuoteSQLStr(jobId);
    // From version 9 the server by default also drops schedules that no other job uses. The 0
    // keeps them, so deleting a job leaves its schedules in the schedule list.
    if (DBVer >= 9)
        sql += QStringLiteral(", @delete_unused_schedule = 0");
    return sql;
}

// The arguments are positional, so the NULL holds the place of the parameter not used: the
// schedule's name from version 9 on, the job's name before. As in ScheduleEnableSQL, the version
// decides which of the ids and names are read.
QString ScheduleDeleteSQL(int DBVer, const QString &scheduleId, const QString &scheduleName, const QString &jobId,
                          bool deleteAttached)
{
    // The last argument is the force flag: with 0 the server refuses a schedule still attached to
    // a job, with 1 it detaches and deletes it.
    if (DBVer >= 9)
        return QStringLiteral("EXEC msdb.dbo.sp_delete_schedule ") + ScheduleIdNumber(scheduleId)
               + QStringLiteral(", NULL, ") + (deleteAttached ? QStringLiteral("1") : QStringLiteral("0"));
    return QStringLiteral("EXEC msdb.dbo.sp_delete_jobschedule ") + QuoteSQLStr(jobId) + QStringLiteral(", NULL, N")
           + QuoteSQLStr(scheduleName);
}

// Turns msdb's integer date and time, given as texts, into a readable one: "20240305" and "93015"
// give "2024/03/05 09:30:15".
QString JobLastRunText(const QString &date, const QString &time)
{
    // A job that has never run has the date 0, which is one character long, so it shows an empty
    // cell.
    if (date.size() != 8)
        return QString();
    QString t = time;
    // As an integer the time has lost its leading zeros: 93015 is 09:30:15 and 0 is midnight.
    // Without the padding the cuts below would take the wrong digits.
    while (t.size() < 6)
        t.prepend(QLatin1Char('0'));
    return date.mid(0, 4) + QLatin1Char('/') + date.mid(4, 2) + QLatin1Char('/') + date.mid(6, 2) + QLatin1Char(' ')
           + t.mid(0, 2) + QLatin1Char(':') + t.mid(2, 2) + QLatin1Char(':') + t.mid(4, 2);
}

// The same result as the text version for the integers the query gives. Values outside eight date
// digits or six time digits are handed to that version, which also turns the date 0 into an empty
// text.
QString JobLastRunText(int date, int time)
{
    // Written into place: the list shows one per job, thousands per load.
    if (date < 10000000 || date > 99999999 || time < 0 || time > 999999)
        return JobLastRunText(QString::number(date), QString::number(time));
    // The text starts uninitialized, so all 19 places must be written below: ten for the date, one
    // blank and eight for the time.
    QString text(19, Qt::Uninitialized);
    QChar *p = text.data();
    // Writes from the last digit back, which fills leading zeros by itself: the value 3 with count
    // 2 gives "03".
    const auto digits = [](QChar *at, int value, int count) {
        for (int i = count - 1; i >= 0; --i, value /= 10)
            at[i] = QChar(u'0' + value % 10);
    };
    digits(p, date / 10000, 4);
    p[4] = u'/';
    // Takes the month out of the middle: 20240305 / 100 is 202403, and its remainder by 100 is 3.
    digits(p + 5, date / 100 % 100, 2);
    p[7] = u'/';
    digits(p + 8, date % 100, 2);
    p[10] = u' ';
    digits(p + 11, time / 10000, 2);
    p[13] = u':';
    digits(p + 14, time / 100 % 100, 2);
    p[16] = u':';
    digits(p + 17, time % 100, 2);
    return text;
}

// --- The window ----------------------------------------------------------------------

namespace {
const QString kTitle = QStringLiteral("ジョブ情報");
const QString kEnabled = QStringLiteral("有効");
const QString kDisabled = QStringLiteral("無効");
// This number and kScheduleImage are more than icons: they are also passed as ObjectType when a
// window is opened and as the object kind when a script is made, so they cannot be changed for
// looks alone.
constexpr int kJobImage = 97;
constexpr int kScheduleImage = 117;

// Both the display and the commands' state depend on this text: SelectedWithState compares the
// cell with kEnabled and kDisabled. A value other than "1" reads as disabled.
QString StateText(const QString &flag)
{
    return flag == QLatin1String("1") ? kEnabled : kDisabled;
}

// The date columns of the lists: their texts follow the user's date format
// and read as no number, so they sort by keys kept in the item's Data (one
// per column, texts that order as the dates do; empty sorts first).
constexpr int kJobCreatedColumn = 4;
// These are positions in the column lists set by Reload, with the caption as column 0. If a column
// is moved there, these have to move with it.
constexpr int kJobLastRunColumn = 5;
constexpr int kScheduleCreatedColumn = 2;

// The fallback of CreatedKey. Fixed-width parts from year down to millisecond make the text order
// the same as the time order; an invalid value gives the empty key.
QString DateKey(const QDateTime &value)
{
    return value.isValid() ? value.toString(QStringLiteral("yyyyMMddHHmmsszzz")) : QString();
}

// The sort key of the last run, 14 digits without separators: 20240305 and 93015 give
// "20240305093015". Equal widths are what lets a plain text comparison order the keys by time.
QString LastRunKey(int date, int time)
{
    // A job that has never run gets the empty key and so stands before the others in ascending
    // order.
    if (date < 10000000 || date > 99999999)
        return QString();
    if (time < 0 || time > 999999)
        return QString::number(date) + QString::number(time).rightJustified(6, u'0');
    QString key(14, Qt::Uninitialized);
    QChar *p = key.data();
    // The date fills places 0 to 7 and the time 8 to 13, each from its last digit back, so a short
    // time such as 500 becomes "000500".
    for (int i = 7; i >= 0; --i, date /= 10)
        p[i] = QChar(u'0' + date % 10);
    for (int i = 13; i >= 8; --i, time /= 10)
        p[i] = QChar(u'0' + time % 10);
    return key;
}

// The key of a creation date: the ISO text of the stored value, which orders
// as the dates do and is read without building a QDateTime.
QString CreatedKey(const TField *created)
{
    // A null date has no text to order by; the empty key puts the row first in ascending order.
    if (created->IsNull())
        return QString();
    const QString iso = created->IsoText(3);
    return iso.isEmpty() ? DateKey(created->AsDateTime()) : iso;
}

// Installs a comparison for the given columns only. It depends on the rows' Data holding a string
// list made by DateKeys, with the key at the index of its column.
void SortDateColumns(TzkListView *list, const QList<int> &columns)
{
    list->OnCompare = [list, columns](int a, int b, int &result) {
        // SortID counts columns from 1 and is negative for descending order: -5 means column 4,
        // descending.
        const int column = std::abs(list->SortID()) - 1;
        // For other columns the result is left as it came, so the list's own comparison stands.
        if (!columns.contains(column))
            return;
        // value() gives an empty text when the list is too short, so a row without a key sorts as
        // an empty date instead of failing.
        const QString x = list->Item(a).Data.toStringList().value(column);
        const QString y = list->Item(b).Data.toStringList().value(column);
        const int order = x.compare(y);
        // Reduces the comparison to -1, 0 or 1, which can then be negated for descending order.
        result = (order > 0) - (order < 0);
        if (list->SortID() < 0)
            result = -result;
    };
}

// Builds the string list that SortDateColumns reads. The index in the list is the column, so
// columns without a key get an empty filler: columns 4 and 5 give six entries of which the first
// four are empty. The default -1 means there is no second key.
QVariant DateKeys(int column1, const QString &key1, int column2 = -1, const QString &key2 = QString())
{
    QStringList keys;
    keys.reserve(std::max(column1, column2) + 1);
    for (int c = 0; c <= std::max(column1, column2); ++c)
        keys << (c == column1 ? key1 : c == column2 ? key2 : QString());
    return keys;
}

QVariant ScheduleCreatedKey(const TField *created)
{
    return DateKeys(kScheduleCreatedColumn, CreatedKey(created));
}
} // namespace

TfrmJobList *TfrmJobList::ShowWindow(TfrmObject *AOwner)
{
    // The window is given the same loading path that a choice in the connection box takes, so both
    // set the captions and the statements alike.
    return ShowToolListWindow<TfrmJobList>(AOwner, kTitle, [](TfrmJobList *w) { w->cmbConnectionChange(); });
}

// Builds the commands, the tool menu, the two pages and the queries. The order matters in places:
// the actions exist before they are bound and put into the menu, and the signals that lead to a
// reload are connected after what they use has been made.
TfrmJobList::TfrmJobList(TfrmObject *AOwner)
    : TfrmToolList(AOwner, QStringLiteral("JOBLIST"))
{
    setObjectName(QStringLiteral("frmJobList"));
    setProperty("HelpContext", 50900);
    setWindowTitle(kTitle);
    resize(822, 523);
    QVBoxLayout *root = BuildFrame(QStringLiteral("ジョブ情報(&O)"));
    SetActionImage(actNew, kJobImage);
    actNew->setToolTip(QStringLiteral("新しいジョブ・スケジュールを作成します。"));
    actOpen->setToolTip(QStringLiteral("選択中のジョブ・スケジュールを開きます。"));
    actScript->setToolTip(QStringLiteral("選択したオブジェクトのスクリプトを出力します。"));
    actDelete->setToolTip(QStringLiteral("選択中のオブジェクトを削除します。"));
    actEnabled = AddAction("actEnabled", QStringLiteral("有効にする(&E)"), -1);
    actDisabled = AddAction("actDisabled", QStringLiteral("無効にする(&C)"), -1);
    actRun = AddAction("actRun", QStringLiteral("即時実行(&R)"), 28);
    actShowHist = AddAction("actShowHist", QStringLiteral("履歴(&H)"), 86);

    // Ties a command to its method and hands UpdateActions over with it, so the commands bound
    // here share one rule for being enabled.
    const auto handler = [this](QAction *a, void (TfrmJobList::*run)()) {
        BindCommand(
            a, [this, run] { (this->*run)(); }, [this] { UpdateActions(); });
    };
    handler(actNew, &TfrmJobList::mnuNewClick);
    handler(actOpen, &TfrmJobList::mnuOpenClick);
    handler(actScript, &TfrmJobList::mnuSaveClick);
    handler(actDelete, &TfrmJobList::mnuDelClick);
    handler(actEnabled, &TfrmJobList::mnuUnBrokenClick);
    handler(actDisabled, &TfrmJobList::mnuBrokenClick);
    handler(actRun, &TfrmJobList::mnuRunClick);
    handler(actShowHist, &TfrmJobList::actShowHistExecute);

    // The history button stands between refresh and exit.
    InsertCommandButton(actShowHist, actExit)->setObjectName(QStringLiteral("btnHist"));

    mnuTool->addAction(actNew);
    mnuTool->addAction(actOpen);
    mnuTool->addAction(actScript);
    QMenu *output = mnuTool->addMenu(actOutput->icon(), actOutput->text());
    output->addAction(actOutputToExcelFile);
    output->addAction(actOutputToClipboard);
    mnuTool->addAction(actShowHist);
    mnuTool->addAction(actDelete);
    // The menu shows the run command under a shorter text, so it needs an action of its own. The
    // two connections keep it a mere front: a click triggers actRun, and its enabled state follows
    // actRun's.
    QAction *mnuRun = mnuTool->addAction(actRun->icon(), QStringLiteral("実行(&R)"));
    connect(mnuRun, &QAction::triggered, actRun, &QAction::trigger);
    connect(actRun, &QAction::changed, mnuRun, [mnuRun, this] { mnuRun->setEnabled(actRun->isEnabled()); });
    mnuTool->addSeparator();
    mnuTool->addAction(actEnabled);
    mnuTool->addAction(actDisabled);

    pagJobList = new QTabWidget(this);
    pagJobList->setObjectName(QStringLiteral("pagJobList"));
    tabJob = new QWidget;
    tabJob->setObjectName(QStringLiteral("tabJob"));
    tabSchedule = new QWidget;
    tabSchedule->setObjectName(QStringLiteral("tabSchedule"));
    const auto page = [](QWidget *tab, TzkListView *list) {
        auto *l = new QVBoxLayout(tab);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(list);
    };
    lstJob = CreateList(tabJob, "lstJob");
    lstSchedule = CreateList(tabSchedule, "lstSchedule");
    SortDateColumns(lstJob, {kJobCreatedColumn, kJobLastRunColumn});
    SortDateColumns(lstSchedule, {kScheduleCreatedColumn});
    page(tabJob, lstJob);
    page(tabSchedule, lstSchedule);
    QIcon jobIcon, scheduleIcon;
    // Without a main form or its image list the tabs simply stay without icons.
    if (zkMainForm && zkMainForm->imgMain()) {
        jobIcon = zkMainForm->imgMain()->Icon(kJobImage);
        scheduleIcon = zkMainForm->imgMain()->Icon(kScheduleImage);
    }
    pagJobList->addTab(tabJob, jobIcon, QStringLiteral("ジョブ"));
    pagJobList->addTab(tabSchedule, scheduleIcon, QStringLiteral("スケジュール"));
    root->addWidget(pagJobList, 1);
    // Connected after both tabs are added, because adding the first tab to an empty QTabWidget
    // emits currentChanged already, and Reload would then run before the queries below exist.
    connect(pagJobList, &QTabWidget::currentChanged, this, [this] { RunSafely([this] { Reload(); }); });

    qryJob = new TFDQuery(this);
    qryJob->setObjectName(QStringLiteral("qryJob"));
    qrySchedule = new TFDQuery(this);
    qrySchedule->setObjectName(QStringLiteral("qrySchedule"));

    InitForm();
    CreateTaskButton();
    SetIcon(kJobImage);
    FillConnections(true);
    // The activated signal comes only from a choice by the user, so filling the box or setting its
    // index in code does not start a reload.
    connect(cmbConnection, &QComboBox::activated, this, [this] { RunSafely([this] { cmbConnectionChange(); }); });
}

// The list of the page in front. Open, enable, disable, delete and script output go through it,
// while run and history read lstJob directly.
TzkListView *TfrmJobList::List() const
{
    return JobPage() ? lstJob : lstSchedule;
}

QString TfrmJobList::ExcelListName() const
{
    return JobPage() ? QStringLiteral("JOB_LIST") : QStringLiteral("SCHEDULE_LIST");
}

// Counts as the job page also while the tab widget has not been created, so it can be asked early
// in construction.
bool TfrmJobList::JobPage() const
{
    return !pagJobList || pagJobList->currentWidget() != tabSchedule;
}

// Gives 0 without a connection, which the version checks then treat as older than 9.
int TfrmJobList::Version() const
{
    return Connection() ? Connection()->DBVer : 0;
}

bool TfrmJobList::SelectedWithState(const TzkListView *list, const QString &state)
{
    // Column 状態 is sub 2 in both lists.
    for (int i : list->SelectedItems())
        if (list->Item(i).SubItem(2) == state)
            return true;
    return false;
}

// Works out the enabled states from the page in front, its selection and the server version. The
// enable and disable commands can both be available at once when the selection mixes the two
// states.
void TfrmJobList::UpdateActions()
{
    const bool jobPage = JobPage();
    const bool any = List()->SelCount() > 0;
    // Before version 9 a schedule belongs to a job, so on the schedule page a new one needs at
    // least one job listed. From version 9, and for jobs, nothing is required.
    actNew->setEnabled(lstJob->ItemCount() > 0 || jobPage || Version() >= 9);
    // Only the active list's selection counts: the commands act on it.
    actOpen->setEnabled(any);
    actScript->setEnabled(any);
    actDelete->setEnabled(any);
    // One disabled row is enough; SetEnabled then sends the statement for the whole selection,
    // rows already enabled included.
    actEnabled->setEnabled(SelectedWithState(List(), kDisabled));
    actDisabled->setEnabled(SelectedWithState(List(), kEnabled));
    actRun->setEnabled(jobPage && SelectedWithState(lstJob, kEnabled));
    actShowHist->setEnabled(true);
}

// When the switch does not take place, the captions, statements and lists stay as they were.
void TfrmJobList::cmbConnectionChange()
{
    if (!SwitchToChosenConnection())
        return;
    TfrmObject *c = Connection();
    setWindowTitle(kTitle + QStringLiteral(" - ") + c->GetConnectInfo(QString(), QString(), true));
    SetTaskCaption(kTitle, c->GetConnectInfo(QString(), QString(), false));
    PrepareQueries();
    Reload();
}

// The schedule statement depends on the server version, so both texts are set again after a change
// of connection and before a load.
void TfrmJobList::PrepareQueries()
{
    qryJob->SetSQL(JobListSQL());
    qrySchedule->SetSQL(JobScheduleListSQL(Version()));
}

// Rebuilds both lists whichever page is in front, so changing the tab, the connection or a row's
// state all end in the same full read. Without a connection nothing is touched.
void TfrmJobList::Reload()
{
    TfrmObject *c = Connection();
    if (!c)
        return;
    TSQLWaitCursor wait;
    setWindowTitle(ToolCaption(kTitle, c));
    SetTaskCaption(kTitle, c->GetConnectInfo(QString(), QString(), false));
    // The button for a new object shows what it would create; since a tab change runs Reload, the
    // image follows the page.
    SetActionImage(actNew, JobPage() ? kJobImage : kScheduleImage);
    qryJob->SetConnection(c->dmSQLServer->Connection);
    qrySchedule->SetConnection(c->dmSQLServer->Connection);
    PrepareQueries();

    lstJob->ClearItems();
    // Column 0 shows the caption and column n the sub item n - 1, so the state in column 3 is sub
    // item 2. The job's id is sub item 6 and would need a column 7, which is why it stays
    // invisible.
    lstJob->SetColumns({{QStringLiteral("ジョブ名"), 160},
                        {QStringLiteral("所有者"), 100},
                        {QStringLiteral("カテゴリ"), 160},
                        {QStringLiteral("状態"), 50},
                        {QStringLiteral("作成日時"), 160, Qt::AlignRight},
                        {QStringLiteral("最終実行日"), 160, Qt::AlignRight},
                        {QStringLiteral("説明"), 200}});
    lstSchedule->ClearItems();
    // Only the last column differs: from version 9 a schedule can serve several jobs, before that
    // it has exactly one. The first four keep their places, so the sort column and the state are
    // found alike in both forms.
    if (Version() >= 9)
        lstSchedule->SetColumns({{QStringLiteral("スケジュール名"), 160},
                                 {QStringLiteral("ID"), 50},
                                 {QStringLiteral("作成日時"), 160, Qt::AlignRight},
                                 {QStringLiteral("状態"), 50},
                                 {QStringLiteral("割当済みジョブ"), 500}});
    else
        lstSchedule->SetColumns({{QStringLiteral("スケジュール名"), 160},
                                 {QStringLiteral("ID"), 50},
                                 {QStringLiteral("作成日時"), 160, Qt::AlignRight},
                                 {QStringLiteral("状態"), 50},
                                 {QStringLiteral("ジョブ名"), 160}});
    // The batches only read, their temporary table included; what the
    // server or the link did to the user's work the box's notices tell.
    RunListRead(c->dmSQLServer->Connection, [this] {
        // The jobs must come first: before version 9 LoadSchedules walks the rows of lstJob for
        // the names and ids it needs.
        LoadJobs();
        LoadSchedules();
    });
}

void TfrmJobList::LoadJobs()
{
    // The commit below ends the automatic transaction too: it begins again
    // ahead of the next statement.
    const TToolListLoad load(lstJob, qryJob);
    TEscapePoll escape;
    TFDConnection *connection = Connection()->dmSQLServer->Connection;
    // Taken before Open, so that work the user already had pending can be told apart from the
    // transaction the batch itself opens.
    const TFDWorkMark pending = connection->WorkMark();
    qryJob->Open();
    // The batch's temporary table leaves a transaction open under manual
    // commit; the list must not hold it. The user's work pending before
    // the read goes with it, and is told so. A refused commit is told
    // once the jobs read are listed.
    std::exception_ptr refused;
    // The refusal is only held here; thrown at once, it would leave the list empty although the
    // rows have been read from the server.
    try {
        const TCommitFirst commit(connection, QStringLiteral("ジョブ一覧の読み込み"), pending);
    } catch (const ECommitRefused &) {
        refused = std::current_exception();
    }
    // The field numbers below follow the select list of JobListSQL, from the name at 0 to the job
    // id at 8. Escape ends the loop and keeps the rows listed so far.
    for (; !qryJob->Eof(); qryJob->Next()) {
        if (escape.Pressed())
            break;
        const int lastDate = qryJob->Fields(5)->AsInteger();
        const int lastTime = qryJob->Fields(6)->AsInteger();
        TzkListItem item;
        item.Caption = qryJob->Fields(0)->AsString();
        item.ImageIndex = kJobImage;
        item.SubItems = {
            qryJob->Fields(1)->AsString(),
            TfrmJob::GetCatName_Ja(qryJob->Fields(2)->AsString()),
            StateText(qryJob->Fields(3)->AsString()),
            qryJob->Fields(4)->AsString(),
            JobLastRunText(lastDate, lastTime),
            qryJob->Fields(7)->AsString(),
            // The id is kept without a column: the statements go by it.
            qryJob->Fields(8)->AsString(),
        };
        const TField *created = qryJob->Fields(4);
        // The cells show the dates in display form, so the sort keys are stored beside them, made
        // from the raw values.
        item.Data = DateKeys(kJobCreatedColumn, CreatedKey(created), kJobLastRunColumn, LastRunKey(lastDate, lastTime));
        lstJob->AddItem(item);
    }
    // The statement has no ORDER BY, so the order on the screen comes from this sort once the rows
    // are in.
    lstJob->CustomSort();
    // Leaves only now that the jobs are listed and sorted. The exception also ends Reload's read,
    // so LoadSchedules does not run after it.
    if (refused)
        std::rethrow_exception(refused);
}

void TfrmJobList::LoadSchedules()
{
    const TToolListLoad load(lstSchedule, qrySchedule);
    TEscapePoll escape;
    // The two branches read different result sets: name, state and creation date stand at 2, 3 and
    // 14 here and one place lower in the older form. The id is field 0 in both.
    if (Version() >= 9) {
        qrySchedule->Open();
        for (; !qrySchedule->Eof(); qrySchedule->Next()) {
            if (escape.Pressed())
                break;
            TzkListItem item;
            item.Caption = qrySchedule->Fields(2)->AsString();
            item.ImageIndex = kScheduleImage;
            item.SubItems = {qrySchedule->Fields(0)->AsString(), qrySchedule->Fields(14)->AsString(),
                             StateText(qrySchedule->Fields(3)->AsString()), qrySchedule->Fields(16)->AsString()};
            item.Data = ScheduleCreatedKey(qrySchedule->Fields(14));
            lstSchedule->AddItem(item);
        }
        return;
    }
    // Before version 9 a schedule belongs to one job: the list is read job
    // by job, each row carrying its job's name and (without a column) id.
    for (int j = 0; j < lstJob->ItemCount(); ++j) {
        const TzkListItem job = lstJob->Item(j);
        qrySchedule->ParamByName(QStringLiteral("JOBNAME")).SetAsWideString(job.Caption);
        qrySchedule->Open();
        for (; !qrySchedule->Eof(); qrySchedule->Next()) {
            // Leaves the whole method, not just this job's loop, so one press of Escape stops the
            // remaining jobs as well.
            if (escape.Pressed())
                return;
            TzkListItem item;
            item.Caption = qrySchedule->Fields(1)->AsString();
            item.ImageIndex = kScheduleImage;
            // The job's id goes into sub item 4, past the last column. The older enable and delete
            // statements need it, because there a schedule is named by its job and its own name.
            item.SubItems = {qrySchedule->Fields(0)->AsString(), qrySchedule->Fields(13)->AsString(),
                             StateText(qrySchedule->Fields(2)->AsString()), job.Caption, job.SubItem(6)};
            item.Data = ScheduleCreatedKey(qrySchedule->Fields(13));
            lstSchedule->AddItem(item);
        }
        // Closed so that the next round can open the same query with another job's name.
        qrySchedule->Close();
    }
}

// --- New, open, run, history ------------------------------------------------------------

void TfrmJobList::mnuNewClick()
{
    // The object name is left unset, which is what differs from mnuOpenClick, where it names the
    // row to open.
    TOpenArgs args;
    if (JobPage()) {
        args.ObjectType = kJobImage;
        CreateRegisteredWindow(QStringLiteral("TfrmJob"), Connection(), args);
    } else {
        args.ObjectType = kScheduleImage;
        CreateRegisteredWindow(QStringLiteral("Tfrmjobschedule"), Connection(), args);
    }
}

void TfrmJobList::mnuOpenClick()
{
    TfrmObject *c = Connection();
    const bool jobPage = JobPage();
    TzkListView *list = List();
    ForEachSelectedRow(list, [list, c, jobPage](int item) {
        const TzkListItem &row = list->Item(item);
        TOpenArgs args;
        args.ObjectName = row.Caption;
        if (jobPage) {
            args.ObjectType = kJobImage;
            CreateRegisteredWindow(QStringLiteral("TfrmJob"), c, args);
        } else {
            args.ObjectType = kScheduleImage;
            // For a schedule the Schema field carries its id, as the caption alone need not be
            // unique.
            args.Schema = row.SubItem(0);
            CreateRegisteredWindow(QStringLiteral("Tfrmjobschedule"), c, args);
        }
    });
}

void TfrmJobList::mnuRunClick()
{
    if (lstJob->SelCount() == 0)
        return;
    TfrmObject *c = Connection();
    // A monitor that cannot open raises its silent abort: the loop ends and
    // the reload is left out.
    ForEachSelectedRow(lstJob, [this, c](int item) { new TfrmExecJOB(c, lstJob->Item(item).Caption); });
    Reload();
}

// Looks at the job list even while the schedule page is in front, so a single job selected there
// still decides whose history opens.
void TfrmJobList::actShowHistExecute()
{
    // One selected job: its history; else every job's.
    const QList<int> selected = lstJob->SelectedItems();
    new TfrmJobHistory(Connection(), selected.size() == 1 ? lstJob->Item(selected.first()).Caption : QString());
}

// --- Enable, disable, delete --------------------------------------------------------------

void TfrmJobList::mnuUnBrokenClick()
{
    SetEnabled(true);
}

void TfrmJobList::mnuBrokenClick()
{
    SetEnabled(false);
}

// Shared by the enable and disable commands. It asks first, runs one statement per selected row,
// reloads, and only then reports the rows that did not go through.
void TfrmJobList::SetEnabled(bool enable)
{
    TzkListView *list = List();
    if (list->SelCount() == 0)
        return;
    const bool jobPage = JobPage();
    const QString x = jobPage ? QStringLiteral("ジョブ") : QStringLiteral("スケジュール");
    // No is the default button, so pressing Enter by habit changes nothing.
    if (ShowAppMessage(x + (enable ? QStringLiteral("を有効にしますか？") : QStringLiteral("を無効にしますか？")),
                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
        != IDYES)
        return;
    TfrmObject *c = Connection();
    const int version = Version();
    // The changes stay in the session's transaction, with its XACT_ABORT
    // off: a refusal undoes only its own.
    const TRowRunReport report = RunOnSelectedRows(
        list,
        [&](int item) {
            const TzkListItem &row = list->Item(item);
            if (jobPage)
                c->ExecuteSQL(JobEnableSQL(row.SubItem(6), enable));
            else
                c->ExecuteSQL(ScheduleEnableSQL(version, row.SubItem(0), row.Caption, row.SubItem(4), enable));
        },
        {}, false, c->dmSQLServer->Connection);
    // The lists show what the server holds now, also after a refusal.
    Reload();
    // The report was filled before the reload, so it can still be shown after the rows it speaks
    // of have been replaced.
    if (report.AllDone())
        return;
    const QString state = enable ? QStringLiteral("有効") : QStringLiteral("無効");
    ShowRowRunSummary(report, RowRunTexts(x, StateVerb(state)));
}

void TfrmJobList::mnuDelClick()
{
    TzkListView *list = List();
    if (list->SelCount() == 0)
        return;
    TfrmObject *c = Connection();
    const int version = Version();
    const bool jobPage = JobPage();
    const QString x = jobPage ? QStringLiteral("ジョブ") : QStringLiteral("スケジュール");
    // Unchecked at first: a schedule other jobs use stays unless asked.
    bool attached = false;
    // Starts from the remembered option; the message box writes the user's choice back through the
    // pointer in the check item.
    bool ignore = zkOption.DelErr;
    TzkCheckList checks;
    // Offered only where the statement can use it. For jobs, and before version 9, attached stays
    // false and is not read.
    if (!jobPage && version >= 9)
        checks << TzkCheckItem{QStringLiteral("ジョブにアタッチされたスケジュールを削除する"), &attached};
    checks << TzkCheckItem{QStringLiteral("削除時のエラーを無視する"), &ignore};
    const auto rowName = [](const TzkListItem &row) { return row.Caption; };
    const int answer =
        ShowCheckMessage(TargetQuestion(x + QStringLiteral("を削除しますか？"), SelectedRowNames(list, rowName)),
                         MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, checks);
    // Stored before the answer is looked at, so the check mark is remembered even when the user
    // declines the deletion.
    zkOption.DelErr = ignore;
    if (answer != IDYES)
        return;
    TRowDeleteOptions options;
    options.IgnoreErrors = ignore;
    options.RaiseWhenLastRow = true;
    options.RowName = rowName;
    const TRowDeleteResult result =
        DeleteSelectedRows(list, c->dmSQLServer->Connection, options, [&](int, const TzkListItem &row) {
            // The rows give what the statements need: sub item 6 is the job's id; for a schedule
            // sub item 0 is its own id, and sub item 4 the job's id, which only the older
            // statement uses.
            if (jobPage)
                c->ExecuteSQL(JobDeleteSQL(row.SubItem(6), version));
            else
                c->ExecuteSQL(ScheduleDeleteSQL(version, row.SubItem(0), row.Caption, row.SubItem(4), attached));
        });
    ShowDeleteCompletion(result, x + QStringLiteral("が削除されました。"), x);
}

// --- Script output -------------------------------------------------------------------

void TfrmJobList::mnuSaveClick()
{
    QString path, nameTable;
    if (!TfrmScriptOption::ShowWindow(Connection(), path, nameTable))
        return;
    RunScript(path);
}

// Writes the scripts of the selected rows of the page in front, into one file or one per row. A
// row that fails is noted in the report, and the closing message gathers the report and the extra
// sections.
void TfrmJobList::RunScript(const QString &path)
{
    TfrmObject *c = Connection();
    // A copy, so the whole run keeps one set of options even if the shared ones change meanwhile.
    const TScriptOption options = ScriptOption;
    // One file for every script: a folder (the target's default) cannot be
    // written as one.
    if (options.OneScript
        && (path.trimmed().isEmpty() || path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\'))
            || QFileInfo(path).isDir())) {
        ShowAppMessage(QStringLiteral("スクリプトを一つにまとめる時は、出力先にファイル名を指定して下さい。\r\n")
                           + QDir::toNativeSeparators(path),
                       MB_ICONWARNING);
        return;
    }
    TSQLWaitCursor wait;
    TToolScriptFiles files(path, options.OneScript, options.SameName);
    TzkListView *list = List();
    TRowRunReport report;
    // The whole selection counts as the total, also when Escape ends the run before its last row.
    report.Total = list->SelCount();
    TRowRunSection unread{QStringLiteral("通知設定を読み込めなかったジョブ（通知を含めずに出力しました）："), {}, {}};
    // A schedule's file carries its id.
    const auto fileNameOf = [](const TzkListItem &row) {
        // Schedules can share a name, so the id keeps their files apart: a schedule "Nightly" with
        // id 12 goes to "Nightly(ID_12)".
        return row.ImageIndex == kJobImage ? row.Caption
                                           : row.Caption + QStringLiteral("(ID_") + row.SubItem(0) + QLatin1Char(')');
    };
    const auto foldersOf = [&options](const TzkListItem &row) {
        return options.Dir ? QStringList{ObjTypeToName(row.ImageIndex)} : QStringList{};
    };
    // The names of the whole selection are reserved before the first file is opened. Reserving and
    // opening use the same two lambdas; if they differed, a row would be written under a name that
    // was never reserved.
    for (int item : list->SelectedItems())
        files.Reserve(foldersOf(list->Item(item)), fileNameOf(list->Item(item)));
    // ForEachSelectedRow gives false when it was stopped early, hence the negation.
    report.Escaped = !ForEachSelectedRow(list, [&](int item) {
        const TzkListItem &row = list->Item(item);
        const int kind = row.ImageIndex;
        const bool job = kind == kJobImage;
        const QString fileName = fileNameOf(row);
        const QStringList folders = foldersOf(row);
        // A schedule's script is found by its id.
        const QString objectName = job ? row.Caption : row.SubItem(0);
        files.WriteRow(report, row.Caption, [&](QString &error) {
            // Sits between the script maker and the file, so the row's outcome can be judged by
            // what really passed through.
            TJobScriptWatch watch(files.Open(files.FileOf(folders, fileName)));
            bool written = c->OutputScript(kind, QString(), QString(), objectName, watch, QString(), QString(),
                                           options.Drop, QString(), &error);
            // A script maker that reports success but wrote nothing counts as a failed row, with a
            // text of its own as the reason.
            if (written && watch.Empty()) {
                written = false;
                error = EmptyScriptText();
            }
            // Noted only for scripts that were written; a failed row is already in the report with
            // its error.
            if (written && watch.WithoutNotifications())
                unread.Names << row.Caption;
            return written;
        });
    });
    // Has to come before the completion message, which takes the clash and loss sections from the
    // finished files.
    files.Finish(report);
    ShowScriptCompletion(report, {files.ClashSection(), unread, files.LostSection()});
}
