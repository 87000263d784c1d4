/*
 * Shows the current locks of a SQL Server connection and analyses trace files for lock and
 * deadlock statistics, on two tabs of one window. On the lock tab, Reload logs on through
 * Connection2, runs the text from LockListSQL and fills lstLock; picking a row makes
 * lstLockSelectItem read that process's statement into lstCursor. On the statistics tab,
 * actExecExecute turns trace files into lstLockStats rows through LockStatsSQL, and picking one
 * makes LoadLockHistory run LockHistorySQL and keep what LockHistoryMatches accepts. Both halves
 * share m_refreshing, which silences selection events while lists are refilled. ShowWindow creates
 * the window, shows it and only then calls Start, which does the first read.
 */
#include "tools/flock.h"

#include "admin/ftoollist.h"
#include "connection/fobject.h"
#include "connection/fobject_open.h"
#include "controls/toollistexport.h"
#include "controls/zkcomctrls.h"
#include "core/dsqlserver.h"
#include "core/zkactions.h"
#include "core/zkapp.h"
#include "core/zkimagelist.h"
#include "core/zkoption.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_files.h"
#include "core/zksub_text.h"
#include "core/zkwaitcursor.h"
#include "platform/db/db.h"
#include "platform/rtl/exceptions.h"
#include "sqleditor/zksub_parse.h"
#include "tools/fsession.h"
#include "tools/tracesession.h"

#include <QAction>
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTimer>
#include <QTimeEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>
#include <cmath>
#include <exception>

