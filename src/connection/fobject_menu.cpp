/*
 * Builds the connection window's object menu once, then works out afresh at each opening what it
 * shows and enables. Opening runs mnuObjectClick, which gathers the selection, the tree node and
 * the server's version into a TObjectMenuInput; ObjectMenuState turns that into a TObjectMenuState
 * without touching a widget, and mnuObjectClick applies the result. CreateObjectMenu has to run
 * first, since the later steps use the menus it stores. The commands read the selection or the
 * tree node again when they run, and mostly hand a TOpenArgs to CreateRegisteredWindow with this
 * window as the opener.
 */
#include "connection/fobject_menu.h"

#include "connection/fobject.h"
#include "connection/fobject_open.h"
#include "connection/fobject_p.h"
#include "controls/zkcomctrls.h"
#include "core/dsqlserver.h"
#include "core/zkactions.h"
#include "core/zkimagelist.h"
#include "core/zkoption.h"
#include "core/zksub_workspace.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>

// The connection window's object menu with its enabling, the shortcut keys
// copied from the main window, and the commands of the menu and the tree's
// pop-up that open tool windows, make synonyms, start bcp, fill the work
// space and log on again.

namespace {

// These numbers are image indexes that double as object kinds: list items and tree nodes carry
// them as ImageIndex, and the synonym window and the work space entries receive them as
// ObjectType. A number changed here alone would no longer match the items it is compared with.
constexpr int kTable = 45;
constexpr int kIndex = 46;
constexpr int kView = 47;
constexpr int kProcedure = 51;
constexpr int kFunction = 52;
constexpr int kTrigger = 57;
constexpr int kSequence = 58;
constexpr int kSynonym = 60;
constexpr int kConstraint = 66;

// One hit is enough, so a mixed selection passes: {45, 57} asked for {45, 47} is true through the
// 45, while {57} is false. An empty selection is false for every question.
bool anyOf(const QList<int> &kinds, std::initializer_list<int> wanted)
{
    for (int kind : kinds)
        if (std::find(wanted.begin(), wanted.end(), kind) != wanted.end())
            return true;
    return false;
}

// Tests a single kind, where anyOf tests a whole selection.
bool isOneOf(int kind, std::initializer_list<int> wanted)
{
    return std::find(wanted.begin(), wanted.end(), kind) != wanted.end();
}

// The connection window's commands that take the key of a main window
// command, and that command.
const std::pair<const char *, const char *> kShortCuts[] = {
    {"actNew", "actNew"},
    {"actDelete", "actEditDelete"},
    {"actOpen", "actOpen"},
    {"actOpenDefine", "actOpenDefine"},
    {"actOpenSource", "actOpenSource"},
    {"actOpenData", "actOpenData"},
    {"actOpenDataTop", "actOpenDataTop"},
    {"actExec", "actExec"},
    {"actScript", "actScript"},
    {"actPrint", "actPrint"},
    {"actSynonym", "actSynonym"},
    {"actCross", "actCross"},
    {"actMatrix", "actMatrix"},
    {"actGrant", "actGrant"},
    {"actAnalyze", "actAnalyze"},
    {"actGrep", "actGrep"},
    {"actLoad", "actLoad"},
    {"actBackUp", "actExport"},
    {"actRestore", "actRestore"},
    {"actComment", "actComment"},
    {"actAddWorkSpace", "actAddWorkSpace"},
};

// A report item's form: 0 a list of the selected objects, others one
// workbook per table or view.
int reportTag(const QAction *item)
{
    // An item without a Tag property gives an invalid variant, whose toInt is 0, so it counts as a
    // list report and does not depend on tables or views being selected.
    return item->property("Tag").toInt();
}

} // namespace

// --- Enabling --------------------------------------------------------------------------------

