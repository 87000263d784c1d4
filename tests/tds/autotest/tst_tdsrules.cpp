/*
 * Checks a rule set that answers SQL batches from a small text format: parsing and its error
 * messages, matching, typed column values, built-in answers and parameter handling. Rule texts are
 * loaded from memory, a statement is put to the set, and the answers are compared by kind, order
 * and value. A Session passed by pointer carries the database, flags, transaction count and plan
 * mode from one call to the next, so the steps of a test that shares one must keep their order.
 * The last tests take sent parameters through rendering, output values and the refusal of texts
 * for binary ones.
 */
#include "support/rules/tdsrules.h"

#include <QDateTime>
#include <QUuid>

#include <gtest/gtest.h>

using namespace tdsrules;

namespace {

// Parses a text that is meant to be valid. A parse error fails the test without ending it, so the
// caller goes on with whatever the set then holds and may report further failures. The name
// "t.rules" is what a matched rule later gives as its file.
RuleSet load(const QString &text)
{
    RuleSet rules;
    QString error;
    EXPECT_TRUE(rules.loadText(text, QStringLiteral("t.rules"), &error)) << error.toStdString();
    return rules;
}

// The counterpart of load() for texts that must be refused: it returns the message, which starts
// with the file name and line, as in "t.rules:3: ". If the text is accepted after all, the
// expectation here fails and the caller compares whatever loadText left in the string.
QString loadError(const QString &text)
{
    RuleSet rules;
    QString error;
    EXPECT_FALSE(rules.loadText(text, QStringLiteral("t.rules"), &error));
    return error;
}

// The single value of a one-column, one-row result of the given type.
QVariant valueOf(const QString &type, const QString &literal, int *subTicks = nullptr)
{
    // The literal goes through the real parser, as the only row of a one-column result. Both
    // places are filled by one arg() call, so a "%1" or "%2" inside a literal would not be
    // substituted again.
    const RuleSet rules = load(QStringLiteral("rule exact: q\n  result: c %1\n  row: %2\n").arg(type, literal));
    const QList<Answer> a = rules.answer(QStringLiteral("q"));
    // A wrong shape comes back as a text that is not null, so a case that expects NULL fails too,
    // and the indexing below never runs on an empty list.
    if (a.size() != 1 || a[0].result.rows.size() != 1)
        return QStringLiteral("<no result>");
    // QDateTime and QTime stop at the millisecond; the rest of the fraction is kept beside the
    // value, in units of 100 ns.
    if (subTicks)
        *subTicks = a[0].result.extraTicks(0, 0);
    return a[0].result.value(0, 0);
}

} // namespace

