/*
 * Drives the main window's commands through their actions, menus and shortcut keys, then checks
 * enabling, menu bar contents, statements sent and windows opened. The first group of fixtures
 * feeds the connection combo with fake connections, so state can be set field by field; the second
 * logs on against a scripted backend and reads back the statement log. Command state is refreshed
 * by MenuUpdate, cmbDBNameChange or an idle pass, and the tests call these by hand after changing
 * something. Both groups write to global options, which is why order of set-up, logon and
 * restoring matters throughout.
 */
#include "connection/testhelpers.h"

#include "connection/fobject_open.h"
#include "core/dsqlserver.h"
#include "core/modal.h"
#include "core/zkactions.h"
#include "controls/zkcomctrls.h"
#include "core/zkstsbar.h"
#include "mainwindow/fmain_macro.h"
#include "sqleditor/zkmacro.h"
#include "mainwindow/fmain_edit.h"
#include "sqleditor/zkmemo.h"
#include "sqleditor/zksub_editor.h"
#include "support/windows/windowdouble.h"
#include "support/testcommit.h"

#include <QAction>
#include <QComboBox>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QVBoxLayout>

#include <memory>
#include <vector>

// A table editor as the roll-back command sees it: a window of that class
// with a page control.
class TfrmTable : public TzkForm
{
    Q_OBJECT
public:
    // The window shows itself on construction, so a test that creates one has to let events run
    // before it relies on the window being the current one.
    explicit TfrmTable(QObject *owner)
        : TzkForm(owner)
    {
        auto *layout = new QVBoxLayout(this);
        pages = new QTabWidget(this);
        // The order of the tabs is part of the contract: the roll-back test addresses them by
        // index and expects a reload at index 2, the third one.
        for (const char *tab : {"定義", "ソース", "データ"})
            pages->addTab(new QWidget(pages), QString::fromUtf8(tab));
        layout->addWidget(pages);
        InitForm();
        ShowMDIChild();
    }
    // Counts calls in place of reloading, so a test can tell one reload from none or from two.
    void Reload() override { ++reloads; }

    QTabWidget *pages = nullptr;
    int reloads = 0;
};

// A window with a menu of its own for the menu bar.
class MenuForm
    : public TzkForm
    , public IzkChildMenu
{
    Q_OBJECT
public:
    // The menu is built in the initialiser list, before ShowMDIChild, so ChildMenu already has
    // something to return when the main window first asks. The form is the menu's parent, and the
    // menu is therefore destroyed together with the window.
    MenuForm(QObject *owner, const QString &title)
        : TzkForm(owner)
        , menu(new QMenu(title, this))
    {
        menu->addAction(QStringLiteral("item"));
        ShowMDIChild();
    }
    QMenu *ChildMenu() const override { return menu; }

    QMenu *menu;
};

namespace {

// Titles come back in menu bar order with their & key marks, so comparisons cover position and
// shortcut letter as well as the wording.
QStringList menuTitles(TfrmMain *w)
{
    QStringList titles;
    for (QAction *a : w->menuBar()->actions())
        titles << a->text();
    return titles;
}

// Every command whose enabling the current connection decides.
const char *const kConnectionCommands[] = {
    "btnNewTable",     "btnNewIndex",     "btnNewView",         "btnNewProc",          "btnNewFunc",
    "btnNewTrigger",   "btnNewConst",     "btnNewSynonym",      "btnNewSequence",      "actDBCommit",
    "actDBRollback",   "actDBLogoff",     "actViewComp",        "actViewSQL",          "actViewScript",
    "actViewField",    "actViewSQLCatch", "actViewSQLCRUD",     "actToolIndexAdviser", "actToolDBTest",
    "actViewMSDTS",    "actViewMS",       "actViewMSProfiler",  "actAdminUser",        "actAdminDatabase",
    "actAdminStorage", "actAdminSession", "actAdminLock",       "actAdminJob",         "actAdminBackup",
    "actAdminRestore", "actAdminExport",  "actAdminImport",     "actAdminLoad",        "actAdminAttach",
    "actAdminPerform", "actAdminDustBox", "actToolCommandSetup"};

// Looks among the main window's actions first and falls back to the tool bar of new-object
// buttons, which covers the btnNew names. The result is null for a name found in neither place,
// and callers that do not test it rely on the table above holding valid names.
QAction *command(TfrmMain *w, const char *name)
{
    if (QAction *a = w->Action(QLatin1String(name)))
        return a;
    return w->ToolBar(QStringLiteral("pnlNewObj"))->findChild<QAction *>(QLatin1String(name));
}

// A missing command is reported as a failure and left out of the set, so the loop still goes
// through the remaining names instead of stopping at a null pointer.
QSet<QString> disabledCommands(TfrmMain *w)
{
    QSet<QString> off;
    for (const char *name : kConnectionCommands) {
        QAction *a = command(w, name);
        EXPECT_TRUE(a) << name;
        if (a && !a->isEnabled())
            off << QLatin1String(name);
    }
    return off;
}

QSet<QString> names(std::initializer_list<const char *> list)
{
    QSet<QString> out;
    for (const char *name : list)
        out << QLatin1String(name);
    return out;
}

// One row of the enabling table. The expected set is compared as a whole, so a command that is
// wrongly enabled fails the row just as one that is wrongly disabled does.
struct EnablingCase
{
    const char *name;
    // When false, no entry is added to the combo, and version and azure have no connection to act
    // through.
    bool connected;
    int version;
    bool azure;
    bool clientTools;
    QSet<QString> disabled;
};

class MainCommandsTest : public ShownMainWindowTest
{
protected:
    // The options are copied after the base set-up, so the copy includes whatever that set-up put
    // into them.
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        saved = zkOption;
    }
    // The window is destroyed first, while the options it was running with are still in place.
    // Only then are they put back, ahead of the base class's own clean-up.
    void TearDown() override
    {
        main.reset();
        zkOption = saved;
        ShownMainWindowTest::TearDown();
    }
    // An SQL editor in a child window of the active main window, focused.
    TzkMemo *showFocusedMemo()
    {
        auto *form = new TzkForm(main.get());
        auto *layout = new QVBoxLayout(form);
        auto *memo = new TzkMemo(form);
        layout->addWidget(memo);
        TzkForm::ApplyControlSettings(memo);
        form->ShowMDIChild();
        main->activateWindow();
        // Keyboard focus takes effect only in an active window, so the memo must not be focused
        // earlier. If activation times out the result is null, and callers assert on it before
        // they send keys.
        if (!QTest::qWaitForWindowActive(main.get()))
            return nullptr;
        memo->setFocus();
        processEvents();
        return memo;
    }
    // Copy of the global options, which the tests overwrite freely.
    TzkOption saved;
};

} // namespace

