/*
 * Feeds fixed texts to the SQL statement splitter, the comment stripper, the name-and-alias list
 * and the rule that picks the rows of a failed statement. Most parser checks are data: a table of
 * rows goes through one helper, which starts from empty lists, catches the parse error and hands
 * back plain values to compare. Tests that need prefilled lists or a join list call the parser
 * directly. The later sections run on their own, with a small fake editor standing in for the real
 * one.
 */
#include "sqleditor/zksub_parse.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<QString, QString>>;

// Copies the list into a plain vector, so one EXPECT_EQ checks count, order, names and aliases
// together.
Pairs pairsOf(const TzkParseList &list)
{
    Pairs r;
    for (int i = 0; i < list.Count(); ++i)
        r.emplace_back(list.ObjectName(i), list.Alias(i));
    return r;
}

// What one call leaves behind, including what it had collected before it threw.
struct ParseResult
{
    TzkSQLType kind = sqltNone;
    bool failed = false;
    Pairs columns, tables, orderItems;
    QStringList whereTokens, groupItems, havingTokens;
    QString viewName;
};

// The mode is chosen by the error text alone: an empty string means lenient, any other text
// strict. The thrown error must carry exactly the text passed in.
ParseResult parse(const QString &sql, bool lenient)
{
    TzkParseList columns, tables, orderItems;
    ParseResult r;
    // A leftover value, so that a parser which forgets to reset the view name is noticed by the
    // row that expects it empty.
    r.viewName = QStringLiteral("stale");
    try {
        r.kind = ParseSqlTables(sql, columns, tables, orderItems, r.whereTokens, r.groupItems, r.havingTokens,
                                lenient ? QString() : QStringLiteral("解析できません"), r.viewName);
    } catch (const ESQLParseError &e) {
        // When the call throws, the assignment to kind does not happen and it stays sqltNone; a
        // failing row should not state another kind.
        r.failed = true;
        EXPECT_EQ(e.message(), lenient ? QString() : QStringLiteral("解析できません"));
    }
    // Copied after the catch on purpose: the lists are filled by reference, and a failed parse
    // still shows the items it had reached.
    r.columns = pairsOf(columns);
    r.tables = pairsOf(tables);
    r.orderItems = pairsOf(orderItems);
    return r;
}

// One row of expectations: only what a row states is checked.
struct ParseCase
{
    // The row stores bare pointers and copies neither text, so both must outlive it. String
    // literals do.
    ParseCase(const char *name, const char *sql, bool lenient = false, bool fails = false)
        : name(name)
        , sql(sql)
        , lenient(lenient)
        , fails(fails)
    {
    }
    const char *name;
    const char *sql;
    bool lenient;
    bool fails;
    // Unset and empty differ: an unset field is skipped, while an empty list set here demands that
    // the parser collected nothing.
    std::optional<TzkSQLType> kind;
    std::optional<Pairs> columns, tables, orderItems;
    std::optional<QStringList> whereTokens;
    std::optional<QString> viewName;
    // Demands that every list and the view name are empty, including the group and having lists,
    // which have no field of their own here.
    bool nothingCollected = false;
};

// gtest finds this overload by the argument's type and prints the row's name where it would
// otherwise dump the bytes of the struct.
void PrintTo(const ParseCase &c, std::ostream *os)
{
    *os << c.name;
}

