/*
 * Checks the SQL text and the condition rows of a data tab, first through plain functions and then
 * through the widget. Request fills a TSelectRequest from one fixed column list, and
 * ComposeSelectSQL turns it into a statement plus rewritten sort cells and history, compared as
 * exact strings. RebuildWhereRows carries typed conditions over to a new column list and quotes
 * them, in the row layout that ComposeSelectSQL reads; one test chains the two. The last test
 * builds a TfraDataTab for a view and reads its statement from the grid. Bracketing depends on the
 * global zkOption, so it is set before a statement is composed.
 */
#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/zkoption.h"
#include "editors/rdatatab.h"

#include <QMap>
#include <QSplitter>
#include <QToolButton>

#include "dummyeditor.h"
#include "editortest.h"

#include <gtest/gtest.h>

namespace {

// Names always bracketed, as the option's default has it.
class DataTabText : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The whole option object is copied, not just the one field, so a test may change other
        // options too, as SystemTimeForms does with DateFormat. TearDown also runs after a failed
        // assertion and puts everything back.
        saved = zkOption;
        zkOption.UseLowerName = true;
    }
    void TearDown() override { zkOption = saved; }
    TzkOption saved;
};

// The order counts twice: conditions appear in the statement in this order, and the sort test
// reads the first three result cells as Id, c and t. NTEXT is in capitals to show that type names
// match whatever their case.
const QList<TDataTabColumn> kColumns{
    {"Id", "int", "番号"},    {"c", "varchar", ""},    {"t", "text", ""},  {"n", "NTEXT", ""},
    {"v", "sql_variant", ""}, {"d2", "datetime2", ""}, {"tm", "time", ""}, {"dto", "datetimeoffset", ""},
};

// A request on db.dbo.T selecting Id; `cells` maps "column:gridcol" to a value.
TSelectRequest Request(const QString &limit, const QMap<QString, QString> &cells = {}, TDataTabKind kind = dtTable)
{
    TSelectRequest r;
    r.Kind = kind;
    r.RowLimit = limit;
    r.ShowFld = {"Id"};
    r.Columns = kColumns;
    for (const TDataTabColumn &c : kColumns) {
        // One row per column, in the grid's own layout: name, comment, the condition cells from
        // wgEqual on, and the sort cell. The comment cell stays empty, since the loop starts after
        // it.
        QStringList row(wgColCount, QString());
        row[wgName] = c.Name;
        for (int col = wgEqual; col < wgColCount; ++col)
            row[col] = cells.value(c.Name + QLatin1Char(':') + QString::number(col));
        r.Conditions << row;
    }
    r.Database = "db";
    r.Schema = "dbo";
    r.Name = "T";
    return r;
}

// Has to spell the key exactly as Request looks it up, for example "Id:" followed by the column
// number. A key that matches nothing raises no error; the condition is just absent from the
// request.
QString Key(const char *column, int col)
{
    return QLatin1String(column) + QLatin1Char(':') + QString::number(col);
}

