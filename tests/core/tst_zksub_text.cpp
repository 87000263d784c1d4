/*
 * Pins down the text helpers by example: quoting and bracketing of SQL names, literals, trimming
 * and searching, ordering without regard to case, script line clean-up, keyword detection, and
 * number and date conversion. Tests with many inputs keep them in a local table of input and
 * expected result, loop over it, and stream or trace the input so that a failure names its row.
 * Some helpers read the globals zkOption and ScriptOption, so the fixture restores what the tests
 * change there, and a test sets the option it needs just before the call. The last test needs no
 * options and stands outside the fixture.
 */
#include "core/zkoption.h"
#include "core/zksub_text.h"
#include "support/names/hostilenames.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace {

// Googletest prints a std::string as text, so a failed comparison made through this helper shows
// both names readably. The result is UTF-8, which keeps the Japanese names intact.
std::string u8(const QString &s)
{
    return s.toStdString();
}

// Helpers that read options start from the defaults and leave them so.
class TextHelpers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Assigning a fresh object resets all fields at once, so a test may change UseLowerName or
        // DateFormat without cleaning up after itself.
        zkOption = TzkOption();
        // Of ScriptOption just this field is put back. A test that changes another one has to
        // restore it itself.
        ScriptOption.NullLine = false;
    }
    void TearDown() override
    {
        // TearDown also runs when a fatal assertion ended the test body early, so changed options
        // do not leak into tests outside this fixture.
        zkOption = TzkOption();
        ScriptOption.NullLine = false;
    }
};