std::vector<ParseCase> parseCases()
{
    std::vector<ParseCase> v;
    // Takes the row by value, so a block may pass its named row and the vector gets its own copy.
    auto add = [&v](ParseCase c) { v.push_back(std::move(c)); };
    {
        ParseCase c{"NoStatementKeyword", "hello world"};
        c.kind = sqltNone;
        c.nothingCollected = true;
        add(c);
    }
    {
        ParseCase c{"SelectWithAliasesWhereAndOrder",
                    "SELECT a, b x, count(*) n FROM T1 t, T2 WHERE t.a = T2.b AND x >= 3 ORDER BY a DESC, b"};
        c.kind = sqltSelect;
        // A parenthesis belongs to the word before it: count(*) is the name and n its alias.
        c.columns = Pairs{{"a", ""}, {"b", "x"}, {"count(*)", "n"}};
        c.tables = Pairs{{"T1", "t"}, {"T2", ""}};
        c.whereTokens = QStringList{"t.a", "=", "T2.b", "AND", "x", ">=", "3"};
        // In the order list the alias slot holds the direction. An item without one, like b, gets
        // an empty string, not ASC.
        c.orderItems = Pairs{{"a", "DESC"}, {"b", ""}};
        add(c);
    }
    {
        ParseCase c{"AsStaysInTheName", "SELECT c AS y FROM T"};
        // In a column list the last word is the alias and AS stays with the name. The table list
        // drops AS, as the BracketedNames row shows.
        c.columns = Pairs{{"c AS", "y"}};
        add(c);
    }
    {
        // The ON condition and WHERE are two conditions, not one run of tokens.
        ParseCase c{"LeftOuterJoin", "SELECT * FROM T1 LEFT OUTER JOIN T2 ON T1.a=T2.a WHERE T1.b = 'x y'"};
        c.tables = Pairs{{"T1", ""}, {"T2", ""}};
        // The parser itself puts the AND between the ON tokens and the WHERE tokens. T1.a=T2.a
        // splits into three tokens without blanks around the sign, while 'x y' stays one despite
        // its blank.
        c.whereTokens = QStringList{"T1.a", "=", "T2.a", "AND", "T1.b", "=", "'x y'"};
        add(c);
    }
    {
        // No join list is passed here, so the ON conditions of both joins land in the WHERE
        // tokens, linked by an added AND.
        ParseCase c{"JoinChainKeepsEveryTable", "SELECT * FROM A JOIN B ON A.x = B.x JOIN C ON B.y = C.y"};
        c.tables = Pairs{{"A", ""}, {"B", ""}, {"C", ""}};
        c.whereTokens = QStringList{"A.x", "=", "B.x", "AND", "B.y", "=", "C.y"};
        add(c);
    }
    {
        // A name in brackets is one name, blanks, commas and keywords inside.
        ParseCase c{"BracketedNames",
                    "SELECT [o].[Unit Price] [Price, net], x FROM [Order Details] AS [o] WHERE [o].[from] = 1"};
        c.columns = Pairs{{"[o].[Unit Price]", "[Price, net]"}, {"x", ""}};
        c.tables = Pairs{{"[Order Details]", "[o]"}};
        c.whereTokens = QStringList{"[o].[from]", "=", "1"};
        add(c);
        // Inside brackets "]]" stands for one closing bracket, so the name runs on to the single
        // "]" after c and t is left as the alias.
        ParseCase e{"BracketWithEscapedClose", "SELECT a FROM [a]]b c] t"};
        e.tables = Pairs{{"[a]]b c]", "t"}};
        add(e);
        add(ParseCase{"OpenBracket", "SELECT a FROM [T", false, true});
    }
    // Each set operator gives one row, named after its keyword: a second SELECT joined by either
    // of them fails the strict parse.
    for (const char *set : {"INTERSECT", "EXCEPT"}) {
        static std::vector<std::string> sqls;
        sqls.push_back(std::string("SELECT a FROM T ") + set + " SELECT b FROM U");
        add(ParseCase{set, sqls.back().c_str(), false, true});
    }
    {
        ParseCase c{"Update", "UPDATE T SET a = 1, b = 'q' WHERE c <> 2"};
        c.kind = sqltUpdate;
        c.tables = Pairs{{"T", ""}};
        // For UPDATE the alias slot carries the assigned value, so "a = 1" becomes the pair a and
        // 1.
        c.columns = Pairs{{"a", "1"}, {"b", "'q'"}};
        c.whereTokens = QStringList{"c", "<>", "2"};
        add(c);
    }
    {
        ParseCase c{"InsertWithColumns", "INSERT INTO dbo.T (a, b) VALUES (1, 'x')"};
        c.kind = sqltInsert;
        c.tables = Pairs{{"dbo.T", ""}};
        // Column names and values are matched by position: the first name takes the first value.
        c.columns = Pairs{{"a", "1"}, {"b", "'x'"}};
        add(c);
    }
    {
        ParseCase c{"InsertWithoutColumns", "INSERT INTO T VALUES (1, 2)"};
        // Without a column list the values are still kept, each under an empty name.
        c.columns = Pairs{{"", "1"}, {"", "2"}};
        add(c);
    }
    {
        ParseCase c{"InsertKeepsTheLastRow", "INSERT INTO T (a,b) VALUES (1,2),(3,4)"};
        // Later rows overwrite the values of earlier ones: 1 and 2 are replaced by 3 and 4, and
        // the number of pairs stays two.
        c.columns = Pairs{{"a", "3"}, {"b", "4"}};
        add(c);
    }
    {
        // Two names against one value cannot be paired, which is an error in strict mode.
        ParseCase c{"InsertCountsDiffer", "INSERT INTO T (a, b) VALUES (1)"};
        c.fails = true;
        add(c);
    }
    for (const char *sql : {"CREATE VIEW V AS SELECT a FROM T", "CREATE VIEW\r\nV\r\nAS SELECT a FROM T"}) {
        // "CREATE VIEW" takes up indexes 0 to 10, so index 11 is the character after it: a blank
        // in the first text, a carriage return in the second. That picks the row's name.
        ParseCase c{sql[11] == ' ' ? "CreateView" : "CreateViewNameOnItsOwnLine", sql};
        c.kind = sqltCreateView;
        c.viewName = QStringLiteral("V");
        c.columns = Pairs{{"a", ""}};
        c.tables = Pairs{{"T", ""}};
        add(c);
    }
    {
        ParseCase c{"UnionFailsAfterTheFirstColumns", "SELECT a FROM T UNION SELECT b FROM U"};
        c.fails = true;
        // The first SELECT list was complete before UNION raised the error, so its column is still
        // there for the caller.
        c.columns = Pairs{{"a", ""}};
        add(c);
    }
    {
        ParseCase c{"CommaInCondition", "SELECT a, b FROM T WHERE a = 1, b = 2"};
        c.fails = true;
        add(c);
    }
    {
        ParseCase c{"InListStrict", "DELETE FROM T WHERE a IN (1, 2)"};
        c.tables = Pairs{{"T", ""}};
        // A parenthesised list is one token, with its comma and blank inside.
        c.whereTokens = QStringList{"a", "IN", "(1, 2)"};
        add(c);
        // Lenient does not mean that more is accepted: this text passes in strict mode and throws
        // here, with an empty message.
        ParseCase l{"InListLenient", "DELETE FROM T WHERE a IN (1, 2)", true, true};
        add(l);
    }
    {
        // A doubled quote stays inside its literal; N'...' is one token.
        ParseCase c{"DoubledQuote", "SELECT a FROM T WHERE x = 'it''s'"};
        c.whereTokens = QStringList{"x", "=", "'it''s'"};
        add(c);
        ParseCase n{"NationalLiteralWithDoubledQuotes",
                    "SELECT a FROM T WHERE x LIKE N'%O''Brien%' AND \"a\"\"b\" = n''''"};
        // Tokens keep the prefix, the outer quotes and the doubled quotes as written. The prefix
        // may be lower case, and n'''' is a whole literal holding one quote. Double-quoted names
        // follow the same doubling rule.
        n.whereTokens = QStringList{"x", "LIKE", "N'%O''Brien%'", "AND", "\"a\"\"b\"", "=", "n''''"};
        add(n);
    }
    // An unclosed literal is an error in both modes.
    add(ParseCase{"OpenLiteralStrict", "SELECT 'abc FROM T", false, true});
    add(ParseCase{"OpenLiteralLenient", "SELECT 'abc FROM T", true, true});
    {
        ParseCase c{"OneWordConditionAtTheEndIsLost", "SELECT a FROM T WHERE x"};
        // Set to an empty list, not left unset, so the row does check that no token arrives.
        c.whereTokens = QStringList{};
        add(c);
        ParseCase t{"OneWordConditionAfterTwoBlanks", "SELECT a FROM T WHERE  x"};
        t.whereTokens = QStringList{"x"};
        add(t);
    }
    {
        ParseCase c{"TextBeforeIntoIsDropped", "SELECT a INTO #t FROM T"};
        c.columns = Pairs{{"#t", ""}};
        add(c);
    }
    {
        ParseCase c{"SubqueryIsOneTableItem", "SELECT a FROM (SELECT b FROM U) x"};
        // The item's first word, parenthesis included, becomes the name and its last word the
        // alias. The inner FROM adds no table of its own, so U is absent.
        c.tables = Pairs{{"(SELECT", "x"}};
        add(c);
    }
    {
        // In strict mode a bare go ends the scan and is not collected; the lenient row below reads
        // the same word as the alias of T.
        ParseCase c{"GoEndsTheScan", "SELECT a FROM T go"};
        c.tables = Pairs{{"T", ""}};
        add(c);
        ParseCase l{"GoIsTextWhenLenient", "SELECT a FROM T go", true};
        l.tables = Pairs{{"T", "go"}};
        add(l);
    }
    add(ParseCase{"SelectListNotEndedByFrom", "SELECT a WHERE b = 1", false, true});
    {
        // The formatter's layout: each comma at the head of its line.
        ParseCase c{"CommasAtTheHeadOfLinesKeepAliases",
                    "SELECT a.x\r\n      ,b.y Name\r\n      ,a.z\r\n  FROM T a\r\n      ,U b"};
        // The line breaks and indentation before each comma must not be taken for a word, or a.x
        // would gain an alias.
        c.columns = Pairs{{"a.x", ""}, {"b.y", "Name"}, {"a.z", ""}};
        c.tables = Pairs{{"T", "a"}, {"U", "b"}};
        add(c);
    }
    return v;
}