const QStringList &ObjectMenuElements()
{
    // These names are the link between the rules of ObjectMenuState and the loop in
    // mnuObjectClick. A name listed here without a rule there would stay disabled, and a rule for
    // a name not listed here would have no effect, so an addition has to be made in both.
    static const QStringList names{
        QStringLiteral("actOpen"),           QStringLiteral("actOpenDefine"),   QStringLiteral("actOpenSource"),
        QStringLiteral("actScript"),         QStringLiteral("actPrint"),        QStringLiteral("actOpenData"),
        QStringLiteral("actOpenDataTop"),    QStringLiteral("actExec"),         QStringLiteral("actSynonym"),
        QStringLiteral("actCross"),          QStringLiteral("actMatrix"),       QStringLiteral("actGrant"),
        QStringLiteral("actAnalyze"),        QStringLiteral("actCopy"),         QStringLiteral("actDelete"),
        QStringLiteral("actAddWorkSpace"),   QStringLiteral("actIndexRebuild"), QStringLiteral("actPaste"),
        QStringLiteral("mnuReport"),         QStringLiteral("mnuCommand"),      QStringLiteral("actLoad"),
        QStringLiteral("actIndexFragment"),  QStringLiteral("actComment"),      QStringLiteral("actIndexReorganize"),
        QStringLiteral("actIndexThreshold"), QStringLiteral("mnuGrant"),
    };
    return names;
}

// Version 9 is SQL Server 2005, the first release with synonyms.
bool NewSynonymEnabled(int DBVer)
{
    return DBVer >= 9;
}

// Version 11 is SQL Server 2012, the first release with sequences. On Azure the answer is false
// whatever the version number.
bool NewSequenceEnabled(int DBVer, bool IsAzure)
{
    return DBVer >= 11 && !IsAzure;
}

// Works from the input alone, so the same input always gives the same state and the rules can be
// checked without a window or a server.
TObjectMenuState ObjectMenuState(const TObjectMenuInput &in)
{
    TObjectMenuState state;
    const QList<int> &kinds = in.SelectedKinds;
    const bool selection = !kinds.isEmpty();
    // -1 stands for an empty selection; it equals none of the kind constants, so the tests on the
    // first object simply fail.
    const int first = selection ? kinds.first() : -1;

    // When the tree node lists a single kind, one plain "new" command for that kind replaces the
    // submenu of kinds. NewKind is the node's image, which also becomes the command's icon.
    if (in.HasTreeNode && ListsOneKind(in.TreeSort, in.TreeLevel)) {
        state.NewSubmenu = false;
        state.NewKind = in.TreeImage;
    }
    // Only the first selected object decides here, unlike the anyOf rules: a constraint followed
    // by a table shows the constraint commands, the reverse order hides them.
    state.ConstVisible = first == kConstraint;
    state.IndexFragmentVisible = selection && in.IndexView;
    state.TableReports = anyOf(kinds, {kTable, kView});

    // The kinds that have a definition to open, script or print. One such object in the selection
    // enables these commands, so they may also meet objects of other kinds.
    const bool scripted =
        anyOf(kinds, {kTable, kIndex, kView, kProcedure, kFunction, kTrigger, kSequence, kSynonym, kConstraint});
    // Needed for reorganizing and for the threshold command. Rebuilding asks only for a selection,
    // as version 8 has a rebuild statement of its own.
    const bool server9 = in.DBVer >= 9 && !in.IsAzure;
    // Each pair is an element's name and whether it is enabled. Some rules read fields of state
    // set above, such as TableReports and IndexFragmentVisible, so those assignments have to come
    // before the table.
    const std::pair<const char *, bool> rules[] = {
        {"actOpen", selection},
        {"actOpenDefine", scripted},
        {"actOpenSource", scripted},
        {"actScript", scripted},
        {"actPrint", scripted},
        {"actOpenData", state.TableReports},
        {"actOpenDataTop", state.TableReports},
        {"actExec", anyOf(kinds, {kProcedure, kFunction})},
        {"actSynonym", anyOf(kinds, {kTable, kView, kProcedure, kFunction})},
        {"actCross", anyOf(kinds, {kTable, kView, kProcedure, kFunction, kTrigger, kSequence})},
        {"actMatrix", selection},
        {"actGrant", selection},
        {"actAnalyze", selection},
        {"actCopy", selection},
        {"actDelete", selection},
        {"actAddWorkSpace", selection},
        {"actIndexRebuild", selection},
        {"actPaste", in.CopyListFilled},
        {"mnuReport", in.HasReportItems && selection},
        {"mnuCommand", in.HasCommandItems},
        {"actLoad", selection && !in.IsAzure && anyOf(kinds, {kTable, kIndex, kView})},
        {"actIndexFragment", state.IndexFragmentVisible && in.FragmentReadable},
        {"actComment", anyOf(kinds, {kProcedure, kFunction, kTrigger})},
        {"actIndexReorganize", selection && server9},
        {"actIndexThreshold", selection && server9 && in.FragmentShown},
        // The menu's item, not actGrant: an index, trigger or constraint of
        // its own kind node has no privileges of its own to show.
        {"mnuGrant", selection
                         && !(in.HasTreeNode && isOneOf(in.TreeImage, {kIndex, kTrigger, kConstraint})
                              && isOneOf(first, {kIndex, kTrigger, kConstraint}))},
    };
    // Only enabled names are stored; a name missing from the set means disabled.
    for (const auto &[name, on] : rules)
        if (on)
            state.Enabled.insert(QLatin1String(name));
    return state;
}

