// The result exports: CSV lines and files, INSERT scripts, clipboard text.
#include "gridtest.h"

#include "common/filesizelimit.h"
#include "controls/rdata_exporttext.h"
#include "core/zkoption.h"
#include "core/zksub_files.h"
#include "platform/db/dbtext.h"
#include "platform/encoding/textencoding.h"
#include "support/rules/tdsvalues.h"
#include "support/scripted/scriptedbackend.h"

#include "../../bench/millionrows.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

namespace {

// The braced lower-case form is what QUuid parses; the exports are expected to give the same value
// back in upper case without braces, so a raw copy of this text would fail the comparisons.
const QString Guid = QStringLiteral("{6f9619ff-8b86-d011-b42d-00c04fc964ff}");

// Opens without the Text flag, so CR LF pairs and byte-order marks reach the comparisons
// unchanged. A file that cannot be opened adds a failure but does not stop the test: the caller
// then gets empty bytes.
QByteArray ReadAll(const QString &fileName)
{
    QFile f(fileName);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << fileName.toStdString();
    return f.readAll();
}

// Regular names stay bare, as most users keep it.
class RegularNamesBare
{
public:
    // The option is shared by the whole program, so a test that expects bare names such as dbo.t
    // holds one of these for its full length rather than relying on what another test left behind.
    RegularNamesBare()
        : m_saved(zkOption.UseLowerName)
    {
        zkOption.UseLowerName = false;
    }
    // Restoring in the destructor covers the tests that leave early through a fatal assertion as
    // well.
    ~RegularNamesBare() { zkOption.UseLowerName = m_saved; }

private:
    bool m_saved;
};

// Builds a cell with its fourth member empty. The null flag is separate from the text, so
// Cell(ftString, "") is an empty string and Cell(ftString, "", true) is NULL.
TzkExportCell Cell(TFieldType type, const QString &text, bool isNull = false)
{
    return {type, isNull, text, QString()};
}

// --- CSV lines --------------------------------------------------------------------

TEST(CsvRecord, QuotingByMode)
{
    // One cell for each quoting question: an ASCII space, a full-width space, plain text, empty
    // text, a GUID, a number, a binary value, inner quotes, two space-like characters, a tab and a
    // bit.
    const TzkExportRecord record = {Cell(ftWideString, "a b"),
                                    Cell(ftWideString, QStringLiteral("a　b")),
                                    Cell(ftString, "abc123"),
                                    Cell(ftWideString, ""),
                                    Cell(ftGuid, "6F9619FF-8B86-D011-B42D-00C04FC964FF"),
                                    Cell(ftInteger, "42"),
                                    Cell(ftVarBytes, "0xABCD"),
                                    Cell(ftWideString, "say \"hi\""),
                                    Cell(ftWideString, QStringLiteral("x\u00a0y\u2028z")),
                                    Cell(ftWideString, "a\tb"),
                                    Cell(ftBoolean, "True")};
    // Mode 0 quotes each cell, even the blank one. Mode 1 quotes the texts and the GUID but leaves
    // the number, the bit and the binary value bare. Mode 2 looks at the value instead of the
    // type: abc123 goes bare, while a space, a full-width space, a tab or a quote brings the
    // quotes. In all three the binary value is left out, True becomes 1 and an inner quote is
    // doubled.
    const struct
    {
        int quoting;
        QString expected;
    } cases[] = {
        {0, QStringLiteral("\"a b\",\"a　b\",\"abc123\",\"\",\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"42\",\"\","
                           "\"say \"\"hi\"\"\",\"x\u00a0y\u2028z\",\"a\tb\",\"1\"\r\n")},
        {1, QStringLiteral("\"a b\",\"a　b\",\"abc123\",\"\",\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",42,,"
                           "\"say \"\"hi\"\"\",\"x\u00a0y\u2028z\",\"a\tb\",1\r\n")},
        // Only the pattern's characters: no-break space and U+2028 are not white space here.
        {2, QStringLiteral("\"a b\",\"a　b\",abc123,,6F9619FF-8B86-D011-B42D-00C04FC964FF,42,,"
                           "\"say \"\"hi\"\"\",x\u00a0y\u2028z,\"a\tb\",1\r\n")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.quoting);
        // AppendCsvRecord adds to what the string already holds, so each mode needs a fresh one.
        QString out;
        AppendCsvRecord(out, record, c.quoting, QStringLiteral("\r\n"));
        EXPECT_EQ(out, c.expected);
    }
}

TEST(CsvHeaderLine, AlwaysQuotedWithTheLineEnd)
{
    // The header takes no quoting mode, so id is quoted even though it has nothing that needs it.
    // The line end is the caller's, here a bare line feed.
    EXPECT_EQ(CsvHeaderLine({"id", "say \"x\"", "名前"}, "\n"), "\"id\",\"say \"\"x\"\"\",\"名前\"\n");
}

// --- INSERT texts ----------------------------------------------------------------------

TEST(InsertValueText, ValueTable)
{
    // The type picks the form: N'...' for Unicode text, '...' for varchar, GUID and date values,
    // and no quotes for numbers, bits and binary values. The null flag is what gives NULL, as the
    // VarcharNull and VarcharEmpty rows share the same empty text. An apostrophe is doubled, and a
    // text ends at its first NUL character, so ab, NUL, cd leaves N'ab'.
    const struct
    {
        // Names the row in the failure trace, because several rows share the same text or the same
        // expected result.
        const char *name;
        TzkExportCell cell;
        QString expected;
    } cases[] = {
        {"BitTrue", Cell(ftBoolean, "True"), "1"},
        {"BitFalse", Cell(ftBoolean, "False"), "0"},
        {"BitNull", Cell(ftBoolean, "", true), "NULL"},
        {"VarcharNull", Cell(ftString, "", true), "NULL"},
        {"VarcharEmpty", Cell(ftString, ""), "''"},
        {"NvarcharEmpty", Cell(ftWideString, ""), "N''"},
        {"NvarcharApostrophe", Cell(ftWideString, "O'Neil"), "N'O''Neil'"},
        // Replayed, the script gives back every value.
        {"Guid", Cell(ftGuid, "6F9619FF-8B86-D011-B42D-00C04FC964FF"), "'6F9619FF-8B86-D011-B42D-00C04FC964FF'"},
        {"GuidNull", Cell(ftGuid, "", true), "NULL"},
        {"VarBinary", Cell(ftVarBytes, "0xAB"), "0xAB"},
        {"BinaryEmpty", Cell(ftBytes, "0x"), "0x"},
        {"VarBinaryMax", Cell(ftBlob, "0x00FF"), "0x00FF"},
        {"BinaryNull", Cell(ftVarBytes, "", true), "NULL"},
        {"TextCutAtNul", Cell(ftWideMemo, QStringLiteral("ab") + QChar(0) + QStringLiteral("cd")), "N'ab'"},
        {"Decimal", Cell(ftBCD, "-12.50"), "-12.50"},
        {"FloatPlain", Cell(ftFloat, "0.0001"), "0.0001"},
        {"DateTime", Cell(ftTimeStamp, "2024/01/02 03:04:05.1234567"), "'2024/01/02 03:04:05.1234567'"},
        {"IntNull", Cell(ftInteger, "", true), "NULL"},
        // A sql_variant is written as a Unicode text, whatever its base type.
        {"VariantText", Cell(ftVariant, "バリアント"), "N'バリアント'"},
        {"VariantNumber", Cell(ftVariant, "42"), "N'42'"},
        {"VariantEmpty", Cell(ftVariant, ""), "N''"},
        {"VariantNull", Cell(ftVariant, "", true), "NULL"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InsertValueText(c.cell), c.expected);
    }
}

TEST(InsertTableName, BracketsEachPart)
{
    RegularNamesBare bare;
    // A single string is split at the dots that stand outside brackets and double quotes: [a.b].c
    // has two parts, not three. A part is then bracketed if it is not a regular name or is a
    // reserved word such as select, and a closing bracket inside it is doubled, so a]b becomes
    // [a]]b].
    const struct
    {
        QString name;
        QString expected;
    } cases[] = {
        {"dbo.people", "dbo.people"},
        {"[Order Details]", "[Order Details]"},
        {"dbo.[Order Details]", "dbo.[Order Details]"},
        {"Order Details", "[Order Details]"},
        {"a]b", "[a]]b]"},
        {"[a.b].c", "[a.b].c"},
        {"\"x y\".t", "[x y].t"},
        {"select", "[select]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(InsertTableName(c.name), c.expected);
    }
}

TEST(InsertTableName, PartsGivenApartStayWhole)
{
    RegularNamesBare bare;
    // With the parts given as a list no dot is a separator, so Order.Details stays one name. The
    // one-string form would have split it in two.
    EXPECT_EQ(InsertTableName(QStringList{"dbo", "Order.Details"}), "dbo.[Order.Details]");
    EXPECT_EQ(InsertTableName(QStringList{"sales team", "a]b"}), "[sales team].[a]]b]");
    // A part that already has its brackets does not get a second pair here. InsertStatement treats
    // column names differently: there [x] is taken literally.
    EXPECT_EQ(InsertTableName(QStringList{"dbo", "[t]"}), "dbo.[t]");
}

TEST(CsvRecord, TypeExemptColumnsAreQuotedOnlyByAllAndNeeded)
{
    const TzkExportRecord record = {Cell(ftWideString, "0 1"), Cell(ftWideString, "ab")};
    // The flags go by column position. The exempt first cell holds a space and the other does not,
    // so the modes can be told apart by which of the two they quote.
    const QList<bool> exempt = {true, false};
    const struct
    {
        int quoting;
        // Modes 1 and 5 leave the exempt cell bare in spite of its space and quote the other text.
        // Mode 0 ignores the exemption, and mode 2 goes by the value, so it quotes "0 1" for the
        // space and leaves ab bare.
        QString expected;
    } cases[] = {{0, "\"0 1\",\"ab\"\n"}, {1, "0 1,\"ab\"\n"}, {2, "\"0 1\",ab\n"}, {5, "0 1,\"ab\"\n"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.quoting);
        QString out;
        AppendCsvRecord(out, record, c.quoting, "\n", exempt);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(FirstFromName, KeepsBracketsAndQuotesWhole)
{
    // The name comes back as it was written, brackets included, and the alias o after it is
    // dropped.
    EXPECT_EQ(FirstFromName("select * from [Order Details] o"), "[Order Details]");
    // The keyword is found in either case, and a doubled closing bracket belongs to the name, so
    // the name ends at the single bracket after b.
    EXPECT_EQ(FirstFromName("select * FROM dbo.[a ]] b] where x = 1"), "dbo.[a ]] b]");
    // The word from inside a string or a bracketed alias is skipped; the next line does the same
    // for both kinds of comment.
    EXPECT_EQ(FirstFromName("select 'from x' as [from], c from \"t u\""), "\"t u\"");
    EXPECT_EQ(FirstFromName("select 1 -- from x\n/* from y */ from z"), "z");
    // A bracket that is not closed gives an empty name instead of a partial one, the same answer
    // as for a query with no from.
    EXPECT_EQ(FirstFromName("select * from [open"), "");
    EXPECT_EQ(FirstFromName("select 1"), "");
}

TEST(InsertStatement, ColumnsBracketedFromFieldNames)
{
    RegularNamesBare bare;
    // Column names are raw field names, not SQL. The brackets of [x] are therefore part of the
    // name: an opening bracket is added, the inner closing one is doubled and the outer one closes
    // it, giving [[x]]]. The table name, in contrast, goes in as passed. The statement carries no
    // line end and no go; those come from the script writer.
    EXPECT_EQ(InsertStatement("dbo.t", {"id", "Order Date", "[x]"},
                              {Cell(ftInteger, "1"), Cell(ftDate, "2024/01/02"), Cell(ftWideString, "", true)}),
              "INSERT INTO dbo.t (id, [Order Date], [[x]]]) VALUES (1, '2024/01/02', NULL)");
}

// --- Clipboard -----------------------------------------------------------------------------

TEST(ClipboardRecord, QuotesLikeTheGridCopy)
{
    // The three appends share one string but not one separator, which shows that the separator
    // belongs to each call. Inside a value CR LF and a lone CR both become LF, so CR LF marks just
    // the ends of records. GUID and binary cells are left blank, and b c keeps its space unquoted.
    QString out = ClipboardHeaderLine({"a", "b c", "g"}, QLatin1Char('\t'));
    AppendClipboardRecord(out, {Cell(ftWideString, "x\r\ny\rz"), Cell(ftInteger, "1"), Cell(ftGuid, "6F96")},
                          QLatin1Char('\t'));
    AppendClipboardRecord(out, {Cell(ftWideString, "q\"r"), Cell(ftVarBytes, "0x01"), Cell(ftGuid, "", true)},
                          QLatin1Char(','));
    EXPECT_EQ(out, "a\tb c\tg\r\n\"x\ny\nz\"\t1\t\r\n\"q\"\"r\",,\r\n");
}

// --- Over an open query --------------------------------------------------------------------

class ExportTest : public GridTest
{
public:
    // A fatal failure here keeps the test body from running, so no test writes to a folder that
    // was not made.
    void SetUp() override
    {
        GridTest::SetUp();
        ASSERT_TRUE(dir.isValid());
    }
    QString Path(const QString &name) const { return dir.filePath(name); }
    // Row 1 ends in a null QString and row 2 in an invalid QVariant. They are not the same: the
    // INSERT script writes the first as '' and the second as NULL, while in CSV both are blank.
    // Row 3 holds a line break inside a value. Several golden texts depend on these rows, so a
    // change here must be carried through to them.
    void OpenSample()
    {
        Open({DescribeColumn("id", "int"), DescribeColumn("name", "nvarchar", 20), DescribeColumn("flag", "bit"),
              DescribeColumn("g", "uniqueidentifier"), DescribeColumn("b", "varbinary", 10),
              DescribeColumn("v", "varchar", 10)},
             {{1, QStringLiteral("O'Neil 様"), true, QUuid(Guid), QByteArray("\x01", 1), QString()},
              {2, QVariant(), false, QVariant(), QVariant(), QVariant()},
              {3, QStringLiteral("a\r\nb"), QVariant(), QVariant(), QVariant(), "x"}},
             false);
    }
    // Each test has its own fixture object and so its own folder, which is removed with it. Files
    // of the same name in different tests do not meet.
    QTemporaryDir dir;
};

TEST_F(ExportTest, CsvFileByEncoding)
{
    OpenSample();
    // The line-feed option applies to the ends of records; the CR LF inside the name of row 3 is
    // data and stays. The header is quoted even in this mode, and O'Neil 様 is quoted for its
    // space.
    const QByteArray expectedText = "\"id\",\"name\",\"flag\",\"g\",\"b\",\"v\"\n"
                                    "1,\"O'Neil 様\",1,6F9619FF-8B86-D011-B42D-00C04FC964FF,,\n"
                                    "2,,0,,,\n"
                                    "3,\"a\r\nb\",,,,x\n";
    TzkCsvOptions options;
    options.quoting = csvQuoteNeeded;
    options.lineFeedOnly = true;
    WriteCsvFile(&query, Path("u8.csv"), options, TEncoding::GetUTF8());
    EXPECT_EQ(ReadAll(Path("u8.csv")), expectedText) << "UTF-8 without a byte-order mark";

    WriteCsvFile(&query, Path("le.csv"), options, TEncoding::GetUnicode());
    const QByteArray le = ReadAll(Path("le.csv"));
    // The mark is checked as raw bytes and then cut off, because the decoded text is compared with
    // one that has none.
    EXPECT_EQ(le.left(2), QByteArray("\xff\xfe"));
    EXPECT_EQ(TEncoding::GetUnicode()->GetString(le.mid(2)), QString::fromUtf8(expectedText));

    WriteCsvFile(&query, Path("be.csv"), options, TEncoding::GetBigEndianUnicode());
    EXPECT_EQ(ReadAll(Path("be.csv")).left(2), QByteArray("\xfe\xff"));

    // These two encodings write no mark. If one were written, the decoded text would differ from
    // the expected one at its start. Both rounds use the same path, so the second write must
    // replace the first file in full.
    for (const TEncoding *e : {TEncoding::GetANSI(), TEncoding::GetUTF7()}) {
        SCOPED_TRACE(e->Name().toStdString());
        WriteCsvFile(&query, Path("x.csv"), options, e);
        EXPECT_EQ(e->GetString(ReadAll(Path("x.csv"))), QString::fromUtf8(expectedText)) << "decoded back, no mark";
    }
}

TEST_F(ExportTest, CsvInChunksEqualsOnePiece)
{
    // 70,000 records are written in two pieces; UTF-7 keeps state inside a
    // piece, so the bytes show whether pieces were cut at record ends.
    QList<QVariantList> rows;
    // The Japanese characters, the plus sign and the tilde are ones UTF-7 cannot write as they
    // are, so each record opens and closes encoded runs.
    for (int i = 0; i < 70000; ++i)
        rows << QVariantList{i, QStringLiteral("名前+%1 ~").arg(i)};
    Open({DescribeColumn("id", "int"), DescribeColumn("name", "nvarchar", 30)}, rows, false);
    // The expected file is built as one string and encoded in one call. A record ends in a plain
    // line break with no encoded run open, so pieces cut there join to the same bytes, while a cut
    // inside a run would add bytes.
    QString whole = CsvHeaderLine({"id", "name"}, "\r\n");
    for (int i = 0; i < 70000; ++i)
        AppendCsvRecord(whole,
                        {Cell(ftInteger, QString::number(i)), Cell(ftWideString, QStringLiteral("名前+%1 ~").arg(i))},
                        csvQuoteText, "\r\n");
    TzkCsvOptions options;
    options.quoting = csvQuoteText;
    QList<qint64> progress;
    WriteCsvFile(&query, Path("big.csv"), options, TEncoding::GetUTF7(), [&](qint64 n, qint64 total) {
        EXPECT_EQ(total, 70000);
        progress << n;
    });
    const QByteArray file = ReadAll(Path("big.csv"));
    EXPECT_EQ(file.size(), TEncoding::GetUTF7()->GetBytes(whole).size());
    // Compared as a truth value, so that a mismatch does not print two files of 70,000 records.
    // The size check before it gives the first hint.
    EXPECT_TRUE(file == TEncoding::GetUTF7()->GetBytes(whole));
    // The second report comes after 1,024 records. Reading it with value() gives 0 instead of
    // going out of range if there were fewer reports. The last report must be the full 70,000,
    // which is not a multiple of 1,024.
    EXPECT_EQ(progress.value(1), 1024);
    EXPECT_EQ(progress.last(), 70000);
}

TEST_F(ExportTest, InsertScriptGolden)
{
    RegularNamesBare bare;
    OpenSample();
    // The table name is prepared by the caller: WriteInsertScript puts in the text it is given.
    // Here the string splits at the dot into dbo and Order Details, and the second part gets
    // brackets.
    WriteInsertScript(&query, InsertTableName("dbo.Order Details"), Path("insert.sql"), TEncoding::GetUTF8());
    // Unlike the CSV file in UTF-8, the script starts with a byte-order mark. Each statement
    // stands in a batch of its own, closed by go, and the line break in row 3 stays as it is
    // inside the literal.
    const QByteArray expected =
        "\xef\xbb\xbf"
        "INSERT INTO dbo.[Order Details] (id, name, flag, g, b, v) VALUES (1, N'O''Neil \xe6\xa7\x98', 1, "
        "'6F9619FF-8B86-D011-B42D-00C04FC964FF', 0x01, '')\r\n"
        "go\r\n"
        "INSERT INTO dbo.[Order Details] (id, name, flag, g, b, v) VALUES (2, NULL, 0, NULL, NULL, NULL)\r\n"
        "go\r\n"
        "INSERT INTO dbo.[Order Details] (id, name, flag, g, b, v) VALUES (3, N'a\r\nb', NULL, NULL, NULL, 'x')\r\n"
        "go\r\n";
    EXPECT_EQ(ReadAll(Path("insert.sql")), expected);
}

// A character the encoding cannot hold goes out as "?"; both file writers
// count the values that changed and say where the first one is.
TEST_F(ExportTest, ValuesTheEncodingCannotHoldAreCounted)
{
    // Record 1 fits the ANSI code page, record 2 fails in the note column and record 3 in the name
    // column. The two emoji of record 3 are in one value, so the count is 2 values and not 3
    // characters.
    Open({DescribeColumn("id", "int"), DescribeColumn("name", "nvarchar", 20), DescribeColumn("note", "nvarchar", 20)},
         {{1, QStringLiteral("日本語"), QStringLiteral("a")},
          {2, QStringLiteral("x"), QStringLiteral("日本語😀")},
          {3, QStringLiteral("😀😀"), QVariant()}},
         false);
    const struct
    {
        const TEncoding *encoding;
        // Records are counted from 1, so 0 together with an empty column name means that nothing
        // was replaced.
        qint64 count, firstRecord;
        QString firstColumn;
    } cases[] = {
        {TEncoding::GetANSI(), 2, 2, QStringLiteral("note")},
        {TEncoding::GetUTF8(), 0, 0, QString()},
        {TEncoding::GetUnicode(), 0, 0, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.encoding->Name().toStdString());
        const TzkReplacedValues csv = WriteCsvFile(&query, Path("r.csv"), {}, c.encoding);
        const TzkReplacedValues insert = WriteInsertScript(&query, "t", Path("r.sql"), c.encoding);
        // Both writers go through the same checks, so the CSV and the INSERT export must report
        // the same loss for the same data.
        for (const TzkReplacedValues &r : {csv, insert}) {
            EXPECT_EQ(r.count, c.count);
            EXPECT_EQ(r.firstRecord, c.firstRecord);
            EXPECT_EQ(r.firstColumn, c.firstColumn);
        }
        // An empty text stands for nothing to tell, so a caller can test the text itself.
        EXPECT_EQ(ReplacedValuesText(csv).isEmpty(), c.count == 0);
    }
    // The loop ended with UTF-16, which left r.csv in that encoding. It must be written again
    // before it can be read as ANSI.
    WriteCsvFile(&query, Path("r.csv"), {}, TEncoding::GetANSI());
    EXPECT_TRUE(TEncoding::GetANSI()->GetString(ReadAll(Path("r.csv"))).contains(QStringLiteral("日本語?")));
    // Filled in by hand, so the wording is checked apart from any export: the message needs just
    // the count, the first record and its column.
    TzkReplacedValues two;
    two.count = 2;
    two.firstRecord = 2;
    two.firstColumn = QStringLiteral("note");
    EXPECT_EQ(ReplacedValuesText(two),
              QStringLiteral("文字コードの設定で表せない文字を「?」に置き換えて出力しました。\n"
                             "該当する値: 2 個（最初は 2 件目のレコードの列「note」）"));
}

// Every character that CP932's converter writes as the code of another
// (found over the whole BMP at test time) is written so, never as "?",
// and counted one by one: the count told is the number of characters that
// differ when the file is read back.
TEST_F(ExportTest, CharactersWrittenAsAnotherAreCountedOneByOne)
{
    const TEncoding *ansi = TEncoding::GetANSI();
    QList<QChar> table;
    // Walks the BMP from the space upwards. Half a surrogate pair is no character by itself, and a
    // character that comes out as "?" belongs to the other count, so both are left out.
    for (char32_t u = 0x20; u < 0x10000; ++u) {
        const QString one{QChar(char16_t(u))};
        if (QChar::isSurrogate(u) || u == '?' || ansi->GetBytes(one) == "?")
            continue;
        // Encoding and decoding again shows a silent change: the character had a code, but the
        // code reads back as something else.
        if (ansi->GetString(ansi->GetBytes(one)) != one)
            table << one.at(0);
    }
    // Fatal because the checks below use table.first(), which needs a table that is not empty.
    ASSERT_TRUE(table.contains(QChar(0x2212))) << "MINUS SIGN, which reads back as FULLWIDTH HYPHEN-MINUS";
    QList<QVariantList> rows;
    QString written;
    // Each character gets a record of its own between x and y. The text built alongside is what
    // the file would hold if nothing changed, so it must follow the options below: no header, all
    // cells quoted, CR LF.
    for (qsizetype i = 0; i < table.size(); ++i) {
        const QString value = QStringLiteral("x") + table.at(i) + QStringLiteral("y");
        rows << QVariantList{int(i + 1), value};
        written += QStringLiteral("\"%1\",\"%2\"\r\n").arg(i + 1).arg(value);
    }
    Open({DescribeColumn("id", "int"), DescribeColumn("name", "nvarchar", 20)}, rows, false);
    TzkCsvOptions options;
    options.header = false;
    options.quoting = csvQuoteAll;
    const TzkReplacedValues r = WriteCsvFile(&query, Path("m.csv"), options, ansi);
    const QString read = ansi->GetString(ReadAll(Path("m.csv")));
    // The two texts are compared position by position, which makes sense only if each character
    // was replaced by exactly one other. Fatal, since the loop indexes both by the length of one.
    ASSERT_EQ(read.size(), written.size());
    qint64 differ = 0;
    for (qsizetype i = 0; i < read.size(); ++i)
        differ += read.at(i) != written.at(i) ? 1 : 0;
    EXPECT_FALSE(read.contains(QLatin1Char('?')));
    // Characters lost to "?" and characters changed into others are separate tallies. Here the
    // first must stay 0 while the second equals both the size of the table and the number of
    // positions that differ.
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(r.changed, table.size());
    EXPECT_EQ(r.changed, differ);
    EXPECT_EQ(r.firstChangedRecord, 1);
    EXPECT_EQ(r.firstChangedFrom, QString(table.first()));
    // Equal lengths mean equal positions, so the place of the first character in the expected text
    // is also the place of its replacement in the file.
    EXPECT_EQ(r.firstChangedTo, read.mid(written.indexOf(table.first()), 1));
    EXPECT_EQ(ReplacedValuesText(r),
              QStringLiteral("文字コードの設定で同じ文字として書けない文字を別の文字に置き換えて出力しました。\n"
                             "該当する文字: %1 個（最初は 1 件目のレコードの列「name」の「%2」を「%3」として出力）")
                  .arg(table.size())
                  .arg(r.firstChangedFrom, r.firstChangedTo));
}

TEST_F(ExportTest, FailedWriteKeepsTheOldFile)
{
    OpenSample();
    // The folder does not exist, so the writer must throw rather than return as if done, and must
    // leave no file there.
    EXPECT_THROW(WriteCsvFile(&query, Path("missing/x.csv"), {}, TEncoding::GetUTF8()), Exception);
    EXPECT_FALSE(QFile::exists(Path("missing/x.csv")));

    // A disk that fills up part-way: the tail of the data must not be lost
    // behind an export told as done.
    const QByteArray old("the old export, kept\r\n");
    for (const bool csv : {true, false}) {
        SCOPED_TRACE(csv ? "CSV" : "INSERT");
        const QString path = Path(csv ? "old.csv" : "old.sql");
        // The old file has to be in place before the size limit starts, as its own 22 bytes are
        // more than 8. The limit object ends with each round, so the next round can lay down its
        // file too.
        WriteFileChecked(path, old);
        TFileSizeLimit full(8);
        if (csv)
            EXPECT_THROW(WriteCsvFile(&query, path, {}, TEncoding::GetUTF8()), Exception);
        else
            EXPECT_THROW(WriteInsertScript(&query, QStringLiteral("t"), path, TEncoding::GetUTF8()), Exception);
        // The old bytes must be there complete: neither cut short nor mixed with the start of the
        // new export.
        EXPECT_EQ(ReadAll(path), old);
    }
}

TEST_F(ExportTest, ClipboardTextAndEscape)
{
    OpenSample();
    // The clipboard differs from the CSV file: bits read True and False instead of 1 and 0, a
    // space alone brings no quotes, and the line break in row 3 is reduced to LF.
    EXPECT_EQ(ClipboardText(&query, true, QLatin1Char(',')), "id,name,flag,g,b,v\r\n"
                                                             "1,O'Neil 様,True,,,\r\n"
                                                             "2,,False,,,\r\n"
                                                             "3,\"a\nb\",,,,x\r\n");
    // An output of the copy: how many records there were, how many were copied and whether ESC
    // ended it. The same object is passed again below, so the second call must overwrite the 3 and
    // the false of the first.
    TzkExportReach reach;
    ClipboardText(&query, false, QLatin1Char(','), {}, &reach);
    EXPECT_EQ(reach.total, 3);
    EXPECT_EQ(reach.done, 3);
    EXPECT_FALSE(reach.escaped);
    // An ESC seen in the sizing pass ends the copy: the title line only.
    SetEscapeLatch();
    EXPECT_EQ(ClipboardText(&query, true, QLatin1Char('\t'), {}, &reach), "id\tname\tflag\tg\tb\tv\r\n");
    // Cleared before the remaining checks, so that a latch left set does not cut short a later
    // copy.
    ResetEscapeLatch();
    EXPECT_EQ(reach.done, 0);
    EXPECT_TRUE(reach.escaped);
}

// --- Values come back as they went out ----------------------------------------------

// One row with a fraction of a second in each date and time type, and a bit.
TEST_F(ExportTest, FractionsOfASecondAndBitInEveryExport)
{
    RegularNamesBare bare;
    // Times are counted in ticks of 100 nanoseconds: 5,000,000 ticks are the half second seen as
    // .500, and 1,234,567 ticks show as 00:00:00.1234567.
    const qint64 jan1 = qint64(dbtext::DaysFromCivil(2024, 1, 1)) * dbtext::TicksPerDay;
    // Built column by column in ticks, because the seventh digit is finer than the milliseconds of
    // a Qt time value. The scale decides the digits shown: the same half second is .500 at scale 3
    // and .5000000 at scale 7.
    auto r = std::make_shared<TDBResultSet>(
        QList<TDBColumnDef>{DescribeColumn("d2", "datetime2", 0, 0, 3), DescribeColumn("t", "time", 0, 0, 7),
                            DescribeColumn("o", "datetimeoffset", 0, 0, 7), DescribeColumn("f", "bit")});
    r->AppendTicks(0, jan1 + 5000000);
    r->AppendTicks(1, 1234567);
    // The ticks are the local clock time and the offset is in minutes: -330 is shown as -05:30,
    // and the time is not shifted by it.
    r->AppendDateTimeOffset(2, jan1 + 5000000, -330);
    r->AppendBool(3, true);
    r->EndRow();
    OpenResult(r);

    TzkCsvOptions options;
    options.header = false;
    options.quoting = csvQuoteNeeded;
    WriteCsvFile(&query, Path("f.csv"), options, TEncoding::GetUTF8());
    // In this mode the two values with a space between date and time are quoted, and the time
    // alone is not.
    EXPECT_EQ(QString::fromUtf8(ReadAll(Path("f.csv"))),
              "\"2024/01/01 00:00:00.500\",00:00:00.1234567,\"2024/01/01 00:00:00.5000000 -05:30\",1\r\n");
    EXPECT_EQ(ClipboardText(&query, false, QLatin1Char('\t')),
              "2024/01/01 00:00:00.500\t00:00:00.1234567\t2024/01/01 00:00:00.5000000 -05:30\tTrue\r\n");
    WriteInsertScript(&query, "t", Path("f.sql"), TEncoding::GetUTF8());
    // The script does not use the display form with slashes: dates are written with hyphens and a
    // T, and the offset follows without a space. The first three bytes skipped are the byte-order
    // mark.
    EXPECT_EQ(QString::fromUtf8(ReadAll(Path("f.sql")).mid(3)),
              "INSERT INTO t (d2, t, o, f) VALUES ('2024-01-01T00:00:00.500', "
              "'00:00:00.1234567', '2024-01-01T00:00:00.5000000-05:30', 1)\r\ngo\r\n");
}

// Checks that a script loses nothing: RuleResult makes the source rows from a rule text,
// ExpectRoundTrip exports them, and Reread parses the literals back into columns of the same
// types. The column list is shared by both sides, so a difference comes from the values.
class RoundTripTest : public ExportTest
{
public:
    // The result of a rule's answer; `extraRows` are appended to it (for
    // values a rule line cannot hold, such as line breaks).
    tdsrules::ResultSet RuleResult(const QString &rule, const QString &sql, const QList<QVariantList> &extraRows = {})
    {
        tdsrules::RuleSet rules;
        QString error;
        EXPECT_TRUE(rules.loadText(rule, "roundtrip", &error)) << error.toStdString();
        const QList<tdsrules::Answer> answers = rules.answer(sql);
        // Not fatal, so the next line reads the answer with value(0), which gives an empty result
        // when there is none.
        EXPECT_EQ(answers.size(), 1);
        tdsrules::ResultSet rs = answers.value(0).result;
        for (const QVariantList &row : extraRows)
            rs.rows << row;
        return rs;
    }
    // Each statement's values read as the server reads literals, into the
    // columns of the result they came from.
    std::shared_ptr<TDBResultSet> Reread(const QString &script, const QList<tdsrules::Column> &columns)
    {
        tdsrules::ResultSet rs;
        rs.columns = columns;
        // Splitting at a go line relies on the test data: a value that held go on a line of its
        // own would be cut in two.
        for (const QString &statement : script.split(QStringLiteral("\r\ngo\r\n"), Qt::SkipEmptyParts)) {
            const qsizetype at = statement.indexOf(QStringLiteral(") VALUES ("));
            EXPECT_GT(at, 0) << statement.toStdString();
            EXPECT_TRUE(statement.endsWith(QLatin1Char(')')));
            // The 10 is the length of ") VALUES (", and the last character dropped is the closing
            // parenthesis, which leaves just the list of literals.
            const QStringView values = QStringView(statement).mid(at + 10).chopped(1);
            QList<tdsrules::Literal> literals;
            QString error;
            EXPECT_TRUE(tdsrules::parseLiterals(values, &literals, &error)) << error.toStdString();
            EXPECT_EQ(literals.size(), columns.size()) << statement.toStdString();
            QList<QVariant> row;
            // Bounded by both lists, because the size check above reports a mismatch but lets the
            // code go on.
            for (qsizetype c = 0; c < literals.size() && c < columns.size(); ++c) {
                QVariant v;
                int subTicks = 0;
                EXPECT_TRUE(tdsrules::convertLiteral(literals[c], columns[c], &v, &subTicks, &error))
                    << columns[c].name.toStdString() << ": " << error.toStdString();
                // The QVariant holds whole milliseconds, and the ticks below that are kept apart
                // under row * 65536 + column: row 2, column 1 is 131073. The row number is the
                // count of rows so far, so this must come before the row is appended.
                if (subTicks)
                    rs.subMilliTicks.insert(rs.rows.size() * 65536 + c, subTicks);
                row << v;
            }
            rs.rows << row;
        }
        return ScriptedResult(rs);
    }
    // Exports the open result as an INSERT script and compares what it
    // reads back, value by value, in forms that show every digit.
    void ExpectRoundTrip(const tdsrules::ResultSet &source)
    {
        const std::shared_ptr<TDBResultSet> original = ScriptedResult(source);
        OpenResult(original);
        WriteInsertScript(&query, "t", Path("roundtrip.sql"), TEncoding::GetUTF8());
        const std::shared_ptr<TDBResultSet> back =
            Reread(QString::fromUtf8(ReadAll(Path("roundtrip.sql")).mid(3)), source.columns);
        // Fatal, as the loop reads both results by the original's record numbers. It also stands
        // before the format change, so leaving here cannot keep the test's format in force.
        ASSERT_EQ(back->RecordCount(), original->RecordCount());
        const TDBFormatSettings saved = DBFormatSettings();
        // The format is shared by the program, so it is saved first and put back after the loop.
        // The failures inside the loop are not fatal, so the restoring line is reached.
        SetDBFormatSettings({"yyyy-MM-dd", "HH:mm:ss.zzz"});
        int differences = 0;
        // Stops at a row boundary once ten values differ, so a broken type does not flood the log
        // with thousands of rows.
        for (TRecordId r = 0; r < original->RecordCount() && differences < 10; ++r) {
            for (int c = 0; c < original->ColumnCount(); ++c) {
                // The null flags are compared as well as the texts, so a NULL that came back as an
                // empty string is caught.
                if (original->IsNull(c, r) != back->IsNull(c, r) || original->Text(c, r) != back->Text(c, r)) {
                    ++differences;
                    ADD_FAILURE() << "row " << r << ", " << source.columns[c].name.toStdString() << ": "
                                  << original->Text(c, r).toStdString() << " came back as "
                                  << (back->IsNull(c, r) ? "NULL" : back->Text(c, r).toStdString());
                }
            }
        }
        SetDBFormatSettings(saved);
    }
};

TEST_F(RoundTripTest, EdgeValuesOfEveryTypeReadBackEqual)
{
    // The rows go to the ends of the types: the first and last dates, a decimal with all 38
    // digits, the largest money value, and floats close to their limits. The last row is NULL
    // except for an empty nvarchar, which must not come back as NULL.
    const QString rule = QStringLiteral(
        "rule exact: select edges\n"
        "  result: dt datetime, dt2 datetime2(7), t0 time(0), t7 time, dto datetimeoffset(7), sdt smalldatetime, "
        "d date, b bit, m money, dec decimal(38,10), f float, r real, nv nvarchar(max), v varchar(20)\n"
        "  row: '2024-01-01 00:00:00.997', '2024-01-01 00:00:00.1234567', '23:59:59', '00:00:00.0000001', "
        "'2024-01-01 12:00:00.5 -05:30', '2024-01-01 12:34', '0001-01-01', 1, 922337203685477.5807, "
        "-1234567890123456789012345678.0123456789, 1e-300, 0.1, N'x', 'y'\n"
        "  row: '9999-12-31 23:59:59.997', '2024-01-01 00:00:00.5', '00:00:00', '23:59:59.9999999', "
        "'2024-01-01 00:00:00 +14:00', '1900-01-01 00:00', '9999-12-31', 0, -0.0001, 0.0000000001, "
        "-1.7976931348623157e308, -3.4e38, N'O''Neil 様', ''\n"
        "  row: NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, N'', NULL\n");
    // Fourteen invalid values, one for each column of the rule, with text put just into nv at
    // index 12. A column added to the rule changes both numbers.
    QVariantList lineBreaks(14);
    lineBreaks[12] = QStringLiteral("a\r\nb 'q' \"d\"\r\n");
    ExpectRoundTrip(RuleResult(rule, "select edges", {lineBreaks}));
}

// GUIDs and binary values come back too, an empty binary value included.
TEST_F(RoundTripTest, GuidAndBinaryValuesReadBackEqual)
{
    // The GUID is given once bare and once in braces. The empty value 0x stands beside NULL in the
    // same columns, so the two must stay apart on the way back.
    const QString rule =
        QStringLiteral("rule exact: select bytes\n"
                       "  result: g uniqueidentifier, vb varbinary(10), b binary(4), m varbinary(max), i image\n"
                       "  row: '6F9619FF-8B86-D011-B42D-00C04FC964FF', 0x00FF10, 0x01020304, 0x, 0xCAFE\n"
                       "  row: '{00000000-0000-0000-0000-000000000001}', 0x, 0x00000000, 0x0A0B0C, 0x\n"
                       "  row: NULL, NULL, NULL, NULL, NULL\n");
    ExpectRoundTrip(RuleResult(rule, "select bytes"));
}

// A sql_variant column's values, nvarchar, int and float, go as Unicode
// texts: every character comes back in any database.
TEST_F(RoundTripTest, SqlVariantValuesAreWrittenAsUnicodeTexts)
{
    const QString rule = QStringLiteral("rule exact: select variants\n"
                                        "  result: v sql_variant\n"
                                        "  row: N'バリアント'\n"
                                        "  row: 42\n"
                                        "  row: 1e10\n"
                                        "  row: NULL\n");
    OpenResult(ScriptedResult(RuleResult(rule, "select variants")));
    WriteInsertScript(&query, "t", Path("variant.sql"), TEncoding::GetUTF8());
    // Statements are on the even lines and go on the odd ones, so four rows need at least eight
    // lines; the fatal check below guards the indexes.
    const QStringList lines = QString::fromUtf8(ReadAll(Path("variant.sql")).mid(3)).split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 8);
    // This test does not set the name option, and v is expected in brackets here, while the sample
    // table's v stays bare under RegularNamesBare. The table name t is passed ready-made and is
    // not touched.
    EXPECT_EQ(lines.at(0), QStringLiteral("INSERT INTO t ([v]) VALUES (N'バリアント')"));
    EXPECT_EQ(lines.at(2), QStringLiteral("INSERT INTO t ([v]) VALUES (N'42')"));
    EXPECT_EQ(lines.at(4), QStringLiteral("INSERT INTO t ([v]) VALUES (N'1e10')"));
    EXPECT_EQ(lines.at(6), QStringLiteral("INSERT INTO t ([v]) VALUES (NULL)"));
}

// The benchmark's table of eight typed columns (its datetime2 steps by a
// millisecond), on fewer rows: a unit test writes no million-row script.
TEST_F(RoundTripTest, BenchmarkTableReadsBackEqual)
{
    // Replacing does nothing when the text is not found, so if the benchmark's row count changes,
    // this pattern must change with it, or the test runs at full size.
    const QString rule = QString::fromLatin1(millionrows::Rules).replace("rows: 1000000", "rows: 3000");
    ExpectRoundTrip(RuleResult(rule, QString::fromLatin1(millionrows::Sql)));
}

} // namespace