class ParseSqlTablesCases : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(ParseSqlTablesCases, Collects)
{
    const ParseCase &c = GetParam();
    const ParseResult r = parse(QString::fromUtf8(c.sql), c.lenient);
    // Checked for every row, unlike the fields below: a row that says nothing about failing
    // demands success.
    EXPECT_EQ(r.failed, c.fails);
    if (c.kind) {
        EXPECT_EQ(r.kind, *c.kind);
    }
    if (c.columns) {
        EXPECT_EQ(r.columns, *c.columns);
    }
    if (c.tables) {
        EXPECT_EQ(r.tables, *c.tables);
    }
    if (c.orderItems) {
        EXPECT_EQ(r.orderItems, *c.orderItems);
    }
    if (c.whereTokens) {
        EXPECT_EQ(r.whereTokens, *c.whereTokens);
    }
    if (c.viewName) {
        EXPECT_EQ(r.viewName, *c.viewName);
    }
    if (c.nothingCollected) {
        EXPECT_TRUE(r.columns.empty() && r.tables.empty() && r.orderItems.empty());
        EXPECT_TRUE(r.whereTokens.isEmpty() && r.groupItems.isEmpty() && r.havingTokens.isEmpty());
        EXPECT_TRUE(r.viewName.isEmpty());
    }
}

