// The result frame: its statement texts, the width file, the transaction
// rule, sorting, aggregates, editing commands and the cells it draws.
#include "gridtest.h"

#include "controls/rdata.h"
#include "core/zkoption.h"
#include "core/zksub_datetime.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_history.h"
#include "core/zksub_files.h"
#include "platform/rtl/exceptions.h"
#include "support/scripted/scriptedbackend.h"

#include <QCalendarWidget>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

// --- Texts ---------------------------------------------------------------------------

TEST(SortedStatement, Cases)
{
    // The sort is a one-based column number as text, and an empty one returns the statement
    // untouched. Trailing semicolons and blanks go before the clause is added, so "select * from
    // t;;" sorted by "2" becomes "select * from t\n ORDER BY 2". The clause starts on a new line
    // because a statement ending in a "--" comment would otherwise swallow it. An ORDER BY found
    // anywhere, even in a comment or a subquery, leaves the text exactly as it was, final
    // semicolon included.
    const struct
    {
        const char *name;
        QString sql;
        QString sort;
        bool desc;
        QString expected;
    } cases[] = {
        {"TwoSemicolonsBySecondColumn", "select * from t;;", "2", false, "select * from t\n ORDER BY 2"},
        {"BlanksBetweenSemicolons", "select * from t ; ;  \r\n", "2", false, "select * from t \n ORDER BY 2"},
        {"Descending", "select * from t\n", "1", true, "select * from t\n ORDER BY 1 DESC"},
        {"CommentLineStaysAComment", "select * from t -- all", "3", false, "select * from t -- all\n ORDER BY 3"},
        {"OrderByInAComment", "select * from t -- ORDER BY x", "1", false, "select * from t -- ORDER BY x"},
        {"OrderByAnyCase", "select * from t order by a;", "1", true, "select * from t order by a;"},
        {"OrderByInASubquery", "select * from (select top 5 * from t order by a) x", "1", false,
         "select * from (select top 5 * from t order by a) x"},
        {"NoSort", "select 1;", "", false, "select 1;"},
        {"SemicolonInsideKept", "select ';' from t", "1", false, "select ';' from t\n ORDER BY 1"},
    };
    // SCOPED_TRACE puts the case name into a failure message, since the cases share one assertion
    // line.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SortedStatement(c.sql, c.sort, c.desc), c.expected);
    }
}

// The first argument brings its own opening parenthesis, so the function adds the bracketed name,
// the closing parenthesis and the derived table around the trimmed statement.
TEST(AggregateStatement, BracketsTheFieldName)
{
    EXPECT_EQ(AggregateStatement("select sum(", "Order Date", "  select * from t  "),
              "select sum([Order Date]) from (select * from t) as dummy");
    // A closing bracket inside a name is doubled, as T-SQL quoting demands: a]b becomes [a]]b].
    // Undoubled, the name would end at its own bracket and the rest would be a syntax error.
    EXPECT_EQ(AggregateStatement("select max(", "a]b", "select 1 as [a]]b]"),
              "select max([a]]b]) from (select 1 as [a]]b]) as dummy");
    EXPECT_EQ(AggregateStatement("select count(", "id", "select id from t"),
              "select count([id]) from (select id from t) as dummy");
}

TEST(ColumnWidthKeyUsable, Cases)
{
    // A caption becomes the key of a "caption=width" line in an ini file. Brackets do no harm
    // there, even around the whole caption, and neither do blanks inside it or characters outside
    // ASCII.
    EXPECT_TRUE(ColumnWidthKeyUsable("name"));
    EXPECT_TRUE(ColumnWidthKeyUsable("x]"));
    EXPECT_TRUE(ColumnWidthKeyUsable("[x]"));
    EXPECT_TRUE(ColumnWidthKeyUsable("日付 (開始)"));
    // An equals sign would end the key early, a leading semicolon would turn the line into a
    // comment, a line break would split the entry and a blank caption leaves no key at all. Such
    // columns have to go without a stored width.
    EXPECT_FALSE(ColumnWidthKeyUsable("a=b"));
    EXPECT_FALSE(ColumnWidthKeyUsable(";note"));
    EXPECT_FALSE(ColumnWidthKeyUsable("two\nlines"));
    EXPECT_FALSE(ColumnWidthKeyUsable("  "));
}

// --- Cell looks ---------------------------------------------------------------------------

TEST_F(GridTest, DataCellLookByTypeAndMode)
{
    // One record with a field for each drawing case. The indexes used below follow this order: 0
    // int, 1 decimal, 2 short nvarchar, 3 nvarchar of unlimited length, 4 varbinary, 5 an int
    // holding NULL, 6 float.
    Open({DescribeColumn("i", "int"), DescribeColumn("d", "decimal", 0, 10, 2), DescribeColumn("s", "nvarchar", 10),
          DescribeColumn("m", "nvarchar", -1), DescribeColumn("b", "varbinary", -1), DescribeColumn("n", "int"),
          DescribeColumn("f", "float")},
         {{7, "0.50", "abc", "memo", QByteArray("\xab\xcd", 2), QVariant(), 0.5}}, false);
    // Mode -1 asks for the record grid's look and 1 to 3 are the DataShowMode values of the
    // transposed grid. The own flag says that the frame draws the cell itself instead of leaving
    // it to the grid.
    auto look = [&](int field, int mode, bool showNull = true) {
        return DataCellLook(query.Fields(field), mode, showNull);
    };
    // The record grid.
    EXPECT_TRUE(look(0, -1).own);
    EXPECT_EQ(look(0, -1).alignment, taRightJustify);
    EXPECT_EQ(look(1, -1).text, "0.50");
    EXPECT_FALSE(look(2, -1).own) << "nvarchar keeps the grid's drawing";
    EXPECT_TRUE(look(3, -1).own);
    EXPECT_EQ(look(3, -1).alignment, taLeftJustify);
    EXPECT_TRUE(look(4, -1).own);
    // The bytes AB CD give hexadecimal letters, so comparing the text with its upper-case form
    // would expose lower-case digits.
    EXPECT_EQ(look(4, -1).text, look(4, -1).text.toUpper());
    EXPECT_TRUE(look(5, -1).nullText);
    EXPECT_EQ(look(5, -1).text, "(NULL)");
    // The NULL marker is aligned left although the column is an int, whose values go right as
    // field 0 shows. The alignment follows what is drawn, not the column type alone.
    EXPECT_EQ(look(5, -1).alignment, taLeftJustify);
    EXPECT_FALSE(look(5, -1, false).nullText);
    EXPECT_EQ(look(6, -1).text.left(2), "0.") << "a number never starts with its decimal point";
    // The transposed grid by DataShowMode.
    for (int f = 0; f < 7; ++f) {
        // Modes 1 and 2 force one alignment on the whole record, so the loop also takes in the
        // NULL and the binary field.
        SCOPED_TRACE(f);
        EXPECT_TRUE(look(f, 1).own);
        EXPECT_EQ(look(f, 1).alignment, taLeftJustify);
        EXPECT_TRUE(look(f, 2).own);
        EXPECT_EQ(look(f, 2).alignment, taRightJustify);
    }
    // In mode 3 the binary field is still drawn by the frame and aligned right, while a plain int
    // and a NULL are left to the grid.
    EXPECT_TRUE(look(4, 3).own);
    EXPECT_EQ(look(4, 3).alignment, taRightJustify);
    EXPECT_FALSE(look(5, 3).own);
    EXPECT_FALSE(look(0, 3).own);
}