// Spaces are part of the expected text. A plain condition leaves one space behind it and a
// bracketed one at the end leaves two, so "[Id] = 5 " followed by " and x > 1" gives the double
// space in the example.
TEST_F(DataTabText, Statements)
{
    const QString from = " from [db].[dbo].[T]";
    struct Case
    {
        const char *name;
        TSelectRequest request;
        QString expected;
    };
    // With IncNull an empty literal also stands for NULL: "equal" widens to accept NULL and "not
    // equal" shuts it out. Without it, '' is compared like other values.
    TSelectRequest nullable = Request("10", {{Key("c", wgEqual), "''"}, {Key("c", wgNotEqual), "''"}});
    nullable.IncNull = true;
    // The national empty literal N'' has to be recognised as empty too, and keeps its N in the
    // statement.
    TSelectRequest nationalNullable = Request("10", {{Key("c", wgEqual), "N''"}, {Key("c", wgNotEqual), "N''"}});
    nationalNullable.IncNull = true;
    TSelectRequest example = Request("1000", {{Key("Id", wgEqual), "5"}, {Key("Id", wgSort), "1"}});
    example.FreeWhere = "x > 1";
    TSelectRequest freeOnly = Request("");
    freeOnly.FreeWhere = "x > 1";
    TSelectRequest casts = Request("");
    // The select list follows ShowFld, not the column list. Four of these types are cast to text
    // under their own name as alias, while int and varchar go out as they are.
    casts.ShowFld = {"Id", "v", "d2", "tm", "dto", "c"};
    TSelectRequest viewCasts = casts;
    viewCasts.Kind = dtView;
    // A text or ntext column of a table cannot be compared with "=", so the value becomes a LIKE
    // pattern whose wildcards are escaped with %: 'a_[b' turns into 'a%_%[b'. A view keeps the
    // plain "=". The two kinds also differ in the case of the AND inside "between", which the
    // exact comparison pins down.
    const Case cases[] = {
        {"empty limit", Request(""), "select [Id]" + from},
        {"limit", Request("1000"), "select top 1000 [Id]" + from},
        {"'' without the check", Request("10", {{Key("c", wgEqual), "''"}}),
         "select top 10 [Id]" + from + " where [c] = '' "},
        {"'' with the check", nullable,
         "select top 10 [Id]" + from + " where ([c] = '' OR [c] is NULL) AND ([c] <> '' AND [c] IS NOT NULL)  "},
        {"N'' with the check", nationalNullable,
         "select top 10 [Id]" + from + " where ([c] = N'' OR [c] is NULL) AND ([c] <> N'' AND [c] IS NOT NULL)  "},
        {"not equal keeps NULL", Request("", {{Key("Id", wgNotEqual), "5"}}),
         "select [Id]" + from + " where ([Id] <> 5 OR [Id] IS NULL)  "},
        {"both bounds", Request("", {{Key("Id", wgLower), "1"}, {Key("Id", wgUpper), "9"}}),
         "select [Id]" + from + " where [Id] between 1 AND 9 "},
        {"both bounds, view", Request("", {{Key("Id", wgLower), "1"}, {Key("Id", wgUpper), "9"}}, dtView),
         "select [Id]" + from + " where [Id] between 1 and 9 "},
        {"lower bound", Request("", {{Key("Id", wgLower), "1"}}), "select [Id]" + from + " where [Id] >= 1 "},
        {"upper bound", Request("", {{Key("Id", wgUpper), "9"}}), "select [Id]" + from + " where [Id] <= 9 "},
        {"like and order of pieces", Request("", {{Key("c", wgLike), "'a%'"}, {Key("c", wgEqual), "'b'"}}),
         "select [Id]" + from + " where [c] = 'b' AND [c] like 'a%' "},
        {"text equal", Request("", {{Key("t", wgEqual), "'a%b'"}}),
         "select [Id]" + from + " where [t] like 'a%%b' ESCAPE '%' "},
        {"text wildcards match themselves", Request("", {{Key("t", wgEqual), "'a_[b'"}}),
         "select [Id]" + from + " where [t] like 'a%_%[b' ESCAPE '%' "},
        {"ntext not equal", Request("", {{Key("n", wgNotEqual), "N'x_'"}}),
         "select [Id]" + from + " where [n] not like N'x%_' ESCAPE '%' "},
        {"view text equal", Request("", {{Key("t", wgEqual), "'a%b'"}}, dtView),
         "select [Id]" + from + " where [t] = 'a%b' "},
        {"two rows", Request("", {{Key("Id", wgEqual), "1"}, {Key("c", wgLike), "'%x%'"}}),
         "select [Id]" + from + " where [Id] = 1 AND [c] like '%x%' "},
        {"blank cell is no condition", Request("", {{Key("Id", wgEqual), "  "}}), "select [Id]" + from},
        {"the example", example, "select top 1000 [Id]" + from + " where [Id] = 5  and x > 1 order by [Id]"},
        {"free text alone", freeOnly, "select [Id]" + from + " where x > 1"},
        {"casts", casts,
         "select [Id], cast([v] as VarChar(8000)) as [v], cast([d2] as VarChar(30)) as [d2], "
         "cast([tm] as VarChar(18)) as [tm], cast([dto] as VarChar(40)) as [dto], [c]"
             + from},
        {"no casts in a view", viewCasts, "select [Id], [v], [d2], [tm], [dto], [c]" + from},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TSelectResult result = ComposeSelectSQL(c.request);
        EXPECT_FALSE(result.RowLimitRefused);
        EXPECT_EQ(result.SQL, c.expected);
    }
}

