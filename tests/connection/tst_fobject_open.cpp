#include "testhelpers.h"

#include "connection/fobject.h"
#include "connection/fobject_open.h"
#include "controls/zkcomctrls.h"
#include "core/dsqlserver.h"
#include "core/modal.h"
#include "core/zkactions.h"
#include "core/zkstsbar.h"
#include "core/zksub_files.h"
#include "platform/db/db.h"
#include "platform/rtl/exceptions.h"
#include "support/windows/windowdouble.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QPointer>
#include <QTest>
#include <QTimer>

// Opening objects from the connection window: the kind-to-window table, the
// open commands over the list's selection, and the keep-alive timer, on the
// scripted backend with the demo catalogue.

namespace {

// The mode goes out as a number and the strings pass through std::string, because std::ostream has
// no output operator for QString.
inline void PrintTo(const TOpenArgs &a, std::ostream *os)
{
    *os << a.ObjectType << ' ' << a.DataBase.toStdString() << '.' << a.Schema.toStdString() << '.'
        << a.ObjectName.toStdString() << " mode " << int(a.OpenMode) << " top " << a.DefTopRecord << " table "
        << a.TableName.toStdString();
}

// The main window as the connection window sees it, with the recent-object
// records kept for the test.
class RecordingMainForm : public IzkMainForm
{
public:
    // The wrapped main window must be the real one. Built around zkMainForm after the swap, the
    // recorder would forward to itself without end.
    explicit RecordingMainForm(IzkMainForm *real)
        : m_real(real)
    {
    }

    QMainWindow *Window() override { return m_real->Window(); }
    QMdiArea *MDIClient() const override { return m_real->MDIClient(); }
    QComboBox *cmbDBName() const override { return m_real->cmbDBName(); }
    TzkTaskBar *pagTaskBar() const override { return m_real->pagTaskBar(); }
    TzkStatusBar *stsMain() const override { return m_real->stsMain(); }
    TzkImageList *imgMain() const override { return m_real->imgMain(); }
    QMenu *popEditor() const override { return m_real->popEditor(); }
    TzkConnectionWindow *CurrentForm() const override { return m_real->CurrentForm(); }
    void MenuUpdate() override { m_real->MenuUpdate(); }
    void cmbDBNameChange() override { m_real->cmbDBNameChange(); }
    void SetDefMessage() override { m_real->SetDefMessage(); }
    void SetLoopMessage(int now, int max) override { m_real->SetLoopMessage(now, max); }
    void ShowWorkSpace(TzkConnectionWindow *form) override { m_real->ShowWorkSpace(form); }
    QWidget *FindWindow(const QMetaObject &cls, const QString &caption, bool show,
                        const TzkConnectionWindow *connection) override
    {
        return m_real->FindWindow(cls, caption, show, connection);
    }
    bool Closing() const override { return m_real->Closing(); }
    // The one call that is not passed on. It leaves a line such as "46 SalesDB.dbo.IX_Orders
    // (Orders)", and an object without a parent ends in "()". The four strings are filled in by a
    // single arg() call, so a percent sign in an object name cannot be taken for a place marker.
    // The last argument is ignored.
    QString RecentObjectCheck(int type, const QString &db, const QString &schema, const QString &name,
                              const QString &parent, const QString & = QString()) override
    {
        Recorded << QStringLiteral("%1 %2.%3.%4 (%5)").arg(type).arg(db, schema, name, parent);
        return QString();
    }