// --- The frame on the scripted backend ---------------------------------------------------

const char *const kRules = R"(
rule exact: select * from dbo.people;;
  result: id int, name nvarchar(20), ver timestamp
  row: 1, N'一郎', 0x00000000000007D1
  row: 2, N'二郎', 0x00000000000007D2

rule exact: select * from dbo.people ORDER BY 2
  result: id int, name nvarchar(20), ver timestamp
  row: 2, N'二郎', 0x00000000000007D2
  row: 1, N'一郎', 0x00000000000007D1

rule exact: select * from dbo.people ORDER BY 2 DESC
  result: id int, name nvarchar(20), ver timestamp
  row: 1, N'一郎', 0x00000000000007D1
  row: 2, N'二郎', 0x00000000000007D2

rule exact: select * from dbo.people order by id
  result: id int, name nvarchar(20)
  row: 1, N'一郎'

rule regex: ^select \* from dbo\.docs\s+ORDER BY 1$
  error: 306, 2, 16, 1, The text, ntext, and image data types cannot be compared or sorted.

rule contains: from dbo.people where id > @P1 ORDER BY 2
  result: id int, name nvarchar(20)
  row: 5, N'五郎'

rule contains: from dbo.people where id > @P1
  result: id int, name nvarchar(20)
  row: 4, N'四郎'

rule exact: select count([name]) from (select * from dbo.people) as dummy
  result: c int
  row: 0

rule exact: select sum([id]) from (select * from dbo.people) as dummy
  result: s int
  row: NULL

rule exact: select sum([Order ]]Date]) from (select 1234.5 as [Order ]]Date]) as dummy
  result: s decimal(10,1)
  row: 1234.5

rule exact: select 1234.5 as [Order ]]Date]
  result: [Order ]]Date] decimal(10,1)
  row: 1234.5

rule exact: select * from dbo.wide
  result: a int, b int
  row: 1, 2

rule exact: select * from dbo.marks
  result: id int, [a=b] int, [x]]] int, name nvarchar(20)
  row: 1, 2, 3, N'x'

rule exact: select * from dbo.emoji
  result: [a😀] int, [a𠮷] int
  row: 1, 2

rule exact: select * from dbo.nulls
  result: id int, note nvarchar(20), amount decimal(10,2)
  row: 1, NULL, .5
  row: 2, N'二', 1.5
  row: 3, N'三', 2.5
)";

// Stands in for the window that hosts the frame. The frame asks it for its kind, which decides
// about width files, key titles and comment titles, and for the comment of a column.
class Owner
    : public QObject
    , public IzkDataFrameOwner
{
public:
    explicit Owner(TzkDataOwnerKind kind)
        : m_kind(kind)
    {
    }
    TzkDataOwnerKind DataOwnerKind() const override { return m_kind; }
    bool DataColumnComment(const QString &fieldName, QString &comment) const override
    {
        // Returning false leaves the comment argument untouched, and the title then keeps the
        // field name. Having a comment for one column alone lets a test see both outcomes in the
        // same result.
        if (fieldName != QLatin1String("name"))
            return false;
        comment = QStringLiteral("氏名");
        return true;
    }

private:
    TzkDataOwnerKind m_kind;
};

// Each test gets a fresh script, connection and temporary folder. Make builds a closed frame on
// that connection, OpenFrame runs a statement through it, and Batches tells what reached the
// scripted server.
class FrameTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // The options are one global object shared by the whole test program, so the fixture
        // copies them here and puts the copy back in TearDown.
        saved = zkOption;
        ASSERT_TRUE(dir.isValid());
        // File names are appended to TempDir without a separator, so the trailing slash is needed.
        // The folder itself is not created here; tests that place a file in it beforehand call
        // mkpath first.
        zkOption.TempDir = dir.filePath(QStringLiteral("temp/"));
        zkOption.UpdateMode = true;
        zkOption.AutoTran = false;
        // With 2 a width file without a mark is read as UTF-8. Tests that need SHIFT-JIS reading
        // set 0 themselves.
        zkOption.Encoding = 2;
        script = std::make_shared<TScript>();
        QString error;
        ASSERT_TRUE(script->LoadFile(ZK_FIXTURES_DIR "/editing.rules", &error)) << error.toStdString();
        // The rules above are added to those of the shared fixture file, so a statement may be
        // answered from either source.
        ASSERT_TRUE(script->LoadText(QString::fromUtf8(kRules), "frame", &error)) << error.toStdString();
        // The scope has to exist before con.Open() below, because it is what directs the
        // connection to the script.
        scope = std::make_unique<TScriptedScope>(script);
        con.Params().SetValue("User_Name", "sa");
        con.Params().SetValue("Database", "Sales");
        con.Open();
    }
    void TearDown() override
    {
        // The frame holds a plain pointer to its owner, so it goes first. It also goes before the
        // options are restored, so that it still finds the test's settings while it is torn down.
        frame.reset();
        owner.reset();
        zkOption = saved;
    }

    TfraData *Make(TzkDataOwnerKind kind = dokOther)
    {
        owner = std::make_unique<Owner>(kind);
        // For dokOther the frame gets no owner at all, which covers the case of a result shown
        // outside the table and view editors.
        frame = std::make_unique<TfraData>(kind == dokOther ? nullptr : owner.get());
        frame->resize(640, 300);
        frame->qryData->SetConnection(&con);
        return frame.get();
    }
    void OpenFrame(const QString &sql)
    {
        // SetSQL also forgets an earlier sort, Prepare hands the statement to the query and Open
        // runs it. A test that binds parameters replaces the middle step with its own calls on
        // qryData.
        frame->SetSQL(sql);
        frame->Prepare();
        frame->Open();
    }
    QStringList Batches() const
    {
        QStringList list;
        // Plain batches and remote procedure calls are both kept, in the order they were sent, so
        // callers can check positions as well as presence. Other kinds of log entries are skipped.
        for (const TScriptEntry &e : script->Log()) {
            if (e.kind == TScriptEntry::Batch || e.kind == TScriptEntry::Rpc)
                list << e.text;
        }
        return list;
    }

    TzkOption saved;
    QTemporaryDir dir;
    std::shared_ptr<TScript> script;
    // Members are destroyed from the bottom up, so the connection declared after the scope is gone
    // before the scope ends.
    std::unique_ptr<TScriptedScope> scope;
    TFDConnection con;
    std::unique_ptr<Owner> owner;
    std::unique_ptr<TfraData> frame;
};

TEST_F(FrameTest, CreatedClosedWithRecordGridShown)
{
    Make();
    // GridType is true for the record grid, one row per record, and false for the transposed grid,
    // one row per field.
    EXPECT_TRUE(frame->GridType());
    EXPECT_FALSE(frame->grdData1->isHidden());
    EXPECT_TRUE(frame->grdData2->isHidden());
    EXPECT_TRUE(frame->btnUpdate->isChecked());
    EXPECT_FALSE(frame->btnComHeader->isEnabled()) << "only the table and view editors show comments";
    // These commands need an open result, and nothing has been opened yet.
    for (QToolButton *b : {frame->btnExcel, frame->btnCSV, frame->btnIns, frame->btnDel, frame->btnFirst})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    // Both grids hang on the same data source, so switching between them needs no second query and
    // keeps the current record.
    EXPECT_EQ(frame->grdData2->DataSource(), frame->dsrTableData);
    EXPECT_EQ(frame->grdData1->DataSource(), frame->dsrTableData);
    Make(dokView);
    EXPECT_TRUE(frame->btnComHeader->isEnabled());
}

