// The designer's statement text as a function of a plain design, and the
// name helpers it uses.
#include "core/zkoption.h"
#include "sqlwindow/zksqlbld_text.h"

#include <gtest/gtest.h>

namespace {

// Sets the global option for one scope and puts the old value back at its end, also when an ASSERT
// returns early. It has to be a named local: an unnamed temporary would restore the option at the
// end of its own statement.
struct LowerName
{
    explicit LowerName(bool on)
        : saved(zkOption.UseLowerName)
    {
        zkOption.UseLowerName = on;
    }
    ~LowerName() { zkOption.UseLowerName = saved; }
    bool saved;
};

// Leaves both name prefixes empty and derives the column qualifier from the alias, so alias "a"
// gives "a.".
TzkDesignBox Box(const QString &name, const QString &alias)
{
    return {QString(), QString(), name, alias, alias + QLatin1Char('.')};
}

// The arguments follow the field order of TzkDesignRow, which is filled by position. Show defaults
// to true, so a row that is there only for its criterion or its sort key must pass false.
TzkDesignRow Row(const QString &expr, const QString &alias = {}, bool show = true, const QString &dir = {},
                 const QString &order = {}, const QString &group = {}, const QString &criterion = {})
{
    return {expr, alias, show, dir, order, group, criterion};
}

// The example design: Orders a joined to Customers b, three shown rows.
TzkDesign Example(bool lower)
{
    // Row expressions go into the statement as they stand, so the brackets are put on here. Table
    // and join column names stay bare in the design and get theirs from DesignStatementLines. The
    // flag must therefore agree with the LowerName in force.
    auto col = [lower](const QString &q, const QString &c) {
        return q + QLatin1Char('.') + (lower ? QLatin1Char('[') + c + QLatin1Char(']') : c);
    };
    TzkDesign d;
    d.Boxes = {Box(QStringLiteral("Orders"), QStringLiteral("a")),
               Box(QStringLiteral("Customers"), QStringLiteral("b"))};
    d.Joins = {{0, 1, QStringLiteral("CustomerID"), QStringLiteral("CustomerID"), ctEQ}};
    // The third row carries a descending sort with key 1 and a criterion, giving both "a.Freight >
    // 10" and "ORDER BY a.Freight DESC". The last row is empty and hidden and must leave no trace,
    // not even a comma after the last column.
    d.Rows = {
        Row(col("a", "OrderID")), Row(col("b", "CompanyName"), QStringLiteral("Name")),
        Row(col("a", "Freight"), {}, true, QStringLiteral("降順"), QStringLiteral("1"), {}, QStringLiteral("> 10")),
        Row({}, {}, false)};
    return d;
}

// Each half has its own block so that the first guard has restored the option before the second
// one saves it. The expected lines include the trailing blank after AND.
TEST(DesignStatementLines, ExampleWithAndWithoutBrackets)
{
    {
        LowerName on(true);
        TzkDesign d = Example(true);
        EXPECT_EQ(DesignStatementLines(d),
                  QStringList({"SELECT", "  a.[OrderID],", "  b.[CompanyName] Name,", "  a.[Freight]", "FROM",
                               "  [Orders] a,", "  [Customers] b", "WHERE", "  a.[CustomerID] = b.[CustomerID] AND ",
                               "  a.[Freight] > 10", "ORDER BY a.[Freight] DESC"}));
    }
    {
        LowerName off(false);
        TzkDesign d = Example(false);
        EXPECT_EQ(DesignStatementLines(d),
                  QStringList({"SELECT", "  a.OrderID,", "  b.CompanyName Name,", "  a.Freight", "FROM", "  Orders a,",
                               "  Customers b", "WHERE", "  a.CustomerID = b.CustomerID AND ", "  a.Freight > 10",
                               "ORDER BY a.Freight DESC"}));
    }
}

TEST(DesignStatementLines, GoldenTexts)
{
    LowerName off(false);
    struct Case
    {
        const char *name;
        TzkDesign design;
        QStringList lines;
    };
    // With no boxes the text ends after the select list: there is no FROM line.
    TzkDesign select;
    select.Rows = {Row(QStringLiteral("getdate()"))};
    TzkDesign view = select;
    view.Kind = sqltCreateView;
    view.ViewName = QStringLiteral("v1");

    // The group choice SUM wraps the expression, and a direction without a key number is enough to
    // sort, here by the alias "total". The criterion of the GROUP BY row goes into HAVING, not
    // WHERE.
    TzkDesign sum;
    sum.Boxes = {Box(QStringLiteral("t"), QStringLiteral("a"))};
    sum.Rows = {
        Row(QStringLiteral("a.x"), QStringLiteral("total"), true, QStringLiteral("昇順"), {}, QStringLiteral("SUM")),
        Row(QStringLiteral("a.y"), {}, true, {}, {}, QStringLiteral("GROUP BY"), QStringLiteral("> 1"))};

    // For an insert the expression is the column and the alias field holds its value. Row z has no
    // value, so it is missing from both the column list and VALUES.
    TzkDesign insert;
    insert.Kind = sqltInsert;
    insert.Boxes = {Box(QStringLiteral("t"), QStringLiteral("t"))};
    insert.Rows = {Row(QStringLiteral("x"), QStringLiteral("1")), Row(QStringLiteral("y"), QStringLiteral("N'b'")),
                   Row(QStringLiteral("z"))};

    // For an update the alias field holds the new value. Show is false for a.x, yet it is still
    // set: the flag has no say here. Its criterion "= 1" becomes a line in WHERE next to the join.
    TzkDesign update;
    update.Kind = sqltUpdate;
    update.Boxes = {Box(QStringLiteral("t"), QStringLiteral("a")), Box(QStringLiteral("u"), QStringLiteral("b"))};
    update.Joins = {{0, 1, QStringLiteral("id"), QStringLiteral("id"), ctGE}};
    update.Rows = {Row(QStringLiteral("a.x"), QStringLiteral("2"), false, {}, {}, {}, QStringLiteral("= 1")),
                   Row(QStringLiteral("a.y"), QStringLiteral("3"))};
    // Takes over the rows of the update, values included, to show that a delete uses only their
    // criteria. "a.x = 1" stays, while 2 and 3 do not appear.
    TzkDesign del = update;
    del.Kind = sqltDelete;
    del.Joins[0].ConnectType = ctNE;

    TzkDesign noTablesInsert;
    noTablesInsert.Kind = sqltInsert;

    const Case cases[] = {
        {"select without tables", select, {"SELECT", "  getdate()"}},
        {"view without tables", view, {"CREATE VIEW v1 AS ", "SELECT", "  getdate()"}},
        {"aggregate with alias and direction",
         sum,
         {"SELECT", "  SUM(a.x) total,", "  a.y", "FROM", "  t a", "GROUP BY a.y", "HAVING", "  a.y > 1",
          "ORDER BY total"}},
        {"insert with two values", insert, {"INSERT INTO t", "  (x, y)", "  VALUES(1, N'b')"}},
        {"insert without tables", noTablesInsert, {"INSERT INTO "}},
        {"update with a join and a criterion",
         update,
         {"UPDATE t a SET", "  a.x = 2,", "  a.y = 3", "WHERE", "  a.id >= b.id AND ", "  a.x = 1"}},
        {"delete with a join and a criterion", del, {"DELETE FROM t a", "WHERE", "  a.id != b.id AND ", "  a.x = 1"}},
    };
    for (const Case &c : cases) {
        // DesignStatementLines writes back into the design it is given, as OrderByKeysRenumbered
        // shows, so it gets a copy of the const case.
        TzkDesign d = c.design;
        EXPECT_EQ(DesignStatementLines(d), c.lines) << c.name;
    }
}

// Outer joins go into FROM as a chain from the first box; inner joins of a
// design without outer ones stay comparisons in WHERE.
TEST(DesignStatementLines, JoinsByKind)
{
    LowerName off(false);
    const TzkDesignBox a = Box(QStringLiteral("Orders"), QStringLiteral("a"));
    const TzkDesignBox b = Box(QStringLiteral("Customers"), QStringLiteral("b"));
    const TzkDesignBox c = Box(QStringLiteral("Shippers"), QStringLiteral("c"));
    auto join = [](int from, int to, TzkSQLBuildJoinType type, TzkSQLBuildConnectType op = ctEQ) {
        return TzkDesignJoin{from, to, QStringLiteral("id"), QStringLiteral("id"), op, type};
    };
    struct Case
    {
        const char *name;
        QList<TzkDesignBox> boxes;
        QList<TzkDesignJoin> joins;
        QStringList criteria; // of rows a.x, a.y
        QStringList lines;    // from FROM on
    };
    // In the case of an inner join beside an outer one, the join to c is listed first but written
    // last: the chain starts at a, and c can be reached only through b. The two joins between a
    // and b share one ON, each keeping its own direction. The criterion stays in WHERE. Without an
    // outer join the criterion containing OR is put in parentheses, because other conditions are
    // tied to it by AND.
    const Case cases[] = {
        {"left",
         {a, b},
         {join(0, 1, jtLeftOuter)},
         {},
         {"FROM", "  Orders a", "  LEFT JOIN Customers b ON a.id = b.id"}},
        // Written from the first box, the join keeping b's rows is a right join.
        {"left seen from its to-box",
         {a, b},
         {join(1, 0, jtLeftOuter)},
         {},
         {"FROM", "  Orders a", "  RIGHT JOIN Customers b ON b.id = a.id"}},
        {"right",
         {a, b},
         {join(0, 1, jtRightOuter)},
         {},
         {"FROM", "  Orders a", "  RIGHT JOIN Customers b ON a.id = b.id"}},
        {"full and a box no join reaches",
         {a, b, c},
         {join(0, 1, jtFullOuter)},
         {},
         {"FROM", "  Orders a", "  FULL JOIN Customers b ON a.id = b.id", "  CROSS JOIN Shippers c"}},
        {"inner beside an outer, two conditions, a criterion",
         {a, b, c},
         {join(1, 2, jtLeftOuter), join(0, 1, jtInner, ctGE), join(1, 0, jtInner)},
         {"= 1"},
         {"FROM", "  Orders a", "  INNER JOIN Customers b ON a.id >= b.id AND b.id = a.id",
          "  LEFT JOIN Shippers c ON b.id = c.id", "WHERE", "  a.x = 1"}},
        {"inner only",
         {a, b},
         {join(0, 1, jtInner)},
         {"= 1 OR a.y = 2", "IS NULL"},
         {"FROM", "  Orders a,", "  Customers b", "WHERE", "  a.id = b.id AND ", "  (a.x = 1 OR a.y = 2) AND ",
          "  a.y IS NULL"}},
        // Alone, an OR needs no parentheses; inside a literal or a name it is none.
        {"one criterion with OR", {a}, {}, {"= 1 or a.y = 2"}, {"FROM", "  Orders a", "WHERE", "  a.x = 1 or a.y = 2"}},
        {"OR in a literal",
         {a},
         {},
         {"= 'x OR y'", "LIKE '%'"},
         {"FROM", "  Orders a", "WHERE", "  a.x = 'x OR y' AND ", "  a.y LIKE '%'"}},
    };
    for (const Case &k : cases) {
        TzkDesign d;
        d.Boxes = k.boxes;
        d.Joins = k.joins;
        // value() gives an empty string past the end of the list, so a case may name fewer than
        // two criteria. Both rows are hidden and count only through their criteria.
        d.Rows = {Row(QStringLiteral("a.x"), {}, false, {}, {}, {}, k.criteria.value(0)),
                  Row(QStringLiteral("a.y"), {}, false, {}, {}, {}, k.criteria.value(1))};
        const QStringList lines = DesignStatementLines(d);
        // Cuts off the part before FROM, which is not what these cases are about.
        EXPECT_EQ(lines.mid(lines.indexOf("FROM")), k.lines) << k.name;
    }
}

// The table name gets brackets although the option is off, because it contains a blank. The two
// prefixes arrive already bracketed and are copied as they are. The alias equals the name, so it
// is not repeated after the table.
TEST(DesignStatementLines, PrefixesAndBracketedNames)
{
    LowerName off(false);
    TzkDesign d;
    d.Boxes = {{QStringLiteral("[other]."), QStringLiteral("[dbo]."), QStringLiteral("Order Details"),
                QStringLiteral("Order Details"), QStringLiteral("[Order Details].")}};
    d.Rows = {Row(QStringLiteral("*"))};
    EXPECT_EQ(DesignStatementLines(d), QStringList({"SELECT", "  *", "FROM", "  [other].[dbo].[Order Details]"}));
}

TEST(DesignStatementLines, OrderByKeysRenumbered)
{
    LowerName off(false);
    TzkDesign d;
    d.Boxes = {Box(QStringLiteral("t"), QStringLiteral("a"))};
    // The key texts are read leniently. "3a" sorts as 3, after 2. A row with a direction but no
    // number, a.q, lands between 20000 and 100000. "x" has no number and no direction, so a.none
    // is not sorted at all. Hidden rows still take part.
    d.Rows = {Row(QStringLiteral("a.p"), {}, true, {}, QStringLiteral("2")),
              Row(QStringLiteral("a.q"), {}, true, QStringLiteral("降順")),
              Row(QStringLiteral("a.r"), {}, true, {}, QStringLiteral("1")),
              Row(QStringLiteral("a.s"), {}, true, {}, QStringLiteral("3a")),
              Row(QStringLiteral("a.big"), {}, false, {}, QStringLiteral("100000")),
              Row(QStringLiteral("a.mid"), {}, false, {}, QStringLiteral("20000")),
              Row(QStringLiteral("a.none"), {}, false, {}, QStringLiteral("x"))};
    // This call must come before the checks on d: it replaces the keys with consecutive numbers in
    // sort order. So 20000 becomes 4, the empty key of a.q becomes 5 and 100000 becomes 6.
    const QStringList lines = DesignStatementLines(d);
    EXPECT_EQ(lines.last(), "ORDER BY a.r,a.p,a.s,a.mid,a.q DESC,a.big");
    const QStringList orders = {d.Rows[0].SortOrder, d.Rows[1].SortOrder, d.Rows[2].SortOrder, d.Rows[3].SortOrder,
                                d.Rows[4].SortOrder, d.Rows[5].SortOrder, d.Rows[6].SortOrder};
    EXPECT_EQ(orders, QStringList({"2", "5", "1", "3", "6", "4", ""}));
    // A key without a direction is filled in as ascending, while the row whose key was dropped
    // keeps an empty direction.
    EXPECT_EQ(d.Rows[0].SortDir, QStringLiteral("昇順"));
    EXPECT_EQ(d.Rows[6].SortDir, QString());
}

TEST(DesignNames, AliasesAndSplitting)
{
    EXPECT_EQ(NextAliasCandidate("a"), "b");
    EXPECT_EQ(NextAliasCandidate("z"), "aa");
    // A trailing z makes the alias longer; it does not carry over into "ba".
    EXPECT_EQ(NextAliasCandidate("az"), "aaa");
    EXPECT_EQ(FirstFreeAlias({"a", "b", "A"}), "c");
    QStringList used;
    // Uses up all the single letters, so the first free alias has to have two.
    for (char c = 'a'; c <= 'z'; ++c)
        used << QString(QLatin1Char(c));
    EXPECT_EQ(FirstFreeAlias(used), "aa");

    // Only double quotes are taken off, with a doubled quote inside read as one. Brackets are left
    // alone.
    EXPECT_EQ(DequoteName("\"a\"\"b\""), "a\"b");
    EXPECT_EQ(DequoteName("[a]"), "[a]");

    // A dot inside brackets does not split, and "]]" inside them stands for one "]". The empty
    // middle part of "db..t" is kept, so database and table stay at their places in the list. Four
    // parts come back as four and are not cut down.
    EXPECT_EQ(SplitTableName("[Sales].[Order Details]"), QStringList({"Sales", "Order Details"}));
    EXPECT_EQ(SplitTableName("[Sales].[Order.Details]"), QStringList({"Sales", "Order.Details"}));
    EXPECT_EQ(SplitTableName("db.dbo.t"), QStringList({"db", "dbo", "t"}));
    EXPECT_EQ(SplitTableName("[a]]b].t"), QStringList({"a]b", "t"}));
    EXPECT_EQ(SplitTableName("a.b.c.d").size(), 4);
    EXPECT_EQ(SplitTableName("db..t"), QStringList({"db", "", "t"}));
}

} // namespace

