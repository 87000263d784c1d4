/*
 * Checks the editing of an existing workbook: sheets are copied, renamed and deleted, blocks of
 * rows and columns are copied, cells are written one by one, as a block or as a stream. A test
 * writes a small template, opens it, edits the open book and saves it under another name; what
 * counts is then read from the saved package, both as cells and as raw XML. The book numbers
 * sheets from 0 and rows and columns from 1. The reader numbers sheets from 1, and its lists start
 * at 0.
 */
#include "platform/rtl/exceptions.h"
#include "platform/xlsx/xlsxtemplate.h"
#include "support/xlsx/xlsxfixture.h"
#include "support/xlsx/xlsxread.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Header row 1 (shared string, style 1), body rows 5 and 6: A5:B5 merged,
// row 5 30 points high, D5 a formula over its row, row 6 with a shared formula.
const QByteArray kRows =
    "<row r=\"1\"><c r=\"A1\" s=\"1\" t=\"s\"><v>0</v></c></row>"
    "<row r=\"5\" ht=\"30\" customHeight=\"1\"><c r=\"A5\" s=\"1\"/><c r=\"B5\" s=\"1\"/>"
    "<c r=\"C5\" s=\"2\"><v>3</v></c><c r=\"D5\" s=\"1\"><f>SUM(B5:C5)+$C$1+LOG10(C5)</f><v>3</v></c>"
    "<c r=\"IV5\" s=\"1\"><v>9</v></c></row>"
    "<row r=\"6\"><c r=\"B6\" s=\"2\" t=\"s\"><v>1</v></c></row>"
    "<row r=\"8\"><c r=\"A8\"><v>8</v></c></row>";
// A5:B5 has to travel with its block. A8:C8 lies where the copy tests put that block, so it must
// give way to the copied A8:B8.
const QByteArray kMerges = "<mergeCells count=\"2\"><mergeCell ref=\"A5:B5\"/><mergeCell ref=\"A8:C8\"/></mergeCells>";

// Each test gets a folder of its own, so templates and results of the same name do not meet.
class XlsxTemplateTest : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return dir.filePath(name); }
    // The rows and merges are the same for every template. The macro flag is not derived from the
    // name, so a caller who wants a macro workbook passes both the flag and a name ending in
    // .xlsm.
    QString writeTemplate(const QString &name, bool macro = false)
    {
        WriteTemplateWorkbook(path(name), {kRows, kMerges, macro});
        return path(name);
    }
    QTemporaryDir dir;
};