TEST_F(FrameTest, EditableResultEnablesRecordCommands)
{
    Make();
    OpenFrame("select * from dbo.people");
    // Being writable takes a result that can be traced back to its table and an edit switch that
    // is on, which SetUp arranges through UpdateMode.
    EXPECT_TRUE(frame->ResultWritable());
    EXPECT_TRUE(frame->btnIns->isEnabled());
    EXPECT_TRUE(frame->mnuPaste->isEnabled());
    EXPECT_TRUE(frame->btnExcel->isEnabled());
    EXPECT_TRUE(frame->grdData1->Options().Has(dgEditing));

    Make();
    // A join of two tables opens read only: commands that change records go off, while copying,
    // which only reads, stays on.
    OpenFrame("select id, name from dbo.people p join dbo.docs d on d.id = p.id");
    EXPECT_FALSE(frame->ResultWritable());
    EXPECT_FALSE(frame->btnDel->isEnabled());
    EXPECT_TRUE(frame->btnCopy->isEnabled());
}

TEST_F(FrameTest, TitleClickSortsThenReverses)
{
    Make();
    OpenFrame("select * from dbo.people;;");
    // Emptying the log here makes sure that the sorted batch found below was sent by the click and
    // not by the first open.
    script->ClearLog();
    // Items counts from 0 while ORDER BY counts from 1, so a click on item 1 must give the sort
    // "2".
    frame->grdData1TitleClick(frame->grdData1->Columns()->Items(1));
    EXPECT_EQ(frame->Sort(), "2");
    EXPECT_FALSE(frame->Desc());
    EXPECT_EQ(frame->qryData->SQL(), "select * from dbo.people\n ORDER BY 2");
    EXPECT_TRUE(Batches().contains("select * from dbo.people\n ORDER BY 2"));
    // The scripted ascending answer starts with id 2 and the descending one with id 1, so the
    // first record tells which statement was really run.
    EXPECT_EQ(frame->qryData->Fields(0)->AsInteger(), 2);
    frame->grdData1TitleClick(frame->grdData1->Columns()->Items(1));
    EXPECT_TRUE(frame->Desc());
    EXPECT_EQ(frame->qryData->Fields(0)->AsInteger(), 1);
    // Writing SQL forgets the sort.
    frame->SetSQL("select * from dbo.people");
    EXPECT_TRUE(frame->Sort().isEmpty());
}

TEST_F(FrameTest, StatementWithOrderByKeepsItsOrderButRemembersTheClick)
{
    Make();
    OpenFrame("select * from dbo.people order by id");
    // SortedStatement returns a text that has its own ORDER BY unchanged, so the click only
    // records the sort. The second click relies on that record to turn the direction round, and
    // the result has to stay open both times.
    frame->grdData1TitleClick(frame->grdData1->Columns()->Items(0));
    EXPECT_EQ(frame->qryData->SQL(), "select * from dbo.people order by id");
    EXPECT_EQ(frame->Sort(), "1");
    frame->grdData1TitleClick(frame->grdData1->Columns()->Items(0));
    EXPECT_TRUE(frame->Desc());
    EXPECT_TRUE(frame->qryData->Active());
}

TEST_F(FrameTest, FailedSortWarnsAndReopensUnsorted)
{
    // The common rules only answer the sorted form of this statement, with server error 306. The
    // unsorted form is added here so that both the first open and the reopening after the failure
    // succeed.
    script->LoadText("rule exact: select * from dbo.docs\n  result: body ntext\n  row: N'x'\n");
    Make();
    OpenFrame("select * from dbo.docs");
    QString text;
    // The answer must be set up before the click, because the message appears while the handler is
    // still running. The text is captured for the comparison below.
    AnswerMessage(IDOK, &text);
    frame->grdData1TitleClick(frame->grdData1->Columns()->Items(0));
    EXPECT_EQ(text, "ntext、text、image、geography、geometry、および xml 型の列は、ORDER BY 句では使用できません。");
    // After the failure the sort is cleared before the plain statement is run again. If it were
    // kept, the next open would repeat the same error.
    EXPECT_TRUE(frame->Sort().isEmpty());
    EXPECT_TRUE(frame->qryData->Active());
    EXPECT_EQ(frame->qryData->SQL(), "select * from dbo.docs");
}

TEST_F(FrameTest, SortKeepsBindValues)
{
    Make();
    // As the SQL window does: it prepares the query itself.
    const QString sql = "select * from dbo.people where id > :ID";
    // The statement goes to the frame, which builds the sorted text from it, and to the query,
    // which has to know the parameter before a value can be bound. OpenFrame is not used, as its
    // Prepare step would come between binding and opening.
    frame->SetSQL(sql);
    frame->qryData->SetSQL(sql);
    frame->qryData->ParamByName("ID").SetAsInteger(3);
    frame->Open();
    EXPECT_EQ(frame->qryData->Fields(0)->AsInteger(), 4);
    script->ClearLog();
    frame->SortByColumn("2", false);
    // The sorted statement answers with id 5 and the plain one with id 4, so this shows that the
    // new text was run.
    EXPECT_EQ(frame->qryData->Fields(0)->AsInteger(), 5);
    EXPECT_EQ(frame->qryData->ParamByName("ID").AsInteger(), 3);
    const QStringList lines = script->LogLines();
    // Putting a new text into the query could drop its parameters. The log must hold one line with
    // both the sort and the value 3, which shows that the value was sent and not merely kept in
    // the query.
    EXPECT_TRUE(lines.filter("ORDER BY 2").filter("= 3").size() == 1) << lines.join("\n").toStdString();
}

TEST_F(FrameTest, TransactionRule)
{
    // AutoTran off: a transaction the layer started is committed by an open.
    Make();
    // Started through the connection object, so the layer knows the transaction as its own and the
    // next open may end it.
    con.StartTransaction();
    script->ClearLog();
    OpenFrame("select * from dbo.people order by id");
    EXPECT_TRUE(Batches().contains("COMMIT TRANSACTION")) << Batches().join("\n").toStdString();
    EXPECT_FALSE(con.InTransaction());

    // A user's own BEGIN TRAN is not the layer's: it stays open.
    TFDQuery user;
    user.SetConnection(&con);
    // SetUserSql marks the text as typed by the user. A transaction begun this way counts as the
    // user's work, and an open must not commit it.
    user.SetUserSql(true);
    user.ExecSQL("begin tran");
    script->ClearLog();
    frame->Open();
    EXPECT_FALSE(Batches().contains("COMMIT TRANSACTION"));
    EXPECT_TRUE(con.InTransaction());

    // AutoTran on: the session's begins ahead of the open's statement, once,
    // and nothing is committed.
    user.ExecSQL("commit");
    zkOption.AutoTran = true;
    // The frame reads the option and the connection has a switch of its own, so both are set to
    // put the session into this mode.
    con.SetAutoTran(true);
    script->ClearLog();
    frame->Open();
    frame->Open();
    // Two opens share one transaction: the first begins it ahead of its statement, and the second
    // finds it already running and sends no further BEGIN.
    EXPECT_EQ(Batches().count("BEGIN TRANSACTION"), 1) << Batches().join("\n").toStdString();
    EXPECT_EQ(Batches().indexOf("BEGIN TRANSACTION"), 0) << Batches().join("\n").toStdString();
    EXPECT_FALSE(Batches().contains("COMMIT TRANSACTION"));
    EXPECT_TRUE(con.InTransaction());
    // Ends the transaction while the connection is still in automatic mode, then takes that mode
    // off again.
    con.Rollback();
    con.SetAutoTran(false);
}

