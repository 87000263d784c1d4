/*
 * Checks how captured statements become a table of which statement reads or changes which table.
 * The text tests follow a statement through its stages: it is cleaned and its literals are
 * levelled, duplicates fall away, and a classifier assigns it to the chosen tables, from plan rows
 * or from the text alone. The window tests then run the whole path on scripted answers, where a
 * statement the server refuses to plan falls back to its text. They also hold the window to
 * leaving the server as it found it: plan mode off and its trace stopped.
 */
#include "tools/fsqlcrud.h"

#include "common/startupregistration.h"

#include "connection/testhelpers.h"
#include "connection/fobject.h"
#include "connection/fobject_sql.h"
#include "controls/zkcomctrls.h"
#include "core/zkstdctl.h"
#include "core/dsqlserver.h"
#include "core/modal.h"
#include "core/zkoption.h"
#include "platform/db/dbquery.h"
#include "tools/indexadvice.h"
#include "tools/tracesession.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDateEdit>
#include <QFile>
#include <QGuiApplication>
#include <QListWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// --- Pure text functions ------------------------------------------------------

TEST(CrudTextTest, NormalizeLiterals)
{
    // A run of digits becomes one 0 and a string becomes '', so statements that differ in their
    // values become equal. Digits right after a Latin letter stay, as in col1, but those after an
    // underscore or a Japanese letter do not: col_1 gives col_0. In 1.25 each side of the point is
    // its own run, giving 0.0.
    const struct
    {
        const char *name;
        QString in;
        QString out;
    } cases[] = {
        {"numbers and strings", QStringLiteral("where a = 12 and b = 'x' and col1 = 3"),
         QStringLiteral("where a = 0 and b = '' and col1 = 0")},
        {"digit after an underscore or sign", QStringLiteral("where col_1 =1"), QStringLiteral("where col_0 =0")},
        {"decimal", QStringLiteral("where p > 1.25"), QStringLiteral("where p > 0.0")},
        {"number at the end", QStringLiteral("where a=42"), QStringLiteral("where a=0")},
        {"line comment kept", QStringLiteral("where a = 1 -- id 7 'x'\r\nand b = 2"),
         QStringLiteral("where a = 0 -- id 7 'x'\r\nand b = 0")},
        {"block comment kept", QStringLiteral("where /* 5 'q' */ a = 5"), QStringLiteral("where /* 5 'q' */ a = 0")},
        {"quoted identifier kept", QStringLiteral("where \"col 9\" = 9"), QStringLiteral("where \"col 9\" = 0")},
        {"Japanese literal before another quote", QStringLiteral("where n = N'東京都' and c = 'A1'"),
         QStringLiteral("where n = N'' and c = ''")},
        {"surrogate pair in a literal", QStringLiteral("where n = '𠮷野' and m = 3"),
         QStringLiteral("where n = '' and m = 0")},
        {"Japanese name before a digit", QStringLiteral("where 列1 = 5"), QStringLiteral("where 列0 = 0")},
        {"unterminated literal kept", QStringLiteral("where a = 'abc"), QStringLiteral("where a = 'abc")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The function changes its argument in place, so each case works on a copy and keeps its
        // input.
        QString text = c.in;
        NormalizeLiterals(text);
        EXPECT_EQ(text, c.out);
    }
}

TEST(CrudTextTest, CleanTraceStatement)
{
    // The cases cover three decisions: where the statement starts and ends inside a prepared call,
    // whether doubled quotes are made single, and whether literals are levelled. Levelling needs
    // both the flag and a WHERE, so an insert keeps its values. A text with no statement to list
    // gives an empty string.
    const struct
    {
        const char *name;
        QString in;
        bool normalize;
        QString out;
    } cases[] = {
        // A prepared call's statement ends with its literal: neither the
        // closing quote nor the values after it belong to it.
        {"prepared insert",
         QStringLiteral("declare @p1 int\r\nset @p1=5\r\nexec sp_prepexec @p1 output,N'@P1 int',"
                        "N'INSERT INTO T VALUES(@P1)',1\r\nselect @p1"),
         true, QStringLiteral("INSERT INTO T VALUES(@P1)")},
        {"prepared insert of a text value",
         QStringLiteral("declare @p1 int  set @p1=1  exec sp_prepexec @p1 output,N'@P1 nvarchar(40)',"
                        "N'INSERT INTO dbo.Customers (CustomerName) VALUES (@P1)',N'山田商事'  select @p1"),
         true, QStringLiteral("INSERT INTO dbo.Customers (CustomerName) VALUES (@P1)")},
        {"quotes inside the statement kept, made single",
         QStringLiteral("declare @p1 int set @p1=2 exec sp_prepexec @p1 output,N'@P1 int',"
                        "N'update T set a = N''it''''s'' where b = @P1',7 select @p1"),
         false, QStringLiteral("update T set a = N'it''s' where b = @P1")},
        {"prepared update, first keyword in order wins",
         QStringLiteral("DECLARE @x int; exec sp_executesql N'/* delete */ update T set a = 1 where b = 2'"), false,
         QStringLiteral("update T set a = 1 where b = 2")},
        {"declare without a statement", QStringLiteral("declare @a int select @a"), true, QString()},
        {"doubled quotes made single", QStringLiteral("select 'it''s' from T"), true,
         QStringLiteral("select 'it's' from T")},
        {"WHERE normalises", QStringLiteral("SELECT * FROM T WHERE a = 12"), true,
         QStringLiteral("SELECT * FROM T WHERE a = 0")},
        {"unchecked keeps literals", QStringLiteral("SELECT * FROM T WHERE a = 12"), false,
         QStringLiteral("SELECT * FROM T WHERE a = 12")},
        {"no WHERE keeps literals", QStringLiteral("insert into T values (12, 'x')"), true,
         QStringLiteral("insert into T values (12, 'x')")},
        {"other texts dropped", QStringLiteral("exec usp_Register 1"), true, QString()},
        {"a login dropped", QStringLiteral("-- network protocol: TCP/IP"), true, QString()},
        {"create kept", QStringLiteral("create table #w (a int)"), true, QStringLiteral("create table #w (a int)")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // In the case with quotes inside, N''it''''s'' stands in the call's literal and comes out
        // as N'it''s': one level of doubling goes, and the statement's own level stays.
        EXPECT_EQ(CleanTraceStatement(c.in, c.normalize), c.out);
    }
}

TEST(CrudTextTest, DistinctStatements)
{
    // Cleans and collects as a caller would: empty results are left out before Add(), so dropped
    // texts never become a statement.
    const auto distinct = [](const QStringList &texts, bool normalize) {
        TAccessStatements statements;
        for (const QString &t : texts) {
            const QString s = CleanTraceStatement(t, normalize);
            if (!s.isEmpty())
                statements.Add(s);
        }
        return statements.List();
    };
    // Literals differ: one statement with WHERE, two without.
    EXPECT_EQ(
        distinct({QStringLiteral("select * from T where a = 1"), QStringLiteral("select * from T where a = 22")}, true),
        QStringList{"select * from T where a = 0"});
    // An insert without a WHERE keeps its values, so 1 and 2 stay two statements even with
    // levelling on.
    EXPECT_EQ(
        distinct({QStringLiteral("insert into T values (1)"), QStringLiteral("insert into T values (2)")}, true).size(),
        2);
    // The same two selects as above count as two once levelling is off, so it is the levelling
    // that joins them, not the collection.
    EXPECT_EQ(
        distinct({QStringLiteral("select * from T where a = 1"), QStringLiteral("select * from T where a = 22")}, false)
            .size(),
        2);
    // Case does not count; the first spelling is kept.
    EXPECT_EQ(distinct({QStringLiteral("SELECT * FROM t"), QStringLiteral("select * from T")}, true),
              QStringList{"SELECT * FROM t"});
}

TEST(CrudTextTest, TableNameOfAStatement)
{
    // The chosen tables are given in upper case and the result is spelled as in this list, so
    // Orders in a statement comes back as ORDERS.
    const QStringList tables{QStringLiteral("ORDERS"), QStringLiteral("T")};
    const struct
    {
        const char *name;
        QString statement;
        QString kind;
        bool plan;
        QString out;
    } cases[] = {
        {"bracketed two-part", QStringLiteral("insert into [dbo].[T] values (1)"), QStringLiteral("INSERT"), false,
         QStringLiteral("T")},
        {"qualified", QStringLiteral("insert into dbo.T(a) values (1)"), QStringLiteral("INSERT"), false,
         QStringLiteral("T")},
        {"three parts", QStringLiteral("update SalesDB.dbo.Orders set a = 1"), QStringLiteral("UPDATE"), false,
         QStringLiteral("ORDERS")},
        {"double quotes", QStringLiteral("select * from \"T\" where a = 0"), QStringLiteral("SELECT"), false,
         QStringLiteral("T")},
        {"line break ends", QStringLiteral("select *\r\nfrom\r\n\tOrders\r\nwhere a = 0"), QStringLiteral("SELECT"),
         false, QStringLiteral("ORDERS")},
        {"create table", QStringLiteral("create table dbo.T (a int)"), QStringLiteral("CREATE TABLE"), false,
         QStringLiteral("T")},
        {"delete without FROM in a plan", QStringLiteral("delete Orders where a = 0"), QStringLiteral("DELETE"), true,
         QStringLiteral("ORDERS")},
        {"delete without FROM by text", QStringLiteral("delete Orders where a = 0"), QStringLiteral("DELETE"), false,
         QString()},
    };
    // The last two cases share one statement and differ in the plan flag: a delete without FROM
    // finds its table with the flag set and gives an empty name without it.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AccessTableName(c.statement, c.kind, tables, c.plan), c.out);
    }
}

// Builds a plan row from the four fields these tests use. The operator and the defined values are
// empty by default, which is enough for the first row of an insert, update or delete.
TPlanRow planRow(const QString &stmt, const QString &type, const QString &op = QString(),
                 const QString &defined = QString())
{
    TPlanRow r;
    r.StmtText = stmt;
    r.Type = type;
    r.PhysicalOp = op;
    r.DefinedValues = defined;
    return r;
}

// Puts a row on one line as table, kind and mark. Kind is 0 for insert or create, 1 for a read, 2
// for an update and 3 for a delete, so "ORDERS 1F" is a read of ORDERS marked F.
QStringList rowTexts(const std::vector<TAccessRow> &rows)
{
    QStringList out;
    for (const TAccessRow &r : rows)
        out << r.Table + QLatin1Char(' ') + QString::number(int(r.Kind)) + r.Mark;
    return out;
}

TEST(CrudClassifyTest, PlanRows)
{
    TAccessClassifier classifier({QStringLiteral("ORDERS"), QStringLiteral("CUSTOMERS"), QStringLiteral("T")});
    std::vector<TAccessRow> rows;
    // A join of two mixed-case tables: each operator's object names its own
    // table; the first row (the statement) never counts as a read.
    const QString join = QStringLiteral("select * from Orders o join Customers c on c.id = o.cid where o.a = 0");
    // The hash match names no object and gives no row. The table scan marks its read with F, the
    // clustered index scan with an asterisk.
    classifier.ClassifyPlan(
        join,
        {planRow(join, QStringLiteral("SELECT"), QString(), QStringLiteral("x")),
         planRow(QStringLiteral("  |--Hash Match(Inner Join)"), QStringLiteral("PLAN_ROW"),
                 QStringLiteral("Hash Match"), QString()),
         planRow(QStringLiteral("       |--Table Scan(OBJECT:([SalesDB].[dbo].[Orders] AS [o]))"),
                 QStringLiteral("PLAN_ROW"), QStringLiteral("Table Scan"), QStringLiteral("[o].[a]")),
         planRow(QStringLiteral("       |--Clustered Index Scan(OBJECT:([SalesDB].[dbo].[Customers].[PK_Customers]))"),
                 QStringLiteral("PLAN_ROW"), QStringLiteral("Clustered Index Scan"), QStringLiteral("[c].[id]"))},
        rows);
    EXPECT_EQ(rowTexts(rows), (QStringList{"ORDERS 1F", "CUSTOMERS 1*"}));
    // The row carries the statement handed in, not the text of the operator that produced it.
    EXPECT_EQ(rows[0].Statement, join);

    // Only Orders chosen: the read of Customers is no read of Orders, even
    // where its seek names Orders' columns; an operator without an object
    // (computing, joining) reads no table.
    rows.clear();
    // With one table chosen, a search for its name anywhere in the operator would also hit the
    // compute step and the seek on Customers. The name has to come from the OBJECT part.
    TAccessClassifier orders({QStringLiteral("ORDERS")});
    orders.ClassifyPlan(
        join,
        {planRow(join, QStringLiteral("SELECT"), QString(), QStringLiteral("x")),
         planRow(QStringLiteral("  |--Nested Loops(Inner Join, OUTER REFERENCES:([o].[cid]))"),
                 QStringLiteral("PLAN_ROW"), QStringLiteral("Nested Loops"), QStringLiteral("[Expr1]")),
         planRow(QStringLiteral("       |--Compute Scalar(DEFINE:([Expr1]=[SalesDB].[dbo].[Orders].[a]*(2)))"),
                 QStringLiteral("PLAN_ROW"), QStringLiteral("Compute Scalar"), QStringLiteral("[Expr1]")),
         planRow(QStringLiteral("       |--Clustered Index Scan(OBJECT:([SalesDB].[dbo].[Orders].[PK_Orders] AS [o]))"),
                 QStringLiteral("PLAN_ROW"), QStringLiteral("Clustered Index Scan"), QStringLiteral("[o].[a]")),
         planRow(QStringLiteral("       |--Clustered Index Seek(OBJECT:([SalesDB].[dbo].[Customers].[PK_Customers] AS "
                                "[c]), SEEK:([c].[id]=[SalesDB].[dbo].[Orders].[cid]) ORDERED FORWARD)"),
                 QStringLiteral("PLAN_ROW"), QStringLiteral("Clustered Index Seek"), QStringLiteral("[c].[id]"))},
        rows);
    EXPECT_EQ(rowTexts(rows), QStringList{"ORDERS 1*"});

    // Insert, update and delete by their first row; a table not chosen gives
    // no row.
    rows.clear();
    classifier.ClassifyPlan(QStringLiteral("insert into [dbo].[T] values (0)"),
                            {planRow(QStringLiteral("insert into [dbo].[T] values (0)"), QStringLiteral("INSERT"))},
                            rows);
    // The second plan row touches the same table again, but the update is already counted by its
    // first row and must not be listed twice.
    classifier.ClassifyPlan(QStringLiteral("UPDATE [dbo].[Orders] SET a = 0"),
                            {planRow(QStringLiteral("UPDATE [dbo].[Orders] SET a = 0"), QStringLiteral("UPDATE")),
                             planRow(QStringLiteral("  |--Clustered Index Update(OBJECT:([S].[dbo].[Orders].[PK]))"),
                                     QStringLiteral("PLAN_ROW"), QStringLiteral("Clustered Index Update"))},
                            rows);
    classifier.ClassifyPlan(QStringLiteral("delete Orders where a = 0"),
                            {planRow(QStringLiteral("delete Orders where a = 0"), QStringLiteral("DELETE"))}, rows);
    classifier.ClassifyPlan(QStringLiteral("insert into Other values (0)"),
                            {planRow(QStringLiteral("insert into Other values (0)"), QStringLiteral("INSERT"))}, rows);
    // Four statements give three rows, because Other is not among the chosen tables. Rows are
    // appended in the order of the calls.
    EXPECT_EQ(rowTexts(rows), (QStringList{"T 0*", "ORDERS 2*", "ORDERS 3*"}));
}

TEST(CrudClassifyTest, TextClassification)
{
    TAccessClassifier classifier({QStringLiteral("ORDERS"), QStringLiteral("T")});
    std::vector<TAccessRow> rows;
    // The insert's target decides: the statement gives no row for #work, and none for its read of
    // Orders either.
    classifier.ClassifyText(QStringLiteral("insert into #work select * from Orders"), rows); // #work not chosen
    classifier.ClassifyText(QStringLiteral("create table T (a int)"), rows);
    classifier.ClassifyText(QStringLiteral("update dbo.Orders set a = 0"), rows);
    // The read of the table just updated is not listed...
    classifier.ClassifyText(QStringLiteral("select * from Orders where a = 0"), rows);
    // This puts a row for T after the update of Orders, so the next read of Orders no longer
    // follows a change of the same table.
    classifier.ClassifyText(QStringLiteral("delete from [dbo].[T] where a = 0"), rows);
    // ...a read of another one is.
    classifier.ClassifyText(QStringLiteral("select * from Orders"), rows);
    // Six statements give four rows: the insert into #work and the first select are missing.
    // Create table counts as kind 0, like an insert.
    EXPECT_EQ(rowTexts(rows), (QStringList{"T 0*", "ORDERS 2*", "T 3*", "ORDERS 1*"}));
}

TEST(CrudTextTest, TableListText)
{
    // Names go into the statement in two ways. As an identifier Sa]les becomes [Sa]]les], and as a
    // string O'Brien becomes N'O''Brien'. Leaving out either doubling would end the name too
    // early.
    const QString v9 = CrudTableListSQL(QStringLiteral("use [Sa]]les]\r\n"), QStringLiteral("Sa]les"),
                                        QStringLiteral("O'Brien"), 16, true);
    EXPECT_EQ(v9, QStringLiteral("use [Sa]]les]\r\nselect  a.name   from  [Sa]]les].sys.objects as a "
                                 "  left outer join [Sa]]les].sys.extended_properties as b on b.name = "
                                 "N'MS_Description' and b.major_id = a.object_id and b.minor_id = 0 "
                                 " where  a.type in (N'S',N'U') "
                                 "   and  (a.type not in(N'S',N'U') or a.object_id in (select object_id from "
                                 "[Sa]]les].sys.tables)) and a.schema_id =schema_id(N'O''Brien')"));
    // For version 8 the list comes from sysobjects and the owner is matched by user_id(), where
    // version 16 uses sys.objects and schema_id().
    const QString v8 = CrudTableListSQL(QString(), QStringLiteral("Sales"), QStringLiteral("dbo"), 8, false);
    EXPECT_TRUE(v8.startsWith(QStringLiteral("select  a.name   from  [Sales].dbo.sysobjects as a ")));
    EXPECT_TRUE(v8.contains(QStringLiteral(" where  a.xtype in (N'S',N'U') and uid =user_id(N'dbo')")));
    EXPECT_TRUE(v8.endsWith(SystemObjectFilter(8)));
}

// --- The window on the scripted backend -------------------------------------

const char kCrudRules[] = R"(
rule contains: from [SalesDB].sys.tables)) and a.schema_id =schema_id(N'dbo')
  result: name nvarchar(128)
  row: N'Orders'
  row: N'Customers'