// The row's name becomes part of the test's name, so gtest needs it to be unique and made of
// letters and digits; a blank or a dash would be rejected.
INSTANTIATE_TEST_SUITE_P(EdgeCases, ParseSqlTablesCases, ::testing::ValuesIn(parseCases()),
                         [](const ::testing::TestParamInfo<ParseCase> &info) { return std::string(info.param.name); });

TEST(ParseSqlTables, GroupAndHavingLists)
{
    const ParseResult r = parse(QStringLiteral("SELECT a, count(*) FROM T GROUP BY a, b HAVING x = 1"), false);
    EXPECT_EQ(r.groupItems, (QStringList{"a", "b"}));
    EXPECT_EQ(r.havingTokens, (QStringList{"x", "=", "1"}));
}

// Calls the parser directly because parse() starts with empty lists. The entry already present
// stays first, so a caller who wants one statement's items alone must clear the lists before the
// call.
TEST(ParseSqlTables, AppendsToWhatTheListsHold)
{
    TzkParseList columns, tables, orderItems;
    QStringList where, group, having;
    QString view;
    tables.Add(QStringLiteral("Old"), QString());
    ParseSqlTables(QStringLiteral("SELECT a FROM T"), columns, tables, orderItems, where, group, having,
                   QStringLiteral("x"), view);
    EXPECT_EQ(pairsOf(tables), (Pairs{{"Old", ""}, {"T", ""}}));
}

