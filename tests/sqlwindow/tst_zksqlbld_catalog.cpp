// Adding tables from the catalogue on the scripted backend, and the
// designer writing and reading its statement.
#include "designerfixture.h"

#include "controls/zkgrid.h"
#include "core/modal.h"
#include "core/zkoption.h"
#include "core/zksub_dialogs.h"
#include "platform/db/dbquery.h"
#include "support/scripted/scriptedbackend.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/zksqlbld_text.h"

#include <QDialog>
#include <QRegularExpression>
#include <QLabel>
#include <QLayout>

namespace {

// Each rule pairs a statement, given exactly or as a pattern, with the rows or the error the
// backend answers with. Rules that share a pattern differ by their params, and the one without
// params stands after them for the names not listed: table t gets the single column c1, and a name
// other than dbo.syn comes back as no synonym.
const char *const Catalogue =
    "rule exact: select SERVERPROPERTY('productversion')\n"
    "  result: v nvarchar(128)\n"
    "  row: N'15.0.2000.5'\n"
    "rule exact: select default_schema_name from sys.database_principals where name = user_name()\n"
    "  result: s nvarchar(128)\n"
    "  row: N'dbo'\n"
    "rule regex: ^\\s*select base_object_name from sys\\.synonyms\n"
    "  params: @P1 = N'dbo', @P2 = N'syn'\n"
    "  result: base_object_name nvarchar(1035)\n"
    "  row: N'[Sales].[Order.Details]'\n"
    "rule regex: ^\\s*select base_object_name from sys\\.synonyms\n"
    "  result: base_object_name nvarchar(1035)\n"
    "rule regex: ^\\s*select b\\.COLUMN_NAME\n"
    "  params: @P1 = N'Sales', @P2 = N'Order.Details'\n"
    "  result: COLUMN_NAME nvarchar(128)\n"
    "  row: N'orderid'\n"
    "rule regex: ^\\s*select b\\.COLUMN_NAME\n"
    "  params: @P1 = N'dbo', @P2 = N'Orders'\n"
    "  result: COLUMN_NAME nvarchar(128)\n"
    "  row: N'OrderID'\n"
    "rule regex: ^\\s*select b\\.COLUMN_NAME\n"
    "  result: COLUMN_NAME nvarchar(128)\n"
    "rule regex: ^\\s*select name from syscolumns\n"
    "  params: @P1 = N'dbo', @P2 = N'Orders'\n"
    "  result: name nvarchar(128)\n"
    "  row: N'OrderID'\n"
    "  row: N'CustomerID'\n"
    "  row: N'Freight'\n"
    "rule regex: ^\\s*select name from syscolumns\n"
    "  params: @P1 = N'dbo', @P2 = N'Customers'\n"
    "  result: name nvarchar(128)\n"
    "  row: N'CustomerID'\n"
    "  row: N'CompanyName'\n"
    "rule regex: ^\\s*select name from syscolumns\n"
    "  params: @P1 = N'Sales', @P2 = N'Order.Details'\n"
    "  result: name nvarchar(128)\n"
    "  row: N'OrderID'\n"
    "  row: N'Quantity'\n"
    "rule regex: ^\\s*select name from syscolumns\n"
    "  params: @P1 = N'dbo', @P2 = N'顧客 一覧'\n"
    "  result: name nvarchar(128)\n"
    "  row: N'番号'\n"
    "  row: N'氏名'\n"
    "rule regex: ^\\s*select name from syscolumns\n"
    "  params: @P1 = N'dbo', @P2 = N'注文'\n"
    "  result: name nvarchar(128)\n"
    "  row: N'顧客番号'\n"
    "  row: N'金額'\n"
    "rule regex: ^\\s*select name from syscolumns\n"
    "  result: name nvarchar(128)\n"
    "  row: N'c1'\n"
    "rule regex: ^\\s*select top 0 \\* from \\(select\n"
    "  result: p int, q nvarchar(10)\n"
    "rule regex: ^\\s*select top 0 \\* from \\(bad\n"
    "  error: 8155, 1, 16, 1, No column name was specified.\n";

// Tests start with a connected designer but without editor or grid; those that read or write
// statements call Bind first, or attach their own as WritesTheStatementAndReadsItBack does. The
// helpers turn boxes, joins and rows into strings, so that one comparison covers the whole design
// and its order.
class CatalogueTest : public ScriptedDesignerTest
{
protected:
    void SetUp() override
    {
        ScriptedDesignerTest::SetUp();
        Connect(Catalogue);
    }
    // An editor and a design grid of seven columns for the designer.
    void Bind()
    {
        // The host is given as parent to both controls, so Qt deletes them with it and the tests
        // delete neither.
        memo = new TzkMemo(host.get());
        designer->SetSQLText(memo);
        g = new TzkStringGrid(host.get());
        g->SetColCount(7);
        // One header row and the empty entry row below it, the state that an emptied design is
        // compared with.
        g->SetRowCount(2);
        g->SetFixedRows(1);
        g->SetEditStyles(2, geCheckBox);
        designer->SetGrid(g);
    }
    // Gives table name and alias in the order of the boxes, which for a statement read back is the
    // order of its tables: "Orders a", then "Customers b".
    QStringList Names() const
    {
        QStringList out;
        for (const TzkSQLBuildTable *b : designer->Tables())
            out << b->TableName() + QLatin1Char(' ') + b->Alias();
        return out;
    }
    // The data rows' cells joined by "|" (the check box as 1 or 0).
    QStringList GridRows() const
    {
        QStringList out;
        // Row 0 is the header and is left out.
        for (int r = 1; r < g->RowCount(); ++r) {
            QStringList cells = g->Rows(r).mid(0, 7);
            // The check state is kept apart from the cell's text, so it is put in as 1 or 0. An
            // empty entry row therefore reads ||0||||, and a column that is merely shown
            // a.OrderID||1||||.
            cells[2] = g->Checked(2, r) ? "1" : "0";
            out << cells.join('|');
        }
        return out;
    }
    // Drops blanks and line ends at both ends only, so the padding inside a catalogue statement
    // still has to match.
    static QStringList Trimmed(const QStringList &log)
    {
        QStringList out;
        for (const QString &s : log)
            out << s.trimmed();
        return out;
    }
    // Both controls are null until Bind has run.
    TzkMemo *memo = nullptr;
    TzkStringGrid *g = nullptr;