// --- The menu --------------------------------------------------------------------------------

void TfrmObject::CreateObjectMenu()
{
    auto find = [this](const char *name) { return actObject->Find(QLatin1String(name)); };
    // The name goes on the menu and on its action alike, because the action is the part that is
    // shown, hidden and enabled in the parent menu.
    auto submenu = [](QMenu *parent, const char *name, const QString &caption) {
        QMenu *menu = parent->addMenu(caption);
        menu->setObjectName(QLatin1String(name));
        menu->menuAction()->setObjectName(QLatin1String(name));
        return menu;
    };

    mnuObject = new QMenu(QStringLiteral("オブジェクトリスト(&O)"), this);
    mnuObject->setObjectName(QStringLiteral("mnuObject"));
    // aboutToShow is emitted before the menu appears, so the state is brought up to date whether
    // the menu is opened from the menu bar or as a pop-up.
    connect(mnuObject, &QMenu::aboutToShow, this, [this] { mnuObjectClick(); });

    mnuNew1 = submenu(mnuObject, "mnuNew1", QStringLiteral("新規作成(&N)"));
    for (const char *name : {"actNewTable", "actNewIndex", "actNewView", "actNewProc", "actNewFunc", "actNewTrigger",
                             "actNewSequence", "actNewSynonym", "actNewConst"})
        mnuNew1->addAction(find(name));
    connect(mnuNew1, &QMenu::aboutToShow, this, [this] { mnuNew1Click(); });
    for (const char *name : {"actNew", "actCopy", "actPaste", "actDelete"})
        mnuObject->addAction(find(name));
    mnuObject->addSeparator();
    for (const char *name : {"actOpenDefine", "actOpenData", "actOpenDataTop", "actOpenSource"})
        mnuObject->addAction(find(name));
    mnuIndexFragment = submenu(mnuObject, "actIndexFragment", QStringLiteral("インデックスの断片化解消"));
    for (const char *name : {"actIndexReorganize", "actIndexRebuild", "actIndexThreshold"})
        mnuIndexFragment->addAction(find(name));
    // The submenu's item is the command that does nothing itself.
    QAction *fragment = mnuIndexFragment->menuAction();
    actObject->SetOnExecute(fragment, [] {});
    mnuObject->addSeparator();
    mnuObject->addAction(find("actScript"));
    // The report and command submenus start empty here. mnuObjectClick looks at whether they hold
    // items by then and disables an empty one.
    mnuReport = submenu(mnuObject, "mnuReport", QStringLiteral("レポート出力(&X)"));
    mnuObject->addAction(find("actPrint"));
    mnuObject->addAction(find("actLoad"));
    mnuObject->addSeparator();
    // This action belongs to the main window and is shared, not copied, so its state and key stay
    // the main window's. Without a main window the item is left out.
    if (QAction *field = zkMainForm ? zkMainForm->Action(QStringLiteral("actViewField")) : nullptr)
        mnuObject->addAction(field);
    QAction *grant = find("actGrant");
    // A separate action with the icon and text of actGrant, so that it can be disabled while
    // actGrant stays enabled. Icon and text are copied once and do not follow later changes.
    mnuGrant = mnuObject->addAction(grant->icon(), grant->text());
    mnuGrant->setObjectName(QStringLiteral("mnuGrant"));
    // Forwards the click to actGrant. A disabled QAction ignores trigger, so the command runs only
    // when both actions are enabled. With grant as the context object, the connection ends when
    // grant is destroyed.
    connect(mnuGrant, &QAction::triggered, grant, [grant] { grant->trigger(); });
    for (const char *name : {"actCross", "actMatrix", "actAnalyze", "actComment"})
        mnuObject->addAction(find(name));
    mnuCommand = submenu(mnuObject, "mnuCommand", QStringLiteral("ユーザー定義コマンド(&U)"));
    mnuObject->addSeparator();
    for (const char *name :
         {"actExec", "actConstEnable", "actConstDisable", "actSynonym", "actGrep", "actAddWorkSpace"})
        mnuObject->addAction(find(name));

    // The commands' keys work while the focus is in this window: Qt offers
    // a window's actions only within the active MDI child, so two
    // connection windows never compete for a key, and where a key is the
    // main window's too the application's key filter runs this window's.
    addActions(actObject->Actions());
}