// Lenient mode goes on with each further statement, into the same lists; the
// kind is the first statement's.
TEST(ParseSqlTables, LenientModeParsesTheFollowingStatements)
{
    const ParseResult r = parse(
        QStringLiteral("UPDATE T1 SET a = 1 WHERE b = 2\r\nSELECT x FROM T2 u\r\nDELETE FROM T3 WHERE c = 3"), true);
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.kind, sqltUpdate);
    EXPECT_EQ(r.tables, (Pairs{{"T1", ""}, {"T2", "u"}, {"T3", ""}}));
    // Conditions of separate statements follow each other with no AND between them, unlike ON and
    // WHERE within one statement.
    EXPECT_EQ(r.whereTokens, (QStringList{"b", "=", "2", "c", "=", "3"}));
}

// A parser calling itself once per statement would go 20000 levels deep here and could exhaust the
// stack.
TEST(ParseSqlTables, LenientModeWalksALongScriptWithoutRecursion)
{
    QString script;
    const int statements = 20000;
    for (int i = 0; i < statements; ++i)
        script += QStringLiteral("SELECT a, b FROM T%1 t WHERE t.a = %1\r\n").arg(i);
    const ParseResult r = parse(script, true);
    EXPECT_FALSE(r.failed);
    // ASSERT, not EXPECT: back() on an empty vector is undefined, so the test has to stop here
    // when nothing was collected.
    ASSERT_EQ(int(r.tables.size()), statements);
    EXPECT_EQ(r.tables.back(), (std::pair<QString, QString>{QStringLiteral("T19999"), QStringLiteral("t")}));
    EXPECT_EQ(int(r.columns.size()), 2 * statements);
}