TEST(XlsxTemplateNames, RefusesWhatExcelRefusesAndCutsBetweenCharacters)
{
    TXlsxTemplate book;
    // A book made without a file starts with one sheet. Naming it here is what makes the later 受注
    // row a duplicate.
    book.RenameSheet(0, QStringLiteral("受注"));
    // The two names of digits have 31 and 32 characters, and 31 is the most that Excel allows. An
    // apostrophe is refused at either end but not inside, and History is a name that Excel keeps
    // for itself.
    const struct
    {
        const char *name;
        bool ok;
    } cases[] = {
        {"受注明細", true},
        {"dbo.Orders", true},
        {"it's", true},
        {"", false},
        {"1234567890123456789012345678901", true},
        {"12345678901234567890123456789012", false},
        {"a[1]", false},
        {"a:b", false},
        {"a\\b", false},
        {"a/b", false},
        {"a?", false},
        {"a*", false},
        {"'a", false},
        {"a'", false},
        {"受注", false}, // held by the sheet, and again in another letter case below
        {"history", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(book.SheetNameError(QString::fromUtf8(c.name)).isEmpty(), c.ok);
    }
    book.RenameSheet(0, QStringLiteral("Orders"));
    EXPECT_FALSE(book.SheetNameError(QStringLiteral("ORDERS")).isEmpty());
    // The second argument is the sheet left out of the duplicate check; without it a sheet could
    // not keep its own name or change just its letter case.
    EXPECT_TRUE(book.SheetNameError(QStringLiteral("ORDERS"), 0).isEmpty()) << "renaming a sheet to itself";
    EXPECT_THROW(book.CopySheet(0, 0, QStringLiteral("orders")), Exception);
    // The refused copy must not leave a sheet behind.
    EXPECT_EQ(book.SheetCount(), 1);

    // 30 units and a surrogate pair: the pair is not split.
    const QString pair = QString(30, QLatin1Char('x')) + QString::fromUcs4(U"𠮷");
    // The text has 30 + 2 = 32 units. A cut at 31 would keep the first half of the pair alone, so
    // the whole pair goes and 30 units remain.
    EXPECT_EQ(TXlsxTemplate::CutSheetName(pair), QString(30, QLatin1Char('x')));
    EXPECT_EQ(TXlsxTemplate::CutSheetName(QString(40, QLatin1Char('y'))).size(), 31);
    EXPECT_EQ(TXlsxTemplate::RemoveInvalidSheetChars(QStringLiteral("a[1]:b/c")), QStringLiteral("a1bc"));
}

TEST_F(XlsxTemplateTest, CopiedRenamedAndDeletedSheetsMakeASoundPackage)
{
    TXlsxTemplate book(writeTemplate(QStringLiteral("t.xlsx")));
    ASSERT_EQ(book.SheetCount(), 1);
    EXPECT_EQ(book.SheetName(0), QStringLiteral("フォーム"));
    EXPECT_EQ(book.FindSheet(QStringLiteral("フォーム")), 0);
    // The arguments are the source, the place of the copy and its name; the result is that place.
    // The copy goes in front of the original, so the order is now B, フォーム.
    EXPECT_EQ(book.CopySheet(0, 0, QStringLiteral("B")), 0);
    // The original has moved to 1 and is the source again. The order becomes B, C, フォーム, which is
    // why the rename below addresses it as 2.
    EXPECT_EQ(book.CopySheet(1, 1, QStringLiteral("C")), 1);
    book.RenameSheet(2, QStringLiteral("A sheet"));
    EXPECT_EQ(book.FindSheet(QStringLiteral("a SHEET")), 2);
    // Place 3 equals the number of sheets and appends the copy. The 9 further down lies past the
    // end and raises.
    book.CopySheet(2, 3, QStringLiteral("gone"));
    book.DeleteSheet(3);
    EXPECT_THROW(book.CopySheet(0, 9, QStringLiteral("D")), Exception);
    // Cell B2 of sheet 0; the reader finds it on sheet 1 at value(1).value(1).
    book.WriteCell(0, 2, 2, QStringLiteral("B only"));
    book.SetActiveSheet(1);
    book.SelectCell(1, 1, 1);
    book.Save(path(QStringLiteral("out.xlsx")));

    const QString out = path(QStringLiteral("out.xlsx"));
    EXPECT_EQ(XlsxPackageProblems(out), QStringList());
    EXPECT_EQ(ReadXlsxSheetNames(out), (QStringList{"B", "C", "A sheet"}));
    EXPECT_EQ(ReadXlsxCells(out, 1).value(1).value(1), QStringLiteral("B only"));
    EXPECT_EQ(ReadXlsxCells(out, 3).value(1).value(1), QString()) << "a copy is a sheet of its own";
    EXPECT_EQ(ReadXlsxCells(out, 2).value(0).value(0), QStringLiteral("見出し"));

    const auto zip = ReadZipEntries(out);
    // The calculation chain lists formula cells by sheet and would no longer match after copies
    // and deletions. It is an optional part, so a package without it is valid, and fullCalcOnLoad
    // has the formulas worked out again on opening.
    EXPECT_FALSE(zip.contains(QStringLiteral("xl/calcChain.xml")));
    const QString workbook = QString::fromUtf8(zip.value(QStringLiteral("xl/workbook.xml")));
    EXPECT_TRUE(workbook.contains(QLatin1String("fullCalcOnLoad=\"1\""))) << workbook.toStdString();
    EXPECT_TRUE(workbook.contains(QLatin1String("activeTab=\"1\""))) << workbook.toStdString();
    // Each sheet its own print area, naming it.
    EXPECT_TRUE(workbook.contains(QLatin1String("localSheetId=\"0\">'B'!$A$1:$D$20")));
    EXPECT_TRUE(workbook.contains(QLatin1String("localSheetId=\"1\">'C'!$A$1:$D$20")));
    EXPECT_TRUE(workbook.contains(QLatin1String("localSheetId=\"2\">'A sheet'!$A$1:$D$20")));
    // Three and not four: the deleted sheet leaves no print area behind.
    EXPECT_EQ(workbook.count(QLatin1String("<definedName ")), 3);
    // One selected sheet; the drawing stays with the original only.
    int selected = 0;
    // s counts as the reader does, so 3 is the original, now named A sheet, and 1 and 2 are its
    // copies.
    for (int s = 1; s <= 3; ++s) {
        const QByteArray xml = zip.value(XlsxSheetPart(out, s));
        selected += xml.count("tabSelected=\"1\"");
        EXPECT_EQ(xml.contains("<drawing"), s == 3) << s;
        EXPECT_EQ(xml.contains("xr:uid"), s == 3) << "a copy has no revision id of the original";
    }
    EXPECT_EQ(selected, 1);
    // The sheet that SelectCell addressed as 1 is number 2 here.
    EXPECT_TRUE(zip.value(XlsxSheetPart(out, 2)).contains("<selection activeCell=\"A1\" sqref=\"A1\"/>"));
    EXPECT_EQ(zip.value(QStringLiteral("docProps/app.xml")).size(),
              ReadZipEntries(path(QStringLiteral("t.xlsx"))).value(QStringLiteral("docProps/app.xml")).size());
}

TEST_F(XlsxTemplateTest, BlockCopyKeepsStylesMergesHeightsAndShiftsFormulas)
{
    TXlsxTemplate book(writeTemplate(QStringLiteral("t.xlsx")));
    // Rows 5-6 over 8-9: row 8's merge A8:C8 would overlap the copied A8:B8.
    book.CopyRows(0, 5, 6, 8);
    // The first copy left rows 5 and 6 alone, so this one starts from the same block and lands on
    // rows 11 and 12.
    book.CopyRows(0, 5, 6, 11);
    book.WriteCell(0, 11, 3, 42);
    book.WriteCell(0, 12, 1, QStringLiteral("新")); // no cell there: the column's style
    book.Save(path(QStringLiteral("out.xlsx")));
    const QString out = path(QStringLiteral("out.xlsx"));
    EXPECT_EQ(XlsxPackageProblems(out), QStringList());

    QStringList merges = ReadXlsxMerges(out);
    // The order is that of text, so A11 comes before A5.
    merges.sort();
    EXPECT_EQ(merges, (QStringList{"A11:B11", "A5:B5", "A8:B8"}));
    const auto heights = ReadXlsxRowHeights(out);
    EXPECT_EQ(heights.value(8), QStringLiteral("30"));
    EXPECT_EQ(heights.value(11), QStringLiteral("30"));
    const auto cells = ReadXlsxCellInfo(out);
    // The block moved down by three rows: B5:C5 becomes B8:C8, while the absolute $C$1 stays.
    // LOG10 has the shape of a cell reference as well, but it is a function name and must not turn
    // into LOG13.
    EXPECT_EQ(cells.value(QStringLiteral("D8")).formula, QStringLiteral("SUM(B8:C8)+$C$1+LOG10(C8)"));
    EXPECT_EQ(cells.value(QStringLiteral("D11")).formula, QStringLiteral("SUM(B11:C11)+$C$1+LOG10(C11)"));
    EXPECT_EQ(cells.value(QStringLiteral("C8")).style, 2);
    // B6 holds the index of a shared string, and its copy must still lead to the same text.
    EXPECT_EQ(cells.value(QStringLiteral("B9")).value, QStringLiteral("合計"));
    EXPECT_FALSE(cells.contains(QStringLiteral("A8")) && !cells.value(QStringLiteral("A8")).value.isEmpty())
        << "row 8's own cells in the block are replaced";
    // IV is column 9 * 26 + 22 = 256, the first one that the copy leaves out.
    EXPECT_FALSE(cells.contains(QStringLiteral("IV8"))) << "only columns 1 to 255 are copied";
    EXPECT_EQ(cells.value(QStringLiteral("C11")).value, QStringLiteral("42"));
    EXPECT_EQ(cells.value(QStringLiteral("C11")).type, QString());
    EXPECT_EQ(cells.value(QStringLiteral("C11")).style, 2) << "a written cell keeps its style";
    EXPECT_EQ(cells.value(QStringLiteral("A12")).style, 2);
    // The new text is stored in the cell itself and not in the shared string table.
    EXPECT_EQ(cells.value(QStringLiteral("A12")).type, QStringLiteral("inlineStr"));

    // Rows and cells stay in order in the written XML.
    const QByteArray xml = ReadZipEntries(out).value(XlsxSheetPart(out, 1));
    // The sheet format wants rows in ascending order and the cells of a row from left to right, so
    // a copied row or a new cell has to be inserted at its place and not appended.
    EXPECT_LT(xml.indexOf("<row r=\"9\""), xml.indexOf("<row r=\"11\""));
    EXPECT_LT(xml.indexOf("r=\"A11\""), xml.indexOf("r=\"D11\""));
}

// A template block copied sideways and down, as the reference matrix
// repeats its first block over the grid.
TEST_F(XlsxTemplateTest, ColumnCopiesAndRowCopiesOfAColumnRange)
{
    TXlsxTemplate book(writeTemplate(QStringLiteral("t.xlsx")));
    book.CopyColumns(0, 1, 2, 5);                   // A:B (A 6 wide, style 2; A5:B5 merged) over E:F
    book.CopyColumns(0, 3, 4, 7);                   // C:D over G:H: the formula's relative columns move
    book.CopyRows(0, 5, 6, 8, 1, 3);                // A5:C6 over A8:C9 only
    book.WriteCell(0, 20, 5, QStringLiteral("新")); // a new cell of E: the copied column style
    book.Save(path(QStringLiteral("out.xlsx")));
    const QString out = path(QStringLiteral("out.xlsx"));
    EXPECT_EQ(XlsxPackageProblems(out), QStringList());

    QStringList merges = ReadXlsxMerges(out);
    merges.sort();
    EXPECT_EQ(merges, (QStringList{"A5:B5", "A8:B8", "E5:F5"})) << "A8:C8 overlapped the copied A8:B8";
    const auto cells = ReadXlsxCellInfo(out);
    // From D to H the columns move by four: B5:C5 becomes F5:G5 and C5 becomes G5, while the row
    // numbers and $C$1 stay.
    EXPECT_EQ(cells.value(QStringLiteral("H5")).formula, QStringLiteral("SUM(F5:G5)+$C$1+LOG10(G5)"));
    EXPECT_EQ(cells.value(QStringLiteral("G5")).style, 2);
    EXPECT_EQ(cells.value(QStringLiteral("F6")).value, QStringLiteral("合計"));
    // E1 is the copy of A1, which shows that a column copy takes in rows outside the block as
    // well.
    EXPECT_EQ(cells.value(QStringLiteral("E1")).value, QStringLiteral("見出し")) << "every row of the columns";
    EXPECT_EQ(cells.value(QStringLiteral("E20")).style, 2);
    EXPECT_EQ(cells.value(QStringLiteral("C8")).value, QStringLiteral("3"));
    EXPECT_FALSE(cells.contains(QStringLiteral("D8"))) << "outside the rows' column range";
    // The height goes along although the copy covers only columns 1 to 3 of the row.
    EXPECT_EQ(ReadXlsxRowHeights(out).value(8), QStringLiteral("30"));

    const QString xml = QString::fromUtf8(ReadZipEntries(out).value(XlsxSheetPart(out, 1)));
    EXPECT_TRUE(xml.contains(QStringLiteral("<col min=\"5\" max=\"5\" width=\"6\" style=\"2\" customWidth=\"1\"/>")))
        << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("<col min=\"1\" max=\"1\" width=\"6\"")));
    EXPECT_FALSE(xml.contains(QStringLiteral("<col min=\"6\""))) << "a default column copied stays default";
}