TEST(TdsRules, LiteralsBecomeTypedValues)
{
    // The 789 ms tell the types apart: datetime2(3) keeps them, while datetime counts in 1/300 s,
    // so 0.789 s is 236.7 steps, rounds to 237 and reads back as 790 ms.
    const QDateTime utc(QDate(2024, 1, 31), QTime(12, 34, 56, 789), Qt::UTC);
    // The cases include values that change on the way in. Fixed-length types are filled up:
    // char(4) with blanks, binary(3) and the 8 bytes of timestamp with zeros on the right.
    // Decimals gain zeros up to their scale, so -1.5 in decimal(9,4) is "-1.5000". Rounding can
    // carry far: datetime 23:59:59.999 becomes midnight of the next day, and smalldatetime goes up
    // to the next minute from 29.999 s but not from 29.998 s.
    struct Case
    {
        const char *type;
        const char *literal;
        // The C++ type is part of what is expected: integers of any width are qint64, while
        // decimals and money are texts, since a double could not hold 38 digits exactly.
        QVariant expected;
    } cases[] = {
        {"int", "-2147483648", qint64(-2147483648LL)},
        {"bigint", "9223372036854775807", qint64(9223372036854775807LL)},
        {"tinyint", "255", qint64(255)},
        {"bit", "1", true},
        {"bit", "0", false},
        {"decimal(38,10)", "1234567890123456789012345678.0123456789",
         QStringLiteral("1234567890123456789012345678.0123456789")},
        {"decimal(9,4)", "-1.5", QStringLiteral("-1.5000")},
        {"numeric(5,0)", "00042", QStringLiteral("42")},
        {"decimal(4,3)", ".5", QStringLiteral("0.500")},
        {"money", "-922337203685477.5808", QStringLiteral("-922337203685477.5808")},
        {"smallmoney", "12.5", QStringLiteral("12.5000")},
        {"float", "1e3", 1000.0},
        {"real", "-3.5", -3.5},
        {"char(4)", "'ab'", QStringLiteral("ab  ")},
        {"nchar(3)", "N'日'", QStringLiteral("日  ")},
        {"varchar(10)", "'it''s'", QStringLiteral("it's")},
        {"nvarchar(max)", "N'テスト'", QStringLiteral("テスト")},
        // Line breaks through T-SQL's concatenation; a "+" inside a text stays.
        {"nvarchar(max)", "N'a+b' + NCHAR(13) + char( 10 ) +N'c''d'+'e'", QStringLiteral("a+b\r\nc'de")},
        {"sql_variant", "42", QStringLiteral("42")},
        {"datetime2(3)", "'2024-01-31 12:34:56.789'", utc},
        {"datetime2", "'2024-01-31T12:34:56.789'", utc},
        {"datetime", "'2024-01-31 12:34:56.789'", QDateTime(QDate(2024, 1, 31), QTime(12, 34, 56, 790), Qt::UTC)},
        {"datetime", "'2024-01-31 23:59:59.999'", QDateTime(QDate(2024, 2, 1), QTime(0, 0), Qt::UTC)},
        {"smalldatetime", "'2024-01-31 12:34:29.998'", QDateTime(QDate(2024, 1, 31), QTime(12, 34), Qt::UTC)},
        {"smalldatetime", "'2024-01-31 12:34:29.999'", QDateTime(QDate(2024, 1, 31), QTime(12, 35), Qt::UTC)},
        {"date", "'0001-01-01'", QDate(1, 1, 1)},
        {"time(0)", "'23:59:59'", QTime(23, 59, 59)},
        {"datetimeoffset", "'2024-01-31 12:00:00 +09:00'",
         QDateTime(QDate(2024, 1, 31), QTime(12, 0), Qt::OffsetFromUTC, 9 * 3600)},
        {"uniqueidentifier", "'6F9619FF-8B86-D011-B42D-00C04FC964FF'",
         QUuid(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"))},
        {"binary(3)", "0x0A", QByteArray("\x0A\x00\x00", 3)},
        {"varbinary(max)", "0x00ff", QByteArray("\x00\xFF", 2)},
        {"timestamp", "0x07D1", QByteArray("\x07\xD1\0\0\0\0\0\0", 8)},
        {"xml", "N'<a/>'", QStringLiteral("<a/>")},
        {"int", "NULL", QVariant()},
        {"nvarchar(5)", "null", QVariant()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.literal);
        const QVariant v = valueOf(QString::fromUtf8(c.type), QString::fromUtf8(c.literal));
        EXPECT_EQ(v.isNull(), c.expected.isNull());
        // NULL arrives as a null variant, which has no type or value worth comparing.
        if (!c.expected.isNull()) {
            // QVariant's == compares numbers across types, so a double 1 would pass for a qint64 1
            // without this check.
            EXPECT_EQ(v.typeId(), c.expected.typeId());
            EXPECT_EQ(v, c.expected) << v.toString().toStdString();
            if (c.expected.typeId() == QMetaType::QDateTime) {
                // QDateTime's == compares instants: 12:00 +09:00 equals 03:00 UTC. Only the offset
                // shows that the written zone was kept.
                EXPECT_EQ(v.toDateTime().offsetFromUtc(), c.expected.toDateTime().offsetFromUtc());
            }
        }
    }
}

TEST(TdsRules, DigitsBelowTheMillisecondAreKept)
{
    int sub = 0;
    const QVariant v = valueOf(QStringLiteral("datetime2(7)"), QStringLiteral("'2024-01-31 12:34:56.1234567'"), &sub);
    EXPECT_EQ(v.toDateTime().time(), QTime(12, 34, 56, 123));
    // Of the fraction .1234567 the first three digits are the 123 ms above; the other four remain
    // as 4567 units of 100 ns.
    EXPECT_EQ(sub, 4567);
    // The smallest step of time(7). The variable still holds 4567 here, so the check for 1 also
    // shows that it was written anew.
    valueOf(QStringLiteral("time(7)"), QStringLiteral("'00:00:00.0000001'"), &sub);
    EXPECT_EQ(sub, 1);
}

TEST(TdsRules, ValuesThatDoNotFitAreRejectedWithFileAndLine)
{
    // Many cases lie just past a limit: 2147483648 is one above the largest int, 214748.3648 one
    // step above the largest smallmoney, 1752-12-31 the day before datetime begins. decimal(5,2)
    // leaves three digits before the point, so 1234.5 fails, as does the third decimal of 1.234. A
    // varchar's length counts bytes, not characters, which is why two Japanese characters overflow
    // varchar(3).
    struct Case
    {
        const char *type;
        const char *literal;
        // Only a fragment of the message, so that its wording can change around the fragment.
        const char *why;
    } cases[] = {
        {"int", "2147483648", "out of range"},
        {"tinyint", "-1", "out of range"},
        {"int", "1.5", "integer"},
        {"int", "'1'", "integer"},
        {"bit", "2", "1 or 0"},
        {"decimal(5,2)", "1234.5", "too many digits"},
        {"decimal(5,2)", "1.234", "too many digits"},
        {"smallmoney", "214748.3648", "out of range"},
        {"varchar(3)", "'abcd'", "too long"},
        {"varchar(3)", "'日本'", "too long"},
        {"nvarchar(2)", "N'abc'", "too long"},
        {"nvarchar(10)", "12", "quoted text"},
        {"binary(2)", "0x010203", "too long"},
        {"varbinary(4)", "'ab'", "0x"},
        {"date", "'2024-01-31 12:00'", "no time"},
        {"datetime2(2)", "'2024-01-31 12:00:00.123'", "fraction"},
        {"datetime", "'1752-12-31'", "out of range"},
        {"datetime2", "'2024-01-31 12:00 +09:00'", "offset"},
        {"date", "'2024-02-30'", "date or time"},
        {"uniqueidentifier", "'not-a-guid'", "GUID"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.literal);
        const QString error = loadError(QStringLiteral("# comment\nrule exact: q\n  result: col %1\n  row: %2\n")
                                            .arg(QString::fromUtf8(c.type), QString::fromUtf8(c.literal)));
        EXPECT_TRUE(error.startsWith(QLatin1String("t.rules:4: "))) << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.why))) << error.toStdString();
    }
}