// With a join list, each join's kind and ON condition are kept apart from
// WHERE.
TEST(ParseSqlTables, JoinsWithTheirKindsAndConditions)
{
    struct Case
    {
        const char *sql;
        Pairs tables;
        QStringList joins; // kind, table index, ON tokens
        QStringList where;
    };
    const Case cases[] = {
        {"select c.Name from Customers c inner join Orders o on c.ID = o.CID where o.Amount > 1000 order by o.Amount",
         {{"Customers", "c"}, {"Orders", "o"}},
         {"INNER 1 c.ID = o.CID"},
         {"o.Amount", ">", "1000"}},
        {"SELECT * FROM A a JOIN B b ON a.x = b.x AND a.y = b.y",
         {{"A", "a"}, {"B", "b"}},
         {"INNER 1 a.x = b.x AND a.y = b.y"},
         {}},
        {"SELECT * FROM A LEFT JOIN B ON A.x = B.x RIGHT OUTER JOIN C ON B.y = C.y FULL OUTER JOIN D ON D.z = C.z",
         {{"A", ""}, {"B", ""}, {"C", ""}, {"D", ""}},
         {"LEFT 1 A.x = B.x", "RIGHT 2 B.y = C.y", "FULL 3 D.z = C.z"},
         {}},
        {"SELECT * FROM A AS a CROSS JOIN B AS b WHERE a.x = b.x",
         {{"A", "a"}, {"B", "b"}},
         {"CROSS 1"},
         {"a.x", "=", "b.x"}},
        // A comma after an ON condition lists a table again; LEFT( belongs
        // to the condition.
        {"SELECT * FROM A JOIN B ON LEFT(A.x, 2) = B.x, C WHERE C.q = 1",
         {{"A", ""}, {"B", ""}, {"C", ""}},
         {"INNER 1 LEFT (A.x, 2) = B.x"},
         {"C.q", "=", "1"}},
        {"SELECT * FROM A a CROSS APPLY f(a.x) t OUTER APPLY g(a.y) u",
         {{"A", "a"}, {"f(a.x)", "t"}, {"g(a.y)", "u"}},
         {"CROSS APPLY 1", "OUTER APPLY 2"},
         {}},
        {"SELECT k.[氏 名] FROM [顧客 一覧] k JOIN 注文 c ON k.[番号] = c.顧客番号 WHERE c.金額 >= 100",
         {{"[顧客 一覧]", "k"}, {"注文", "c"}},
         {"INNER 1 k.[番号] = c.顧客番号"},
         {"c.金額", ">=", "100"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        TzkParseList columns, tables, orderItems;
        QStringList where, group, having;
        QString view;
        // Passing this list changes where ON conditions go: they are stored with their join, and
        // the WHERE tokens hold the WHERE clause alone.
        TzkParseJoinList joins;
        ParseSqlTables(QString::fromUtf8(c.sql), columns, tables, orderItems, where, group, having, QStringLiteral("x"),
                       view, &joins);
        EXPECT_EQ(pairsOf(tables), c.tables);
        QStringList seen;
        // Flattens each join to one string for comparison. "INNER 1 c.ID = o.CID" is the kind, the
        // zero-based index into the table list (Customers is 0, Orders 1) and the ON tokens joined
        // by blanks. A plain JOIN reports INNER, and a join without ON ends after the index.
        for (const TzkParseJoin &j : joins)
            seen << (QStringList{j.Kind, QString::number(j.Table)} + j.On).join(' ');
        EXPECT_EQ(seen, c.joins);
        EXPECT_EQ(where, c.where);
    }
}

// Splitting has to rest on blanks, commas and operators; a scanner that took ASCII letters alone
// as parts of a name would break these apart.
TEST(ParseSqlTables, NamesOutsideAsciiSplitAtDelimiters)
{
    const ParseResult r = parse(QStringLiteral("SELECT 名前, 住所 FROM 顧客 WHERE 区分 = '東京'"), false);
    EXPECT_EQ(r.columns, (Pairs{{"名前", ""}, {"住所", ""}}));
    EXPECT_EQ(r.tables, (Pairs{{"顧客", ""}}));
    EXPECT_EQ(r.whereTokens, (QStringList{"区分", "=", "'東京'"}));
}

// ---------------------------------------------------------------- StripSqlComments

TEST(StripSqlComments, Cases)
{
    struct Case
    {
        QStringList input;
        // When set, the text ends at the first semicolon outside literals, bracketed names and
        // comments, and the lines after it go too. In the row with 'a; the literal runs over the
        // line end, so its semicolon is kept and the cut falls at the one after b'.
        bool cut;
        QStringList expected;
    };
    // Used by two rows that differ in the cut flag alone. The line lying wholly inside the comment
    // stays as an empty line.
    const QStringList fiveLines{"SELECT a, /* start", "inside", "end */ b", "FROM t; DELETE x", "go"};
    // In these rows REM and REMARK lines vanish as a whole, but REMOVE stays, since the whole word
    // must match. A removed comment leaves the blanks on both sides of it, hence the double blanks
    // in the results.
    const Case cases[] = {
        {{"", "REM test", "  SELECT a -- c", "FROM t /* x */ WHERE b = '--'", "REMARK", ""},
         true,
         {"SELECT a ", "FROM t  WHERE b = '--'"}},
        {fiveLines, true, {"SELECT a, ", "", " b", "FROM t"}},
        {fiveLines, false, {"SELECT a, ", "", " b", "FROM t; DELETE x", "go"}},
        {{}, true, {}},
        {{"REM only", "  ", "REMARK x"}, false, {}},
        {{"SELECT 'it''s -- no'", "REMOVE x"}, false, {"SELECT 'it''s -- no'", "REMOVE x"}},
        {{"SELECT 'a;", "b' ; x"}, true, {"SELECT 'a;", "b' "}},
        {{"SELECT 1 /* a */ + /* b */ 2"}, false, {"SELECT 1  +  2"}},
        // Bracketed names are names, whatever they hold; "]]" stays inside.
        {{"SELECT [a/*b], [c--d] -- x", "FROM [e;f]; y"}, true, {"SELECT [a/*b], [c--d] ", "FROM [e;f]"}},
        {{"SELECT [a]]--b] /* [ */ , '[' -- [", "FROM [t", "u]"}, false, {"SELECT [a]]--b]  , '[' ", "FROM [t", "u]"}},
    };
    int row = 0;
    for (const Case &c : cases) {
        // The rows have no names, so the index tells which one failed.
        SCOPED_TRACE(row++);
        // The function edits the list in place, so it gets a copy of the constant row.
        QStringList lines = c.input;
        StripSqlComments(lines, c.cut);
        EXPECT_EQ(lines, c.expected);
    }
}

// ---------------------------------------------------------------- TzkParseList

TEST(TzkParseList, GrowsInStepsAndClearsItsStorage)
{
    TzkParseList list;
    EXPECT_EQ(list.Capacity(), 0);
    QList<int> capacities;
    // The 77th entry is the first that does not fit into 76 places, which makes it the smallest
    // count that reaches the last growth step.
    for (int i = 0; i < 77; ++i) {
        EXPECT_EQ(list.Add(QString::number(i), QString()), i);
        if (capacities.isEmpty() || capacities.last() != list.Capacity())
            capacities << list.Capacity();
    }
    // Storage grows by 4 up to 12, then by 16 up to 76, then by a quarter: 76 / 4 = 19 gives 95.
    EXPECT_EQ(capacities, (QList<int>{4, 8, 12, 28, 44, 60, 76, 95}));

    // Deleting moves the later entries down by one but gives no storage back.
    list.Delete(0);
    EXPECT_EQ(list.Count(), 76);
    EXPECT_EQ(list.ObjectName(0), QStringLiteral("1"));
    EXPECT_EQ(list.Capacity(), 95);

    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), 0);

    TzkParseList empty;
    empty.SetCapacity(10);
    empty.Clear(); // an empty list keeps its storage
    EXPECT_EQ(empty.Capacity(), 10);
}

