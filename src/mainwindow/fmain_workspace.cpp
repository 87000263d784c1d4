// The recent objects of the File menu and the work-space strip: objects kept
// aside across connections, opened, run, renamed and removed from there.

#include "mainwindow/fmain.h"

#include "connection/fobject.h"
#include "connection/fobject_open.h"
#include "controls/zkcomctrls.h"
#include "core/zkimagelist.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_workspace.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>

// The format name under which the strip's own rows are dragged, handed to its list in
// CreateWorkSpace. Drops onto the strip are judged by their source list and not by this name:
// lstWorkSpaceDragOver gets no mime data.
const QString TfrmMain::WorkSpaceDragType = QStringLiteral("application/x-zekalon-workspace");

namespace {

// The image number of an index, which doubles as its object type. An index is the kind that needs
// its table: a drop asks IndexTableOf for it, and a recent entry passes its parent on for this
// kind alone.
constexpr int kIndex = 46;
// The File menu has ten fixed actions, mnuRecentObject0 to mnuRecentObject9, which are shown and
// hidden rather than created. Of a longer list the first ten entries appear.
constexpr int kRecentItems = 10;

} // namespace

// Rebuilds an entry from a row of the strip: the icon number is the object type, the caption the
// title, and sub-items 0 to 4 hold name, database, schema, parent and connection. Code that fills
// the strip must keep this column order, or opening, renaming and deleting would work with the
// wrong fields.
TzkWorkSpace TfrmMain::WorkSpaceEntryOf(const TzkListItem &item)
{
    TzkWorkSpace entry;
    entry.ObjectType = item.ImageIndex;
    entry.Title = item.Caption;
    entry.ObjectName = item.SubItem(0);
    entry.DataBase = item.SubItem(1);
    entry.Schema = item.SubItem(2);
    entry.ParentObject = item.SubItem(3);
    entry.Connect = item.SubItem(4);
    return entry;
}

