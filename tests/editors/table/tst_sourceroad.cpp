/*
 * Tests the helpers behind source editing: rewriting a trigger header, finding keywords as whole
 * words, turning database errors into numbered items and back, building a drop script, and reading
 * stored source text. The first four work on plain strings and error objects. The reading tests
 * use a scripted backend: rows() turns a list of texts into query rules, read() runs
 * ReadStoredSource on them, and the tests compare the result code, the joined text and the
 * statements sent. A test that loads a second set of rows clears the rules first.
 */
#include "connection/testhelpers.h"

#include "editors/table/ftrigger.h"
#include "editors/sourceroad.h"
#include "platform/db/db.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Rewrites the header of a copy to dbo.trNew. A false return from RewriteTriggerHeader becomes a
// marker text, so one table of strings covers both the rewritten and the refused cases.
QString Rewritten(const QString &stored)
{
    QString text = stored;
    if (!RewriteTriggerHeader(text, TriggerHeader(QStringLiteral("dbo."), QStringLiteral("trNew"))))
        return QStringLiteral("<unchanged>");
    return text;
}

} // namespace

// The header is the text from the first CREATE of the statement up to the
// first ON that stands as a word of it; what the keyword test hides is no
// header.
TEST(SourceHeader, TriggerHeaderEndsAtTheFirstWholeWordOn)
{
    // The new header brings its own CR LF, and everything from the found ON onwards stays as it
    // was, letter case included. In the trPersON case the ON that closes the name does not count,
    // so the kept text starts at "on t". Text before the first real CREATE is kept too.
    const struct
    {
        const char *name;
        const char *stored;
        const char *shown;
    } cases[] = {
        {"the plain header", "create trigger dbo.trPersonIns on dbo.Person after insert as select 1",
         "CREATE TRIGGER dbo.trNew\r\non dbo.Person after insert as select 1"},
        {"ON inside the name", "CREATE TRIGGER ONX ON dbo.T FOR INSERT AS",
         "CREATE TRIGGER dbo.trNew\r\nON dbo.T FOR INSERT AS"},
        {"trPersON keeps its name", "create trigger trPersON\r\non t for delete as",
         "CREATE TRIGGER dbo.trNew\r\non t for delete as"},
        {"CREATE and ON in a comment first", "/* create x on y */ -- create on\r\ncreate trigger t on u as",
         "/* create x on y */ -- create on\r\nCREATE TRIGGER dbo.trNew\r\non u as"},
        {"in a string, a bracketed and a quoted name", "create trigger [a on b].\"c on\" on u as select ' on '",
         "CREATE TRIGGER dbo.trNew\r\non u as select ' on '"},
        {"ON before a block comment", "create trigger t on/* x */u as", "CREATE TRIGGER dbo.trNew\r\non/* x */u as"},
        {"ON before a line comment", "create trigger t on-- x\r\nu as", "CREATE TRIGGER dbo.trNew\r\non-- x\r\nu as"},
        {"ON after a comment", "create trigger t/**/on u as", "CREATE TRIGGER dbo.trNew\r\non u as"},
        {"line feeds alone", "-- made elsewhere\ncreate trigger t\non\nu as",
         "-- made elsewhere\nCREATE TRIGGER dbo.trNew\r\non\nu as"},
        {"no ON", "create trigger t as", "<unchanged>"},
        {"no CREATE outside the comment", "/* create trigger t on u */", "<unchanged>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Rewritten(QString::fromUtf8(c.stored)), QString::fromUtf8(c.shown));
    }
}

TEST(SourceHeader, WholeWordsOnBothSides)
{
    // Positions count from 1: X is 1 and the blank 2, so ON is at 3. The neighbours of the four
    // words include a quote, a bracket, a carriage return, the end of a block comment and the
    // start of a line comment, and each of them ends a word.
    const QString text = QStringLiteral("X ON\"A\" AS[B] RETURNS\r/*ASX*/AS--");
    EXPECT_TRUE(IsSourceKeywordAt(text, QStringLiteral("ON"), 3));
    EXPECT_TRUE(IsSourceKeywordAt(text, QStringLiteral("AS"), 9));
    EXPECT_TRUE(IsSourceKeywordAt(text, QStringLiteral("RETURNS"), 15));
    EXPECT_TRUE(IsSourceKeywordAt(text, QStringLiteral("AS"), 30));
    // There is no whole ON here: the one at 4 follows an S and the one at 7 runs on into ONS, so
    // the result is 0. The AS at 2 follows an X, which leaves the one at 11.
    EXPECT_EQ(FindSourceKeyword(QStringLiteral("XASON ONS AS"), QStringLiteral("ON")), 0);
    EXPECT_EQ(FindSourceKeyword(QStringLiteral("XASON ONS AS"), QStringLiteral("AS")), 11);
}

// One item per error record, numbered in the editor; the reader takes the
// number back from any item.
TEST(SourceErrors, ItemsAndTheirLineNumbers)
{
    TDBMessage first;
    first.number = 208;
    first.severity = 16;
    first.line = 3;
    first.text = QStringLiteral("Invalid object name 'x'.");
    TDBMessage lineless = first;
    lineless.line = 0;
    lineless.text = QStringLiteral("[FreeTDS][SQL Server]General error");
    const EDBError error(TDBErrorKind::Server, {first, lineless});
    // The second argument shifts the server's line: 3 + 7 gives 10 in the editor.
    EXPECT_EQ(SourceErrorItems(error, 7),
              (QStringList{"行番号10: Invalid object name 'x'.", "[FreeTDS][SQL Server]General error"}));
    // The reader takes back the number the items were written with.
    EXPECT_EQ(SourceErrorItemLine(SourceErrorItems(error, 7).first()), 10);
    EXPECT_EQ(SourceErrorItemLine(SourceErrorItems(error, 7).last()), 0);
    // Text with a line break yields one item per line, without a number.
    EXPECT_EQ(SourceErrorItems(EDBError(TDBErrorKind::Driver, QStringLiteral("a\r\nb")), 0), (QStringList{"a", "b"}));

    // Blanks around the number are accepted, as in the second case. A missing number, or a letter
    // in its place, gives 0, the same as an item without the prefix. A minus sign is read as part
    // of the number, so -2 comes back as it is.
    const struct
    {
        const char *item;
        int line;
    } cases[] = {{"行番号12: x", 12}, {"行番号 7 :x", 7}, {"行番号: x", 0},   {"no number", 0},
                 {"行番号x: 3", 0},   {"ab:c", 0},        {"行番号-2: x", -2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.item);
        EXPECT_EQ(SourceErrorItemLine(QString::fromUtf8(c.item)), c.line);
    }
}

TEST(SourceScripts, DropScriptQuotesTheNamesInItsGuard)
{
    // The option is global, so its value is kept here and put back at the end.
    const bool lower = zkOption.UseLowerName;
    zkOption.UseLowerName = false;
    // The name is escaped twice in the guard: its closing bracket is doubled, giving [tr'1]]], and
    // then the apostrophe is doubled because the result stands inside a string literal. The DROP
    // line is no literal, so it takes the bracket step alone.
    EXPECT_EQ(SourceDropScript(QStringLiteral("TRIGGER"), QStringLiteral("dbo"), QStringLiteral("tr'1]")),
              (QStringList{"IF EXISTS (SELECT * FROM sysobjects WHERE id = object_id(N'[dbo].[tr''1]]]'))",
                           "DROP TRIGGER dbo.[tr'1]]]", "go"}));
    zkOption.UseLowerName = lower;
}

// The chunked reading on the scripted backend: the rules answer what a
// server with these syscomments rows would.
class SourceReadTest : public ::testing::Test
{
protected:
    // The scripted scope is created before con.Open(), so the connection opens with it in place.
    // The spec names dbo.trg in SalesDB; single tests change fields of it.
    void SetUp() override
    {
        script = std::make_shared<TScript>();
        scope = std::make_unique<TScriptedScope>(script);
        con.Params().SetValue("User_Name", "sa");
        con.Params().SetValue("Database", "SalesDB");
        con.Open();
        query.SetConnection(&con);
        spec.Use = QStringLiteral("use SalesDB\r\n");
        spec.Schema = QStringLiteral("dbo");
        spec.Name = QStringLiteral("trg");
    }
    // Rows of syscomments; a length of -1 answers NULL; a slice start in
    // `missing` answers no row.
    void rows(const QStringList &texts, QList<int> lengths = {}, int missing = 0)
    {
        // The highest colid is answered with the count of texts, so rows are numbered from 1 to
        // that count and an empty list answers 0.
        QString r = QStringLiteral("rule regex: ^\\s*select max\\(colid\\) from syscomments\n"
                                   "  result: c smallint\n  row: %1\n")
                        .arg(texts.size());
        for (int i = 0; i < texts.size(); ++i) {
            // Rows past the end of the lengths list report their true length.
            const int length = i < lengths.size() ? lengths[i] : int(texts[i].size());
            // datalength counts bytes and an nvarchar character here takes two, hence the halved
            // expression. @P3 carries the row number.
            r += QStringLiteral("rule regex: ^\\s*select datalength\\(text\\) / 2 from syscomments\n"
                                "  params: @P3 = %1$\n  result: c int\n  row: %2\n")
                     .arg(i + 1)
                     .arg(length < 0 ? QStringLiteral("NULL") : QString::number(length));
            // One rule per slice, starting at 1, 101, 201 and so on. A row of 250 characters gets
            // three, the last one 50 long.
            for (int s = 1; s <= texts[i].size(); s += 100) {
                QString slice = texts[i].mid(s - 1, 100);
                // The slice goes into a quoted literal of the rule text, so an apostrophe in it
                // has to be doubled.
                slice.replace(QLatin1Char('\''), QLatin1String("''"));
                r += QStringLiteral("rule regex: ^\\s*select substring\\(text, %1, 100\\) from syscomments\n"
                                    "  params: @P3 = %2$\n  result: c nvarchar(100)\n")
                         .arg(s)
                         .arg(i + 1);
                // Without the row line the rule still describes its column but answers an empty
                // result. The default of 0 equals no slice start.
                if (s != missing)
                    r += QStringLiteral("  row: N'%1'\n").arg(slice);
            }
        }
        QString error;
        ASSERT_TRUE(script->LoadText(r, QStringLiteral("rows"), &error)) << error.toStdString();
    }
    TSourceReadResult read()
    {
        // Cleared for each read, so Statements() holds the last read alone and begins with its use
        // line.
        script->ClearLog();
        return ReadStoredSource(query, spec, text);
    }

    // Members are destroyed in reverse order: the query goes before its connection, and both go
    // before the scope and the script.
    std::shared_ptr<TScript> script;
    std::unique_ptr<TScriptedScope> scope;
    TFDConnection con;
    TFDQuery query;
    TSourceReadSpec spec;
    QString text;
};

TEST_F(SourceReadTest, RowsAreReadWholeInOrder)
{
    // A full row of 4,000 characters takes 40 slices. As a second row it must come out whole after
    // a first row that ends in blanks.
    const QString full(4000, QLatin1Char('b'));
    const struct
    {
        const char *name;
        QStringList rows;
    } cases[] = {
        {"one row", {QStringLiteral("create trigger trg on t as select 'it''s'")}},
        {"4,000 and 1,500 characters", {QString(4000, QLatin1Char('a')), QString(1500, QLatin1Char('c'))}},
        // A length read with len() would stop 150 short: the blanks, and the
        // last 100 characters of every later row.
        {"a first row ending in 150 blanks", {QString(3850, QLatin1Char('a')) + QString(150, QLatin1Char(' ')), full}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Rules of the case before would match the same queries, so each case starts with none.
        script->ClearRules();
        rows(c.rows);
        ASSERT_EQ(read(), TSourceReadResult::Ok);
        EXPECT_EQ(text, c.rows.join(QString()));
    }
    // Every statement starts in the object's database and names it quoted.
    const QStringList sent = script->Statements();
    // The log belongs to the last case of the loop. The check is fatal because first() needs an
    // element.
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(sent.first().trimmed(), QStringLiteral("use SalesDB"));
    EXPECT_EQ(sent.value(1).trimmed(), QStringLiteral("select max(colid) from syscomments where id = "
                                                      "object_id(quotename(@P1) + '.' + quotename(@P2))"));
}

TEST_F(SourceReadTest, MissingOrUnreadablePieces)
{
    // The 250 characters are asked for at 1, 101 and 201. The middle slice answers no row, which
    // must not pass for a shorter text.
    rows({QString(250, QLatin1Char('a'))}, {}, 101);
    EXPECT_EQ(read(), TSourceReadResult::MissingSlice);
    script->ClearRules();
    // A NULL length counts as not found, although a slice rule for the row exists.
    rows({QString(10, QLatin1Char('a'))}, {-1});
    EXPECT_EQ(read(), TSourceReadResult::NotFound);
    script->ClearRules();
    rows({});
    EXPECT_EQ(read(), TSourceReadResult::NotFound);
}

TEST_F(SourceReadTest, AzureReadsTheDefinitionInOnePiece)
{
    // The same read() now takes the other path: one query on sys.sql_modules, with the rules told
    // apart by the object name in @P2.
    spec.Azure = true;
    QString error;
    ASSERT_TRUE(script->LoadText(QStringLiteral("rule regex: ^\\s*select definition from sys\\.sql_modules\n"
                                                "  params: @P2 = N'trg'$\n"
                                                "  result: definition nvarchar(max)\n  row: N'create trigger trg'\n"
                                                "rule regex: ^\\s*select definition from sys\\.sql_modules\n"
                                                "  params: @P2 = N'locked'$\n"
                                                "  result: definition nvarchar(max)\n  row: NULL\n"),
                                 QStringLiteral("azure"), &error));
    ASSERT_EQ(read(), TSourceReadResult::Ok);
    EXPECT_EQ(text, QStringLiteral("create trigger trg"));
    EXPECT_EQ(script->Statements().size(), 2); // the use line and the definition
    // A row exists but its definition is NULL, and that ends as NotFound, not as an empty text.
    spec.Name = QStringLiteral("locked");
    EXPECT_EQ(read(), TSourceReadResult::NotFound);
}