TEST_F(XlsxTemplateTest, WriteBlockClearsEmptyCellsAndKeepsTheirStyle)
{
    TXlsxTemplate book(writeTemplate(QStringLiteral("t.xlsx")));
    // The 3 is the width of the block. Its rows bring two values each, so the third column is
    // emptied and C5 loses its 3, while D5 lies outside and keeps its formula. The empty QVariant
    // stands for an empty A6.
    book.WriteBlock(0, 5, 1, {{1, QStringLiteral("x & <y>")}, {QVariant(), 2.5}}, 3);
    // Quotes, white space, a control character, a pair and half a pair.
    const QString odd = QStringLiteral("\"q\"\tt\r\nn\x01") + QString::fromUcs4(U"\U00020BB7") + QChar(0xD800);
    // XML 1.0 can hold neither U+0001 nor half a surrogate pair; they come back below as a space
    // and as U+FFFD. A parser also turns a bare CR LF into LF, so the CR survives only when it is
    // written escaped.
    book.WriteCell(0, 10, 2, odd);
    // CellText answers from the open book, before any save. It gives numbers as text and, as A1
    // shows, follows shared strings.
    EXPECT_EQ(book.CellText(0, 5, 2), QStringLiteral("x & <y>"));
    EXPECT_EQ(book.CellText(0, 6, 2), QStringLiteral("2.5"));
    EXPECT_EQ(book.CellText(0, 5, 3), QString()) << "C5's 3 is cleared";
    EXPECT_EQ(book.CellText(0, 1, 1), QStringLiteral("見出し"));
    book.Save(path(QStringLiteral("out.xlsx")));
    const auto cells = ReadXlsxCellInfo(path(QStringLiteral("out.xlsx")));
    EXPECT_EQ(cells.value(QStringLiteral("C5")).style, 2);
    EXPECT_EQ(cells.value(QStringLiteral("C5")).value, QString());
    EXPECT_EQ(cells.value(QStringLiteral("D5")).formula, QStringLiteral("SUM(B5:C5)+$C$1+LOG10(C5)"));
    EXPECT_EQ(cells.value(QStringLiteral("A5")).value, QStringLiteral("1"));
    EXPECT_EQ(cells.value(QStringLiteral("B5")).value, QStringLiteral("x & <y>"));
    EXPECT_EQ(cells.value(QStringLiteral("B10")).value,
              QStringLiteral("\"q\"\tt\r\nn ") + QString::fromUcs4(U"\U00020BB7") + QChar(0xFFFD));
}

