/*
 * Opens windows for database objects by name: factories are stored under a window class, and the
 * kind code of an object picks the class and the arguments. A menu command puts a TListLoopGuard
 * over the list and walks the selection, and each item goes through OpenObject and
 * ObjectWindowCall to CreateRegisteredWindow, which calls the factory and remembers the arguments
 * so that the window can be opened again. Factories must be registered before the first open,
 * because an unknown class aborts. EAbort is the quiet way out along this path, while other
 * exceptions end in a message. A file-wide flag carries the result of OpenObject to the selection
 * loop, which needs to tell a failure from a quiet refusal.
 */
#include "connection/fobject_open.h"

#include "connection/fobject.h"
#include "connection/fobject_p.h"
#include "connection/rowrun.h"
#include "controls/zkcomctrls.h"
#include "core/dsqlserver.h"
#include "core/zkactions.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_outcome.h"
#include "platform/db/dberror.h"

#include <QAction>
#include <QHash>
#include <QLoggingCategory>
#include <QPointer>

// Opening the windows of objects: the opening table, the kind-to-window
// dispatch and the connection window's open commands.

namespace {

Q_LOGGING_CATEGORY(lcOpen, "zk.open")

constexpr int kIndex = 46;
constexpr int kProcedure = 51;
constexpr int kFunction = 52;
constexpr int kTablePartition = 73;
constexpr int kIndexPartition = 74;

// The table is built on the first call, so a register function can run at any point of start-up
// without depending on the initialization order of globals.
QHash<QString, TWindowFactory> &factories()
{
    static QHash<QString, TWindowFactory> table;
    return table;
}

const QString kTableColumn = QStringLiteral("テーブル名");

// Whether the last OpenObject failed (rather than opened a window or was
// refused quietly); main thread only.
bool lastOpenFailed = false;

// The list's index items keep their table here: the "テーブル名" column of
// the index view, the parent value after the columns of the list of all kinds.
constexpr int kOneKindTableDetail = 3;
// Both constants are SubItem indexes, which count from 0 at the first column after the caption:
// detail 3 is list column 4 and detail 5 is column 6.
constexpr int kMixedParentDetail = 5;

// Cuts a partition's name down to its table or index: "Orders.2" gives "Orders". A name without a
// dot comes back whole.
QString beforeFirstDot(const QString &name)
{
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

// The window classes of the connection window's dispatch and commands.
const char *const kWindowClasses[] = {
    "Tfrmdb",
    "TfrmUser",
    "TfrmSchema",
    "TfrmTable",
    "TfrmIndex",
    "TfrmView",
    "TfrmSource",
    "TfrmTrigger",
    "TfrmSeq",
    "TfrmSynonym",
    "TfrmConst",
    "TfrmRole",
    "TfrmTBS",
    "TfrmJob",
    "Tfrmjobschedule",
    "TfrmExecProc",
    // The tool windows of the object menu and the tree's pop-up.
    "TfrmMatrix",
    "TfrmGrant",
    "TfrmAnalyze",
    "TfrmComment",
    "TfrmLoader",
    "TfrmUserList",
    "TfrmSession",
    "TfrmLock",
    "TfrmStorage",
    "TfrmDbList",
    "TfrmJobList",
    "TfrmBackup",
    "TfrmRestore",
};

} // namespace

// --- The opening table -----------------------------------------------------------------------

void RegisterWindow(const QString &windowClass, TWindowFactory factory)
{
    factories().insert(windowClass, std::move(factory));
}

bool WindowRegistered(const QString &windowClass)
{
    return factories().contains(windowClass);
}

namespace {

// How each window the table made was opened, for OpenWindowAgain.
struct TOpening
{
    // The class name is kept rather than the factory, so opening again uses whatever factory is
    // registered for the class at that moment.
    QString WindowClass;
    QPointer<TfrmObject> Owner;
    // The pointer above turns null when its owner is destroyed. This flag tells that case, where
    // reopening is refused, from a window that had no owner in the first place.
    bool HadOwner = false;
    TOpenArgs Args;
};

// Keyed by the window's address. An entry must go when its window does, or a later window at the
// same address would be taken for the old one.
QHash<const QObject *, TOpening> &openings()
{
    static QHash<const QObject *, TOpening> table;
    return table;
}

} // namespace

QWidget *CreateRegisteredWindow(const QString &windowClass, TfrmObject *owner, const TOpenArgs &args)
{
    // value() yields an empty function for an unknown class, which the next test catches. It also
    // returns a copy, so a factory that registers windows itself cannot invalidate the one being
    // run.
    const TWindowFactory factory = factories().value(windowClass);
    if (!factory) {
        qCWarning(lcOpen) << "no window registered as" << windowClass;
        Abort();
    }
    QWidget *window = factory(owner, args);
    // A modal dialog's factory returns null and leaves nothing to remember. A window already in
    // the table keeps its first entry, which also avoids a second connection to its destroyed
    // signal.
    if (window && !openings().contains(window)) {
        openings().insert(window, {windowClass, owner, owner != nullptr, args});
        // By the time destroyed is emitted the derived window is already gone, so the pointer
        // serves purely as a key here and is not dereferenced.
        QObject::connect(window, &QObject::destroyed, [window] { openings().remove(window); });
    }
    return window;
}

// A null or unknown window is simply not found and gives false. The owner is checked at the time
// of the call, so the answer can change once the connection window closes.
bool CanOpenWindowAgain(const QWidget *window)
{
    const auto it = openings().constFind(window);
    return it != openings().constEnd() && (!it->HadOwner || it->Owner);
}

QWidget *OpenWindowAgain(const QWidget *window)
{
    if (!CanOpenWindowAgain(window))
        return nullptr;
    // A copy: the factory's window joins the table, which may move it.
    const TOpening opening = openings().value(window);
    return CreateRegisteredWindow(opening.WindowClass, opening.Owner, opening.Args);
}

// The order is that of a hash and therefore arbitrary; sort the result where order matters.
QStringList RegisteredWindowClasses()
{
    return factories().keys();
}

QStringList ConnectionWindowClasses()
{
    QStringList classes;
    for (const char *name : kWindowClasses)
        classes << QLatin1String(name);
    return classes;
}

// Starts from the caller's values and lets each kind adjust them. Kind 45, for example, gives
// TfrmTable with the row count, while kind 58 gives TfrmSeq and leaves DefTopRecord at 0 whatever
// was passed.
TObjectWindowCall ObjectWindowCall(int ObjectType, const QString &DataBase, const QString &Schema,
                                   const QString &ObjectName, TOpenMode OpenMode, int DefTopRecord,
                                   const QString &TableName)
{
    TObjectWindowCall call;
    // A reference into the result, so the cases below that assign a fresh TOpenArgs reset
    // call.Args itself.
    TOpenArgs &a = call.Args;
    a.ObjectType = ObjectType;
    a.DataBase = DataBase;
    a.Schema = Schema;
    a.ObjectName = ObjectName;
    a.OpenMode = OpenMode;
    auto window = [&](const char *name) { call.WindowClass = QLatin1String(name); };
    switch (ObjectType) {
    case 1:
    case 116:
    case 118: window("Tfrmdb"); break;
    case 2:
    case 3:
        window("TfrmUser");
        a.Schema.clear();
        break;
    case 4:
    case 125:
    case 126: window("TfrmSchema"); break;
    case 45:
        window("TfrmTable");
        a.DefTopRecord = DefTopRecord;
        break;
    case kIndex:
        window("TfrmIndex");
        a.TableName = TableName;
        break;
    case 47:
        window("TfrmView");
        a.DefTopRecord = DefTopRecord;
        break;
    case kProcedure:
    case kFunction: window("TfrmSource"); break;
    case 57: window("TfrmTrigger"); break;
    case 58: window("TfrmSeq"); break;
    case 60:
        // Opened from a list: no preset target.
        window("TfrmSynonym");
        break;
    case 66:
        // The constraint window has no tabs to choose.
        window("TfrmConst");
        a.OpenMode = omDefine;
        break;
    case 68: window("TfrmRole"); break;
    case 69:
        window("TfrmTBS");
        a.Schema.clear();
        break;
    case kTablePartition:
        window("TfrmTable");
        // The window receives the kind of the table, not of the partition: kind 73 with "Orders.2"
        // arrives as kind 45 with "Orders". The row count is not passed on, so DefTopRecord stays
        // 0.
        a.ObjectType = 45;
        a.ObjectName = beforeFirstDot(ObjectName);
        break;
    case kIndexPartition:
        window("TfrmIndex");
        a.ObjectType = kIndex;
        a.ObjectName = beforeFirstDot(ObjectName);
        a.TableName = TableName;
        break;
    case 97:
        // The job's id in the name.
        window("TfrmJob");
        // Drops everything copied above, including the database and the open mode, so that just
        // the kind and the name reach the window.
        a = TOpenArgs{};
        a.ObjectType = ObjectType;
        a.ObjectName = ObjectName;
        break;
    case 117:
        // The schedule's id in the schema.
        window("Tfrmjobschedule");
        a = TOpenArgs{};
        a.ObjectType = ObjectType;
        a.Schema = Schema;
        a.ObjectName = ObjectName;
        break;
    // A fresh result instead of call, whose arguments are already filled; OpenObject recognizes a
    // kind without a window by the empty class name.
    default: return {};
    }
    return call;
}

// Any TreeSort other than 1 is treated like 0. With TreeSort 0, level 1 gives false and level 2
// true; with TreeSort 1 both give true.
bool ListsOneKind(int TreeSort, int level)
{
    return TreeSort == 1 ? level == 1 || level == 2 : level == 2;
}

// --- The loop frame ---------------------------------------------------------------------------

TListLoopGuard::TListLoopGuard(TfrmObject *form)
    : m_form(form)
{
    // Detached for the whole loop, as deselecting would otherwise run the list's change handling
    // once per item. The destructor puts it back on every way out, exceptions included.
    m_form->lstObject->OnChange = nullptr;
    // The loops deselect item by item.
    m_form->lstObject->CompactSelection();
    ResetEscapeLatch(m_form);
}

TListLoopGuard::~TListLoopGuard()
{
    if (zkMainForm)
        zkMainForm->SetDefMessage();
    // The form is captured by value because the handler outlives this guard; capturing the guard
    // would leave it with a dangling pointer.
    m_form->lstObject->OnChange = [f = m_form] { f->lstObjectChange(); };
    // The items deselected meanwhile changed what the menu offers.
    m_form->mnuObjectClick();
}

// Runs the work on the selected items in list order, deselecting each one when it is done. After
// an Escape or an exception, the items not finished therefore remain selected. A caller that must
// know the counts after an exception passes its own reach, since the return value is lost then.
TSelectionReach ForEachSelectedItem(TfrmObject *form, bool scroll,
                                    const std::function<void(int item, const TzkListItem &listed)> &work,
                                    TSelectionReach *reach)
{
    TSelectionReach own;
    TSelectionReach &r = reach ? *reach : own;
    TzkListView *list = form->lstObject;
    // The total is fixed before the first item, because the selection shrinks as the loop
    // proceeds.
    r = {list->SelCount(), 0, false};
    int item = list->SelectedIndex();
    while (item >= 0) {
        // Polled between items, so work that has begun is finished. With 5 selected and Escape
        // noticed after the third, Reached is 3 and Escaped is true. Once the last item is done
        // there is no further poll, and the run counts as complete.
        if (IsEscapePressed()) {
            r.Escaped = true;
            break;
        }
        if (scroll)
            list->MakeVisible(item);
        if (zkMainForm)
            zkMainForm->SetLoopMessage(r.Reached + 1, r.Total);
        // A copy: the list may change while the work runs.
        const TzkListItem listed = list->Item(item);
        work(item, listed);
        // Counted after the work returns, so an item whose work throws is not included.
        ++r.Reached;
        // The work may have shortened the list, in which case this index no longer exists.
        if (item < list->ItemCount())
            list->SetSelected(item, false);
        item = nextSelected(list, item);
    }
    return r;
}

// Adds the sentence about the rest when something was left undone: a total of 10 with 4 done
// reports 6 remaining. `did` and `notDone` are sentence endings without the closing "。" of the
// second one.
QString SelectionStopLine(int total, int done, const QString &did, const QString &notDone)
{
    QString line = EscapeStopLine(total, done, did);
    if (total > done)
        line += QStringLiteral("残りの %1 件は").arg(GroupedCount(total - done)) + notDone + QStringLiteral("。");
    return line;
}

QString SelectionStopText(int total, int done, const QString &did, const QString &notDone, const QString &stoppedAt)
{
    QString text = SelectionStopLine(total, done, did, notDone);
    if (!stoppedAt.isEmpty())
        text += NamedRowsText(QStringLiteral("中止したオブジェクト："), {stoppedAt});
    return text;
}

// Unlike OpenSelected, the first failure ends the run. The message then combines the error with
// how far the selection got.
void OpenOverSelection(TfrmObject *form, bool scroll, const QString &did, const QString &notDone,
                       const std::function<void(int item, const TzkListItem &listed)> &work)
{
    TSelectionReach reach;
    try {
        ForEachSelectedItem(form, scroll, work, &reach);
    } catch (const EAbort &) {
        // Caught ahead of the general handler so that a quiet refusal is not reported as an error;
        // it ends the loop and passes on to the caller.
        throw;
    } catch (const std::exception &e) {
        const auto *own = dynamic_cast<const Exception *>(&e);
        QString text = own ? own->message() : QString::fromUtf8(e.what());
        // A single item needs no counts. If the third of 5 fails, 2 are reported as done and 3 as
        // remaining, the failed one included.
        if (reach.Total > 1) {
            text += QStringLiteral("\r\n\r\n") + CountLine(reach.Total, reach.Reached, did);
            if (const int rest = reach.Total - reach.Reached; rest > 0)
                text += QStringLiteral("残りの %1 件は").arg(GroupedCount(rest)) + notDone + QStringLiteral("。");
        }
        ShowAppMessage(text, MB_ICONERROR);
        return;
    }
    if (reach.Escaped)
        ShowAppMessage(SelectionStopLine(reach.Total, reach.Reached, did, notDone), MB_ICONWARNING);
}

// --- Dispatch ---------------------------------------------------------------------------------

QWidget *TfrmObject::OpenObject(int ObjectType, const QString &DataBase, const QString &Schema,
                                const QString &ObjectName, TOpenMode OpenMode, bool ShowRefObject, int DefTopRecord,
                                const QString &ParentObject)
{
    Q_UNUSED(ShowRefObject)
    lastOpenFailed = false;
    try {
        QString table;
        if (ObjectType == kIndex) {
            table = IndexTableName(ParentObject);
        } else if (ObjectType == kIndexPartition) {
            // Only the selected item's own table column tells it.
            const int item = lstObject->SelectedIndex();
            // Column 0 is the caption, so column c is detail c - 1. Within a selection loop the
            // handled items are already deselected, which makes the selected index the item being
            // opened. Without a selection or such a column the table stays empty.
            for (int c = 1; item >= 0 && c < lstObject->ColumnCount(); ++c)
                if (lstObject->ColumnCaption(c) == kTableColumn)
                    table = lstObject->Item(item).SubItem(c - 1);
        }
        const TObjectWindowCall call =
            ObjectWindowCall(ObjectType, DataBase, Schema, ObjectName, OpenMode, DefTopRecord, table);
        if (call.WindowClass.isEmpty())
            return nullptr;
        return CreateRegisteredWindow(call.WindowClass, this, call.Args);
    } catch (const EAbort &) {
        // Open already (brought to the front), or refused quietly.
    } catch (const std::exception &e) {
        // Set for real failures, a cancelled statement included. The EAbort branch leaves it
        // false, so OpenSelected still records an object whose window was already open.
        lastOpenFailed = true;
        qCWarning(lcOpen) << "opening" << ObjectType << DataBase << Schema << ObjectName
                          << "failed:" << QString::fromUtf8(e.what());
        // A cancel is the user's own doing, told only by the notice when
        // the server ended the transaction with it (the user's work went
        // too); any other failure would otherwise leave a double-click
        // without an answer.
        if (!IsStatementCancelled(e))
            ShowAppMessage(QStringLiteral("定義情報を読み込めませんでした。") + QStringLiteral("\n\n")
                               + QString::fromUtf8(e.what()),
                           MB_OK | MB_ICONERROR);
    } catch (...) {
        lastOpenFailed = true;
        qCWarning(lcOpen) << "opening" << ObjectType << DataBase << Schema << ObjectName << "failed";
        ShowAppMessage(QStringLiteral("定義情報を読み込めませんでした。"), MB_OK | MB_ICONERROR);
    }
    return nullptr;
}

// A parent named by the caller wins; otherwise the table comes from the selected list item, and is
// empty when nothing is selected.
QString TfrmObject::IndexTableName(const QString &ParentObject) const
{
    if (!ParentObject.isEmpty())
        return ParentObject;
    const int item = lstObject->SelectedIndex();
    return item >= 0 ? IndexTableOf(item) : QString();
}

// Which column holds the table depends on what the tree node makes the list show. With TreeSort 0,
// a node at level 2 reads detail 3 and one at level 1 reads detail 5; without a selected node
// detail 5 is used.
QString TfrmObject::IndexTableOf(int item) const
{
    if (item < 0 || item >= lstObject->ItemCount())
        return QString();
    const TzkTreeNode *node = lstTree->Selected();
    const bool oneKind = node && ListsOneKind(zkOption.TreeSort, node->Level());
    return lstObject->Item(item).SubItem(oneKind ? kOneKindTableDetail : kMixedParentDetail);
}

// --- The open commands ------------------------------------------------------------------------

void TfrmObject::actNewExecute(int kind)
{
    // The empty name asks for a new object. The database is the connection's current one, or
    // g_DataBase when there is no data module.
    OpenObject(kind, dmSQLServer ? dmSQLServer->DataBase() : g_DataBase, GetCurrentSchema(), QString(), omDefine, false,
               0, QString());
}

// Callers hold a TListLoopGuard around this. `opened` is kept apart from the loop's own count,
// which also includes items whose window failed: with 4 reached and 1 failed, the stop message
// says 3.
void TfrmObject::OpenSelected(TOpenMode mode, int DefTopRecord)
{
    int opened = 0;
    const TSelectionReach reach = ForEachSelectedItem(this, false, [&](int item, const TzkListItem &listed) {
        // Read before the window opens, as the list may change meanwhile and the row index would
        // then point elsewhere.
        const QString parent = listed.ImageIndex == kIndex ? IndexTableOf(item) : QString();
        OpenObject(listed.ImageIndex, listed.SubItem(0), listed.SubItem(1), listed.Caption, mode, false, DefTopRecord,
                   QString());
        // Leaves just this item's work; the loop goes on with the next one.
        if (lastOpenFailed)
            return;
        ++opened;
        // An object open already moves to the front of the recent objects
        // too; one whose window could not be built is not recorded.
        if (zkMainForm)
            zkMainForm->RecentObjectCheck(listed.ImageIndex, listed.SubItem(0), listed.SubItem(1), listed.Caption,
                                          parent);
    });
    // A window that could not be built told so itself; a stop says how
    // many opened.
    if (reach.Escaped)
        ShowAppMessage(
            SelectionStopLine(reach.Total, opened, QStringLiteral("開きました"), QStringLiteral("開いていません")),
            MB_ICONWARNING);
}

void TfrmObject::OpenCommand(TOpenMode mode)
{
    // Tested before the guard is built, so an empty selection causes no handler swap or menu
    // update.
    if (lstObject->SelCount() == 0)
        return;
    TListLoopGuard guard(this);
    OpenSelected(mode, 0);
}

void TfrmObject::actOpenExecute()
{
    OpenCommand(zkOption.OpenMode);
}

void TfrmObject::actOpenDefineExecute()
{
    OpenCommand(omDefine);
}

void TfrmObject::actOpenSourceExecute()
{
    OpenCommand(omSource);
}

void TfrmObject::actOpenDataExecute()
{
    OpenCommand(omData);
}

// `rows` is meaningful just when this returns true; a rejected entry may already have overwritten
// it.
bool AskDataTopRecord(int &rows)
{
    QString value = QString::number(zkOption.DefTopRecord);
    bool asDefault = false;
    QString owner;
    if (!InputQueryDialog(QStringLiteral("データを開く(件数指定)"), QStringLiteral("レコード件数"), value,
                          {{QStringLiteral("既定値にする"), &asDefault}}, {}, owner, true))
        return false;
    if (value.trimmed().isEmpty())
        value = QStringLiteral("0");
    bool ok = false;
    // Text that is no integer and numbers beyond the range of int both clear ok, so they get the
    // same message as a negative count.
    rows = value.trimmed().toInt(&ok);
    if (!ok || rows < 0) {
        ShowAppMessage(QStringLiteral("レコード件数には 0 以上の数値を入力してください。"), MB_ICONWARNING);
        return false;
    }
    // A count of 0 stands for the option's own value, so it is accepted for this opening but not
    // stored as the default.
    if (asDefault && rows >= 1)
        zkOption.DefTopRecord = rows;
    return true;
}

void TfrmObject::actOpenDataTopExecute()
{
    if (lstObject->SelCount() == 0)
        return;
    // Guards the dialog as well; on Cancel the destructor restores the list's handler and the
    // selection stays as it was.
    TListLoopGuard guard(this);
    int rows = 0;
    if (AskDataTopRecord(rows))
        OpenSelected(omData, rows);
}

void TfrmObject::actExecExecute()
{
    if (lstObject->SelCount() == 0)
        return;
    TListLoopGuard guard(this);
    // Scrolls to each item as it is handled. The runner is created directly because OpenObject
    // would choose TfrmSource for these kinds and would swallow the exceptions that are meant to
    // end this command.
    OpenOverSelection(this, true, QStringLiteral("処理しました"), QStringLiteral("処理していません"),
                      [this](int, const TzkListItem &listed) {
                          if (listed.ImageIndex != kProcedure && listed.ImageIndex != kFunction)
                              return;
                          // Unprotected: a runner open already (EAbort) or a failure ends
                          // the command.
                          TOpenArgs args;
                          args.ObjectType = listed.ImageIndex;
                          args.DataBase = listed.SubItem(0);
                          args.Schema = listed.SubItem(1);
                          args.ObjectName = listed.Caption;
                          CreateRegisteredWindow(QStringLiteral("TfrmExecProc"), this, args);
                      });
}