namespace {

const QString kTitle = QStringLiteral("ロック情報");
// Must equal the text of the first entry in the database box, because LockDatabaseFiltered
// recognises "no filter" by comparing with it.
const QString kAllDatabases = QStringLiteral("(すべて)");
const QString kRightsMessage = QStringLiteral("権限が不足している為、情報を表示する事が出来ません。");
// The same text is written as a literal inside LockStatsSQL for deadlocks whose object has no
// name. LoadLockHistory compares captions with this constant to leave such rows out of its name
// list, so the two must change together.
const QString kUnknownObject = QStringLiteral("(不明)");
const QColor kRequestColor(255, 0, 0);
const QColor kDeadlockColor(255, 0, 0);
// Counted with the caption as column 0. The matching sub-item is one lower, so column 7 is
// SubItem(6), the request mode.
constexpr int kRequestColumn = 7;
// Besides choosing the icon, this index marks a history row as a deadlock: the drawing handlers of
// lstLockDetail compare ImageIndex with it to paint the row red. No other kind of history row may
// share the number.
constexpr int kImageDeadlock = 114;
constexpr int kImageLock = 6;
constexpr int kImageStatement = 10;

// syslockinfo's documented codes: rsc_type from 1, req_mode from 0.
const std::array<const char *, 10> kResourceTypes = {"",     "DB",  "FILE",   "INDEX", "TABLE",
                                                     "PAGE", "KEY", "EXTENT", "RID",   "APPLICATION"};
// The position is the code itself, so the order must not change and a new entry goes at the end.
// Code 5 gives 排他, code 21 gives X_X. Code 0 has an empty label, which also keeps its cell from
// being drawn in red.
const std::array<const char *, 22> kRequestModes = {
    "",          "ｽｷｰﾏ安定度",    "ｽｷｰﾏ修正",      "共有",          "更新", "排他", "共有ｲﾝﾃﾝﾄ", "更新ｲﾝﾃﾝﾄ",
    "排他ｲﾝﾃﾝﾄ", "共有更新ｲﾝﾃﾝﾄ", "共有排他ｲﾝﾃﾝﾄ", "更新排他ｲﾝﾃﾝﾄ", "BU",   "S_S",  "S_U",       "I_N",
    "I_S",       "I_U",           "I_X",           "X_S",           "X_U",  "X_X"};

// Gives an empty icon when there is no main form or it has no image list, so the window can be
// built without either.
QIcon mainImage(int index)
{
    return zkMainForm && zkMainForm->imgMain() ? zkMainForm->imgMain()->Icon(index) : QIcon();
}

QString quotedPath(const QString &file)
{
    // N: a folder or file name may hold any character.
    return QLatin1Char('N') + QuoteSQLStr(file);
}

// Each CR LF pair becomes one space, so "a\r\nb" turns into "a b"; a lone CR or LF stays as it is.
// The text arrives by value, so the caller keeps its unchanged copy for the clipboard.
QString oneLine(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    return text;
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

// Common settings of the lists here: report view, whole-row selection, no editing. Only multiple
// selection differs, and lists that act on the first selected row are created with it off.
TzkListView *reportList(QWidget *parent, const char *name, bool multi)
{
    auto *l = new TzkListView(parent);
    l->setObjectName(QLatin1String(name));
    l->SetViewStyle(vsReport);
    l->SetMultiSelect(multi);
    l->SetRowSelect(true);
    l->SetReadOnly(true);
    return l;
}

// The history list: its copy command (Ctrl+C, the edit menu) is the SQL
// copy.
class TLockDetailList : public TzkListView
{
public:
    using TzkListView::TzkListView;
    // While this is empty the list keeps its ordinary copy command. The window's constructor sets
    // it once the copy action exists.
    std::function<void()> OnEditCopy;
    void EditCopy() override
    {
        if (OnEditCopy)
            OnEditCopy();
        else
            TzkListView::EditCopy();
    }
};

// Pairs BeginUpdate with EndUpdate on every way out of a scope, including early returns and
// exceptions; a list left without its EndUpdate would stay in update mode. It doesn't own the
// list, which must outlive it.
class TUpdateGuard
{
public:
    explicit TUpdateGuard(TzkListView *list)
        : m_list(list)
    {
        m_list->BeginUpdate();
    }
    ~TUpdateGuard() { m_list->EndUpdate(); }
    // A copy would call EndUpdate a second time for one BeginUpdate, hence no copying or
    // assignment.
    TUpdateGuard(const TUpdateGuard &) = delete;
    TUpdateGuard &operator=(const TUpdateGuard &) = delete;

private:
    TzkListView *m_list;
};

} // namespace

// --- Current locks -------------------------------------------------------------------

QString LockResourceTypeLabel(int code)
{
    // Codes start at 1, so the index is one lower: 1 gives the empty entry, 2 gives "DB", 10 gives
    // "APPLICATION". A code outside 1 to 10 is shown as its number, for example "11", so an
    // unknown type remains visible.
    if (code >= 1 && code <= int(kResourceTypes.size()))
        return QString::fromUtf8(kResourceTypes[size_t(code - 1)]);
    return QString::number(code);
}

QString LockRequestModeLabel(int code)
{
    // Here the code is the index without any shift. Anything outside 0 to 21 comes back as digits,
    // so 22 shows "22" instead of reading past the table.
    if (code >= 0 && code < int(kRequestModes.size()))
        return QString::fromUtf8(kRequestModes[size_t(code)]);
    return QString::number(code);
}

bool LockNamesInOwnDatabase(const QString &productVersion)
{
    // Works on the dotted version text: "10.50.1600.1" has major 10 and passes, "9.00.3042.00"
    // passes on its third part, "9.00.1399.06" does not. Missing parts count as 0, and text
    // without a leading number, such as the empty string ProductVersion returns after a failed
    // read, gives false, which selects the form of object_name that older servers accept.
    const QStringList parts = productVersion.trimmed().split(QLatin1Char('.'));
    bool ok = false;
    const int major = parts.value(0).toInt(&ok);
    if (!ok)
        return false;
    if (major >= 10)
        return true;
    // SQL Server 2005 takes the database argument from its SP2.
    return major == 9 && parts.value(2).toInt() >= 3042;
}

bool LockDatabaseFiltered(int index, const QString &text)
{
    // No filter needs both the first position and the all-databases text. A real database standing
    // first in the box still filters, and so does one that happens to bear that text further down.
    return index != 0 || text != kAllDatabases;
}

QString LockListSQL(bool filtered, bool namesInOwnDatabase)
{
    // Without the database argument object_name looks in the logon
    // database: another database's lock would get a stranger's name.
    const QString name = namesInOwnDatabase
                             ? QStringLiteral("object_name(l.rsc_objid, l.rsc_dbid)")
                             : QStringLiteral("case when l.rsc_dbid = db_id() then object_name(l.rsc_objid) end");
    // Reload reads this result by position, so the column order is a contract: 0 process, 1 login,
    // 2 machine, 3 program, 4 command, 5 object, 6 type, 7 mode, 8 blocking process, 9 waiting
    // time, 10 database. The outer join keeps locks whose process has no sysprocesses row.
    // Grouping folds locks that look alike into one line and sums their waiting time, and the
    // object expression has to be repeated in the group by exactly as selected. The DATABASE
    // parameter exists only in the filtered form.
    return QStringLiteral("select l.req_spid, rtrim(p.loginame) as loginname, rtrim(p.hostname) as hostname, "
                          "rtrim(p.program_name) as program_name, p.cmd, ")
           + name
           + QStringLiteral(" as objectname, l.rsc_type, l.req_mode, p.blocked, sum(p.waittime), db_name(rsc_dbid) "
                            "from master.dbo.syslockinfo l with (NOLOCK) left outer join master.dbo.sysprocesses p "
                            "on p.spid = l.req_spid ")
           + (filtered ? QStringLiteral("where db_name(rsc_dbid) = :DATABASE ") : QString())
           + QStringLiteral("group by l.req_spid, rtrim(p.loginame), rtrim(p.hostname), rtrim(p.program_name), "
                            "p.cmd, ")
           + name + QStringLiteral(", l.rsc_type, l.req_mode, p.blocked, db_name(rsc_dbid) ")
           + QStringLiteral("order by l.req_spid ");
}

// --- Statistics and history ----------------------------------------------------------

QString LockStatsSQL(const QStringList &files, TLockStatsKind kind, bool showSysObj)
{
    // Without files there is nothing to select from, so the result is an empty text and not a
    // broken statement. The callers return before they get here with an empty list.
    if (files.isEmpty())
        return QString();
    QString sql;
    // Every file adds one or two inner selects, joined by union all inside a single outer select
    // that merges the files. Two files with kind All give four inner selects: lock and deadlock of
    // file 0, then lock and deadlock of file 1. The running number in the alias keeps the sources
    // apart.
    for (int n = 0; n < files.size(); ++n) {
        const QString path = quotedPath(files[n]);
        const QString alias = QStringLiteral("lock") + QString::number(n) + QLatin1Char(' ');
        sql += n == 0 ? QStringLiteral("select EventName, ObjectName, Sum(LockCount) LockCount, "
                                       "min(FirstStartDate) FirstStartDate, max(LastStartDate) LastStartDate, "
                                       "avg(Average) Average, IsDeadLock from (")
                      : QStringLiteral(" union all ");
        // Lock events need a real object, hence ObjectID > 0. An id that the connection's current
        // database can't resolve gives a null name, and actExecExecute drops such rows when it
        // fills the list.
        if (kind != TLockStatsKind::DeadLock) {
            sql += QStringLiteral("select case EventClass "
                                  "when 24 then N'ロック:取得' "
                                  "when 26 then N'ロック:キャンセル' "
                                  "when 27 then N'ロック:タイムアウト' "
                                  "when 60 then N'ロック:エスカレーション' "
                                  "else cast(null as varchar) "
                                  "end EventName "
                                  ",object_name(ObjectID) ObjectName "
                                  ",count(*) LockCount "
                                  ",min(StartTime) FirstStartDate "
                                  ",max(StartTime) LastStartDate "
                                  ",avg(Duration) Average "
                                  ", 0 as IsDeadLock "
                                  ",objectpropertyex(ObjectID, 'IsMSShipped') IsSysObj "
                                  "from ::fn_trace_gettable(")
                   + path + QStringLiteral(", 1) ") + alias
                   + QStringLiteral("group by ObjectID, EventClass "
                                    "having ObjectID > 0 and EventClass in (24, 26, 27, 60) ");
        }
        // The joint between the two selects of one file is needed only when both are written; with
        // Lock or DeadLock alone it would leave a dangling union all.
        if (kind == TLockStatsKind::All)
            sql += QStringLiteral(" union all ");
        // Both deadlock event classes get the same label, so the outer grouping adds them up: 2
        // events of class 25 and 3 of class 59 on one object become a single row with 5. Unlike
        // ordinary locks, an object without a name is kept, under a fixed text.
        if (kind != TLockStatsKind::Lock) {
            sql += QStringLiteral("select N'デッドロック' EventName "
                                  ",isnull(object_name(ObjectID), N'(不明)') ObjectName "
                                  ",count(*) LockCount "
                                  ",min(StartTime) FirstStartDate "
                                  ",max(StartTime) LastStartDate "
                                  ",avg(Duration) Average "
                                  ", 1 as IsDeadLock "
                                  ",objectpropertyex(ObjectID, 'IsMSShipped') IsSysObj "
                                  "from ::fn_trace_gettable(")
                   + path + QStringLiteral(", 1) ") + alias
                   + QStringLiteral("group by ObjectID, EventClass "
                                    "having EventClass in (25, 59) ");
        }
    }
    // IsSysObj joins the grouping only when system objects are hidden, because having may refer
    // only to grouped or aggregated columns. The numbers in order by are positions: 3 is
    // LockCount, most frequent first, and 4 is FirstStartDate, which breaks ties.
    sql += showSysObj ? QStringLiteral(") stat group by ObjectName, EventName, IsDeadLock order by 3 desc, 4")
                      : QStringLiteral(") stat group by ObjectName, EventName, IsDeadLock, IsSysObj "
                                       "having IsSysObj = 0 order by 3 desc, 4");
    return sql;
}

QString LockHistorySQL(const QStringList &files, int version)
{
    // Same rule as in LockStatsSQL: no files, no statement.
    if (files.isEmpty())
        return QString();
    // Japanese names and statements survive only as nvarchar.
    const QString text = version >= 9 ? QStringLiteral("nvarchar(max)") : QStringLiteral("nvarchar(4000)");
    QString sql;
    // Per file, one select for statement events and one for lock events. Both must deliver the
    // same nine columns in the same order for union all, so statements carry a null ObjectName and
    // locks a null TextData. IsLock and IsDeadLock tell the two sorts apart afterwards.
    for (int i = 0; i < files.size(); ++i) {
        const QString path = quotedPath(files[i]);
        const QString n = QString::number(i);
        sql += i == 0 ? QStringLiteral("select * from (") : QStringLiteral(" union all ");
        // The branches of this case and the class list in the where below go together: a class
        // added to only one of them would either never appear or appear with a null name. The same
        // holds for the lock select further down.
        sql += QStringLiteral("select case EventClass "
                              "when 12 then 'SQL:BatchCompleted' "
                              "when 13 then 'SQL:BatchStarting' "
                              "when 40 then 'SQL:StmtStarting' "
                              "when 41 then 'SQL:StmtCompleted' "
                              "when 42 then 'SP:Starting' "
                              "when 43 then 'SP:Completed' "
                              "when 44 then 'SP:StmtStarting' "
                              "when 45 then 'SP:StmtCompleted' "
                              "else cast(null as varchar(8000)) "
                              "end EventName "
                              ",SPID "
                              ",cast(null as varchar(8000)) ObjectName "
                              ",cast(TextData as ")
               + text
               + QStringLiteral(") as TextData "
                                ",StartTime "
                                ",EndTime "
                                ",Duration "
                                ",0 as IsLock "
                                ",0 as IsDeadLock "
                                "from ::fn_trace_gettable(")
               + path + QStringLiteral(", 1) stmt") + n
               + QStringLiteral(" where EventClass in (12, 13, 40, 41, 42, 43, 44, 45)"
                                " union all "
                                "select case EventClass "
                                "when 23 then 'Lock:Released' "
                                "when 24 then 'Lock:Acquired' "
                                "when 25 then 'Lock:Deadlock' "
                                "when 26 then 'Lock:Cancel' "
                                "when 27 then 'Lock:Timeout' "
                                "when 59 then 'Lock:Deadlock Chain' "
                                "when 60 then 'Lock:Escalation' "
                                "else cast(null as varchar(8000)) "
                                "end EventName "
                                ",SPID "
                                ",object_name(ObjectID) ObjectName "
                                ",cast(null as ")
               + text
               + QStringLiteral(") TextData "
                                ",StartTime "
                                ",EndTime "
                                ",Duration "
                                ",1 as IsLock "
                                ",case when EventClass in (25, 59) then 1 else 0 end as IsDeadLock "
                                "from ::fn_trace_gettable(")
               + path + QStringLiteral(", 1) loc") + n
               + QStringLiteral(" where EventClass in (23, 24, 25, 26, 27, 59, 60) and ObjectID > 0 ");
    }
    // Position 5 is StartTime, so the newest event comes first.
    sql += QStringLiteral(") detail order by 5 desc");
    return sql;
}

QString LockThousands(qint64 value)
{
    // Zero is shown as an empty cell, which also applies to the milliseconds built from this.
    if (value == 0)
        return QString();
    const bool negative = value < 0;
    QString digits = QString::number(negative ? -value : value);
    // Commas go in from the right so that positions further left stay valid. For 1234567 the first
    // goes in at 4, giving "1234,567", the second at 1, giving "1,234,567". With three digits or
    // fewer the loop doesn't run. The sign is set aside first, so -123456 becomes "-123,456"
    // without a comma after the minus.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char(','));
    return negative ? QLatin1Char('-') + digits : digits;
}

QString LockMilliseconds(double duration, int version)
{
    // Durations in traces count microseconds from SQL Server 2005 (version 9) on and milliseconds
    // before. 2500000 on version 9 gives "2,500", while 2500 on version 8 gives the same. The
    // fraction is cut off, not rounded, so 999 microseconds become 0 and thus an empty cell.
    const double ms = version >= 9 ? duration / 1000.0 : duration;
    return LockThousands(qint64(std::trunc(ms)));
}

bool LockHistoryMatches(const QStringList &upperNames, const QString &objectName, const QString &textData)
{
    // The names must already be in upper case; only the event's own values are converted here. An
    // object has to equal a name in full, and an empty object never counts as a match.
    const QString object = objectName.toUpper();
    if (!object.isEmpty() && upperNames.contains(object))
        return true;
    if (textData.isEmpty())
        return false;
    // Taking out comments and what follows the first statement never adds
    // a name: a text that names none as it is needs no cleaning.
    const QString whole = textData.toUpper();
    // Looks for a name anywhere in the text, so ORDERS is also found within ORDERS_OLD. Empty
    // names are skipped because every text contains the empty string, which would let all events
    // through.
    const auto names = [&upperNames](const QString &text) {
        for (const QString &name : upperNames)
            if (!name.isEmpty() && text.contains(name))
                return true;
        return false;
    };
    if (!names(whole))
        return false;
    // A text that names the object only in a comment passes the cheap test above and must fail
    // here, so it is searched again after cleaning. The stripping works on single lines, which is
    // why the text is split and joined again around it.
    QStringList lines = whole.split(QStringLiteral("\r\n"));
    StripSqlComments(lines, true);
    return names(lines.join(QStringLiteral("\r\n")));
}

// --- The window ---------------------------------------------------------------------

TfrmLock *TfrmLock::ShowWindow(TfrmObject *AOwner, const QString &Database)
{
    // Abort leaves by an exception that RunSafely swallows without a message, so a caller that
    // gets a result gets a window. The second check keeps one lock window for each owner and
    // caption.
    if (!AOwner)
        Abort();
    if (zkMainForm && zkMainForm->FindWindow(staticMetaObject, ToolWindowCaption(kTitle, AOwner), true, AOwner))
        Abort();
    auto *w = new TfrmLock(AOwner, Database);
    // The window is on screen before its first read. If that read fails, for instance at logon,
    // the window is closed and the error passed on, so no empty window stays behind.
    try {
        w->ShowMDIChild();
        w->Start();
    } catch (...) {
        w->Close();
        throw;
    }
    return w;
}

// Builds the controls and wires them up, but reads no locks; that is left to Start. The order
// matters: actions come before the menus and buttons that show them, lists before their handlers,
// and the box and tab signals are connected last so that filling doesn't trigger a read. The
// database name is trimmed, so a blank one counts as none.
TfrmLock::TfrmLock(TfrmObject *AOwner, const QString &Database)
    : TzkForm(ToolWindowOwner(AOwner))
    , m_database(Database.trimmed())
{
    if (AOwner && OwnerForm() != AOwner)
        SetOwnerForm(AOwner);
    // The two dialogs sit in function members and are handed on as arguments to the export and
    // trace-file helpers, so those code paths don't call a dialog directly.
    AskExcelFile = [](QWidget *owner, QString &fileName) { return ShowExcelSaveDialog(owner, fileName); };
    PickFolder = [this](const QString &start) {
        return QFileDialog::getExistingDirectory(this, QStringLiteral("トレースファイル格納フォルダの選択"), start);
    };
    setObjectName(QStringLiteral("frmLock"));
    setWindowTitle(kTitle);
    resize(1150, 600);

    actList = new TzkActionList(this, QStringLiteral("actList"));
    // A negative image number leaves the action without an icon, and an empty hint leaves its
    // default tooltip.
    const auto action = [this](const char *name, const QString &caption, int image, const QString &hint) {
        QAction *a = actList->Add(QLatin1String(name), caption);
        if (image >= 0)
            a->setIcon(mainImage(image));
        if (!hint.isEmpty()) {
            a->setToolTip(hint);
            a->setStatusTip(hint);
        }
        return a;
    };
    actExec = action("actExec", QStringLiteral("解析(&E)"), 28, QStringLiteral("トレースファイルを解析します。"));
    actSelectFolder = action("actSelectFolder", QStringLiteral("選択(&D)"), 72,
                             QStringLiteral("トレースファイル格納フォルダを選択します。"));
    actReload =
        action("actReload", QStringLiteral("最新(&R)"), 16, QStringLiteral("リストの内容を最新の状態に変更します。"));
    actExit = action("actExit", QStringLiteral("終了(&X)"), 42, QStringLiteral("画面を閉じます。"));
    actKill = action("actKill", QStringLiteral("切断 (&D)"), 41, QStringLiteral("選択したセッションを切断します。"));
    actOutputToExcelFile = action("actOutputToExcelFile", QStringLiteral("Excel出力(&E)"), 44, QString());
    actOutputToClipboard = action("actOutputToClipboard", QStringLiteral("クリップボード出力(&C)"), 21, QString());
    // Every bound command refreshes the enabled states first and then asks whether it may run,
    // since a shortcut can fire while the shown state is out of date. Exceptions of the command
    // end in RunSafely.
    const auto bind = [this](QAction *a, std::function<void()> run) {
        actList->SetOnExecute(a, [this, a, run = std::move(run)] {
            UpdateActions();
            if (a->isEnabled())
                RunSafely(run);
        });
        actList->SetOnUpdate(a, [this] { UpdateActions(); });
    };
    bind(actExec, [this] { actExecExecute(); });
    bind(actSelectFolder, [this] { actSelectFolderExecute(); });
    bind(actReload, [this] { Reload(); });
    bind(actKill, [this] { actKillExecute(); });
    bind(actOutputToExcelFile, [this] { actOutputToExcelFileExecute(); });
    bind(actOutputToClipboard, [this] { actOutputToClipboardExecute(); });
    // Closing is bound directly, without a state check, so it works on both tabs.
    actList->SetOnExecute(actExit, [this] { Close(); });

    mnuLock = new QMenu(QStringLiteral("ロック情報(&O)"), this);
    mnuLock->setObjectName(QStringLiteral("mnuLock"));
    mnuLock->addAction(actExec);
    mnuLock->addAction(actSelectFolder);
    popLock = new QMenu(this);
    popLock->setObjectName(QStringLiteral("popLock"));
    popLock->addAction(actKill);
    popCursor = new QMenu(this);
    popCursor->setObjectName(QStringLiteral("popCursor"));
    // Borrows the main form's copy action. Without a main form the menu stays empty, which its
    // popup handler checks before showing it.
    if (QAction *copy = zkMainForm ? zkMainForm->Action(QStringLiteral("actEditCopy")) : nullptr)
        popCursor->addAction(copy);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    tolCmd = new QToolBar(this);
    tolCmd->setObjectName(QStringLiteral("tolCmd"));
    btnExec = toolButton(tolCmd, actExec, "btnExec");
    btnDir = toolButton(tolCmd, actSelectFolder, "btnDir");
    btnRollback = toolButton(tolCmd, actReload, "btnRollback");
    btnExit = toolButton(tolCmd, actExit, "btnExit");
    top->addWidget(tolCmd);
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("pnlName"));
    auto *panelLayout = new QHBoxLayout(panel);
    panelLayout->setContentsMargins(8, 0, 4, 0);
    cmbConnection = new TzkConnectionComboBox(panel);
    cmbConnection->setObjectName(QStringLiteral("cmbConnection"));
    cmbConnection->setFixedWidth(330);
    cmbConnection->setFocusPolicy(Qt::ClickFocus);
    cmbConnection->SetDrawItem(&TzkForm::ConnectionComboBoxDrawItem);
    auto *connectionLabel = new QLabel(QStringLiteral("　接続"), panel);
    connectionLabel->setBuddy(cmbConnection);
    panelLayout->addWidget(connectionLabel);
    panelLayout->addWidget(cmbConnection);
    cmbDatabase = new QComboBox(panel);
    cmbDatabase->setObjectName(QStringLiteral("cmbDatabase"));
    cmbDatabase->setMinimumWidth(160);
    cmbDatabase->setMaxVisibleItems(20);
    auto *databaseLabel = new QLabel(QStringLiteral("データベース"), panel);
    databaseLabel->setBuddy(cmbDatabase);
    panelLayout->addSpacing(8);
    panelLayout->addWidget(databaseLabel);
    panelLayout->addWidget(cmbDatabase);
    top->addWidget(panel);
    top->addStretch(1);
    root->addLayout(top);