rule contains: ::fn_trace_gettable(N'
  result: TextData nvarchar(max)
  row: N'select * from Orders where OrderID = 1'
  row: N'select * from Orders where OrderID = 2'
  row: N'select * from Orders o join #missing m on m.id = o.id where o.a = 1'
  row: NULL
  row: N'exec usp_Register 3'
  row: N'update Orders set Qty = 3 where OrderID = 7'
  row: N'SELECT * FROM Customers WHERE CustomerID = 5'
rule exact: select * from Orders where OrderID = 0
  result: StmtText nvarchar(max), PhysicalOp nvarchar(max), DefinedValues nvarchar(max), Type nvarchar(max), Argument nvarchar(max), TotalSubtreeCost real
  row: N'select * from Orders where OrderID = 0', NULL, NULL, N'SELECT', NULL, 0.1
  row: N'  |--Table Scan(OBJECT:([SalesDB].[dbo].[Orders]))', N'Table Scan', N'[OrderID]', N'PLAN_ROW', NULL, 0.1
rule exact: select * from Orders o join #missing m on m.id = o.id where o.a = 0
  error: 208, 0, 16, 1, Invalid object name '#missing'.
rule exact: update Orders set Qty = 0 where OrderID = 0
  result: StmtText nvarchar(max), PhysicalOp nvarchar(max), DefinedValues nvarchar(max), Type nvarchar(max), Argument nvarchar(max), TotalSubtreeCost real
  row: N'update Orders set Qty = 0 where OrderID = 0', NULL, NULL, N'UPDATE', NULL, 0.1
rule exact: SELECT * FROM Customers WHERE CustomerID = 0
  result: StmtText nvarchar(max), PhysicalOp nvarchar(max), DefinedValues nvarchar(max), Type nvarchar(max), Argument nvarchar(max), TotalSubtreeCost real
  row: N'SELECT * FROM Customers WHERE CustomerID = 0', NULL, NULL, N'SELECT', NULL, 0.1
  row: N'  |--Clustered Index Seek(OBJECT:([SalesDB].[dbo].[Customers].[PK_Customers]))', N'Clustered Index Seek', N'[CustomerID]', N'PLAN_ROW', NULL, 0.1
)";