TEST_F(MainCommandsTest, MenuUpdateFollowsTheConnectionsVersionKindAndClientTools)
{
    // Export and import have no effect: their hidden actions are never enabled.
    const QSet<QString> never = names({"actAdminPerform", "actAdminDustBox", "actAdminExport", "actAdminImport"});
    // Commands that start an external program. They stay off in each row without client tools,
    // whatever the server version.
    const QSet<QString> tools = names({"actViewMSDTS", "actViewMS", "actViewMSProfiler"});
    QSet<QString> all;
    for (const char *name : kConnectionCommands)
        all << QLatin1String(name);
    // Export and import are also in the set of commands that stay off; the sets are joined by
    // union, so the overlap does no harm. The plain Azure row gives 4 + 3 + 13 - 2 = 18 disabled
    // commands.
    const QSet<QString> azure =
        names({"btnNewSequence", "actViewSQLCatch", "actViewSQLCRUD", "actAdminStorage", "actAdminSession",
               "actAdminLock", "actAdminJob", "actAdminBackup", "actAdminRestore", "actAdminExport", "actAdminImport",
               "actAdminLoad", "actAdminAttach"});
    // The version rows mark two thresholds: the synonym button is off at 8 and on from 9, the
    // sequence button is off up to 10 and on from 11. Version 99 has to behave like the newest
    // known one. Without a connection 37 of the 38 commands are off, as only the command set-up
    // needs none.
    const EnablingCase cases[] = {
        {"no connection", false, 0, false, false, all - names({"actToolCommandSetup"})},
        {"no connection, client tools", false, 0, false, true, all - names({"actToolCommandSetup"})},
        {"version 8", true, 8, false, false, never + tools + names({"btnNewSynonym", "btnNewSequence"})},
        {"version 9", true, 9, false, false, never + tools + names({"btnNewSequence"})},
        {"version 10", true, 10, false, false, never + tools + names({"btnNewSequence"})},
        {"version 11", true, 11, false, false, never + tools},
        {"version 16", true, 16, false, false, never + tools},
        {"unknown version", true, 99, false, false, never + tools},
        // The trace tool has no counterpart here: never enabled.
        {"version 16, client tools", true, 16, false, true, never + names({"actViewMSProfiler"})},
        {"Azure", true, 12, true, false, never + tools + azure},
        {"Azure, client tools", true, 12, true, true, never + azure + names({"actViewMSProfiler"})},
    };
    for (const EnablingCase &c : cases) {
        SCOPED_TRACE(c.name);
        FakeConnection connection(QStringLiteral("sa @ srv.SalesDB"));
        connection.DBVer = c.version;
        connection.IsAzure = c.azure;
        // Emptied before the optional entry is added, so the rows without a connection really run
        // with an empty combo.
        main->cmbDBName()->clear();
        if (c.connected) {
            AddComboConnection(main->cmbDBName(), QStringLiteral("sa @ srv.SalesDB"), &connection);
            main->cmbDBName()->setCurrentIndex(0);
        }
        // Client tools: the programs of the options and a terminal to run
        // the shell in; none of them otherwise (nor fisql on the PATH).
        FakePrograms programs;
        if (c.clientTools)
            programs.add(QStringLiteral("x-terminal-emulator"));
        // The paths are written on both branches, because the options outlive the pass and a row
        // without tools would otherwise inherit the programs of the row before.
        zkOption.DTS_EXE = c.clientTools ? programs.add(QStringLiteral("dts")) : QString();
        zkOption.MS_EXE = c.clientTools ? programs.add(QStringLiteral("ssms")) : QString();
        zkOption.SPF_EXE = c.clientTools ? programs.add(QStringLiteral("profiler")) : QString();
        // Every command enabled first: MenuUpdate must set each one.
        for (const char *name : kConnectionCommands)
            command(main.get(), name)->setEnabled(true);
        main->MenuUpdate();
        EXPECT_EQ(disabledCommands(main.get()), c.disabled);
        // The tool tip repeats the combo's text, so it has to follow along when the entry changes
        // or disappears.
        EXPECT_EQ(main->cmbDBName()->toolTip(), main->cmbDBName()->currentText());
        // Again over the same state: no command is switched off and on again
        // (each switch relaid out and repainted its tool bar).
        std::vector<std::unique_ptr<QSignalSpy>> changes;
        // QAction emits changed for a switch of its enabled state but not when the same state is
        // set again. A count of zero thus also rules out an off-and-on pair, which comparing the
        // final states would miss. The spies are held by pointer because a QObject cannot be
        // copied or moved into a vector.
        for (const char *name : kConnectionCommands)
            changes.push_back(std::make_unique<QSignalSpy>(command(main.get(), name), &QAction::changed));
        main->MenuUpdate();
        // The spies were added in table order, so index i names the command that changed.
        for (size_t i = 0; i < changes.size(); ++i)
            EXPECT_EQ(changes[i]->count(), 0) << kConnectionCommands[i];
        // The entry refers to a connection that is local to this pass, so it is removed before
        // that object goes out of scope.
        main->cmbDBName()->clear();
    }
}