namespace {

// Menus read "&" as a mnemonic: a title shows as it is.
QString MenuText(const QString &title)
{
    // replace() changes the string in place, hence the copy. "R&D" becomes "R&&D", which a menu
    // draws as "R&D".
    QString text = title;
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

// Wires the recent-object menu, the strip's callbacks and its pop-up. It needs m_lstWorkSpace to
// exist, and it must run once: a second call would connect the handlers again and build a second
// pop-up.
void TfrmMain::CreateWorkSpace()
{
    // The recent items depend on the connection that is current, so they are refilled as the File
    // menu opens and not when an object is recorded.
    if (auto *file = findChild<QMenu *>(QStringLiteral("mnuFile")))
        connect(file, &QMenu::aboutToShow, this, [this] { SetRecentObjectMenu(); });
    for (int i = 0; i < kRecentItems; ++i)
        if (auto *item = findChild<QAction *>(QStringLiteral("mnuRecentObject%1").arg(i)))
            connect(item, &QAction::triggered, this, [this, item] { mnuRecentObjectClick(item); });

    TzkListView *list = m_lstWorkSpace;
    list->SetDragType(WorkSpaceDragType);
    // The captions can be edited in place; what the user typed ends up in lstWorkSpaceEdited.
    list->SetReadOnly(false);
    list->SetDropEnabled(true);
    list->setToolTip(QString());
    list->setStatusTip(
        QStringLiteral("頻繁に利用するオブジェクトを登録する事で、すばやくオブジェクト情報を参照できます。"));
    list->OnDragOver = [this](TzkListView *source, const QMimeData *) { return lstWorkSpaceDragOver(source); };
    list->OnDragDrop = [this](TzkListView *source, const QMimeData *) { lstWorkSpaceDragDrop(source); };
    list->OnDblClick = [this] { lstWorkSpaceDblClick(); };
    list->OnKeyDown = [this](QKeyEvent *event) { return lstWorkSpaceKeyDown(event); };
    list->OnEdited = [this](int item, QString &text) { return lstWorkSpaceEdited(item, text); };

    m_popWorkSpace = new QMenu(this);
    m_popWorkSpace->setObjectName(QStringLiteral("popWorkSpace"));
    // Adds an action and names it. popWorkSpacePopup finds the actions again by these names to
    // enable and check them, so a name changed here must change there too.
    auto item = [this](QMenu *menu, const char *name, const QString &caption, const std::function<void()> &run) {
        QAction *a = menu->addAction(caption);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, run);
        return a;
    };
    QMenu *pop = m_popWorkSpace;
    item(pop, "mnuWorkSpaceOpenDefine", QStringLiteral("定義情報を開く(&O)"), [this] { WorkSpaceOpen(omDefine); });
    item(pop, "mnuWorkSpaceOpenSource", QStringLiteral("ソースを開く(&S)"), [this] { WorkSpaceOpen(omSource); });
    item(pop, "mnuWorkSpaceOpenData", QStringLiteral("データを開く(&T)"), [this] { WorkSpaceOpen(omData); });
    item(pop, "mnuWorkSpaceOpenDataTopRecord", QStringLiteral("データを開く(件数指定)(&M)"),
         [this] { mnuWorkSpaceOpenDataTopRecordClick(); });
    item(pop, "mnuWorkSpaceExec", QStringLiteral("実行(&E)"), [this] { mnuWorkSpaceExecClick(); });
    item(pop, "mnuWorkSpaceRename", QStringLiteral("名前の変更(&R)"), [this] { mnuWorkSpaceRenameClick(); });
    pop->addSeparator();
    item(pop, "mnuWorkSpaceDelete", QStringLiteral("ワークスペースからオブジェクトを削除する(&D)"),
         [this] { mnuWorkSpaceDeleteClick(); });
    pop->addSeparator();
    QMenu *align = pop->addMenu(QStringLiteral("表示位置(&A)"));
    align->setObjectName(QStringLiteral("mnuWorkSpaceAlign"));
    // The submenu and its action share a name. popWorkSpacePopup looks for the QMenu by type and
    // goes on to menuAction(), so it gets the right one.
    align->menuAction()->setObjectName(QStringLiteral("mnuWorkSpaceAlign"));
    // A QActionGroup is exclusive by default: checking one side clears the other three.
    auto *alignGroup = new QActionGroup(align);
    const std::pair<const char *, QString> sides[] = {{"mnuWorkSpaceTop", QStringLiteral("上(&T)")},
                                                      {"mnuWorkSpaceBottom", QStringLiteral("下(&B)")},
                                                      {"mnuWorkSpaceLeft", QStringLiteral("左(&L)")},
                                                      {"mnuWorkSpaceRight", QStringLiteral("右(&R)")}};
    // Sides count from 1 in the order top, bottom, left, right, the numbers m_workSpaceAlign is
    // compared with. The array counts from 0, so side 3 takes sides[2], the left.
    for (int side = 1; side <= 4; ++side) {
        QAction *a =
            item(align, sides[side - 1].first, sides[side - 1].second, [this, side] { mnuWorkSpaceAlignClick(side); });
        a->setCheckable(true);
        alignGroup->addAction(a);
    }
    QAction *icon = item(pop, "mnuWorkSpaceIcon", QStringLiteral("アイコン表示(&V)"),
                         [this] { m_lstWorkSpace->SetViewStyle(vsIcon); });
    icon->setCheckable(true);
    QAction *report = item(pop, "mnuWorkSpaceList", QStringLiteral("リスト表示(&L)"),
                           [this] { m_lstWorkSpace->SetViewStyle(vsReport); });
    report->setCheckable(true);
    pop->addSeparator();
    item(pop, "mnuWorkSpaceHide", QStringLiteral("ワークスペースを非表示にする(&H)"),
         [this] { mnuWorkSpaceHideClick(); });
    // The enabling and the marks are worked out just before the menu opens, from the selection at
    // that moment.
    list->OnContextPopup = [this](const QPoint &globalPos) {
        popWorkSpacePopup();
        m_popWorkSpace->popup(globalPos);
    };
}

// --- Recent objects -------------------------------------------------------------------------

QString TfrmMain::RecentObjectCheck(int ObjectType, const QString &DataBase, const QString &Schema,
                                    const QString &ObjectName, const QString &ParentObject, const QString &Connect)
{
    // A caller that knows the object's connection passes it; an empty one stands for the current
    // window's. With neither there is nothing to file the object under and it is not recorded. The
    // result is an empty string on both paths.
    QString connection = Connect;
    if (connection.isEmpty()) {
        TzkConnectionWindow *form = CurrentForm();
        if (!form)
            return QString();
        connection = form->GetConnectInfo(QString(), QString(), true);
    }
    RecordRecentObject(ObjectType, DataBase, Schema, ObjectName, ParentObject, connection);
    return QString();
}

// Fills the fixed items from the list of the connection shown in the database combo. The submenu
// is disabled and its items hidden first, so an early return leaves an empty menu and not the
// entries of the connection before.
void TfrmMain::SetRecentObjectMenu()
{
    auto *menu = findChild<QMenu *>(QStringLiteral("mnuRecentObject"));
    if (!menu)
        return;
    menu->menuAction()->setEnabled(false);
    QList<QAction *> items;
    for (int i = 0; i < kRecentItems; ++i) {
        // An action that is not found keeps its place as null, so that items.at(i) still belongs
        // to entry i.
        items << findChild<QAction *>(QStringLiteral("mnuRecentObject%1").arg(i));
        if (items.last())
            items.last()->setVisible(false);
    }
    const QString current = m_cmbDBName ? cmbDBName()->currentText() : QString();
    if (current.isEmpty())
        return;
    for (const QList<TzkRecentObject> &list : std::as_const(RecentObjectLists)) {
        // The first entry's connection stands for the whole list, so an empty list has to be
        // passed over before first() is read.
        if (list.isEmpty() || list.first().Connect != current)
            continue;
        for (int i = 0; i < kRecentItems && i < list.size(); ++i) {
            QAction *a = items.at(i);
            if (!a)
                continue;
            const TzkRecentObject &entry = list.at(i);
            a->setText(MenuText(entry.Title));
            // The click handler searches by this plain title; the shown text has its ampersands
            // doubled and would not match.
            a->setData(entry.Title);
            a->setIcon(m_imgMain ? m_imgMain->Icon(entry.ObjectType) : QIcon());
            a->setVisible(true);
        }
        menu->menuAction()->setEnabled(true);
        return;
    }
}

// Looks the entry up again by connection and title, because recording an object reorders the lists
// after the menu was filled. Among equal titles in one list the first is opened.
void TfrmMain::mnuRecentObjectClick(QAction *Sender)
{
    if (!Sender)
        return;
    const QString title = Sender->data().toString();
    const QString current = cmbDBName()->currentText();
    for (const QList<TzkRecentObject> &list : std::as_const(RecentObjectLists)) {
        if (list.isEmpty() || list.first().Connect != current)
            continue;
        for (const TzkRecentObject &found : list) {
            if (found.Title != title)
                continue;
            // A copy: recording it again reorders the list.
            const TzkRecentObject entry = found;
            auto *form = dynamic_cast<TfrmObject *>(GetDBForm(list.first().Connect));
            if (!form)
                return;
            // The parent goes along for an index alone; another kind is opened with an empty one,
            // while the recording below keeps what was stored.
            form->OpenObject(entry.ObjectType, entry.DataBase, entry.Schema, entry.ObjectName, zkOption.OpenMode, true,
                             0, entry.ObjectType == kIndex ? entry.ParentObject : QString());
            RecentObjectCheck(entry.ObjectType, entry.DataBase, entry.Schema, entry.ObjectName, entry.ParentObject,
                              entry.Connect);
            // The recording has just changed the lists these loops walk through, so they must end
            // here.
            return;
        }
    }
}

// --- Work space: dropping -------------------------------------------------------------------

namespace {

// The connection window whose object list is `source`; null when none is.
TfrmObject *ObjectWindowOf(const QList<QMdiSubWindow *> &windows, const TzkListView *source)
{
    // Tested ahead of the comparison, as a null source would match a window whose list is null.
    if (!source)
        return nullptr;
    for (QMdiSubWindow *window : windows)
        if (auto *form = dynamic_cast<TfrmObject *>(window->widget()); form && form->lstObject == source)
            return form;
    return nullptr;
}

} // namespace

// Accepts a drag that starts in the object list of an open connection window. For another source
// no window is found and the drop is refused.
bool TfrmMain::lstWorkSpaceDragOver(TzkListView *source) const
{
    return ObjectWindowOf(MDIChildren(), source) != nullptr;
}

// Finds the window again, makes one entry per selected row and hands them over in a single
// AddWorkSpaceEntries call. The strip is refreshed once, and only when that call returns true.
void TfrmMain::lstWorkSpaceDragDrop(TzkListView *source)
{
    // The list, its tree node and TreeSort as they are now, not as the drag
    // started.
    TfrmObject *form = ObjectWindowOf(MDIChildren(), source);
    if (!form)
        return;
    const QString connection = form->GetConnectInfo(QString(), QString(), true);
    QList<TzkWorkSpace> entries;
    for (int i : form->lstObject->SelectedItems()) {
        const TzkListItem &listed = form->lstObject->Item(i);
        TzkWorkSpace entry;
        entry.ObjectType = listed.ImageIndex;
        entry.ObjectName = listed.Caption;
        entry.ParentObject = listed.ImageIndex == kIndex ? form->IndexTableOf(i) : QString();
        // The object list has the database in sub-item 0 and the schema in sub-item 1, unlike the
        // strip, so WorkSpaceEntryOf does not fit these rows.
        entry.Schema = listed.SubItem(1);
        entry.DataBase = listed.SubItem(0);
        entry.Connect = connection;
        // The title is put together from the fields set above, so it comes last.
        entry.Title =
            RecentObjectTitle(entry.ObjectType, entry.DataBase, entry.Schema, entry.ObjectName, entry.ParentObject);
        entries << entry;
    }
    if (!AddWorkSpaceEntries(entries))
        return;
    ShowWorkSpace(nullptr);
}

// --- Work space: opening and running --------------------------------------------------------

namespace {

// Copies the selected rows into values first, so that a refresh of the strip during the command
// cannot disturb the caller's loop.
QList<TzkWorkSpace> SelectedEntries(const TzkListView *list)
{
    QList<TzkWorkSpace> entries;
    for (int i : list->SelectedItems())
        entries << TfrmMain::WorkSpaceEntryOf(list->Item(i));
    return entries;
}

} // namespace

// Opens each selected entry in the window GetDBForm gives for the entry's own connection, so one
// selection may span several connections. An entry without such a window is skipped and the others
// go on. The parent is passed for every kind here.
void TfrmMain::WorkSpaceOpen(TOpenMode mode)
{
    for (const TzkWorkSpace &entry : SelectedEntries(m_lstWorkSpace)) {
        auto *form = dynamic_cast<TfrmObject *>(GetDBForm(entry.Connect));
        if (!form)
            continue;
        form->OpenObject(entry.ObjectType, entry.DataBase, entry.Schema, entry.ObjectName, mode, true, 0,
                         entry.ParentObject);
        RecentObjectCheck(entry.ObjectType, entry.DataBase, entry.Schema, entry.ObjectName, entry.ParentObject,
                          entry.Connect);
    }
}

void TfrmMain::lstWorkSpaceDblClick()
{
    // A double click, and Enter by way of lstWorkSpaceKeyDown, open in the mode set in the
    // options; the pop-up's commands name their own.
    WorkSpaceOpen(zkOption.OpenMode);
}

// Returns true for the keys it acted on. With Ctrl or Alt held the key is left alone, so Alt+Enter
// does not open the selection; Shift makes no difference.
bool TfrmMain::lstWorkSpaceKeyDown(QKeyEvent *event)
{
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
        return false;
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        lstWorkSpaceDblClick();
        return true;
    }
    if (event->key() == Qt::Key_Delete) {
        mnuWorkSpaceDeleteClick();
        return true;
    }
    return false;
}