TEST(TzkParseList, ReadsWritesAndFinds)
{
    TzkParseList list;
    list.Add(QStringLiteral("t"), QStringLiteral("x"));
    list.Add(QStringLiteral("T"), QStringLiteral("y"));
    list.SetAlias(1, QStringLiteral("x"));
    list.SetObjectName(0, QStringLiteral("u"));
    // The entries are now (u, x) and (T, x). Name and alias must both match, and letter case
    // counts: T is found at 1, while t is not found at all.
    EXPECT_EQ(list.IndexOf(QStringLiteral("T"), QStringLiteral("x")), 1);
    EXPECT_EQ(list.IndexOf(QStringLiteral("t"), QStringLiteral("x")), -1);
    EXPECT_EQ(list.GetObjectName(0), QStringLiteral("u"));
    list.Insert(0, QStringLiteral("first"), QString());
    EXPECT_EQ(list.ObjectName(0), QStringLiteral("first"));
    EXPECT_EQ(list.ObjectName(1), QStringLiteral("u"));
}

TEST(TzkParseList, IndexOutOfRangeRaisesTheListError)
{
    TzkParseList list;
    list.Add(QStringLiteral("a"), QStringLiteral("b"));
    list.Add(QStringLiteral("c"), QStringLiteral("d"));
    // Two entries make 0 and 1 the valid indexes, so 2 is the first one past the end. Each call
    // has its expected index at the same position in the list below.
    const std::vector<std::function<void()>> calls = {
        [&] { list.GetAlias(2); },
        [&] { list.GetObjectName(-1); },
        [&] { list.SetAlias(2, QStringLiteral("z")); },
        [&] { list.SetObjectName(5, QStringLiteral("z")); },
        [&] { list.Delete(2); },
    };
    const QStringList indexes{"2", "-1", "2", "5", "2"};
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        try {
            calls[i]();
            ADD_FAILURE() << "no error";
        } catch (const EListError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("リストのインデックスが範囲を超えています (%1)").arg(indexes[i]));
        }
    }
    // The failed calls must have changed nothing.
    EXPECT_EQ(pairsOf(list), (Pairs{{"a", "b"}, {"c", "d"}}));
}

