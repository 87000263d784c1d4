/*
 * Pins the exact text the SQL formatter produces for a table of inputs and option sets. Each row
 * of the table is run by one parameterized test, which copies the row's options into the global
 * FormatOption, formats the input and compares the whole result, line breaks and trailing blanks
 * included. The plain tests after it check FormatWrittenSql, which leaves names as written, and
 * input without any words. The formatting functions take the text alone and get their options from
 * FormatOption, so it has to be set before the call, and a test that changes it puts back a
 * default TFormatOption for those that run later.
 */
#include "core/zkoption.h"
#include "sqleditor/zksub_format.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

// Builds an expected text from its rows, so that the table can show the layout line by line. The
// break goes between rows and not after the last: {"A", "B"} gives "A\r\nB". An output that ends
// in a line break therefore needs an empty last row, as in CursorRecordIsNoColumn, and an empty
// row in the middle, as in PlainText, stands for a blank line. An empty list gives an empty
// string.
QString lines(std::initializer_list<const char *> rows)
{
    QStringList list;
    // The rows are decoded as UTF-8 because several hold letters outside ASCII, such as "STRAßE"
    // or the Japanese comment. Read as Latin-1, each such letter would turn into two or more
    // characters and the comparison would fail.
    for (const char *row : rows)
        list << QString::fromUtf8(row);
    // CRLF is written out because the comparison is exact: a row set joined with a bare "\n" would
    // differ from the output at the first line end, even with every word in place.
    return list.join(QStringLiteral("\r\n"));
}

// Shared input of the rows whose names start with "Sample", so that their expected texts differ
// only by option. The adjacent literals join into two lines, the comment and one long statement,
// which means that the breaks expected after BEGIN come from the formatter and not from the input.
// The blank at the end of a piece separates words: without it "NULL" and "ORDER BY" would run
// together. The table and column names recur in the expected rows, so a change to one here has to
// be made there too.
const char *const sampleText = "/* 表示サンプル */\r\n"
                               "BEGIN SELECT S01.COL01, S01.COL02 FROM SAMPLE01 S01, SMAPLE02 S02 WHERE S01.COL01 = "
                               "S02.COL1 AND S01.COL2 IS NOT NULL GROUP BY COL1 HAVING COL1 > 1 AND COL2 IS NOT NULL "
                               "ORDER BY COL1, COL2 DESC; END;";

