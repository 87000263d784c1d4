/*
 * Follows a report from its definition to a filled sheet: item names are looked up, the XML is
 * read and written, the form workbook is located, entries are arranged in rows and finally written
 * into the form. ReportSheetEntries joins the columns and the second lists into one run of
 * entries, LayoutReportSheet turns that run into a block of values and the rows where the body
 * area must be repeated, and FillReportSheet puts such entries into an opened workbook. Rows and
 * columns in a definition count from 1, while the block of values is indexed from 0.
 */
#include "controls/zkxlslayout.h"
#include "core/zkoption.h"
#include "core/zksub.h"
#include "platform/xlsx/xlsxtemplate.h"
#include "support/xlsx/xlsxfixture.h"
#include "support/xlsx/xlsxread.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <tuple>

#include <gtest/gtest.h>

namespace {

// Creates missing folders first, so a test can write straight into xlsdef. A failed ASSERT_TRUE
// leaves just this function; the calling test carries on and fails later on the absent file.
void writeText(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// The data folder moved into a temporary folder for one test.
class ReportDefinitionTest : public ::testing::Test
{
protected:
    // DataPath and zkOption are global, so both old values are kept for TearDown. The slash is
    // appended because xlsdef() joins the folder name directly to DataPath.
    void SetUp() override
    {
        savedPath = DataPath;
        savedExt = zkOption.ExcelExt;
        DataPath = dir.path() + QLatin1Char('/');
        zkOption.ExcelExt = QStringLiteral(".xlsx");
    }
    // Runs even when a test stops at a failed ASSERT, so later tests do not inherit a path to a
    // folder that is about to be deleted.
    void TearDown() override
    {
        DataPath = savedPath;
        zkOption.ExcelExt = savedExt;
    }
    QString xlsdef(const QString &name) const { return DataPath + QStringLiteral("xlsdef/") + name; }
    // gtest builds a new fixture for each test, so each one starts with an empty folder, which is
    // deleted along with the fixture.
    QTemporaryDir dir;
    QString savedPath;
    QString savedExt;
};

TEST(FindRepData, SearchesOneColumnExactly)
{
    // Column 0 holds the labels and column 1 the IDs used in the files. A failed search gives
    // rtObject, the same value as a real hit on that item, so a caller cannot tell the two apart
    // by the result. LOGGING reads alike in both columns and is found in either.
    const struct
    {
        const char *text;
        int column;
        TzkRepData item;
    } cases[] = {
        {"OBJECTTYPE", 1, rtObjectType},
        {"OBJECTTYPE", 0, rtObject}, // no label reads so
        {"object", 1, rtObject},     // letter case counts: nothing matches
        {"table", 1, rtObject},
        {"TABLE", 1, rtTable},
        {"テーブル定義", 0, rtTable},
        {"テーブル定義", 1, rtObject},
        {"動的データマスク", 0, rtDataMask},
        {"MASK", 1, rtDataMask},
        {"LOGGING", 0, rtLogging},
        {"LOGGING", 1, rtLogging},
        {"", 1, rtObject},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(c.column));
        EXPECT_EQ(FindRepData(QString::fromUtf8(c.text), c.column), c.item);
    }
    EXPECT_EQ(RepDataText(rtConstValue, 1), QStringLiteral("CONSTVALUE"));
    // Every ID is unique, so a file's NAME always finds its own item.
    for (int i = 0; i < RepDataCount; ++i)
        EXPECT_EQ(FindRepData(RepDataText(TzkRepData(i), 1), 1), TzkRepData(i)) << i;
}

TEST_F(ReportDefinitionTest, ReadsCellsAndRefusesWhatItCannotRead)
{
    // The sample mixes usable cells with a COL that is no number and an unknown element; neither
    // makes the reader refuse the file.
    writeText(xlsdef(QStringLiteral("一覧.def")),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZKDOC ZKDOC-VERSION=\"2\">\n"
              "<XLSDEF XLSFILE=\"form.xlsx\" BODYTOP=\"5\" BODYCOUNT=\"50\" OUTPUTTYPE=\"0\" TYPE=\"OBJECT\">\n"
              "<HEADER NAME=\"OBJECTTYPE\" ROW=\"2\" COL=\"2\"/><BODY NAME=\"SEQ\" ROW=\"1\" COL=\"1\"/>"
              "<BODY NAME=\"COMMENT\" ROW=\"2\" COL=\"x\"/><BODY2 NAME=\"CONSTNAME\" ROW=\"1\" COL=\"7\"/><OTHER/>"
              "</XLSDEF></ZKDOC>\n");
    EXPECT_EQ(ReportDefinitionFile(QStringLiteral("一覧")), xlsdef(QStringLiteral("一覧.def")));
    const TzkReportDef def = ReadReportDefinition(xlsdef(QStringLiteral("一覧.def")));
    EXPECT_TRUE(def.HasXlsDef);
    EXPECT_EQ(def.XlsFile, QStringLiteral("form.xlsx"));
    EXPECT_EQ(def.BodyTop, 5);
    EXPECT_EQ(def.BodyCount, 50);
    ASSERT_EQ(def.Header.size(), 1);
    EXPECT_EQ(def.Header.at(0).Item, rtObjectType);
    ASSERT_EQ(def.Body.size(), 2);
    EXPECT_EQ(def.Body.at(1).Col, 0) << "an invalid number counts as 0";
    // The height is the largest ROW of the entry cells, here 2 from COMMENT. The width 7 comes
    // from the BODY2 cell, so both lists share one block.
    EXPECT_EQ(def.EntryHeight(), 2);
    EXPECT_EQ(def.BlockWidth(), 7);
    EXPECT_EQ(ReportDefinitionExt(xlsdef(QStringLiteral("一覧.def"))), QStringLiteral(".xlsx"));

    // Two kinds of failure are told apart by exception type: text that does not parse raises
    // EReportFormatError, while well-formed XML that cannot be used raises an Exception with the
    // given message. A version that is missing, not a number or too high gets the same message.
    const struct
    {
        const char *name;
        QByteArray text;
        const char *message; // null: the "not XML" error
    } bad[] = {
        {"broken", "<ZKDOC ZKDOC-VERSION=\"2\"><XLSDEF>", nullptr},
        {"empty", "", nullptr},
        {"v3", "<ZKDOC ZKDOC-VERSION=\"3\"/>", "このバージョンのファイルには対応していません。"},
        {"vx", "<ZKDOC ZKDOC-VERSION=\"x\"/>", "このバージョンのファイルには対応していません。"},
        {"noversion", "<ZKDOC/>", "このバージョンのファイルには対応していません。"},
        {"otherroot", "<DOC ZKDOC-VERSION=\"1\"/>", "このバージョンのファイルには対応していません。"},
        {"nobodytop", "<ZKDOC ZKDOC-VERSION=\"2\"><XLSDEF XLSFILE=\"a.xlsm\" BODYCOUNT=\"1\"/></ZKDOC>",
         "レポート定義の BODYTOP が正しくありません。"},
    };
    for (const auto &c : bad) {
        SCOPED_TRACE(c.name);
        const QString path = xlsdef(QString::fromLatin1(c.name) + QStringLiteral(".def"));
        writeText(path, c.text);
        try {
            ReadReportDefinition(path);
            // Reached only if nothing was thrown; without it a definition that is wrongly accepted
            // would pass unnoticed.
            ADD_FAILURE() << "read";
        } catch (const EReportFormatError &) {
            // A row that names a message fails here, since its error should not be the one for
            // broken XML.
            EXPECT_EQ(c.message, nullptr);
        } catch (const Exception &e) {
            ASSERT_NE(c.message, nullptr) << e.what();
            // Only the start is compared, which leaves room for details after the sentence.
            EXPECT_TRUE(e.message().startsWith(QString::fromUtf8(c.message))) << e.what();
        }
    }
    // The extension can be had from a definition that is refused for its BODYTOP, but a version
    // that is not supported yields an empty string. Both files were written by the loop above.
    EXPECT_EQ(ReportDefinitionExt(xlsdef(QStringLiteral("nobodytop.def"))), QStringLiteral(".xlsm"));
    EXPECT_EQ(ReportDefinitionExt(xlsdef(QStringLiteral("v3.def"))), QString());

    // Version 1.5 is accepted. With no XLSDEF at all, top and count are 1, unlike an XLSDEF that
    // lacks BODYTOP, which reports 0 together with HasBodyTop false.
    writeText(xlsdef(QStringLiteral("plain.def")), "<ZKDOC ZKDOC-VERSION=\"1.5\"/>");
    const TzkReportDef plain = ReadReportDefinition(xlsdef(QStringLiteral("plain.def")));
    EXPECT_FALSE(plain.HasXlsDef);
    EXPECT_EQ(plain.BodyTop, 1);
    EXPECT_EQ(plain.BodyCount, 1);
}

TEST_F(ReportDefinitionTest, TheFormIsFoundInTheDefinitionFolderWhateverTheCase)
{
    // The content is no workbook: the search goes by file names and does not open what it finds.
    writeText(xlsdef(QStringLiteral("Form.XLSX")), "x");
    writeText(xlsdef(QStringLiteral("old.xls")), "x");
    writeText(dir.filePath(QStringLiteral("elsewhere/t.xlsm")), "x");
    const QString out = dir.filePath(QStringLiteral("out.xlsx"));
    // The .xls asked for gives way to its .xlsx twin, and the path returned carries the spelling
    // on disk, Form.XLSX, which matters where file names are case-sensitive.
    EXPECT_EQ(ResolveReportTemplate(QStringLiteral("form.xls"), out), xlsdef(QStringLiteral("Form.XLSX")));
    EXPECT_EQ(ResolveReportTemplate(QStringLiteral("FORM.xlsx"), out), xlsdef(QStringLiteral("Form.XLSX")));
    EXPECT_EQ(ResolveReportTemplate(QStringLiteral("old.xls"), out), xlsdef(QStringLiteral("old.xls")))
        << "no .xlsx twin: the .xls, refused by the caller";
    // A form given with a full path outside xlsdef is taken from there.
    EXPECT_EQ(ResolveReportTemplate(dir.filePath(QStringLiteral("elsewhere/t.xlsm")), dir.filePath("o.xlsm")),
              dir.filePath(QStringLiteral("elsewhere/t.xlsm")));
    // A form that is not found raises nothing; the caller gets a path and has to test whether the
    // file exists.
    EXPECT_FALSE(QFileInfo::exists(ResolveReportTemplate(QStringLiteral("none.xlsx"), out)));
}

// A definition with all three lists, written and read back: the element
// order, the attribute order and the double quotes the report command
// scans for.
TEST_F(ReportDefinitionTest, WritesTheGoldenFileAndReadsItBack)
{
    TzkReportDef def;
    // The ampersand must come out as &amp; in the attribute and return as a plain character when
    // read back.
    def.XlsFile = QStringLiteral("/forms/テーブル&定義.xlsx");
    def.BodyTop = 5;
    def.BodyCount = 10;
    def.OutputType = 1;
    def.Type = rtTable;
    // The cells are given as row, column, item: {2, 3, rtTableName} becomes ROW="2" COL="3" in the
    // text below.
    def.Header = {{2, 3, rtTableName}, {3, 3, rtDatabase}};
    def.Body = {{1, 1, rtSeq}, {2, 2, rtColumnName}};
    def.Body2 = {{1, 7, rtConstName}};
    const QString path = xlsdef(QStringLiteral("テーブル.def"));
    WriteReportDefinition(path, def);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The whole text is compared, so indentation, line ends and attribute order all count, not
    // just the meaning of the XML.
    EXPECT_EQ(QString::fromUtf8(file.readAll()),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<ZKDOC ZKDOC-VERSION=\"2\">\n"
                             "    <XLSDEF XLSFILE=\"/forms/テーブル&amp;定義.xlsx\" BODYTOP=\"5\" BODYCOUNT=\"10\" "
                             "OUTPUTTYPE=\"1\" TYPE=\"TABLE\">\n"
                             "        <HEADER NAME=\"TABLENAME\" ROW=\"2\" COL=\"3\"/>\n"
                             "        <HEADER NAME=\"DATABASE\" ROW=\"3\" COL=\"3\"/>\n"
                             "        <BODY NAME=\"SEQ\" ROW=\"1\" COL=\"1\"/>\n"
                             "        <BODY NAME=\"COLUMNNAME\" ROW=\"2\" COL=\"2\"/>\n"
                             "        <BODY2 NAME=\"CONSTNAME\" ROW=\"1\" COL=\"7\"/>\n"
                             "    </XLSDEF>\n"
                             "</ZKDOC>\n"));
    EXPECT_EQ(ReportDefinitionExt(path), QStringLiteral(".xlsx"));