// Two routes set command states here, MenuUpdate and the combo's change handler, and they differ
// on actAdminPerform. The test runs them in sequence and then checks that an idle pass does not
// undo the result.
TEST_F(MainCommandsTest, EnablingHoldsThroughTheIdlePassAndPerformanceComesFromTheComboChange)
{
    FakeConnection connection(QStringLiteral("sa @ srv.SalesDB"));
    connection.DBVer = 15;
    AddComboConnection(main->cmbDBName(), QStringLiteral("sa @ srv.SalesDB"), &connection);
    main->cmbDBName()->setCurrentIndex(0);
    // A user command registered after the start.
    auto *commands = main->menuBar()->findChild<QMenu *>(QStringLiteral("mnuCommandMenu"));
    ASSERT_TRUE(commands);
    // Added disabled on purpose: if MenuUpdate covered only the commands known at start-up, this
    // one would stay off and the later check would fail.
    QAction *userCommand = commands->addAction(QStringLiteral("件数"));
    userCommand->setEnabled(false);

    main->MenuUpdate();
    EXPECT_FALSE(main->Action(QStringLiteral("actAdminPerform"))->isEnabled());
    EXPECT_TRUE(userCommand->isEnabled());
    // MenuUpdate has just left the performance command off, so finding it on afterwards shows that
    // this handler enabled it. The dust box command stays off through both.
    main->cmbDBNameChange();
    EXPECT_TRUE(main->Action(QStringLiteral("actAdminPerform"))->isEnabled());
    EXPECT_FALSE(main->Action(QStringLiteral("actAdminDustBox"))->isEnabled());

    // The idle pass keeps the state of every command that has a handler.
    TzkIdleUpdate::RunNow();
    for (const char *name : {"actViewSQL", "actAdminUser", "actAdminJob", "actToolIndexAdviser", "actDBCommit",
                             "actDBLogoff", "actAdminAttach", "actToolCommandSetup", "actHelp"})
        EXPECT_TRUE(main->Action(QLatin1String(name))->isEnabled()) << name;
    EXPECT_FALSE(main->Action(QStringLiteral("actAdminDustBox"))->isEnabled());

    // Changing the combo from code is followed by an explicit call of the handler and an idle
    // pass, so the checks below see the state after both have run.
    main->cmbDBName()->clear();
    main->cmbDBNameChange();
    TzkIdleUpdate::RunNow();
    EXPECT_FALSE(main->Action(QStringLiteral("actViewSQL"))->isEnabled());
    EXPECT_TRUE(main->Action(QStringLiteral("actToolCommandSetup"))->isEnabled());
    EXPECT_TRUE(main->Action(QStringLiteral("actHelp"))->isEnabled());
}

// The items need a connection with a transaction to end (see
// MainConnectionTest); a window without a session has none, whatever
// AutoTran says.
TEST_F(MainCommandsTest, CommitAndRollBackItemsNeedATransactionWhileTheActionsStayEnabled)
{
    FakeConnection connection;
    // Reads the states in a fixed order: commit and roll back in the menu, then the same two on
    // the tool bar. The items are looked up anew on each call, so the lambda holds no pointers
    // between passes.
    auto items = [this] {
        QList<bool> states;
        for (const char *name : {"mnuDBCommit", "mnuDBRollback", "btnDBCommit", "btnDBRollback"})
            states << main->findChild<QAction *>(QLatin1String(name))->isEnabled();
        return states;
    };
    const QList<bool> on{true, true, true, true};
    const QList<bool> off{false, false, false, false};
    // Both settings must give the same answer, which shows that the items do not take their state
    // from the option itself.
    for (const bool autoTran : {false, true}) {
        SCOPED_TRACE(autoTran);
        zkOption.AutoTran = autoTran;
        main->cmbDBName()->clear();
        main->cmbDBNameChange();
        TzkIdleUpdate::RunNow();
        EXPECT_EQ(items(), off) << "no connection";
        AddComboConnection(main->cmbDBName(), QStringLiteral("sa @ srv.master"), &connection);
        main->cmbDBName()->setCurrentIndex(0);
        main->cmbDBNameChange();
        TzkIdleUpdate::RunNow();
        EXPECT_EQ(items(), off);
        // The items are off at this point while the actions behind them are on, so the two cannot
        // share one enabled flag.
        EXPECT_TRUE(main->Action(QStringLiteral("actDBCommit"))->isEnabled());
        EXPECT_TRUE(main->Action(QStringLiteral("actDBRollback"))->isEnabled());
    }
    main->cmbDBName()->clear();

    // The File menu and the tool bar show the items, not the actions.
    auto *file = main->menuBar()->findChild<QMenu *>(QStringLiteral("mnuFile"));
    QStringList fileItems;
    for (QAction *a : file->actions())
        fileItems << a->objectName();
    // Compares the first four entries by object name, which pins down both their order and the use
    // of the mnu items in place of the act commands.
    EXPECT_EQ(fileItems.mid(0, 4), (QStringList{"mnuDBCommit", "mnuDBRollback", "actDBLogon", "actDBLogoff"}));
    EXPECT_TRUE(main->ToolBar(QStringLiteral("pnlDB"))->actions().contains(main->findChild<QAction *>("btnDBCommit")));
}

TEST_F(MainCommandsTest, ReportSetupItemNeedsASelectedObject)
{
    QAction *item = main->findChild<QAction *>(QStringLiteral("mnuReportSetup"));
    ASSERT_TRUE(item);
    FakeConnection connection;
    // Three objects in the list but none selected: the item has to depend on the selection and not
    // on the list having rows.
    connection.Count = 3;
    AddComboConnection(main->cmbDBName(), QStringLiteral("sa @ srv.master"), &connection);
    main->cmbDBName()->setCurrentIndex(0);
    TzkIdleUpdate::RunNow();
    EXPECT_FALSE(item->isEnabled());
    // Setting the field notifies nobody; the item catches up in the idle pass that follows.
    connection.Selected = 1;
    TzkIdleUpdate::RunNow();
    EXPECT_TRUE(item->isEnabled());
    EXPECT_TRUE(main->Action(QStringLiteral("actToolReportSetup"))->isEnabled());
    main->cmbDBName()->clear();
    TzkIdleUpdate::RunNow();
    EXPECT_FALSE(item->isEnabled());
}