TEST_F(TextHelpers, BracketName)
{
    struct Case
    {
        QString name;
        bool force;
        bool useLowerName;
        QString want;
    };
    // Without force or UseLowerName, a regular name stays bare and a reserved word is bracketed in
    // whatever case it is written. A text that already is one well-formed bracketed name is kept,
    // less the blanks around it. Anything else that starts with [ is an ordinary name: [a]b] has a
    // lone ] in the middle, so it is wrapped whole with each ] doubled, giving [[a]]b]]]. The
    // empty name stays empty unless force or UseLowerName asks for brackets, and then gives [].
    const Case cases[] = {
        {"dbo", false, false, "dbo"},
        {"Table_1", false, false, "Table_1"},
        {"顧客マスタ", false, false, "顧客マスタ"},
        {"ｶﾅ１２", false, false, "ｶﾅ１２"},
        {"_x@y#z$", false, false, "[_x@y#z$]"}, // @ # $ are among the characters always bracketed
        {"my table", false, false, "[my table]"},
        {"a-b", false, false, "[a-b]"},
        {"1abc", false, false, "[1abc]"},
        {"$abc", false, false, "[$abc]"},
        {"a.b", false, false, "[a.b]"},
        {"a,b", false, false, "[a,b]"},
        {"a|b", false, false, "[a|b]"},
        {"顧客・住所", false, false, "[顧客・住所]"},
        {"order", false, false, "[order]"},
        {"User", false, false, "[User]"},
        {"TRY_CONVERT", false, false, "[TRY_CONVERT]"},
        {"orders", false, false, "orders"},
        {"a]b", false, false, "[a]]b]"},
        {"x]", true, false, "[x]]]"},
        {"  [already]", false, false, "[already]"},
        {"[a]]b]", false, false, "[a]]b]"},
        {"[a", false, false, "[[a]"},
        {"[x]; drop table t;--", false, false, "[[x]]; drop table t;--]"},
        {"[a]b]", false, false, "[[a]]b]]]"},
        {"[]", false, false, "[[]]]"},
        {"x", true, false, "[x]"},
        {"x", false, true, "[x]"},
        {" x ", true, false, "[ x ]"},
        {"", false, false, ""},
        {"", true, false, "[]"},
        {"", false, true, "[]"},
        {"a\U0001F600", false, false, "[a\U0001F600]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(u8(c.name));
        // Set for each row, because the option is global and would otherwise carry over from the
        // row before.
        zkOption.UseLowerName = c.useLowerName;
        const QString got = BracketName(c.name, c.force);
        EXPECT_EQ(u8(got), u8(c.want));
        // The way back is checked with force on, so that there are brackets to remove. Names
        // holding [ are left out because BracketName may take them as bracketed already, and the
        // empty name because UnbracketName leaves [] as it is.
        if (!c.name.contains('[') && !c.name.isEmpty()) {
            EXPECT_EQ(u8(UnbracketName(BracketName(c.name, true))), u8(c.name));
        }
    }
    // The option's default is on.
    zkOption = TzkOption();
    // With the default option even a regular name is bracketed when the caller passes no force.
    EXPECT_EQ(u8(BracketName("dbo")), "[dbo]");
}

// Every hostile name, bracketed with and without force, reads back as
// exactly that object: nothing of it can end the name early and run as SQL.
TEST_F(TextHelpers, HostileNamesReadBackAsThemselves)
{
    for (const bool lower : {false, true}) {
        zkOption.UseLowerName = lower;
        // The names come from a table shared through the support header. Reading the quoted text
        // back, rather than comparing it with a fixed spelling, lets the same check serve bare and
        // bracketed results alike.
        for (const THostileName &h : HostileNames()) {
            for (const bool force : {false, true}) {
                SCOPED_TRACE(std::string(h.label) + (force ? " forced" : "") + (lower ? " lower" : ""));
                EXPECT_EQ(ReadTSqlIdentifier(BracketCatalogName(h.name, force)), h.name);
                // But for the catalogue's "[x]", none of the table is one
                // well-formed bracketed name, so the helper for typed text
                // brackets them all the same way.
                if (!h.catalogueOnly) {
                    EXPECT_EQ(ReadTSqlIdentifier(BracketName(h.name, force)), h.name);
                }
                // The forced form has to be undone exactly, also for a name that looks bracketed
                // itself: [x] becomes [[x]]] and must come back as [x], not as x.
                EXPECT_EQ(u8(UnbracketName(BracketCatalogName(h.name, true))), u8(h.name));
                EXPECT_EQ(ReadTSqlIdentifier(QuoteName(h.name)), h.name);
            }
            // The name "q", quotes included, is left out because QuoteNameDouble keeps a text that
            // is already one well-formed quoted name. It would read back as q without its quotes.
            if (h.name != QStringLiteral("\"q\"")) {
                SCOPED_TRACE(std::string(h.label) + " double-quoted");
                EXPECT_EQ(ReadTSqlIdentifier(QuoteNameDouble(h.name)), h.name);
                EXPECT_EQ(u8(UnquoteDouble(QuoteNameDouble(h.name))), u8(h.name));
            }
        }
    }
}

// A catalogue name is never taken as bracketed already; regular names stay
// bare as with BracketName.
TEST_F(TextHelpers, BracketCatalogName)
{
    zkOption.UseLowerName = false;
    // BracketName would return [Sales] unchanged. Here the brackets belong to the name, so it gets
    // an outer pair and its ] is doubled. Blanks belong to the name too: " [a] " is not trimmed
    // but becomes [ [a]] ].
    const std::pair<QString, QString> cases[] = {
        {"Sales", "Sales"}, {"[Sales]", "[[Sales]]]"}, {" [a] ", "[ [a]] ]"}, {"order", "[order]"},
        {"", ""},           {"a b", "[a b]"},
    };
    for (const auto &[in, want] : cases)
        EXPECT_EQ(u8(BracketCatalogName(in)), u8(want)) << u8(in);
    EXPECT_EQ(u8(BracketCatalogName("Sales", true)), "[Sales]");
    // QuoteName brackets every name, a regular one or one in brackets alike.
    EXPECT_EQ(u8(QuoteName("Sales")), "[Sales]");
    EXPECT_EQ(u8(QuoteName("[a]")), "[[a]]]");
    // The empty name is no exception for QuoteName, while BracketCatalogName above leaves it
    // empty.
    EXPECT_EQ(u8(QuoteName("")), "[]");
}

TEST_F(TextHelpers, UnbracketName)
{
    // Removal is all or nothing: the text must be one closed bracketed name from end to end, and
    // then each ]] becomes ]. In [x]] the last two characters are an escaped ], so the name is
    // never closed. In [a]b] the lone ] closes it too early. Both come back untouched, as does [],
    // which holds no name.
    const std::pair<QString, QString> cases[] = {
        {"[abc]", "abc"},
        {"[a]]b]", "a]b"},
        {"[]", "[]"},
        {"", ""},
        {"[", "["},
        {"]", "]"},
        {"abc", "abc"},
        {"[abc", "[abc"},
        {"[a]b]", "[a]b]"},
        {"[x]]", "[x]]"},
        {"[x]; drop table t;--]", "[x]; drop table t;--]"},
    };
    for (const auto &[in, want] : cases)
        EXPECT_EQ(u8(UnbracketName(in)), u8(want)) << u8(in);
}

TEST_F(TextHelpers, LiteralsAndNationalPrefix)
{
    EXPECT_EQ(u8(QuoteSQLStr("O'Brien")), "'O''Brien'");
    EXPECT_EQ(u8(QuoteSQLStr("")), "''");

    // A text that begins and ends with an apostrophe gets the N. A lone apostrophe counts as both
    // ends and gets it too, while 'abc, which is not closed, stays as it is.
    const std::pair<QString, QString> prefix[] = {
        {"'abc'", "N'abc'"}, {"abc", "abc"}, {"'", "N'"}, {"", ""}, {"'abc", "'abc"},
    };
    for (const auto &[in, want] : prefix)
        EXPECT_EQ(u8(AddNationalPrefix(in)), u8(want)) << u8(in);

    // The whole text must be one closed literal with a capital N and no line break in it. N' is
    // refused because its single apostrophe can only open the literal, whereas N'' is a complete,
    // empty one.
    const std::pair<QString, bool> national[] = {
        {"N'abc'", true}, {"N''", true},        {"N'日本語'", true}, {"n'abc'", false}, {"'abc'", false},
        {"N'abc", false}, {"N'a\r\nb'", false}, {"xN'abc'", false},  {"N'", false},
    };
    for (const auto &[in, want] : national)
        EXPECT_EQ(IsNationalLiteral(in), want) << u8(in);
}

TEST_F(TextHelpers, DoubleQuotedNames)
{
    struct Case
    {
        QString in;
        bool useLowerName;
        QString want;
    };
    // A name stays bare only if it is regular, has no lower-case letters, is not reserved and
    // UseLowerName is off. A text that is already one quoted name is kept, less the blanks around
    // it. "A";DROP merely starts with one, so it is quoted as a whole with its quotes doubled and
    // cannot end the name early.
    const Case cases[] = {
        {"NAME", false, "NAME"},
        {"Name", false, "\"Name\""},
        {" NAME", false, "\" NAME\""},
        {"A-B", false, "\"A-B\""},
        {"NAME", true, "\"NAME\""},
        {"F(X)", false, "\"F(X)\""},
        {"F（X）", false, "\"F（X）\""},
        {"a\"b", false, "\"a\"\"b\""},
        {"\"Name\"", false, "\"Name\""},
        {"\"F(x)\"", false, "\"F(x)\""},
        {" \"Name\" ", false, "\"Name\""},
        {"A B", false, "\"A B\""},
        {"SELECT", false, "\"SELECT\""},
        {"A;DROP", false, "\"A;DROP\""},
        {"\"A\";DROP", false, "\"\"\"A\"\";DROP\""},
        {"", false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(u8(c.in));
        zkOption.UseLowerName = c.useLowerName;
        EXPECT_EQ(u8(QuoteNameDouble(c.in)), u8(c.want));
    }

    // As with UnbracketName, either the whole text is one quoted name or nothing is removed.
    // "a""b" gives a"b, but in "a"b" the lone quote ends the name before the text does, so that
    // comes back unchanged.
    const std::pair<QString, QString> unquote[] = {
        {"\"abc\"", "abc"}, {"\"a\"\"b\"", "a\"b"},   {"\"abc\".x", "\"abc\".x"}, {"abc", "abc"}, {"\"abc", "\"abc"},
        {"", ""},           {"\"a\"b\"", "\"a\"b\""},
    };
    for (const auto &[in, want] : unquote)
        EXPECT_EQ(u8(UnquoteDouble(in)), u8(want)) << u8(in);
}

TEST_F(TextHelpers, TrimPositionsAndMatching)
{
    EXPECT_EQ(u8(TrimBlanks(" \t\r\nabc \r\n\t")), "abc");
    // The ideographic blank survives, unlike with QString::trimmed, which strips all Unicode white
    // space.
    EXPECT_EQ(u8(TrimBlanks(QStringLiteral("\u3000abc\u3000"))), u8(QStringLiteral("\u3000abc\u3000")));
    // The literal is split after \x01 because a hex escape takes in all hex digits that follow it,
    // and a, b and c are hex digits.
    EXPECT_EQ(u8(TrimBlanks(QStringLiteral("\x01"
                                           "abc"))),
              "\x01"
              "abc");
    // A CR goes wherever it stands, also the last one, which has no LF after it.
    EXPECT_EQ(u8(RemoveCR("a\r\nb\r")), "a\nb");
    // Both positions count from 1 and the end is included, so 2 to 4 of abcdef is bcd. An end
    // before the start gives an empty text rather than an error.
    EXPECT_EQ(u8(CopyByPos("abcdef", 2, 4)), "bcd");
    EXPECT_EQ(u8(CopyByPos("abcdef", 4, 3)), "");

    struct Pos
    {
        QString pattern, s;
        int offset, want;
    };
    // Offsets and results count from 1, and 0 means not found. Searching abcabc for b from offset
    // 3 skips the one at 2 and finds the one at 5. Offsets outside the text, here 0 and 7, find
    // nothing, and neither does an empty pattern.
    const Pos pos[] = {
        {"b", "abcabc", 1, 2}, {"b", "abcabc", 3, 5}, {"b", "abcabc", 6, 0}, {"b", "abcabc", 7, 0},
        {"b", "abcabc", 0, 0}, {"x", "abc", 1, 0},    {"", "abc", 1, 0},
    };
    for (const Pos &p : pos)
        EXPECT_EQ(AnsiPosFrom(p.pattern, p.s, p.offset), p.want) << u8(p.s) << " " << p.offset;

    // With false as the last argument an entry must equal the whole text; with true it is enough
    // that the text contains it. Case counts, and an empty entry matches an empty text but does
    // not count as contained in ab.
    EXPECT_FALSE(MatchStr("ab", {"a"}, false));
    EXPECT_TRUE(MatchStr("ab", {"a"}, true));
    EXPECT_TRUE(MatchStr("ab", {"x", "ab"}, false));
    EXPECT_FALSE(MatchStr("AB", {"ab"}, false));
    EXPECT_FALSE(MatchStr("ab", {""}, true));
    EXPECT_TRUE(MatchStr("", {""}, false));

    EXPECT_EQ(u8(ReplaceEach("a-b_a-b", {"-", "_"}, "+", rfReplaceAll)), "a+b+a+b");
    // Without rfReplaceAll the first occurrence alone is replaced.
    EXPECT_EQ(u8(ReplaceEach("a-b-c", {"-"}, "+", {})), "a+b-c");
    EXPECT_EQ(u8(ReplaceEach("Go go GO", {"go"}, "x", rfReplaceAll | rfIgnoreCase)), "x x x");
    // The patterns are applied one after another, each to the result of the one before: a turns
    // abc into Xbc, in which Xb is then found and replaced, giving Xc.
    EXPECT_EQ(u8(ReplaceEach("abc", {"a", "Xb"}, "X", rfReplaceAll)), "Xc");
}

// The order of a long list ignoring case is Qt's, whatever the texts: ASCII
// that differs in case, past or within the first sixteen characters, texts
// that begin others, characters that fold to ASCII letters (the Kelvin sign
// to k), others past ASCII, zeros and surrogate pairs.
TEST_F(TextHelpers, OrderIgnoringCaseIsQts)
{
    // The characters _, [ and ` lie between Z and a in ASCII, so they show which way case is
    // folded: a_b comes before ab if letters are folded to lower case, but after it if they are
    // folded to upper case.
    const QStringList words = {"",
                               "a",
                               "A",
                               "ab",
                               "aB",
                               "a_b",
                               "a[b",
                               "a`b",
                               "a~",
                               "Z",
                               "z",
                               "k",
                               "K",
                               QStringLiteral("\u212A"),
                               QStringLiteral("\u212Ab"),
                               QStringLiteral("é"),
                               QStringLiteral("É"),
                               QStringLiteral("ß"),
                               "ss",
                               QStringLiteral("İ"),
                               "i",
                               QStringLiteral("漢字"),
                               QString::fromUcs4(U"\U00020BB7"),
                               QString(QChar(0)),
                               QStringLiteral("a\u0000b"),
                               "abcdefghijklmnop",
                               "ABCDEFGHIJKLMNOP",
                               "abcdefghijklmnopQ",
                               "ABCDEFGHIJKLMNOPq",
                               "abcdefghijklmnopr",
                               QStringLiteral("abcdefghijklmnopé"),
                               QStringLiteral("abcdefghijklmno\u212A"),
                               "SalesDB.dbo.Orders",
                               "salesdb.DBO.orders",
                               "SalesDB.dbo.Order"};
    // QString::compare promises only the sign of its result, so both results are reduced to -1, 0
    // or 1 before they are compared.
    const auto sign = [](int r) { return (r > 0) - (r < 0); };
    // The assertion is fatal, so one wrong rule stops at the first failing pair instead of
    // reporting up to 1,225 of them.
    for (const QString &a : words)
        for (const QString &b : words)
            ASSERT_EQ(sign(CompareIgnoringCase(a, b)), sign(QString::compare(a, b, Qt::CaseInsensitive)))
                << u8(a) << " / " << u8(b);
    // Every word joined to every other, in an order Qt's sort must undo.
    QStringList texts;
    for (const QString &a : words)
        for (const QString &b : words)
            texts << b + a;
    // The result is a list of indexes into texts, not the texts themselves. The callback hands out
    // views into the list, so texts must not change while the ordering runs.
    const std::vector<int> order =
        OrderIgnoringCase(int(texts.size()), [&texts](int i) { return QStringView(texts.at(i)); });
    std::vector<int> byQt(size_t(texts.size()));
    std::iota(byQt.begin(), byQt.end(), 0);
    // A stable sort leaves texts that are equal but for case in index order, so OrderIgnoringCase
    // must do the same to pass. The texts a and A at indexes 1 and 2, for instance, must keep that
    // order.
    std::stable_sort(byQt.begin(), byQt.end(), [&texts](int a, int b) {
        return QString::compare(texts.at(a), texts.at(b), Qt::CaseInsensitive) < 0;
    });
    EXPECT_EQ(order, byQt);
}

// A name field's check: blanks alone ask for a name; a control character
// or a line separator in a typed name is refused, one the server has is
// taken; any other character (an ideographic blank, quotes) is a name's own.
TEST_F(TextHelpers, NameFieldMessage)
{
    const QString empty = QStringLiteral("名前を入力して下さい。");
    const QString control = QStringLiteral("名前に改行やタブなどの制御文字は使用できません。");
    const struct
    {
        const char *name;
        QString text;
        bool typed;
        // The expected message. A null string means that the name is accepted, and QString treats
        // null and empty as equal.
        QString told;
    } cases[] = {
        {"empty", QString(), true, empty},
        {"blanks, tab and line break", QStringLiteral(" \t\r\n"), true, empty},
        {"line break", QStringLiteral("r'x]\ny"), true, control},
        {"tab", QStringLiteral("a\tb"), true, control},
        {"carriage return at the end", QStringLiteral("ab\r"), true, control},
        {"line separator", QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b"), true, control},
        {"DEL", QStringLiteral("a") + QChar(0x7f), true, control},
        {"as the server has it", QStringLiteral("r'x]\ny"), false, QString()},
        {"ideographic blank", QStringLiteral("　"), true, QString()},
        {"quotes and brackets", QStringLiteral("r'x]] \"y\""), true, QString()},
    };
    // The rows "line break" and "as the server has it" hold the same text, so the flag alone
    // decides between refusing and accepting it. The blanks row contains control characters too,
    // yet it asks for a name: emptiness takes precedence over the check for control characters.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NameFieldMessage(c.text, c.typed), c.told);
    }
}

TEST_F(TextHelpers, ListText)
{
    // Each entry ends with CR LF, the last one included, and no entries give an empty text.
    EXPECT_EQ(u8(ListToText({"a", "b"})), "a\r\nb\r\n");
    EXPECT_EQ(u8(ListToText({})), "");
    // The final line break ends the last entry and does not start an empty one, so a list written
    // by ListToText reads back unchanged. CR LF, LF and a lone CR each count as one break, and an
    // empty line in between is kept.
    EXPECT_EQ(TextToList("a\r\nb\r\n"), QStringList({"a", "b"}));
    EXPECT_EQ(TextToList("a\nb\rc"), QStringList({"a", "b", "c"}));
    EXPECT_EQ(TextToList("a\r\n\r\nb"), QStringList({"a", "", "b"}));
    EXPECT_TRUE(TextToList("").isEmpty());
}

TEST_F(TextHelpers, DisplayWidth)
{
    // Half-width kana count 1 and full-width characters 2. The tab adds 2 here, so A, tab, B make
    // 4. The emoji takes two UTF-16 units but is one wide character, so it counts 2 in all.
    const std::pair<QString, int> cases[] = {
        {"ｱｲｳ", 3}, {"あいう", 6}, {"A\tB", 4}, {"", 0}, {"漢a", 3}, {"\U0001F600", 2}, {"ＡＢ", 4}, {"~ ", 2},
    };
    for (const auto &[s, want] : cases)
        EXPECT_EQ(GetDisplayWidth(s), want) << u8(s);
}

TEST_F(TextHelpers, ExtractExecuteSqlText)
{
    struct Case
    {
        QString in;
        bool check;
        QString want;
    };
    const QString notCall = "SELECT 'x' FROM t";
    // With check on, a text that is no sp_executesql call comes back whole; with it off, the first
    // literal is taken from whatever text is given. An ideographic blank or a line break may
    // separate the words, and doubled apostrophes become single. If the statement is a variable or
    // its literal is not closed, there is nothing to extract and the input is returned.
    const Case cases[] = {
        {"exec sp_executesql N'SELECT * FROM t WHERE a = @p', N'@p int', @p = 1", true, "SELECT * FROM t WHERE a = @p"},
        {QStringLiteral("EXEC\u3000sp_executesql\r\n N'SELECT ''a'''"), true, "SELECT 'a'"},
        {notCall, true, notCall},
        {notCall, false, "x"},
        {"exec sp_executesql @stmt", true, "exec sp_executesql @stmt"},
        {"exec sp_executesql N'unclosed", true, "exec sp_executesql N'unclosed"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(u8(ExtractExecuteSqlText(c.in, c.check)), u8(c.want)) << u8(c.in);
}

TEST_F(TextHelpers, RemoveRepeatedUse)
{
    struct Case
    {
        const char *name;
        QStringList in;
        QStringList want;
    };
    // A repeated USE goes together with a GO line directly after it and one empty line after that.
    // Once another database has been selected the later statements must stay: without the second
    // USE [db], Z would run in [other]. Names are followed across line breaks, so a line that
    // merely looks like USE or GO inside brackets is neither removed nor taken for a statement.
    const Case cases[] = {
        {"two identical blocks",
         {"USE [db]", "GO", "", "CREATE TABLE a (x int)", "USE [db]", "GO", "", "CREATE TABLE b (x int)"},
         {"USE [db]", "GO", "", "CREATE TABLE a (x int)", "CREATE TABLE b (x int)"}},
        {"another database stops the removal",
         {"USE [db]", "GO", "X", "USE [other]", "GO", "Y", "USE [db]", "GO", "Z"},
         {"USE [db]", "GO", "X", "USE [other]", "GO", "Y", "USE [db]", "GO", "Z"}},
        {"the repetition ends with an empty line", {"use db", "A", "use db", "", "B"}, {"use db", "A", "B"}},
        {"GO with a blank is no GO line", {"USE db", "A", "USE db", "GO ", "B"}, {"USE db", "A", "GO ", "B"}},
        {"three in a row", {"USE db", "A", "USE db", "GO", "B", "USE db", "go", "", "C"}, {"USE db", "A", "B", "C"}},
        // A database name holding line breaks: the statement goes whole.
        {"a use statement over lines",
         {"use [x", "go", "exec sp_who", "go", "y]", "go", "A", "use [x", "go", "exec sp_who", "go", "y]", "go", "B"},
         {"use [x", "go", "exec sp_who", "go", "y]", "go", "A", "B"}},
        {"lines inside a name are no use lines",
         {"use [db]", "go", "create table [a", "use [db]", "go", "b] (x int)", "use [db]", "go", "C"},
         {"use [db]", "go", "create table [a", "use [db]", "go", "b] (x int)", "C"}},
        {"a name that differs in its later lines stops the removal",
         {"use [x", "y]", "A", "use [x", "z]", "B", "use [x", "y]", "C"},
         {"use [x", "y]", "A", "use [x", "z]", "B", "use [x", "y]", "C"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The helper edits the list in place, so it works on a copy and leaves the table row as it
        // is.
        QStringList lines = c.in;
        RemoveRepeatedUse(lines);
        EXPECT_EQ(lines, c.want);
    }
}

TEST_F(TextHelpers, RemoveNullLines)
{
    const QStringList script = {"A", "", " ", "B", ""};
    QStringList lines = script;
    RemoveNullLines(lines);
    // With NullLine off the helper must not touch the list.
    EXPECT_EQ(lines, script);
    ScriptOption.NullLine = true;
    RemoveNullLines(lines);
    // Only entries of length zero go; the line holding a single blank stays.
    EXPECT_EQ(lines, QStringList({"A", " ", "B"}));
    // An empty line of a name that holds line breaks is the name's.
    lines = QStringList{"create table [a", "", "b] (x int)", ""};
    RemoveNullLines(lines);
    EXPECT_EQ(lines, QStringList({"create table [a", "", "b] (x int)"}));
}

TEST_F(TextHelpers, IsDefinitionKeywordAt)
{
    struct Case
    {
        const char *name;
        QString s;
        QString w;
        bool want;
    };
    const Case cases[] = {
        {"plain AS", "CREATE VIEW v\r\nAS SELECT 1", "AS", true},
        {"AS in a block comment", "CREATE VIEW v /* AS */\r\nAS SELECT 1", "AS", false},
        {"AS behind a line comment", "CREATE VIEW v -- x AS\r\nAS SELECT 1", "AS", false},
        {"CREATE after a line comment ended by LF", "-- note\ncreate trigger t on x", "CREATE", true},
        {"AS after a default of minus one", "CREATE PROCEDURE p @a int = -1\r\nAS", "AS", true},
        {"CREATE after an unclosed block comment", "/* old\r\nCREATE VIEW v AS SELECT 1", "CREATE", false},
        {"nested block comments", "/* a /* b */ CREATE */ CREATE VIEW", "CREATE", false},
        {"after nested block comments", "/* a /* b */ c */ CREATE VIEW", "CREATE", true},
        {"in a literal", "SELECT 'CREATE' CREATE", "CREATE", false},
        {"in a bracketed name", "SELECT [x CREATE] CREATE", "CREATE", false},
        {"in a quoted name", "SELECT \"x CREATE\" CREATE", "CREATE", false},
        {"AS glued to a name", "CREATE VIEW vAS SELECT", "AS", false},
        {"AS after a bracketed name", "CREATE VIEW [v]AS SELECT", "AS", true},
        {"AS after a comment, then a blank", "CREATE VIEW v/*c*/AS SELECT", "AS", true},
        {"AS after a comment, glued", "CREATE VIEW v/*c*/ASX", "AS", false},
        {"RETURNS after a tab", "CREATE FUNCTION f()\tRETURNS int", "RETURNS", true},
        {"AS at the start", "AS SELECT 1", "AS", true},
        // Doubled delimiters are part of the name or literal.
        {"CREATE after a name with ]] and an apostrophe", "/* x */ [a]]'b] CREATE VIEW", "CREATE", true},
        {"CREATE after a literal with ''", "SELECT 'it''s' CREATE", "CREATE", true},
        {"CREATE inside a literal after ''", "SELECT 'it'' CREATE'", "CREATE", false},
        {"CREATE after a quoted name with \"\"", "SELECT \"a\"\"'\" CREATE", "CREATE", true},
        {"CREATE inside a name after ]]", "SELECT [a]] CREATE]", "CREATE", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The first occurrence, as the caller's search finds it.
        const int p = int(c.s.indexOf(c.w)) + 1;
        EXPECT_EQ(IsDefinitionKeywordAt(c.s, c.w, p), c.want);
    }
    // Position 0 is answered with true whatever the text, so a caller has to tell "not found"
    // apart from a real hit itself.
    EXPECT_TRUE(IsDefinitionKeywordAt("SELECT", "AS", 0));
    // Position 40 lies beyond the seven characters of the text. The scan has to end with the text,
    // still inside the open comment.
    EXPECT_FALSE(IsDefinitionKeywordAt("/* open", "AS", 40));
}

TEST_F(TextHelpers, UtcToJstExpr)
{
    // Japan keeps no summer time, so a fixed nine hours is right all year. The expression is put
    // in as it stands, without quoting.
    EXPECT_EQ(u8(UtcToJstExpr("o.create_date")), "dateadd(HOUR, 9, o.create_date)");
}

TEST_F(TextHelpers, FormatBcd)
{
    // Leading zeros, trailing zeros of the fraction and a plus sign are dropped, and minus zero
    // becomes 0. The row with 38 digits must keep every one of them, which a conversion through
    // double could not do. A text that is not a plain number, one with separators already
    // included, is returned unchanged.
    const std::pair<QString, QString> cases[] = {
        {"1234567.50", "1,234,567.5"},
        {"1234567", "1,234,567"},
        {"-1234.5678", "-1,234.5678"},
        {"0.000", "0"},
        {"-0.0", "0"},
        {".5", "0.5"},
        {"+12", "12"},
        {"000123", "123"},
        {"999", "999"},
        {"1000", "1,000"},
        {"12345678901234567890123456789.123456789", "12,345,678,901,234,567,890,123,456,789.123456789"},
        {"abc", "abc"},
        {"1,234", "1,234"},
        {"1.2.3", "1.2.3"},
        {"-", "-"},
        {"", ""},
    };
    for (const auto &[in, want] : cases)
        EXPECT_EQ(u8(FormatBcdText(in)), u8(want)) << u8(in);
}

TEST_F(TextHelpers, DateSample)
{
    // The sample day is 1 January 2000, so day-first and month-first formats give the same text.
    // yyyy-MM-dd gives the same sample as yyyy/MM/dd.
    const std::pair<QString, QString> cases[] = {
        {"yyyy/MM/dd", "2000/01/01 00:00:00"}, {"yy/MM/dd", "00/01/01 00:00:00"},
        {"MM/dd/yy", "01/01/00 00:00:00"},     {"dd/MM/yy", "01/01/00 00:00:00"},
        {"MM/dd/yyyy", "01/01/2000 00:00:00"}, {"dd/MM/yyyy", "01/01/2000 00:00:00"},
        {"yyyy-MM-dd", "2000/01/01 00:00:00"},
    };
    for (const auto &[format, want] : cases) {
        zkOption.DateFormat = format;
        EXPECT_EQ(u8(GetDateSampleText()), u8(want)) << u8(format);
    }
}

TEST_F(TextHelpers, VariantConversions)
{
    // In all three conversions the second argument is the result for a null variant and for a text
    // that cannot be read.
    EXPECT_EQ(VarToFloatDef(QVariant(), 7.5), 7.5);
    EXPECT_EQ(VarToFloatDef(2.25, 0), 2.25);
    EXPECT_EQ(VarToFloatDef(QString(" 2.5 "), 0), 2.5);
    EXPECT_EQ(VarToFloatDef(QString("x"), -1), -1);

    EXPECT_EQ(VarToIntDef(QVariant(), 9), 9);
    EXPECT_EQ(VarToIntDef(42, 0), 42);
    EXPECT_EQ(VarToIntDef(QString("12"), 0), 12);
    // Halves are rounded to the even neighbour: 2.5 gives 2, while 3.5 gives 4.
    EXPECT_EQ(VarToIntDef(2.5, 0), 2);
    EXPECT_EQ(VarToIntDef(3.5, 0), 4);
    // A value beyond the range of int gives the default instead of a wrapped number.
    EXPECT_EQ(VarToIntDef(1e12, -1), -1);
    EXPECT_EQ(VarToIntDef(QString("abc"), -1), -1);

    const QDateTime dt(QDate(2024, 1, 2), QTime(12, 0));
    EXPECT_EQ(VarToDateTimeDef(QVariant(), 1.0), 1.0);
    EXPECT_EQ(VarToDateTimeDef(dt, 0), TDateTimeFromDateTime(dt));
    // A date without a time counts as midnight of that day.
    EXPECT_EQ(VarToDateTimeDef(QDate(2024, 1, 2), 0), TDateTimeFromDateTime(QDateTime(QDate(2024, 1, 2), QTime(0, 0))));
    EXPECT_EQ(VarToDateTimeDef(QString("2024/01/02 12:00:00"), 0), TDateTimeFromDateTime(dt));
    EXPECT_EQ(VarToDateTimeDef(QString("never"), 3.0), 3.0);
}

TEST(ClientToolServer, PortAfterAColon)
{
    // The comma before a port becomes a colon, and blanks around both parts are dropped. A named
    // instance has no port, so it passes unchanged.
    const std::pair<QString, QString> cases[] = {
        {"h,1433", "h:1433"}, {" h , 1433 ", "h:1433"}, {"h\\inst", "h\\inst"}, {"h", "h"}, {"", ""},
    };
    for (const auto &[server, expected] : cases) {
        SCOPED_TRACE(server.toStdString());
        EXPECT_EQ(ClientToolServer(server), expected);
    }
}

} // namespace