TEST_F(XlsxTemplateTest, MacroWorkbookKeepsItsProjectOnlyAsXlsm)
{
    TXlsxTemplate book(writeTemplate(QStringLiteral("t.xlsm"), true));
    EXPECT_TRUE(book.HasMacros());
    // An edit before the save, so that the project has to outlive a change to the sheets.
    book.CopySheet(0, 0, QStringLiteral("copy"));
    // One book is saved twice, and the extension of the target decides what goes in. As .xlsx the
    // project is left out and the content type loses macroEnabled as well, since Excel does not
    // open an .xlsx that declares itself a macro workbook.
    book.Save(path(QStringLiteral("out.xlsm")));
    book.Save(path(QStringLiteral("plain.xlsx")));

    const auto macro = ReadZipEntries(path(QStringLiteral("out.xlsm")));
    EXPECT_EQ(macro.value(QStringLiteral("xl/vbaProject.bin")), kVbaBytes);
    EXPECT_TRUE(macro.value(QStringLiteral("[Content_Types].xml")).contains("macroEnabled.main+xml"));
    EXPECT_EQ(XlsxPackageProblems(path(QStringLiteral("out.xlsm"))), QStringList());

    const auto plain = ReadZipEntries(path(QStringLiteral("plain.xlsx")));
    EXPECT_FALSE(plain.contains(QStringLiteral("xl/vbaProject.bin")));
    EXPECT_FALSE(plain.value(QStringLiteral("[Content_Types].xml")).contains("macroEnabled"));
    EXPECT_EQ(XlsxPackageProblems(path(QStringLiteral("plain.xlsx"))), QStringList());
}

