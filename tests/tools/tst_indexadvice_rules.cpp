// The index adviser's rules that need no server: name cleaning and
// splitting, the plan's used indexes, proposal column lists and the cost
// text.
#include "core/zkoption.h"
#include "tools/indexadvice.h"

#include <gtest/gtest.h>

namespace {

// Pins the name option for the proposal test, so that its expected spellings do not depend on what
// other tests or the defaults have set.
class IndexAdviceBareNames : public ::testing::Test
{
protected:
    void SetUp() override { zkOption.UseLowerName = false; }
    // Puts back the whole option object, since zkOption is shared by all tests of the program.
    void TearDown() override { zkOption = saved; }
    // Initialised when the fixture is constructed, which is before SetUp changes the option.
    TzkOption saved = zkOption;
};

// A quote counts as a delimiter at the start of the name alone: a"b stays as it is. Inside a
// quoted or bracketed part a doubled closing sign stands for one, so [a]]b] gives a]b, whereas the
// single ] in [a]b is dropped and gives ab. A trailing semicolon goes too.
TEST(IndexAdviceRules, EraseStrCleansANamePart)
{
    const struct
    {
        const char *in;
        const char *out;
    } cases[] = {
        {"Orders", "Orders"},
        {"[Orders]", "Orders"},
        {"Orders;", "Orders"},
        {"[Orders];", "Orders"},
        {"\"Orders\"", "Orders"},
        {"\"Ord\"\"ers\"", "Ord\"ers"},
        {"\"Orders\";", "Orders"},
        {"\"unclosed", "unclosed"},
        {"[a]]b]", "a]b"},
        {"[a]b", "ab"},
        {"x[1]", "x1"},
        {"a\"b", "a\"b"},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(EraseStr(QString::fromUtf8(c.in)), QString::fromUtf8(c.out));
    }
    // Brackets are left to EraseStr; this helper deals with double quotes.
    EXPECT_EQ(ExtractDQuote(QStringLiteral("[x]")), QStringLiteral("[x]"));
    // After the opening quote comes a, then a doubled quote that yields one, then the closing
    // quote. What follows it is dropped.
    EXPECT_EQ(ExtractDQuote(QStringLiteral("\"a\"\"\" rest")), QStringLiteral("a\""));
}

// Missing parts are filled from the left: the chosen database, then the default schema. In
// Inv..Stock the schema was written but empty, so it stays empty and is not replaced by the
// default.
TEST(IndexAdviceRules, TableNamesSplitAtTheirDots)
{
    int asked = 0;
    // Counts its calls. Finding a default schema can cost a query to the server, so the split
    // should ask for it just when a name needs it.
    auto schema = [&asked] {
        ++asked;
        return QStringLiteral("sales");
    };
    const struct
    {
        const char *name;
        const char *database, *schema, *table, *text;
        // True where the name itself gives no schema part.
        bool asksSchema;
    } cases[] = {
        {"Orders", "SalesDB", "sales", "Orders", "Orders", true},
        {"[受注 明細]", "SalesDB", "sales", "受注 明細", "受注 明細", true},
        {"dbo.Orders", "SalesDB", "dbo", "Orders", "dbo.Orders", false},
        {"[dbo].[Orders]", "SalesDB", "dbo", "Orders", "dbo.Orders", false},
        {"\"dbo\".\"Orders\"", "SalesDB", "dbo", "Orders", "dbo.Orders", false},
        {"Inv.dbo.Stock", "Inv", "dbo", "Stock", "Inv.dbo.Stock", false},
        {"Inv..Stock", "Inv", "", "Stock", "Inv..Stock", false},
        // More than two dots: the whole name is the table, in the chosen
        // database and the default schema.
        {"srv.Inv.dbo.Stock", "SalesDB", "sales", "srv.Inv.dbo.Stock", "SalesDB.sales.srv.Inv.dbo.Stock", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        asked = 0;
        const TAdviceName n = SplitTableName(QString::fromUtf8(c.name), QStringLiteral("SalesDB"), schema);
        EXPECT_EQ(n.Database, QString::fromUtf8(c.database));
        EXPECT_EQ(n.Schema, QString::fromUtf8(c.schema));
        EXPECT_EQ(n.Table, QString::fromUtf8(c.table));
        // The text shows the parts as written, without brackets or quotes: plain Orders stays
        // Orders, although database and schema have been filled in.
        EXPECT_EQ(AdviceTableText(n), QString::fromUtf8(c.text));
        EXPECT_EQ(asked, c.asksSchema ? 1 : 0);
    }
}

// The last part is the column and the one before it the qualifier; parts further left are dropped.
// Five parts are too many, so the whole token becomes the column. The split goes by dots and does
// not judge the token: 1.5 becomes 1 and 5, and = passes as a column, so callers must sort out
// literals and operators themselves.
TEST(IndexAdviceRules, ConditionTokensSplitAtTheirDots)
{
    const struct
    {
        const char *token, *qualifier, *column;
    } cases[] = {
        {"Status", "", "Status"},
        {"o.Status", "o", "Status"},
        {"[o].[Status]", "o", "Status"},
        {"dbo.Orders.Status", "Orders", "Status"},
        {"SalesDB.dbo.Orders.Status", "Orders", "Status"},
        {"a.b.c.d.e", "", "a.b.c.d.e"},
        {"=", "", "="},
        {"'x'", "", "'x'"},
        {"1.5", "1", "5"},
        {"\"o\".\"Status\"", "o", "Status"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.token);
        // The old value shows that a token without a qualifier empties the output argument and
        // does not leave it alone.
        QString qualifier = QStringLiteral("stale"), column;
        SplitConditionToken(QString::fromUtf8(c.token), qualifier, column);
        EXPECT_EQ(qualifier, QString::fromUtf8(c.qualifier));
        EXPECT_EQ(column, QString::fromUtf8(c.column));
    }
}

// The bracketed names up to the first ')' are read from the right: index, table, schema, database.
// With three names the database is the chosen one, with two the schema is the default as well, and
// a single name gives nothing. The table is required but not part of the result.
TEST(IndexAdviceRules, UsedIndexesComeFromIndexRowsArguments)
{
    // Fills just the operator and the argument, the two fields these cases vary.
    auto row = [](const char *op, const char *argument) {
        TPlanRow r;
        r.PhysicalOp = QString::fromUtf8(op);
        r.Argument = QString::fromUtf8(argument);
        return r;
    };
    const struct
    {
        const char *name;
        TPlanRow row;
        const char *used; // database|schema|index, or "" for none
    } cases[] = {
        {"four names", row("Index Seek", "OBJECT:([db].[dbo].[T].[IX_T] AS [a]), SEEK:([a].[c]=(1)) ORDERED FORWARD"),
         "db|dbo|IX_T"},
        {"clustered", row("Clustered Index Scan", "OBJECT:([Inv].[stock].[Items].[PK_Items])"), "Inv|stock|PK_Items"},
        {"three names", row("Index Scan", "OBJECT:([sales].[T].[IX_T])"), "Chosen|sales|IX_T"},
        {"two names", row("Index Scan", "OBJECT:([T].[IX_T])"), "Chosen|Default|IX_T"},
        {"one name", row("Index Scan", "OBJECT:([IX_T])"), ""},
        {"names after the first ')' are not taken", row("Index Seek", "OBJECT:([T].[IX_T]), SEEK:([T].[c]=(1))"),
         "Chosen|Default|IX_T"},
        // The names before it count: two of them.
        {"a name closing beyond the first ')'", row("Index Seek", "OBJECT:([dbo].[T].[IX(1)]), SEEK:([c]=(1))"),
         "Chosen|Default|T"},
        {"brackets doubled inside a name", row("Index Seek", "OBJECT:([db].[a]]b].[T].[IX]]1]) AS [x])"),
         "db|a]b|IX]1"},
        {"not an index operator", row("Table Scan", "OBJECT:([db].[dbo].[T].[X])"), ""},
        {"the operator's case counts", row("index seek", "OBJECT:([db].[dbo].[T].[IX])"), ""},
        {"no operator", row("", "OBJECT:([db].[dbo].[T].[IX])"), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The two fallbacks have telling names, so a result shows which parts came from the plan
        // and which were filled in.
        const std::vector<TzkIndexList> used =
            UsedIndexesOfPlan({c.row}, QStringLiteral("Chosen"), QStringLiteral("Default"));
        if (*c.used == 0) {
            EXPECT_TRUE(used.empty());
            continue;
        }
        // Stops before used[0] would be read from an empty vector.
        ASSERT_EQ(used.size(), 1u);
        EXPECT_EQ(used[0].DataBase + '|' + used[0].IndexOwner + '|' + used[0].IndexName, QString::fromUtf8(c.used));
    }
}

// Rounding comes first, the general form second: 0.0000015 becomes 0.000002 and is then written
// 2E-6, while 0.0000004 rounds to 0. The value 0.0078125 is exact in binary, so it is a true half
// and shows the even rule: 0.007812, not 0.007813.
TEST(IndexAdviceRules, PlanCostsRoundToSixDecimalsInTheGeneralForm)
{
    const struct
    {
        double cost;
        const char *text;
    } cases[] = {
        {0.0032831, "0.003283"}, {0.0000015, "2E-6"}, // the general form, not the plan frame's "0.000002"
        {0.0078125, "0.007812"},                      // a half goes to the even neighbour
        {12.5, "12.5"},          {0.0000004, "0"},    {1234567.1234567, "1234567.123457"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FormatPlanCost(c.cost), QString::fromUtf8(c.text));
    }
}

// There is one list per column, which starts there and wraps round: with a limit of 2, the list
// that starts at C goes on with A. A limit above the column count is cut to it, so 9 gives three
// columns and no column twice.
TEST_F(IndexAdviceBareNames, ProposalsTakeEachStartingColumnCyclically)
{
    const QStringList abc{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    EXPECT_EQ(ProposalColumnLists(abc, 2), (QStringList{"A, B", "B, C", "C, A"}));
    EXPECT_EQ(ProposalColumnLists(abc, 1), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(ProposalColumnLists(abc, 9), (QStringList{"A, B, C", "B, C, A", "C, A, B"}));
    // No columns give no lists, not one empty list.
    EXPECT_EQ(ProposalColumnLists({}, 2), QStringList());
    // A reserved word and a name with a blank get brackets, so that the list can stand in a CREATE
    // INDEX; plain names like A stay bare.
    EXPECT_EQ(ProposalColumnLists({QStringLiteral("order"), QStringLiteral("受注 日")}, 2),
              (QStringList{"[order], [受注 日]", "[受注 日], [order]"}));
}

} // namespace