TEST_F(FrameTest, AggregatesBracketTheNameAndReport)
{
    Make();
    OpenFrame("select * from dbo.people");
    frame->popColumnPopup();
    // Opening the menu picks the column by itself, so the choice made by the test has to come
    // afterwards.
    frame->SelectedColumn = frame->grdData1->Columns()->Items(1);
    QString text;
    AnswerMessage(IDOK, &text);
    frame->mnuCountClick();
    // A count of 0 is a proper result and is reported as a number, unlike the NULL sum below.
    EXPECT_EQ(text, "[name]列の件数 = 0");

    frame->SelectedColumn = frame->grdData1->Columns()->Items(0);
    AnswerMessage(IDOK, &text);
    // SUM over no values gives NULL. The command then says that there are no records and raises
    // EAbort, which stops the action without a second message.
    EXPECT_THROW(frame->mnuSumClick(), EAbort);
    EXPECT_EQ(text, "レコードがありません");

    AnswerMessage(IDOK, &text);
    // The rules above have no average statement, so the query fails. The command turns that into a
    // message of its own and lets no exception out.
    frame->mnuAverageClick();
    EXPECT_EQ(text, "集計情報を求めることができません。");

    Make();
    // The column is really named "Order ]Date". The statement needs the bracket doubled, while the
    // message shows the name as it is and the sum with a thousands separator.
    OpenFrame("select 1234.5 as [Order ]]Date]");
    frame->popColumnPopup();
    AnswerMessage(IDOK, &text);
    frame->mnuSumClick();
    EXPECT_EQ(text, "[Order ]Date]列の合計 = 1,234.5");
}

// A right click on a title the current cell is not in.
TEST_F(FrameTest, AggregatesActOnTheRightClickedTitle)
{
    Make();
    // The headers have usable section positions only once the frame is shown and laid out, and the
    // clicks below are computed from them.
    frame->show();
    OpenFrame("select * from dbo.people");
    QApplication::processEvents();
    auto rightClick = [&](QHeaderView *header, int section) {
        // Aims at the middle of the section, along the header's own direction, so that no resize
        // handle at a border is hit.
        const int at = header->sectionViewportPosition(section) + header->sectionSize(section) / 2;
        const QPoint local = header->orientation() == Qt::Horizontal ? QPoint(at, header->height() / 2)
                                                                     : QPoint(header->width() / 2, at);
        QContextMenuEvent event(QContextMenuEvent::Mouse, local, header->mapToGlobal(local));
        QApplication::sendEvent(header, &event);
        // Closes the menu that the event opened, so that it does not stay up over the next step.
        // The column chosen by the click has to outlast this.
        frame->popColumn->hide();
    };
    QString text;
    for (bool transposed : {false, true}) {
        SCOPED_TRACE(transposed);
        if (transposed) {
            frame->btnGridTypeClick();
            QApplication::processEvents();
            // The current cell is put on field 0 and the click goes to section 1. A command that
            // used the current cell would report "id" instead of "name". In the transposed grid
            // the field names stand in the vertical header.
            frame->grdData2->SetSelectedIndex(0);
            rightClick(frame->grdData2->verticalHeader(), 1);
        } else {
            frame->grdData1->SetSelectedIndex(0);
            rightClick(frame->grdData1->horizontalHeader(), 1);
        }
        AnswerMessage(IDOK, &text);
        frame->mnuCountClick();
        EXPECT_EQ(text, "[name]列の件数 = 0");
    }
    // The menu key keeps to the current column, wherever the mouse is.
    frame->btnGridTypeClick();
    frame->grdData1->SetSelectedIndex(1);
    QHeaderView *header = frame->grdData1->horizontalHeader();
    // The event's position lies over section 0 while the current column is 1, so a handler that
    // looked at the position would pick the wrong column.
    const QPoint local(header->sectionViewportPosition(0) + 5, header->height() / 2);
    QContextMenuEvent key(QContextMenuEvent::Keyboard, local, header->mapToGlobal(local));
    QApplication::sendEvent(header, &key);
    frame->popColumn->hide();
    EXPECT_EQ(frame->SelectedColumn, frame->grdData1->Columns()->Items(1));
}

TEST_F(FrameTest, ColumnWidthsReadAndWrittenForTables)
{
    Make(dokTable);
    frame->SetDBName("SRV.Sales");
    frame->SetTableName("dbo.people");
    // The name joins database and object with dots under TempDir: "SRV.Sales" and "dbo.people"
    // give "SRV.Sales.dbo.people.ini".
    const QString file = ColumnWidthFileName("SRV.Sales", "dbo.people");
    EXPECT_EQ(file, zkOption.TempDir + "SRV.Sales.dbo.people.ini");
    QDir().mkpath(zkOption.TempDir);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The stored 0 for id is no usable width, so that column gets an automatic one, whereas
        // 400 for name has to be honoured. The WHERE section belongs to another feature and has to
        // survive the update.
        f.write(
            "\xEF\xBB\xBF[WHERE]\r\n00=id > 1\r\n[COLWIDTH_V]\r\nid=0\r\nname=400\r\n[COLWIDTH_H]\r\n(ALL)=150\r\n");
    }
    OpenFrame("select * from dbo.people");
    // Automatic widths are capped at DataColWidthV characters, measured here with the letter A in
    // the grid's font.
    const int limit = QFontMetrics(frame->grdData1->font()).horizontalAdvance(QString(zkOption.DataColWidthV, 'A'));
    TDBGridColumns *columns = frame->grdData1->Columns();
    EXPECT_LE(columns->Items(0)->Width(), limit);
    EXPECT_GT(columns->Items(1)->Width(), limit) << "a stored width above the limit is kept";
    // Widths are compared with some tolerance, since what the grid reports may differ by a few
    // pixels from what was stored.
    EXPECT_NEAR(columns->Items(1)->Width(), 400, 10);
    EXPECT_EQ(frame->grdData2->DefaultColWidth(), 150);

    columns->Items(0)->SetWidth(77);
    {
        // Another window on the same table stored its widths meanwhile: what
        // this one did not change is not written over.
        TzkIniFile other(file, GetFileEncoding());
        // Name and (ALL) change in the file after this frame has read it as 400 and 150. If
        // closing wrote back everything the frame knows, these newer values would be lost.
        other.WriteString("COLWIDTH_V", "name", "250");
        other.WriteString("COLWIDTH_H", "(ALL)", "120");
        other.UpdateFile();
    }
    // Closing the result is what stores the widths. Only id was changed here, so id becomes about
    // 77 while name stays 250 and (ALL) stays 120.
    frame->qryData->Close();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(bytes.contains("[WHERE]\r\n00=id > 1")) << "the WHERE history stays";
    EXPECT_TRUE(bytes.contains("(ALL)=120"));
    const TzkIniFile ini(file, GetFileEncoding());
    EXPECT_NEAR(ini.ReadString("COLWIDTH_V", "id", "").toInt(), 77, 8);
    EXPECT_EQ(ini.ReadString("COLWIDTH_V", "name", ""), "250");
}