TEST_F(MainCommandsTest, SideBySideTilingPlacesTheWindowsInOneRowWithoutOverlap)
{
    QList<TzkForm *> forms;
    for (int i = 0; i < 4; ++i) {
        auto *form = new TzkForm(main.get());
        form->setWindowTitle(QStringLiteral("w%1").arg(i));
        form->ShowMDIChild();
        forms << form;
    }
    // One of the four windows is minimised before tiling, so three share the row. Its geometry is
    // noted after the events have run and compared again at the end, to show that tiling left it
    // alone.
    forms.at(1)->MDIFrame()->showMinimized();
    processEvents();
    const QRect minimised = forms.at(1)->MDIFrame()->geometry();
    main->Action(QStringLiteral("actWindowTileV"))->trigger();
    processEvents();

    const QRect area = main->MDIClient()->viewport()->rect();
    QList<QRect> placed;
    for (TzkForm *form : forms)
        if (!form->MDIFrame()->isMinimized())
            placed << form->MDIFrame()->geometry();
    ASSERT_EQ(placed.size(), 3);
    for (int i = 0; i < placed.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(placed.at(i).top(), 0);
        EXPECT_EQ(placed.at(i).height(), area.height());
        // Allows one pixel for integer division. With an area 800 wide, 800 / 3 is 266, and a
        // window of 265 still passes.
        EXPECT_GE(placed.at(i).width(), area.width() / 3 - 1);
        EXPECT_TRUE(area.contains(placed.at(i)));
        // Starting at i + 1 compares each pair once and keeps a window from being compared with
        // itself.
        for (int j = i + 1; j < placed.size(); ++j)
            EXPECT_FALSE(placed.at(i).intersects(placed.at(j))) << j;
    }
    EXPECT_TRUE(forms.at(1)->MDIFrame()->isMinimized());
    EXPECT_EQ(forms.at(1)->MDIFrame()->geometry(), minimised);
}

TEST_F(MainCommandsTest, TheMenuBarShowsTheActiveWindowsOwnMenu)
{
    const QStringList plain{"ファイル(&F)",   "編集(&E)",   "表示(&V)",   "管理(&A)",        "ツール(&T)",
                            "ウィンドウ(&W)", "ヘルプ(&H)", "新機能(&N)", "活用のヒント(&I)"};
    // Position 2 puts the window's menu directly behind the edit menu and ahead of the view menu.
    // The base list is copied, so the expected titles without a child menu stay unchanged.
    auto with = [&plain](const QString &title) {
        QStringList titles = plain;
        titles.insert(2, title);
        return titles;
    };
    auto *objects = new MenuForm(main.get(), QStringLiteral("オブジェクトリスト(&O)"));
    processEvents();
    EXPECT_EQ(menuTitles(main.get()), with(QStringLiteral("オブジェクトリスト(&O)")));
    auto *sql = new MenuForm(main.get(), QStringLiteral("SQL実行(&O)"));
    processEvents();
    EXPECT_EQ(menuTitles(main.get()), with(QStringLiteral("SQL実行(&O)")));
    // Compares pointers, so the main window must hand out the form's own menu and not a copy with
    // the same title.
    EXPECT_EQ(main->ChildMenu(), sql->menu);

    auto *plainForm = new TzkForm(main.get());
    plainForm->ShowMDIChild();
    processEvents();
    EXPECT_EQ(menuTitles(main.get()), plain) << "a window without a menu of its own";

    // Going back to the first window checks that its menu returns after another menu, and then
    // none, has been shown in its place.
    main->MDIClient()->setActiveSubWindow(objects->MDIFrame());
    processEvents();
    EXPECT_EQ(menuTitles(main.get()), with(QStringLiteral("オブジェクトリスト(&O)")));

    // The window goes, and its menu with it.
    objects->Close();
    processEvents();
    // Checks only that the title is gone, because which window becomes active after the close is
    // not fixed here. The next step activates one explicitly before comparing the whole bar again.
    EXPECT_FALSE(menuTitles(main.get()).contains(QStringLiteral("オブジェクトリスト(&O)")));
    main->MDIClient()->setActiveSubWindow(sql->MDIFrame());
    processEvents();
    EXPECT_EQ(menuTitles(main.get()), with(QStringLiteral("SQL実行(&O)")));
}