TEST_F(XlsxTemplateTest, RefusesXlsAndUnreadableFilesWithoutWriting)
{
    QFile xls(path(QStringLiteral("old.xls")));
    ASSERT_TRUE(xls.open(QIODevice::WriteOnly));
    xls.write("\xd0\xcf\x11\xe0");
    xls.close();
    EXPECT_THROW(TXlsxTemplate(path(QStringLiteral("old.xls"))), Exception);
    EXPECT_THROW(TXlsxTemplate(path(QStringLiteral("missing.xlsx"))), Exception);
    // The same bytes under an accepted extension: now the content has to lead to the refusal, not
    // the name.
    QFile::copy(path(QStringLiteral("old.xls")), path(QStringLiteral("bad.xlsx")));
    EXPECT_THROW(TXlsxTemplate(path(QStringLiteral("bad.xlsx"))), Exception);

    TXlsxTemplate book;
    // The extension is recognised in capitals too, and the refusal comes before a file is made at
    // the path.
    EXPECT_THROW(book.Save(path(QStringLiteral("new.XLS"))), Exception);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("new.XLS"))));
    EXPECT_THROW(book.DeleteSheet(0), Exception) << "the last sheet stays";
    book.WriteCell(0, 3, 2, QStringLiteral("値"));
    // The folder sub does not exist yet; Save makes it.
    book.Save(path(QStringLiteral("sub/new.xlsx")));
    EXPECT_EQ(XlsxPackageProblems(path(QStringLiteral("sub/new.xlsx"))), QStringList());
    EXPECT_EQ(ReadXlsxSheetNames(path(QStringLiteral("sub/new.xlsx"))), QStringList{"Sheet1"});
    EXPECT_EQ(ReadXlsxCells(path(QStringLiteral("sub/new.xlsx"))).value(2).value(1), QStringLiteral("値"));
}