    pagObject = new QTabWidget(this);
    pagObject->setObjectName(QStringLiteral("pagObject"));
    root->addWidget(pagObject, 1);

    // --- Current locks
    tabLock = new QWidget;
    tabLock->setObjectName(QStringLiteral("tabLock"));
    auto *lockLayout = new QVBoxLayout(tabLock);
    lockLayout->setContentsMargins(0, 0, 0, 0);
    splLock = new QSplitter(Qt::Vertical, tabLock);
    splLock->setObjectName(QStringLiteral("splLock"));
    splLock->setChildrenCollapsible(false);
    auto *listPanel = new QWidget(splLock);
    auto *listLayout = new QHBoxLayout(listPanel);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    lstLock = reportList(listPanel, "lstLock", false);
    // The captions, the sample texts and the sub-items added in Reload all follow this one order.
    // The second list holds a long sample for columns whose content has a known limit, such as
    // 32767 for a process number, and an empty string where there is none. The kinds in
    // actOutputToExcelFileExecute depend on the order as well.
    lstLock->SetColumns(WidenedColumns(lstLock,
                                       {{QStringLiteral("ﾌﾟﾛｾｽID"), 70},
                                        {QStringLiteral("ユーザー"), 90},
                                        {QStringLiteral("データベース"), 110},
                                        {QStringLiteral("マシン名"), 110},
                                        {QStringLiteral("実行プログラム"), 140},
                                        {QStringLiteral("オブジェクト名"), 160},
                                        {QStringLiteral("タイプ"), 70},
                                        {QStringLiteral("要求"), 100},
                                        {QStringLiteral("ﾌﾞﾛｯｸ元"), 70},
                                        {QStringLiteral("経過時間"), 80}},
                                       {ProcessCaption(32767), QString(), QString(), QString(), QString(), QString(),
                                        QStringLiteral("APPLICATION"), QStringLiteral("共有排他ｲﾝﾃﾝﾄ"),
                                        QStringLiteral("32767"), QStringLiteral("2147483647")}));
    listLayout->addWidget(lstLock, 1);
    auto *outputBar = new QToolBar(listPanel);
    outputBar->setObjectName(QStringLiteral("tolOutput"));
    outputBar->setOrientation(Qt::Vertical);
    outputBar->addAction(actOutputToExcelFile);
    outputBar->addAction(actOutputToClipboard);
    listLayout->addWidget(outputBar);
    lstCursor = reportList(splLock, "lstCursor", true);
    // The list holds one statement at most, so sorting would have no use.
    lstCursor->SetSortOnHeaderClick(false);
    lstCursor->SetColumns({{QStringLiteral("最後に実行したSQL"), 400}});
    lstCursor->Header()->setSectionResizeMode(0, QHeaderView::Stretch);
    splLock->addWidget(listPanel);
    splLock->addWidget(lstCursor);
    splLock->setStretchFactor(0, 3);
    splLock->setStretchFactor(1, 1);
    lockLayout->addWidget(splLock);
    pagObject->addTab(tabLock, QStringLiteral("ロック情報"));