// A width file from before in another encoding holds the user's widths and
// the object's WHERE history: closing the result leaves it byte for byte and
// says so once, and the result closes all the same. Read in its own
// encoding the file is updated.
TEST_F(FrameTest, AWidthFileThatCannotBeReadIsNeverReplaced)
{
    Make(dokTable);
    frame->SetDBName("SRV.Sales");
    frame->SetTableName("dbo.people");
    const QString file = ColumnWidthFileName("SRV.Sales", "dbo.people");
    QDir().mkpath(zkOption.TempDir);
    // SHIFT-JIS bytes without a mark. They are not valid UTF-8, so with Encoding 2 the file cannot
    // be read.
    const QByteArray sjis("[WHERE]\r\n00=\x96\xBC\x91\x4F = 1\r\n[COLWIDTH_V]\r\nname=400\r\n"); // 名前 = 1
    // An unopened file yields a visible marker instead of an empty array, so a deleted file shows
    // up as such in a failed comparison.
    const auto bytes = [&file] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
    };
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(sjis);
    }
    // The result is opened and closed twice, yet a single message may appear, so the frame has to
    // remember that it has already told the user about this file.
    const QStringList shown = MessagesDuring([&] {
        for (int i = 0; i < 2; ++i) {
            OpenFrame("select * from dbo.people");
            frame->qryData->Close();
        }
    });
    EXPECT_EQ(shown, QStringList{"ファイル \"" + file
                                 + "\" は UTF-8 として読めない文字を含んでいます。\n"
                                   "このファイルは書き換えずにそのまま残しました。"});
    EXPECT_FALSE(frame->qryData->Active());
    EXPECT_EQ(bytes(), sjis);

    // With 0 the same bytes are read as SHIFT-JIS, so the stored width takes effect. On closing
    // the file is rewritten as UTF-8 with its mark, and the WHERE text is converted rather than
    // copied as bytes.
    zkOption.Encoding = 0;
    OpenFrame("select * from dbo.people");
    EXPECT_NEAR(frame->grdData1->Columns()->Items(1)->Width(), 400, 10);
    frame->qryData->Close();
    EXPECT_TRUE(bytes().startsWith("\xEF\xBB\xBF[WHERE]\r\n00=" + QStringLiteral("名前 = 1").toUtf8() + "\r\n"))
        << bytes().toStdString();
}

TEST_F(FrameTest, AwkwardCaptionsNeverCorruptTheWidthFile)
{
    Make(dokView);
    frame->SetDBName("SRV.Sales");
    frame->SetTableName("dbo.marks");
    OpenFrame("select * from dbo.marks");
    frame->qryData->Close();
    const QString file = ColumnWidthFileName("SRV.Sales", "dbo.marks");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // A line such as "a=b=60" would be read back as key "a" with the value "b=60". The column a=b
    // is therefore left out, while the captions x] and name are stored as usual.
    EXPECT_FALSE(text.contains("a=b=")) << text.toStdString();
    const TzkIniFile ini(file, GetFileEncoding());
    EXPECT_GT(ini.ReadString("COLWIDTH_V", "x]", "").toInt(), 0) << text.toStdString();
    EXPECT_GT(ini.ReadString("COLWIDTH_V", "name", "").toInt(), 0);
    // Reading "a" must give the default, which shows that no part of the unusable caption ended up
    // as a key.
    EXPECT_EQ(ini.ReadString("COLWIDTH_V", "a", "none"), "none");
}

// Captions SHIFT-JIS cannot hold keep widths of their own: the file is
// UTF-8 with its mark whatever the Encoding option.
TEST_F(FrameTest, CaptionsKeepTheirWidthsUnderEveryEncoding)
{
    // Neither the emoji nor the rare kanji exists in SHIFT-JIS. Replaced by a common substitute
    // character, both captions would become one key and the two columns would share a width.
    zkOption.Encoding = 0;
    Make(dokTable);
    frame->SetDBName("SRV.Sales");
    frame->SetTableName("dbo.emoji");
    OpenFrame("select * from dbo.emoji");
    TDBGridColumns *columns = frame->grdData1->Columns();
    // Two clearly different widths, further apart than the tolerance of 8 used below, so that a
    // mix-up of the columns cannot pass.
    columns->Items(0)->SetWidth(61);
    columns->Items(1)->SetWidth(97);
    frame->qryData->Close();
    const QString file = ColumnWidthFileName("SRV.Sales", "dbo.emoji");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF[COLWIDTH_V]\r\n"));
    EXPECT_TRUE(QString::fromUtf8(bytes).contains(QStringLiteral("a😀="))) << bytes.toStdString();
    // The mark at the start of the file decides how it is read, so both option values have to
    // bring back the same widths.
    for (int encoding : {0, 2}) {
        SCOPED_TRACE(encoding);
        zkOption.Encoding = encoding;
        OpenFrame("select * from dbo.emoji");
        EXPECT_NEAR(columns->Items(0)->Width(), 61, 8);
        EXPECT_NEAR(columns->Items(1)->Width(), 97, 8);
        frame->qryData->Close();
    }
}

TEST_F(FrameTest, ManyColumnsAndOtherOwnersNeverTouchTheFile)
{
    QStringList columns, values;
    // The rule is built in code because it needs 120 columns. With that many, a table editor
    // stores no widths, and closing must not create a file.
    for (int i = 1; i <= 120; ++i) {
        columns << QStringLiteral("c%1 int").arg(i);
        values << QString::number(i);
    }
    script->LoadText("rule exact: select * from dbo.many\n  result: " + columns.join(", ")
                     + "\n  row: " + values.join(", ") + "\n");
    Make(dokTable);
    frame->SetDBName("SRV.Sales");
    frame->SetTableName("dbo.many");
    OpenFrame("select * from dbo.many");
    frame->qryData->Close();
    EXPECT_FALSE(QFile::exists(ColumnWidthFileName("SRV.Sales", "dbo.many")));

    // A frame without an editor behind it stores nothing either, even though database and table
    // names are set and the result is narrow.
    Make(dokOther);
    frame->SetDBName("SRV.Sales");
    frame->SetTableName("dbo.wide");
    OpenFrame("select * from dbo.wide");
    frame->qryData->Close();
    EXPECT_FALSE(QFile::exists(ColumnWidthFileName("SRV.Sales", "dbo.wide")));
}

TEST_F(FrameTest, EditSwitchOnReadOnlyResultWarns)
{
    zkOption.UpdateMode = false;
    Make();
    OpenFrame("select id, name from dbo.people p join dbo.docs d on d.id = p.id");
    EXPECT_FALSE(frame->btnUpdate->isChecked());
    QString text;
    AnswerMessage(IDOK, &text);
    // A real click flips the button before its handler runs. The test calls the handler directly,
    // so it has to flip the button itself.
    frame->btnUpdate->setChecked(true);
    frame->btnUpdateClick();
    EXPECT_EQ(text, "この結果セットには書き込み出来ません。");
    // The handler sets the switch back, so the button does not claim an edit mode that the result
    // cannot offer.
    EXPECT_FALSE(frame->btnUpdate->isChecked());
    EXPECT_FALSE(frame->grdData1->Options().Has(dgEditing));
}

TEST_F(FrameTest, EditSwitchReopensEditable)
{
    zkOption.UpdateMode = false;
    Make();
    OpenFrame("select * from dbo.people");
    // The table could be edited, but a result opened with the switch off is not writable. Turning
    // the switch on therefore has to open the statement again.
    EXPECT_FALSE(frame->ResultWritable());
    EXPECT_FALSE(frame->grdData1->Options().Has(dgEditing));
    frame->btnUpdate->setChecked(true);
    frame->btnUpdateClick();
    EXPECT_TRUE(frame->ResultWritable());
    EXPECT_TRUE(frame->grdData1->Options().Has(dgEditing));
}