TEST(TdsRules, MalformedFilesAreRejected)
{
    struct Case
    {
        const char *text;
        const char *error;
    } cases[] = {
        {"rule exact: q\n  result: a int\n  row: 1, 2\n", "t.rules:3: 2 values for 1 columns"},
        {"rule fuzzy: q\n", "t.rules:1: unknown rule mode 'fuzzy'"},
        {"rule regex: (\n  rowcount: 1\n", "t.rules:1: bad regular expression"},
        {"  rowcount: 1\n", "t.rules:1: an answer line outside a rule"},
        {"select 1\n", "t.rules:1: 'rule <mode>: <pattern>' expected"},
        {"rule exact: q\n  row: 1\n", "t.rules:2: 'row:' must follow"},
        {"rule exact: q\n  result: a widget\n", "t.rules:2: unknown column type 'widget'"},
        {"rule exact: q\n  error: 50000, 1, 10, 1, low\n", "t.rules:2: an error has severity 11 or more"},
        {"rule exact: q\n  message: 1, 1, text\n", "t.rules:2: 'message: number, state, class, text' expected"},
        {"rule exact: q\n  result: a int\n  row: 1,\n", "t.rules:3: a value is missing"},
        {"rule exact: q\n  result: a nvarchar(10)\n  row: N'open\n", "t.rules:3: a quoted text is not closed"},
        {"rule exact: q\n  bogus: 1\n", "t.rules:2: unknown answer 'bogus'"},
        {"rule exact: q\n  result: a nvarchar(10)\n  row: N'a' + 1\n", "t.rules:3: a text or CHAR(n) must follow"},
        {"rule exact: q\n  result: a nvarchar(10)\n  row: N'a' + NCHAR(70000)\n", "t.rules:3: a text or CHAR(n)"},
        {"rule exact: q\n  output: P1 = 1\n", "t.rules:2: 'output: @name = value, ...' expected"},
        {"rule exact: q\n  output: @P1 = 1 2\n", "t.rules:2: "},
        {"rule exact: q\n  return: five\n", "t.rules:2: 'return: <number>' expected"},
        {"rule exact: q\n  binary: P2\n", "t.rules:2: 'binary: @name, ...' expected"},
        {"rule exact: q\n  procedure: commits\n", "t.rules:2: 'procedure: commit|rollback|begin' expected"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The expected text is compared as a prefix, so an entry may stop early; "t.rules:2: "
        // pins the line and leaves the wording open.
        EXPECT_TRUE(loadError(QString::fromUtf8(c.text)).startsWith(QString::fromUtf8(c.error)))
            << loadError(QString::fromUtf8(c.text)).toStdString();
    }
}

TEST(TdsRules, ModesMatchAsDocumented)
{
    const RuleSet rules = load(QStringLiteral("rule exact: SELECT  a\t FROM t\n  rowcount: 1\n"
                                              "rule contains: from   sys.objects\n  rowcount: 2\n"
                                              "rule regex: ^\\s*update\\s+t1\\b\n  rowcount: 3\n"
                                              "rule regex: delete.from\n  rowcount: 4\n"
                                              "rule exact:\n  | select 1\n  | union all select 2\n  rowcount: 5\n"));
    // For exact and contains, case is ignored and any run of white space equals one blank, but a
    // blank is not the same as none: "sys . objects" does not match. For regex, "^" lets a leading
    // comment prevent the match, "\b" keeps t10 from passing as t1, and "." also matches a line
    // break, as "DELETE\nFROM" shows.
    struct Case
    {
        const char *sql;
        int line; // of the matching rule; 0: none
    } cases[] = {
        {"select a from t", 1},
        {"\r\n  select\ta\r\nfrom   T  ", 1},
        {"select a from t where 1=1", 0},
        {"select name FROM SYS.OBJECTS where type = 'U'", 3},
        {"select name from sys . objects", 0},
        {"  UPDATE T1 set x = 1", 5},
        {"update t10 set x = 1", 0},
        {"/* x */ update t1 set x = 1", 0},
        {"DELETE\nFROM t", 7},
        {"select 1 union all select 2", 9},
        {"select 1\nunion all select 2", 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        const Rule *r = rules.match(QString::fromUtf8(c.sql));
        // Lines count from 1, which leaves 0 free to stand for no match.
        EXPECT_EQ(r ? r->line : 0, c.line);
        if (r) {
            EXPECT_EQ(r->file, QStringLiteral("t.rules"));
        }
    }
}

TEST(TdsRules, LaterFilesWinAndParametersNarrowARule)
{
    // Both texts go into the same set: a second loadText adds its rules to those of the first.
    RuleSet rules;
    QString error;
    ASSERT_TRUE(rules.loadText(QStringLiteral("rule contains: from t\n  rowcount: 1\n"
                                              "rule contains: from t where\n  rowcount: 2\n"),
                               QStringLiteral("first"), &error));
    ASSERT_TRUE(rules.loadText(QStringLiteral("rule contains: from t where\n  params: @P1 = N'dbo'\n  rowcount: 3\n"),
                               QStringLiteral("second"), &error));
    // Anything but a single row count gives -1, which cannot be confused with the counts 1 to 3
    // that identify the rules.
    auto count = [&](const char *sql, const QString &params = {}) {
        const QList<Answer> a = rules.answer(QString::fromUtf8(sql), params);
        return a.size() == 1 && a[0].kind == Answer::RowCount ? a[0].rowCount : -1;
    };
    // All three patterns occur in this statement. The second file is asked first, and its rule
    // holds because the rendered parameters contain its params text.
    EXPECT_EQ(count("select * from t where x = @P1", QStringLiteral("@P1 = N'dbo'")), 3);
    // With another value the second file's rule drops out. In the first file order decides, not
    // precision: the shorter "from t" stands above "from t where" and wins.
    EXPECT_EQ(count("select * from t where x = @P1", QStringLiteral("@P1 = N'sys'")), 1); // first file, first rule
    EXPECT_EQ(count("select * from t"), 1);
}

TEST(TdsRules, AnswersKeepTheirOrderAndRowCounts)
{
    // A message or error text is the rest of its line after the fixed fields, so commas in it are
    // kept. A "#" after a column list or a row starts a comment and is cut off.
    const RuleSet rules = load(QStringLiteral("rule exact: q\n"
                                              "  message: 0, 1, 0, PRINT text, with a comma\n"
                                              "  result: [my col] int, '' nvarchar(5)   # a comment\n"
                                              "  row: 1, N'a'   # a comment\n"
                                              "  row: 2, NULL\n"
                                              "  rowcount: 7\n"
                                              "  rowcount: 3\n"
                                              "  error: 547, 0, 16, 2, The UPDATE statement conflicted, really\n"
                                              "  delay: 250\n"
                                              "  drop\n"));
    const QList<Answer> a = rules.answer(QStringLiteral("q"));
    // Ten lines below the rule header make six answers less than one might count: the two rows and
    // the first rowcount are absorbed by the result above them.
    ASSERT_EQ(a.size(), 6);
    EXPECT_EQ(a[0].kind, Answer::Message);
    EXPECT_EQ(a[0].text, QStringLiteral("PRINT text, with a comma"));
    EXPECT_EQ(a[1].kind, Answer::Result);
    EXPECT_EQ(a[1].result.columns[0].name, QStringLiteral("my col"));
    // The '' in the column list declares a column without a name.
    EXPECT_EQ(a[1].result.columns[1].name, QString());
    // This counts the rows the result holds, while the answer's own rowCount below is the number
    // it reports; a rule may let the two differ.
    EXPECT_EQ(a[1].result.rowCount(), 2);
    EXPECT_EQ(a[1].rowCount, 7); // the first rowcount belongs to the result
    EXPECT_TRUE(a[1].result.value(1, 1).isNull());
    EXPECT_EQ(a[2].kind, Answer::RowCount);
    EXPECT_EQ(a[2].rowCount, 3);
    EXPECT_EQ(a[3].kind, Answer::Error);
    EXPECT_EQ(a[3].number, 547);
    EXPECT_EQ(a[3].severity, 16);
    // The fourth field of "547, 0, 16, 2": the line the error claims within the batch, not a line
    // of the rule file. The severity is the third field.
    EXPECT_EQ(a[3].line, 2);
    EXPECT_EQ(a[3].text, QStringLiteral("The UPDATE statement conflicted, really"));
    EXPECT_EQ(a[4].kind, Answer::Delay);
    EXPECT_EQ(a[4].delayMs, 250);
    EXPECT_EQ(a[5].kind, Answer::Drop);
}

TEST(TdsRules, LeadingUseStatementsChangeTheDatabase)
{
    const RuleSet rules = load(QStringLiteral("rule exact: select 1\n  rowcount: 1\n"
                                              "rule exact: use [missing]\n"
                                              "  error: 911, 1, 16, 1, Database 'missing' does not exist.\n"));
    // One session serves all the calls below, and each check of its database depends on the calls
    // before it.
    Session s;
    // Three things are tried at once: "]]" inside brackets stands for one "]", double quotes work
    // as well as brackets, and a use statement may end with a semicolon or just a line break.
    QList<Answer> a = rules.answer(QStringLiteral("use [my]]db];\r\nUSE \"other\"\nselect 1"), {}, &s);
    // One answer for each use, in order, then that of the remaining "select 1". The exact rule can
    // match only because the use statements are taken off first.
    ASSERT_EQ(a.size(), 3);
    EXPECT_EQ(a[0].kind, Answer::UseDatabase);
    EXPECT_EQ(a[0].text, QStringLiteral("my]db"));
    EXPECT_EQ(a[1].text, QStringLiteral("other"));
    EXPECT_EQ(a[2].kind, Answer::RowCount);
    EXPECT_EQ(s.database, QStringLiteral("other"));

    a = rules.answer(QStringLiteral("use tempdb"), {}, &s);
    ASSERT_EQ(a.size(), 1);
    EXPECT_EQ(s.database, QStringLiteral("tempdb"));

    // A rule may answer the "use" itself; its error ends the batch.
    a = rules.answer(QStringLiteral("use [missing]\nselect 1"), {}, &s);
    ASSERT_EQ(a.size(), 1);
    EXPECT_EQ(a[0].number, 911);
    // The refused use did not move the session: it still stands where the previous call left it.
    EXPECT_EQ(s.database, QStringLiteral("tempdb"));

    // "user_name()" is no "use".
    QStringList dbs;
    QString rest;
    EXPECT_TRUE(splitLeadingUse(QStringLiteral("user_name()"), &dbs, &rest).isEmpty());
}

TEST(TdsRules, BuiltInAnswersCoverTheLogonStatements)
{
    // No rules are loaded, so every answer in this test is a built-in one.
    const RuleSet rules;
    Session s;
    s.spid = 57;
    // The quote must come back single from SUSER_SNAME(): the name is a value here, not a SQL
    // literal.
    s.user = QStringLiteral("o'neil");
    s.database = QStringLiteral("sales");
    // Gives the first value of a lone result, or "?" for anything else, so that an unsupported
    // expression can be checked in the same way.
    auto single = [&](const char *sql) {
        const QList<Answer> a = rules.answer(QString::fromUtf8(sql), {}, &s);
        return a.size() == 1 && a[0].kind == Answer::Result ? a[0].result.value(0, 0) : QVariant(QStringLiteral("?"));
    };
    EXPECT_TRUE(single("select @@version").toString().contains(QLatin1String("15.0.2000.5")));
    EXPECT_EQ(single("SELECT @@SPID"), QVariant(qint64(57)));
    EXPECT_EQ(single("select db_name()"), QVariant(QStringLiteral("sales")));
    EXPECT_EQ(single("select SUSER_SNAME();"), QVariant(QStringLiteral("o'neil")));
    EXPECT_EQ(single("select serverproperty('ProductVersion')"), QVariant(QStringLiteral("15.0.2000.5")));
    // CONVERT is not among the expressions answered without a rule, so no result comes back.
    EXPECT_EQ(single("select CONVERT(int, 1)"), QVariant(QStringLiteral("?")));

    // Built-in expressions can be mixed in one select, and a column name given with "as", given in
    // brackets without it, or left out.
    const QList<Answer> several =
        rules.answer(QStringLiteral("select serverproperty('Edition') as ed, @@spid [id], user_name()"), {}, &s);
    ASSERT_EQ(several.size(), 1);
    const ResultSet &rs = several[0].result;
    ASSERT_EQ(rs.columns.size(), 3);
    EXPECT_EQ(rs.columns[0].name, QStringLiteral("ed"));
    EXPECT_EQ(rs.columns[0].type, Type::SqlVariant);
    EXPECT_EQ(rs.columns[1].name, QStringLiteral("id"));
    EXPECT_EQ(rs.columns[2].name, QString());
    // user_name() gives the database user, "dbo", even though the session's login is "o'neil".
    EXPECT_EQ(rs.value(0, 2), QVariant(QStringLiteral("dbo")));

    // Settings need no answer: a batch made up of them gives an empty list, not the error for an
    // unknown statement.
    EXPECT_TRUE(rules.answer(QStringLiteral("set textsize 2147483647;\nSET ANSI_NULLS ON")).isEmpty());
    const QList<Answer> wait = rules.answer(QStringLiteral("waitfor delay '00:00:01.5'"));
    ASSERT_EQ(wait.size(), 1);
    EXPECT_EQ(wait[0].delayMs, 1500);

    // A statement nobody knows must fail visibly. The error quotes it with its white space
    // collapsed, which is why the line break and the three blanks are gone from the text below.
    const QList<Answer> none = rules.answer(QStringLiteral("select *\nfrom   nowhere"));
    ASSERT_EQ(none.size(), 1);
    EXPECT_EQ(none[0].kind, Answer::Error);
    EXPECT_EQ(none[0].number, 50000);
    EXPECT_EQ(none[0].severity, 16);
    EXPECT_EQ(none[0].text, QStringLiteral("no rule matches: select * from nowhere"));
}

// A rule may hold only for a session in some database, or while flags
// that earlier rules set or cleared say so: SQL Server's refusals that
// depend on what came before (a server grant outside master, a role
// dropped while it has members).
TEST(TdsRules, ConditionsOnTheSessionNarrowARule)
{
    // Within a file the first matching rule wins, so the conditional rules must stand above the
    // last one, which catches the same statements and answers 0 whenever a condition fails. The
    // pattern "^(?!master$)" accepts any database name except exactly master.
    const RuleSet rules = load(QStringLiteral("rule regex: ^\\s*GRANT CONNECT SQL\\b\n"
                                              "  database: ^(?!master$)\n"
                                              "  error: 4621, 10, 16, 1, Permissions at the server scope can only "
                                              "be granted when the current database is master\n"
                                              "rule regex: ^\\s*ALTER ROLE r DROP MEMBER m$\n"
                                              "  set: m left r\n"
                                              "  rowcount: 0\n"
                                              "rule regex: ^\\s*ALTER ROLE r ADD MEMBER m$\n"
                                              "  clear: m left r\n"
                                              "  rowcount: 0\n"
                                              "rule regex: ^\\s*DROP ROLE r$\n"
                                              "  unless: m left r\n"
                                              "  error: 15144, 1, 16, 1, The role has members.\n"
                                              "rule regex: ^select flagged$\n"
                                              "  if: m left r\n"
                                              "  rowcount: 1\n"
                                              "rule regex: ^\\s*(GRANT|DROP ROLE|select flagged)\n"
                                              "  rowcount: 0\n"));
    Session s;
    // The last answer counts, because a leading use puts an answer of its own in front. -1 means
    // that there was none.
    const auto number = [&](const char *sql) {
        const QList<Answer> a = rules.answer(QString::fromUtf8(sql), {}, &s);
        return a.isEmpty() ? -1 : a.last().kind == Answer::Error ? a.last().number : int(a.last().rowCount);
    };
    struct Step
    {
        const char *sql;
        int answer; // an error's number, else the row count
    };
    // The steps are one story and cannot be reordered. DROP MEMBER sets the flag "m left r", so
    // the "unless" rule steps aside and DROP ROLE falls through to 0; ADD MEMBER clears the flag,
    // and the same statement is refused with 15144 again.
    const Step steps[] = {
        {"GRANT CONNECT SQL TO x", 0},                   // a session stands in master at first
        {"use [SalesDB]\nGRANT CONNECT SQL TO x", 4621}, // the use line applies first
        {"GRANT CONNECT SQL TO x", 4621},                // and stays
        {"use Master GRANT CONNECT SQL TO x", 0},        // names compare ignoring case
        {"DROP ROLE r", 15144},                          // while m is a member
        {"select flagged", 0},
        {"ALTER ROLE r DROP MEMBER m", 0},
        {"select flagged", 1},
        {"DROP ROLE r", 0},
        {"ALTER ROLE r ADD MEMBER m", 0},
        {"DROP ROLE r", 15144},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.sql);
        EXPECT_EQ(number(step.sql), step.answer);
    }
    // Without a session a rule asks about one in master with no flags.
    EXPECT_EQ(rules.match(QStringLiteral("DROP ROLE r"))->answers.value(0).number, 15144);

    // A condition without its argument is an error of the file, found at loading and not when a
    // statement is matched.
    EXPECT_TRUE(loadError(QStringLiteral("rule exact: q\n  if:\n")).contains(QStringLiteral("'if: <flag>' expected")));
    EXPECT_TRUE(loadError(QStringLiteral("rule exact: q\n  database: (\n")).contains(QStringLiteral("bad regular")));
}

TEST(TdsRules, TransactionsAreCounted)
{
    const RuleSet rules;
    // The count goes 0, 1, 2, 1, 0 through the calls below. The outermost begin and the final
    // rollback are answered; the nested begin and the commit that leaves one level open give
    // nothing.
    Session s;
    // With no transaction open, a commit is refused with error 3902 and the count must not drop
    // below 0, or the @@trancount check below would not read 2.
    EXPECT_EQ(rules.answer(QStringLiteral("commit"), {}, &s).value(0).number, 3902);
    EXPECT_EQ(rules.answer(QStringLiteral("begin tran"), {}, &s).value(0).text, QStringLiteral("begin"));
    EXPECT_TRUE(rules.answer(QStringLiteral("begin transaction inner"), {}, &s).isEmpty()); // nested
    EXPECT_EQ(rules.answer(QStringLiteral("select @@trancount"), {}, &s).value(0).result.value(0, 0),
              QVariant(qint64(2)));
    EXPECT_TRUE(rules.answer(QStringLiteral("commit"), {}, &s).isEmpty());
    EXPECT_EQ(rules.answer(QStringLiteral("rollback transaction"), {}, &s).value(0).text, QStringLiteral("rollback"));
    EXPECT_EQ(s.tranCount, 0);
}

// While SHOWPLAN_ALL is on a batch is planned, not run: a rule whose result
// is a plan answers it, a rule with rows does not; without a plan rule the
// server plans a statement another rule knows, and one no rule knows fails.
TEST(TdsRules, ShowplanAllAnswersPlans)
{
    // The rule with rows stands first and also matches "where id = 1". Outside plan mode it would
    // win; in plan mode it is passed over, and the plan rule below it answers.
    const RuleSet rules = load(QStringLiteral("rule contains: from orders\n"
                                              "  result: id int\n"
                                              "  row: 1\n"
                                              "rule exact: select * from orders where id = 1\n"
                                              "  result: StmtText nvarchar(max), StmtId int\n"
                                              "  row: N'planned', 1\n"));
    Session s;
    // Joins the first column's name and value, as in "id=1", which shows at once whether rows or a
    // plan came back. An empty list gives a default Answer through value(0) and so does not crash.
    auto firstColumn = [&](const char *sql) {
        const Answer a = rules.answer(QString::fromUtf8(sql), {}, &s).value(0);
        return a.kind == Answer::Result
                   ? a.result.columns.value(0).name + QLatin1Char('=') + a.result.value(0, 0).toString()
                   : QStringLiteral("kind %1").arg(int(a.kind));
    };
    EXPECT_EQ(firstColumn("select * from orders"), QStringLiteral("id=1"));
    EXPECT_TRUE(rules.answer(QStringLiteral("SET SHOWPLAN_ALL ON"), {}, &s).isEmpty());
    EXPECT_TRUE(s.showplanAll);
    EXPECT_EQ(firstColumn("select * from orders where id = 1"), QStringLiteral("StmtText=planned"));
    // Only the rule with rows knows this statement, so a plan is made up for it, and its first
    // column repeats the statement instead of the rule's id 1.
    EXPECT_EQ(firstColumn("select * from orders"), QStringLiteral("StmtText=select * from orders"));
    // A batch no rule knows fails as one the server cannot compile.
    EXPECT_EQ(rules.answer(QStringLiteral("exec nothing_known"), {}, &s).value(0).kind, Answer::Error);
    // The made-up plan has the 18 columns of SHOWPLAN_ALL and two rows, the statement and a scan
    // below it. Column 3 is Parent and column 15 is Type, counted from 0.
    const ResultSet own = rules.answer(QStringLiteral("select * from orders"), {}, &s).value(0).result;
    EXPECT_EQ(own.columns.size(), 18);
    EXPECT_EQ(own.rowCount(), 2);
    EXPECT_EQ(own.value(1, 3), QVariant(qint64(1))); // the scan's parent is the statement
    EXPECT_EQ(own.value(1, 15), QVariant(QStringLiteral("PLAN_ROW")));
    EXPECT_TRUE(rules.answer(QStringLiteral("set showplan_all off"), {}, &s).isEmpty());
    EXPECT_EQ(firstColumn("select * from orders"), QStringLiteral("id=1"));
}

TEST(TdsRules, GeneratedRowsFollowTheirGenerators)
{
    // In seq(start, step) row r, counted from 0, holds start + r * step; a missing start and step
    // are 1, and for a date the step is one day. "{n}" in a text is the row number counted from 1.
    const RuleSet rules = load(QStringLiteral(
        "rule exact: big\n"
        "  result: id int, amount decimal(18,4), ratio float, name nvarchar(20), code char(8), at datetime2(3), "
        "flag bit, note varchar(5), d date\n"
        "  rows: 1000000 generated: seq, seq(0.0001, 1.25), seq(0.5, 0.25), N'名前 {n}', seq(10, 10), "
        "seq('2024-01-01 00:00:00', 0.0015), seq, NULL, seq('2024-02-28')   # a comment\n"));
    const QList<Answer> a = rules.answer(QStringLiteral("big"));
    ASSERT_EQ(a.size(), 1);
    const ResultSet &rs = a[0].result;
    ASSERT_TRUE(rs.isGenerated());
    // The million rows are never stored: each value is worked out when it is asked for, so code
    // that walks rows directly sees nothing here and must use rowCount() and value().
    EXPECT_TRUE(rs.rows.isEmpty());
    EXPECT_EQ(rs.rowCount(), 1000000);
    EXPECT_EQ(rs.value(0, 0), QVariant(qint64(1)));
    EXPECT_EQ(rs.value(999999, 0), QVariant(qint64(1000000)));
    EXPECT_EQ(rs.value(0, 1), QVariant(QStringLiteral("0.0001")));
    // 0.0001 + 2 * 1.25, exact to the last digit, as decimals must be.
    EXPECT_EQ(rs.value(2, 1), QVariant(QStringLiteral("2.5001")));
    EXPECT_EQ(rs.value(3, 2), QVariant(1.25));
    EXPECT_EQ(rs.value(41, 3), QVariant(QStringLiteral("名前 42")));
    EXPECT_EQ(rs.value(1, 4), QVariant(QStringLiteral("20      ")));
    EXPECT_EQ(rs.value(1, 5), QVariant(QDateTime(QDate(2024, 1, 1), QTime(0, 0, 0, 1), Qt::UTC))); // 1.5 ms cut to 1
    EXPECT_EQ(rs.value(0, 6), QVariant(true));
    // In a bit column seq gives 1 and then 0: the number 2 of the second row does not count as
    // true.
    EXPECT_EQ(rs.value(1, 6), QVariant(false));
    EXPECT_TRUE(rs.value(5, 7).isNull());
    // Two days after 28 February 2024, a leap year, so the 29th lies between.
    EXPECT_EQ(rs.value(2, 8), QVariant(QDate(2024, 3, 1)));

    // Without a list of generators the column counts from 1, and 300 does not fit a tinyint. This
    // is found at loading, before any row is asked for.
    EXPECT_TRUE(loadError(QStringLiteral("rule exact: q\n  result: a tinyint\n  rows: 300 generated\n"))
                    .contains(QLatin1String("leaves the column's range")));
    // "ab99" still fits nvarchar(4), but row 100 gives "ab100" with five characters, so checking
    // the first row alone would not be enough.
    EXPECT_TRUE(loadError(QStringLiteral("rule exact: q\n  result: a nvarchar(4)\n  rows: 100 generated: N'ab{n}'\n"))
                    .contains(QLatin1String("does not fit")));
    EXPECT_TRUE(loadError(QStringLiteral("rule exact: q\n  result: a int, b int\n  rows: 1 generated: seq\n"))
                    .contains(QLatin1String("1 generators for 2 columns")));
}

TEST(TdsRules, LoginRulesRefuseByUserName)
{
    // A login rule is matched against the user name. The first has no answer lines and so gets the
    // standard refusal; the second has a message, which is sent without refusing the login.
    const RuleSet rules = load(QStringLiteral("rule login: ^bad\n"
                                              "rule login: ^slow$\n  message: 0, 1, 0, welcome\n"));
    // No rule matches this name, and an empty list means there is nothing to say against the
    // login.
    EXPECT_TRUE(rules.loginAnswers(QStringLiteral("sa")).isEmpty());
    const QList<Answer> bad = rules.loginAnswers(QStringLiteral("badUser"));
    ASSERT_EQ(bad.size(), 1);
    EXPECT_EQ(bad[0].number, 18456);
    EXPECT_EQ(bad[0].severity, 14);
    EXPECT_EQ(bad[0].text, QStringLiteral("Login failed for user 'badUser'."));
    EXPECT_TRUE(RuleSet::refusesLogin(bad));
    EXPECT_FALSE(RuleSet::refusesLogin(rules.loginAnswers(QStringLiteral("slow"))));
    // Login rules never answer statements.
    EXPECT_EQ(rules.match(QStringLiteral("bad")), nullptr);
}

TEST(TdsRules, ParametersRenderAsLiterals)
{
    // Each entry holds the name, the declared type, the value and whether it is an output
    // parameter. The declared type decides how a value is written: the text "1.5000" stays bare as
    // a decimal, while "it's" becomes a quoted literal with its quote doubled.
    const QList<Param> params = {
        {QStringLiteral("@P1"), QStringLiteral("nvarchar(4000)"), QStringLiteral("it's"), false},
        {QStringLiteral("@P2"), QStringLiteral("int"), qint64(5), false},
        {QStringLiteral("@P3"), QStringLiteral("decimal(18,4)"), QStringLiteral("1.5000"), false},
        {QStringLiteral("@P4"), QStringLiteral("varbinary(8000)"), QByteArray("\x0A\xFF", 2), false},
        {QStringLiteral("@P5"), QStringLiteral("datetime2(7)"),
         QDateTime(QDate(2024, 1, 31), QTime(1, 2, 3, 4), Qt::UTC), false},
        {QStringLiteral("@P6"), QStringLiteral("varchar(10)"), QVariant(), true},
        {QStringLiteral("@P7"), QStringLiteral("float"), 0.1, false},
    };
    EXPECT_EQ(renderParams(params, true),
              QStringLiteral("@P1 nvarchar(4000) = N'it''s', @P2 int = 5, @P3 decimal(18,4) = 1.5000, "
                             "@P4 varbinary(8000) = 0x0AFF, @P5 datetime2(7) = '2024-01-31 01:02:03.004', "
                             "@P6 varchar(10) = NULL output, @P7 float = 0.1"));
    // The form without types is the one a rule's "params:" line is compared with, as in "@P1 =
    // N'dbo'".
    EXPECT_EQ(renderParams(params.mid(0, 2), false), QStringLiteral("@P1 = N'it''s', @P2 = 5"));
}

namespace {

TEST(TdsRules, OutputAndReturnAnswersGiveTheOutputParametersTheirValues)
{
    const RuleSet rules = load(QStringLiteral("rule contains: = dbo.p\n"
                                              "  rowcount: 1\n"
                                              "  output: @P3 = N'受付済', @p4 = 2.5   # names ignore case\n"
                                              "  return: -4\n"));
    // The statement text matters later: "@P1 = dbo.p" is what tells applyOutputs which parameter
    // receives the return status.
    const QString statement = QStringLiteral("execute @P1 = dbo.p @P2, @P3 output, @P4 output, @P5 output");
    const QList<Answer> a = rules.answer(statement);
    // The row count, the output line and the return line each remain an answer of their own.
    ASSERT_EQ(a.size(), 3);
    EXPECT_EQ(returnStatus(a), -4);
    QList<Param> params{{"@P1", "bigint", QVariant(), true},
                        {"@P2", "nvarchar(4000)", QStringLiteral("in"), false},
                        {"@P3", "nvarchar(4000)", QVariant(), true},
                        {"@P4", "float", 0.0, true},
                        {"@P5", "bigint", qint64(41), true}};
    QString error;
    ASSERT_TRUE(applyOutputs(a, statement, &params, &error)) << error.toStdString();
    EXPECT_EQ(params[0].value, QVariant(qint64(-4))); // "exec @P1 = ..." takes the status
    // An input parameter keeps the value it was sent with.
    EXPECT_EQ(params[1].value, QVariant(QStringLiteral("in")));
    EXPECT_EQ(params[2].value, QVariant(QStringLiteral("受付済")));
    // The rule writes @p4 in lower case, and the value still reaches @P4, converted to the double
    // that a float takes.
    EXPECT_EQ(params[3].value, QVariant(2.5));
    EXPECT_EQ(params[4].value, QVariant(qint64(41))); // not named: as sent

    // A value the parameter's type cannot take is refused, naming it.
    QList<Param> text{{"@P1", "bigint", QVariant(), true},
                      {"@P2", "nvarchar(4000)", QVariant(), true},
                      {"@P3", "nvarchar(4000)", QVariant(), true},
                      {"@P4", "int", QVariant(), true}};
    // @P4 is an int this time, and the rule's 2.5 is no integer. The same answers succeeded above,
    // so only the parameter's type makes the difference.
    EXPECT_FALSE(applyOutputs(a, statement, &text, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("output @P4"))) << error.toStdString();
}

// A text sent for a parameter the rule calls binary is refused as SQL
// Server refuses it, NULL included; bytes pass, and the rule's own answers
// stand without the binary line.
TEST(TdsRules, ATextForABinaryParameterIsRefused)
{
    const RuleSet rules = load(QStringLiteral("rule contains: exec dbo.photo\n  binary: @P2\n  rowcount: 1\n"));
    // The declared type decides, not the value: a NULL sent as varbinary runs while a NULL sent as
    // nvarchar is refused, and a text that looks like bytes, "0xAA", is refused as well.
    const struct
    {
        const char *type;
        QVariant value;
        const char *refused; // the sent type the error names; null: runs
    } cases[] = {
        {"varbinary(1)", QVariant(), nullptr},      {"varbinary(max)", QByteArray("\xAA", 1), nullptr},
        {"nvarchar(4000)", QVariant(), "nvarchar"}, {"varchar(10)", QStringLiteral("0xAA"), "varchar"},
        {"ntext", QStringLiteral("x"), "ntext"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        const QList<Param> params{{"@P1", "bigint", qint64(1), false}, {"@P2", c.type, c.value, false}};
        Session session;
        // Matching comes first and yields the rule's own answers; the next call then checks the
        // types that were sent and, on a text, puts the error in place of those answers. That is
        // why exactly one answer is expected in either case.
        MatchedBatch batch = rules.matchBatch(QStringLiteral("exec dbo.photo"), renderParams(params, false), &session);
        refuseTextForBinary(&batch, params);
        ASSERT_EQ(batch.answers.size(), 1);
        if (!c.refused) {
            EXPECT_EQ(batch.answers.first().kind, Answer::RowCount);
            continue;
        }
        const Answer &e = batch.answers.first();
        EXPECT_EQ(e.kind, Answer::Error);
        EXPECT_EQ(e.number, 257);
        // The error names the type without its length: "nvarchar(4000)" is reported as "nvarchar".
        EXPECT_EQ(e.text, QStringLiteral("Implicit conversion from data type %1 to varbinary is not allowed. Use the "
                                         "CONVERT function to run this query.")
                              .arg(QLatin1String(c.refused)));
    }
}

} // namespace