void TfrmMain::mnuWorkSpaceOpenDataTopRecordClick()
{
    for (const TzkWorkSpace &entry : SelectedEntries(m_lstWorkSpace)) {
        auto *form = dynamic_cast<TfrmObject *>(GetDBForm(entry.Connect));
        if (!form)
            continue;
        // The number of rows is asked for each entry that has a window. When the question returns
        // false the whole command ends, and what was opened before it stays open.
        int rows = 0;
        if (!AskDataTopRecord(rows))
            return;
        form->OpenObject(entry.ObjectType, entry.DataBase, entry.Schema, entry.ObjectName, omData, true, rows,
                         entry.ParentObject);
        RecentObjectCheck(entry.ObjectType, entry.DataBase, entry.Schema, entry.ObjectName, entry.ParentObject,
                          entry.Connect);
    }
}

// Runs the selected procedures and functions. A selection can mix kinds while popWorkSpacePopup
// looks at a single item, so the kind is tested again for each entry.
void TfrmMain::mnuWorkSpaceExecClick()
{
    constexpr int kProcedure = 51;
    constexpr int kFunction = 52;
    for (const TzkWorkSpace &entry : SelectedEntries(m_lstWorkSpace)) {
        if (entry.ObjectType != kProcedure && entry.ObjectType != kFunction)
            continue;
        auto *form = dynamic_cast<TfrmObject *>(GetDBForm(entry.Connect));
        if (!form)
            continue;
        // Unprotected: a runner open already (EAbort) or a failure ends the
        // command, as on the connection window.
        TOpenArgs args;
        args.ObjectType = entry.ObjectType;
        args.DataBase = entry.DataBase;
        args.Schema = entry.Schema;
        args.ObjectName = entry.ObjectName;
        CreateRegisteredWindow(QStringLiteral("TfrmExecProc"), form, args);
    }
}

