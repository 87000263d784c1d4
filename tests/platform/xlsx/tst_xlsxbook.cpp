/*
 * Checks a workbook writer by saving real files and reading them back through separate helpers. A
 * book is made in an inner block, filled, saved and destroyed before its file is read. Save is
 * what puts the file at its path: without it, or when it fails, an earlier file stays as it was.
 * The writer counts rows and columns from 0, while the reader numbers sheets from 1.
 */
#include "platform/rtl/exceptions.h"
#include "platform/xlsx/xlsxbook.h"
#include "platform/encoding/textencoding_p.h"
#include "support/xlsx/xlsxread.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>

#include <gtest/gtest.h>

namespace {

// Builds one expected row from UTF-8 literals. Empty cells have to be spelled out as "", since the
// rows read back are filled up to the width of the widest one.
QStringList row(std::initializer_list<const char *> cells)
{
    QStringList list;
    for (const char *c : cells)
        list << QString::fromUtf8(c);
    return list;
}

} // namespace

TEST(XlsxWorkbook, WritesTextsAndNumbersInBothMemoryModes)
{
    // Both modes must give the same cells, so one expected table serves the two. The writes go row
    // by row from the top.
    for (bool constantMemory : {true, false}) {
        SCOPED_TRACE(constantMemory ? "constant memory" : "in memory");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("一覧.xlsx"));
        {
            TXlsxWorkbook book(path, constantMemory);
            book.AddSheet(QStringLiteral("オブジェクト"));
            book.SetColumnWidth(0, 30);
            book.WriteString(0, 0, QStringLiteral("オブジェクト名"));
            book.WriteString(0, 1, QStringLiteral("ページ数"));
            book.WriteString(1, 0, QStringLiteral("顧客マスタ"));
            book.WriteNumber(1, 1, 864);
            book.WriteString(2, 0, QStringLiteral("a < b & \"c\""));
            book.WriteString(2, 1, QString());                // an empty cell
            book.WriteString(3, 2, QStringLiteral("𠮷野家")); // beyond the plane of UTF-16 units
            book.Save();
        }
        EXPECT_TRUE(ReadZipEntries(path).contains(QStringLiteral("xl/workbook.xml")));
        const QList<QStringList> cells = ReadXlsxCells(path);
        EXPECT_EQ(cells, (QList<QStringList>{row({"オブジェクト名", "ページ数", ""}), row({"顧客マスタ", "864", ""}),
                                             row({"a < b & \"c\"", "", ""}), row({"", "", "𠮷野家"})}));
        // Hidden files are listed too, so that a leftover whose name starts with a dot is also
        // noticed.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"一覧.xlsx"})
            << "no temporary file is left";
    }
}

// A number keeps every digit its double needs, also the 17th that the
// library leaves out; a cell written again as a text stays a text.
TEST(XlsxWorkbook, NumbersKeepTheDigitsOfTheirDouble)
{
    // 0.30000000000000004 shows the need for 17 digits: with 16 it would be written as 0.3 and
    // read back as a different double.
    const double values[] = {1.0000000000000002, 123456789.12345679, 0.30000000000000004, 0.1, -3.4e38, 864};
    for (bool constantMemory : {true, false}) {
        SCOPED_TRACE(constantMemory ? "constant memory" : "in memory");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("n.xlsx"));
        {
            TXlsxWorkbook book(path, constantMemory);
            book.AddSheet(QStringLiteral("一"));
            book.WriteString(0, 0, QStringLiteral("first"));
            // Writes go to the sheet added last, so the numbers land on the second sheet and the
            // first keeps its single cell.
            book.AddSheet(QStringLiteral("二"));
            for (int i = 0; i < int(std::size(values)); ++i)
                book.WriteNumber(i, 1, values[i]);
            // Writing a cell twice is tried in the in-memory mode alone. The first value is a
            // number that needs its 17th digit, so whatever is kept to restore that digit must not
            // override the later text.
            if (!constantMemory) {
                book.WriteNumber(0, 2, 0.30000000000000004);
                book.WriteString(0, 2, QStringLiteral("text"));
            }
            book.Save();
        }
        const QList<QStringList> cells = ReadXlsxCells(path, 2);
        // Stops on a wrong row count, because cells[i] below is used without a bounds check of its
        // own.
        ASSERT_EQ(cells.size(), int(std::size(values)));
        // The comparison is between doubles, so any spelling that reads back to the same value
        // passes.
        for (int i = 0; i < int(std::size(values)); ++i)
            EXPECT_EQ(cells[i].value(1).toDouble(), values[i]) << cells[i].value(1).toStdString();
        if (!constantMemory) {
            EXPECT_EQ(cells[0].value(2), QStringLiteral("text"));
        }
        EXPECT_EQ(ReadXlsxCells(path, 1), QList<QStringList>{row({"first"})});
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"n.xlsx"});
    }
}