// Runs each time the menu is about to open: collects the input, asks ObjectMenuState, then applies
// visibility, enabling and the copy and paste keys, in that order.
void TfrmObject::mnuObjectClick()
{
    if (!mnuObject || !lstObject || !lstTree)
        return;
    TObjectMenuInput in;
    // One kind is added per selected item, duplicates included and in selection order, as the
    // first one decides on the constraint commands.
    for (int item : lstObject->SelectedItems())
        in.SelectedKinds << lstObject->Item(item).ImageIndex;
    in.DBVer = DBVer;
    in.IsAzure = IsAzure;
    // With no node selected HasTreeNode keeps its default, and the rules that depend on the tree
    // do not look at level or image.
    if (const TzkTreeNode *node = lstTree->Selected()) {
        in.HasTreeNode = true;
        in.TreeLevel = node->Level();
        in.TreeImage = node->ImageIndex();
    }
    in.TreeSort = zkOption.TreeSort;
    in.IndexView = Fragment_flg;
    in.FragmentReadable = Fragment_Gflg;
    in.FragmentShown = actObject->Find(QStringLiteral("actShowFragment"))->isChecked();
    in.CopyListFilled = !CopyObjectList.isEmpty();
    in.HasReportItems = !mnuReport->actions().isEmpty();
    in.HasCommandItems = !mnuCommand->actions().isEmpty();
    const TObjectMenuState state = ObjectMenuState(in);

    QAction *actNew = actObject->Find(QStringLiteral("actNew"));
    // The submenu and the single command take each other's place, so exactly one of them is
    // visible.
    mnuNew1->menuAction()->setVisible(state.NewSubmenu);
    actNew->setVisible(!state.NewSubmenu);
    if (!state.NewSubmenu) {
        // The image index is kept as a property beside the icon, so that the kind to create can be
        // read back from the action.
        actNew->setProperty("ImageIndex", state.NewKind);
        actNew->setIcon(lstTree->Images() ? lstTree->Images()->Icon(state.NewKind) : QIcon());
    }
    actObject->Find(QStringLiteral("actConstEnable"))->setVisible(state.ConstVisible);
    actObject->Find(QStringLiteral("actConstDisable"))->setVisible(state.ConstVisible);
    mnuIndexFragment->menuAction()->setVisible(state.IndexFragmentVisible);

    // Most names are commands found in actObject. When Find returns nothing, the name is matched
    // to one of the menu objects held as members, and whatever is left falls to the fragmentation
    // submenu. A new menu element that is not in actObject therefore needs its own branch here.
    for (const QString &name : ObjectMenuElements()) {
        QAction *element = actObject->Find(name);
        if (!element)
            element = name == QLatin1String("mnuGrant")     ? mnuGrant
                      : name == QLatin1String("mnuReport")  ? mnuReport->menuAction()
                      : name == QLatin1String("mnuCommand") ? mnuCommand->menuAction()
                                                            : mnuIndexFragment->menuAction();
        element->setEnabled(state.Enabled.contains(name));
    }
    // Enabling the submenu is not enough for every report: with only a procedure selected, the
    // list reports (Tag 0) stay available and the one-workbook-per-table reports are disabled.
    for (QAction *item : mnuReport->actions())
        item->setEnabled(reportTag(item) == 0 || state.TableReports);

    // Copy and paste take the main window's keys, except while the search
    // text is edited, where those keys edit the text.
    QWidget *focus = QApplication::focusWidget();
    // The focus can be on the combo box itself or on a widget inside it, such as its editor, so
    // both are tested.
    if (!focus || (focus != cmbFind && !cmbFind->isAncestorOf(focus))) {
        QAction *copy = actObject->Find(QStringLiteral("actCopy"));
        QAction *paste = actObject->Find(QStringLiteral("actPaste"));
        const QAction *editCopy = zkMainForm ? zkMainForm->Action(QStringLiteral("actEditCopy")) : nullptr;
        const QAction *editPaste = zkMainForm ? zkMainForm->Action(QStringLiteral("actEditPaste")) : nullptr;
        // An empty key sequence removes the shortcut when the main window has no such command.
        copy->setShortcut(editCopy ? editCopy->shortcut() : QKeySequence());
        paste->setShortcut(editPaste ? editPaste->shortcut() : QKeySequence());
    }
}