TEST_F(FrameTest, CtrlZeroClearsOnlyWhileEditing)
{
    Make();
    OpenFrame("select * from dbo.people");
    frame->grdData1->SetSelectedIndex(1);
    int key = Qt::Key_0;
    // Only the button changes here, without its handler, so the result itself stays writable. The
    // key handler must look at the switch and not just at the query.
    frame->btnUpdate->setChecked(false);
    frame->grdData1KeyDown(key, Qt::ControlModifier);
    EXPECT_FALSE(frame->qryData->Fields(1)->IsNull());
    EXPECT_EQ(frame->qryData->State(), dsBrowse);

    frame->btnUpdate->setChecked(true);
    key = Qt::Key_0;
    // The zero on the number pad comes with an extra modifier, which must not keep the shortcut
    // from being recognised.
    frame->grdData1KeyDown(key, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_TRUE(frame->qryData->Fields(1)->IsNull());
    // The key clears the field in an edit that is still pending. Nothing is posted, so Cancel
    // below takes it back.
    EXPECT_EQ(frame->qryData->State(), dsEdit);
    frame->qryData->Cancel();
}

TEST_F(FrameTest, DeleteWithNoRecordAborts)
{
    // The answer has columns but no rows, so the result is open without a current record. Deleting
    // then has to stop with EAbort instead of acting on a missing row.
    script->LoadText("rule exact: select * from dbo.people where 1 = 0\n  result: id int, name nvarchar(20), ver "
                     "timestamp\n");
    Make();
    OpenFrame("select * from dbo.people where 1 = 0");
    EXPECT_THROW(frame->btnDelClick(), EAbort);
}

TEST_F(FrameTest, DeletingSelectedRecordsGoesFromTheLastAndRereads)
{
    script->LoadText("rule exact: select * from dbo.five\n  result: id int\n  row: 1\n  row: 2\n  row: 3\n"
                     "  row: 4\n  row: 5\n");
    Make();
    OpenFrame("select * from dbo.five");
    QList<int> deleted;
    // The handler takes the place of the DELETE statement and notes the id, so the order of the
    // deletions can be checked without a server.
    frame->qryData->SetDeleteHandler(
        [&deleted](TFDQuery *q, TRecordId r) { deleted << q->Fields(0)->ValueAt(r).toInt(); });
    for (int recNo : {2, 4, 5}) {
        // Selecting works on the current record, so the query is moved to a record before it is
        // marked.
        frame->qryData->SetRecNo(recNo);
        frame->grdData1->SelectedRows()->SetCurrentRowSelected(true);
    }
    const quint64 generation = frame->qryData->Generation();
    QString text;
    AnswerMessage(IDOK, &text);
    frame->btnDelClick();
    EXPECT_EQ(text, "レコードを削除しますか？");
    // The records were marked as 2, 4, 5 and are deleted as 5, 4, 2. Going from the end keeps the
    // positions of the remaining ones valid, as removing a row shifts only those after it.
    EXPECT_EQ(deleted, (QList<int>{5, 4, 2}));
    EXPECT_GT(frame->qryData->Generation(), generation) << "the result is read anew";
    EXPECT_TRUE(frame->qryData->Active());

    deleted.clear();
    frame->qryData->SetDeleteHandler([&deleted](TFDQuery *, TRecordId r) { deleted << int(r); });
    // Cancelling the question must leave the handler uncalled.
    AnswerMessage(IDCANCEL, &text);
    frame->btnDelClick();
    EXPECT_TRUE(deleted.isEmpty());
}

TEST_F(FrameTest, CommentTitlesFromTheOwner)
{
    Make(dokTable);
    OpenFrame("select * from dbo.people");
    // The button works as a toggle: the first call puts comments into the titles and the second
    // brings back the field names. A column without a comment, such as id, keeps its name
    // throughout.
    frame->btnComHeaderClick();
    EXPECT_EQ(frame->grdData1->Columns()->Items(1)->Title()->Caption(), "氏名");
    EXPECT_EQ(frame->grdData1->Columns()->Items(0)->Title()->Caption(), "id");
    frame->btnComHeaderClick();
    EXPECT_EQ(frame->grdData1->Columns()->Items(1)->Title()->Caption(), "name");
}

TEST_F(FrameTest, PrimaryOnlyForTheTableEditor)
{
    Make(dokView);
    frame->SetPrimary({"id"});
    // For a view the key list is dropped when it is set, so no title can be marked later.
    EXPECT_TRUE(frame->Primary().isEmpty());
    Make(dokTable);
    frame->SetPrimary({"id"});
    EXPECT_EQ(frame->Primary(), QStringList{"id"});
    frame->show();
    OpenFrame("select * from dbo.people");
    // grab() forces a paint, after which the title colours can be read.
    frame->grdData1->grab();
    EXPECT_EQ(frame->grdData1->Columns()->Items(0)->Title()->Color(), 8910335);
    EXPECT_NE(frame->grdData1->Columns()->Items(1)->Title()->Color(), 8910335);
}

// The transposed grid gets the same edit buttons and key titles as the
// record grid, whether it was shown before the result opened or after.
TEST_F(FrameTest, TransposedGridHasTheEditButtonsAndKeyTitles)
{
    Make(dokTable);
    frame->SetPrimary({"id"});
    frame->show();
    OpenFrame("select * from dbo.people");
    // The first pass switches over from the record grid with the result already open. The second
    // opens the statement anew while the transposed grid is showing, so the rows have to be set up
    // from that side too.
    for (const char *step : {"switched to", "reopened in"}) {
        SCOPED_TRACE(step);
        if (frame->GridType())
            frame->btnGridTypeClick();
        else
            OpenFrame("select * from dbo.people");
        ASSERT_FALSE(frame->GridType());
        frame->grdData2->grab();
        TDBGridRows *rows = frame->grdData2->Rows();
        ASSERT_GE(rows->Count(), 2);
        // Rows stand for fields here: row 0 is id, without a button but with the key colour, and
        // row 1 is name, the other way round.
        EXPECT_EQ(rows->Items(0)->ButtonStyle(), cbsNone);
        EXPECT_EQ(rows->Items(1)->ButtonStyle(), cbsEllipsis);
        EXPECT_EQ(rows->Items(0)->Title()->Color(), 8910335);
        EXPECT_NE(rows->Items(1)->Title()->Color(), 8910335);
    }
}

TEST_F(FrameTest, MemoEditorWritesTheCell)
{
    Make();
    OpenFrame("select * from dbo.people");
    frame->grdData1->SetSelectedIndex(1);
    // The starting values of showNull and readOnly are the opposite of what is expected, so the
    // checks fail if the hook was not called.
    struct Call
    {
        QString text;
        bool isNull = false;
        bool showNull = false;
        bool readOnly = true;
    } call;
    // The hook replaces the dialog. It receives text and NULL flag by reference, changes both as a
    // user would, and returns 1 to accept the input.
    TfraData::ShowMemoWindow = [&call](QString &text, bool &isNull, bool showNull, bool readOnly) {
        call = {text, isNull, showNull, readOnly};
        text = QStringLiteral("長い文章");
        isNull = false;
        return 1;
    };
    frame->grdData1EditButtonClick();
    // The hook is static and refers to a local variable of this test, so it has to be removed
    // before that variable goes away.
    TfraData::ShowMemoWindow = nullptr;
    EXPECT_EQ(call.text, "一郎");
    EXPECT_TRUE(call.showNull);
    EXPECT_FALSE(call.readOnly);
    EXPECT_EQ(frame->qryData->State(), dsEdit);
    EXPECT_EQ(frame->qryData->Fields(1)->AsString(), "長い文章");
    frame->qryData->Cancel();

    frame->btnUpdate->setChecked(false);
    // With the switch off the editor still opens, but for reading only. Returning 2 means that
    // nothing is accepted, so the record must stay out of edit mode.
    TfraData::ShowMemoWindow = [&call](QString &, bool &, bool, bool readOnly) {
        call.readOnly = readOnly;
        return 2;
    };
    frame->grdData1EditButtonClick();
    TfraData::ShowMemoWindow = nullptr;
    EXPECT_TRUE(call.readOnly);
    EXPECT_EQ(frame->qryData->State(), dsBrowse);
}

// dbo.events of Sales as the server describes it and its catalogue; the
// tests give its rows.
const char *const kEventsTable = R"(
rule contains: DECLARE @zk_id int = OBJECT_ID(@P1)
  params: @P1 = N'\[Sales\]\.\[dbo\]\.\[events\]'
  result: type nvarchar(2), schema_name nvarchar(128), name nvarchar(128)
  row: N'U', N'dbo', N'events'
  result: name nvarchar(128), type_name nvarchar(128), max_length smallint, precision tinyint, scale tinyint, is_identity bit, is_computed bit
  row: N'id', N'int', 4, 10, 0, 0, 0
  row: N'at', N'datetime', 8, 23, 3, 0, 0
  row: N'd2', N'datetime2', 8, 27, 7, 0, 0
  result: index_id int, is_primary_key bit, name nvarchar(128)
  row: 1, 1, N'id'
rule contains: sp_describe_first_result_set
  params: ^@P1 = N'select \* from dbo\.events'
  result: is_hidden bit, column_ordinal int, name nvarchar(128), source_server nvarchar(128), source_database nvarchar(128), source_schema nvarchar(128), source_table nvarchar(128), source_column nvarchar(128)
  row: 0, 1, N'id', NULL, N'Sales', N'dbo', N'events', N'id'
  row: 0, 2, N'at', NULL, N'Sales', N'dbo', N'events', N'at'
  row: 0, 3, N'd2', NULL, N'Sales', N'dbo', N'events', N'd2'
)";