// Fixture for the window with one trace file and the rules above. SetUp does not open the window,
// so a test can add rules of its own before it calls open().
class CrudWindowTest : public ConnectionWindowTest
{
protected:
    void SetUp() override
    {
        ConnectionWindowTest::SetUp();
        // Both paths are kept before they change, because TrcOption is shared with the other
        // tests.
        savedPath = TrcOption.Path;
        savedClient = TrcOption.ClientPath;
        ASSERT_TRUE(dir.isValid());
        TrcOption.Path = QStringList{dir.path() + QLatin1Char('/')};
        TrcOption.ClientPath.clear();
        // The file is written now, so its time lies within the window's opening date, today. Its
        // content does not matter: the rows come from the rule for fn_trace_gettable.
        QFile file(dir.filePath(QStringLiteral("trace20261213010000.trc")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("trace");
        file.close();
        form = logon();
        rules(kCrudRules);
    }
    void TearDown() override
    {
        // The window goes before the connection it works on. If a test has already closed it and
        // it is destroyed, the QPointer is null and the delete does nothing.
        delete window;
        TrcOption.Path = savedPath;
        TrcOption.ClientPath = savedClient;
        ConnectionWindowTest::TearDown();
    }
    // The log is cleared after the opening, so later checks see what the test itself caused and
    // not the queries that fill the lists.
    void open()
    {
        window = TfrmSQLCRUD::ShowWindow(form);
        processEvents();
        script->ClearLog();
    }
    // Joins the table, the four marks and the statement with bars. The marks stand in the order
    // insert, read, update, delete, so "CUSTOMERS||*|||SELECT ..." has an empty insert, an
    // asterisk for the read and two empty marks.
    QStringList matrix() const
    {
        QStringList out;
        for (int i = 0; i < window->lstCRUD->ItemCount(); ++i) {
            const TzkListItem &item = window->lstCRUD->Item(i);
            out << item.Caption + QLatin1Char('|') + item.SubItems.mid(0, 4).join(QLatin1Char('|')) + QLatin1Char('|')
                       + item.SubItem(4);
        }
        return out;
    }
    // The statements sent from "set showplan_all on" to its "off".
    QStringList planned() const
    {
        // Works on the first on and the first off in the log. If one is missing or they are out of
        // order, the result says so instead of passing for an empty frame.
        const QStringList sent = sentByTheWindow();
        const qsizetype on = sent.indexOf(QStringLiteral("set showplan_all on"));
        const qsizetype off = sent.indexOf(QStringLiteral("set showplan_all off"));
        if (on < 0 || off < on)
            return {QStringLiteral("<no frame>")};
        // Leaves out both switches and gives what was sent between them.
        return sent.mid(on + 1, off - on - 1);
    }

    QTemporaryDir dir;
    QStringList savedPath;
    QString savedClient;
    TfrmObject *form = nullptr;
    // A QPointer, because closing can destroy the window during a test, and TearDown has to notice
    // that.
    QPointer<TfrmSQLCRUD> window;
};

TEST_F(CrudWindowTest, OpensOnTheConnectionsDatabaseWithAllTablesChecked)
{
    open();
    EXPECT_EQ(window->cmbDBName->currentText(), QStringLiteral("SalesDB"));
    EXPECT_EQ(window->cmbOwner->currentText(), QStringLiteral("dbo"));
    // The two tables of the rule plus the asterisk, which stands first and for all of them.
    ASSERT_EQ(window->lstTable->count(), 3);
    EXPECT_EQ(window->lstTable->item(0)->text(), QStringLiteral("*"));
    EXPECT_EQ(window->lstTable->item(0)->checkState(), Qt::Checked);
    // The rule answers Orders first, so Customers in this place shows that the list is sorted.
    EXPECT_EQ(window->lstTable->item(1)->text(), QStringLiteral("Customers"));
    EXPECT_TRUE(window->chkPerseSQL->isChecked());
    EXPECT_EQ(window->dtpFromDate->date(), QDate::currentDate());
    EXPECT_TRUE(window->windowTitle().startsWith(QStringLiteral("テーブルアクセス表 - ")));
    // A second command shows the first window.
    EXPECT_THROW(TfrmSQLCRUD::ShowWindow(form), EAbort);
    // The queries are found by their object names. They have to use the form's own connection,
    // since plan mode and the use line hold for one session.
    for (const char *name : {"qryGetTableName", "qryPlan", "qryTrcSQLGet"}) {
        auto *q = window->findChild<TFDQuery *>(QLatin1String(name));
        ASSERT_TRUE(q) << name;
        EXPECT_EQ(q->Connection(), form->dmSQLServer->Connection);
    }
}

TEST_F(CrudWindowTest, BuildsTheMatrixFromPlansAndServerErrors)
{
    open();
    // One statement fails with error 208 because its temporary table is gone. That must not bring
    // up a message: the statement is sorted in by its text instead.
    EXPECT_TRUE(MessagesDuring([this] { window->Reload(); }).isEmpty());
    QStringList rows = matrix();
    // Both sides are sorted, so this checks which rows there are and not their order.
    rows.sort();
    QStringList expected{
        "CUSTOMERS||*|||SELECT * FROM Customers WHERE CustomerID = 0",
        "ORDERS|||*||update Orders set Qty = 0 where OrderID = 0",
        "ORDERS||*|||select * from Orders o join #missing m on m.id = o.id where o.a = 0",
        "ORDERS||F|||select * from Orders where OrderID = 0",
    };
    expected.sort();
    // Seven trace rows lead to these four. NULL and the exec are dropped, and the two selects for
    // OrderID 1 and 2 become one with 0. The join gets an asterisk from its text, the plain select
    // F from its table scan.
    EXPECT_EQ(rows, expected);
    // Only the window's statements run while the plan mode is on, each
    // distinct statement once.
    EXPECT_EQ(planned(), (QStringList{"select * from Orders where OrderID = 0",
                                      "select * from Orders o join #missing m on m.id = o.id where o.a = 0",
                                      "update Orders set Qty = 0 where OrderID = 0",
                                      "SELECT * FROM Customers WHERE CustomerID = 0"}));
    // Were plan mode left on, later statements on this session would return plans instead of
    // running.
    EXPECT_EQ(sentByTheWindow().last(), QStringLiteral("set showplan_all off"));

    // Copy and the output actions follow the rows.
    window->lstCRUD->SetSelected(0, true);
    // The expected text is read from the list itself, so the check does not depend on which row
    // comes first.
    window->actSQLCopyExecute();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), window->lstCRUD->Item(0).SubItem(4));
}