// Only these two kinds depend on the server's version; the other items of the submenu are left as
// they are.
void TfrmObject::mnuNew1Click()
{
    actObject->Find(QStringLiteral("actNewSynonym"))->setEnabled(NewSynonymEnabled(DBVer));
    actObject->Find(QStringLiteral("actNewSequence"))->setEnabled(NewSequenceEnabled(DBVer, IsAzure));
}

void TfrmObject::lstObjectContextPopup(const QPoint &globalPos)
{
    // popup returns at once and emits aboutToShow first, so mnuObjectClick has set the items
    // before they are seen.
    mnuObject->popup(globalPos);
}

// The keys are copied, not linked, so this has to run again after the main window's keys change.
// Copy and paste are not in the table because mnuObjectClick sets them according to the focus.
void TfrmObject::SetShortCut()
{
    if (!zkMainForm)
        return;
    for (const auto &[own, main] : kShortCuts) {
        const QAction *source = zkMainForm->Action(QLatin1String(main));
        // Some commands take the key of a differently named one: actDelete that of actEditDelete,
        // actBackUp that of actExport. If the main window lacks the command, the key is cleared.
        actObject->Find(QLatin1String(own))->setShortcut(source ? source->shortcut() : QKeySequence());
    }
}

// --- Commands over the selection -------------------------------------------------------------