    // --- Statistics
    tabStats = new QWidget;
    tabStats->setObjectName(QStringLiteral("tabStats"));
    auto *statsLayout = new QVBoxLayout(tabStats);
    statsLayout->setContentsMargins(4, 4, 4, 4);
    auto *pnlOption = new QHBoxLayout;
    pnlOption->addWidget(new QLabel(QStringLiteral("対象トレースファイル更新日時"), tabStats));
    // The default period starts today at 00:00:00; FromMoment joins the date and time fields
    // again.
    dtpFromDate = new QDateEdit(QDate::currentDate(), tabStats);
    dtpFromDate->setObjectName(QStringLiteral("dtpFromDate"));
    dtpFromDate->setCalendarPopup(true);
    dtpFromDate->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    dtpFromDate->setMinimumWidth(120);
    dtpFromTime = new QTimeEdit(QTime(0, 0), tabStats);
    dtpFromTime->setObjectName(QStringLiteral("dtpFromTime"));
    dtpFromTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    pnlOption->addWidget(dtpFromDate);
    pnlOption->addWidget(dtpFromTime);
    pnlOption->addWidget(new QLabel(QStringLiteral("(以降)"), tabStats));
    pnlOption->addSpacing(24);
    chkShowSysObj = new QCheckBox(QStringLiteral("システムオブジェクトを表示する"), tabStats);
    chkShowSysObj->setObjectName(QStringLiteral("chkShowSysObj"));
    // Taken from the stored option here and written back by FormCloseQuery, so the choice carries
    // over to the next window.
    chkShowSysObj->setChecked(LockOption.ShowSysObj);
    pnlOption->addWidget(chkShowSysObj);
    pnlOption->addStretch(1);
    statsLayout->addLayout(pnlOption);

    auto *splStats = new QSplitter(Qt::Vertical, tabStats);
    splStats->setObjectName(QStringLiteral("splStats"));
    splStats->setChildrenCollapsible(false);
    auto *statsPanel = new QWidget(splStats);
    auto *statsPanelLayout = new QVBoxLayout(statsPanel);
    statsPanelLayout->setContentsMargins(0, 0, 0, 0);
    auto *kindRow = new QHBoxLayout;
    kindRow->addWidget(new QLabel(QStringLiteral("【統計】"), statsPanel));
    kindRow->addSpacing(16);
    kindRow->addWidget(new QLabel(QStringLiteral("種別："), statsPanel));
    rdoAll = new QRadioButton(QStringLiteral("すべて"), statsPanel);
    rdoAll->setObjectName(QStringLiteral("rdoAll"));
    rdoAll->setChecked(true);
    rdoLock = new QRadioButton(QStringLiteral("ロックのみ"), statsPanel);
    rdoLock->setObjectName(QStringLiteral("rdoLock"));
    rdoDeadLock = new QRadioButton(QStringLiteral("デッドロックのみ"), statsPanel);
    rdoDeadLock->setObjectName(QStringLiteral("rdoDeadLock"));
    kindRow->addWidget(rdoAll);
    kindRow->addWidget(rdoLock);
    kindRow->addWidget(rdoDeadLock);
    kindRow->addStretch(1);
    statsPanelLayout->addLayout(kindRow);
    lstLockStats = reportList(statsPanel, "lstLockStats", false);
    const QString moment = SampleDateTimeText();
    const QString count = QStringLiteral("2,147,483,647");
    // Six columns for seven values: actExecExecute adds a further sub-item, index 5, holding "1"
    // for a deadlock and "0" otherwise. It has no column and therefore isn't shown, but the
    // drawing handlers and LoadLockHistory read it.
    lstLockStats->SetColumns(
        WidenedColumns(lstLockStats,
                       {{QStringLiteral("対象オブジェクト"), 150},
                        {QStringLiteral("種別"), 180},
                        {QStringLiteral("発生回数"), 100, Qt::AlignRight},
                        {QStringLiteral("期間内初回発生日時"), 150},
                        {QStringLiteral("期間内最終発生日時"), 150},
                        {QStringLiteral("平均時間(ミリ秒)"), 140, Qt::AlignRight}},
                       {QString(), QStringLiteral("ロック:エスカレーション"), count, moment, moment, count}));
    statsPanelLayout->addWidget(lstLockStats, 1);