    QStringList Recorded;

private:
    // Not owned; it has to outlive the recorder's use as zkMainForm, which ends in TearDown().
    IzkMainForm *m_real;
};

// One row for list(). The sub-items fill the columns after the name, so subItems[0] is the
// database, [1] the owner, [2] the type and [3] the column captioned テーブル名.
struct Item
{
    const char *name;
    int kind;
    QStringList subItems;
};

class OpenObjectTest : public ConnectionWindowTest
{
protected:
    void SetUp() override
    {
        ConnectionWindowTest::SetUp();
        // With 0 the databases stand above the kinds, as paths like {"SalesDB", "INDEX"} expect;
        // with 1 the kinds come first. A test that changes it later has to call ShowTree() and
        // clear OnChange again.
        zkOption.TreeSort = 0;
        RegisterWindowDoubles(ConnectionWindowClasses());
        form = logon();
        // The list is filled by the tests, not by the tree's selection.
        form->lstTree->OnChange = nullptr;
        // The order matters: the recorder takes the current main window, that pointer is kept for
        // TearDown(), and only then is the global replaced.
        recording = std::make_unique<RecordingMainForm>(zkMainForm);
        real = zkMainForm;
        zkMainForm = recording.get();
    }
    void TearDown() override
    {
        // The real main window goes back before the base class tears down, so that nothing there
        // runs through the recorder.
        zkMainForm = real;
        // Tests replace factories with lambdas that hold this or references to their own locals.
        // Registering the doubles again puts those out of use before the next test.
        RegisterWindowDoubles(ConnectionWindowClasses());
        ConnectionWindowTest::TearDown();
    }
    // Selects a node of the tree by its path below the server ("SalesDB",
    // "INDEX"), then lists the items, all selected.
    void list(const QStringList &path, const QList<Item> &items)
    {
        // An empty path stays on this first top node, which is the server itself.
        TzkTreeNode *node = form->lstTree->TopItem(0);
        for (const QString &name : path) {
            // A name that was not found leaves node null, and this stops the walk on the next
            // pass, or the check after the loop does for the last name. ASSERT only returns from
            // list(), so the calling test still goes on.
            ASSERT_TRUE(node);
            TzkTreeNode *child = node->FindName(name, false);
            // A missing name reports the texts of its would-be siblings, which shows what the tree
            // holds at that level.
            if (!child)
                for (int i = 0; i < node->Count(); ++i)
                    ADD_FAILURE() << node->Item(i)->Text().toStdString();
            node = child;
        }
        ASSERT_TRUE(node);
        // Safe for the rows added below only while the tree's OnChange is null, since the tree's
        // selection would otherwise fill the list.
        form->lstTree->SetSelected(node);
        TzkListView *l = form->lstObject;
        l->ClearItems();
        l->ClearColumns();
        for (const char *caption : {"オブジェクト名", "データベース名", "所有者", "タイプ", "テーブル名"})
            l->AddColumn(QString::fromUtf8(caption), 80);
        for (const Item &i : items)
            l->AddItem(QString::fromUtf8(i.name), i.kind, i.subItems);
        for (int i = 0; i < l->ItemCount(); ++i)
            l->SetSelected(i, true);
    }
    // Records what each window class was opened with, and opens nothing.
    void recordOpens(const QStringList &classes)
    {
        // The lambda keeps its own copy of the class name, while opened and args belong to the
        // fixture and grow across calls. The null result does not count as a failure: in the
        // failing-view test T1 is recorded and deselected after its factory returns null.
        for (const QString &c : classes)
            RegisterWindow(c, [this, c](TfrmObject *, const TOpenArgs &a) -> QWidget * {
                opened << c;
                args << a;
                return nullptr;
            });
    }
    QList<bool> selection() const
    {
        QList<bool> out;
        for (int i = 0; i < form->lstObject->ItemCount(); ++i)
            out << form->lstObject->IsSelected(i);
        return out;
    }
    QList<TfrmWindowDouble *> doubles(const QString &windowClass) const { return WindowDoubles(area(), windowClass); }
    QString status() const { return main->stsMain()->PanelText(2); }