TEST_F(CrudWindowTest, RefusesWithoutDatabaseOrTables)
{
    open();
    window->lstTable->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(MessagesDuring([this] { window->Reload(); }), QStringList{"対象テーブルを選択して下さい。"});
    // The tables are still unchecked here, so both conditions fail, and the database is the one
    // reported: it is checked first.
    window->cmbDBName->SetText(QString());
    EXPECT_EQ(MessagesDuring([this] { window->Reload(); }), QStringList{"データベースを選択して下さい。"});
    // Both refusals come before plan mode is touched.
    EXPECT_EQ(planned(), QStringList{"<no frame>"});
}

TEST_F(CrudWindowTest, EscapeKeepsTheRowsSoFarAndSwitchesThePlanModeOff)
{
    // Answers the last of the four statements with a long delay instead of the plan given above,
    // so the run is surely still waiting when Escape comes.
    rules("rule exact: SELECT * FROM Customers WHERE CustomerID = 0\n"
          "  delay: 30000\n"
          "  result: StmtText nvarchar(max)\n");
    open();
    // Has to exist before Reload(), which does not return until the run ends. It waits until the
    // named statement is held and then presses Escape.
    TStopWhenHeld stop(HeldOn(script), QStringLiteral("SELECT * FROM Customers WHERE CustomerID = 0"),
                       PressEscape(window));
    EXPECT_EQ(MessagesDuring([this] { window->Reload(); }), QStringList{"処理を中断します。"});
    // An empty failure text means the statement was really held and the key was sent, so the
    // message above came from the break and not by chance.
    EXPECT_EQ(stop.Failure(), "");
    // The three Orders statements were finished before the held one, and their rows stay.
    EXPECT_EQ(window->lstCRUD->ItemCount(), 3);
    EXPECT_EQ(sentByTheWindow().last(), QStringLiteral("set showplan_all off"));
}