void TfrmObject::actSynonymExecute()
{
    if (lstObject->SelCount() == 0)
        return;
    TListLoopGuard guard(this);
    // The session's current database is preferred; the global one serves when there is no session
    // object.
    const QString database = dmSQLServer ? dmSQLServer->DataBase() : g_DataBase;
    const QString schema = GetCurrentSchema();
    OpenOverSelection(this, false, QStringLiteral("開きました"), QStringLiteral("開いていません"),
                      [&](int, const TzkListItem &listed) {
                          TOpenArgs args;
                          // The synonym itself is created in the current database and schema,
                          // while the Target fields name the selected object. For Orders of schema
                          // dbo in Sales, the target is Sales, dbo and Orders, wherever the
                          // synonym is placed.
                          args.ObjectType = kSynonym;
                          args.DataBase = database;
                          args.Schema = schema;
                          args.OpenMode = omDefine;
                          args.TargetDataBase = listed.SubItem(0);
                          args.TargetSchema = listed.SubItem(1);
                          args.TargetName = listed.Caption;
                          args.TargetType = listed.SubItem(2);
                          CreateRegisteredWindow(QStringLiteral("TfrmSynonym"), this, args);
                      });
}

void TfrmObject::actCrossExecute()
{
    if (lstObject->SelCount() == 0)
        return;
    TListLoopGuard guard(this);
    OpenOverSelection(this, true, QStringLiteral("処理しました"), QStringLiteral("処理していません"),
                      [this](int, const TzkListItem &listed) {
                          // The menu enables this command if one selected object qualifies, so the
                          // others are skipped here without a message. The kinds have to match
                          // those of the actCross rule in ObjectMenuState.
                          if (!isOneOf(listed.ImageIndex, {kTable, kView, kProcedure, kFunction, kTrigger, kSequence}))
                              return;
                          // Not OpenObject, which swallows failures: a refusal ends the loop.
                          const TObjectWindowCall call =
                              ObjectWindowCall(listed.ImageIndex, listed.SubItem(0), listed.SubItem(1), listed.Caption,
                                               omCross, 0, QString());
                          CreateRegisteredWindow(call.WindowClass, this, call.Args);
                      });
}

// Passes the selection as text, one database.schema.name per line, such as Sales.dbo.Orders. The
// parts are trimmed but not bracketed.
void TfrmObject::actLoadExecute()
{
    QString text;
    for (int item : lstObject->SelectedItems()) {
        const TzkListItem &listed = lstObject->Item(item);
        text += listed.SubItem(0).trimmed() + QLatin1Char('.') + listed.SubItem(1).trimmed() + QLatin1Char('.')
                + listed.Caption.trimmed() + QStringLiteral("\r\n");
    }
    // No selected item leaves the text empty, so this doubles as the check for a selection.
    if (text.isEmpty())
        return;
    TOpenArgs args;
    args.Text = text;
    CreateRegisteredWindow(QStringLiteral("TfrmLoader"), this, args);
}

void TfrmObject::actMatrixExecute()
{
    // The arguments are left at their defaults; what the window learns of the selection it has to
    // get from its opener, passed as this.
    if (lstObject->SelCount() > 0)
        CreateRegisteredWindow(QStringLiteral("TfrmMatrix"), this, TOpenArgs{});
}

void TfrmObject::actGrantExecute()
{
    if (lstObject->SelCount() > 0)
        CreateRegisteredWindow(QStringLiteral("TfrmGrant"), this, TOpenArgs{});
}

void TfrmObject::actAnalyzeExecute()
{
    CreateRegisteredWindow(QStringLiteral("TfrmAnalyze"), this, TOpenArgs{});
}

void TfrmObject::actCommentExecute()
{
    if (lstObject->SelCount() > 0)
        CreateRegisteredWindow(QStringLiteral("TfrmComment"), this, TOpenArgs{});
}