    TfrmObject *form = nullptr;
    std::unique_ptr<RecordingMainForm> recording;
    IzkMainForm *real = nullptr;
    QStringList opened;
    QList<TOpenArgs> args;
};

// The defaults describe a plain open, with no row limit and no table, so a row of expectations
// names these only where they matter.
TOpenArgs argsOf(int type, const QString &db, const QString &schema, const QString &name, TOpenMode mode, int top = 0,
                 const QString &table = {})
{
    TOpenArgs a;
    a.ObjectType = type;
    a.DataBase = db;
    a.Schema = schema;
    a.ObjectName = name;
    a.OpenMode = mode;
    a.DefTopRecord = top;
    a.TableName = table;
    return a;
}

TEST(ObjectWindowCall, EachKindHasItsWindowAndArguments)
{
    const QString db = QStringLiteral("SalesDB"), dbo = QStringLiteral("dbo");
    // Every row gets the same inputs, so a difference in the expected arguments is the mapping's
    // doing. Kinds 3 and 69 lose the schema, 97 loses database and schema, and 117 loses only the
    // database. Kinds 66, 97 and 117 turn omGrant into omDefine. The row count of 50 stays for 45
    // and 47 only, and the table only where the result is an index. Partitions become their owner:
    // 73 with "T1.2.p" gives kind 45 named "T1", cut at the first dot.
    const struct
    {
        int code;
        const char *name;
        const char *windowClass;
        TOpenArgs args;
    } cases[] = {
        {1, "SalesDB", "Tfrmdb", argsOf(1, db, dbo, "SalesDB", omGrant)},
        {118, "SalesDB", "Tfrmdb", argsOf(118, db, dbo, "SalesDB", omGrant)},
        {3, "u1", "TfrmUser", argsOf(3, db, {}, "u1", omGrant)},
        {125, "sales", "TfrmSchema", argsOf(125, db, dbo, "sales", omGrant)},
        {45, "T1", "TfrmTable", argsOf(45, db, dbo, "T1", omGrant, 50)},
        {46, "IX1", "TfrmIndex", argsOf(46, db, dbo, "IX1", omGrant, 0, "Orders")},
        {47, "V1", "TfrmView", argsOf(47, db, dbo, "V1", omGrant, 50)},
        {52, "F1", "TfrmSource", argsOf(52, db, dbo, "F1", omGrant)},
        {57, "TR1", "TfrmTrigger", argsOf(57, db, dbo, "TR1", omGrant)},
        {58, "SQ1", "TfrmSeq", argsOf(58, db, dbo, "SQ1", omGrant)},
        {60, "", "TfrmSynonym", argsOf(60, db, dbo, "", omGrant)},
        {66, "CK1", "TfrmConst", argsOf(66, db, dbo, "CK1", omDefine)},
        {68, "r1", "TfrmRole", argsOf(68, db, dbo, "r1", omGrant)},
        {69, "FG1", "TfrmTBS", argsOf(69, db, {}, "FG1", omGrant)},
        {73, "T1.2.p", "TfrmTable", argsOf(45, db, dbo, "T1", omGrant)},
        {74, "IX1.3", "TfrmIndex", argsOf(46, db, dbo, "IX1", omGrant, 0, "Orders")},
        {97, "0A1B", "TfrmJob", argsOf(97, {}, {}, "0A1B", omDefine)},
        {117, "週次", "Tfrmjobschedule", argsOf(117, {}, dbo, "週次", omDefine)},
        {119, "sa", "", {}},
        {120, "sa", "", {}},
        {137, "SalesDB", "", {}},
        {999, "x", "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        const TObjectWindowCall call =
            ObjectWindowCall(c.code, db, dbo, QString::fromUtf8(c.name), omGrant, 50, QStringLiteral("Orders"));
        EXPECT_EQ(call.WindowClass, QString::fromLatin1(c.windowClass));
        // An empty class means the kind has no window of its own. The arguments are then left
        // unchecked, as those rows give no expectation for them.
        if (!call.WindowClass.isEmpty()) {
            EXPECT_EQ(call.Args, c.args);
        }
    }
}

TEST(ObjectWindowCall, OneKindListsFollowTheTreeOrder)
{
    // TreeSort, level of the selected node, whether the list shows one kind.
    const int cases[][3] = {{0, 0, 0}, {0, 1, 0}, {0, 2, 1}, {1, 0, 0}, {1, 1, 1}, {1, 2, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "TreeSort " << c[0] << " level " << c[1]);
        // With databases on top, a kind node sits at level 2, below server and database. With
        // kinds on top it is already at level 1, and a database below it still lists that one
        // kind.
        EXPECT_EQ(ListsOneKind(c[0], c[1]), c[2] == 1);
    }
}

TEST_F(OpenObjectTest, AnIndexTakesItsTableFromTheListItIsOpenedFrom)
{
    recordOpens({QStringLiteral("TfrmIndex")});
    const QStringList index{"SalesDB", "dbo", "INDEX", "Orders"};
    // In a mixed list the fourth sub-item is a date and the table comes sixth, whereas the index
    // list above has the table fourth. The command must therefore pick the column by the selected
    // tree node: reading the fourth here would give "2024-01-01" in place of "OrderLines".
    const QStringList mixed{"SalesDB", "dbo", "INDEX", "2024-01-01", "", "OrderLines"};
    const struct
    {
        const char *name;
        int treeSort;
        QStringList path;
        QStringList subItems;
        const char *table;
    } cases[] = {
        {"index view below a database", 0, {"SalesDB", "INDEX"}, index, "Orders"},
        {"mixed list of a database", 0, {"SalesDB"}, mixed, "OrderLines"},
        {"mixed list of the server", 0, {}, mixed, "OrderLines"},
        {"index kind above the databases", 1, {"INDEX"}, index, "Orders"},
        {"a database below the index kind", 1, {"INDEX", "SalesDB"}, index, "Orders"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The tree is rebuilt only when the order changes, which happens once, between the third
        // and fourth case.
        if (zkOption.TreeSort != c.treeSort) {
            zkOption.TreeSort = c.treeSort;
            form->ShowTree();
            // Cleared again after the rebuild, so that selecting a node in list() leaves the list
            // to the test.
            form->lstTree->OnChange = nullptr;
        }
        list(c.path, {{"IX_Orders", 46, c.subItems}});
        recording->Recorded.clear();
        args.clear();
        form->actOpenDefineExecute();
        ASSERT_EQ(args.size(), 1);
        EXPECT_EQ(args[0].TableName, QString::fromUtf8(c.table));
        EXPECT_EQ(args[0].OpenMode, omDefine);
        EXPECT_EQ(recording->Recorded,
                  QStringList{QStringLiteral("46 SalesDB.dbo.IX_Orders (%1)").arg(QString::fromUtf8(c.table))});
    }
    // A caller that knows the table wins over the list.
    args.clear();
    form->OpenObject(46, "SalesDB", "dbo", "IX_Orders", omDefine, false, 0, "Given");
    ASSERT_EQ(args.size(), 1);
    EXPECT_EQ(args[0].TableName, "Given");
    // An index partition takes only the selected item's table column.
    list({"INDEX"}, {{"IX_Orders.1", 74, mixed}});
    args.clear();
    // The path {"INDEX"} works here because the last case left TreeSort at 1. The partition
    // "IX_Orders.1" opens its index: the suffix is cut from the name, and the table is read from
    // the fourth sub-item even though this row carries a mixed list's columns.
    form->OpenObject(74, "SalesDB", "dbo", "IX_Orders.1", omDefine, false, 0, QString());
    ASSERT_EQ(args.size(), 1);
    EXPECT_EQ(args[0].ObjectName, "IX_Orders");
    EXPECT_EQ(args[0].TableName, "2024-01-01") << "the テーブル名 column of the item";
}

TEST_F(OpenObjectTest, ASecondOpenBringsTheWindowForwardAndIsRecorded)
{
    list({"SalesDB", "TABLE"}, {{"Customers", 45, {"SalesDB", "dbo", "TABLE"}}});
    QWidget *first = form->OpenObject(45, "SalesDB", "dbo", "Customers", omData, false, 0, QString());
    ASSERT_TRUE(first);
    // The cast succeeds because this test keeps the doubles registered by SetUp(); a factory from
    // recordOpens() would have returned null.
    auto *window = qobject_cast<TfrmWindowDouble *>(first);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->WindowClass(), "TfrmTable");
    EXPECT_EQ(window->Args().OpenMode, omData);
    EXPECT_EQ(window->OwnerForm(), form);

    // Another window in front, then the list's open command again.
    area()->setActiveSubWindow(form->MDIFrame());
    // The connection window was put in front first, so the check on the active window below can
    // pass only if this command brings the table's window forward.
    form->actOpenExecute();
    processEvents();
    EXPECT_EQ(doubles("TfrmTable").size(), 1);
    EXPECT_EQ(area()->activeSubWindow()->widget(), first);
    // One entry for the two opens so far, the direct call and the list's command.
    EXPECT_EQ(recording->Recorded, QStringList{"45 SalesDB.dbo.Customers ()"});
    // Null also comes back when the window is already open, so a null result alone does not tell a
    // caller that the open failed.
    EXPECT_FALSE(form->OpenObject(45, "SalesDB", "dbo", "Customers", omData, false, 0, QString()));
    // The same name in another database is another object.
    EXPECT_TRUE(form->OpenObject(45, "InventoryDB", "dbo", "Customers", omData, false, 0, QString()));
}

TEST_F(OpenObjectTest, AFailingWindowGivesNullAndTheLoopGoesOn)
{
    // The failing view is listed ahead of the table, so T1 reaching its factory shows that the
    // loop carried on after the error.
    RegisterWindow("TfrmView", [](TfrmObject *, const TOpenArgs &) -> QWidget * {
        throw EDBError(TDBErrorKind::Server, QStringLiteral("オブジェクト名 'v1' が無効です。"));
    });
    recordOpens({QStringLiteral("TfrmTable")});
    list({"SalesDB"}, {{"v1", 47, {"SalesDB", "dbo", "VIEW"}}, {"T1", 45, {"SalesDB", "dbo", "TABLE"}}});
    // The failure is told once, with the server's text, and the object
    // whose window never opened is not among the recent objects.
    EXPECT_EQ(MessagesDuring([&] { form->actOpenExecute(); }),
              QStringList{"定義情報を読み込めませんでした。\n\nオブジェクト名 'v1' が無効です。"});
    EXPECT_EQ(opened, QStringList{"TfrmTable"});
    // The failed view is deselected too, unlike an item that the run command fails on, which stays
    // selected.
    EXPECT_EQ(selection(), (QList<bool>{false, false}));
    EXPECT_EQ(recording->Recorded, QStringList{"45 SalesDB.dbo.T1 ()"});
    EXPECT_TRUE(ShownExceptions().isEmpty());
    // Kinds 119 and 137 map to no window class, so there is nothing to open and the result is null
    // without a message being required.
    EXPECT_FALSE(form->OpenObject(119, "", "", "sa", omDefine, false, 0, QString()));
    EXPECT_FALSE(form->OpenObject(137, "SalesDB", "", "SalesDB", omDefine, false, 0, QString()));
}

TEST_F(OpenObjectTest, EscapeDuringAStatementStopsTheOpenLoop)
{
    int calls = 0;
    RegisterWindow("TfrmTable", [&calls](TfrmObject *, const TOpenArgs &) -> QWidget * {
        // The third window's statement is cancelled with ESC: its wait
        // takes the key and the window fails with the cancelled error.
        if (++calls == 3) {
            // Both halves are needed to act out the key: the signal tells listeners that ESC was
            // pressed, and the exception ends this window's opening as cancelled.
            emit TDBWaitNotifier::instance()->escapePressed();
            throw EDBError(TDBErrorKind::Cancelled, QStringLiteral("SQL の実行がキャンセルされました。"));
        }
        return nullptr;
    });
    QList<Item> items;
    for (const char *name : {"T1", "T2", "T3", "T4", "T5"})
        items << Item{name, 45, {"SalesDB", "dbo", "TABLE"}};
    list({"SalesDB", "TABLE"}, items);
    // The loop deselects items as it goes. It has to put this handler aside meanwhile, or it would
    // run for those changes and fail the test.
    form->lstObject->OnChange = [] { FAIL() << "the change event ran during the loop"; };
    // The stop says how many opened; the cancelled window is not told on its
    // own, nor recorded.
    EXPECT_EQ(MessagesDuring([&] { form->actOpenExecute(); }),
              QStringList{"ESC キーにより中断しました。5 件中 2 件を開きました。残りの 3 件は開いていません。"});
    EXPECT_EQ(calls, 3);
    // T3 is deselected although it was cancelled, yet the message counts it among the three not
    // opened. Only T4 and T5, which were never tried, keep their selection, and the status bar's 2
    // of 5 agrees with that.
    EXPECT_EQ(selection(), (QList<bool>{false, false, false, true, true}));
    EXPECT_EQ(recording->Recorded.size(), 2);
    EXPECT_EQ(status(), "5個中 2個のオブジェクトを選択中。");
    // The change event is back after the loop.
    bool changed = false;
    ASSERT_TRUE(form->lstObject->OnChange);
    form->lstObject->OnChange = [&changed] { changed = true; };
    // This both proves that the handler was put back and selects T1 again for the next loop.
    form->lstObject->SetSelected(0, true);
    EXPECT_TRUE(changed);
    // A latch left from before does not stop the next loop at once.
    SetEscapeLatch();
    // The loop has to drop an old latch before it starts. T1, T4 and T5 then take the count from 3
    // to 6, and the factory's cancel at exactly 3 does not come up again.
    form->actOpenExecute();
    EXPECT_EQ(calls, 6) << "T1 selected again, T4 and T5";
}

TEST_F(OpenObjectTest, DataWithARowCountAsksOnceAndMaySetTheDefault)
{
    recordOpens({QStringLiteral("TfrmTable"), QStringLiteral("TfrmView")});
    const struct
    {
        const char *name;
        const char *value; // null: cancel
        bool asDefault;
        // The row count the windows should receive; -1 marks the cancelled case, where no window
        // may open.
        int top;
        // The option's value afterwards. Only a positive number with the box checked replaces it:
        // "50" gives 50, while "0" leaves 1000.
        int option;
    } cases[] = {
        {"cleared: the editor's own default", "", false, 0, 1000},
        {"0 as the default: the option stays", "0", true, 0, 1000},
        {"50 for this time", "50", false, 50, 1000},
        {"50 as the default", "50", true, 50, 50},
        {"cancel", nullptr, true, -1, 1000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Set afresh in each round, because the "50 as the default" case leaves 50 behind and the
        // cancel case after it expects 1000.
        zkOption.DefTopRecord = 1000;
        list({"SalesDB"}, {{"T1", 45, {"SalesDB", "dbo", "TABLE"}}, {"V1", 47, {"SalesDB", "dbo", "VIEW"}}});
        args.clear();
        int asked = 0;
        QString preset;
        auto answerDialog = [&](QWidget *w) {
            ++asked;
            auto *edit = w->findChild<QLineEdit *>(QStringLiteral("txtValue"));
            auto *check = w->findChild<QCheckBox *>(QStringLiteral("Check0"));
            // A failed ASSERT returns from this lambda only, so the pointers are not used but the
            // test function itself goes on.
            ASSERT_TRUE(edit && check);
            preset = edit->text();
            EXPECT_EQ(check->text(), "既定値にする");
            EXPECT_EQ(w->windowTitle(), "データを開く(件数指定)");
            if (!c.value) {
                w->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
                return;
            }
            edit->setText(QString::fromUtf8(c.value));
            check->setChecked(c.asDefault);
            w->findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
        };
        // Armed before the command, since the command does not return until its modal dialog has
        // been answered.
        WhenModal(answerDialog);
        form->actOpenDataTopExecute();
        // Two objects are selected but the question comes once, and the loop below finds the same
        // count in both windows' arguments.
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(preset, "1000");
        EXPECT_EQ(zkOption.DefTopRecord, c.option);
        if (c.top < 0) {
            EXPECT_TRUE(args.isEmpty());
            // Cancelling leaves the selection as it was, so the user can start the command again.
            EXPECT_EQ(selection(), (QList<bool>{true, true}));
            continue;
        }
        ASSERT_EQ(args.size(), 2);
        for (const TOpenArgs &a : std::as_const(args)) {
            EXPECT_EQ(a.OpenMode, omData);
            EXPECT_EQ(a.DefTopRecord, c.top);
        }
    }
}

TEST_F(OpenObjectTest, RunOpensARunnerForEachProcedureAndFunction)
{
    list({"SalesDB"}, {{"Orders", 45, {"SalesDB", "dbo", "TABLE"}},
                       {"usp_集計", 51, {"SalesDB", "dbo", "PROCEDURE"}},
                       {"fn_税込", 52, {"SalesDB", "sales", "FUNCTION"}}});
    recording->Recorded.clear();
    // Goes through the action rather than the method, which also checks that the two are
    // connected.
    form->actObject->Find("actExec")->trigger();
    const QList<TfrmWindowDouble *> runners = doubles("TfrmExecProc");
    ASSERT_EQ(runners.size(), 2);
    QStringList names;
    for (TfrmWindowDouble *r : runners)
        names << QStringLiteral("%1 %2.%3.%4")
                     .arg(r->Args().ObjectType)
                     .arg(r->Args().DataBase, r->Args().Schema, r->Args().ObjectName);
    // Sorted so that the comparison does not depend on the order in which the windows are found.
    names.sort();
    EXPECT_EQ(names, (QStringList{"51 SalesDB.dbo.usp_集計", "52 SalesDB.sales.fn_税込"}));
    // The table has no runner, but it is deselected along with the two that were run.
    EXPECT_EQ(selection(), (QList<bool>{false, false, false}));
    EXPECT_TRUE(recording->Recorded.isEmpty());

    // The runner of a procedure open already ends the command there.
    for (int i = 0; i < 3; ++i)
        form->lstObject->SetSelected(i, true);
    // The table is passed over and deselected first. The procedure's runner is then found open,
    // and EAbort ends the command before the function is reached, so items two and three stay
    // selected.
    EXPECT_THROW(form->actExecExecute(), EAbort);
    EXPECT_EQ(doubles("TfrmExecProc").size(), 2);
    EXPECT_EQ(selection(), (QList<bool>{false, true, true}));
    // The runner brought to the front shows no object count of the list.
    EXPECT_EQ(status(), QString());
    // The count belongs to the connection window, so that window has to be in front again before
    // the message is worked out anew.
    area()->setActiveSubWindow(form->MDIFrame());
    main->SetDefMessage();
    EXPECT_EQ(status(), "3個中 2個のオブジェクトを選択中。");
}

// A runner that fails ends the run with its error and how far the run got;
// ESC between two runners says the same of the stop. What was not reached
// stays selected.
TEST_F(OpenObjectTest, RunStoppedOrFailedSaysHowFarItGot)
{
    const QList<Item> procedures = {{"p1", 51, {"SalesDB", "dbo", "PROCEDURE"}},
                                    {"p2", 51, {"SalesDB", "dbo", "PROCEDURE"}},
                                    {"p3", 51, {"SalesDB", "dbo", "PROCEDURE"}}};
    const struct
    {
        const char *name;
        // Chooses what the factory does: set the latch and succeed, or throw for p2. Either way
        // one of three is handled and p2 and p3 remain.
        bool escape; // else p2's runner fails
        QStringList told;
        QList<bool> left;
    } cases[] = {
        {"p2 fails",
         false,
         {"p2 を読み込めません。\n\n3 件中 1 件を処理しました。残りの 2 件は処理していません。"},
         {false, true, true}},
        {"ESC after p1",
         true,
         {"ESC キーにより中断しました。3 件中 1 件を処理しました。残りの 2 件は処理していません。"},
         {false, true, true}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Holding c by reference is fine within one round: the next round registers a new factory,
        // and TearDown() replaces the last one.
        RegisterWindow("TfrmExecProc", [&c](TfrmObject *, const TOpenArgs &a) -> QWidget * {
            // The latch is set while p1's runner opens, and p1 still counts as handled. The run
            // notices the latch only before going on to p2.
            if (c.escape)
                SetEscapeLatch(); // as the runner's statement cancelled by ESC leaves it
            else if (a.ObjectName == "p2")
                throw Exception("p2 を読み込めません。");
            return nullptr;
        });
        list({"SalesDB"}, procedures);
        form->lstObject->SelectAll();
        EXPECT_EQ(MessagesDuring([&] { form->actExecExecute(); }), c.told);
        // The failing p2 stays selected, so running the command again starts with it.
        EXPECT_EQ(selection(), c.left);
        EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join('\n').toStdString();
    }
}

TEST_F(OpenObjectTest, NewObjectsOpenEmptyInTheCurrentDatabaseAndSchema)
{
    recordOpens({QStringLiteral("TfrmSynonym"), QStringLiteral("TfrmTable")});
    // One new object comes from an action and the next from a direct call with a kind, and both
    // must arrive with the current database and schema, an empty name and omDefine.
    form->actObject->Find("actNewSynonym")->trigger();
    form->actNewExecute(45);
    ASSERT_EQ(opened, (QStringList{"TfrmSynonym", "TfrmTable"}));
    EXPECT_EQ(args[0], argsOf(60, "SalesDB", "dbo", "", omDefine));
    EXPECT_EQ(args[1], argsOf(45, "SalesDB", "dbo", "", omDefine));
    EXPECT_TRUE(recording->Recorded.isEmpty());
    const struct
    {
        const char *action;
        int kind;
    } kinds[] = {{"actNewTable", 45},    {"actNewIndex", 46},   {"actNewView", 47},
                 {"actNewProc", 51},     {"actNewFunc", 52},    {"actNewTrigger", 57},
                 {"actNewSequence", 58}, {"actNewSynonym", 60}, {"actNewConst", 66}};
    // The action's image index is the same number as the kind it creates, so changing either one
    // breaks the pairing.
    for (const auto &k : kinds)
        EXPECT_EQ(form->actObject->Find(k.action)->property("ImageIndex").toInt(), k.kind) << k.action;

    // "新規作成" of the tree's menu: the kind of the selected kind node.
    recordOpens({QStringLiteral("TfrmView")});
    // The tree's own selection decides here, not the list: the VIEW node below SalesDB must give
    // kind 47.
    form->lstTree->SetSelected(form->lstTree->TopItem(0)->FindName("SalesDB", false)->FindName("VIEW", false));
    // The popup handler is called directly and the menu closed again before the action is
    // triggered, so the kind has to survive the menu's closing.
    form->lstTree->OnContextPopup(QPoint(10, 10));
    form->popTree->close();
    form->actObject->Find("actNew")->trigger();
    ASSERT_EQ(opened.size(), 3);
    EXPECT_EQ(opened.last(), "TfrmView");
    EXPECT_EQ(args.last(), argsOf(47, "SalesDB", "dbo", "", omDefine));
}

// --- Keep-alive -------------------------------------------------------------------------------

TEST_F(OpenObjectTest, KeepAliveIntervalsAndSwitchingOff)
{
    TFDConnection *connection = form->dmSQLServer->Connection;
    // Seconds asked for and seconds used. Values from 1 to 999 are kept, and anything outside,
    // such as 0, 1000 or -5, falls back to 180. The timer counts in milliseconds, so 999 becomes
    // 999000.
    const int cases[][2] = {{0, 180}, {1, 1}, {999, 999}, {1000, 180}, {-5, 180}};
    zkOption.KeepAliveEnabled = true;
    for (const auto &c : cases) {
        SCOPED_TRACE(c[0]);
        zkOption.KeepAliveInterval = c[0];
        form->SetOptionKeepAlive();
        EXPECT_TRUE(form->tmrKeepAlive->isActive());
        EXPECT_EQ(form->tmrKeepAlive->interval(), c[1] * 1000);
        EXPECT_TRUE(connection->AutoReconnect());
    }
    // Switching off has to undo both effects, the running timer and the connection's automatic
    // reconnect.
    zkOption.KeepAliveEnabled = false;
    form->SetOptionKeepAlive();
    EXPECT_FALSE(form->tmrKeepAlive->isActive());
    EXPECT_FALSE(connection->AutoReconnect());
}

TEST_F(OpenObjectTest, TheTickSendsSelectOneUnlessHeldOrDisconnected)
{
    zkOption.KeepAliveEnabled = true;
    // Without a desktop session the request to stay awake does nothing.
    zkOption.KeepAliveInvalidStandby = true;
    form->SetOptionKeepAlive();
    // Drops what the logon sent, so that the log holds the tick's statement alone.
    script->ClearLog();
    // The handler is called directly, because the shortest interval would still be a whole second.
    form->tmrKeepAliveTimer();
    EXPECT_EQ(sentByTheWindow(), QStringList{"SELECT 1"});
    EXPECT_FALSE(form->qryKeepAlive->Silent()) << "silent for the tick only";

    script->ClearLog();
    {
        QObject planWindow;
        // The hold lasts to the end of this block and is destroyed before planWindow, which was
        // declared first and so outlives it.
        TFDSessionHold hold(form->dmSQLServer->Connection, &planWindow);
        form->tmrKeepAliveTimer();
    }
    EXPECT_TRUE(sentByTheWindow().isEmpty());
    // A held session only skips the tick and the timer keeps running. A closed connection, checked
    // below, stops the timer as well.
    EXPECT_TRUE(form->tmrKeepAlive->isActive());

    form->dmSQLServer->Connection->Close();
    form->tmrKeepAliveTimer();
    EXPECT_TRUE(sentByTheWindow().isEmpty());
    EXPECT_FALSE(form->tmrKeepAlive->isActive());
}

TEST_F(OpenObjectTest, TheTickWaitsUnseenAndTheUsersKeysReachTheListAfterIt)
{
    // The delay keeps the statement waiting, which gives the step below time to type and close
    // while the tick is under way.
    rules("rule exact: select 1\n  delay: 300\n  result: c int\n  row: 1\n");
    zkOption.KeepAliveEnabled = true;
    zkOption.KeepAliveInvalidStandby = false;
    form->SetOptionKeepAlive();
    QSignalSpy started(TDBWaitNotifier::instance(), &TDBWaitNotifier::waitStarted);
    // These start with the opposite of what is expected, so the checks fail if the step below
    // never runs.
    bool cursorBefore = true;
    bool cursorTyped = false;
    int keysDuringTheTick = -1;
    // What reached the list and the window, in order: the keys, then the
    // window's end.
    QStringList delivered;
    // The user types into the list while the tick waits: the keys wait for
    // the tick, with the wait cursor from the first, and reach the list
    // after it, in order; nothing is cancelled.
    struct KeyCounter : QObject
    {
        QStringList *delivered;
        explicit KeyCounter(QStringList *d)
            : delivered(d)
        {
        }
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::KeyPress)
                *delivered << QKeySequence(static_cast<QKeyEvent *>(e)->key()).toString();
            // Returning false lets the event go on to the view, so the filter only observes.
            return false;
        }
    } counter(&delivered);
    form->lstObject->CurrentView()->installEventFilter(&counter);
    // The counter is the connection's context object, so the connection ends with it and the
    // lambda cannot write to delivered after that list is gone.
    QObject::connect(form, &QObject::destroyed, &counter, [&delivered] { delivered << QStringLiteral("closed"); });
    TStopWhenHeld typing(HeldOn(script), QStringLiteral("SELECT 1"),
                         {QStringLiteral("the keys and the close"), [&] {
                              cursorBefore = QGuiApplication::overrideCursor() != nullptr;
                              for (int key : {Qt::Key_Down, Qt::Key_Up}) {
                                  // sendEvent() delivers at once, so a key that was not held back
                                  // would already be in delivered when it is counted below.
                                  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
                                  QApplication::sendEvent(form->lstObject->CurrentView(), &press);
                              }
                              keysDuringTheTick = int(delivered.size());
                              cursorTyped = QGuiApplication::overrideCursor() != nullptr;
                              // The window's close from its menu waits for the statement.
                              form->Close();
                              return QString();
                          }});
    // Closing destroys the window, after which form dangles. This pointer turns null instead and
    // is what the wait below watches.
    QPointer<TfrmObject> alive(form);
    script->ClearLog();
    // Returns only when the statement is done, so the typing and the close request above have
    // happened inside this call.
    form->tmrKeepAliveTimer();
    EXPECT_EQ(typing.Failure(), "") << "the statement runs its time out";
    EXPECT_EQ(sentByTheWindow(), QStringList{"SELECT 1"});
    EXPECT_FALSE(cursorBefore) << "the tick is unseen until the user waits for it";
    EXPECT_TRUE(cursorTyped);
    EXPECT_EQ(started.size(), 0) << "no progress in the status bar";
    EXPECT_EQ(keysDuringTheTick, 0);
    // The keys and the close may come in one turn of the loop: the order
    // they came in is what counts, read once the window has gone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !alive; }, 30000)) << "the window was not closed after the tick";
    // Both keys must come before "closed": a window destroyed first would have lost what the user
    // typed.
    EXPECT_EQ(delivered, (QStringList{"Down", "Up", "closed"}));
    EXPECT_FALSE(IsEscapePressed());
    EXPECT_EQ(combo()->count(), 0);
}

} // namespace