    // The joins as "from.column op to.column type", boxes by index.
    QStringList Joins() const
    {
        QStringList out;
        // For "Customers c left outer join Orders o on o.CustomerID = c.CustomerID" this gives
        // 1.CustomerID 0 0.CustomerID 2. The from side is the left side of the ON comparison, not
        // the first table. The first number between the columns is 0 for "="; the last is the
        // kind: 0 inner, 2 an outer join that keeps all rows of the to side, 3 full.
        for (const TzkSQLBuildConnect *j : designer->Connects())
            out << QStringLiteral("%1.%2 %3 %4.%5 %6")
                       .arg(designer->Tables().indexOf(j->FromTable()))
                       .arg(j->FromColumn())
                       .arg(int(j->ConnectType()))
                       .arg(designer->Tables().indexOf(j->ToTable()))
                       .arg(j->ToColumn())
                       .arg(int(j->JoinType()));
        return out;
    }
    // SQLToDesign on a text, answering a warning if one comes; returns it.
    QString Read(const QString &text)
    {
        memo->WMSetText(text);
        // Declared before the watcher, whose lambda refers to it, so it is still alive when the
        // watcher goes. It stays empty when no warning comes, and the tests take that as an
        // accepted statement.
        QString warning;
        // Watches only while the text is read.
        AnswerModals watch([&warning](QWidget *w) {
            // Returning false leaves a widget that is no dialog unanswered.
            auto *dialog = qobject_cast<QDialog *>(w);
            if (!dialog)
                return false;
            if (auto *label = dialog->findChild<QLabel *>(QStringLiteral("Message")))
                warning = label->text();
            // Closing the dialog ends the modal loop in which SQLToDesign waits.
            dialog->done(IDOK);
            return true;
        });
        designer->SQLToDesign();
        return warning;
    }
    // Marks key columns with a trailing "*". The list's own first entry is the plain "*" for all
    // columns, so Orders reads "*", "OrderID*", "CustomerID", "Freight".
    static QStringList Columns(TzkSQLBuildTable *b)
    {
        QStringList out;
        for (int i = 0; i < b->ItemList()->count(); ++i)
            out << b->ItemList()->item(i)->text() + (b->ItemList()->IsKeyColumn(i) ? "*" : "");
        return out;
    }
};

// What a name leaves out comes from the connection, here database Shop and schema dbo. The boxes
// of all cases stay in one designer, so the checks after the loop find a case by its position in
// the table.
TEST_F(CatalogueTest, NamesSplitIntoDatabaseSchemaAndTable)
{
    struct Case
    {
        QString name;
        QString database, schema, table;
    };
    // Blanks and line ends around a name are dropped, and a dot within brackets does not split it:
    // [Sales].[Order.Details] has two parts. Three parts are database, schema and table. Four
    // parts are not taken as a longer path: only the first, a, is kept as the table, with the
    // connection's database and schema.
    const Case cases[] = {
        {" [Sales].[Order Details]\r\n", "Shop", "Sales", "Order Details"},
        {"Other.dbo.t", "Other", "dbo", "t"},
        {"a.b.c.d", "Shop", "dbo", "a"},
        {"[Sales].[Order.Details]", "Shop", "Sales", "Order.Details"},
        {"t", "Shop", "dbo", "t"},
    };
    for (const Case &c : cases) {
        TzkSQLBuildTable *b = designer->AddTable(c.name);
        EXPECT_EQ(b->TableDatabase(), c.database) << c.name.toStdString();
        EXPECT_EQ(b->TableSchema(), c.schema) << c.name.toStdString();
        EXPECT_EQ(b->TableName(), c.table) << c.name.toStdString();
    }
    // SELECT designs get aliases a, b, ... and "*" first.
    EXPECT_EQ(designer->Tables()[0]->Alias(), "a");
    // No alias was given, so the fifth box gets the fifth letter.
    EXPECT_EQ(designer->Tables()[4]->Alias(), "e");
    // The catalogue reports this table's key as orderid, while the column is listed as OrderID;
    // the mark shows that the two are matched without regard to case.
    EXPECT_EQ(Columns(designer->Tables()[3]), QStringList({"*", "OrderID*", "Quantity"}));
    // Boxes never overlap.
    for (int i = 0; i < 5; ++i)
        for (int j = i + 1; j < 5; ++j)
            EXPECT_FALSE(designer->Tables()[i]->geometry().intersects(designer->Tables()[j]->geometry()));
}

// The script resolves dbo.syn to [Sales].[Order.Details]. The target has to be known before keys
// and columns can be asked for, while the box goes on under the name syn.
TEST_F(CatalogueTest, SynonymListsItsTargetsColumnsAndKeepsItsName)
{
    TzkSQLBuildTable *b = designer->AddTable("syn", "s");
    EXPECT_EQ(b->TableName(), "syn");
    EXPECT_EQ(Columns(b), QStringList({"*", "OrderID*", "Quantity"}));
    // Each catalogue query follows its own "use" batch.
    const QStringList log = script->Statements();
    // The three queries in the order they are sent. KeyColumnsSQL starts with "Use [Shop] ", 11
    // characters with the last blank; mid(11) cuts that off because the use goes out as a batch of
    // its own. Its :OWNER and :TABLE reach the server as @P1 and @P2.
    const QStringList catalogue = {
        "select base_object_name from sys.synonyms where object_id = object_id(quotename(@P1) + N'.' + quotename(@P2))",
        KeyColumnsSQL("Shop", false).mid(11).replace(":OWNER", "@P1").replace(":TABLE", "@P2").trimmed(),
        "select name from syscolumns where id = object_id(quotename(@P1) + N'.' + quotename(@P2)) ORDER BY colid"};
    QStringList seen;
    // Starts at 1 because each hit looks at the statement before it. The prefix "select b" catches
    // both the synonym query (base_object_name) and the key query (b.COLUMN_NAME); the queries for
    // version and schema fall through.
    for (int i = 1; i < log.size(); ++i)
        if (log[i].trimmed().startsWith("select b") || log[i].trimmed().startsWith("select name")) {
            // object_id and the catalogue views look in the current database, so a query without
            // its use in front could answer for another one.
            EXPECT_EQ(log[i - 1], "Use [Shop]");
            seen << log[i].trimmed();
        }
    EXPECT_EQ(seen, catalogue) << log.join("\n").toStdString();
}

TEST_F(CatalogueTest, DerivedTableOpensOnlyItsColumns)
{
    TzkSQLBuildTable *b = designer->AddTable("(select p, q from t --x)", "d");
    EXPECT_EQ(b->TableName(), "(select p, q from t --x)");
    EXPECT_EQ(Columns(b), QStringList({"*", "p", "q"}));
    // TOP 0 brings the column names without any rows. The line break after --x ends the comment,
    // which would otherwise swallow ") as x". The whole log is this one statement, so no version,
    // schema or key is asked for a derived table.
    EXPECT_EQ(script->Statements(), QStringList({"select top 0 * from (select p, q from t --x\n) as x"}));
    // A refused derived table leaves its box without columns, silently.
    TzkSQLBuildTable *bad = designer->AddTable("(bad)");
    // The script answers this one with error 8155. The "*" entry does not come from the server, so
    // it is there all the same.
    EXPECT_EQ(Columns(bad), QStringList({"*"}));
}

// Goes both ways: boxes, a join and rows become text, then another text becomes boxes, a join and
// rows. The name option is shared by all tests of the program, so its value is kept and put back
// at the end.
TEST_F(CatalogueTest, WritesTheStatementAndReadsItBack)
{
    const bool lower = zkOption.UseLowerName;
    // With the option off, names are written without brackets, which the search for "a.CustomerID
    // = b.CustomerID" below relies on.
    zkOption.UseLowerName = false;
    // These locals hide the members of the same name, which stay null here as Bind is not called.
    auto *memo = new TzkMemo(host.get());
    designer->SetSQLText(memo);
    auto *g = new TzkStringGrid(host.get());
    g->SetColCount(7);
    g->SetEditStyles(2, geCheckBox);
    designer->SetGrid(g);
    g->SetRowCount(4);
    TzkSQLBuildTable *a = designer->AddTable("Orders");
    TzkSQLBuildTable *b = designer->AddTable("Customers");
    EXPECT_EQ(Columns(a), QStringList({"*", "OrderID*", "CustomerID", "Freight"}));
    // The join enters itself into the designer's list, so no pointer to it is kept here.
    new TzkSQLBuildConnect(designer, a, b, "CustomerID", "CustomerID");
    g->SetRows(1, {"a.OrderID", "", "", "", "", "", ""});
    g->SetRows(2, {"b.CompanyName", "Name", "", "", "", "", ""});
    // The direction means descending. The sort number beside it is left empty, and DesignToSQL
    // fills in 1.
    g->SetRows(3, {"a.Freight", "", "", "降順", "", "", "> 10"});
    for (int r = 1; r <= 3; ++r)
        g->SetChecked(2, r, true);
    designer->DesignToSQL();
    const QString text = memo->WMGetText();
    EXPECT_TRUE(text.contains("a.CustomerID = b.CustomerID", Qt::CaseInsensitive)) << text.toStdString();
    EXPECT_TRUE(memo->Modified());
    // SaveSQL is the text on which design and editor last agreed. SQLToDesign compares the
    // editor's text with it and does nothing while the two are equal.
    EXPECT_EQ(designer->SaveSQL(), text);
    EXPECT_EQ(g->Cells(3, 3), "降順");
    EXPECT_EQ(g->Cells(4, 3), "1");
    EXPECT_FALSE(designer->SQLDesign());

    // The same text again: nothing happens.
    designer->SQLToDesign();
    EXPECT_EQ(designer->Tables().size(), 2);

    // The (+) on b's side makes b the optional table, so the join becomes a left outer one that
    // keeps all rows of a. Freight is not selected, only filtered and sorted by, and still needs a
    // row of its own.
    memo->WMSetText("select a.OrderID, b.CompanyName Name\r\nfrom Orders a, Customers b\r\n"
                    "where a.CustomerID = b.CustomerID(+) and a.Freight > 10\r\norder by a.Freight desc");
    designer->SQLToDesign();
    ASSERT_EQ(designer->Tables().size(), 2);
    EXPECT_EQ(designer->Tables()[0]->TableName(), "Orders");
    EXPECT_EQ(designer->Tables()[1]->Alias(), "b");
    ASSERT_EQ(designer->Connects().size(), 1);
    const TzkSQLBuildConnect *j = designer->Connects()[0];
    EXPECT_EQ(j->FromTable(), designer->Tables()[0]);
    EXPECT_EQ(j->ToColumn(), "CustomerID");
    EXPECT_EQ(j->JoinType(), jtLeftOuter);
    // Header, OrderID, CompanyName, Freight and the empty entry row make five.
    ASSERT_EQ(g->RowCount(), 5);
    // The empty third cell is the cleared check box: Freight is used by the statement but not
    // shown.
    EXPECT_EQ(g->Rows(3).mid(0, 7), QStringList({"a.Freight", "", "", "降順", "1", "", "> 10"}));
    EXPECT_EQ(g->Rows(4).join(""), "");
    EXPECT_EQ(designer->SaveSQL(), memo->WMGetText());
    zkOption.UseLowerName = lower;
}

// Needs no designer or connection, as both functions only build text.
TEST(CatalogueSQL, UsePrefixAndVariants)
{
    // A closing bracket within the name is doubled, so a]b becomes [a]]b] and the name does not
    // end early.
    EXPECT_EQ(CatalogUsePrefix("a]b"), "Use [a]]b] ");
    // The flag picks the index view that is joined: sys.indexes for true, sysindexes for false.
    EXPECT_TRUE(KeyColumnsSQL("x", true).contains("inner join sys.indexes c "));
    EXPECT_TRUE(KeyColumnsSQL("x", false).contains("inner join sysindexes c "));
    EXPECT_TRUE(KeyColumnsSQL("x", false).startsWith("Use [x] select b.COLUMN_NAME  from sysobjects a "));
}

// Holds the designer to the exact statements and their order for one AddTable. Orders is no
// synonym in the script, so the synonym query comes back empty and keys and columns are then asked
// for Orders itself.
TEST_F(CatalogueTest, CatalogueStatementsByServer)
{
    const QString version = "select SERVERPROPERTY('productversion')";
    const QString use = "Use [Shop]";
    const QString synonym =
        "select base_object_name from sys.synonyms where object_id = object_id(quotename(@P1) + N'.' + quotename(@P2))";
    const QString keys =
        "select b.COLUMN_NAME  from sysobjects a              inner join "
        "INFORMATION_SCHEMA.KEY_COLUMN_USAGE b     on a.name = b.CONSTRAINT_NAME                        "
        "inner join sysindexes c                              on b.CONSTRAINT_NAME  = c.name             "
        "          where a.xtype = N'PK' and TABLE_SCHEMA = @P1 and TABLE_NAME = @P2";
    // Differs from the other key query in joining sys.indexes instead of sysindexes, and in the
    // padding around it.
    const QString azureKeys =
        "select b.COLUMN_NAME  from sysobjects a              inner join "
        "INFORMATION_SCHEMA.KEY_COLUMN_USAGE b     on a.name = b.CONSTRAINT_NAME                   "
        "     inner join sys.indexes c                             on b.CONSTRAINT_NAME  = c.name  "
        "                     where a.xtype = N'PK' and TABLE_SCHEMA = @P1 and TABLE_NAME = @P2";
    const QString columns =
        "select name from syscolumns where id = object_id(quotename(@P1) + N'.' + quotename(@P2)) ORDER BY colid";
    const QString schema = "select default_schema_name from sys.database_principals where name = user_name()";
    const struct
    {
        const char *name;
        bool azure;
        const char *productVersion; // null: the catalogue's 15
        QString schema;
        // The whole log of the AddTable call. The version answers decide what follows: the first
        // whether the default schema is asked for, the second whether the synonym query is sent.
        // With version 8 both are left out, so the two version queries stand side by side.
        QStringList statements;
    } cases[] = {
        {"Version9AndLater", false, nullptr, "dbo", {version, schema, version, use, synonym, use, keys, use, columns}},
        {"Azure", true, nullptr, "dbo", {version, schema, version, use, synonym, use, azureKeys, use, columns}},
        // Before 9: the user's name is the schema and there are no synonyms.
        {"Version8", false, "8.00.2039", "u", {version, version, use, keys, use, columns}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The added rule gives the version query a new answer and stays loaded for the rest of the
        // loop, so a case that counts on the catalogue's 15 has to stand before this one.
        if (c.productVersion) {
            QString error;
            ASSERT_TRUE(script->LoadText(QStringLiteral("rule exact: %1\n  result: v nvarchar(128)\n  row: N'%2'\n")
                                             .arg(version, QLatin1String(c.productVersion)),
                                         QStringLiteral("version"), &error))
                << error.toStdString();
        }
        designer->SetIsAzure(c.azure);
        // Drops what connecting and the earlier cases logged, so that the log holds the statements
        // of this AddTable alone.
        script->ClearLog();
        TzkSQLBuildTable *b = designer->AddTable("Orders");
        EXPECT_EQ(b->TableSchema(), c.schema);
        EXPECT_EQ(Trimmed(script->Statements()), c.statements) << script->Statements().join("\n").toStdString();
    }
}

TEST_F(CatalogueTest, ARefusedStatementWarnsAndLeavesAnEmptyDesign)
{
    Bind();
    // The design is filled first, so that finding it empty later is the work of the refusal and
    // not the state it started in.
    memo->WMSetText("select a.OrderID from Orders a");
    designer->SQLToDesign();
    ASSERT_EQ(designer->Tables().size(), 1);

    memo->WMSetText("select * from Orders\r\nunion\r\nselect * from Customers");
    QString warning;
    // Has to be set up before SQLToDesign, which does not return until the warning is closed.
    WhenModal([&warning](QWidget *w) {
        if (auto *label = w->findChild<QLabel *>(QStringLiteral("Message")))
            warning = label->text();
        qobject_cast<QDialog *>(w)->done(IDOK);
    });
    designer->SQLToDesign();
    // The message says that this SQL cannot be shown in the SQL builder.
    EXPECT_EQ(warning, QStringLiteral("この SQL は、SQLビルダ上に表示する事は出来ません。"));
    EXPECT_TRUE(designer->Tables().isEmpty());
    EXPECT_TRUE(designer->Connects().isEmpty());
    for (const QString &row : GridRows())
        EXPECT_EQ(row, "||0||||") << "no rows of the refused statement";
    // A refused text is remembered just like an accepted one, and that is what keeps the next
    // SQLToDesign from reading it again.
    EXPECT_EQ(designer->SaveSQL(), memo->WMGetText());
    EXPECT_FALSE(designer->SQLDesign());

    // The refused text is not tried again (a second warning would wait for
    // an answer that never comes).
    script->ClearLog();
    designer->SQLToDesign();
    EXPECT_TRUE(designer->Tables().isEmpty());
    // An empty log shows that no table was looked up a second time.
    EXPECT_TRUE(script->Statements().isEmpty());
}

TEST_F(CatalogueTest, OnlyTheLastBatchBecomesTheDesign)
{
    Bind();
    // A go on a line of its own splits the text, in capitals or not. When the last batch holds
    // nothing but comments the design is empty; the designer does not fall back on the batch
    // before it.
    const struct
    {
        const char *name;
        QString text;
        QStringList tables;
        QStringList rows;
    } cases[] = {
        {"SecondOfTwo",
         "select a.OrderID from Orders a\r\ngo\r\nselect b.CompanyName from Customers b",
         {"Customers b"},
         {"b.CompanyName||1||||", "||0||||"}},
        {"GoInCapitals",
         "select a.OrderID from Orders a\r\nGO\r\nselect b.CompanyName x from Customers b\r\n",
         {"Customers b"},
         {"b.CompanyName|x|1||||", "||0||||"}},
        {"LastBatchOnlyComments",
         "select a.OrderID from Orders a\r\ngo\r\n-- nothing left\r\n/* here */",
         {},
         {"||0||||"}},
        {"FirstBatchOnlyComments",
         "-- a note\r\ngo\r\nselect a.Freight from Orders a",
         {"Orders a"},
         {"a.Freight||1||||", "||0||||"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        memo->WMSetText(c.text);
        // No answer to a dialog is set up here, so each of these texts has to be read without a
        // warning.
        designer->SQLToDesign();
        EXPECT_EQ(Names(), c.tables);
        EXPECT_EQ(GridRows(), c.rows);
        // SaveSQL holds the whole text with its earlier batches, since it is compared with
        // everything in the editor and not with the last batch.
        EXPECT_EQ(designer->SaveSQL(), memo->WMGetText());
    }
}

TEST_F(CatalogueTest, RoundTripKeepsTheJoinWithOrWithoutBrackets)
{
    // Both options are globals, so they are copied here and put back at the end.
    const bool lower = zkOption.UseLowerName;
    const TFormatOption format = FormatOption;
    // Names as typed; commas at the head of the lines, as by default.
    FormatOption.ItemTrans = 2;
    FormatOption.CommaPos = 0;
    Bind();
    const struct
    {
        bool bracketed;
        QString join;
        QStringList rows;
        int joins;
    } cases[] = {
        {false,
         "a.CustomerID = b.CustomerID",
         {"a.OrderID||1||||", "b.CompanyName|Name|1||||", "a.Freight||1|降順|1||> 10", "||0||||"},
         1},
        // A bracketed column is looked up without its brackets.
        {true,
         "a.[CustomerID] = b.[CustomerID]",
         {"a.[OrderID]||1||||", "b.[CompanyName]|Name|1||||", "a.[Freight]||1|降順|1||> 10", "||0||||"},
         1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bracketed);
        // The option makes the designer bracket the join's columns by itself. Expressions in the
        // grid are written as they stand, so the rows below bring their own brackets.
        zkOption.UseLowerName = c.bracketed;
        // The boxes and rows of the case before have to go first: aliases are handed out in order,
        // and the expected texts count on a and b.
        designer->Clear();
        g->Clear();
        g->SetRowCount(4);
        TzkSQLBuildTable *a = designer->AddTable("Orders");
        TzkSQLBuildTable *b = designer->AddTable("Customers");
        new TzkSQLBuildConnect(designer, a, b, "CustomerID", "CustomerID");
        const QString q = c.bracketed ? "[%1]" : "%1";
        g->SetRows(1, {"a." + q.arg("OrderID"), "", "", "", "", "", ""});
        g->SetRows(2, {"b." + q.arg("CompanyName"), "Name", "", "", "", "", ""});
        g->SetRows(3, {"a." + q.arg("Freight"), "", "", "降順", "1", "", "> 10"});
        for (int r = 1; r <= 3; ++r)
            g->SetChecked(2, r, true);
        designer->DesignToSQL();
        const QString text = memo->WMGetText();
        EXPECT_TRUE(text.contains(c.join)) << text.toStdString();

        // The same statement typed again (one blank more) is read back.
        memo->WMSetText(text + " ");
        // The extra blank makes the text differ from SaveSQL. Without it this call would do
        // nothing, and the checks below would only see the design built by hand.
        designer->SQLToDesign();
        EXPECT_EQ(Names(), (QStringList{"Orders a", "Customers b"}));
        EXPECT_EQ(GridRows(), c.rows);
        ASSERT_EQ(designer->Connects().size(), c.joins);
        if (c.joins == 1) {
            const TzkSQLBuildConnect *j = designer->Connects()[0];
            EXPECT_EQ(j->FromTable(), designer->Tables()[0]);
            EXPECT_EQ(j->ToTable(), designer->Tables()[1]);
            // The join holds the bare column name in both cases, while the grid cells keep their
            // brackets.
            EXPECT_EQ(j->FromColumn(), "CustomerID");
            EXPECT_EQ(j->ConnectType(), ctEQ);
            EXPECT_EQ(j->JoinType(), jtInner);
        }
    }
    zkOption.UseLowerName = lower;
    FormatOption = format;
}

// Written back, a design keeps the names' case (a case-sensitive database
// names nothing else); only the keywords follow the case option.
TEST_F(CatalogueTest, NamesKeepTheirCaseThroughTheDesign)
{
    const bool lower = zkOption.UseLowerName;
    zkOption.UseLowerName = false;
    Bind();
    // With 0 the keywords come out in capitals, with 1 in small letters. ItemTrans is set along
    // with ReserveTrans, and the names must still come out as they were read.
    for (const int trans : {0, 1}) {
        SCOPED_TRACE(trans);
        FormatOption.ReserveTrans = FormatOption.ItemTrans = trans;
        Read("select a.OrderID, b.CompanyName from Orders a, Customers b where a.CustomerID = b.CustomerID "
             "order by a.Freight desc");
        // The alias is a change made in the design; it has to turn up as the word Id right after
        // a.OrderID.
        g->SetCells(1, 1, "Id");
        designer->DesignToSQL();
        const QStringList words = memo->WMGetText().simplified().split(' ');
        const auto k = [trans](const char *keyword) {
            return trans == 0 ? QString::fromLatin1(keyword) : QString::fromLatin1(keyword).toLower();
        };
        // Line breaks and runs of blanks were squeezed, so the layout does not matter. Commas
        // stand at the head of a line and stay with the name that follows. Freight occurs only in
        // the ORDER BY and must not slip into the selected columns.
        EXPECT_EQ(words, (QStringList{k("SELECT"), "a.OrderID", "Id", ",b.CompanyName", k("FROM"), "Orders", "a",
                                      ",Customers", "b", k("WHERE"), "a.CustomerID", "=", "b.CustomerID", k("ORDER"),
                                      k("BY"), "a.Freight", k("DESC")}));
    }
    FormatOption = TFormatOption();
    zkOption.UseLowerName = lower;
}

// Literals keep their doubled quotes (and their N) through the design's
// reading and writing.
TEST_F(CatalogueTest, LiteralsKeepTheirDoubledQuotes)
{
    Bind();
    Read("select a.OrderID from Orders a where a.CustomerID like N'%O''Brien%' and a.Freight = 'it''s'");
    // The AND parts of the WHERE become a row each, with the column in the first cell and operator
    // and literal in the last. Their boxes are off, as neither column is selected. The quotes have
    // to stay doubled in the cell, since a single one would end the literal once the cell is
    // written into a statement.
    EXPECT_EQ(GridRows(), QStringList({"a.OrderID||1||||", "a.CustomerID||0||||like N'%O''Brien%'",
                                       "a.Freight||0||||= 'it''s'", "||0||||"}));
    g->SetCells(1, 1, "Id");
    designer->DesignToSQL();
    const QString text = memo->WMGetText();
    EXPECT_TRUE(text.contains("a.CustomerID like N'%O''Brien%'")) << text.toStdString();
    EXPECT_TRUE(text.contains("a.Freight ='it''s'")) << text.toStdString();
}

// Statements with JOIN ... ON are read as joins of their kind, WHERE as
// criteria; what is written back reads as the same design.
TEST_F(CatalogueTest, JoinsRoundTrip)
{
    const bool lower = zkOption.UseLowerName;
    const TFormatOption format = FormatOption;
    zkOption.UseLowerName = true;
    FormatOption.ItemTrans = 2; // names as typed
    Bind();
    // Tables, joins and rows are expected twice: from the typed text and from the text the
    // designer writes itself. Parts of a WHERE joined by AND get a row each. A bracketed OR over
    // two columns belongs to neither of them, so it goes whole into the last cell of a row without
    // an expression.
    const struct
    {
        const char *name;
        QString text;
        QStringList tables, joins, rows;
        QString written; // in the text written back, blanks squeezed
    } cases[] = {
        {"inner join with WHERE and ORDER BY",
         "select c.CompanyName, o.OrderID, o.Freight from Customers c inner join Orders o on c.CustomerID = "
         "o.CustomerID where o.Freight > 1000 order by o.Freight desc",
         {"Customers c", "Orders o"},
         {"0.CustomerID 0 1.CustomerID 0"},
         {"c.CompanyName||1||||", "o.OrderID||1||||", "o.Freight||1|降順|1||> 1000", "||0||||"},
         "c.[CustomerID] = o.[CustomerID]"},
        {"left join, aliases with AS, joined table first",
         "select * from Customers AS c left outer join Orders AS o on o.CustomerID = c.CustomerID",
         {"Customers c", "Orders o"},
         {"1.CustomerID 0 0.CustomerID 2"},
         {"*||1||||", "||0||||"},
         "LEFT JOIN [Orders] o"},
        {"right join",
         "select o.OrderID from Orders o right join Customers c on o.CustomerID = c.CustomerID",
         {"Orders o", "Customers c"},
         {"0.CustomerID 0 1.CustomerID 2"},
         {"o.OrderID||1||||", "||0||||"},
         "RIGHT JOIN [Customers] c"},
        {"full join",
         "select o.OrderID from Orders o full join Customers c on o.CustomerID = c.CustomerID",
         {"Orders o", "Customers c"},
         {"0.CustomerID 0 1.CustomerID 3"},
         {"o.OrderID||1||||", "||0||||"},
         "FULL JOIN [Customers] c"},
        {"two joins, WHERE with AND and OR",
         "select o.OrderID, d.Quantity from Orders o join Customers c on c.CustomerID = o.CustomerID\r\n"
         "left join Sales.[Order.Details] d on d.OrderID = o.OrderID\r\n"
         "where o.Freight > 10 and (c.CompanyName IS NULL OR o.Freight < 5)",
         {"Orders o", "Customers c", "Order.Details d"},
         {"1.CustomerID 0 0.CustomerID 0", "2.OrderID 0 0.OrderID 2"},
         {"o.OrderID||1||||", "d.Quantity||1||||", "o.Freight||0||||> 10",
          "||0||||(c.CompanyName IS NULL OR o.Freight < 5)", "||0||||"},
         "LEFT JOIN [Sales].[Order.Details] d"},
        {"bracketed and Japanese names",
         "select k.[氏名] 名前 from [dbo].[顧客 一覧] as [k] inner join 注文 c on [k].[番号] = c.顧客番号 "
         "where c.金額 >= 100",
         {"顧客 一覧 k", "注文 c"},
         {"0.番号 0 1.顧客番号 0"},
         {"k.[氏名]|名前|1||||", "c.金額||0||||>= 100", "||0||||"},
         "k.[番号] = c.[顧客番号]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // An empty string means that no warning came up.
        EXPECT_EQ(Read(c.text), QString());
        EXPECT_EQ(Names(), c.tables);
        EXPECT_EQ(Joins(), c.joins);
        EXPECT_EQ(GridRows(), c.rows);
        EXPECT_EQ(memo->WMGetText(), c.text) << "reading leaves the text as typed";

        designer->DesignToSQL();
        const QString written = memo->WMGetText();
        // The written text need not repeat the typed form: "left outer join Orders AS o" comes
        // back as LEFT JOIN [Orders] o.
        EXPECT_TRUE(written.simplified().contains(c.written, Qt::CaseInsensitive)) << written.toStdString();
        EXPECT_EQ(Read(written + " "), QString()) << written.toStdString();
        EXPECT_EQ(Names(), c.tables);
        EXPECT_EQ(Joins(), c.joins);
        EXPECT_EQ(GridRows(), c.rows) << written.toStdString();
    }
    zkOption.UseLowerName = lower;
    FormatOption = format;
}

// A criterion with an OR of its own keeps its meaning beside the join.
TEST_F(CatalogueTest, AnOrCriterionIsBracketedBesideAJoin)
{
    const TFormatOption format = FormatOption;
    FormatOption.ItemTrans = 2;
    Bind();
    Read("select o.OrderID from Orders o join Customers c on o.CustomerID = c.CustomerID "
         "where o.Freight > 10 or c.CompanyName = 'x'");
    // Rows are joined by AND, so an OR outside brackets cannot be spread over several of them.
    // Everything after o.Freight stays together in the one criterion cell.
    EXPECT_EQ(GridRows(), QStringList({"o.OrderID||1||||", "o.Freight||0||||> 10 or c.CompanyName = 'x'", "||0||||"}));
    designer->DesignToSQL();
    const QString written = memo->WMGetText();
    // The blanks are removed from a copy, as the message needs the text as written. AND binds
    // tighter than OR, so without the brackets the condition "join AND Freight > 10 OR CompanyName
    // = 'x'" would let rows with that name past the join.
    EXPECT_TRUE(QString(written)
                    .remove(QRegularExpression("\\s"))
                    .contains("AND(o.Freight>10ORc.CompanyName='x')", Qt::CaseInsensitive))
        << written.toStdString();
    FormatOption = format;
}

// What a design cannot hold whole is refused: the warning, an empty design,
// and the text as typed, also after the next change of the design.
TEST_F(CatalogueTest, StatementsTheDesignCannotHoldAreRefused)
{
    Bind();
    // The first five have a query within or beside another: after IN, as a derived table, in a
    // union, in a WITH and in a cross apply. The last three have an ON clause that is more than
    // columns compared with each other: an added criterion, an OR, and a column against a literal.
    // A derived table is refused here although AddTable takes one.
    const char *const texts[] = {
        "select o.OrderID from Orders o where o.CustomerID in (select c.CustomerID from Customers c)",
        "select d.x from (select OrderID x from Orders) d",
        "select OrderID from Orders union select CustomerID from Customers",
        "with x as (select OrderID from Orders) select * from x",
        "select * from Orders o cross apply (select top 1 c.CompanyName from Customers c) t",
        "select * from Customers c inner join Orders o on c.CustomerID = o.CustomerID and o.Freight > 10",
        "select * from Customers c join Orders o on c.CustomerID = o.CustomerID or c.CompanyName = o.CustomerID",
        "select * from Customers c left join Orders o on c.CompanyName = 'x'",
    };
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        // A readable statement comes first each time, so that every refusal has a design to empty.
        Read("select a.OrderID from Orders a");
        ASSERT_EQ(designer->Tables().size(), 1);
        EXPECT_EQ(Read(QString::fromUtf8(text)), QStringLiteral("この SQL は、SQLビルダ上に表示する事は出来ません。"));
        EXPECT_TRUE(designer->Tables().isEmpty());
        EXPECT_TRUE(designer->Connects().isEmpty());
        EXPECT_EQ(GridRows(), QStringList({"||0||||"}));
        EXPECT_EQ(memo->WMGetText(), QString::fromUtf8(text));
        EXPECT_EQ(designer->SaveSQL(), memo->WMGetText());
    }
}

// The text written from the design replaces the typed text as one step of
// the editor's undo.
TEST_F(CatalogueTest, WritingTheDesignIsOneUndoStep)
{
    Bind();
    const QString typed = "select c.CompanyName, o.OrderID from Customers c inner join Orders o on c.CustomerID = "
                          "o.CustomerID where o.Freight > 1000";
    Read(typed);
    g->SetCells(1, 1, "Name");
    designer->DesignToSQL();
    // With equal texts the undo below would prove nothing.
    ASSERT_NE(memo->WMGetText(), typed);
    ASSERT_TRUE(memo->CanUndo());
    // One step back has to bring the typed text; removing the old text and inserting the new one
    // as separate steps would take two. The argument 0 undoes, and 1 below does the change again.
    memo->WMUndo(0);
    EXPECT_EQ(memo->WMGetText(), typed);
    memo->WMUndo(1);
    EXPECT_NE(memo->WMGetText(), typed);
}

// A blank typed (or an undo) greys the boxes; a click on one then reads the
// statement again once the click is done, not while it is being delivered
// to the box the rebuild frees. The typed text stays.
TEST_F(CatalogueTest, AClickOnAGreyedBoxAfterATextChangeReadsTheText)
{
    Bind();
    // Focus and mouse events need visible controls in an active window, so both go into the host's
    // layout and the test waits for the window.
    host->layout()->addWidget(memo);
    host->layout()->addWidget(g);
    memo->show();
    g->show();
    host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    const QString read = "select a.OrderID from Orders a";
    for (const bool undo : {false, true}) {
        SCOPED_TRACE(undo);
        Read(read);
        ASSERT_EQ(designer->Tables().size(), 1);
        memo->setFocus();
        QApplication::processEvents();
        if (undo) {
            // The design written over the text, then undone.
            g->SetCells(1, 1, "Name");
            designer->DesignToSQL();
            memo->WMUndo(0);
        } else {
            // The caret goes to the start, so the blank lands in front of the statement and the
            // text becomes " " + read.
            memo->SetRowCol(0, 0);
            QTest::keyClick(memo, Qt::Key_Space);
        }
        QApplication::processEvents();
        const QString typed = memo->WMGetText();
        ASSERT_EQ(typed, undo ? read : " " + read);
        // This difference is what greys the boxes. After the undo the editor holds the text once
        // read, while SaveSQL still holds the one written from the design.
        ASSERT_NE(typed, designer->SaveSQL());
        // The rebuild frees this box, so the pointer is good only up to the click; the checks
        // afterwards fetch the box anew.
        TzkSQLBuildTable *box = designer->Tables().first();
        ASSERT_FALSE(box->isEnabled());

        // A list takes its mouse events on the viewport, not on the list widget itself.
        QTest::mouseClick(box->ItemList()->viewport(), Qt::LeftButton, {}, QPoint(10, 5));
        // Lets the reading that was put off run before its result is checked.
        QApplication::processEvents();
        EXPECT_EQ(memo->WMGetText(), typed);
        EXPECT_EQ(designer->SaveSQL(), typed);
        ASSERT_EQ(designer->Tables().size(), 1);
        EXPECT_TRUE(designer->Tables().first()->isEnabled());
        EXPECT_EQ(GridRows(), QStringList({"a.OrderID||1||||", "||0||||"}));
    }
}

} // namespace