void TfrmObject::actAddWorkSpaceExecute()
{
    if (lstObject->SelCount() == 0)
        return;
    // Read once before the loop, since all selected objects belong to the same connection and
    // share its text.
    const QString connection = GetConnectInfo(QString(), QString(), true);
    QList<TzkWorkSpace> entries;
    for (int item : lstObject->SelectedItems()) {
        const TzkListItem &listed = lstObject->Item(item);
        TzkWorkSpace entry;
        entry.ObjectType = listed.ImageIndex;
        // The title adds the database, as in "Orders (Sales)", so that objects of the same name in
        // two databases can be told apart.
        entry.Title = listed.Caption + QStringLiteral(" (") + listed.SubItem(0) + QLatin1Char(')');
        entry.ObjectName = listed.Caption;
        entry.DataBase = listed.SubItem(0);
        entry.Schema = listed.SubItem(1);
        entry.Connect = connection;
        entries << entry;
    }
    // The work space is brought up only when the entries were added.
    if (!AddWorkSpaceEntries(entries))
        return;
    if (zkMainForm)
        zkMainForm->ShowWorkSpace(nullptr);
}

// --- The tree pop-up's commands ----------------------------------------------------------------

void TfrmObject::actLogonExecute()
{
    // Needs a tree node and a ShowLogon handler that has been set; otherwise the command does
    // nothing.
    if (!FRSelected || !ShowLogon)
        return;
    // The login as the user typed it: the session's own login carries the
    // Azure server suffix, which the logon would append once more. Windows
    // authentication has none; the dialog then offers the last logon.
    const QString login = g_Win_Attest ? QString() : g_UserID;
    ShowLogon(dmSQLServer ? dmSQLServer->DataBase() : g_DataBase, login,
              dmSQLServer ? dmSQLServer->Password() : g_Password, dmSQLServer ? dmSQLServer->Server() : g_Server);
}

// Opens a tool window for the database of the selected tree node. Other nodes are ignored without
// a message, and azureNode says whether a database node of Azure is accepted too.
void TfrmObject::OpenDatabaseTool(const QString &windowClass, bool azureNode)
{
    if (!FRSelected)
        return;
    const int image = FRSelected->ImageIndex();
    if (image != kDatabaseImage && image != kLoginDatabaseImage && !(azureNode && image == kAzureDatabaseImage))
        return;
    TOpenArgs args;
    // The node's text is used as the database name, so it has to be the bare name for these
    // images.
    args.DataBase = FRSelected->Text();
    CreateRegisteredWindow(windowClass, this, args);
}

void TfrmObject::actUserExecute()
{
    // The only one of these tools that is also opened for an Azure database node.
    OpenDatabaseTool(QStringLiteral("TfrmUserList"), true);
}

void TfrmObject::actSessionExecute()
{
    OpenDatabaseTool(QStringLiteral("TfrmSession"), false);
}

void TfrmObject::actLockExecute()
{
    OpenDatabaseTool(QStringLiteral("TfrmLock"), false);
}

void TfrmObject::actStorageExecute()
{
    OpenDatabaseTool(QStringLiteral("TfrmStorage"), false);
}

void TfrmObject::actDatabaseExecute()
{
    // The database list and the job list concern the whole server, so they need no database node
    // and go straight to CreateRegisteredWindow.
    CreateRegisteredWindow(QStringLiteral("TfrmDbList"), this, TOpenArgs{});
}

void TfrmObject::actJobExecute()
{
    CreateRegisteredWindow(QStringLiteral("TfrmJobList"), this, TOpenArgs{});
}

void TfrmObject::actBackUpExecute()
{
    OpenDatabaseTool(QStringLiteral("TfrmBackup"), false);
}

void TfrmObject::actRestoreExecute()
{
    // The restore window's failures are not shown.
    try {
        // The other tool commands let an exception pass to their caller; here it ends, so the
        // caller cannot tell a failed opening from a successful one.
        OpenDatabaseTool(QStringLiteral("TfrmRestore"), false);
    } catch (...) {
    }
}