    const QList<TzkReportDef> back = ReadReportDefinitions(path);
    ASSERT_EQ(back.size(), 1);
    const TzkReportDef &r = back.at(0);
    EXPECT_EQ(r.XlsFile, def.XlsFile);
    EXPECT_EQ(std::tuple(r.BodyTop, r.BodyCount, r.OutputType, r.Type), std::tuple(5, 10, 1, rtTable));
    // These flags tell an attribute that was present from a number that is merely the default.
    EXPECT_TRUE(r.HasBodyTop && r.HasBodyCount);
    ASSERT_EQ(r.Header.size(), 2);
    ASSERT_EQ(r.Body.size(), 2);
    ASSERT_EQ(r.Body2.size(), 1);
    EXPECT_EQ(std::tuple(r.Body.at(1).Row, r.Body.at(1).Col, r.Body.at(1).Item), std::tuple(2, 2, rtColumnName));
    EXPECT_EQ(r.Body2.at(0).Item, rtConstName);
}

TEST_F(ReportDefinitionTest, ReturnsEveryDefinitionInFileOrderAndListsNamesByName)
{
    // Two definitions in one file. The first has no BODYTOP and hides a HEADER inside an unknown
    // element; the second has a lower-case TYPE and an unknown NAME; one more HEADER stands
    // outside both.
    writeText(xlsdef(QStringLiteral("b.def")),
              "<ZKDOC ZKDOC-VERSION=\"1\"><XLSDEF XLSFILE=\"a.xlsx\" TYPE=\"INDEX\"><BODY NAME=\"SEQ\" ROW=\"1\" "
              "COL=\"1\"/><X><HEADER NAME=\"SCHEMA\" ROW=\"1\" COL=\"1\"/></X></XLSDEF>"
              "<XLSDEF XLSFILE=\"b.xlsx\" BODYTOP=\"3\" BODYCOUNT=\"4\" TYPE=\"view\"><HEADER NAME=\"NOSUCH\" "
              "ROW=\"1\" COL=\"2\"/></XLSDEF><HEADER NAME=\"SCHEMA\"/></ZKDOC>");
    const QList<TzkReportDef> defs = ReadReportDefinitions(xlsdef(QStringLiteral("b.def")));
    ASSERT_EQ(defs.size(), 2);
    EXPECT_EQ(defs.at(0).XlsFile, QStringLiteral("a.xlsx"));
    EXPECT_EQ(defs.at(0).Type, rtIndex);
    // Reading the whole list tolerates the missing BODYTOP and reports it through the flag.
    EXPECT_EQ(std::tuple(defs.at(0).BodyTop, defs.at(0).HasBodyTop), std::tuple(0, false));
    EXPECT_EQ(defs.at(0).Body.size(), 1);
    EXPECT_TRUE(defs.at(0).Header.isEmpty()) << "cells inside an unknown element are not the definition's";
    EXPECT_EQ(defs.at(1).Type, rtObject) << "IDs are compared with their letter case";
    ASSERT_EQ(defs.at(1).Header.size(), 1);
    // A cell with an unknown NAME is kept and falls back to rtObject, so the number of cells still
    // matches the file.
    EXPECT_EQ(defs.at(1).Header.at(0).Item, rtObject);
    // The single reader returns the last definition of the file, and the absent BODYTOP of the
    // first one does not stop it.
    const TzkReportDef last = ReadReportDefinition(xlsdef(QStringLiteral("b.def")));
    EXPECT_EQ(std::tuple(last.XlsFile, last.BodyTop, last.BodyCount), std::tuple(QStringLiteral("b.xlsx"), 3, 4));
    EXPECT_TRUE(last.Body.isEmpty()) << "the cells of the first definition do not carry over";

    // The listing goes by name alone, so these texts need not be XML. The extension matches in any
    // letter case, hidden files and other extensions are left out, and the order ignores case: by
    // character code C would come before a and b.
    writeText(xlsdef(QStringLiteral("a.DEF")), "x");
    writeText(xlsdef(QStringLiteral("C.def")), "x");
    writeText(xlsdef(QStringLiteral(".hidden.def")), "x");
    writeText(xlsdef(QStringLiteral("d.txt")), "x");
    EXPECT_EQ(ReportDefinitionNames(), QStringList({"a", "b", "C"}));
}