// A trace the matrix started would write files on the server until it
// restarts: closing the window stops and closes it.
TEST_F(CrudWindowTest, ClosingTheWindowStopsAndClosesItsTrace)
{
    open();
    EXPECT_EQ(MessagesDuring([this] { window->Trace()->StartCommand(); }), QStringList{"トレースを開始しました。"});
    ASSERT_TRUE(window->Trace()->Running());
    // The number is read before the close, as the window and its trace may be gone afterwards.
    const int id = window->Trace()->TraceID();
    script->ClearLog();
    EXPECT_TRUE(MessagesDuring([this] {
                    window->Close();
                    processEvents();
                }).isEmpty());
    // First stopped, then closed, each once and for this trace's own number.
    EXPECT_EQ(script->Statements().filter(QStringLiteral("sp_trace_setstatus")),
              (QStringList{TraceSession::StatusText(id, 0), TraceSession::StatusText(id, 2)}));
}

// A stop the server refuses keeps the trace known: 開始 is not offered over
// it, and closing the window says it still runs, naming it.
TEST_F(CrudWindowTest, ARefusedStopKeepsTheTraceAndTheExitTellsIt)
{
    open();
    MessagesDuring([this] { window->actStartTrace->trigger(); });
    ASSERT_TRUE(window->Trace()->Running());
    const int id = window->Trace()->TraceID();
    // The rule fits the stop, status 0, and not the closing call with 2. It is added after the
    // start, so the trace can begin normally.
    rules("rule contains: exec sp_trace_setstatus @trace_id, 0\n"
          "  error: 8189, 1, 14, 1, You do not have permission to run 'SP_TRACE_SETSTATUS'.\n");
    const QStringList stop = MessagesDuring([this] { window->actEndTrace->trigger(); });
    ASSERT_EQ(stop.size(), 1);
    EXPECT_TRUE(stop[0].contains("You do not have permission")) << stop[0].toStdString();
    // Lets the actions take their new state before it is looked at.
    processEvents();
    EXPECT_FALSE(window->actStartTrace->isEnabled());
    script->ClearLog();
    EXPECT_TRUE(MessagesDuring([this] { window->actStartTrace->trigger(); }).isEmpty());
    // The disabled action must send nothing: a second trace would replace the known number, and
    // the first could no longer be stopped from here.
    EXPECT_TRUE(script->Statements().filter(QStringLiteral("sp_trace_create")).isEmpty());

    const QStringList exit = MessagesDuring([this] {
        window->Close();
        processEvents();
    });
    ASSERT_EQ(exit.size(), 1);
    // The message carries the number, so the user can still stop the trace by other means once the
    // window is gone.
    EXPECT_TRUE(exit[0].startsWith(QStringLiteral("トレース（ID: %1）を停止できませんでした。").arg(id)))
        << exit[0].toStdString();
    // The stop is tried once more on closing. As it fails again, status 2 is not sent, since a
    // running trace cannot be closed.
    EXPECT_EQ(script->Statements().filter(QStringLiteral("sp_trace_setstatus")),
              QStringList{TraceSession::StatusText(id, 0)});
}