    auto *detailPanel = new QWidget(splStats);
    auto *detailLayout = new QVBoxLayout(detailPanel);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->addWidget(new QLabel(QStringLiteral("【詳細】"), detailPanel));
    auto *detailRow = new QHBoxLayout;
    detailRow->setSpacing(0);
    // Set up by hand because reportList creates a plain TzkListView, and this list needs the
    // replaceable copy command.
    auto *detailList = new TLockDetailList(detailPanel);
    detailList->setObjectName(QStringLiteral("lstLockDetail"));
    detailList->SetViewStyle(vsReport);
    detailList->SetMultiSelect(true);
    detailList->SetRowSelect(true);
    detailList->SetReadOnly(true);
    lstLockDetail = detailList;
    // Rows carry one sub-item more than there are columns after the caption: index 5 is the
    // statement on one line for display, index 6 the original text with its line breaks, which the
    // SQL copy uses.
    lstLockDetail->SetColumns(WidenedColumns(
        lstLockDetail,
        {{QStringLiteral("イベント名"), 150},
         {QStringLiteral("SPID"), 50, Qt::AlignRight},
         {QStringLiteral("対象オブジェクト"), 150},
         {QStringLiteral("開始日時"), 150},
         {QStringLiteral("終了日時"), 150},
         {QStringLiteral("発生時間(ミリ秒)"), 150, Qt::AlignRight},
         {QStringLiteral("SQL"), 300}},
        {QStringLiteral("Lock:Deadlock Chain"), QStringLiteral("32767"), QString(), moment, moment, count}));
    lstLockDetail->Header()->setStretchLastSection(true);
    if (zkMainForm && zkMainForm->imgMain())
        lstLockDetail->SetImages(zkMainForm->imgMain());
    detailRow->addWidget(lstLockDetail, 1);
    TzkToolExportOption option;
    option.Stem = QStringLiteral("LOCKDETAIL");
    option.ExcelHint = QStringLiteral("結果をExcelファイルに出力する");
    option.CopyHint = QStringLiteral("結果をクリップボードに出力する");
    // One kind per column in the order above, so a column added or moved there needs the same
    // change here.
    option.Kinds = {TzkCellKind::Text,     TzkCellKind::Number, TzkCellKind::Text, TzkCellKind::DateTime,
                    TzkCellKind::DateTime, TzkCellKind::Number, TzkCellKind::Text};
    historyExport =
        new ToolListExport(this, actList, std::make_unique<TzkListExportTable>(lstLockDetail), std::move(option));
    auto *detailBar = new QToolBar(detailPanel);
    detailBar->setObjectName(QStringLiteral("tolDetail"));
    detailBar->setOrientation(Qt::Vertical);
    detailBar->addAction(historyExport->actExcel);
    detailBar->addAction(historyExport->actCopy);
    detailRow->addWidget(detailBar);
    detailLayout->addLayout(detailRow, 1);
    splStats->addWidget(statsPanel);
    splStats->addWidget(detailPanel);
    statsLayout->addWidget(splStats, 1);
    pagObject->addTab(tabStats, QStringLiteral("統計解析"));

    mnuSQLCopy = new QAction(QStringLiteral("SQLをコピー"), this);
    mnuSQLCopy->setObjectName(QStringLiteral("mnuSQLCopy"));
    // Shown, not registered: Ctrl+C reaches the list as its copy command.
    mnuSQLCopy->setText(QStringLiteral("SQLをコピー\tCtrl+C"));
    connect(mnuSQLCopy, &QAction::triggered, this, [this] { RunSafely([this] { mnuSQLCopyClick(); }); });
    // The list's copy command and the key handler below lead to the same method as the menu entry,
    // so Ctrl+C copies the full SQL however it arrives, and not the visible cells.
    detailList->OnEditCopy = [this] { RunSafely([this] { mnuSQLCopyClick(); }); };
    lstLockDetail->OnKeyDown = [this](QKeyEvent *event) {
        if (event->matches(QKeySequence::Copy)) {
            RunSafely([this] { mnuSQLCopyClick(); });
            return true;
        }
        return false;
    };
    popLockHistory = new QMenu(this);
    popLockHistory->setObjectName(QStringLiteral("popLockHistory"));
    popLockHistory->addAction(mnuSQLCopy);

    // Serves the lock list, the version query and the input buffers. It is opened for one
    // operation and closed again by the End guards in Reload and lstLockSelectItem. The trace
    // queries run on the connection of dmSQLServer instead.
    Connection2 = new TFDConnection(this);
    Connection2->setObjectName(QStringLiteral("Connection2"));
    Connection2->Params().SetValue(QStringLiteral("DriverID"), QStringLiteral("MSSQL"));
    // Parameters are created only for qryLock, whose text may hold :DATABASE. The trace queries
    // contain colons in labels such as 'SQL:BatchStarting' and in file paths, and with creation
    // switched off these stay ordinary text.
    const auto query = [this](const char *name, bool params) {
        auto *q = new TFDQuery(this);
        q->setObjectName(QLatin1String(name));
        q->SetParamCreate(params);
        return q;
    };
    qryGetspid = query("qryGetspid", false);
    qryLock = query("qryLock", true);
    qryCursor = query("qryCursor", false);
    qryLockStats = query("qryLockStats", false);
    qryLockDetail = query("qryLockDetail", false);

    // Evaluated at each drawing and not stored, because the connection box can give the window
    // another owner. Without an owner the number is 0.
    const auto ownSpid = [this] { return OwnerForm() ? OwnerForm()->SPID : 0; };
    lstLock->OnCustomDrawItem = [this, ownSpid](QPainter *, QStyleOptionViewItem &option, int item, bool &) {
        DrawProcessCaption(option, lstLock, item, ownSpid());
    };
    lstLock->OnCustomDrawSubItem = [this, ownSpid](QPainter *painter, const QStyleOptionViewItem &option, int item,
                                                   int column, bool &defaultDraw) {
        // The request cell turns red when it has a label, so mode 0 with its empty label keeps the
        // normal colour. The range check comes first because the next term reads the row.
        const bool request = column == kRequestColumn && item >= 0 && item < lstLock->ItemCount()
                             && !lstLock->Item(item).SubItem(column - 1).isEmpty();
        DrawProcessSubItem(painter, option, lstLock, item, column, ownSpid(), defaultDraw,
                           request ? kRequestColor : QColor());
    };
    // Clearing and refilling the list also changes the selection. Without the flag, a reload could
    // start input buffer reads for rows that are about to disappear.
    lstLock->OnChange = [this] {
        if (!m_refreshing)
            RunSafely([this] { lstLockSelectItem(); });
    };
    lstLock->OnContextPopup = [this](const QPoint &pos) {
        UpdateActions();
        popLock->popup(pos);
    };
    lstCursor->OnContextPopup = [this](const QPoint &pos) {
        if (!popCursor->isEmpty())
            popCursor->popup(pos);
    };
    // Setting the palette covers the caption; the sub-items need the separate handler further
    // down. The "1" is the hidden deadlock flag from actExecExecute.
    lstLockStats->OnCustomDrawItem = [this](QPainter *, QStyleOptionViewItem &option, int item, bool &) {
        if (item >= 0 && item < lstLockStats->ItemCount() && lstLockStats->Item(item).SubItem(5) == QLatin1String("1"))
            option.palette.setColor(QPalette::Text, kDeadlockColor);
    };
    lstLockDetail->OnCustomDrawItem = [this](QPainter *, QStyleOptionViewItem &option, int item, bool &) {
        if (item >= 0 && item < lstLockDetail->ItemCount() && lstLockDetail->Item(item).ImageIndex == kImageDeadlock)
            option.palette.setColor(QPalette::Text, kDeadlockColor);
    };
    // The whole row red: the sub-items through the process list's drawing.
    lstLockStats->OnCustomDrawSubItem = [this](QPainter *painter, const QStyleOptionViewItem &option, int item,
                                               int column, bool &defaultDraw) {
        if (item >= 0 && item < lstLockStats->ItemCount() && lstLockStats->Item(item).SubItem(5) == QLatin1String("1"))
            DrawProcessSubItem(painter, option, lstLockStats, item, column, 0, defaultDraw, kDeadlockColor);
    };
    lstLockDetail->OnCustomDrawSubItem = [this](QPainter *painter, const QStyleOptionViewItem &option, int item,
                                                int column, bool &defaultDraw) {
        if (item >= 0 && item < lstLockDetail->ItemCount() && lstLockDetail->Item(item).ImageIndex == kImageDeadlock)
            DrawProcessSubItem(painter, option, lstLockDetail, item, column, 0, defaultDraw, kDeadlockColor);
    };
    // An empty selection is filtered out here because LoadLockHistory aborts on it, and clearing
    // the list must not start a trace query.
    lstLockStats->OnChange = [this] {
        if (!m_refreshing && !lstLockStats->SelectedItems().isEmpty())
            RunSafely([this] { LoadLockHistory(); });
    };
    // Copying is offered when at least one selected row has a statement. Lock events have none, so
    // with only those selected the entry is greyed out.
    lstLockDetail->OnContextPopup = [this](const QPoint &pos) {
        bool any = false;
        for (int i : lstLockDetail->SelectedItems())
            any = any || !lstLockDetail->Item(i).SubItem(5).trimmed().isEmpty();
        mnuSQLCopy->setEnabled(any);
        popLockHistory->popup(pos);
    };