// The layout over a definition with BODYTOP 5, BODYCOUNT 10 and entries two
// rows high.
TEST(LayoutReportSheet, CopiesTheBodyAreaAndPlacesEntries)
{
    TzkReportDef def;
    def.BodyTop = 5;
    def.BodyCount = 10;
    def.Body = {{1, 1, rtSeq}, {2, 3, rtColumnName}};
    // The area is 10 entries * 2 rows = 20 rows. 25 entries take 50 rows, so three areas are
    // needed and copies start at 5 + 20 = 25 and 45. Ten entries fill the form's own area exactly;
    // the eleventh forces the first copy.
    const struct
    {
        int entries;
        QList<int> copies;
    } cases[] = {{25, {25, 45}}, {10, {}}, {11, {25}}, {1, {}}, {0, {}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.entries);
        QList<TzkReportValues> columns;
        // Only the names are supplied; the running numbers expected in the first column are added
        // on the way to the block.
        for (int k = 0; k < c.entries; ++k)
            columns << TzkReportValues{{rtColumnName, QStringLiteral("C%1").arg(k)}};
        const TzkReportSheetLayout layout = LayoutReportSheet(def, {}, ReportSheetEntries(def, columns, {}, false));
        EXPECT_EQ(layout.BodyTop, 5);
        EXPECT_EQ(layout.AreaRows, 20);
        EXPECT_EQ(layout.CopyRows, c.copies);
        EXPECT_EQ(layout.Width, 3);
        // The block ends with the last entry and is not padded to a full area; no entries give an
        // empty block.
        ASSERT_EQ(layout.Block.size(), 2 * c.entries);
        for (int k = 0; k < c.entries; ++k) {
            // Column k in sheet rows 5 + 2k and 6 + 2k.
            EXPECT_EQ(layout.Block.at(2 * k).at(0), QVariant(k + 1));
            EXPECT_EQ(layout.Block.at(2 * k + 1).at(2), QVariant(QStringLiteral("C%1").arg(k)));
            // A position no item writes to holds an invalid QVariant, which differs from an empty
            // string.
            EXPECT_FALSE(layout.Block.at(2 * k).at(2).isValid());
        }
    }
}