// A refused limit stops the whole composition, so the caller gets no statement and nothing to
// write back to the grid or the history. Zero, a fraction, a word, a negative number and a
// twenty-digit number are refused.
TEST_F(DataTabText, RowLimitRefused)
{
    for (const char *limit : {"0", "1.5", "abc", "-3", "99999999999999999999"}) {
        SCOPED_TRACE(limit);
        // The sort key, the free text and the history are filled on purpose. With an empty request
        // the results below would be empty anyway and would prove nothing.
        TSelectRequest r = Request(QString::fromUtf8(limit), {{Key("Id", wgSort), "1"}});
        r.FreeWhere = "x > 1";
        r.History = {"a"};
        const TSelectResult result = ComposeSelectSQL(r);
        EXPECT_TRUE(result.RowLimitRefused);
        EXPECT_TRUE(result.SQL.isEmpty());
        EXPECT_FALSE(result.HistoryChanged);
        EXPECT_TRUE(result.SortCells.isEmpty());
    }
    // A whole number beyond the integer range is still a row limit.
    EXPECT_EQ(ComposeSelectSQL(Request("3000000000")).SQL, "select top 3000000000 [Id] from [db].[dbo].[T]");
}

// Sort cells are ordered by their number and then renumbered from 1, and the new numbers come back
// in SortCells. The order by clause and the cells must agree, as the cells are the input of the
// next run.
TEST_F(DataTabText, SortOrderAndRenumbering)
{
    struct Case
    {
        const char *name;
        QMap<QString, QString> cells;
        const char *orderBy;
        QStringList sortCells; // of Id, c, t
    };
    // In the first case " 1 DESC " is trimmed and lowered, so c comes first as "1 desc", Id keeps
    // 2, and "x" is no number and is emptied. A bare "desc" goes ahead of 1. For 3, 3, 1 the row t
    // comes first and the tie keeps row order, giving Id 2, c 3 and t 1. A blank cell is left as
    // typed.
    const Case cases[] = {
        {"2, 1 desc, x",
         {{Key("Id", wgSort), "2"}, {Key("c", wgSort), " 1 DESC "}, {Key("t", wgSort), "x"}},
         " order by [c] desc,[Id]",
         {"2", "1 desc", ""}},
        {"desc alone first",
         {{Key("Id", wgSort), "1"}, {Key("c", wgSort), "desc"}},
         " order by [c] desc,[Id]",
         {"2", "1 desc", ""}},
        {"equal keys keep row order",
         {{Key("Id", wgSort), "3"}, {Key("c", wgSort), "3"}, {Key("t", wgSort), "1"}},
         " order by [t],[Id],[c]",
         {"2", "3", "1"}},
        {"five-digit keys sort numerically",
         {{Key("Id", wgSort), "10"}, {Key("c", wgSort), "9"}},
         " order by [c],[Id]",
         {"2", "1", ""}},
        {"blank is no entry", {{Key("Id", wgSort), "   "}}, "", {"   ", "", ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TSelectResult result = ComposeSelectSQL(Request("", c.cells));
        EXPECT_EQ(result.SQL, "select [Id] from [db].[dbo].[T]" + QString::fromUtf8(c.orderBy));
        // SortCells runs parallel to the condition rows, so its first three entries belong to Id,
        // c and t.
        EXPECT_EQ(result.SortCells.mid(0, 3), c.sortCells);
    }
}

TEST_F(DataTabText, SystemTimeForms)
{
    struct Case
    {
        const char *form;
        const char *clause;
    };
    // AS OF uses the start point alone, and ALL uses neither point although both are set in the
    // request. The empty form adds no clause.
    const Case cases[] = {
        {"AS OF", " FOR SYSTEM_TIME AS OF '2024-01-02T03:04:05'"},
        {"FROM TO", " FOR SYSTEM_TIME FROM '2024-01-02T03:04:05' TO '2024-12-31T00:00:00'"},
        {"BETWEEN AND", " FOR SYSTEM_TIME BETWEEN '2024-01-02T03:04:05' AND '2024-12-31T00:00:00'"},
        {"CONTAINED IN", " FOR SYSTEM_TIME CONTAINED IN ('2024-01-02T03:04:05' , '2024-12-31T00:00:00')"},
        {"ALL", " FOR SYSTEM_TIME ALL"},
        {"", ""},
    };
    // The points do not follow the display formats.
    zkOption.DateFormat = "dd/MM/yyyy";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.form);
        // The condition on Id is there to fix the position of the clause: after the table name and
        // before the where.
        TSelectRequest r = Request("", {{Key("Id", wgEqual), "1"}});
        r.HistoryForm = QString::fromUtf8(c.form);
        r.StartDate = QDate(2024, 1, 2);
        r.StartTime = QTime(3, 4, 5);
        r.EndDate = QDate(2024, 12, 31);
        r.EndTime = QTime(0, 0);
        EXPECT_EQ(ComposeSelectSQL(r).SQL,
                  "select [Id] from [db].[dbo].[T]" + QString::fromUtf8(c.clause) + " where [Id] = 1 ");
        // A view has no history.
        r.Kind = dtView;
        EXPECT_EQ(ComposeSelectSQL(r).SQL, "select [Id] from [db].[dbo].[T] where [Id] = 1 ");
    }
}