TEST_F(FrameTest, DatePickerKeepsTheFraction)
{
    // The layer's text carries milliseconds; the picker shows whole seconds.
    SetDateTimeFormats("yyyy/MM/dd", "HH:mm:ss.zzz");
    // The formats outlive the test, and an ASSERT may leave the function early. A destructor puts
    // them back on either way out.
    struct Restore
    {
        ~Restore() { SetDateTimeFormats("yyyy/MM/dd", "HH:mm:ss"); }
    } restore;
    script->LoadText(R"(
rule exact: select * from dbo.events
  result: id int, at datetime, d2 datetime2(7)
  row: 1, '2024-01-31 12:34:56.790', '9999-12-31 23:59:59.9999999'

)" + QString::fromUtf8(kEventsTable));
    Make();
    frame->show();
    OpenFrame("select * from dbo.events");
    ASSERT_TRUE(frame->ResultWritable());
    EXPECT_EQ(frame->grdData1->Columns()->Items(1)->ButtonStyle(), cbsEllipsis);
    EXPECT_EQ(frame->grdData1->Columns()->Items(0)->ButtonStyle(), cbsNone);
    frame->grdData1->SetSelectedIndex(1);
    // The text is kept to take its fraction from later, instead of assuming how many digits are
    // shown.
    const QString before = frame->qryData->Fields(1)->AsString();
    ASSERT_TRUE(before.contains('.')) << before.toStdString();
    frame->grdData1EditButtonClick();
    ASSERT_TRUE(frame->dtpInputDate->isVisible());
    EXPECT_EQ(frame->dtpInputDate->dateTime(), QDateTime(QDate(2024, 1, 31), QTime(12, 34, 56)));
    EXPECT_EQ(frame->dtpInputDate->text(), "2024/01/31 12:34:56");
    // Changing the date in the picker starts the edit and writes to the field at once, before the
    // picker is closed.
    frame->dtpInputDate->setDate(QDate(2024, 2, 1));
    EXPECT_EQ(frame->qryData->State(), dsEdit);
    // The new date is joined with the old time and with the fraction that the picker does not
    // show, so 12:34:56 keeps its digits after the point. Writing the picker's own value would cut
    // them off.
    EXPECT_EQ(frame->qryData->Fields(1)->AsString(), "2024/02/01 12:34:56" + before.mid(before.indexOf('.')));
    frame->dtpInputDateCloseUp();
    EXPECT_FALSE(frame->dtpInputDate->isVisible());
    frame->qryData->Cancel();

    // Whatever the time format shows, the picker keeps the fraction the
    // value holds, to the column's scale.
    SetDateTimeFormats("yyyy/MM/dd", "HH:mm:ss");
    TField *last = frame->qryData->Fields(2);
    // With this format the displayed text has no fraction, so the picker cannot get it from there.
    // EditText below still shows all seven digits that the scale of datetime2(7) holds.
    EXPECT_EQ(last->AsString(), "9999/12/31 23:59:59");
    frame->grdData1->SetSelectedIndex(2);
    frame->grdData1EditButtonClick();
    ASSERT_TRUE(frame->dtpInputDate->isVisible());
    EXPECT_EQ(frame->dtpInputDate->dateTime(), QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59)));
    // The value is on the last day a datetime2 can hold, so the test moves one day back rather
    // than forward.
    frame->dtpInputDate->setDate(QDate(9999, 12, 30));
    EXPECT_EQ(last->EditText(), "9999/12/30 23:59:59.9999999");
    // A picker left open goes with its result.
    frame->qryData->Cancel();
    OpenFrame("select * from dbo.events");
    EXPECT_FALSE(frame->dtpInputDate->isVisible());
}

// The picker writes to the current record's selected cell, so it stands
// only over the cell it was opened on: a move to another record, or the
// focus going to another cell, takes it away before a change could reach
// the wrong row.
TEST_F(FrameTest, DatePickerGoesWhenTheRecordOrTheFocusMoves)
{
    SetDateTimeFormats("yyyy/MM/dd", "HH:mm:ss");
    script->LoadText(R"(
rule exact: select * from dbo.events
  result: id int, at datetime, d2 datetime2(7)
  row: 1, '2024-01-31 12:34:56.790', NULL
  row: 2, '2024-02-29 08:00:00.000', NULL

)" + QString::fromUtf8(kEventsTable));
    Make();
    frame->show();
    // Focus only moves within an active window, and the second half of this test depends on the
    // picker losing it.
    QApplication::setActiveWindow(frame.get());
    OpenFrame("select * from dbo.events");
    ASSERT_TRUE(frame->ResultWritable());
    const auto open = [&] {
        frame->grdData1->SetSelectedIndex(1);
        frame->grdData1EditButtonClick();
        // An ASSERT inside a lambda leaves only the lambda, so the test would go on after a
        // failure here.
        ASSERT_TRUE(frame->dtpInputDate->isVisible());
    };
    open();
    // Had the picker stayed open after this move, a date chosen in it would be written to record
    // 2.
    frame->qryData->Next();
    EXPECT_FALSE(frame->dtpInputDate->isVisible());

    frame->qryData->First();
    open();
    // Imitates a click into the grid while the picker is open, which takes the focus away from it.
    frame->grdData1->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(frame->dtpInputDate->isVisible());
    // Losing the picker must not write anything: no edit was begun and the first record keeps its
    // value.
    EXPECT_EQ(frame->qryData->State(), dsBrowse);
    EXPECT_EQ(frame->qryData->Fields(1)->AsString(), "2024/01/31 12:34:56");
}