// A table with three columns, two CHECK constraints and one index: an empty
// entry after the columns and one between the two kinds; the second list
// numbers its own entries. Without BODY cells the columns do not count.
TEST(LayoutReportSheet, TheSecondListFollowsAfterEmptyEntries)
{
    TzkReportDef def;
    def.BodyTop = 3;
    def.BodyCount = 4;
    def.Header = {{1, 2, rtTableName}, {1, 4, rtComment}};
    def.Body = {{1, 1, rtSeq}, {1, 2, rtColumnName}};
    def.Body2 = {{1, 1, rtSeq}, {1, 3, rtConstName}};
    const QList<TzkReportValues> columns = {
        {{rtColumnName, "id"}}, {{rtColumnName, "name"}}, {{rtColumnName, "price"}}};
    // The empty list in the middle is a kind without members and must not add a separating entry
    // of its own.
    const QList<QList<TzkReportValues>> second = {
        {{{rtConstName, "CK_a"}}, {{rtConstName, "CK_b"}}}, {}, {{{rtConstName, "IX_c"}}}};

    const QList<TzkReportEntry> entries = ReportSheetEntries(def, columns, second, false);
    const TzkReportSheetLayout layout = LayoutReportSheet(def, {{rtTableName, "受注"}}, entries);
    // Each row is flattened to number|column|constraint, so that gaps show up as empty fields.
    QStringList rows;
    for (const QList<QVariant> &row : layout.Block)
        rows << row.at(0).toString() + QLatin1Char('|') + row.at(1).toString() + QLatin1Char('|')
                    + row.at(2).toString();
    // Numbering restarts at 1 for the second list but runs on across its kinds: the index is 3,
    // and the separating entries take no number.
    EXPECT_EQ(rows, QStringList({"1|id|", "2|name|", "3|price|", "||", "1||CK_a", "2||CK_b", "||", "3||IX_c"}));
    // Eight entries of one row in an area of four need two areas, the second starting at row 3 + 4
    // = 7.
    EXPECT_EQ(layout.CopyRows, QList<int>({7}));
    ASSERT_EQ(layout.Header.size(), 1) << "a header item without value writes nothing";
    EXPECT_EQ(std::tuple(layout.Header.at(0).Row, layout.Header.at(0).Col), std::tuple(1, 2));

    TzkReportDef noBody = def;
    noBody.Body.clear();
    // The empty entry that follows the columns remains even when they do not count: 1 + 2 + 1 + 1
    // = 5. With the last argument true the three columns are added, giving 8.
    EXPECT_EQ(ReportSheetEntries(noBody, columns, second, false).size(), 5);
    EXPECT_EQ(ReportSheetEntries(noBody, columns, second, true).size(), 8) << "object lists and views always count";
    TzkReportDef noBody2 = def;
    noBody2.Body2.clear();
    // Without BODY2 cells the second lists drop out together with their separators, leaving the
    // three columns.
    EXPECT_EQ(ReportSheetEntries(noBody2, columns, second, false).size(), 3);
}