// An entry that differs from the free text only in case counts as the same one: "X > 1" is dropped
// and "x > 1" goes in front, so the list stays at three. With empty free text the history comes
// back unchanged.
TEST_F(DataTabText, FreeTextMovesToTheTopOfTheHistory)
{
    TSelectRequest r = Request("");
    r.History = {"a = 1", "X > 1", "b = 2"};
    r.FreeWhere = "x > 1";
    TSelectResult result = ComposeSelectSQL(r);
    EXPECT_TRUE(result.HistoryChanged);
    EXPECT_EQ(result.History, (QStringList{"x > 1", "a = 1", "b = 2"}));
    r.FreeWhere.clear();
    result = ComposeSelectSQL(r);
    EXPECT_FALSE(result.HistoryChanged);
    EXPECT_EQ(result.History, r.History);
}

// The new rows follow the new column list, and the old cells are found by column name. B and A
// keep their values in swapped places, C starts blank, and Gone disappears with its condition and
// its sort key. The comment is taken from the column, never from the old row.
TEST_F(DataTabText, RebuildKeepsConditionsByName)
{
    auto row = [](const char *name, const QStringList &cells) {
        QStringList r{QString::fromUtf8(name), "old comment"};
        r += cells;
        return r;
    };
    const QList<QStringList> old{row("A", {"5", "", "", "", "", "1"}), row("B", {"", "", "", "", "x", ""}),
                                 row("Gone", {"7", "", "", "", "", "2"})};
    const QList<TDataTabColumn> columns{{"B", "int", "b"}, {"C", "int", "c"}, {"A", "int", "a"}};
    const QList<QStringList> rows = RebuildWhereRows(old, columns, true);
    // Has to be an ASSERT, because the at() calls below need three rows.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.at(0), (QStringList{"B", "b", "", "", "", "", "'%x%'", ""}));
    EXPECT_EQ(rows.at(1), (QStringList{"C", "c", "", "", "", "", "", ""}));
    EXPECT_EQ(rows.at(2), (QStringList{"A", "a", "5", "", "", "", "", "1"}));
}

