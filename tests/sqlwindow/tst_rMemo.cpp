// The source-editor frame: its texts without a window, then the frame in a
// form on the scripted backend with the demo catalogue.
#include "connection/testhelpers.h"

#include "controls/zkcomctrls.h"
#include "core/zkoption.h"
#include "core/zkreg.h"
#include "core/zksub.h"
#include "editorcontrol/edrowlist.h"
#include "editorcontrol/edwrap.h"
#include "platform/encoding/textencoding.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/rMemo.h"
#include "sqlwindow/memohost.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QSpinBox>
#include <QSplitter>
#include <QToolBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// --- Texts ------------------------------------------------------------------------------

TEST(MemoTexts, ObjectListByVersionAndSystemTables)
{
    // Version 8 reads sysobjects with user_name(uid), while 9 and 15 read sys.objects with
    // schema_name(schema_id). The system table flag only adds 'S' to the type list. The texts are
    // compared exactly, runs of blanks included.
    struct Case
    {
        int version;
        bool showSysObj;
        const char *expected;
    };
    const Case cases[] = {
        {8, false, " select name,user_name(uid) from sysobjects where xtype in('U') order by user_name(uid),    name"},
        {8, true,
         " select name,user_name(uid) from sysobjects where xtype in('U','S') order by user_name(uid),    name"},
        {9, false,
         " select name,schema_name(schema_id) from sys.objects where type in('U') order by schema_name(schema_id),    "
         "name"},
        {15, true,
         " select name,schema_name(schema_id) from sys.objects where type in('U','S') order by "
         "schema_name(schema_id),    name"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(ObjTreeObjectListSQL(c.version, ObjTreeTypeList(45, c.showSysObj)), QString::fromUtf8(c.expected));
    }
    // The first argument is the image number of a category node in the tree, such as 51 for
    // PROCEDURE. For functions the system table flag changes nothing.
    EXPECT_EQ(ObjTreeTypeList(51, false), "'P','RF','X'");
    EXPECT_EQ(ObjTreeTypeList(52, true), "'FN','IF','TF'");
    EXPECT_EQ(ObjTreeTypeList(47, false), "'V'");
}

TEST(MemoTexts, ColumnListAndReverseLookup)
{
    // The names are put into the statement as literals, so a quote inside one has to be doubled:
    // O'Neil becomes N'O''Neil'.
    EXPECT_EQ(ObjTreeColumnListSQL("dbo", "O'Neil"),
              " select COLUMN_NAME from INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA = N'dbo' AND  TABLE_NAME = "
              "N'O''Neil' ORDER BY ORDINAL_POSITION");
    // Each part of the name is quoted before the parts are joined with dots, so a dot or blank
    // inside a name does not break object_id. The column name is compared in upper case, so the
    // pattern bound to :p1 must be in upper case too.
    const QString lookup = ColumnRefSearchSQL();
    EXPECT_TRUE(lookup.contains("on  object_id(QUOTENAME(TABLE_CATALOG) + '.' + QUOTENAME(TABLE_SCHEMA) + '.' + "
                                "QUOTENAME(TABLE_NAME)) = b.object_id"))
        << lookup.toStdString();
    EXPECT_TRUE(lookup.startsWith("select  'COLUMN' AS \"OBJ_TYPE\" "));
    EXPECT_TRUE(lookup.endsWith(" a.TABLE_CATALOG = :p0 AND UPPER(COLUMN_NAME) LIKE :p1"));
}

TEST(MemoTexts, DefaultScriptNameAndSplit)
{
    // The schema goes in front only where the kind has one: 45 gives dbo.T.sql, but 3 drops the
    // dbo it was given. Kinds 69 and 0 fall back to Script.sql, for 0 even with a name at hand.
    EXPECT_EQ(DefaultScriptName(45, "dbo", "T"), "dbo.T.sql");
    EXPECT_EQ(DefaultScriptName(57, "", "trg"), "trg.sql");
    EXPECT_EQ(DefaultScriptName(3, "dbo", "u"), "u.sql");
    EXPECT_EQ(DefaultScriptName(69, "", ""), "Script.sql");
    EXPECT_EQ(DefaultScriptName(0, "dbo", "x"), "Script.sql");

    struct Case
    {
        const char *text, *schema, *name;
    };
    // With two or more dots the first part is dropped, the second is the schema and the rest stays
    // in one piece. So db.dbo.T gives dbo and T, while s.db.dbo.T gives db and dbo.T.
    const Case cases[] = {
        {"T", "", "T"}, {"dbo.T", "dbo", "T"}, {"db.dbo.T", "dbo", "T"}, {"s.db.dbo.T", "db", "dbo.T"}};
    for (const Case &c : cases) {
        const TfraMemo::TzkObjName n = TfraMemo::SplitObjName(QString::fromUtf8(c.text));
        EXPECT_EQ(n.schema, c.schema) << c.text;
        EXPECT_EQ(n.Name, c.name) << c.text;
    }
    // The tab counts its full 8, not the 7 cells left to the next stop, and the half-width kana
    // counts 2 although it takes one cell in the editor. The sum is 13.
    EXPECT_EQ(StrByteLength(QString::fromUtf8("a\t表ｱ"), 8), 1 + 8 + 2 + 2);
}

TEST(MemoTexts, TreeSelectionText)
{
    // The option is global, so it is put back at the end. The checks in the loop are EXPECTs,
    // which do not leave the test early and skip that step.
    const bool lower = zkOption.UseLowerName;
    zkOption.UseLowerName = false;
    // The values are given by position. The 1 here, and the 3 and 4 used for objects and columns,
    // match the depth of these nodes below the server node in the tree.
    auto db = [](const char *name, int image, int index) {
        return TNodeSelInfo{QString::fromUtf8(name), {}, image, 1, index, 0, true};
    };
    auto obj = [](const char *name, int parent, int index, const char *database = "", bool expanded = true) {
        return TNodeSelInfo{QString::fromUtf8(name), QString::fromUtf8(database), 45, 3, index, parent, expanded};
    };
    struct Case
    {
        const char *name;
        std::vector<TNodeSelInfo> entries;
        const char *expected;
    };
    // In the first case Staff comes first in the selection, but the indexes 2 and 4 put Orders
    // ahead of it. The selected database is not listed itself: it becomes the prefix of both
    // names. In the collapsed case the object with a false last value is left out.
    const std::vector<Case> cases = {
        {"login database and two tables",
         {obj("sales.Staff", 0, 4), db("SalesDB", 116, 4), obj("dbo.Orders", 0, 2)},
         "SalesDB.dbo.Orders, SalesDB.sales.Staff"},
        {"two tables", {obj("dbo.Orders", 0, 2), obj("dbo.Customers", 0, 0)}, "dbo.Customers, dbo.Orders"},
        {"another database's table", {obj("dbo.Items", 0, 1, "InventoryDB")}, "InventoryDB.dbo.Items"},
        {"collapsed parent", {obj("dbo.Orders", 0, 2, "", false), obj("dbo.Items", 1, 0)}, "dbo.Items"},
        {"two columns", {{"Note", {}, 144, 4, 3, 2, true}, {"OrderID", {}, 144, 4, 0, 2, true}}, "OrderID, Note"},
        {"name needing brackets", {obj("dbo.Order Details", 0, 0)}, "dbo.[Order Details]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BuildTreeSelText(c.entries), QString::fromUtf8(c.expected));
    }
    zkOption.UseLowerName = lower;
}

// --- The frame in a form ----------------------------------------------------------------

const char *kTreeRules = R"(
rule contains: from sys.objects where type in('U')
  result: name nvarchar(128), s nvarchar(128)
  row: N'Orders', N'dbo'
  row: N'Staff', N'sales'
rule contains: WHERE TABLE_SCHEMA = N'dbo' AND TABLE_NAME = N'Orders'
  result: COLUMN_NAME nvarchar(128)
  row: N'OrderID'
  row: N'Note'
rule contains: from sys.objects where type in('V')
  result: name nvarchar(128), s nvarchar(128)
  row: N'vw_OrderSummary', N'dbo'
rule contains: from sys.objects where type in('P','RF','X')
  error: 229, 5, 14, 1, The SELECT permission was denied on the object 'objects'.
rule contains: AND UPPER(COLUMN_NAME) LIKE
  result: OBJ_TYPE varchar(6), OBJ_DB nvarchar(128), OBJ_NAME nvarchar(128), REF_OBJ_TYPE char(2), REF_OBJ_DB nvarchar(128), REF_OBJ_NAME nvarchar(257), REF_DB_LINK varchar(1)
  row: 'COLUMN', N'SalesDB', N'CustomerID', 'U ', N'SalesDB', N'dbo.Orders', ''
  row: 'COLUMN', N'SalesDB', N'CustomerID', 'V ', N'SalesDB', N'dbo.vw_OrderSummary', ''
)";

// Signs on to the scripted backend, places the frame in a MemoHost and shows it. A test usually
// calls ShowData to build the tree, acts on nodes or on the editor, and then compares the editor
// text or the statements from sentByTheWindow(). Clearing the script's log first limits those
// statements to one action.
class MemoFrameTest : public ConnectionWindowTest
{
protected:
    void SetUp() override
    {
        ConnectionWindowTest::SetUp();
        // Both options are global and are set before the frame is made, so that it starts from
        // known values and names keep their case.
        zkOption.UseLowerName = false;
        CodeAssistOption = TCodeAssistOption();
        // The rules answer by matching pieces of the statement text. Only dbo.Orders has a column
        // list here, and the procedure list answers with an error; the expansion tests rely on
        // both.
        rules(kTreeRules);
        form = logon();
        host = new MemoHost(form);
        memo = host->memo;
        host->show();
        processEvents();
    }
    void TearDown() override
    {
        // The hooks are static and tests assign lambdas that hold references to their own locals.
        // Left in place, such a lambda would outlive the variables it uses.
        TfraMemo::FileDialog = saveDialog;
        TfraMemo::PrepareConvertSection = savePrepare;
        // The QPointer is null if the host has already been destroyed, and deleting null does
        // nothing.
        delete host.data();
        ConnectionWindowTest::TearDown();
    }
    // Usable only after ShowData has put a database under the server node. In the mode with all
    // databases this is simply the first one, which is the login database when UserFirst is set.
    TzkTreeNode *loginNode() const { return memo->trvObject->TopItem(0)->Item(0); }
    TzkTreeNode *category(const char *name) const { return loginNode()->FindName(QString::fromUtf8(name), false); }
    QString text() const { return memo->txtSQL->Lines()->GetTextStr(); }
    // Leaves the caret at the start of the text; a test that needs it elsewhere moves it
    // afterwards.
    void setText(const QString &s)
    {
        memo->txtSQL->Lines()->SetTextStr(s);
        memo->txtSQL->SetRowCol(0, 0);
    }
    // Call it before ShowData, which picks the mode up from here: 0 shows all databases and 2 the
    // stored selection. A failing ASSERT leaves only this helper, and the calling test runs on.
    static void writeSchemaDisp(int value)
    {
        ASSERT_TRUE(zkReg->OpenKey(ZK_REG_ROOT + QStringLiteral("\\EDITOR"), true));
        zkReg->WriteInteger(QStringLiteral("SchemaDisp"), value);
        zkReg->CloseKey();
    }

    TfrmObject *form = nullptr;
    QPointer<MemoHost> host;
    TfraMemo *memo = nullptr;
    // Member initialisers run before SetUp and the test body, so these two keep the hooks as they
    // were before the test changed them.
    TfraMemo::TFileDialog saveDialog = TfraMemo::FileDialog;
    std::function<void(TfraMemo *)> savePrepare = TfraMemo::PrepareConvertSection;
};

TEST_F(MemoFrameTest, ShowBuildsTheTreeOfTheLoginDatabase)
{
    memo->ShowData();
    TzkTreeView *tree = memo->trvObject;
    ASSERT_EQ(tree->TopCount(), 1);
    TzkTreeNode *root = tree->TopItem(0);
    EXPECT_EQ(root->Text(), "srv1(15.0.2000.5)");
    EXPECT_EQ(root->ImageIndex(), 5);
    ASSERT_EQ(root->Count(), 1);
    TzkTreeNode *db = root->Item(0);
    EXPECT_EQ(db->Text(), "SalesDB");
    EXPECT_EQ(db->ImageIndex(), 116);
    EXPECT_TRUE(db->Expanded());
    EXPECT_EQ(tree->Selected(), db);
    QStringList categories;
    for (int i = 0; i < db->Count(); ++i) {
        categories << db->Item(i)->Text() + QString::number(db->Item(i)->ImageIndex());
        // The single "dummy" child makes a category expandable before its objects are known; the
        // first expansion replaces it.
        ASSERT_EQ(db->Item(i)->Count(), 1);
        EXPECT_EQ(db->Item(i)->Item(0)->Text(), "dummy");
    }
    // Each entry is the node's text with its image number directly behind it, so TABLE45 is the
    // node TABLE with image 45.
    EXPECT_EQ(categories.join(u' '), "TABLE45 VIEW47 SYNONYM60 PROCEDURE51 FUNCTION52 TRIGGER57");
}

TEST_F(MemoFrameTest, DisplayModes)
{
    // Azure: the login database is marked, not opened.
    form->IsAzure = true;
    memo->ShowData();
    TzkTreeNode *db = loginNode();
    EXPECT_EQ(db->ImageIndex(), 137);
    EXPECT_FALSE(db->Expanded());
    // Without a placeholder the category offers nothing to expand.
    EXPECT_FALSE(db->Item(0)->HasChildren());
    form->IsAzure = false;

    // "設定" without a stored list: the server alone.
    writeSchemaDisp(2);
    memo->ShowData();
    EXPECT_EQ(memo->cmbTree->currentIndex(), 2);
    ASSERT_EQ(memo->trvObject->TopCount(), 1);
    EXPECT_EQ(memo->trvObject->TopItem(0)->Count(), 0);

    // All databases, the login database first.
    writeSchemaDisp(0);
    zkOption.UserFirst = true;
    memo->ShowData();
    TzkTreeNode *root = memo->trvObject->TopItem(0);
    // The other databases carry image 1, where the login database had 116.
    ASSERT_EQ(root->Count(), 7);
    EXPECT_EQ(root->Item(0)->Text(), "SalesDB");
    EXPECT_EQ(root->Item(1)->Text(), "InventoryDB");
    EXPECT_EQ(root->Item(1)->ImageIndex(), 1);
}

TEST_F(MemoFrameTest, ChoosingADisplayModeIsStored)
{
    writeSchemaDisp(1);
    memo->ShowData();
    const auto select = TfrmObject::SelectDatabases;
    int asked = 0;
    bool confirm = false;
    // Stands in for the selection dialog: it counts the calls and answers with the current value
    // of confirm. It refers to locals of this test, so the saved function has to be back before
    // they go out of scope.
    TfrmObject::SelectDatabases = [&](TfrmObject *) {
        ++asked;
        return confirm;
    };

    // "設定" cancelled: back to the mode before, nothing stored.
    memo->cmbTree->setCurrentIndex(2);
    // Setting the index does not run the handler, so the test calls it as well. Otherwise the
    // count of 1 below would not hold.
    memo->cmbTreeSelect(2);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(memo->cmbTree->currentIndex(), 1);

    // This mode needs no selection: the dialog count is still 1 until the list's choice below
    // makes it 2.
    memo->cmbTree->setCurrentIndex(0);
    memo->cmbTreeSelect(0);
    EXPECT_EQ(memo->trvObject->TopItem(0)->Count(), 7);
    ASSERT_TRUE(zkReg->OpenKey(ZK_REG_ROOT + QStringLiteral("\\EDITOR"), false));
    // The default of -1 tells a missing value from a stored 0.
    EXPECT_EQ(zkReg->GetInteger(QStringLiteral("SchemaDisp"), -1), 0);
    zkReg->CloseKey();

    // The list's "設定" confirmed rebuilds the tree; its own mode is not stored.
    confirm = true;
    memo->cmbList->setCurrentIndex(2);
    memo->cmbListSelect(2);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(memo->cmbList->currentIndex(), 2);
    TfrmObject::SelectDatabases = select;
}

TEST_F(MemoFrameTest, CompletionWorksInTheHostsDatabase)
{
    memo->ShowData();
    // The "use" that the object lookup runs in (logged as its own batch).
    auto lookupDatabase = [this] {
        const QStringList sent = sentByTheWindow();
        // Starts at 1 so that there is an entry before the match. Without a lookup the result is
        // an empty string, and the comparison fails with a readable message.
        for (int i = 1; i < sent.size(); ++i)
            if (sent.at(i).contains("xtype"))
                return sent.at(i - 1).trimmed();
        return QString();
    };
    setText("select * from ");
    // Column 14 is just behind the blank after "from", where a table name would be typed.
    memo->txtSQL->SetRowCol(0, 14);
    script->ClearLog();
    memo->WMCodeAssist(0, 0);
    EXPECT_EQ(lookupDatabase(), "use [SalesDB]");
    memo->txtSQL->CloseCodeAssist();

    host->sqlDatabase = "InventoryDB"; // the SQL window's database box
    script->ClearLog();
    memo->WMCodeAssist(0, 0);
    // The lookup is sent again for the new database; the names fetched for SalesDB are not reused.
    EXPECT_EQ(lookupDatabase(), "use [InventoryDB]");
    memo->txtSQL->CloseCodeAssist();
}

TEST_F(MemoFrameTest, ExpansionLoadsObjectsAndColumnsOnce)
{
    memo->ShowData();
    TzkTreeNode *tables = category("TABLE");
    script->ClearLog();
    tables->Expand();
    ASSERT_EQ(tables->Count(), 2);
    EXPECT_EQ(tables->Item(0)->Text(), "dbo.Orders");
    EXPECT_EQ(tables->Item(0)->ImageIndex(), 45);
    EXPECT_EQ(tables->Item(1)->Text(), "sales.Staff");
    // A loaded table gets a placeholder of its own, so its columns wait for its own expansion.
    EXPECT_EQ(tables->Item(0)->Item(0)->Text(), "dummy");
    // The scripted server reports version 15, hence the sys.objects form of the list. The "use"
    // goes first, as a statement of its own.
    EXPECT_EQ(sentByTheWindow(),
              QStringList({"use [SalesDB]", " select name,schema_name(schema_id) from sys.objects where type in('U') "
                                            "order by schema_name(schema_id),    name"}));

    // Through the view, as a click on the node's button does.
    TzkTreeNode *orders = tables->Item(0);
    script->ClearLog();
    memo->trvObject->expand(memo->trvObject->IndexOfNode(orders));
    ASSERT_EQ(orders->Count(), 2);
    EXPECT_EQ(orders->Item(0)->Text(), "OrderID");
    EXPECT_EQ(orders->Item(1)->ImageIndex(), 144);
    // Again one "use" and one query, this time for the columns.
    EXPECT_EQ(sentByTheWindow().size(), 2);

    // Loaded once: collapsing and expanding again asks nothing.
    orders->Collapse();
    script->ClearLog();
    orders->Expand();
    EXPECT_TRUE(sentByTheWindow().isEmpty());
    EXPECT_EQ(orders->Count(), 2);
}

TEST_F(MemoFrameTest, FailingExpansionLeavesTheNodeEmptyAndReportsOnce)
{
    memo->ShowData();
    TzkTreeNode *procedures = category("PROCEDURE");
    procedures->Expand();
    // The placeholder is removed although the query failed, so the count is 0 and not 1.
    EXPECT_EQ(procedures->Count(), 0);
    // An ASSERT, because first() on the next line must not be called on an empty list.
    ASSERT_EQ(ShownExceptions().size(), 1);
    EXPECT_TRUE(ShownExceptions().first().contains("SELECT permission")) << ShownExceptions().first().toStdString();
    // The tree goes on working.
    category("VIEW")->Expand();
    EXPECT_EQ(category("VIEW")->Count(), 1);
}

TEST_F(MemoFrameTest, ExpandAllAndSelectColumnsLoadEveryLevel)
{
    memo->ShowData();
    TzkTreeNode *tables = category("TABLE");
    memo->trvObject->SetSelected(tables);
    // The answer is laid ready before the call, which asks for confirmation before it expands
    // everything.
    answer("Yes");
    memo->TreeExpandAllNode();
    ASSERT_EQ(tables->Count(), 2);
    EXPECT_TRUE(tables->Item(0)->Expanded());
    EXPECT_EQ(tables->Item(0)->Count(), 2);
    EXPECT_EQ(tables->Item(1)->Count(), 0); // no columns answered, no placeholder left

    memo->TreeCollapseAllNode();
    EXPECT_FALSE(tables->Expanded());
    EXPECT_FALSE(tables->Item(0)->Expanded());

    // Select-all on a collapsed table selects it with its columns.
    tables->Expand();
    memo->trvObject->SetSelected(tables->Item(0));
    memo->TreeSelectAllCol();
    // The table itself and its two columns.
    EXPECT_EQ(memo->trvObject->SelectionCount(), 3);
    // Names on one level are joined with a comma, while a blank separates the table from its
    // columns.
    EXPECT_EQ(memo->GetTreeSelText(), "dbo.Orders OrderID, Note");
}

TEST_F(MemoFrameTest, SelectionTextsFollowTheTree)
{
    memo->ShowData();
    TzkTreeNode *tables = category("TABLE");
    tables->Expand();
    TzkTreeView *tree = memo->trvObject;
    // Selected against the tree's order on purpose: Staff, then the database, then Orders.
    // Selections() keeps that order, but the text follows the positions in the tree and uses the
    // database as a prefix.
    tree->SetSelected(tables->Item(1));
    tree->AddToSelection(loginNode());
    tree->AddToSelection(tables->Item(0));
    EXPECT_EQ(tree->Selections().first(), tables->Item(1));
    EXPECT_EQ(memo->GetTreeSelText(), "SalesDB.dbo.Orders, SalesDB.sales.Staff");
    tree->SetSelected(tables->Item(0));
    tree->AddToSelection(tables->Item(1));
    // Without the database node in the selection the names stay in two parts.
    EXPECT_EQ(memo->GetTreeSelText(), "dbo.Orders, sales.Staff");
    tables->Collapse();
    // Nodes under a collapsed category add nothing to the text.
    EXPECT_EQ(memo->GetTreeSelText(), "");
}

TEST_F(MemoFrameTest, EnterInsertsOnReleaseOnlyWhenPressedInTheTree)
{
    memo->ShowData();
    TzkTreeNode *tables = category("TABLE");
    tables->Expand();
    TzkTreeView *tree = memo->trvObject;
    tree->SetSelected(tables->Item(0));
    tree->setFocus();
    setText("select * from ");
    memo->txtSQL->SetRowCol(0, 14);

    // Pressed elsewhere, released in the tree.
    QTest::keyRelease(tree, Qt::Key_Return);
    EXPECT_EQ(text(), "select * from ");

    // Held: the repeats insert nothing more.
    QTest::keyPress(tree, Qt::Key_Return);
    // The last argument marks the event as auto-repeat. The QTest key functions cannot set it, so
    // the two events are built and sent by hand.
    QKeyEvent repeatPress(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QKeyEvent repeatRelease(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(tree, &repeatPress);
    QApplication::sendEvent(tree, &repeatRelease);
    QTest::keyRelease(tree, Qt::Key_Return);
    EXPECT_EQ(text(), "select * from dbo.Orders");
    // The 14 columns before the caret and the 10 characters of dbo.Orders.
    EXPECT_EQ(memo->txtSQL->Col(), 24);
}

TEST_F(MemoFrameTest, InsertAtCaretOrOverSelection)
{
    setText("abcd");
    memo->txtSQL->SetRowCol(0, 2);
    memo->InsertNodeText("X");
    EXPECT_EQ(text(), "abXcd");
    EXPECT_EQ(memo->txtSQL->Col(), 3);

    // In abXcd this selects "bX", the characters at 1 and 2; the end position 3 is not part of it.
    memo->txtSQL->EMSetSel(1, 3);
    memo->InsertNodeText("YY");
    EXPECT_EQ(text(), "aYYcd");

    // On the empty row after a final line break.
    setText("a\r\n");
    // Row 1 can hold the caret although the text has no second line yet, so the insertion has to
    // add one.
    memo->txtSQL->SetRowCol(1, 0);
    memo->InsertNodeText("Z");
    EXPECT_EQ(text(), "a\r\nZ\r\n"); // an added line ends with its break
}

TEST_F(MemoFrameTest, DropPadsPastTheEndByCells)
{
    struct Case
    {
        const char *line;
        int col;
        const char *expected;
        int caret;
    };
    // Columns are cells, not characters. In "a\tb" the b stands in cell 8 and the line ends at 9,
    // so a drop at 12 needs three blanks and leaves the caret at 13. The line with the wide
    // character is three cells long, so two blanks reach column 5.
    const Case cases[] = {
        {"a\tb", 12, "a\tb   X", 13}, // the tab reaches column 8
        {"表a", 5, "表a  X", 6},      // a wide character takes two cells
        {"ｱb", 4, "ｱb  X", 5},        // half-width kana take one
        {"abc", 1, "aXbc", 2},        // inside the line
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        setText(QString::fromUtf8(c.line));
        memo->DropText("X", 0, c.col);
        EXPECT_EQ(text(), QString::fromUtf8(c.expected));
        EXPECT_EQ(memo->txtSQL->Row(), 0);
        EXPECT_EQ(memo->txtSQL->Col(), c.caret);
    }

    // Below the last line: empty lines first.
    setText("x");
    // Row 2 lies two below the only line: row 1 is added empty, and row 2 gets one blank to reach
    // column 1.
    memo->DropText("X", 2, 1);
    EXPECT_EQ(text(), "x\r\n\r\n X\r\n");
}

TEST_F(MemoFrameTest, DropIntoAOneRowSelectionReplacesOnlyStrictlyInside)
{
    struct Case
    {
        int col;
        const char *expected;
    };
    // The selection covers the cells 1 to 4. A drop on its first or last cell counts as the edge
    // and inserts there, keeping the selected text. A drop on 2 lies inside and replaces all of
    // "bcde".
    const Case cases[] = {{1, "aXbcdef"}, {4, "abcdXef"}, {2, "aXf"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.col);
        setText("abcdef");
        memo->txtSQL->EMSetSel(1, 5); // "bcde"
        memo->DropText("X", 0, c.col);
        EXPECT_EQ(text(), QString::fromUtf8(c.expected));
    }
}

TEST_F(MemoFrameTest, DropWithWordWrapUsesTheLogicalLine)
{
    // Wrapping at 20 splits the first line into a row of 20 a's and a row "bbbbb"; "ccc" is the
    // third row.
    memo->txtSQL->WrapOption()->SetWrapByte(20);
    memo->txtSQL->SetWordWrap(true);
    const QString a20(20, u'a');
    setText(a20 + "bbbbb\r\nccc");
    ASSERT_EQ(memo->txtSQL->ListCount(), 3);
    memo->DropText("X", 1, 7);
    EXPECT_EQ(text(), a20 + "bbbbb  X\r\nccc");
    memo->DropText("Y", 1, 2);
    EXPECT_EQ(text(), a20 + "bbYbbb  X\r\nccc");
    memo->DropText("Z", 2, 1);
    EXPECT_EQ(text(), a20 + "bbYbbb  X\r\ncZcc");
}

TEST_F(MemoFrameTest, OnlyTheFramesOwnViewsMayDrop)
{
    QWidget stranger;
    EXPECT_FALSE(memo->IsOwnDragSource(&stranger));
    EXPECT_FALSE(memo->IsOwnDragSource(nullptr));
    EXPECT_TRUE(memo->IsOwnDragSource(memo->trvObject));
    EXPECT_TRUE(memo->IsOwnDragSource(memo->lstObject->CurrentView()));

    setText("abc");
    memo->txtSQL->EMSetSel(0, 3);
    QMimeData data;
    data.setText("x");
    // An event made by hand has no drag behind it, so its source() is null and the frame treats it
    // like a drag from outside. The drop is sent as well, since refusing the enter event alone
    // does not show that a drop is ignored.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(memo->txtSQL->viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(memo->txtSQL->viewport(), &drop);
    EXPECT_EQ(text(), "abc");
}

TEST_F(MemoFrameTest, ColumnLookup)
{
    memo->ShowData();
    EXPECT_EQ(memo->txtListSearch->text(), "(検索)");
    QFocusEvent in(QEvent::FocusIn);
    QApplication::sendEvent(memo->txtListSearch, &in); // the prompt leaves
    EXPECT_EQ(memo->txtListSearch->text(), "");
    memo->txtListSearch->setText("custid");

    // At version 9 the lookup does nothing: it sends no statement and leaves the list empty. The
    // same call at version 15 fills it.
    form->DBVer = 9;
    script->ClearLog();
    memo->SearchColumnRefs();
    EXPECT_EQ(memo->lstObject->ItemCount(), 0);
    EXPECT_TRUE(sentByTheWindow().isEmpty());

    form->DBVer = 15;
    memo->SearchColumnRefs();
    ASSERT_EQ(memo->lstObject->ItemCount(), 2);
    // The referring object gives the caption and its type the image: 'U ' becomes 45 and 'V ' 47.
    // The column, its database and the link follow as sub-items.
    const TzkListItem &item = memo->lstObject->Item(0);
    EXPECT_EQ(item.Caption, "dbo.Orders");
    EXPECT_EQ(item.ImageIndex, 45);
    EXPECT_EQ(item.SubItems, QStringList({"CustomerID", "SalesDB", ""}));
    EXPECT_EQ(memo->lstObject->Item(1).ImageIndex, 47);
    const QStringList log = script->LogLines();
    // The search text is put in upper case and wrapped in percent signs, to suit
    // UPPER(COLUMN_NAME) in the query. The script matches the statement and not the pattern, so
    // CustomerID is returned although it does not contain CUSTID.
    EXPECT_TRUE(log.join('\n').contains("N'%CUSTID%'")) << log.join('\n').toStdString();
    EXPECT_EQ(sentByTheWindow().first(), "use [SalesDB]");

    memo->lstObject->SetSelected(0, true);
    memo->lstObject->SetSelected(1, true);
    EXPECT_EQ(memo->GetListSelText(), "dbo.Orders dbo.vw_OrderSummary");

    // All databases: three-part captions; another database keeps its name.
    memo->cmbList->setCurrentIndex(0);
    memo->SearchColumnRefs();
    // Only the first row matters here, so the count is just a lower bound that makes Item(0)
    // valid.
    ASSERT_GE(memo->lstObject->ItemCount(), 2);
    EXPECT_EQ(memo->lstObject->Item(0).Caption, "SalesDB.dbo.Orders");
    memo->lstObject->SetSelected(0, true);
    // The caption names SalesDB, but the text to insert leaves the login database out.
    EXPECT_EQ(memo->GetListSelText(), "dbo.Orders");

    // Results found in one database are dropped when the database changes.
    memo->DBChanged();
    EXPECT_EQ(memo->lstObject->ItemCount(), 0);
}

TEST_F(MemoFrameTest, PaletteComesBackAtItsWidth)
{
    memo->ShowData();
    EXPECT_TRUE(memo->PaletteVisible());
    EXPECT_EQ(memo->PaletteWidth(), 300);

    memo->splPalette->setSizes({700, 250});
    // Read back instead of assuming 250, because QSplitter fits the requested sizes to the space
    // it really has.
    const int remembered = memo->PaletteWidth();
    memo->actHidePaletteExecute();
    EXPECT_FALSE(memo->PaletteVisible());
    EXPECT_FALSE(memo->pnlPaletteOpen->isHidden());
    memo->ShowData(); // the page shown again
    EXPECT_TRUE(memo->PaletteVisible());
    EXPECT_TRUE(memo->pnlPaletteOpen->isHidden());
    EXPECT_EQ(memo->PaletteWidth(), remembered);

    // A palette dragged this narrow is not brought back at that width: it reopens at the 300 it
    // had at the start.
    memo->splPalette->setSizes({900, 80});
    memo->actHidePaletteExecute();
    memo->actShowPaletteExecute();
    EXPECT_EQ(memo->PaletteWidth(), 300);

    // With the option off ShowData hides the palette, even though it was open just before.
    CodeAssistOption.ShowToolPalette = false;
    memo->ShowData();
    EXPECT_FALSE(memo->PaletteVisible());
}

TEST_F(MemoFrameTest, ShowRunsTheRuleHookAndFontSize)
{
    int prepared = 0;
    TfraMemo::PrepareConvertSection = [&prepared](TfraMemo *) { ++prepared; };
    memo->ShowData();
    memo->ShowData();
    // The hook runs at each ShowData, not only at the first.
    EXPECT_EQ(prepared, 2);
    EXPECT_EQ(memo->ctgToolPalette->currentWidget(), memo->cpnlObjTree);

    memo->spnFontSize->setValue(14);
    EXPECT_EQ(memo->txtSQL->Font().pointSize(), 14);
    // A delta of -120 is one wheel step down; with Ctrl held it takes one point off the size, from
    // 14 to 13.
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::ControlModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(memo->txtSQL->viewport(), &wheel);
    EXPECT_EQ(memo->spnFontSize->value(), 13);
    memo->spnFontSize->setValue(99);
    // The spin box limits the value, so 99 ends at its maximum of 50.
    EXPECT_EQ(memo->spnFontSize->value(), 50);
}

TEST_F(MemoFrameTest, SaveAsNamesByKindAndWritesWithoutMark)
{
    QTemporaryDir dir;
    QStringList proposed;
    QString target;
    int chosenFilter = 1;
    // Replaces the file dialog: it records the proposed name and returns the path and filter set
    // for the current case, so no window waits for input.
    TfraMemo::FileDialog = [&](QWidget *, const TfraMemo::TFileDialogRequest &request, QStringList &files,
                               int &filterIndex) {
        proposed << request.FileName;
        EXPECT_EQ(request.Title, "名前を付けて保存");
        files = {target};
        filterIndex = chosenFilter;
        return true;
    };
    zkOption.Encoding = 2;
    setText("select 1\r\nfrom t");

    struct Case
    {
        int objType;
        const char *schema, *name, *proposed;
        int filter;
        const char *chosen, *written;
    };
    // A name without an extension gets one from the filter: "a" with filter 1 becomes a.sql, "b"
    // with filter 2 becomes b.txt. "c.sql" already has one and stays as it is.
    const Case cases[] = {
        {45, "dbo", "T", "dbo.T.sql", 1, "a", "a.sql"},
        {3, "", "u", "u.sql", 2, "b", "b.txt"},
        {0, "dbo", "x", "Script.sql", 3, "c.sql", "c.sql"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.proposed);
        host->SetObjType(c.objType);
        host->schema = QString::fromUtf8(c.schema);
        host->name = QString::fromUtf8(c.name);
        target = dir.filePath(QString::fromUtf8(c.chosen));
        chosenFilter = c.filter;
        // Laid ready again for each case, before the save that shows a message.
        answer("OK");
        memo->actSaveNewFileExecute();
        QFile file(dir.filePath(QString::fromUtf8(c.written)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Compared as bytes, so a mark at the start or an added final line break would show.
        EXPECT_EQ(file.readAll(), QByteArray("select 1\r\nfrom t"));
        EXPECT_FALSE(memo->txtSQL->Modified());
    }
    EXPECT_EQ(proposed, QStringList({"dbo.T.sql", "u.sql", "Script.sql"}));
    // Saving under a new name does not make that file the open one.
    EXPECT_TRUE(memo->OpenFilePath().isEmpty());
}

TEST_F(MemoFrameTest, OpenReadsFilesSortedByName)
{
    QTemporaryDir dir;
    zkOption.Encoding = 2;
    WriteTextFile(dir.filePath("b.sql"), "b1\r\n", TEncoding::GetUTF8(), false);
    // Uses bare line feeds and has no final break. In the editor the breaks become CR LF, and one
    // is added after a2 so that b1 starts on a line of its own.
    WriteTextFile(dir.filePath("a.sql"), "a1\na2", TEncoding::GetUTF8(), true);
    TfraMemo::FileDialog = [&](QWidget *, const TfraMemo::TFileDialogRequest &request, QStringList &files, int &) {
        EXPECT_FALSE(request.Save);
        // Given in reverse order: the text must still start with a.sql. That makes b.sql the last
        // one read, and its path is the one shown and kept.
        files = {dir.filePath("b.sql"), dir.filePath("a.sql")};
        return true;
    };
    memo->actOpenFileExecute();
    EXPECT_EQ(text(), "a1\r\na2\r\nb1\r\n");
    EXPECT_EQ(memo->OpenFilePath(), dir.filePath("b.sql"));
    EXPECT_EQ(memo->lblFileName->text(), dir.filePath("b.sql"));
    EXPECT_FALSE(memo->txtSQL->Modified());
    // Loading leaves no undo step, so undo cannot bring back the text from before the files were
    // opened.
    EXPECT_FALSE(memo->txtSQL->CanUndo());

    // Save writes the file last opened.
    setText("new");
    // Replaces the whole content of b.sql with the editor's text, without asking for a name.
    memo->actSaveFileExecute();
    QFile file(dir.filePath("b.sql"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("new"));
}

} // namespace

namespace {

// The frame as a user sees it, with the tree opened down to a table's
// columns; ZK_SCREENSHOT_DIR keeps the picture for a look.
TEST_F(MemoFrameTest, Picture)
{
    memo->ShowData();
    // The category has to be expanded first: until then its Item(0) is the placeholder and not a
    // table.
    category("TABLE")->Expand();
    category("TABLE")->Item(0)->Expand();
    memo->trvObject->SetSelected(category("TABLE")->Item(0)->Item(0));
    setText("select *\r\n  from dbo.Orders\r\n where 受注日 >= '2024-01-01'");
    // Lets pending layout and paint events run, so that the picture shows the finished state.
    processEvents();
    const QPixmap picture = host->grab();
    EXPECT_FALSE(picture.isNull());
    // Without the variable nothing is written, and the test only checks that the window can be
    // drawn.
    const QString dir = qEnvironmentVariable("ZK_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        picture.save(QDir(dir).filePath("rmemo.png"));
}

} // namespace