TEST(XlsxWorkbook, ReplacesAnExistingFileOnlyWhenTheSaveSucceeds)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sub/dir/out.xlsx"));
    {
        // Neither folder of the path exists yet. There is also no AddSheet: a write to a fresh
        // book still lands on a sheet, the first one that the reader finds.
        TXlsxWorkbook book(path);
        book.WriteString(0, 0, QStringLiteral("first"));
        book.Save(); // the folders are made
    }
    EXPECT_EQ(ReadXlsxCells(path).value(0).value(0), "first");

    {
        TXlsxWorkbook book(path);
        book.WriteString(0, 0, QStringLiteral("dropped"));
        // destroyed without Save: nothing is written
    }
    EXPECT_EQ(ReadXlsxCells(path).value(0).value(0), "first");

    {
        TXlsxWorkbook book(path);
        book.WriteString(0, 0, QStringLiteral("second"));
        book.Save();
    }
    EXPECT_EQ(ReadXlsxCells(path).value(0).value(0), "second");
}

TEST(XlsxWorkbook, FailuresRaiseWithTheReason)
{
    QTemporaryDir dir;
    // A file where a folder of the path should be.
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    // The file has to be there before the constructor runs, since the exception is expected from
    // the constructor, ahead of any write or Save.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    try {
        TXlsxWorkbook book(dir.filePath(QStringLiteral("blocker/out.xlsx")));
        FAIL() << "made";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("フォルダを作成できません。"))) << e.what();
    }

    TXlsxWorkbook big(dir.filePath(QStringLiteral("big.xlsx")));
    // Rows count from 0, so MaxRows is the first row past the end and MaxRows - 1 the last one
    // that fits.
    EXPECT_THROW(big.WriteString(TXlsxWorkbook::MaxRows, 0, QStringLiteral("x")), Exception);
    EXPECT_THROW(big.AddSheet(QStringLiteral("bad[name]")), Exception);

    // A text longer than a cell holds is cut to the limit, a surrogate pair
    // at the cut left out whole, and every cut is counted; a text of the
    // limit exactly is not cut.
    TXlsxWorkbook longText(dir.filePath(QStringLiteral("long.xlsx")), false);
    longText.WriteString(0, 0, QString(TXlsxWorkbook::MaxTextLength + 10, QLatin1Char('x')));
    longText.WriteString(1, 0, QString(TXlsxWorkbook::MaxTextLength, QLatin1Char('y')));
    // The first half of the pair sits at index MaxTextLength - 1, the last that fits, and the
    // second half just past it. A cut at the limit itself would leave half a character, so the
    // expected text is one unit shorter than the limit.
    const QString pairAtCut =
        QString(TXlsxWorkbook::MaxTextLength - 1, QLatin1Char('z')) + QStringLiteral("\U0001F600tail");
    longText.WriteString(2, 0, pairAtCut);
    EXPECT_EQ(longText.CutCount(), 2);
    longText.Save();
    const QList<QStringList> cells = ReadXlsxCells(dir.filePath(QStringLiteral("long.xlsx")));
    EXPECT_EQ(cells.value(0).value(0).size(), TXlsxWorkbook::MaxTextLength);
    EXPECT_EQ(cells.value(1).value(0).size(), TXlsxWorkbook::MaxTextLength);
    EXPECT_EQ(cells.value(2).value(0), pairAtCut.left(TXlsxWorkbook::MaxTextLength - 1));
}

// The new workbook replaces the old one in one step: when that step fails,
// the old file is there as it was and no temporary file is left.
TEST(XlsxWorkbook, AFailedReplaceKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.xlsx"));
    {
        TXlsxWorkbook book(path);
        book.WriteString(0, 0, QStringLiteral("old"));
        book.Save();
    }
    // The rename goes through a function pointer that other saves use as well, so the real one is
    // kept here and put back before the test ends.
    const auto saved = checkedfile_detail::renameFile;
    // Fails the way rename does without permission: errno is set and -1 returned. The lambda
    // captures nothing, as it must to become a plain function pointer.
    checkedfile_detail::renameFile = [](const char *, const char *) {
        errno = EACCES;
        return -1;
    };
    {
        TXlsxWorkbook book(path);
        book.WriteString(0, 0, QStringLiteral("new"));
        // EXPECT_THROW does not leave the test when it fails, so the pointer is restored below in
        // that case too.
        EXPECT_THROW(book.Save(), Exception);
    }
    checkedfile_detail::renameFile = saved;
    EXPECT_EQ(ReadXlsxCells(path).value(0).value(0), "old");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.xlsx"});
}