TEST_F(MainCommandsTest, PopUpAndMenuItemsWithKeysOfTheirOwn)
{
    QAction *jump = main->Action(QStringLiteral("actEditJumpDefine"));
    QAction *macro = main->Action(QStringLiteral("actEditMacroExec"));
    int jumps = 0;
    int macros = 0;
    // The handlers are replaced by counters, so the test sees that a key reached its command
    // without running the command's real work.
    main->actMain()->SetOnExecute(jump, [&jumps] { ++jumps; });
    main->actMain()->SetOnExecute(macro, [&macros] { ++macros; });
    main->actMain()->SetOnUpdate(macro, [] {}); // enabled without a recorded macro
    jump->setEnabled(true);
    macro->setEnabled(true);

    TzkMemo *memo = showFocusedMemo();
    ASSERT_TRUE(memo);
    // The jump needs a selected name.
    memo->Lines()->SetTextStr(QStringLiteral("dbo.t"));
    // Selects from the start to the end of the text, here the whole of dbo.t.
    memo->EMSetSel(0, -1);
    processEvents();
    TzkIdleUpdate::RunNow(); // the selection came from code, not from input

    // The pop-up is closed: Ctrl+O reaches the command through the editor.
    QTest::keyClick(memo, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(jumps, 1);
    // Two different keys lead to the same command, so the counter must rise from 0 to 2. If either
    // key were not connected it would stop at 1.
    QTest::keyClick(memo, Qt::Key_M, Qt::ControlModifier);
    QTest::keyClick(memo, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(macros, 2) << "the menu's own key and the action's";

    // The items mirror their command's state.
    auto *item = main->popEditor()->findChild<QAction *>(QStringLiteral("popEditJumpDefine"));
    // The item may belong to the main window and not to the pop-up, so the search widens. The
    // check on the pop-up's action list then confirms that it is shown there in either case.
    if (!item)
        item = main->findChild<QAction *>(QStringLiteral("popEditJumpDefine"));
    ASSERT_TRUE(item);
    EXPECT_TRUE(main->popEditor()->actions().contains(item));
    // No idle pass runs between this and the next check, so the item has to follow its command at
    // once. The key press after it must leave the jump counter at 1.
    jump->setEnabled(false);
    EXPECT_FALSE(item->isEnabled());
    QTest::keyClick(memo, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(jumps, 1);
}

// --- On the scripted backend -------------------------------------------------------------------

namespace {

// Fixture for tests that need a logged-on session. Commands that open windows get doubles, which
// record their class, owner and arguments, so the tests can examine the request without the real
// forms.
class MainConnectionTest : public ConnectionWindowTest
{
protected:
    void SetUp() override
    {
        ConnectionWindowTest::SetUp();
        RegisterWindowDoubles(CommandWindowClasses());
    }
    // Keeps statements containing the upper-case word TRANSACTION. The comparison is
    // case-sensitive, so other traffic and differently written statements drop out.
    QStringList transactionStatements() const
    {
        QStringList sent = sentByTheWindow();
        sent.removeIf([](const QString &s) { return !s.contains(QLatin1String("TRANSACTION")); });
        return sent;
    }
    // Panel 2 is where commit and roll back report their success.
    QString status() const { return main->stsMain()->PanelText(2); }
};

} // namespace

TEST_F(MainConnectionTest, CommitAndRollBackStartANewTransactionOnlyWithAutoTran)
{
    struct Case
    {
        const char *name;
        bool autoTran;
        const char *action;
        QStringList statements;
        const char *status;
    };
    // The third row sends no statement, yet the status still reports a commit. With AutoTran off
    // there is no transaction open, and the command completes without going to the server.
    const Case cases[] = {
        {"commit, AutoTran on",
         true,
         "actDBCommit",
         {"COMMIT TRANSACTION"},
         "現行データベース [ zkdemo @ srv1.SalesDB ] のトランザクションを COMMIT しました。"},
        {"roll back, AutoTran on",
         true,
         "actDBRollback",
         {"ROLLBACK TRANSACTION"},
         "現行データベース [ zkdemo @ srv1.SalesDB ] のトランザクションを ROLLBACK しました。"},
        {"commit, AutoTran off",
         false,
         "actDBCommit",
         {},
         "現行データベース [ zkdemo @ srv1.SalesDB ] のトランザクションを COMMIT しました。"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set ahead of the logon, because the check right after it expects the new connection to
        // be in a transaction exactly when the option is on.
        zkOption.AutoTran = c.autoTran;
        TfrmObject *form = logon();
        EXPECT_EQ(form->dmSQLServer->Connection->InTransaction(), c.autoTran);
        // Drops what the logon itself sent, so the expected lists hold just the statements of the
        // command under test.
        script->ClearLog();
        // Emptied so that the text read afterwards must come from this command and not from the
        // row before.
        main->stsMain()->SetPanelText(2, QString());
        main->Action(QLatin1String(c.action))->trigger();
        EXPECT_EQ(transactionStatements(), c.statements);
        EXPECT_EQ(status(), QString::fromUtf8(c.status));
        // With AutoTran the new transaction begins ahead of the next
        // statement, never by itself.
        EXPECT_FALSE(form->dmSQLServer->Connection->InTransaction());
        // InTransaction is false by now for both settings; this second query tells a connection
        // that will open a transaction with its next statement from one that will not.
        EXPECT_EQ(form->dmSQLServer->Connection->BeginsTransaction(), c.autoTran);
        EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join('\n').toStdString();
        // The session is closed at the end of each pass, so the next row logs on afresh under its
        // own AutoTran value.
        form->Close();
        processEvents();
    }
}

// Commit and roll back are offered while the current connection has a
// transaction to end, whoever opened it: AutoTran, a statement of the user
// with AutoTran off, autocommit switched off (a paste into a result). The
// connection keeps count; no update asks the server.
TEST_F(MainConnectionTest, CommitAndRollBackItemsFollowTheConnectionsTransaction)
{
    const auto items = [this] {
        QList<bool> states;
        for (const char *name : {"mnuDBCommit", "mnuDBRollback", "btnDBCommit", "btnDBRollback"})
            states << main->findChild<QAction *>(QLatin1String(name))->isEnabled();
        return states;
    };
    const QList<bool> on{true, true, true, true};
    const QList<bool> off{false, false, false, false};
    zkOption.AutoTran = false;
    TfrmObject *form = logon();
    TFDConnection *connection = form->dmSQLServer->Connection;
    // Runs one idle pass on an empty log and fails if anything was sent. Each state check in this
    // test goes through it, so each also proves that the refresh worked from local knowledge.
    const auto update = [&] {
        script->ClearLog();
        TzkIdleUpdate::RunNow();
        EXPECT_TRUE(sentByTheWindow().isEmpty()) << sentByTheWindow().join("\n").toStdString();
    };
    update();
    EXPECT_EQ(items(), off) << "AutoTran off, nothing open";
    connection->StartTransaction();
    update();
    EXPECT_EQ(items(), on) << "a transaction open";
    main->Action(QStringLiteral("actDBCommit"))->trigger();
    update();
    EXPECT_EQ(items(), off) << "committed";
    // No transaction is started explicitly here; autocommit being off is enough for the items to
    // be offered.
    connection->SetAutoCommit(false);
    update();
    EXPECT_EQ(items(), on) << "autocommit off";
    // Autocommit is switched back on first, so the next positive result comes from the transaction
    // started under AutoTran and not from the previous step.
    connection->SetAutoCommit(true);
    zkOption.AutoTran = true;
    connection->StartTransaction();
    update();
    EXPECT_EQ(items(), on) << "AutoTran";
    // Ends the transaction directly on the connection, without the main window's command, before
    // the form is closed.
    connection->Commit(TFDTestCommit::Key());
    form->Close();
    processEvents();
    update();
    EXPECT_EQ(items(), off) << "no connection";
}

TEST_F(MainConnectionTest, AFailingCommitShowsTheServersErrorAndNoSuccess)
{
    zkOption.AutoTran = true;
    TfrmObject *form = logon();
    // The rule matches the commit statement exactly, so the logon and other statements are
    // answered as usual and just the commit fails.
    rules("rule exact: COMMIT TRANSACTION\n  error: 3930, 1, 16, 1, The current transaction cannot be committed.\n");
    script->ClearLog();
    // A marker text: if the command wrote its success message despite the error, this would be
    // gone.
    main->stsMain()->SetPanelText(2, QStringLiteral("before"));
    main->Action(QStringLiteral("actDBCommit"))->trigger();
    // Has to be an assertion that ends the test, since the next line takes the first element and
    // an empty list has none.
    ASSERT_EQ(ShownExceptions().size(), 1);
    EXPECT_TRUE(ShownExceptions().first().contains(QStringLiteral("cannot be committed")));
    EXPECT_EQ(status(), QStringLiteral("before"));
    EXPECT_EQ(transactionStatements(), QStringList{"COMMIT TRANSACTION"}) << "no new transaction after a failure";
    // The commit failed, so the transaction is ended here by rolling it back before the fixture is
    // taken down.
    form->dmSQLServer->Connection->Rollback();
}

TEST_F(MainConnectionTest, RollBackReloadsATableEditorOnItsDataTabOnly)
{
    zkOption.AutoTran = true;
    TfrmObject *form = logon();
    auto *table = new TfrmTable(form);
    processEvents();
    // The roll-back command looks at the active window, so the loop would prove nothing if the
    // editor were not the current one.
    ASSERT_EQ(main->MDIClient()->currentSubWindow(), table->MDIFrame());
    for (const int tab : {0, 1, 2}) {
        SCOPED_TRACE(tab);
        table->pages->setCurrentIndex(tab);
        // Reset after the tab switch, so a reload caused by the switch could not be mistaken for
        // one caused by the roll back.
        table->reloads = 0;
        main->Action(QStringLiteral("actDBRollback"))->trigger();
        EXPECT_EQ(table->reloads, tab == 2 ? 1 : 0);
    }
    // Committing reloads nothing.
    table->reloads = 0;
    // The loop ended on tab 2, the one where a roll back does reload, so the zero that follows is
    // due to the command and not to the tab.
    main->Action(QStringLiteral("actDBCommit"))->trigger();
    EXPECT_EQ(table->reloads, 0);
}

TEST_F(MainConnectionTest, LogOffClosesTheCurrentConnectionUnlessAWindowRefuses)
{
    TfrmObject *first = logon();
    TfrmObject *second = logon(QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("srv2"));
    // The changed window belongs to the second connection, so logging off that connection has to
    // ask about it first.
    auto *changed = new TzkForm(second);
    changed->setWindowTitle(QStringLiteral("changed"));
    changed->ShowMDIChild();
    changed->SetModified(true);
    // The first connection's window is active while the combo selects the second. That separates
    // the two: log-off must follow the combo, and the changed window has to be brought forward by
    // the command itself.
    main->MDIClient()->setActiveSubWindow(first->MDIFrame());
    processEvents();
    combo()->setCurrentIndex(1);
    ASSERT_EQ(main->CurrentForm(), second);

    // The answer is prepared before the trigger, because the question runs modally inside it and
    // the test gets no turn until it is closed.
    answer("Cancel");
    main->Action(QStringLiteral("actDBLogoff"))->trigger();
    processEvents();
    EXPECT_EQ(combo()->count(), 2) << "the changed window kept its connection";
    EXPECT_EQ(main->MDIClient()->currentSubWindow(), changed->MDIFrame()) << "the asking window came forward";

    // Selected again so that the second attempt aims at the same connection, whatever the refused
    // one did to the combo.
    combo()->setCurrentIndex(1);
    answer("No");
    main->Action(QStringLiteral("actDBLogoff"))->trigger();
    processEvents();
    EXPECT_EQ(combo()->count(), 1);
    EXPECT_EQ(main->CurrentForm(), first);
}

TEST_F(MainConnectionTest, ToolCommandsOpenTheirWindowsForTheCurrentConnection)
{
    // Describes each double as class@server in order of creation, for example TfrmSQL@srv1. Other
    // windows are skipped, and a double without an owner form gives the class name alone.
    auto opened = [this] {
        QStringList out;
        for (QMdiSubWindow *w : area()->subWindowList(QMdiArea::CreationOrder))
            if (auto *window = qobject_cast<TfrmWindowDouble *>(w->widget()))
                out << window->WindowClass() + (window->OwnerForm() ? "@" + window->OwnerForm()->g_Server : QString());
        return out;
    };
    main->Action(QStringLiteral("actViewSQL"))->trigger();
    EXPECT_TRUE(opened().isEmpty()) << "not without a connection";

    logon();
    logon(QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("srv2"));
    // The second logon came last, so choosing entry 0 makes sure the commands take their
    // connection from the combo and not from the latest session.
    combo()->setCurrentIndex(0);
    main->Action(QStringLiteral("actViewSQL"))->trigger();
    main->Action(QStringLiteral("actAdminLock"))->trigger();
    EXPECT_EQ(opened(), (QStringList{"TfrmSQL@srv1", "TfrmLock@srv1"}));
}

TEST_F(MainConnectionTest, ScriptOptionsCommandOpensTheOptionsForm)
{
    // Without a connection too: the form edits the options only.
    QString title;
    // Starts as true, the opposite of what is expected, so the test also fails if the combo box is
    // not found in the dialog.
    bool nameTable = true;
    // Registered before the command is triggered, since the dialog blocks there. The callback must
    // close it, or the trigger would not return.
    WhenModal([&](QWidget *w) {
        title = w->windowTitle();
        if (auto *combo = w->findChild<QComboBox *>(QStringLiteral("cmbNameTable")))
            nameTable = combo->isEnabled();
        if (auto *cancel = w->findChild<QPushButton *>(QStringLiteral("btnCancel")))
            cancel->click();
        else
            Click(w, QStringLiteral("btnCancel")); // fails the test with the window's text
    });
    main->Action(QStringLiteral("actToolScriptOption"))->trigger();
    EXPECT_EQ(title, QStringLiteral("スクリプト出力オプション"));
    EXPECT_FALSE(nameTable);
}

TEST_F(MainConnectionTest, NewObjectButtonsOpenAnEditorOfTheirKind)
{
    QAction *button = main->ToolBar(QStringLiteral("pnlNewObj"))->findChild<QAction *>(QStringLiteral("btnNewView"));
    ASSERT_TRUE(button);
    // Calls the handler directly, because triggering a disabled action does nothing and would not
    // show how the handler itself copes without a connection.
    main->btnNewClick(button);
    EXPECT_TRUE(area()->subWindowList().isEmpty());

    logon();
    // A disabled action ignores trigger, so this is asserted first; otherwise the failure would
    // show up later as a missing window.
    ASSERT_TRUE(button->isEnabled());
    button->trigger();
    auto *window = qobject_cast<TfrmWindowDouble *>(area()->currentSubWindow()->widget());
    ASSERT_TRUE(window);
    EXPECT_EQ(window->WindowClass(), QStringLiteral("TfrmView"));
    EXPECT_EQ(window->Args().ObjectType, 47);
    EXPECT_EQ(window->Args().DataBase, QStringLiteral("SalesDB"));
    // An empty name is what marks the request as a new object; type and database still have to be
    // filled in.
    EXPECT_TRUE(window->Args().ObjectName.isEmpty());
}

TEST_F(MainConnectionTest, EditorOptionsReachTheEditorsOfEveryConnection)
{
    TfrmObject *first = logon();
    TfrmObject *second = logon(QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("srv2"));
    QList<TzkMemo *> memos;
    // One editor per connection, each inside a frame, so applying the options has to reach past
    // the current connection and past a form's direct children.
    for (TfrmObject *owner : {first, second}) {
        auto *form = new TzkForm(owner);
        auto *frame = new QWidget(form); // an editor inside a frame
        auto *layout = new QVBoxLayout(frame);
        memos << new TzkMemo(frame);
        layout->addWidget(memos.last());
        form->ShowMDIChild();
    }
    ASSERT_TRUE(prpEditor);
    TFont font = prpEditor->Font();
    font.setPointSize(17);
    prpEditor->SetFont(font);
    prpEditor->SetColor(0x00E0F0FF);
    // This global is not part of the options the fixtures put back, so the test keeps its own copy
    // and restores it further down.
    const TCodeAssistOption savedAssist = CodeAssistOption;
    CodeAssistOption.CodeAssistDelayTime = 1234;

    QSpinBox spnFontSize;
    spnFontSize.setRange(6, 50);
    // Besides updating the editors this writes the font size into the spin box passed in. Its
    // range of 6 to 50 has to include the 17 used here, as a spin box clamps values outside its
    // range.
    main->ApplyEditorOptions(&spnFontSize);
    for (TzkMemo *memo : memos) {
        EXPECT_EQ(memo->Font().pointSize(), 17);
        EXPECT_EQ(memo->Color(), TColor(0x00E0F0FF));
        EXPECT_EQ(memo->CodeAssistDelayTime(), 1234);
        EXPECT_TRUE(memo->actions().contains(main->findChild<QAction *>(QStringLiteral("popEditJumpDefine"))))
            << "the editor pop-up's own key";
    }
    EXPECT_EQ(spnFontSize.value(), 17);
    CodeAssistOption = savedAssist;

    // Cancelled in the dialog: nothing changes.
    font.setPointSize(9);
    // The shared settings now say 9 while the editors still show 17. If the cancelled dialog
    // applied them anyway, both checks below would read 9.
    prpEditor->SetFont(font);
    answer("btnCancel");
    main->actToolEditorOptionExecute(&spnFontSize);
    EXPECT_EQ(memos.first()->Font().pointSize(), 17);
    EXPECT_EQ(spnFontSize.value(), 17);
}

// The filter index picks the extension just for names without a known one: 1 gives .zkmcr, 2 gives
// .txt, and 0 falls back to .zkmcr. A name already ending in .txt keeps it even under filter 1.
TEST(MacroFileName, KnownExtensionsStayOthersGetTheFiltersOne)
{
    EXPECT_EQ(MacroSaveFileName(QStringLiteral("/t/m"), 1), QStringLiteral("/t/m.zkmcr"));
    EXPECT_EQ(MacroSaveFileName(QStringLiteral("/t/m"), 2), QStringLiteral("/t/m.txt"));
    EXPECT_EQ(MacroSaveFileName(QStringLiteral("/t/m"), 0), QStringLiteral("/t/m.zkmcr"));
    EXPECT_EQ(MacroSaveFileName(QStringLiteral("/t/m.txt"), 1), QStringLiteral("/t/m.txt"));
}

TEST_F(MainCommandsTest, MacroCommandsRecordReplaySaveAndLoadOnTheFocusedEditor)
{
    ASSERT_TRUE(MacroList);
    TzkMemo *memo = showFocusedMemo();
    ASSERT_TRUE(memo);
    QAction *rec = main->Action(QStringLiteral("actEditMacroRec"));
    QAction *exec = main->Action(QStringLiteral("actEditMacroExec"));
    QAction *save = main->Action(QStringLiteral("actEditMacroSave"));
    QAction *load = main->Action(QStringLiteral("actEditMacroLoad"));
    TzkIdleUpdate::RunNow();
    EXPECT_TRUE(rec->isEnabled());
    EXPECT_TRUE(load->isEnabled());
    // Nothing has been recorded yet, so there is nothing to replay.
    EXPECT_FALSE(exec->isEnabled());

    // The same action starts and stops recording, and its text changes with the state. The idle
    // pass after each trigger brings the text and the replay and save commands up to date.
    rec->trigger();
    TzkIdleUpdate::RunNow();
    EXPECT_EQ(MacroList->Status(), msRecording);
    EXPECT_EQ(rec->text(), QStringLiteral("マクロ記録終了"));
    QTest::keyClicks(memo, QStringLiteral("ab"));
    rec->trigger();
    TzkIdleUpdate::RunNow();
    EXPECT_EQ(rec->text(), QStringLiteral("マクロ記録開始"));
    ASSERT_TRUE(exec->isEnabled());
    EXPECT_TRUE(save->isEnabled());
    // The typed ab is still in the editor with the caret behind it, so replaying the two keys
    // gives abab.
    exec->trigger();
    EXPECT_EQ(memo->Lines()->GetTextStr(), QStringLiteral("abab"));

    QTemporaryDir dir;
    const auto savedDialog = MacroFileDialog;
    QString chosen = dir.filePath(QStringLiteral("keys"));
    // The file dialog is a replaceable function, which lets the test choose names without a real
    // dialog. The path is captured by reference, so assigning it later also changes what the load
    // command receives.
    MacroFileDialog = [&chosen](QWidget *, const TMacroFileRequest &, QString &file, int &filterIndex) {
        file = chosen;
        filterIndex = 1;
        return true;
    };
    answer("OK");
    save->trigger();
    // The chosen name was keys without an extension, and filter 1 adds .zkmcr on saving.
    EXPECT_TRUE(QFile::exists(chosen + QStringLiteral(".zkmcr")));

    // A file that is no macro is refused with a warning.
    chosen = dir.filePath(QStringLiteral("bad.zkmcr"));
    QFile bad(chosen);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("\"1\",\"2\"\r\n");
    bad.close();
    // The save went through a message box, so focus is given back to the editor and the commands
    // are refreshed before loading.
    memo->setFocus();
    processEvents();
    TzkIdleUpdate::RunNow();
    QString message;
    // Collects the text of the labels in the warning and then closes it; without the close the
    // load command would stay blocked.
    WhenModal([&message](QWidget *box) {
        for (const QLabel *l : box->findChildren<QLabel *>())
            message += l->text();
        box->close();
    });
    load->trigger();
    EXPECT_TRUE(message.contains(QStringLiteral("キーマクロファイルを読み込めませんでした。")))
        << message.toStdString();
    MacroFileDialog = savedDialog;
}

TEST_F(MainConnectionTest, JumpToDefinitionAsksForTheNameOnceAndOpensNothingUnknown)
{
    TfrmObject *form = logon();
    processEvents();
    // The lookup is answered with the right columns but no rows, which is how an unknown object
    // looks to the jump command.
    rules("rule contains: from sysobjects where id = object_id\n"
          "  result: s nvarchar(128), xtype char(2), name nvarchar(128), parentname nvarchar(128)\n"
          "  rowcount: 0\n");
    auto *memo = new TzkMemo(form);
    // A doubled ]] inside brackets stands for one ], so the database is named Sales]DB. The name
    // has to be quoted again for the use statement, giving [Sales]]DB] once more.
    memo->Lines()->SetTextStr(QStringLiteral("[Sales]]DB].dbo.NoSuchTable"));
    memo->EMSetSel(0, -1);
    memo->show();
    memo->setFocus();
    processEvents();
    // Counted after the logon, so the later comparison concerns just the windows the jump might
    // open.
    const int windows = int(area()->subWindowList().size());
    script->ClearLog();
    main->Action(QStringLiteral("actEditJumpDefine"))->trigger();
    processEvents();
    QStringList sent = sentByTheWindow();
    sent.removeIf([](const QString &s) { return !s.contains(QLatin1String("sysobjects")); });
    ASSERT_EQ(sent.size(), 1) << script->Statements().join('\n').toStdString();
    EXPECT_TRUE(script->Statements().join(QLatin1Char('\n')).contains(QLatin1String("use [Sales]]DB]")))
        << script->Statements().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(sent.at(0).contains(QLatin1String("select schema_name(uid), xtype, name"))) << sent.at(0).toStdString();
    // Together with the single statement above, this shows that the name is resolved once, not
    // once per column or per attempt.
    EXPECT_EQ(sent.at(0).count(QLatin1String("object_id(")), 1);
    EXPECT_EQ(int(area()->subWindowList().size()), windows) << "nothing opened";
    EXPECT_TRUE(ShownExceptions().isEmpty());
    // For version 8 the owner is read with user_name where the statement above used schema_name.
    // The first 22 characters run up to and including the comma, which is enough to tell them
    // apart.
    EXPECT_EQ(DefinitionQueryText(QString(), 8).left(22), QStringLiteral("select user_name(uid),"));
}

TEST_F(MainConnectionTest, ColumnToolOpensOnTheEditorsSelectionOrTheListsItem)
{
    TfrmObject *form = logon();
    processEvents();
    // Returns the arguments of the last column tool window and closes those it finds, so the next
    // case cannot pick up an old one. If none was opened the arguments are left at their defaults.
    auto lastArgs = [this]() -> TOpenArgs {
        TOpenArgs args;
        for (QMdiSubWindow *w : area()->subWindowList(QMdiArea::CreationOrder))
            if (auto *window = qobject_cast<TfrmWindowDouble *>(w->widget()))
                if (window->WindowClass() == QLatin1String("TfrmField")) {
                    args = window->Args();
                    w->close();
                }
        processEvents();
        return args;
    };
    auto *memo = new TzkMemo(form);
    memo->show();
    struct Case
    {
        // Text put into the editor and selected in full; an empty string leaves nothing selected.
        const char *selection;
        // Expected target. Parts missing from the selection are filled from the session: Orders
        // gives SalesDB, dbo and Orders, while [sales].[Staff] replaces the schema and keeps the
        // database.
        const char *database, *schema, *table;
    } cases[] = {
        {"", "SalesDB", "dbo", ""},
        {"Orders", "SalesDB", "dbo", "Orders"},
        {"[sales].[Staff]", "SalesDB", "sales", "Staff"},
        {"[Inv]]DB].dbo.Stock.x", "InvDB", "dbo", "Stock"},
    };
    for (const Case &c : cases) {
        memo->Lines()->SetTextStr(QString::fromUtf8(c.selection));
        memo->EMSetSel(0, -1);
        // The command takes its name from the focused control, so focus is set again for each case
        // after the tool window has come and gone.
        memo->setFocus();
        processEvents();
        main->Action(QStringLiteral("actViewField"))->trigger();
        processEvents();
        const TOpenArgs args = lastArgs();
        EXPECT_EQ(args.DataBase, QString::fromUtf8(c.database)) << c.selection;
        EXPECT_EQ(args.Schema, QString::fromUtf8(c.schema)) << c.selection;
        EXPECT_EQ(args.ObjectName, QString::fromUtf8(c.table)) << c.selection;
    }

    // A list's selected item: database, schema and table from its columns.
    auto *list = new TzkListView(form);
    TzkListItem item;
    item.Caption = QStringLiteral("Customers");
    // The caption carries the table, the first sub-item the database and the second the schema.
    // Swapping the two sub-items would swap the expected arguments.
    item.SubItems = QStringList{QStringLiteral("InventoryDB"), QStringLiteral("inv")};
    list->InsertItem(0, item);
    list->show();
    list->SetSelected(0, true);
    // Moves the focus from the editor to the list, so the name has to come from the selected row
    // and not from the text still selected in the editor.
    list->setFocus();
    processEvents();
    main->Action(QStringLiteral("actViewField"))->trigger();
    processEvents();
    const TOpenArgs args = lastArgs();
    EXPECT_EQ(args.DataBase, QStringLiteral("InventoryDB"));
    EXPECT_EQ(args.Schema, QStringLiteral("inv"));
    EXPECT_EQ(args.ObjectName, QStringLiteral("Customers"));
}

#include "tst_fmain_commands.moc"