TEST_F(XlsxTemplateTest, StreamedRowsMergeWithTheSheetsCellsByColumn)
{
    TXlsxTemplate book(writeTemplate(QStringLiteral("t.xlsx")));
    book.SetColumnWidth(0, 2, 30);
    book.SetColumnTextFormat(0, 2);
    // From here on the writes to sheet 0 are streamed. The width and the text format of column B
    // were set before that.
    book.StreamRows(0);
    // Enough text to go through the temporary file more than once: rows 5
    // and 6 arrive as several runs each.
    const QString long_(3000, QLatin1Char('x'));
    constexpr int Last = 1500;
    // A null text over an existing cell: the content of B6 goes, its style stays.
    book.WriteString(0, 6, 2, QString());
    // With the columns in the outer loop the two rows take turns, while the columns of each row
    // still rise as the stream demands. 1496 columns in 2 rows at some 3000 characters make about
    // 9 million characters.
    for (int col = 5; col <= Last; ++col)
        for (int row : {5, 6})
            book.WriteString(0, row, col, long_ + QString::number(col));
    // The template has no row 7, so this one must end up between the streamed row 6 and the
    // template's own row 8.
    book.WriteNumber(0, 7, 2, 42);
    book.Save(path(QStringLiteral("out.xlsx")));
    EXPECT_EQ(XlsxPackageProblems(path(QStringLiteral("out.xlsx"))), QStringList());

    const QList<QStringList> cells = ReadXlsxCells(path(QStringLiteral("out.xlsx")));
    // Rows 5 to 8 are indexed directly below, so a shorter result has to stop the test here.
    ASSERT_GE(cells.size(), 8);
    EXPECT_EQ(cells[4].value(2), QStringLiteral("3")) << "C5 before the stream's columns stays";
    EXPECT_EQ(cells[4].value(4), long_ + QStringLiteral("5"));
    EXPECT_EQ(cells[4].value(Last - 1), long_ + QString::number(Last));
    EXPECT_EQ(cells[4].value(255), long_ + QStringLiteral("256")) << "IV5 is replaced";
    EXPECT_EQ(cells[5].value(1), QString()) << "B6 emptied";
    EXPECT_EQ(cells[5].value(Last - 1), long_ + QString::number(Last));
    EXPECT_EQ(cells[6].value(1), QStringLiteral("42"));
    // Nothing was streamed into row 8, which lies after the last streamed row and must still be
    // carried over.
    EXPECT_EQ(cells[7].value(0), QStringLiteral("8"));
    const auto info = ReadXlsxCellInfo(path(QStringLiteral("out.xlsx")));
    EXPECT_EQ(info.value(QStringLiteral("B6")).style, 2) << "an emptied cell keeps its style";
    EXPECT_EQ(info.value(QStringLiteral("IV5")).type, QStringLiteral("inlineStr"));
    EXPECT_EQ(ReadXlsxMerges(path(QStringLiteral("out.xlsx"))), QStringList({"A5:B5", "A8:C8"}));
}

TEST_F(XlsxTemplateTest, StreamedCellsGoLeftToRightOnOneSheet)
{
    TXlsxTemplate book(writeTemplate(QStringLiteral("t.xlsx")));
    book.CopySheet(0, 1, QStringLiteral("copy"));
    book.StreamRows(0);
    book.WriteString(0, 3, 4, QStringLiteral("D3"));
    // Column 4 of row 3 is already written, so column 3 can no longer be reached. The refusal
    // leaves the book usable: the writes and the save below still work, and D3 is kept.
    EXPECT_THROW(book.WriteString(0, 3, 3, QStringLiteral("C3")), Exception);
    EXPECT_THROW(book.StreamRows(1), Exception) << "one streaming sheet";
    book.WriteString(0, 4, 1, QStringLiteral("A4")); // another row starts again from the left
    // A text longer than a cell holds is cut before a pair that would not fit.
    book.WriteString(0, 4, 2, QString(32766, QLatin1Char('a')) + QString::fromUcs4(U"𠮷"));
    book.Save(path(QStringLiteral("out.xlsx")));
    const QList<QStringList> cells = ReadXlsxCells(path(QStringLiteral("out.xlsx")));
    EXPECT_EQ(cells.value(2).value(3), QStringLiteral("D3"));
    EXPECT_EQ(cells.value(3).value(1), QString(32766, QLatin1Char('a')));
}

} // namespace