TEST_F(FrameTest, DatePickerOnAnEmptyCellShowsNoDateUntilOneIsChosen)
{
    SetDateTimeFormats("yyyy/MM/dd", "HH:mm:ss");
    script->LoadText(R"(
rule exact: select * from dbo.events
  result: id int, at datetime, d2 datetime2(7)
  row: 1, NULL, NULL

)" + QString::fromUtf8(kEventsTable));
    Make();
    frame->show();
    OpenFrame("select * from dbo.events");
    frame->grdData1->SetSelectedIndex(1);
    frame->grdData1EditButtonClick();
    ASSERT_TRUE(frame->dtpInputDate->isVisible());
    // The cell is NULL, so the picker must not suggest a date that the user might take for the
    // stored one.
    EXPECT_TRUE(frame->dtpInputDate->text().isEmpty());
    EXPECT_EQ(frame->dtpInputDate->time(), QTime(0, 0));
    frame->dtpInputDate->setDate(QDate(2025, 3, 4));
    // There is no earlier time to keep, so the chosen day is written with midnight. The picker
    // itself goes on to show the date alone.
    EXPECT_EQ(frame->qryData->Fields(1)->AsString(), "2025/03/04 00:00:00");
    EXPECT_EQ(frame->dtpInputDate->text(), "2025/03/04");
    frame->qryData->Cancel();
}

TEST_F(FrameTest, PopupMenusByPosition)
{
    Make();
    frame->show();
    OpenFrame("select * from dbo.people");
    QApplication::processEvents();
    TzkDBGridV *g = frame->grdData1;
    const int title = g->horizontalHeader()->height();
    // Three points in the record grid: the narrow column left of the data below the titles gives
    // the record menu, a title gives the column menu, and a data cell gives none of the two.
    EXPECT_EQ(frame->PopupMenuAt(QPoint(3, title + 10)), frame->popRecord);
    EXPECT_EQ(frame->PopupMenuAt(QPoint(100, 5)), frame->popColumn);
    EXPECT_EQ(frame->PopupMenuAt(QPoint(100, title + 10)), nullptr);
    frame->btnGridTypeClick();
    QApplication::processEvents();
    TzkDBGridH *h = frame->grdData2;
    const int titleWidth = h->verticalHeader()->width();
    // The roles turn with the grid: records now run along the top and field names down the left
    // side.
    EXPECT_EQ(frame->PopupMenuAt(QPoint(titleWidth + 20, 2)), frame->popRecord);
    EXPECT_EQ(frame->PopupMenuAt(QPoint(5, 40)), frame->popColumn);
    EXPECT_EQ(frame->PopupMenuAt(QPoint(titleWidth + 20, 40)), nullptr);
    frame->btnUpdate->hide();
    // With the edit button hidden, the title that gave the column menu a moment ago gives no menu
    // any more.
    EXPECT_EQ(frame->PopupMenuAt(QPoint(5, 40)), nullptr);
}

// --- Drawing, sampled from the screen ------------------------------------------------------

QColor Sample(QWidget *grid, const QRect &cell)
{
    const QImage image = grid->grab().toImage();
    // Takes a point near the lower right corner, inside the cell but away from its border lines
    // and from most text, so that the background colour is what gets sampled.
    const QPoint p = cell.topLeft() + QPoint(cell.width() - 4, cell.height() - 3);
    // On a scaled screen the image has more pixels than the widget has units, so the position is
    // multiplied by the ratio.
    return image.pixelColor(p * image.devicePixelRatio());
}

bool HasBlue(QWidget *grid, const QRect &cell)
{
    const QImage image = grid->grab().toImage();
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x) {
            const QColor c = image.pixelColor(QPoint(x, y) * image.devicePixelRatio());
            // The limits are wide enough to take in the blended edges of blue letters, but they
            // leave out black text and the pale stripe.
            if (c.blue() > 180 && c.red() < 100 && c.green() < 100)
                return true;
        }
    return false;
}

// The first and last columns of dark pixels in the cell; -1 when none.
std::pair<int, int> InkSpan(QWidget *grid, const QRect &cell)
{
    const QImage image = grid->grab().toImage();
    int first = -1, last = -1;
    for (int x = cell.left(); x <= cell.right(); ++x)
        for (int y = cell.top(); y <= cell.bottom(); ++y) {
            // A column counts as inked from its first dark pixel on, so the inner loop can stop
            // there. The stripe and the window colour are far lighter than this limit.
            if (image.pixelColor(QPoint(x, y) * image.devicePixelRatio()).lightness() < 110) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
        }
    return {first, last};
}

TEST_F(FrameTest, StripesAndNullsAreDrawn)
{
    zkOption.AddStripe = true;
    zkOption.ShowNull = true;
    Make();
    frame->show();
    OpenFrame("select * from dbo.nulls");
    // Moves the current record to the third one, so that the selection does not colour the two
    // records sampled below.
    frame->btnLastClick();
    QApplication::processEvents();
    TzkDBGridV *g = frame->grdData1;
    // CellRect counts the column left of the data and the title row as 0. Cell (3, 1) is therefore
    // the amount of record 1, and (2, 1) is its note, which is NULL.
    const QRect first = g->CellRect(3, 1);
    const QRect second = g->CellRect(3, 2);
    EXPECT_EQ(Sample(g, first), QColor(249, 244, 255)) << "record 1 is striped";
    EXPECT_EQ(Sample(g, second), ColorToQColor(clWindow)) << "record 2 is not";
    EXPECT_TRUE(HasBlue(g, g->CellRect(2, 1))) << "(NULL) in blue";
    EXPECT_FALSE(HasBlue(g, g->CellRect(2, 2)));
    // The option is looked up while painting, so a repaint is enough and the result need not be
    // opened again.
    zkOption.ShowNull = false;
    g->viewport()->update();
    EXPECT_FALSE(HasBlue(g, g->CellRect(2, 1)));
}

TEST_F(FrameTest, TransposedGridAlignsByShowMode)
{
    Make();
    frame->show();
    OpenFrame("select * from dbo.nulls");
    frame->btnGridTypeClick();
    EXPECT_FALSE(frame->GridType());
    QApplication::processEvents();
    TzkDBGridH *g = frame->grdData2;
    const QRect cell = g->GetCellRect(1, 1); // record 1, field "id"
    // The mode is read when the cell is painted, so each value is set just before the picture that
    // InkSpan takes.
    zkOption.DataShowMode = 1;
    const auto left = InkSpan(g, cell);
    zkOption.DataShowMode = 2;
    g->viewport()->update();
    const auto right = InkSpan(g, cell);
    // Without this check an empty cell would pass the left test: a first column of -1 minus the
    // cell's left edge is surely not above 4.
    ASSERT_GE(left.first, 0);
    ASSERT_GE(right.first, 0);
    EXPECT_LE(left.first - cell.left(), 4);
    EXPECT_LE(cell.right() - right.second, 5);
    // Both pictures show the same short number, so its start must move clearly to the right. A
    // text filling the whole cell could meet the two edge checks without having moved.
    EXPECT_GT(right.first, left.first + 10);
}

} // namespace