// ---------------------------------------------------------------- SelectSqlErrorPosition

class FakeEditor : public ISqlErrorSelection
{
public:
    QString SelText() const override { return m_selected; }
    // Records the rows asked for and, like a real editor, has selected text afterwards, which a
    // following call sees through SelText.
    void MultiLineSelect(int FirstRow, int LastRow) override
    {
        m_rows = {FirstRow, LastRow};
        m_selected = QStringLiteral("rows");
    }
    QString m_selected;
    // Stays unset until a selection is made, so a test can tell "not called" from any pair of
    // rows.
    std::optional<std::pair<int, int>> m_rows;
};

TEST(SelectSqlErrorPosition, SelectsTheFailedRowsUnlessTheUserSelected)
{
    FakeEditor editor;
    SelectSqlErrorPosition(&editor, nullptr, QStringLiteral("dbo"), 3, 7, QStringLiteral("error"));
    ASSERT_TRUE(editor.m_rows.has_value());
    EXPECT_EQ(*editor.m_rows, (std::pair<int, int>{3, 7}));

    // Text is already selected here, which counts as the user's own selection and must be left
    // alone.
    FakeEditor selected;
    selected.m_selected = QStringLiteral("SELECT 1");
    SelectSqlErrorPosition(&selected, nullptr, QString(), 0, 9, QString());
    EXPECT_FALSE(selected.m_rows.has_value());
    EXPECT_EQ(selected.m_selected, QStringLiteral("SELECT 1"));

    // A run's second error replaces the selection the run made for the
    // first; the user's own stays.
    bool runSelected = false;
    // Drops the selection left by the first call; otherwise the next one would take it for the
    // user's.
    editor.m_selected.clear();
    SelectSqlErrorPosition(&editor, nullptr, QString(), 3, 7, QString(), &runSelected);
    EXPECT_TRUE(runSelected);
    // The editor still has selected text, but the flag set by the previous call marks it as the
    // run's own, so rows 8 to 9 replace 3 to 7.
    SelectSqlErrorPosition(&editor, nullptr, QString(), 8, 9, QString(), &runSelected);
    EXPECT_EQ(editor.m_rows, (std::pair<int, int>{8, 9}));
    bool userSelected = false;
    SelectSqlErrorPosition(&selected, nullptr, QString(), 8, 9, QString(), &userSelected);
    // The flag stays false when the user's selection is kept, so later errors of the same run
    // leave it alone as well.
    EXPECT_FALSE(userSelected);
    EXPECT_FALSE(selected.m_rows.has_value());
}

} // namespace