// Entries two rows high in a body of ten: 25 entries need three blocks.
TEST(FillReportSheet, CopiesTheBodyBlockAndPlacesEachEntryOnItsRows)
{
    QTemporaryDir dir;
    QByteArray rows;
    // The form's body area, rows 5 to 24: column A has a style but no value, column C another
    // style and the value 7. This shows separately whether styles and values survive copying.
    for (int r = 5; r <= 24; ++r)
        rows += QByteArray("<row r=\"") + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r)
                + "\" s=\"1\"/><c r=\"C" + QByteArray::number(r) + "\" s=\"2\"><v>7</v></c></row>";
    // Row 70 lies below the last copied area, which ends at row 64, and must stay where it is.
    rows += "<row r=\"70\"><c r=\"A70\"><v>70</v></c></row>";
    WriteTemplateWorkbook(dir.filePath("t.xlsx"), {rows, QByteArray(), false});
    TXlsxTemplate book(dir.filePath("t.xlsx"));
    TzkReportDef def;
    def.BodyTop = 5;
    def.BodyCount = 10;
    def.Header = {{2, 2, rtDatabase}, {2, 4, rtComment}};
    def.Body = {{1, 1, rtSeq}, {2, 2, rtObjectName}};
    QList<TzkReportEntry> entries;
    for (int k = 0; k < 25; ++k)
        entries.append({{{rtSeq, k + 1}, {rtObjectName, QStringLiteral("T%1").arg(k)}}, false, false});
    FillReportSheet(book, 0, def, {{rtDatabase, QStringLiteral("SalesDB")}}, entries);
    book.Save(dir.filePath("o.xlsx"));

    const QString out = dir.filePath("o.xlsx");
    EXPECT_EQ(XlsxPackageProblems(out), QStringList());
    const auto cells = ReadXlsxCellInfo(out);
    auto at = [&](const char *ref) { return cells.value(QString::fromLatin1(ref)); };
    EXPECT_EQ(at("B2").value, QStringLiteral("SalesDB"));
    EXPECT_FALSE(cells.contains(QStringLiteral("D2"))) << "a header item without value is left alone";
    // First and last entry, and the two at the seam between the form's area and its first copy:
    // entry 9 takes rows 23 and 24, entry 10 rows 25 and 26.
    for (int k : {0, 9, 10, 24}) {
        SCOPED_TRACE(k);
        EXPECT_EQ(cells.value(QStringLiteral("A%1").arg(5 + 2 * k)).value, QString::number(k + 1));
        EXPECT_EQ(cells.value(QStringLiteral("B%1").arg(6 + 2 * k)).value, QStringLiteral("T%1").arg(k));
        EXPECT_EQ(cells.value(QStringLiteral("A%1").arg(5 + 2 * k)).style, 1);
    }
    EXPECT_EQ(at("C44").style, 2) << "the block copied to rows 25-44 and 45-64";
    EXPECT_EQ(at("C64").style, 2);
    // The entries end at row 5 + 2 * 25 - 1 = 54, so rows 55 to 64 of the third area hold what was
    // copied from the form.
    EXPECT_EQ(at("C64").value, QStringLiteral("7")) << "past the entries the form's block stays";
    EXPECT_EQ(at("C5").value, QString()) << "inside the written block, cells without a value are cleared";
    // A further entry would have put its number here; the copied cell has a style but no value.
    EXPECT_EQ(at("A55").value, QString()) << "no entry 25";
    EXPECT_EQ(at("A70").value, QStringLiteral("70"));
    EXPECT_TRUE(ReadZipEntries(out).value(XlsxSheetPart(out, 1)).contains("activeCell=\"A1\""));
}

} // namespace