// The plan of a row is read in the matrix's database, where its statement
// ran, whatever the connection's database is.
TEST_F(CrudWindowTest, ThePlanOfARowIsReadInTheMatrixsDatabase)
{
    // SetUp in this fixture registers no window types, and this test is the one here that opens a
    // plan window from a row.
    RegisterStartupWindows();
    open();
    MessagesDuring([this] { window->Reload(); });
    ASSERT_GT(window->lstCRUD->ItemCount(), 0);
    window->lstCRUD->SetSelected(0, true);
    // The connection changes after the matrix was built. From here on the two databases differ, so
    // a plan that followed the connection would show.
    form->g_DataBase = QStringLiteral("InventoryDB");
    script->ClearLog();
    MessagesDuring([this] {
        window->actExplanExecute();
        processEvents();
    });
    const QStringList sent = script->Statements();
    // The plan batch holds the statement.
    qsizetype plan = -1;
    for (qsizetype i = 0; i < sent.size() && plan < 0; ++i)
        if (sent.at(i).contains(window->lstCRUD->Item(0).SubItem(4)))
            plan = i;
    // Greater than zero, not just found: at least one statement has to come before the plan for a
    // use line to be there.
    ASSERT_GT(plan, 0) << sent.join('\n').toStdString();
    EXPECT_TRUE(sent.mid(0, plan).filter(QStringLiteral("use [SalesDB]")).size() > 0) << sent.join('\n').toStdString();
    // A use line for the connection's new database before the plan would mean the statement was
    // read against the wrong tables, so none may be there.
    EXPECT_TRUE(sent.mid(0, plan).filter(QStringLiteral("use [InventoryDB]")).isEmpty());
}

TEST_F(CrudWindowTest, OnlyTheCheckedTablesGiveRows)
{
    open();
    // The asterisk stands for all tables, so it is taken off before a single one is checked.
    window->lstTable->item(0)->setCheckState(Qt::Unchecked);
    window->lstTable->item(1)->setCheckState(Qt::Checked); // Customers
    MessagesDuring([this] { window->Reload(); });
    // The trace still holds the Orders statements, but they touch no checked table and give no
    // row.
    EXPECT_EQ(matrix(), QStringList{"CUSTOMERS||*|||SELECT * FROM Customers WHERE CustomerID = 0"});
}

} // namespace