// --- Work space: renaming and removing ------------------------------------------------------

void TfrmMain::mnuWorkSpaceRenameClick()
{
    // Starts the editing in place; the new title is stored in lstWorkSpaceEdited when the edit
    // ends. A negative index means that nothing is selected.
    const int item = m_lstWorkSpace->SelectedIndex();
    if (item >= 0)
        m_lstWorkSpace->EditCaption(item);
}

bool TfrmMain::lstWorkSpaceEdited(int item, QString &text)
{
    if (item < 0 || item >= m_lstWorkSpace->ItemCount())
        return false;
    // The row still has its old title while the edit ends, so this is the stored entry to look
    // for, and text is the new title. An unchanged title returns true without writing.
    const TzkWorkSpace shown = WorkSpaceEntryOf(m_lstWorkSpace->Item(item));
    if (text == shown.Title)
        return true;
    try {
        if (!RenameWorkSpaceEntry(shown, text)) {
            // Removed by another copy of the program since the list was shown.
            ShowAppMessage(QStringLiteral("このオブジェクトはワークスペースから削除されています。"), MB_ICONWARNING);
            // Queued, because the edit is still ending inside the list that the refresh fills; it
            // runs once control is back in the event loop.
            QMetaObject::invokeMethod(
                this, [this] { ShowWorkSpace(nullptr); }, Qt::QueuedConnection);
            return false;
        }
    } catch (const std::exception &e) {
        // The edit ends inside the view: report here, keep the old title.
        ShowAppMessage(QStringLiteral("ワークスペースを保存できませんでした。\n%1").arg(QString::fromUtf8(e.what())),
                       MB_ICONERROR);
        return false;
    }
    return true;
}

