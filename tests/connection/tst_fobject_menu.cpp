/*
 * Checks which menu commands are available and what they do, first through plain calls to
 * ObjectMenuState and then on real TfrmObject windows under a test main window. The window tests
 * go through one fixture: open() logs on, list() fills and selects rows and refreshes the menu,
 * and the test then triggers an action and looks at what was opened. Tool windows are replaced by
 * doubles or by openers registered in the test, so results are read from the TOpenArgs they
 * received. WorkSpaceList, zkOption, TfrmObject::ShowLogon and the window registrations outlive a
 * single test, which is why the fixture resets them around each one.
 */
#include "testhelpers.h"

#include "connection/fobject.h"
#include "connection/fobject_menu.h"
#include "connection/fobject_open.h"
#include "controls/zkcomctrls.h"
#include "core/dsqlserver.h"
#include "core/zkactions.h"
#include "core/zksub_workspace.h"
#include "platform/rtl/exceptions.h"
#include "support/windows/windowdouble.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

// The connection window's object menu: its enabling, the shortcut keys taken
// from the main window, the keys in the list, and the commands that open
// tool windows, start bcp, fill the work space and log on again.

namespace {

// --- The enabling rules, without a window ------------------------------------------------------

QStringList sorted(const QSet<QString> &set)
{
    // A QSet has no stable iteration order, so both sides of a comparison are sorted lists;
    // names() sorts for the same reason.
    QStringList list(set.begin(), set.end());
    list.sort();
    return list;
}

QStringList names(const std::string &text)
{
    // Skipping empty parts lets the lists end in a space, lets without() leave a double space
    // behind, and turns "" into an empty list for the cases that enable nothing.
    QStringList list = QString::fromStdString(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    list.sort();
    return list;
}

// What every selection enables.
const char *const kAnySelection =
    "actOpen actMatrix actGrant actAnalyze actCopy actDelete actAddWorkSpace actIndexRebuild mnuGrant ";
// The trailing space matters: the lists are joined by plain concatenation, and without it the last
// name would fuse with the first name of the next list.
const char *const kScripted = "actOpenDefine actOpenSource actScript actPrint ";

// One row of the rule table. The defaults describe the common outcome, so a row spells out only
// what differs; newKind counts only when newSubmenu is false.
struct MenuCase
{
    const char *name;
    TObjectMenuInput in;
    std::string enabled;
    bool newSubmenu = true;
    int newKind = -1;
    bool constVisible = false;
    bool fragmentVisible = false;
};

// Builds the input of a selection with the tree standing on a node. With treeSort 0 the cases put
// databases on level 1 and kinds on level 2; with treeSort 1 the two levels change places. Fields
// not set here keep the defaults of TObjectMenuInput.
TObjectMenuInput input(QList<int> kinds, int version = 11, bool azure = false, int level = 1, int image = 116,
                       int treeSort = 0)
{
    TObjectMenuInput in;
    in.SelectedKinds = kinds;
    in.DBVer = version;
    in.IsAzure = azure;
    in.HasTreeNode = true;
    in.TreeLevel = level;
    in.TreeImage = image;
    in.TreeSort = treeSort;
    return in;
}

// The input is taken by value, so a case can change its own copy inside the initializer list
// without affecting other rows.
TObjectMenuInput with(TObjectMenuInput in, const std::function<void(TObjectMenuInput &)> &change)
{
    change(in);
    return in;
}

// std::string copies of the two literals, because two const char pointers cannot be joined with +.
const std::string any = kAnySelection;
const std::string scripted = kScripted;

// Removes the text wherever it occurs, not whole words: "mnuGrant" is fine, but "actOpen" would
// also cut the start off "actOpenDefine" and "actOpenData".
std::string without(const std::string &list, const char *name)
{
    return QString::fromStdString(list).remove(QLatin1String(name)).toStdString();
}

TEST(ObjectMenuState, EnablingFollowsTheSelectionTheTreeAndTheServer)
{
    // The full set for a table, apart from actIndexReorganize, which the version 8 case lacks. The
    // Azure case writes its list out, since it lacks both actLoad and actIndexReorganize.
    const std::string table = any + scripted + "actOpenData actOpenDataTop actSynonym actCross actLoad ";
    const std::string index = any + scripted + "actLoad ";
    const MenuCase cases[] = {
        {"nothing selected on the database node", input({}), ""},
        {"nothing selected, the copy list and the menus filled",
         with(input({}),
              [](auto &in) {
                  // All three flags are set with nothing selected, yet only paste and the command
                  // menu are expected. Report items alone do not enable mnuReport; the version 9
                  // case below shows that it takes a selection as well.
                  in.CopyListFilled = true;
                  in.HasReportItems = true;
                  in.HasCommandItems = true;
              }),
         "actPaste mnuCommand"},
        {"a table on the table node (databases above kinds)", input({45}, 11, false, 2, 45),
         table + "actIndexReorganize", false, 45},
        {"a table on version 8", input({45}, 8, false, 2, 45), table, false, 45},
        {"a table on Azure", input({45}, 12, true, 2, 45),
         any + scripted + "actOpenData actOpenDataTop actSynonym actCross", false, 45},
        {"a table on version 9 with reports", with(input({45}, 9), [](auto &in) { in.HasReportItems = true; }),
         table + "actIndexReorganize mnuReport"},
        {"an index of the index node: the menu's privilege item is off",
         with(input({46}, 10, false, 2, 46),
              [](auto &in) {
                  // The fragment submenu is visible in both index view cases. With these two flags
                  // set, actIndexThreshold and actIndexFragment are enabled too; in the next case,
                  // without them, only actIndexReorganize remains.
                  in.IndexView = true;
                  in.FragmentReadable = true;
                  in.FragmentShown = true;
              }),
         without(index + "actIndexReorganize actIndexThreshold actIndexFragment", "mnuGrant"), false, 46, false, true},
        {"an index view without the right to read fragmentation",
         with(input({46}, 10, false, 1, 116), [](auto &in) { in.IndexView = true; }), index + "actIndexReorganize",
         true, -1, false, true},
        {"a constraint first, then a table, on a database node", input({66, 45}, 11, false, 1, 116),
         table + "actIndexReorganize", true, -1, true},
        {"a table first, then a constraint", input({45, 66}, 11, false, 1, 116), table + "actIndexReorganize"},
        {"a trigger of the trigger node", input({57}, 8, false, 2, 57),
         without(any + scripted + "actCross actComment", "mnuGrant"), false, 57},
        {"a procedure and a function, kinds above databases", input({51, 52}, 11, false, 1, 51, 1),
         any + scripted + "actExec actSynonym actCross actComment actIndexReorganize", false, 51},
        {"a database node below a kind takes the node's icon", input({}, 11, false, 2, 1, 1), "", false, 1},
        {"a synonym alone", input({60}, 11, false, 2, 60), any + scripted + "actIndexReorganize", false, 60},
        {"a user (no script kind)", input({3}, 11, false, 0, 5), any + "actIndexReorganize"},
    };
    for (const MenuCase &c : cases) {
        // Names the row in each failure message, as all rows share the same assertions.
        SCOPED_TRACE(c.name);
        const TObjectMenuState state = ObjectMenuState(c.in);
        EXPECT_EQ(sorted(state.Enabled), names(c.enabled));
        EXPECT_EQ(state.NewSubmenu, c.newSubmenu);
        // NewKind belongs to the single new command, so it is not compared while the submenu is
        // offered. For a node with image 45 on the kind level the expected kind is 45.
        if (!c.newSubmenu) {
            EXPECT_EQ(state.NewKind, c.newKind);
        }
        // The first selected kind decides: 66 followed by 45 shows the constraint commands, 45
        // followed by 66 does not.
        EXPECT_EQ(state.ConstVisible, c.constVisible);
        EXPECT_EQ(state.IndexFragmentVisible, c.fragmentVisible);
        // Each enabled name must also be one the menu knows, so a misspelt name fails even if the
        // rule and the expected list share the mistake.
        for (const QString &name : state.Enabled)
            EXPECT_TRUE(ObjectMenuElements().contains(name)) << name.toStdString();
    }
}

TEST(ObjectMenuState, TheNewSubmenuOffersWhatTheServerHas)
{
    // Synonyms start at version 9 and sequences at version 11, but Azure gets no sequence even at
    // version 12.
    const struct
    {
        int version;
        bool azure;
        bool synonym;
        bool sequence;
    } cases[] = {{8, false, false, false},
                 {9, false, true, false},
                 {10, false, true, false},
                 {11, false, true, true},
                 {12, true, true, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(NewSynonymEnabled(c.version), c.synonym);
        EXPECT_EQ(NewSequenceEnabled(c.version, c.azure), c.sequence);
    }
}

// --- The window ------------------------------------------------------------------------------

class ObjectMenuTest : public ConnectionWindowTest
{
protected:
    // The base fixture is set up first. TreeSort 0 fixes the order that node paths such as
    // "SalesDB/TABLE" rely on, and the logon hook is saved because one test replaces it.
    void SetUp() override
    {
        ConnectionWindowTest::SetUp();
        zkOption.TreeSort = 0;
        RegisterWindowDoubles(ConnectionWindowClasses());
        WorkSpaceList.clear();
        savedLogon = TfrmObject::ShowLogon;
    }
    // Undoes the changes before the base fixture goes down. Some tests register openers or a logon
    // hook whose lambdas hold references to their local variables, so neither may stay in place
    // for the next test.
    void TearDown() override
    {
        TfrmObject::ShowLogon = savedLogon;
        WorkSpaceList.clear();
        RegisterWindowDoubles(ConnectionWindowClasses());
        ConnectionWindowTest::TearDown();
    }
    // Logs on to the named database and cuts the link from tree to list, so that selecting a node
    // later cannot overwrite the rows a test has listed.
    TfrmObject *open(const QString &sid = QStringLiteral("SalesDB"))
    {
        TfrmObject *form = logon(sid);
        // The list is filled by the tests, not by the tree's selection.
        form->lstTree->OnChange = nullptr;
        return form;
    }
    // Lists the items (caption, kind, database, schema, type) and selects
    // those of `selected`.
    static void list(TfrmObject *form, const QList<std::pair<QString, int>> &items, const QList<int> &selected)
    {
        // Starts from an empty list, so a test may call this repeatedly on one form. The three
        // extra cells fill the columns after the name, and the database cell reads SalesDB even on
        // a window logged on to master.
        TzkListView *l = form->lstObject;
        l->ClearItems();
        l->ClearColumns();
        for (const char *caption : {"オブジェクト名", "データベース名", "所有者", "タイプ"})
            l->AddColumn(QString::fromUtf8(caption), 80);
        for (const auto &[name, kind] : items)
            l->AddItem(name, kind, {QStringLiteral("SalesDB"), QStringLiteral("dbo"), ObjTypeToName(kind)});
        for (int i : selected)
            l->SetSelected(i, true);
        // Brings the actions in line with the new selection. This has to come last, since
        // trigger() on a disabled QAction does nothing.
        form->mnuObjectClick();
    }
    static QAction *action(TfrmObject *form, const char *name) { return form->actObject->Find(QLatin1String(name)); }
    // Walks down from the first top item, one name per path part: "SalesDB/TABLE" looks for
    // SalesDB below the root and then TABLE below that. A part that is not found gives null, which
    // is carried through to the end.
    static TzkTreeNode *node(TfrmObject *form, const QString &path)
    {
        TzkTreeNode *n = form->lstTree->TopItem(0);
        for (const QString &part : path.split(QLatin1Char('/')))
            n = n ? n->FindName(part, false) : nullptr;
        return n;
    }
    // The tree pop-up opened on a node.
    static void popupOn(TfrmObject *form, TzkTreeNode *n)
    {
        // The node is selected before the pop-up handler runs, so the tree commands act on it. The
        // handler is called directly, and the menu is hidden again so that it does not stay open
        // over the following steps.
        form->lstTree->SetSelected(n);
        form->lstTree->OnContextPopup(QPoint(0, 0));
        form->popTree->hide();
    }
    QList<TfrmWindowDouble *> doubles(const QString &windowClass) const { return WindowDoubles(area(), windowClass); }
    // Focus and key tests need an active window. A failed ASSERT leaves only this helper, not the
    // test that called it.
    void activate()
    {
        main->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
    }

    // The logon hook as it was before the test; its type is taken from the hook itself so the two
    // cannot drift apart.
    decltype(TfrmObject::ShowLogon) savedLogon;
};

// Lists hidden entries as well, because QMenu::actions() returns every action whatever its
// visibility. Separators become "-" so that their position is checked too.
QStringList itemTexts(const QMenu *menu)
{
    QStringList out;
    for (const QAction *a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

TEST_F(ObjectMenuTest, TheObjectMenuStandsInTheMenuBarInItsOrder)
{
    TfrmObject *form = open();
    EXPECT_EQ(main->ChildMenu(), form->mnuObject);
    EXPECT_TRUE(main->menuBar()->actions().contains(form->mnuObject->menuAction()));
    EXPECT_EQ(form->mnuObject->title(), "オブジェクトリスト(&O)");
    // The first caption stands twice because the submenu and the single new command are both in
    // the menu; the tree node decides which of them is visible.
    EXPECT_EQ(itemTexts(form->mnuObject), (QStringList{"新規作成(&N)",
                                                       "新規作成(&N)",
                                                       "コピー(&C)",
                                                       "貼り付け(&V)",
                                                       "削除(&D)",
                                                       "-",
                                                       "定義情報を開く",
                                                       "データを開く",
                                                       "データを開く(件数指定)",
                                                       "ソースを開く",
                                                       "インデックスの断片化解消",
                                                       "-",
                                                       "スクリプト出力(&S)",
                                                       "レポート出力(&X)",
                                                       "印刷(&P)",
                                                       "BCP(&L)",
                                                       "-",
                                                       "表・列",
                                                       "権限(&G)",
                                                       "依存関係 - クロスリファレンス(&F)",
                                                       "マトリックス表(&M)",
                                                       "統計情報(&A)",
                                                       "コメントチェック(&O)",
                                                       "ユーザー定義コマンド(&U)",
                                                       "-",
                                                       "実行(&E)",
                                                       "制約を有効にする",
                                                       "制約を無効にする",
                                                       "シノニム作成(&Y)",
                                                       "全文検索",
                                                       "ワークスペースに追加(&W)"}));
    EXPECT_EQ(itemTexts(form->mnuIndexFragment), (QStringList{"再編成(REORGANIZE)", "再構築(REBUILD)", "自動判定"}));

    // Every command is usable to the idle pass: each has a handler.
    for (QAction *a : form->actObject->Actions())
        EXPECT_TRUE(form->actObject->HasExecute(a)) << a->objectName().toStdString();
}

TEST_F(ObjectMenuTest, TheWindowAppliesItsRulesToTheMenuAndItsOwnPrivilegeItem)
{
    TfrmObject *form = open();
    // The table node: the single new command with the table's kind.
    form->lstTree->SetSelected(node(form, QStringLiteral("SalesDB/TABLE")));
    list(form, {{QStringLiteral("Orders"), 45}}, {0});
    EXPECT_FALSE(form->mnuNew1->menuAction()->isVisible());
    EXPECT_TRUE(action(form, "actNew")->isVisible());
    EXPECT_EQ(action(form, "actNew")->property("ImageIndex").toInt(), 45);
    {
        QList<TOpenArgs> opened;
        // The opener records its arguments and returns no window, which is enough to see what the
        // command asked for. The new command must pass the node's kind, 45, and an empty name.
        RegisterWindow(QStringLiteral("TfrmTable"), [&opened](TfrmObject *, const TOpenArgs &a) -> QWidget * {
            opened << a;
            return nullptr;
        });
        action(form, "actNew")->trigger();
        ASSERT_EQ(opened.size(), 1);
        EXPECT_EQ(opened.at(0).ObjectType, 45);
        EXPECT_TRUE(opened.at(0).ObjectName.isEmpty());
    }

    // The index node: the menu's privilege item off, the command on.
    form->lstTree->SetSelected(node(form, QStringLiteral("SalesDB/INDEX")));
    // The menu entry and the action are separate objects: on the index node mnuGrant is disabled
    // while actGrant stays usable.
    list(form, {{QStringLiteral("IX_Orders"), 46}}, {0});
    EXPECT_FALSE(form->mnuGrant->isEnabled());
    EXPECT_TRUE(action(form, "actGrant")->isEnabled());

    // The database node: the submenu; on version 10 a synonym but no sequence.
    form->lstTree->SetSelected(node(form, QStringLiteral("SalesDB")));
    // Set before list(), which recomputes the menu. Version 10 lies between the two limits: high
    // enough for synonyms (9), too low for sequences (11).
    form->DBVer = 10;
    list(form, {{QStringLiteral("CK_Orders"), 66}}, {0});
    EXPECT_TRUE(form->mnuNew1->menuAction()->isVisible());
    EXPECT_TRUE(action(form, "actConstEnable")->isVisible());
    // Emitting the signal runs the submenu's preparation without showing it, so the two entries
    // are up to date when they are checked.
    emit form->mnuNew1->aboutToShow();
    EXPECT_TRUE(action(form, "actNewSynonym")->isEnabled());
    EXPECT_FALSE(action(form, "actNewSequence")->isEnabled());
}

TEST_F(ObjectMenuTest, TheShortcutKeysAreTheMainWindowsOnEveryConnectionWindow)
{
    TfrmObject *first = open();
    TfrmObject *second = open(QStringLiteral("master"));
    // Pairs of the connection window's action and the main window's action its key comes from. The
    // names differ only for actDelete, fed by actEditDelete, and actBackUp, fed by actExport.
    const std::pair<const char *, const char *> table[] = {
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
    int n = 0;
    // Gives each source a key of its own, Ctrl+Alt+A up to Ctrl+Alt+U for the 21 pairs, so that a
    // mixed-up pair shows as a wrong key.
    for (const auto &[own, source] : table)
        main->Action(QLatin1String(source))->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | (Qt::Key_A + n++)));
    // The new keys are handed on by this call, so it comes after all of them are set.
    main->SetShortCut();
    for (TfrmObject *form : {first, second})
        for (const auto &[own, source] : table) {
            SCOPED_TRACE(own);
            EXPECT_EQ(action(form, own)->shortcut(), main->Action(QLatin1String(source))->shortcut());
        }

    // A key removed in the main window goes here too; a changed one reaches
    // both windows.
    main->Action(QStringLiteral("actCross"))->setShortcut(QKeySequence());
    main->Action(QStringLiteral("actScript"))->setShortcut(QKeySequence(Qt::Key_F9));
    main->SetShortCut();
    for (TfrmObject *form : {first, second}) {
        EXPECT_TRUE(action(form, "actCross")->shortcut().isEmpty());
        EXPECT_EQ(action(form, "actScript")->shortcut(), QKeySequence(Qt::Key_F9));
    }
}

TEST_F(ObjectMenuTest, KeysInTheListRunTheActiveWindowsCommandOnce)
{
    TfrmObject *other = open(QStringLiteral("master"));
    TfrmObject *form = open();
    // The second window gets a selection too, so its commands are enabled and a key sent to the
    // wrong window would show up in its spies.
    list(other, {{QStringLiteral("Other"), 45}}, {0});
    list(form, {{QStringLiteral("Orders"), 45}, {QStringLiteral("Lines"), 45}}, {0});
    activate();
    form->lstObject->setFocus();
    processEvents();
    // The keys must go to the widget that really holds the focus, which may be a child of the list
    // control, hence the isAncestorOf check.
    QWidget *view = QApplication::focusWidget();
    ASSERT_TRUE(view && form->lstObject->isAncestorOf(view));

    QSignalSpy deletes(action(form, "actDelete"), &QAction::triggered);
    QSignalSpy otherDeletes(action(other, "actDelete"), &QAction::triggered);
    QSignalSpy copies(action(form, "actCopy"), &QAction::triggered);
    QSignalSpy otherCopies(action(other, "actCopy"), &QAction::triggered);
    QSignalSpy mainCopies(main->Action(QStringLiteral("actEditCopy")), &QAction::triggered);

    // Delete without a key of its own (the list's key), then with the main
    // window's delete key copied onto the command. Its question is answered No.
    auto answerNo = [] {
        // Set up before each key press, because the modal question would otherwise hold up the
        // test with nobody to answer it.
        WhenModal([](QWidget *box) { box->findChild<QPushButton *>(QStringLiteral("No"))->click(); });
    };
    answerNo();
    QTest::keyClick(view, Qt::Key_Delete);
    EXPECT_EQ(deletes.count(), 1);
    main->Action(QStringLiteral("actEditDelete"))->setShortcut(QKeySequence(Qt::Key_Delete));
    main->SetShortCut();
    answerNo();
    QTest::keyClick(view, Qt::Key_Delete);
    // One more than before, not two: the list's own Delete key and the identical shortcut must not
    // both run the command.
    EXPECT_EQ(deletes.count(), 2);
    EXPECT_EQ(otherDeletes.count(), 0);
    // The question took the focus; the list gets it back.
    activate();
    form->lstObject->setFocus();
    processEvents();
    view = QApplication::focusWidget();
    ASSERT_TRUE(view && form->lstObject->isAncestorOf(view));

    // Emptied first, so the text found afterwards can only come from this copy.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(copies.count(), 1);
    EXPECT_EQ(otherCopies.count(), 0);
    EXPECT_EQ(mainCopies.count(), 0);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Orders");

    // In the search text the keys edit the text.
    QLineEdit *edit = form->cmbFind->lineEdit();
    edit->setFocus();
    processEvents();
    edit->setText(QStringLiteral("ord"));
    edit->selectAll();
    // The refresh runs while the search text has the focus. Ctrl+C must then copy "ord" from the
    // edit, and the object copy count stays at 1.
    form->mnuObjectClick();
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(copies.count(), 1);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "ord");

    // Back in the list the keys are the commands' again, and an arrow key's
    // selection enables delete.
    view->setFocus();
    processEvents();
    // Clears both rows, leaving nothing selected. Delete is then disabled, but the copy command
    // keeps its shortcut because the focus is in the list.
    form->lstObject->SetSelected(0, false);
    form->lstObject->SetSelected(1, false);
    processEvents();
    EXPECT_FALSE(action(form, "actDelete")->isEnabled());
    EXPECT_FALSE(action(form, "actCopy")->shortcut().isEmpty());
    QTest::keyClick(view, Qt::Key_Down);
    processEvents();
    // Makes sure the arrow key selected a row; without a selection the check on delete would say
    // nothing about the refresh.
    ASSERT_GT(form->lstObject->SelCount(), 0);
    EXPECT_TRUE(action(form, "actDelete")->isEnabled());
}

TEST_F(ObjectMenuTest, BcpGetsOneTrimmedLinePerSelectedObject)
{
    TfrmObject *form = open();
    // The spaces around the first name test the trimming, and the unselected middle row must not
    // appear. Each line is database, schema and name joined by dots, and the last one ends in CR
    // LF as well.
    list(form, {{QStringLiteral(" Orders "), 45}, {QStringLiteral("Skipped"), 45}, {QStringLiteral("Lines"), 45}},
         {0, 2});
    action(form, "actLoad")->trigger();
    const QList<TfrmWindowDouble *> loaders = doubles(QStringLiteral("TfrmLoader"));
    ASSERT_EQ(loaders.size(), 1);
    EXPECT_EQ(loaders.at(0)->Args().Text, "SalesDB.dbo.Orders\r\nSalesDB.dbo.Lines\r\n");
}

TEST_F(ObjectMenuTest, TheDependencyLoopOpensEditorsAndARefusalEndsIt)
{
    TfrmObject *form = open();
    QList<TOpenArgs> opened;
    RegisterWindow(QStringLiteral("TfrmTable"), [&opened](TfrmObject *, const TOpenArgs &a) -> QWidget * {
        opened << a;
        return nullptr;
    });
    // Abort() throws EAbort, standing for an editor that refuses to open.
    RegisterWindow(QStringLiteral("TfrmView"), [](TfrmObject *, const TOpenArgs &) -> QWidget * { Abort(); });
    list(form,
         {{QStringLiteral("Orders"), 45},
          {QStringLiteral("IX_Orders"), 46},
          {QStringLiteral("vOrders"), 47},
          {QStringLiteral("Lines"), 45}},
         {0, 1, 2, 3});
    // Called directly rather than through trigger(), as Qt does not support exceptions passing
    // through its signal delivery. Row 0 opens, row 1 is passed over, row 2 throws, and row 3 is
    // never reached, so both remaining rows stay selected.
    EXPECT_THROW(form->actCrossExecute(), EAbort);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.at(0).OpenMode, omCross);
    EXPECT_EQ(opened.at(0).ObjectName, "Orders");
    // The table and the passed-over index are done; the view refused.
    EXPECT_EQ(form->lstObject->SelectedItems(), (QList<int>{2, 3}));
}

TEST_F(ObjectMenuTest, AnObjectGoesIntoTheWorkSpaceOncePerCurrentDatabase)
{
    TfrmObject *form = open();
    list(form, {{QStringLiteral("Orders"), 45}}, {0});
    action(form, "actAddWorkSpace")->trigger();
    // The same object from the same connection a second time must not add an entry.
    action(form, "actAddWorkSpace")->trigger();
    ASSERT_EQ(WorkSpaceList.size(), 1);
    EXPECT_EQ(WorkSpaceList.at(0).Title, "Orders (SalesDB)");
    EXPECT_EQ(WorkSpaceList.at(0).Connect, form->GetConnectInfo({}, {}, true));

    TfrmObject *other = open(QStringLiteral("master"));
    // The row is identical to the first window's, including its SalesDB cell. Only the window's
    // current database differs, and that alone makes it a second entry.
    list(other, {{QStringLiteral("Orders"), 45}}, {0});
    action(other, "actAddWorkSpace")->trigger();
    EXPECT_EQ(WorkSpaceList.size(), 2);
    // Stored: the list survives a reload.
    LoadWorkSpace();
    EXPECT_EQ(WorkSpaceList.size(), 2);
}

TEST_F(ObjectMenuTest, ConnectPrefillsTheLoginAsTypedAndTheAzureNodeOpensTheListsThatNeedNoServer)
{
    QStringList logons;
    // Replaces the logon dialog with a recorder that joins the four values with "|", so one string
    // comparison covers them all and their order.
    TfrmObject::ShowLogon = [&logons](const QString &db, const QString &user, const QString &password,
                                      const QString &server) {
        logons << db + '|' + user + '|' + password + '|' + server;
    };
    // Azure names the login without its server.
    rules("rule exact: select serverproperty('Edition')\n  result: e sql_variant\n  row: 'SQL Azure'\n"
          "rule exact: select suser_sname()\n  result: n nvarchar(128)\n  row: N'zkdemo'\n");
    TfrmObject *azure =
        logon(QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("zk.database.windows.net"));
    ASSERT_TRUE(azure->IsAzure);
    TzkTreeNode *db = node(azure, QStringLiteral("SalesDB"));
    ASSERT_TRUE(db);
    ASSERT_EQ(db->ImageIndex(), 137);
    popupOn(azure, db);
    action(azure, "actLogon")->trigger();
    EXPECT_EQ(logons, QStringList{"SalesDB|zkdemo|pw|zk.database.windows.net"});

    // Emitting triggered() reaches the handlers even if an action is disabled. Users and databases
    // open their lists on Azure, while sessions, storage and locks must open nothing.
    for (const char *name : {"actUser", "actDatabase", "actSession", "actStorage", "actLock"})
        emit action(azure, name)->triggered();
    ASSERT_EQ(doubles(QStringLiteral("TfrmUserList")).size(), 1);
    EXPECT_EQ(doubles(QStringLiteral("TfrmUserList")).at(0)->Args().DataBase, "SalesDB");
    EXPECT_EQ(doubles(QStringLiteral("TfrmDbList")).size(), 1);
    for (const char *cls : {"TfrmSession", "TfrmStorage", "TfrmLock"})
        EXPECT_TRUE(doubles(QLatin1String(cls)).isEmpty()) << cls;

    // Windows authentication: no login, the dialog offers the last logon.
    logons.clear();
    useBackend(true);
    // The empty login stands for Windows authentication, confirmed by g_Win_Attest on the next
    // line.
    TfrmObject *trusted = logon(QStringLiteral("SalesDB"), QString());
    ASSERT_TRUE(trusted->g_Win_Attest);
    popupOn(trusted, node(trusted, QStringLiteral("SalesDB")));
    action(trusted, "actLogon")->trigger();
    ASSERT_EQ(logons.size(), 1);
    // Section 1 counts from zero, so this is the second field, the user name, which must be empty.
    EXPECT_EQ(logons.at(0).section('|', 1, 1), QString());
}

TEST_F(ObjectMenuTest, TheTreeToolsOpenOnTheirDatabaseAndRestoreSwallowsItsFailure)
{
    TfrmObject *form = open();
    // The window is logged on to SalesDB but the pop-up opens on master, so the expected "master"
    // shows that the backup takes its database from the node.
    popupOn(form, node(form, QStringLiteral("master")));
    emit action(form, "actBackUp")->triggered();
    ASSERT_EQ(doubles(QStringLiteral("TfrmBackup")).size(), 1);
    EXPECT_EQ(doubles(QStringLiteral("TfrmBackup")).at(0)->Args().DataBase, "master");

    // Takes the place of the double with an opener that fails. The handler is called directly, so
    // an exception it let through would reach the check below.
    RegisterWindow(QStringLiteral("TfrmRestore"),
                   [](TfrmObject *, const TOpenArgs &) -> QWidget * { throw std::runtime_error("no device"); });
    EXPECT_NO_THROW(form->actRestoreExecute());

    // A kind node is no database: nothing opens.
    popupOn(form, node(form, QStringLiteral("SalesDB/TABLE")));
    form->actSessionExecute();
    EXPECT_TRUE(doubles(QStringLiteral("TfrmSession")).isEmpty());
}

} // namespace