    InitForm();
    CreateTaskButton();
    SetIcon(6);
    {
        // The box is filled while its signals are blocked, so setting the current entry isn't
        // taken for a change of connection.
        const QSignalBlocker block(cmbConnection);
        FillToolConnections(cmbConnection, OwnerForm(), true);
    }
    // The activated signal comes from the user's choice alone, not from code that fills the box,
    // and also when the same entry is picked again. Choosing the current database once more
    // therefore refreshes the list.
    connect(cmbConnection, &QComboBox::activated, this, [this] { RunSafely([this] { cmbConnectionChange(); }); });
    connect(cmbDatabase, &QComboBox::activated, this, [this] { RunSafely([this] { Reload(); }); });
    // Connected after both tabs were added, since adding the first tab already changes the current
    // one and would start a read during construction.
    connect(pagObject, &QTabWidget::currentChanged, this, [this] { RunSafely([this] { pagObjectChange(); }); });
    // With clicked, one choice starts one analysis. The toggled signal would fire twice for a
    // change of radio button, once for the one switched off and once for the one switched on.
    for (QAbstractButton *b :
         {static_cast<QAbstractButton *>(rdoAll), static_cast<QAbstractButton *>(rdoLock),
          static_cast<QAbstractButton *>(rdoDeadLock), static_cast<QAbstractButton *>(chkShowSysObj)})
        connect(b, &QAbstractButton::clicked, this, [this] { RunSafely([this] { actExecExecute(); }); });
}

TfrmObject *TfrmLock::Connection() const
{
    // Null when there is no owner window or its form is of another type; callers have to reckon
    // with that.
    return OwnerForm() ? dynamic_cast<TfrmObject *>(OwnerForm()->Form()) : nullptr;
}

void TfrmLock::RunSafely(const std::function<void()> &step)
{
    // Exceptions must not travel through Qt's event loop, so handlers run their work in here.
    // EAbort means a deliberate stop and ends without a message; it is listed before
    // std::exception because the first fitting handler wins.
    try {
        step();
    } catch (const EAbort &) {
    } catch (const std::exception &e) {
        TzkApplication::HandleException(e);
    }
}

void TfrmLock::UpdateActions()
{
    // Reload belongs to the lock tab, analysis and folder choice to the statistics tab.
    // Disconnecting and the two outputs look only at the contents of lstLock, whichever tab is in
    // front.
    const bool locks = pagObject->currentWidget() == tabLock;
    actReload->setEnabled(locks);
    actExec->setEnabled(!locks);
    actSelectFolder->setEnabled(!locks);
    actKill->setEnabled(lstLock->SelCount() > 0);
    const bool items = lstLock->ItemCount() > 0;
    actOutputToExcelFile->setEnabled(items);
    actOutputToClipboard->setEnabled(items);
}

void TfrmLock::Start()
{
    // Without a given database the window goes the way of a change in the connection box, which
    // also fills the databases and reads. With one, the owner's connection is kept and the
    // database is preselected before the first read, so the list starts out filtered.
    if (m_database.isEmpty()) {
        cmbConnectionChange();
        return;
    }
    FillDatabases(m_database);
    CaptionConnection();
    Reload();
}

void TfrmLock::FillDatabases(const QString &select)
{
    FillMonitorDatabases(cmbDatabase, Connection(), select);
}

void TfrmLock::CaptionConnection()
{
    TfrmObject *c = Connection();
    if (!c)
        return;
    // The window title and the task caption receive different forms of the connection text, so
    // both calls are needed.
    setWindowTitle(kTitle + QStringLiteral(" - ") + c->GetConnectInfo(QString(), QString(), true));
    SetTaskCaption(kTitle, c->GetConnectInfo(QString(), QString(), false));
}

void TfrmLock::cmbConnectionChange()
{
    // If the switch doesn't take place, the old connection and its list stay untouched. Otherwise
    // the order counts: the database box must show the new server's databases before Reload reads
    // its filter from it.
    if (!SwitchToolConnection(this, cmbConnection, false))
        return;
    FillDatabases(QString());
    CaptionConnection();
    Reload();
}

void TfrmLock::DBChange()
{
    int index;
    {
        // Refills the box with its signals blocked. A negative result leaves this window no
        // connection to show, so it closes.
        const QSignalBlocker block(cmbConnection);
        index = FillToolConnections(cmbConnection, OwnerForm(), true);
    }
    if (index < 0)
        Close();
}

void TfrmLock::pagObjectChange()
{
    // Returning to the lock tab always reads again, so the locks shown aren't those from before
    // the switch.
    if (pagObject->currentWidget() == tabLock) {
        cmbDatabase->setEnabled(true);
        UpdateActions();
        Reload();
        return;
    }
    // The database box filters only the lock list, so it is disabled on the statistics tab. The
    // column width is worked out again now that the tab is visible, and the folder is asked for
    // when none is set yet.
    cmbDatabase->setEnabled(false);
    UpdateActions();
    FormResize();
    if (TraceServerFolder().isEmpty())
        actSelectFolderExecute();
}

QString TfrmLock::ProductVersion()
{
    // One read per connection window: the server does not change under it.
    if (m_versionOf != OwnerForm() || m_productVersion.isEmpty()) {
        // Relies on Connection2 being open, which Reload sees to by calling MonitorConnection
        // first. An error leaves the text empty, and an empty text isn't treated as cached, so the
        // next reload tries again. Until then object names are shown only for locks in the logon
        // database.
        m_productVersion.clear();
        try {
            qryGetspid->SetConnection(Connection2);
            qryGetspid->Open(QStringLiteral("select SERVERPROPERTY('productversion')"));
            if (!qryGetspid->Eof() && qryGetspid->FieldCount() > 0)
                m_productVersion = qryGetspid->Fields(0)->AsString().trimmed();
        } catch (const std::exception &) {
        }
        qryGetspid->Close();
        m_versionOf = OwnerForm();
    }
    return m_productVersion;
}