// The selected rows are copied, removed from the store in one call, and the strip is then shown
// from what is left. An empty selection leaves the store alone.
void TfrmMain::mnuWorkSpaceDeleteClick()
{
    const QList<TzkWorkSpace> selected = SelectedEntries(m_lstWorkSpace);
    if (selected.isEmpty())
        return;
    RemoveWorkSpaceEntries(selected);
    ShowWorkSpace(nullptr);
}

// --- Work space: the pop-up, placement and visibility ---------------------------------------

void TfrmMain::popWorkSpacePopup()
{
    auto set = [this](const char *name, bool enabled) {
        if (auto *a = m_popWorkSpace->findChild<QAction *>(QLatin1String(name)))
            a->setEnabled(enabled);
    };
    // One item decides the enabling even when several rows are selected. With none the kind is -1,
    // which passes none of the tests below.
    const int item = m_lstWorkSpace->SelectedIndex();
    const int kind = item >= 0 ? m_lstWorkSpace->Item(item).ImageIndex : -1;
    for (const char *name :
         {"mnuWorkSpaceOpenDefine", "mnuWorkSpaceOpenSource", "mnuWorkSpaceRename", "mnuWorkSpaceDelete"})
        set(name, item >= 0);
    // The kinds whose rows can be opened: 45 is a table and 47 a view, and 61 is accepted too. A
    // procedure, 51, fails here and passes the test for running.
    const bool data = kind == 45 || kind == 47 || kind == 61;
    set("mnuWorkSpaceOpenData", data);
    set("mnuWorkSpaceOpenDataTopRecord", data);
    set("mnuWorkSpaceExec", kind >= 51 && kind <= 54);
    // Placement is closed while the strip is hidden, in line with the early return of
    // mnuWorkSpaceAlignClick.
    if (auto *align = m_popWorkSpace->findChild<QMenu *>(QStringLiteral("mnuWorkSpaceAlign")))
        align->menuAction()->setEnabled(m_lstWorkSpace->isVisible());
    const char *sides[] = {"mnuWorkSpaceTop", "mnuWorkSpaceBottom", "mnuWorkSpaceLeft", "mnuWorkSpaceRight"};
    for (int side = 1; side <= 4; ++side)
        if (auto *a = m_popWorkSpace->findChild<QAction *>(QLatin1String(sides[side - 1])))
            a->setChecked(side == m_workSpaceAlign);
    if (auto *a = m_popWorkSpace->findChild<QAction *>(QStringLiteral("mnuWorkSpaceIcon")))
        a->setChecked(m_lstWorkSpace->ViewStyle() == vsIcon);
    if (auto *a = m_popWorkSpace->findChild<QAction *>(QStringLiteral("mnuWorkSpaceList")))
        a->setChecked(m_lstWorkSpace->ViewStyle() == vsReport);
}

void TfrmMain::mnuWorkSpaceAlignClick(int align)
{
    // The strip lies in the client beside the MDI area, above the task bar
    // and status bar, so "below" lands directly above whichever is shown.
    if (m_lstWorkSpace->isHidden())
        return;
    // The strip changes its side and keeps its size. It is filled again only while a child window
    // is open.
    PlaceWorkSpace(align, WorkSpaceSize());
    if (!MDIChildren().isEmpty())
        ShowWorkSpace(nullptr);
}

void TfrmMain::mnuWorkSpaceHideClick()
{
    // The hiding does not come from the View menu's item here, so that item's mark is cleared by
    // hand.
    m_lstWorkSpace->setVisible(false);
    if (auto *a = findChild<QAction *>(QStringLiteral("mnuWorkSpace")))
        a->setChecked(false);
}

void TfrmMain::mnuWorkSpaceClick(bool on)
{
    // Shown before it is placed: mnuWorkSpaceAlignClick returns at once for a hidden strip. The
    // number passed is the side it had last.
    m_lstWorkSpace->setVisible(on);
    if (on)
        mnuWorkSpaceAlignClick(m_workSpaceAlign);
}