TEST_F(DataTabText, RebuildQuotesTypedValues)
{
    struct Case
    {
        const char *type;
        const char *typed;
        const char *equal; // the "＝" cell after the load
        const char *like;  // the LIKE cell after the load
    };
    // A bare value gets quotes when the column type is a known character type, with inner quotes
    // doubled: o'k becomes 'o''k'. The LIKE cell is quoted for int and unknown types too, and gets
    // % on both sides unless the value already holds a wildcard. A value counts as one literal
    // only if its inner quotes are paired, so 'a''b' gets an N on nvarchar while 'a'x' stays as
    // typed.
    const Case cases[] = {
        {"varchar", "abc", "'abc'", "'%abc%'"},
        {"VARCHAR", "'abc'", "'abc'", "'abc'"},
        {"nvarchar", "N'abc'", "N'abc'", "N'abc'"},
        {"char", "o'k", "'o''k'", "'%o''k%'"},
        {"varchar", "a%c", "'a%c'", "'a%c'"},
        {"varchar", "a_c", "'a_c'", "'a_c'"},
        {"int", "abc", "abc", "'%abc%'"},
        {"varchar2", "abc", "abc", "'%abc%'"},
        // Unicode columns take national literals: typed text, and a literal
        // typed without the N; an N'…' and other typed SQL stay.
        {"nvarchar", "佐藤", "N'佐藤'", "N'%佐藤%'"},
        {"NCHAR", "o'k", "N'o''k'", "N'%o''k%'"},
        {"ntext", "'abc'", "N'abc'", "N'abc'"},
        {"nvarchar", "''", "N''", "N''"},
        {"nvarchar", "n'abc'", "n'abc'", "n'abc'"},
        {"nvarchar", "'a''b'", "N'a''b'", "N'a''b'"},
        {"nvarchar", "'a' + 'b'", "'a' + 'b'", "'a' + 'b'"},
        {"nvarchar", "'a'''", "N'a'''", "N'a'''"},
        {"nvarchar", "'a'x'", "'a'x'", "'a'x'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.typed);
        const QString typed = QString::fromUtf8(c.typed);
        // The same value goes into the five condition cells, so one row checks the four
        // comparisons and LIKE together. The sort cell stays blank.
        const QList<QStringList> old{{"x", "", typed, typed, typed, typed, typed, ""}};
        const QStringList row = RebuildWhereRows(old, {{"x", QString::fromUtf8(c.type), ""}}, true).at(0);
        EXPECT_EQ(row.at(wgEqual), QString::fromUtf8(c.equal));
        EXPECT_EQ(row.at(wgNotEqual), QString::fromUtf8(c.equal));
        EXPECT_EQ(row.at(wgLower), QString::fromUtf8(c.equal));
        EXPECT_EQ(row.at(wgUpper), QString::fromUtf8(c.equal));
        EXPECT_EQ(row.at(wgLike), QString::fromUtf8(c.like));
        // Without the option the cells stay as typed.
        EXPECT_EQ(RebuildWhereRows(old, {{"x", QString::fromUtf8(c.type), ""}}, false).at(0).mid(wgEqual, 5),
                  QStringList(5, typed));
    }
}

// A name typed for an nvarchar column reaches the statement as N'…': a
// plain literal would pass through the database's code page.
TEST(DataTabUnicode, AUnicodeColumnIsFilteredByANationalLiteral)
{
    // This test has no fixture, so it saves and restores the option itself. It uses EXPECT only,
    // so a failed check still reaches the last line.
    const bool lower = zkOption.UseLowerName;
    zkOption.UseLowerName = true;
    TSelectRequest r = Request("");
    r.Columns = {{"StaffName", "nvarchar", ""}, {"Code", "varchar", ""}};
    r.ShowFld = {"StaffName"};
    // The first row holds an equal value, both bounds and a LIKE value; the row for Code stops
    // after its equal cell, and a short row is accepted. In the statement LIKE comes before the
    // bounds, although its cell stands after them in the grid.
    r.Conditions =
        RebuildWhereRows({{"StaffName", "", "佐藤", "", "あ", "い", "藤", ""}, {"Code", "", "佐藤"}}, r.Columns, true);
    EXPECT_EQ(ComposeSelectSQL(r).SQL, "select [StaffName] from [db].[dbo].[T] where [StaffName] = N'佐藤' AND "
                                       "[StaffName] like N'%藤%' AND [StaffName] between N'あ' AND N'い' AND "
                                       "[Code] = '佐藤' ");
    zkOption.UseLowerName = lower;
}

// What survives keeps the order of the shown list, not that of the object: C, X, A leaves C, A. If
// nothing survives, all names are shown, so the select list does not end up empty.
TEST_F(DataTabText, ShownColumnsFollowTheObject)
{
    const QStringList names{"A", "B", "C"};
    EXPECT_EQ(PruneShowFld({"C", "X", "A"}, names), (QStringList{"C", "A"}));
    EXPECT_EQ(PruneShowFld({"X"}, names), names);
    EXPECT_EQ(PruneShowFld({}, names), names);
}

// The view's variant on an editor of its own: its caption on btnExec, no
// history strip, the condition panel back from the plan tab.
class DataTabViewTest : public EditorCatalogueTest
{
};

TEST_F(DataTabViewTest, ViewVariantAndConstruction)
{
    TfrmObject *form = logon();
    ASSERT_TRUE(form);
    TfrmDummy::Catalogue = {QStringLiteral("SalesDB.dbo.v1")};
    TfrmDummy *host = TfrmObjectEditor::Open<TfrmDummy>(form, "SalesDB", "dbo", "v1");
    // Both options are set before the tab is built, because its first state comes from them: the
    // condition grid hidden and 50 as row limit. Init(0) takes the default limit, while Init(7)
    // overrides it.
    zkOption.ShowWhereGrid = false;
    zkOption.DefTopRecord = 50;
    auto *tab = new TfraDataTab(host, dtView, host);
    tab->Init(0);
    EXPECT_EQ(tab->btnExec->text(), "データを表示");
    EXPECT_TRUE(tab->btnExec->toolTip().isEmpty());
    EXPECT_EQ(tab->pnlWhereTmp, nullptr);
    EXPECT_EQ(tab->fraData->OwnerKind(), dokView);
    EXPECT_FALSE(tab->btnWhere->isChecked());
    EXPECT_FALSE(tab->grdWhere->isVisibleTo(tab));
    EXPECT_EQ(tab->txtRecord->text(), "50");
    tab->Init(7);
    EXPECT_EQ(tab->txtRecord->text(), "7");

    tab->RebuildWhereGrid({{"a", "int", "エー"}, {"t", "text", ""}});
    // SetCells takes the column first and then the row, and the data rows count from 1: row 1 is
    // a, row 2 is t.
    tab->grdWhere->SetCells(wgEqual, 2, "'x%'");
    tab->grdWhere->SetCells(wgLower, 1, "1");
    tab->grdWhere->SetCells(wgUpper, 1, "2");
    EXPECT_EQ(tab->GetSelectSQL(), "select top 7 [a], [t] from [SalesDB].[dbo].[v1] where [a] between 1 and 2 AND "
                                   "[t] = 'x%' ");

    // Stands in for the plan tab that borrows the condition panel. The panel has to go back before
    // the end of the test, since a QWidget deletes its children when it is destroyed.
    QWidget plan;
    tab->pnlWhere->setParent(&plan);
    tab->AttachWherePanel();
    EXPECT_EQ(tab->splWhere->indexOf(tab->pnlWhere), 0);
    EXPECT_EQ(tab->splWhere->indexOf(tab->fraData), 1);
}

} // namespace