// One row of the table. The rows are brace-initialized by position, so reordering or inserting a
// field here changes the meaning of every row.
struct GoldenCase
{
    // Becomes the last part of the test's name, which GoogleTest restricts: it must be unique
    // among the rows, not empty, and made of ASCII letters, digits and underscores. A blank or a
    // hyphen here stops the test program before any test runs.
    const char *name;
    // Given as seven numbers in this order. {4, 0, 1, 0, 0, 0, 0}, for example, sets only
    // ReservePos apart from the indent, and moves "      FROM SAMPLE01" to "    FROM   SAMPLE01".
    // With ItemReturn 1 the items of a clause stay on one line; with CommaPos or AndPos 1 the
    // comma or AND ends a line instead of starting the next. In the last two, 0 gives capitals and
    // 1 lower case, while 2, used here for ReserveTrans, leaves the keywords of the input as they
    // are.
    TFormatOption option; // Indent, ItemReturn, ReservePos, CommaPos, AndPos, ReserveTrans, ItemTrans
    // UTF-8 and decoded only when the test runs. The pointer is not owned, so it has to refer to a
    // string literal or something else that outlives the tests.
    const char *input;
    // The complete output, not an excerpt. Blanks at the end of a row count: the sample's last
    // clause is expected as ",COL2 DESC; " with a blank after the semicolon, so trimming the rows
    // would break the tests.
    QString expected;
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the same
// namespace as GoldenCase. Without it a parameter would be printed as a dump of the struct's
// bytes, which says nothing about the row.
void PrintTo(const GoldenCase &c, std::ostream *os)
{
    *os << c.name;
}

// Default-constructed on purpose, not spelled out as numbers, so the rows that use it also pin the
// defaults of TFormatOption. SampleDefaults shows what they amount to: an indent of four, one item
// per line, commas and ANDs at the start of the line, keywords lined up on the right, and
// capitals. Changing a default in the type makes rows across the whole table fail.
const TFormatOption defaults;

// The rows do not depend on their order, since the test replaces the whole option set for each.
// Many rules appear twice, once with the defaults and once with both case options at 1 in a row
// whose name ends in "Lowered". The pair is needed to show that a name is really kept: a name
// already in capitals would pass under the defaults even if the formatter had changed its case.
std::vector<GoldenCase> goldenCases()
{
    // With the default options a clause keyword is lined up on the right with the six letters of
    // SELECT: "  FROM", " WHERE", "   AND". A leading comma takes the column after them, so it has
    // six blanks before it. GROUP BY and ORDER BY start one column in and end at column nine, so
    // their commas have nine blanks. Inside a BEGIN block the indent is added: in the sample, 4 +
    // 9 = 13 blanks precede ",COL2 DESC". With commas at the line end the item itself starts one
    // column further right, after 14 blanks.
    return {
        {"SampleDefaults", defaults, sampleText,
         lines({"/* 表示サンプル */", "BEGIN", "    SELECT S01.COL01", "          ,S01.COL02",
                "      FROM SAMPLE01 S01", "          ,SMAPLE02 S02", "     WHERE S01.COL01 = S02.COL1",
                "       AND S01.COL2 IS NOT NULL", "     GROUP BY COL1", "    HAVING COL1 > 1",
                "       AND COL2 IS NOT NULL", "     ORDER BY COL1", "             ,COL2 DESC; ", "END;"})},
        {"SampleKeywordsLeft",
         {4, 0, 1, 0, 0, 0, 0},
         sampleText,
         lines({"/* 表示サンプル */", "BEGIN", "    SELECT S01.COL01", "          ,S01.COL02",
                "    FROM   SAMPLE01 S01", "          ,SMAPLE02 S02", "    WHERE  S01.COL01 = S02.COL1",
                "    AND    S01.COL2 IS NOT NULL", "    GROUP BY COL1", "    HAVING COL1 > 1",
                "    AND    COL2 IS NOT NULL", "    ORDER BY COL1", "            ,COL2 DESC; ", "END;"})},
        {"SampleCommasAndAndsAtLineEnd",
         {4, 0, 0, 1, 1, 0, 0},
         sampleText,
         lines({"/* 表示サンプル */", "BEGIN", "    SELECT S01.COL01,", "           S01.COL02",
                "      FROM SAMPLE01 S01,", "           SMAPLE02 S02", "     WHERE S01.COL01 = S02.COL1 AND",
                "           S01.COL2 IS NOT NULL", "     GROUP BY COL1", "    HAVING COL1 > 1 AND",
                "           COL2 IS NOT NULL", "     ORDER BY COL1,", "              COL2 DESC; ", "END;"})},
        {"SampleOneLinePerClause",
         {4, 1, 0, 0, 0, 0, 0},
         sampleText,
         lines({"/* 表示サンプル */", "BEGIN", "    SELECT S01.COL01, S01.COL02",
                "      FROM SAMPLE01 S01, SMAPLE02 S02", "     WHERE S01.COL01 = S02.COL1 AND S01.COL2 IS NOT NULL",
                "     GROUP BY COL1", "    HAVING COL1 > 1 AND COL2 IS NOT NULL", "     ORDER BY COL1, COL2 DESC; ",
                "END;"})},
        {"SampleLowerCase",
         {4, 0, 0, 0, 0, 1, 1},
         sampleText,
         lines({"/* 表示サンプル */", "begin", "    select s01.col01", "          ,s01.col02",
                "      from sample01 s01", "          ,smaple02 s02", "     where s01.col01 = s02.col1",
                "       and s01.col2 is not null", "     group by col1", "    having col1 > 1",
                "       and col2 is not null", "     order by col1", "             ,col2 desc; ", "end;"})},
        // Keywords keep their case, but the formatter's own GROUP BY,
        // ORDER BY and INSERT INTO are written in capitals.
        {"KeywordCaseUnchanged",
         {4, 0, 0, 0, 0, 2, 0},
         "select a from t group by a order by a desc",
         lines({"select A", "  from T", " GROUP BY A", " ORDER BY A desc"})},
        {"InsertIntoInCapitals",
         {4, 0, 0, 0, 0, 2, 0},
         "insert into t (a) values (1)",
         lines({"INSERT INTO T", "       (A)", "values (1)"})},
        {"IndentStep",
         {2, 0, 0, 0, 0, 0, 0},
         "BEGIN SELECT a FROM t; END;",
         lines({"BEGIN", "  SELECT A", "    FROM T; ", "END;"})},

        {"InsertColumnsAndValues", defaults, "INSERT INTO dbo.T (a, b, c) VALUES (1, 'x y', N'z')",
         lines({"INSERT INTO DBO.T", "       (A", "       ,B", "       ,C)", "VALUES (1", "       ,'x y'",
                "       ,N'z')"})},
        {"UpdateSetInAndBetween", defaults,
         "UPDATE T SET a = 1, b = 'q' WHERE c <> 2 AND d IN (1,2) OR e BETWEEN 1 AND 5",
         lines({"UPDATE T", "   SET A = 1", "      ,B ='q'", " WHERE C <> 2", "   AND D IN(1 , 2)",
                "    OR E BETWEEN 1 AND 5"})},
        {"Delete", defaults, "DELETE FROM T WHERE a = 1", lines({"DELETE ", "  FROM T", " WHERE A = 1"})},
        {"Joins", defaults, "SELECT a.x, b.y FROM A a INNER JOIN B b ON a.k = b.k LEFT OUTER JOIN C c ON c.k = a.k",
         lines({"SELECT A.X", "      ,B.Y", "  FROM A A", " INNER JOIN B B ON A.K = B.K", "  LEFT OUTER",
                "  JOIN C C ON C.K = A.K"})},
        {"Union", defaults, "SELECT a FROM t UNION SELECT b FROM u",
         lines({"SELECT A", "  FROM T", " UNION ", "SELECT B", "  FROM U"})},
        {"ForUpdate", defaults, "SELECT a FROM t FOR UPDATE", lines({"SELECT A", "  FROM T", "   FOR UPDATE"})},
        {"BlankAfterClosingBracket", defaults, "SELECT count(*), max(x) FROM t",
         lines({"SELECT COUNT(*) ", "      ,MAX(X) ", "  FROM T"})},
        {"CommentsAfterCommas", defaults, "SELECT a, -- first\r\nb /* second */, c FROM t",
         lines({"SELECT A", "      ,-- first", "       B /* second */", "      ,C", "  FROM T"})},
        {"PlainText", defaults, "\r\n\r\nhello   world\r\n   second line\r\n\r\n  third",
         lines({"HELLO   WORLD", "SECOND LINE", "", "THIRD"})},
        {"Subquery", defaults, "SELECT a FROM t WHERE x = 1 AND y IN (SELECT b FROM u WHERE c = 2)",
         lines({"SELECT A", "  FROM T", " WHERE X = 1", "   AND Y IN(", "SELECT B", "  FROM U", " WHERE C = 2)"})},
        {"BlockWithoutSemicolons", defaults,
         "CREATE PROCEDURE p AS BEGIN IF x = 1 BEGIN SELECT 1 END ELSE SELECT 2 END",
         lines({"CREATE PROCEDURE P AS ", "BEGIN", "    IF X = 1 ", "    BEGIN", "        SELECT 1 END ELSE",
                "        SELECT 2 END"})},

        // Words are never dropped or added.
        {"ByInsideOverKept", defaults, "SELECT x FROM t ORDER BY SUM(x) OVER (PARTITION BY a)",
         lines({"SELECT X", "  FROM T", " ORDER BY SUM(X) OVER (PARTITION BY A)"})},
        {"WithinGroupGainsNoBy", defaults, "SELECT PERCENTILE_CONT(0.5) WITHIN GROUP (ORDER BY x) FROM t",
         lines({"SELECT PERCENTILE_CONT(0.5) WITHIN GROUP (", " ORDER BY X) ", "  FROM T"})},
        {"SecondIntoKept", defaults, "INSERT INTO t (a) OUTPUT inserted.a INTO @t VALUES (1)",
         lines({"INSERT INTO T", "       (A)", " OUTPUT INSERTED.A INTO @T", "VALUES (1)"})},
        // Blanks never split an operator, a bracketed name or a number; a
        // bracketed name keeps its case.
        {"OperatorsAndBracketedNames", defaults,
         "SELECT a FROM t WHERE x != 3 AND y !< 2 AND z !> 1 AND [x from  y] = 1",
         lines({"SELECT A", "  FROM T", " WHERE X != 3", "   AND Y !< 2", "   AND Z !> 1", "   AND [x from  y] = 1"})},
        {"BracketedNamesKeepTheirCase",
         {4, 0, 0, 0, 0, 1, 1},
         "SELECT a.[OrderID], [O'Neil].[a]]B'c] FROM [Sales].[CustomerOrders] A",
         lines({"select a.[OrderID]", "      ,[O'Neil].[a]]B'c]", "  from [Sales].[CustomerOrders] a"})},
        {"CompoundAssignmentAndExponent", defaults, "UPDATE t SET a += 1, b = c * -1 WHERE d <= 1.5e-3",
         lines({"UPDATE T", "   SET A += 1", "      ,B = C * -1", " WHERE D <= 1.5E-3"})},
        {"JoinWordNotRunTogether", defaults, "DELETE t FROM t JOIN u ON t.a = u.a",
         lines({"DELETE T", "  FROM T JOIN U ON T.A = U.A"})},
        // Literals keep their continuation lines, inside a statement and out.
        {"MultiLineLiterals", defaults, "SELECT 'a\r\n   b' FROM t;\r\nPRINT 'c\r\n   d'",
         lines({"SELECT 'a", "   b'", "  FROM T;", "PRINT 'c", "   d'"})},
        {"BlockCommentLinesKept", defaults, "SELECT a /* one\r\n      two */ FROM t",
         lines({"SELECT A /* one", "      two */ ", "  FROM T"})},
        {"CaseMappedPerUnit", defaults, "SELECT straße, 'straße' FROM t",
         lines({"SELECT STRAßE", "      ,'straße'", "  FROM T"})},
        // A letter whose other case does not lead back to it keeps its form
        // (dotless and dotted i, long s, the Kelvin sign): only its case may change.
        {"LettersWithoutRoundTripKept", defaults, "SELECT ıd, ſum, \u212A, İx, k FROM t",
         lines({"SELECT ıD", "      ,ſUM", "      ,\u212A", "      ,İX", "      ,K", "  FROM T"})},
        {"LettersWithoutRoundTripKeptLowered",
         {4, 0, 0, 0, 0, 1, 1},
         "SELECT ID, İX, \u212A, ſUM FROM T",
         lines({"select id", "      ,İx", "      ,\u212A", "      ,ſum", "  from t"})},
        // What follows a line comment never lands on the comment's line.
        {"LineCommentBeforeNonClauseKeyword", defaults, "UPDATE t SET a = 1 -- note\r\nFROM t JOIN u ON u.k = t.k",
         lines({"UPDATE T", "   SET A = 1 -- note", "FROM T JOIN U ON U.K = T.K"})},
        {"GoStaysAlone", defaults, "SELECT 1\r\nGO\r\nEXEC p", lines({"SELECT 1 ", "GO", "EXEC P"})},
        {"AndKeepsItsComment", defaults, "SELECT a FROM t WHERE a = 1 AND -- why\r\n b = 2",
         lines({"SELECT A", "  FROM T", " WHERE A = 1", "   AND -- why", "       B = 2"})},
        // A method keeps its case (the server matches CLR methods by case),
        // and so does a function called through its schema; the words before
        // follow the options.
        {"MethodNamesKeepTheirCase", defaults,
         "SELECT geography::Point(1, 2, 4326).STAsText(), x.value('(/a)[1]', 'int'), dbo.f(a), t.c FROM t",
         lines({"SELECT GEOGRAPHY::Point(1, 2, 4326).STAsText() ", "      ,X.value('(/a)[1]', 'int') ",
                "      ,DBO.f(A) ", "      ,T.C", "  FROM T"})},
        {"MethodNamesInConditionsAndSet", defaults,
         "UPDATE t SET g = geometry::STGeomFromText(w, 0) WHERE x.exist('/a') = 1 AND dbo.f(b) > t.c",
         lines({"UPDATE T", "   SET G = GEOMETRY::STGeomFromText(W, 0)", " WHERE X.exist('/a') = 1",
                "   AND DBO.f(B) > T.C"})},
        {"MethodNamesOutsideStatements", defaults, "DECLARE @g geography = geography::Point(1, 2, 4326)",
         lines({"DECLARE", "@G GEOGRAPHY = GEOGRAPHY::Point(1, 2, 4326)"})},
        // A variable's property and a method called with a blank before its
        // bracket keep their case too; a table's column does not.
        {"PropertiesAndSpacedCalls", defaults,
         "SELECT @g.STSrid, @g.Lat, x.value ('(/a)[1]', 'int'), @x.query ('/a').value ('.', 'int'), "
         "@g.STBuffer(1).STSrid, @@rowcount, a.col FROM t a WHERE @g.Lat > a.lat AND a.f\r\n(1) = 1",
         lines({"SELECT @G.STSrid", "      ,@G.Lat", "      ,X.value ('(/a)[1]', 'int') ",
                "      ,@X.query ('/a').value ('.', 'int') ", "      ,@G.STBuffer(1).STSrid", "      ,@@ROWCOUNT",
                "      ,A.COL", "  FROM T A", " WHERE @G.Lat > A.LAT", "   AND A.f(1) = 1"})},
        {"PropertiesLowered",
         {4, 0, 0, 0, 0, 1, 1},
         "UPDATE T SET A = @G.STSrid WHERE B = X.VALUE ('.', 'INT'); PRINT @G.Lat",
         lines({"update t", "   set a = @g.STSrid", " where b = x.VALUE('.','INT'); print @g.Lat"})},
        // The bracket of an INSERT's column list calls nothing.
        {"InsertColumnListIsNoCall", defaults, "INSERT INTO dbo.orders (a) VALUES (1)",
         lines({"INSERT INTO DBO.ORDERS", "       (A)", "VALUES (1)"})},
        {"BracketAfterAndKept", defaults, "SELECT a FROM t WHERE a = 1 AND(b = 2 OR c = 3)",
         lines({"SELECT A", "  FROM T", " WHERE A = 1", "   AND (B = 2 OR C = 3)"})},
        // Names whose case the server reads keep it, in either case option:
        // OPENJSON's columns are matched to the JSON's keys by name; the
        // column names and aliases of a FOR JSON or FOR XML query become its
        // keys and elements (with AUTO, the tables' aliases too); a member
        // after a column is a CLR property. The rest follows the option.
        {"OpenJsonColumnsKeepTheirCase", defaults,
         "select Name, Id, Date from openjson(@j) with (Name nvarchar(50), Id int, Date datetime2 '$.d') as j",
         lines({"SELECT NAME", "      ,ID", "      ,DATE", "  FROM OPENJSON(@J) WITH (Name NVARCHAR(50) ",
                "      ,Id INT", "      ,Date DATETIME2 '$.d') AS J"})},
        {"OpenJsonColumnsKeepTheirCaseLowered",
         {4, 0, 0, 0, 0, 1, 1},
         "SELECT NAME, ID FROM OPENJSON(@J) WITH (NAME NVARCHAR(50), ID INT) AS J",
         lines({"select name", "      ,id", "  from openjson(@j) with (NAME nvarchar(50) ", "      ,ID int) as j"})},
        // OPENXML's columns are matched to the XML by name unless a pattern
        // follows their type; the prefixes XMLNAMESPACES declares are the
        // ones its strings use. DEFAULT and the types follow the option.
        {"OpenXmlColumnsKeepTheirCase", defaults,
         "select * from openxml(@h, '/root/Customer', 1) with (CustomerID varchar(10) '@CustomerID', "
         "ContactName varchar(20), Orders int '@mp:id') as c",
         lines({"SELECT *", "  FROM OPENXML(@H, '/root/Customer', 1) WITH (CustomerID VARCHAR(10) '@CustomerID'",
                "      ,ContactName VARCHAR(20) ", "      ,Orders INT '@mp:id') AS C"})},
        {"OpenXmlColumnsKeepTheirCaseLowered",
         {4, 0, 0, 0, 0, 1, 1},
         "SELECT * FROM OPENXML(@H, '/root/Customer') WITH (CustomerID VARCHAR(10), ContactName NVARCHAR(20) "
         "'ContactName')",
         lines({"select *", "  from openxml(@h, '/root/Customer') with (CustomerID varchar(10) ",
                "      ,ContactName nvarchar(20) 'ContactName')"})},
        {"XmlNamespacePrefixesKeepTheirCase", defaults,
         "with xmlnamespaces ('urn:walk' as ns, default 'urn:d', 'urn:two' as Two) "
         "select Id as 'ns:Id', Name as 'Two:Name' from t for xml path('ns:Row')",
         lines({"WITH XMLNAMESPACES ('urn:walk' AS ns, DEFAULT 'urn:d', 'urn:two' AS Two) ", "SELECT ID AS 'ns:Id'",
                "      ,NAME AS 'Two:Name'", "  FROM T", "   FOR XML PATH('ns:Row')"})},
        {"XmlNamespacePrefixesKeepTheirCaseLowered",
         {4, 0, 0, 0, 0, 1, 1},
         "WITH XMLNAMESPACES (DEFAULT 'urn:d', 'urn:walk' AS NS) SELECT T.X.value('NS:Id[1]', 'INT') AS ID "
         "FROM @X.nodes('/NS:Row') T(X)",
         lines({"with xmlnamespaces (default 'urn:d', 'urn:walk' as NS) ", "select t.x.value('NS:Id[1]', 'INT') as id",
                "  from @x.nodes('/NS:Row') t(x)"})},
        {"ForJsonNamesKeepTheirCase", defaults,
         "select p.Name as Name, Id, count(*) Total, City = p.Town from dbo.People p where p.Active = 1 "
         "group by p.Name, Id, p.Town for json path",
         lines({"SELECT P.NAME AS Name", "      ,Id", "      ,COUNT(*) Total", "      ,City = P.TOWN",
                "  FROM DBO.PEOPLE P", " WHERE P.ACTIVE = 1", " GROUP BY P.NAME", "         ,ID", "         ,P.TOWN",
                " FOR JSON PATH"})},
        {"ForXmlNamesKeepTheirCaseLowered",
         {4, 0, 0, 0, 0, 1, 1},
         "SELECT C.Id, O.Total AS Sum FROM Customers C JOIN Orders O ON O.CustomerId = C.Id FOR XML AUTO",
         lines({"select C.Id", "      ,o.total as Sum", "  from customers C", "  join orders O on o.customerid = c.id",
                "   for xml auto"})},
        {"ClrMembersKeepTheirCase", defaults,
         "select p.Location.Lat, Location.Long from dbo.Places p where p.Name = 'x' order by Location.Lat;\r\n"
         "update Places set Location.Lat = 5 where Id = 1",
         lines({"SELECT P.LOCATION.Lat", "      ,LOCATION.Long", "  FROM DBO.PLACES P", " WHERE P.NAME ='x'",
                " ORDER BY LOCATION.Lat;", "UPDATE PLACES", "   SET LOCATION.Lat = 5", " WHERE ID = 1"})},
        {"ClrMembersKeepTheirCaseLowered",
         {4, 0, 0, 0, 0, 1, 1},
         "SELECT dbo.Places.Location.Lat, P.Location.STDistance(@G), INSERTED.Location.Lat, NEXT VALUE FOR dbo.Seq "
         "FROM dbo.Places P",
         lines({"select dbo.places.location.Lat", "      ,p.location.STDistance(@g) ", "      ,inserted.location.Lat",
                "      ,next value", "   for dbo.seq", "  from dbo.places p"})},
        // A cursor loop's record qualifies its columns as an alias does.
        {"CursorRecordIsNoColumn", defaults, "FOR r IN c1 LOOP UPDATE t SET x = r.Lat WHERE id = r.id; END LOOP;",
         lines({"FOR R IN C1 LOOP", "        UPDATE T", "       SET X = R.LAT", "     WHERE ID = R.ID; ", "END LOOP;",
                ""})},
        // A statement without ";" ends where the next begins: the
        // permissions of a GRANT start no statement, and INSERT needs no
        // INTO to start one.
        {"StatementsStartTheirOwnLines", defaults,
         "grant select, insert on dbo.t to u\r\nexec p\r\nselect * from openjson(@j) with (Id int)\r\nprint 'x'\r\n"
         "select a from t\r\ninsert t values (1)",
         lines({"GRANT SELECT, INSERT ON DBO.T TO U", "EXEC P", "SELECT *", "  FROM OPENJSON(@J) WITH (Id INT)",
                "PRINT 'x'", "SELECT A", "  FROM T", "INSERT T", "VALUES (1)"})},
        {"StatementsStartTheirOwnLinesLowered",
         {4, 0, 0, 0, 0, 1, 1},
         "REVOKE SELECT ON T FROM U SELECT A FROM T GRANT UPDATE ON T TO U WITH GRANT OPTION INSERT @T (A) SELECT 1",
         lines({"revoke select on t from u ", "select a", "  from t", "grant update on t to u with grant option ",
                "insert @t", "       (a)", "select 1"})},
    };
}

// Parameterized fixture whose one job is to undo the change the test makes to the global options.
class FormatSqlTextGolden : public ::testing::TestWithParam<GoldenCase>
{
protected:
    // GoogleTest calls this after a failed expectation as well, so one failing row cannot pass its
    // options on. EmptyAndBlankTexts sets no options itself, and the loop over the keyword cases
    // sets only two fields; both would otherwise run with whatever the last row left behind.
    void TearDown() override { FormatOption = TFormatOption(); }
};

// Instantiated once per row, so a failing layout is reported under its own name and does not keep
// the other rows from running.
TEST_P(FormatSqlTextGolden, Layout)
{
    // Must come before the call below, which gets its options from this global. The assignment
    // replaces all the fields, so nothing of an earlier row remains.
    FormatOption = GetParam().option;
    // Both sides are converted to std::string so that a failure prints readable text, and for
    // texts of several lines a line-by-line difference, where GoogleTest has no such output for a
    // QString of its own.
    EXPECT_EQ(FormatSqlText(QString::fromUtf8(GetParam().input)).toStdString(), GetParam().expected.toStdString());
}

// The generator at the end replaces the default numbering with the row's name, giving
// Cases/FormatSqlTextGolden.Layout/SampleDefaults instead of .../0. A single row can then be
// picked with a filter, and its name stays the same when rows are inserted before it.
INSTANTIATE_TEST_SUITE_P(Cases, FormatSqlTextGolden, ::testing::ValuesIn(goldenCases()),
                         [](const ::testing::TestParamInfo<GoldenCase> &info) { return std::string(info.param.name); });

// SQL the program writes: the layout of the options, every word as written;
// only the keywords the writer passed through SqlKeywordCase, and those the
// formatter writes itself, follow the keyword case.
TEST(FormatWrittenSql, NamesKeepTheirCaseKeywordsFollowTheOption)
{
    // The values are the three case options: capitals, lower case, unchanged.
    for (const int trans : {0, 1, 2}) {
        // Adds the value to the message of a failure inside the loop body; without it the three
        // rounds would be hard to tell apart.
        SCOPED_TRACE(trans);
        // ItemTrans is set along with ReserveTrans to show that it has no effect here: the
        // expected names are the same in all three rounds. The other fields keep their defaults,
        // on which the expected layout below depends.
        FormatOption.ReserveTrans = FormatOption.ItemTrans = trans;
        // Has to be called after the options are set, because the case it gives a keyword follows
        // the current ReserveTrans.
        const auto k = [](const char *keyword) { return SqlKeywordCase(QString::fromLatin1(keyword)); };
        // The words not passed through k are the point of the test. "like" is a keyword, yet it is
        // expected in lower case even when the option asks for capitals, and Date, OrderId and the
        // literal N'O''Neil' stay as they are in every round. GROUP and BY are passed separately
        // and come out as one clause heading.
        const QString text = k("SELECT") + " a.OrderId, Date " + k("FROM") + " Sales.CustomerOrders a " + k("WHERE")
                             + " a.Note like N'O''Neil' " + k("GROUP") + " " + k("BY") + " a.OrderId, Date "
                             + k("ORDER") + " " + k("BY") + " Date " + k("DESC");
        // Only option 1 gives lower case. Options 0 and 2 expect the same text for different
        // reasons: 0 asks for capitals, and 2 leaves alone words that were already written in
        // capitals above.
        const QString kw =
            trans == 1 ? "select|from|where|group by|order by|desc" : "SELECT|FROM|WHERE|GROUP BY|ORDER BY|DESC";
        // Splitting at the bar keeps the two-word headings together, so w[3] is GROUP BY and w[4]
        // is ORDER BY, and DESC is w[5].
        const QStringList w = kw.split('|');
        // The layout is that of the default options although the names are left alone: the comma
        // after SELECT stands behind six blanks and the one after GROUP BY behind nine. The empty
        // lines({}) adds nothing to the text.
        EXPECT_EQ(FormatWrittenSql(text), lines({}) + w[0] + " a.OrderId\r\n      ,Date\r\n  " + w[1]
                                              + " Sales.CustomerOrders a\r\n " + w[2] + " a.Note like N'O''Neil'\r\n "
                                              + w[3] + " a.OrderId\r\n         ,Date\r\n " + w[4] + " Date " + w[5]);
    }
    // This test has no fixture, so it restores the options by hand. The checks in the loop are
    // EXPECT and not ASSERT, which would return at once on a failure and skip this line, leaving
    // the last case option set for the tests that follow.
    FormatOption = TFormatOption();
}

// The edge case of a text with no words in it: nothing may come out, not even a line break.
TEST(FormatSqlText, EmptyAndBlankTexts)
{
    // QString compares a null and an empty string as equal, so this accepts either as the result.
    EXPECT_EQ(FormatSqlText(QString()), QString());
    // Blanks, a tab and a line break together, so that each kind of white space has to be dropped
    // both before and after the break.
    EXPECT_EQ(FormatSqlText(QStringLiteral(" \t\r\n ")), QString());
}

} // namespace