void TfrmLock::Reload()
{
    TzkConnectionWindow *owner = OwnerForm();
    if (!owner)
        return;
    CaptionConnection();
    // The statement shown belongs to a row that is about to go, and a remembered process would
    // make the next selection look unchanged or be read as the row just left.
    lstCursor->ClearItems();
    m_selected.clear();
    // Both flags outlive the block below, so the message appears after the wait cursor has been
    // taken back, the list redrawn and the connection closed.
    bool failed = false;
    bool cancelled = false;
    {
        TSQLWaitCursor wait;
        m_refreshing = true;
        // Runs on every way out, a failed logon included. Being declared before the update guard,
        // it is destroyed after it, so selection events raised by EndUpdate still meet
        // m_refreshing as true.
        struct End
        {
            TfrmLock *w;
            ~End()
            {
                w->m_refreshing = false;
                w->qryLock->Close();
                w->Connection2->Close();
            }
        } end{this};
        // A failed logon goes to the error display.
        const int own = MonitorConnection(Connection2, qryGetspid, owner);
        // Has to follow the logon above, since the version is read over the same connection.
        const bool names = LockNamesInOwnDatabase(ProductVersion());
        qryLock->SetConnection(Connection2);
        qryCursor->SetConnection(Connection2);
        TUpdateGuard update(lstLock);
        lstLock->ClearItems();
        try {
            const bool filtered = LockDatabaseFiltered(cmbDatabase->currentIndex(), cmbDatabase->currentText());
            qryLock->Close();
            // The text must be set before the parameter is looked up, because DATABASE comes into
            // being with it, and only in the filtered form.
            qryLock->SetSQL(LockListSQL(filtered, names));
            if (filtered)
                qryLock->ParamByName(QStringLiteral("DATABASE")).SetAsWideString(cmbDatabase->currentText());
            qryLock->Open();
            // Zero and null both show as an empty cell, so a process that isn't blocked and hasn't
            // waited leaves those two columns blank.
            const auto blankZero = [](TField *f) {
                return f->IsNull() || f->AsLargeInt() == 0 ? QString() : QString::number(f->AsLargeInt());
            };
            while (!qryLock->Eof()) {
                const int spid = qryLock->Fields(0)->AsInteger();
                // This window's own session holds locks while it reads them; its number is
                // compared so that these don't appear in the list.
                if (spid != own) {
                    // The positions follow LockListSQL, the order follows the columns: the
                    // database is field 10 but comes second among the sub-items, and the command
                    // in field 4 isn't shown. A changed select list must be followed here.
                    lstLock->AddItem(ProcessCaption(spid), -1,
                                     {qryLock->Fields(1)->AsString(), qryLock->Fields(10)->AsString(),
                                      qryLock->Fields(2)->AsString(), qryLock->Fields(3)->AsString(),
                                      qryLock->Fields(5)->AsString(),
                                      LockResourceTypeLabel(qryLock->Fields(6)->AsInteger()),
                                      LockRequestModeLabel(qryLock->Fields(7)->AsInteger()),
                                      blankZero(qryLock->Fields(8)), blankZero(qryLock->Fields(9))});
                }
                qryLock->Next();
            }
        } catch (const EDBError &e) {
            // A cancelled query is the user's own wish and gets no message. Other failures while
            // reading are reported as missing rights, and rows read up to then remain in the list.
            failed = true;
            cancelled = e.Kind() == TDBErrorKind::Cancelled;
        } catch (const std::exception &) {
            failed = true;
        }
        lstLock->AlphaSort();
    }
    if (failed && !cancelled)
        ShowAppMessage(kRightsMessage, MB_ICONWARNING);
}

void TfrmLock::lstLockSelectItem()
{
    // The selection is remembered by caption, not by row number. One process often has many lock
    // rows with the same caption, and moving among them returns early without another logon.
    const QList<int> selection = lstLock->SelectedItems();
    const QString chosen = selection.isEmpty() ? QString() : lstLock->Item(selection.first()).Caption;
    const QString left = m_selected;
    m_selected = chosen;
    if (chosen == left)
        return;
    // The row left is read before the new one, and each read clears the list first, so the last
    // one stays visible. Going from process 52 to 60 reads 52, then 60, and shows 60.
    QStringList reads;
    if (!left.isEmpty())
        reads << left;
    if (!chosen.isEmpty())
        reads << chosen;
    if (reads.isEmpty() || !OwnerForm())
        return;
    TSQLWaitCursor wait;
    // Closes the query and the connection on every exit, so no session stays open on the server
    // between two selections.
    struct End
    {
        TfrmLock *w;
        ~End()
        {
            w->qryCursor->Close();
            w->qryCursor->ClearSQL();
            w->Connection2->Close();
        }
    } end{this};
    // One logon per change; a failed logon is told, a failed read not.
    ConnectMonitor(Connection2, OwnerForm());
    qryCursor->SetConnection(Connection2);
    for (const QString &caption : reads)
        ReadInputBuffer(caption);
    // Without a chosen row the statement of the row left is no answer.
    if (chosen.isEmpty())
        lstCursor->ClearItems();
}

void TfrmLock::ReadInputBuffer(const QString &caption)
{
    // Cleared before anything else, so whether the caption yields no statement or the read fails,
    // the text of another process never remains next to this one.
    lstCursor->ClearItems();
    // Only the number reaches the statement.
    const QString sql = InputBufferSQL(caption);
    if (sql.isEmpty())
        return;
    try {
        qryCursor->Close();
        qryCursor->Open(sql);
        // The statement is taken from the third column, so a result with fewer columns or no row
        // adds nothing. It is put on one line because the list shows single-line rows.
        if (!qryCursor->Eof() && qryCursor->FieldCount() >= 3)
            lstCursor->AddItem(oneLine(qryCursor->Fields(2)->AsString()));
    } catch (const std::exception &) {
        lstCursor->ClearItems();
    }
    qryCursor->Close();
}

void TfrmLock::actKillExecute()
{
    const QList<int> selection = lstLock->SelectedItems();
    if (selection.isEmpty())
        return;
    // Sub-items: user, database, machine, ...
    const TzkListItem &row = lstLock->Item(selection.first());
    // The target name is put together from the process number, user, database and machine of the
    // row. The list is read again through the callback, which leaves it to KillProcess whether and
    // when that happens.
    KillProcess(Connection2, OwnerForm(), row.Caption,
                ProcessTargetName(ProcessIdOf(row.Caption), row.SubItem(0), row.SubItem(1), row.SubItem(2)),
                [this] { Reload(); });
}

void TfrmLock::actOutputToExcelFileExecute()
{
    constexpr TzkCellKind T = TzkCellKind::Text;
    constexpr TzkCellKind N = TzkCellKind::Number;
    // The process, the blocking process and the waiting time are numbers.
    OutputMonitorListToExcel(this, lstLock, QStringLiteral("LOCK_LIST"), AskExcelFile, {N, T, T, T, T, T, T, T, N, N});
}

void TfrmLock::actOutputToClipboardExecute()
{
    OutputMonitorListToClipboard(lstLock);
}

// --- Statistics and history ----------------------------------------------------------

QDateTime TfrmLock::FromMoment() const
{
    return QDateTime(dtpFromDate->date(), dtpFromTime->time());
}

std::optional<QStringList> TfrmLock::Files(bool &noneAtAll)
{
    // Three outcomes to tell apart: no value when TraceFilesSince gives none, which makes the
    // callers stop without a message; an empty list when no file is recent enough; and noneAtAll
    // when the folder holds no trace file of any age.
    noneAtAll = false;
    std::optional<QStringList> files = TraceFilesSince(FromMoment(), PickFolder);
    if (files && files->isEmpty()) {
        // The folder is settled now: this lists it without asking again.
        const std::optional<QStringList> all = TraceFilesSince(QDateTime(QDate(1601, 1, 1), QTime(0, 0)), PickFolder);
        noneAtAll = all && all->isEmpty();
    }
    return files;
}

void TfrmLock::actExecExecute()
{
    // The radio buttons and the check box lead here as well as the command, so the tab is checked
    // again.
    if (pagObject->currentWidget() != tabStats)
        return;
    // Restores the main form's default status message on every exit, early returns included.
    struct End
    {
        ~End()
        {
            if (zkMainForm)
                zkMainForm->SetDefMessage();
        }
    } end;
    TSQLWaitCursor wait;
    {
        // Old results go first, because they no longer fit the chosen period and kind even if the
        // analysis stops further down. The flag prevents the clearing from loading a history.
        m_refreshing = true;
        TUpdateGuard update(lstLockStats);
        lstLockStats->ClearItems();
        lstLockDetail->ClearItems();
        m_refreshing = false;
    }
    bool noneAtAll = false;
    const std::optional<QStringList> files = Files(noneAtAll);
    if (!files)
        return;
    if (noneAtAll) {
        ShowAppMessage(QStringLiteral("トレースファイルが見つかりませんでした。\n"
                                      "選択ボタンよりトレースファイル格納フォルダを指定してください。"),
                       MB_ICONWARNING);
        return;
    }
    // Files exist but none falls in the period: the lists simply stay empty, without a message.
    if (files->isEmpty())
        return;
    TzkConnectionWindow *owner = OwnerForm();
    if (!owner || !owner->dmSQLServer)
        return;
    const int version = owner->dmSQLServer->GetDBVersion(0);
    const TLockStatsKind kind = rdoLock->isChecked()       ? TLockStatsKind::Lock
                                : rdoDeadLock->isChecked() ? TLockStatsKind::DeadLock
                                                           : TLockStatsKind::All;
    m_refreshing = true;
    TUpdateGuard update(lstLockStats);
    // Closes the query and releases the flag also when Open throws. If m_refreshing stayed true,
    // picking a row would no longer load its history.
    struct Close
    {
        TfrmLock *w;
        ~Close()
        {
            w->qryLockStats->Close();
            w->m_refreshing = false;
        }
    } close{this};
    qryLockStats->Close();
    qryLockStats->SetConnection(owner->dmSQLServer->Connection);
    qryLockStats->SetSQL(LockStatsSQL(*files, kind, chkShowSysObj->isChecked()));
    // Cancelling leaves the lists empty without a message; any other database error goes on to
    // RunSafely, which displays it.
    try {
        qryLockStats->Open();
    } catch (const EDBError &e) {
        if (e.Kind() == TDBErrorKind::Cancelled)
            return;
        throw;
    }
    while (!qryLockStats->Eof()) {
        const QString object = qryLockStats->FieldByName(QStringLiteral("ObjectName"))->AsString();
        // An event whose object couldn't be resolved has nothing to show or to search the history
        // for, so it is left out. Unnamed deadlocks do appear, since the query gives them a
        // substitute text.
        if (!object.trimmed().isEmpty()) {
            TField *average = qryLockStats->FieldByName(QStringLiteral("Average"));
            // The last value is the hidden deadlock flag at index 5. Whoever adds a visible column
            // must move it along with every SubItem(5) that reads this list.
            lstLockStats->AddItem(object, -1,
                                  {qryLockStats->FieldByName(QStringLiteral("EventName"))->AsString(),
                                   qryLockStats->FieldByName(QStringLiteral("LockCount"))->AsString(),
                                   qryLockStats->FieldByName(QStringLiteral("FirstStartDate"))->AsString(),
                                   qryLockStats->FieldByName(QStringLiteral("LastStartDate"))->AsString(),
                                   average->IsNull() ? QString() : LockMilliseconds(average->AsFloat(), version),
                                   qryLockStats->FieldByName(QStringLiteral("IsDeadLock"))->AsInteger() == 1
                                       ? QStringLiteral("1")
                                       : QStringLiteral("0")});
        }
        qryLockStats->Next();
    }
}