namespace {

// Boxes a (t: id, x, y) and b (u: id, z) for the condition walk.
int FindAB(const QString &q, const QString &c)
{
    const QStringList a = {"id", "x", "y"}, b = {"id", "z"};
    auto has = [&c](const QStringList &cols) { return cols.contains(c, Qt::CaseInsensitive); };
    // Box b is asked first, so a bare "id", which both boxes have, gives 1, while a bare "x" falls
    // through to a and gives 0. The comparison ignores case.
    if ((q.isEmpty() || q.compare("b", Qt::CaseInsensitive) == 0) && has(b))
        return 1;
    if ((q.isEmpty() || q.compare("a", Qt::CaseInsensitive) == 0) && has(a))
        return 0;
    // Reached for an unknown qualifier as well as an unknown column: "b.q" ends here, and the
    // condition walk then makes it a criterion instead of a join.
    return -1;
}

// The group choices handed to DesignFromStatement. A function found in the statement comes back in
// the spelling of this list: "sum( a.z )" gives the choice SUM.
const QStringList GroupPick = {"", "GROUP BY", "HAVING", "AVG", "COUNT", "MAX", "MIN", "SUM"};

// The two columns give each case the same two starting rows, one without an alias and one with the
// alias yy, so that conditions can find a row by expression or by alias. The tokens are passed on
// already split.
TzkParsedStatement Where(const QStringList &tokens)
{
    TzkParsedStatement s;
    s.Columns = {{"a.x", ""}, {"a.y", "yy"}};
    s.Where = tokens;
    return s;
}

// Writes each row as its seven fields with a bar between them, empty ones included, so a value in
// the wrong field shows up. "a.y|yy|1||||= 2" is the shown column a.y with alias yy and the
// criterion "= 2".
QString Rows(const QList<TzkDesignRow> &rows)
{
    QStringList out;
    for (const TzkDesignRow &r : rows)
        out << QStringList({r.Expr, r.Alias, r.Show ? "1" : "0", r.SortDir, r.SortOrder, r.Group, r.Criterion})
                   .join('|');
    return out.join(" / ");
}

TEST(DesignFromStatement, WhereWalk)
{
    struct Case
    {
        const char *name;
        QStringList tokens;
        QString joins; // from.col op to.col type
        QString rows;
    };
    // The rows when the condition adds nothing to them. Cases that append a row build on this
    // text.
    const QString base = "a.x||1|||| / a.y|yy|1||||";
    // The numbers in the join texts are plain enum values, so reordering either enum changes them.
    // "0.id 0 1.id 1" reads: box 0, column id, operator 0, box 1, column id, join type 1. A (+)
    // marks the side that may be missing: behind b.id it gives type 1, behind a.id type 2. The
    // "and" of BETWEEN does not end a condition, and an OR keeps both sides in one criterion. A
    // second condition on a.x finds its row taken and gets a hidden row of its own.
    const Case cases[] = {
        {"left outer", {"a.id", "=", "b.id", "(+)"}, "0.id 0 1.id 1", base},
        {"right outer", {"a.id", "(+)", "=", "b.id"}, "0.id 0 1.id 2", base},
        {"split tokens", {"a.", "id", ">=", "b.", "id"}, "0.id 2 1.id 0", base},
        {"not equal", {"a.id", "<>", "b.id"}, "0.id 5 1.id 0", base},
        {"between", {"a.x", "BETWEEN", "1", "and", "5"}, "", "a.x||1||||BETWEEN 1 and 5 / a.y|yy|1||||"},
        {"like on its row", {"a.x", "like", "'A%'"}, "", "a.x||1||||like 'A%' / a.y|yy|1||||"},
        {"by alias", {"yy", "=", "2"}, "", "a.x||1|||| / a.y|yy|1||||= 2"},
        {"or stays one", {"a.x", "=", "1", "OR", "a.y", "=", "2"}, "", "a.x||1||||= 1 OR a.y = 2 / a.y|yy|1||||"},
        {"two conditions",
         {"a.x", "=", "1", "AND", "a.x", ">", "0"},
         "",
         "a.x||1||||= 1 / a.y|yy|1|||| / a.x||0||||> 0"},
        {"unknown column", {"a.id", "=", "b.q"}, "", base + " / a.id||0||||= b.q"},
        {"unknown operator", {"exists", "(select", "1)"}, "", base + " / ||0||||exists (select 1)"},
    };
    for (const Case &c : cases) {
        // Fresh lists for each case, so that one case's result cannot show up in the next.
        QList<TzkDesignRow> rows;
        QList<TzkRebuiltJoin> joins;
        DesignFromStatement(Where(c.tokens), GroupPick, FindAB, rows, joins);
        QStringList js;
        for (const TzkRebuiltJoin &j : joins)
            js << QStringLiteral("%1.%2 %3 %4.%5 %6")
                      .arg(j.From)
                      .arg(j.FromColumn)
                      .arg(int(j.ConnectType))
                      .arg(j.To)
                      .arg(j.ToColumn)
                      .arg(int(j.JoinType));
        EXPECT_EQ(js.join(", "), c.joins) << c.name;
        EXPECT_EQ(Rows(rows), c.rows) << c.name;
    }
}

// JOIN ... ON: each condition a comparison of two columns, the joined table
// on one side of an outer join; anything else is refused.
TEST(DesignFromStatement, JoinsFromOn)
{
    struct Case
    {
        const char *name;
        QString kind;
        QStringList on;
        QString joins; // empty with ok false: refused
        // Defaults to true, so only the refused cases spell it out.
        bool ok = true;
    };
    // The join type is relative to the order in the condition. "LEFT" with b.id = a.id comes out
    // as type 2, a right join from b to a, because a, whose rows are kept, now stands on the
    // right. Each condition of an ON becomes a join of its own, all of the same type. CROSS needs
    // no ON and gives no join, while INNER without a condition is refused.
    const Case cases[] = {
        {"inner", "INNER", {"a.id", "=", "b.id"}, "0.id 0 1.id 0"},
        {"left", "LEFT", {"a.id", "=", "b.id"}, "0.id 0 1.id 1"},
        {"left, joined table first", "LEFT", {"b.id", "=", "a.id"}, "1.id 0 0.id 2"},
        {"right", "RIGHT", {"a.id", "=", "b.id"}, "0.id 0 1.id 2"},
        {"full, two conditions",
         "FULL",
         {"a.id", "=", "b.id", "and", "a.x", ">=", "b.z"},
         "0.id 0 1.id 3, 0.x 2 1.z 3"},
        {"bracketed", "INNER", {"[a].[id]", "=", "b.[id]"}, "0.id 0 1.id 0"},
        {"cross without ON", "CROSS", {}, ""},
        {"a value", "INNER", {"a.id", "=", "1"}, "", false},
        {"or", "INNER", {"a.id", "=", "b.id", "OR", "a.x", "=", "b.z"}, "", false},
        {"one table", "LEFT", {"b.id", "=", "b.z"}, "", false},
        {"outer between earlier tables", "LEFT", {"a.id", "=", "a.x"}, "", false},
        {"(+) mark", "LEFT", {"a.id", "=", "b.id", "(+)"}, "", false},
        {"between", "INNER", {"a.x", "BETWEEN", "1", "AND", "5"}, "", false},
        {"no condition", "INNER", {}, "", false},
        {"apply", "CROSS APPLY", {}, "", false},
    };
    for (const Case &c : cases) {
        // Each case also carries a WHERE on a.y, to see that reading the joins leaves it alone.
        TzkParsedStatement s = Where({"a.y", "=", "2"});
        // The 1 is the joined table, b, numbered as FindAB returns it.
        s.Joins = {{c.kind, 1, c.on}};
        QList<TzkDesignRow> rows;
        QList<TzkRebuiltJoin> joins;
        EXPECT_EQ(DesignFromStatement(s, GroupPick, FindAB, rows, joins), c.ok) << c.name;
        // For a refused statement only the return value is checked; the contents of the two lists
        // are left open.
        if (!c.ok)
            continue;
        QStringList js;
        for (const TzkRebuiltJoin &j : joins)
            js << QStringLiteral("%1.%2 %3 %4.%5 %6")
                      .arg(j.From)
                      .arg(j.FromColumn)
                      .arg(int(j.ConnectType))
                      .arg(j.To)
                      .arg(j.ToColumn)
                      .arg(int(j.JoinType));
        EXPECT_EQ(js.join(", "), c.joins) << c.name;
        // WHERE stays a criterion of its own.
        EXPECT_EQ(Rows(rows), "a.x||1|||| / a.y|yy|1||||= 2") << c.name;
    }

    // "c AS y": the AS is not part of the expression.
    TzkParsedStatement s;
    // The AS is taken off only where an alias follows. The second column has none, so its text
    // stays "a.y as".
    s.Columns = {{"a.x AS", "xx"}, {"a.y as", ""}};
    QList<TzkDesignRow> rows;
    QList<TzkRebuiltJoin> joins;
    DesignFromStatement(s, GroupPick, FindAB, rows, joins);
    EXPECT_EQ(Rows(rows), "a.x|xx|1|||| / a.y as||1||||");
}

TEST(DesignCanShow, RefusesWhatADesignCannotHold)
{
    // The first three rows after the plain select show that joins are accepted and that keywords
    // inside a literal, brackets or double quotes do not count. The refused ones hold something
    // the rows and boxes have no place for, such as a subquery, a set operator, a table hint or a
    // select feeding an insert. The kind is passed in beside the text, and statements of other
    // sorts, like exec, come in as a select and must still be refused.
    const struct
    {
        const char *sql;
        TzkSQLType kind;
        bool shown;
    } cases[] = {
        {"SELECT a FROM T", sqltSelect, true},
        {"select * from A a left join B b on a.x = b.x where a.y = 'union (select'", sqltSelect, true},
        {"select [with], \"apply\" from T", sqltSelect, true},
        {"INSERT INTO T (a) VALUES (1)", sqltInsert, true},
        {"UPDATE T SET a = 1 WHERE b = 2", sqltUpdate, true},
        {"DELETE FROM T WHERE a = 1", sqltDelete, true},
        {"DELETE T WHERE a = 1", sqltDelete, true},
        {"CREATE VIEW V AS SELECT a FROM T", sqltCreateView, true},
        {"select a from T where x in (select b from U)", sqltSelect, false},
        {"select * from (select a from T) d", sqltSelect, false},
        {"select a, (select max(b) from U) from T", sqltSelect, false},
        {"select a from T union all select b from U", sqltSelect, false},
        {"select a from T except select b from U", sqltSelect, false},
        {"with x as (select a from T) select * from x", sqltSelect, false},
        {"select * from A a cross apply f(a.x) t", sqltSelect, false},
        {"select * from T with (nolock)", sqltSelect, false},
        {"select a into #t from T", sqltSelect, false},
        {"insert into T select a from U", sqltInsert, false},
        {"update T set a = u.b from T join U u on T.id = u.id", sqltUpdate, false},
        {"delete T from T join U on T.a = U.a", sqltDelete, false},
        {"exec p_select", sqltSelect, false},
        {"CREATE PROCEDURE p AS SELECT a FROM T", sqltSelect, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DesignCanShow(QString::fromUtf8(c.sql), c.kind), c.shown) << c.sql;
}

TEST(DesignFromStatement, GroupingHavingAndOrder)
{
    TzkParsedStatement s;
    // The function is split from its argument, so "COUNT(*)" becomes the expression "*" with the
    // group COUNT, and the parentheses around a.y are dropped.
    s.Columns = {{"COUNT(*)", "n"}, {"a.x", ""}, {"(a.y)", ""}, {"sum( a.z )", "total"}};
    // "A.X" finds the column a.x despite its case and marks that row. No column matches a.w, so it
    // is added as a hidden row.
    s.Group = {"A.X", "a.w"};
    // The first condition joins the GROUP BY row of a.x. Nothing shown matches count(a.id), so it
    // gets a hidden HAVING row with the whole call as its expression, and the "and" inside its
    // BETWEEN stays in the criterion.
    s.Having = {"a.x", ">", "1", "and", "count(a.id)", "between", "1", "and", "3"};
    // "total" is looked up as an alias and puts direction and key 1 on the a.z row. a.q is not
    // among the columns and becomes a hidden row with key 2, ascending because no direction is
    // given.
    s.Order = {{"total", "desc"}, {"a.q", ""}};
    QList<TzkDesignRow> rows;
    QList<TzkRebuiltJoin> joins;
    DesignFromStatement(s, GroupPick, FindAB, rows, joins);
    EXPECT_EQ(Rows(rows), "*|n|1|||COUNT| / a.x||1|||GROUP BY|> 1 / a.y||1|||| / a.z|total|1|降順|1|SUM| / "
                          "a.w||0|||GROUP BY| / count(a.id)||0|||HAVING|between 1 and 3 / a.q||0|昇順|2||");

    // The row and join lists are reused on purpose: only the update's row may be left in them
    // afterwards. As in the written update, the new value sits in the alias field, and the row is
    // not shown.
    s = TzkParsedStatement();
    s.Kind = sqltUpdate;
    s.Columns = {{"x", "1"}};
    DesignFromStatement(s, GroupPick, FindAB, rows, joins);
    EXPECT_EQ(Rows(rows), "x|1|0||||");
}

} // namespace