void TfrmLock::LoadLockHistory()
{
    struct End
    {
        ~End()
        {
            if (zkMainForm)
                zkMainForm->SetDefMessage();
        }
    } end;
    TSQLWaitCursor wait;
    const QList<int> selection = lstLockStats->SelectedItems();
    if (selection.isEmpty())
        Abort();
    // A copy, not a reference: Files may open the folder dialog, and the row must stay valid
    // whatever happens to the list meanwhile.
    const TzkListItem chosen = lstLockStats->Item(selection.first());
    bool noneAtAll = false;
    const std::optional<QStringList> files = Files(noneAtAll);
    if (!files)
        Abort();
    if (files->isEmpty())
        return;
    TzkConnectionWindow *owner = OwnerForm();
    if (!owner || !owner->dmSQLServer)
        return;
    const int version = owner->dmSQLServer->GetDBVersion(0);
    struct Close
    {
        TfrmLock *w;
        ~Close() { w->qryLockDetail->Close(); }
    } close{this};
    qryLockDetail->Close();
    qryLockDetail->SetConnection(owner->dmSQLServer->Connection);
    qryLockDetail->SetSQL(LockHistorySQL(*files, version));
    try {
        qryLockDetail->Open();
    } catch (const EDBError &e) {
        if (e.Kind() == TDBErrorKind::Cancelled)
            return;
        throw;
    }
    TUpdateGuard update(lstLockDetail);
    // Cleared only once the query has opened, so a cancelled or failed read leaves the previous
    // history in place.
    lstLockDetail->ClearItems();
    QStringList names;
    // A deadlock usually involves several objects, so choosing one deadlock row searches for the
    // names of all of them. With rows for Orders, Items and the unknown object the names are
    // ORDERS and ITEMS; the substitute text is no real name and would match nothing useful. An
    // ordinary lock row searches for its own object alone.
    if (chosen.SubItem(5) == QLatin1String("1")) {
        for (int i = 0; i < lstLockStats->ItemCount(); ++i) {
            const TzkListItem &row = lstLockStats->Item(i);
            if (row.SubItem(5) == QLatin1String("1") && row.Caption != kUnknownObject)
                names << row.Caption.toUpper();
        }
    } else {
        names << chosen.Caption.toUpper();
    }
    // The fields are looked up by name once before the loop, since a trace can hold a great many
    // rows.
    TField *eventName = qryLockDetail->FieldByName(QStringLiteral("EventName"));
    TField *spid = qryLockDetail->FieldByName(QStringLiteral("SPID"));
    TField *objectName = qryLockDetail->FieldByName(QStringLiteral("ObjectName"));
    TField *textData = qryLockDetail->FieldByName(QStringLiteral("TextData"));
    TField *startTime = qryLockDetail->FieldByName(QStringLiteral("StartTime"));
    TField *endTime = qryLockDetail->FieldByName(QStringLiteral("EndTime"));
    TField *duration = qryLockDetail->FieldByName(QStringLiteral("Duration"));
    TField *isLock = qryLockDetail->FieldByName(QStringLiteral("IsLock"));
    TField *isDeadLock = qryLockDetail->FieldByName(QStringLiteral("IsDeadLock"));
    while (!qryLockDetail->Eof()) {
        const QString object = objectName->AsString();
        const QString text = textData->AsString();
        // The query returns the events of the files without regard to the object; the choice is
        // made here, because it needs the comment stripping that SQL doesn't offer.
        if (LockHistoryMatches(names, object, text)) {
            // Deadlock has to be tested first, as its rows also carry IsLock = 1 and would
            // otherwise get the plain lock image and lose their red colour.
            const int image = isDeadLock->AsInteger() == 1 ? kImageDeadlock
                              : isLock->AsInteger() == 1   ? kImageLock
                                                           : kImageStatement;
            // The statement is stored twice: on one line at index 5 for the visible column, and
            // unchanged at index 6 for copying.
            lstLockDetail->AddItem(eventName->AsString(), image,
                                   {spid->AsString(), object, startTime->AsString(), endTime->AsString(),
                                    duration->IsNull() ? QString() : LockMilliseconds(duration->AsFloat(), version),
                                    oneLine(text), text});
        }
        qryLockDetail->Next();
    }
}

void TfrmLock::actSelectFolderExecute()
{
    SelectTraceFolder(PickFolder);
}

void TfrmLock::mnuSQLCopyClick()
{
    if (pagObject->currentWidget() != tabStats)
        return;
    QStringList lines;
    const QList<int> selection = lstLockDetail->SelectedItems();
    // Rows with a statement contribute their original text followed by a line with go, so that two
    // of them can be pasted and run as separate batches. Lock events in the selection are passed
    // over.
    for (int i : selection) {
        const TzkListItem &row = lstLockDetail->Item(i);
        if (!row.SubItem(5).trimmed().isEmpty()) {
            lines << row.SubItem(6) << QStringLiteral("go");
        }
    }
    // Walks the saved index list, because the list's own selection shrinks with every step.
    for (int i : selection)
        lstLockDetail->SetSelected(i, false);
    QApplication::clipboard()->setText(lines.join(QStringLiteral("\r\n")));
}

void TfrmLock::FormResize()
{
    // The SQL column gets what the six columns before it leave over. With a viewport of 1100 and
    // 800 taken, it becomes 296 wide. At 50 or less the width isn't touched, so the column doesn't
    // shrink to nothing in a narrow window.
    int others = 0;
    for (int c = 0; c < 6; ++c)
        others += lstLockDetail->ColumnWidth(c);
    const int width = lstLockDetail->ReportView()->viewport()->width() - others - 4;
    if (width > 50)
        lstLockDetail->SetColumnWidth(6, width);
}

void TfrmLock::resizeEvent(QResizeEvent *event)
{
    TzkForm::resizeEvent(event);
    FormResize();
}

bool TfrmLock::FormCloseQuery()
{
    // Keeps the check box state for the next window. The result is always true, so this never
    // prevents closing.
    LockOption.ShowSysObj = chkShowSysObj->isChecked();
    return true;
}

void TfrmLock::LoadWindowLayout()
{
    // The key must be the same as in SaveWindowLayout, or a saved size would not be found again.
    LoadToolWindowSize(this, QStringLiteral("LOCK"));
}

void TfrmLock::SaveWindowLayout()
{
    SaveToolWindowSize(this, QStringLiteral("LOCK"));
}

// --- Opening --------------------------------------------------------------------

void RegisterLockWindow()
{
    // Makes the window available under its class name, with the database passed on from the open
    // arguments. An empty name is allowed and leads Start to the unfiltered path through the
    // connection box.
    RegisterWindow(QStringLiteral("TfrmLock"), [](TfrmObject *owner, const TOpenArgs &a) -> QWidget * {
        return TfrmLock::ShowWindow(owner, a.DataBase);
    });
}
