// The Excel export read back through openpyxl: placement, typed cells,
// formats, widths and limits.
#include "gridtest.h"

#include "controls/rdata_exportxlsx.h"
#include "core/zksub_files.h"
#include "platform/db/dbtext.h"
#include "platform/rtl/exceptions.h"
#include "platform/encoding/textencoding_p.h"
#include "support/xlsx/xlsxfixture.h"
#include "support/xlsx/xlsxread.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUuid>

namespace {

// Each cell as "value|type|format" by reference, the column widths by
// letter and the sheet names, as Excel would read them.
const char *const DumpScript = R"(
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[-1]
cells = {}
for row in ws.iter_rows():
    for c in row:
        if c.value is not None:
            cells[c.coordinate] = '%s|%s|%s' % (c.value, c.data_type, c.number_format)
widths = {k: v.width for k, v in ws.column_dimensions.items() if v.customWidth}
print(json.dumps({'cells': cells, 'widths': widths, 'sheets': wb.sheetnames}))
)";

// Debian's interpreter, which python3-openpyxl installs into (a python3 first
// on PATH may be another one).
QString Python()
{
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                             : QStringLiteral("python3");
}

// A missing or crashing interpreter gives a negative result here, so it counts as not installed,
// just like a failed import.
bool HaveOpenpyxl()
{
    return QProcess::execute(Python(), {"-c", "import openpyxl"}) == 0;
}

// With "-c" the script text is not part of sys.argv[1], so the path lands there. The script reads
// the last worksheet, which is where a sheet added to a form is expected. json.dumps escapes
// non-ASCII characters, so Japanese text survives whatever encoding the child process uses for its
// output.
QJsonObject Dump(const QString &path)
{
    QProcess p;
    p.start(Python(), {"-c", DumpScript, path});
    p.waitForFinished(60000);
    const QByteArray out = p.readAllStandardOutput();
    // This check is not fatal: after a failed script the output parses to an empty object, and the
    // caller's cell comparisons then run against empty strings.
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(out).object();
}

// A reference that is not in the dump gives an empty string, so comparing with "" asserts that the
// cell holds no value.
QString CellOf(const QJsonObject &dump, const char *ref)
{
    return dump["cells"].toObject()[QLatin1String(ref)].toString();
}

// googletest builds a new fixture for each test, so files written through Path() cannot collide
// between tests, and counting the files in the directory gives a definite number.
class XlsxExportTest : public GridTest
{
public:
    void SetUp() override
    {
        GridTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        // Skipping inside SetUp keeps the test body from running, so the bodies can call Dump()
        // without asking again.
        if (!HaveOpenpyxl())
            GTEST_SKIP() << "python3-openpyxl is not installed";
    }
    QString Path(const QString &name) const { return dir.filePath(name); }
    // The test form: sheet "フォーム" with a title row 1 and rows 5, 6 and 8
    // of styled cells (style 1 bordered, style 2 bordered "@"; column A in
    // style 2), a merge, a formula, a cell at IV5.
    QString Form(const QString &name = QStringLiteral("form.xlsx"), bool macro = false)
    {
        // A5 and B5 are styled but empty, so openpyxl reports no value for them; the cells with a
        // value are A1, C5, D5, IV5, B6 and A8. D5 carries both a formula and its cached result,
        // and IV5 lies far right of the exported columns. Tests that write into this sheet rely on
        // these exact positions.
        const QByteArray rows = "<row r=\"1\"><c r=\"A1\" s=\"1\" t=\"s\"><v>0</v></c></row>"
                                "<row r=\"5\" ht=\"30\" customHeight=\"1\"><c r=\"A5\" s=\"1\"/><c r=\"B5\" s=\"1\"/>"
                                "<c r=\"C5\" s=\"2\"><v>3</v></c><c r=\"D5\" s=\"1\"><f>SUM(B5:C5)</f><v>3</v></c>"
                                "<c r=\"IV5\" s=\"1\"><v>9</v></c></row>"
                                "<row r=\"6\"><c r=\"B6\" s=\"2\" t=\"s\"><v>1</v></c></row>"
                                "<row r=\"8\"><c r=\"A8\"><v>8</v></c></row>";
        WriteTemplateWorkbook(Path(name),
                              {rows, "<mergeCells count=\"1\"><mergeCell ref=\"A8:C8\"/></mergeCells>", macro});
        return Path(name);
    }
    QByteArray Bytes(const QString &path) const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The second name starts with "=" on purpose: a writer that stored it as a formula would
    // change its cell type from "s" to "f" in the dump.
    void OpenTwo()
    {
        Open({DescribeColumn("id", "int"), DescribeColumn("name", "nvarchar", 20)},
             {{1, QStringLiteral("一")}, {2, QStringLiteral("=1+1")}}, false);
    }
    QTemporaryDir dir;
};

TEST_F(XlsxExportTest, PlacementByStartCellDirectionAndTitle)
{
    const struct
    {
        // Both are counted from 0, so top 4 and left 2 mean cell C5. Going down, the titles are
        // then C5 and D5 and the first record is C6 and D6. Going across, each record takes a
        // column instead, so without titles the records are C5:C6 and D5:D6.
        int top, left;
        bool across, header;
        QStringList refs; // title id, title name, first id, first name, second name
    } cases[] = {
        {0, 0, false, true, {"A1", "B1", "A2", "B2", "B3"}}, {0, 0, false, false, {"", "", "A1", "B1", "B2"}},
        {4, 2, false, true, {"C5", "D5", "C6", "D6", "D7"}}, {0, 0, true, true, {"A1", "A2", "B1", "B2", "C2"}},
        {4, 2, true, false, {"", "", "C5", "C6", "D6"}},
    };
    // The same into a sheet added to a form.
    const QString forms[] = {QString(), Form()};
    // The empty form makes a new workbook, the other one adds a sheet to the form. Both have to
    // place the same cells, so the expectations are shared.
    for (const QString &form : forms)
        for (const auto &c : cases) {
            SCOPED_TRACE(c.refs.join(' ').toStdString() + (c.across ? " across" : " down")
                         + (form.isEmpty() ? "" : " form"));
            OpenTwo();
            TzkXlsxExport o;
            o.fileName = Path("p.xlsx");
            o.form = form;
            // The name is not one of the form's sheets, so a sheet is added and the form's own
            // cells do not enter the count below.
            o.sheet = form.isEmpty() ? QString() : QStringLiteral("結果");
            o.top = c.top;
            o.left = c.left;
            o.across = c.across;
            o.header = c.header;
            // The result counts records, not lines: it is 2 with or without the title.
            EXPECT_EQ(WriteXlsxExport(&query, o), 2);
            const QJsonObject d = Dump(o.fileName);
            if (c.header) {
                EXPECT_EQ(CellOf(d, c.refs[0].toLatin1()), "id|s|General");
                EXPECT_EQ(CellOf(d, c.refs[1].toLatin1()), "name|s|@");
            }
            EXPECT_EQ(CellOf(d, c.refs[2].toLatin1()), "1|n|General");
            EXPECT_EQ(CellOf(d, c.refs[3].toLatin1()), QStringLiteral("一|s|@"));
            // A text that looks like a formula stays a text.
            EXPECT_EQ(CellOf(d, c.refs[4].toLatin1()), "=1+1|s|@");
            // Two records of two fields make 4 cells, and the two titles bring it to 6. An exact
            // count also catches cells written outside the expected range.
            EXPECT_EQ(d["cells"].toObject().size(), c.header ? 6 : 4);
            // Down, the two fields are two columns with a width of their own. Across, fields share
            // the columns, and the width is looked up at A even in the case where the data starts
            // at C.
            const QJsonObject widths = d["widths"].toObject();
            // The file holds a width with the cell padding: 20 characters are 20.71.
            if (c.across)
                EXPECT_NEAR(widths["A"].toDouble(), 20.71, 0.01);
            else
                EXPECT_EQ(widths.size(), 2);
        }
}

TEST_F(XlsxExportTest, TypedCells)
{
    const QDateTime stamp(QDate(2024, 2, 29), QTime(13, 5, 7, 123), QTimeZone::utc());
    // One record with a column per type, so the letters A to L below follow this order. The
    // decimals are passed as strings, because a double could not carry 20 digits or the trailing
    // zero of 12.50.
    Open({DescribeColumn("i", "int"), DescribeColumn("f", "float"), DescribeColumn("b", "bit"),
          DescribeColumn("d", "date"), DescribeColumn("old", "date"), DescribeColumn("ts", "datetime2", 0, 0, 7),
          DescribeColumn("g", "uniqueidentifier"), DescribeColumn("vb", "varbinary", 10),
          DescribeColumn("big", "decimal", 0, 20, 0), DescribeColumn("t", "nvarchar", 20), DescribeColumn("n", "int"),
          DescribeColumn("m", "decimal", 0, 10, 2)},
         {{-7, 1.5, true, QDate(2024, 1, 31), QDate(1, 1, 1), stamp,
           QUuid(QStringLiteral("{6f9619ff-8b86-d011-b42d-00c04fc964ff}")), QByteArray("\x01", 1),
           "12345678901234567890", QStringLiteral("a\r\nb\tc\rd"), QVariant(), "12.50"}},
         false);
    const QString forms[] = {QString(), Form()};
    for (const QString &form : forms) {
        SCOPED_TRACE(form.isEmpty() ? "new workbook" : "form");
        TzkXlsxExport o;
        o.fileName = Path("t.xlsx");
        o.header = false;
        o.form = form;
        o.sheet = form.isEmpty() ? QString() : QStringLiteral("結果");
        WriteXlsxExport(&query, o);
        const QJsonObject d = Dump(o.fileName);
        EXPECT_EQ(CellOf(d, "A1"), "-7|n|General");
        EXPECT_EQ(CellOf(d, "B1"), "1.5|n|General");
        EXPECT_EQ(CellOf(d, "C1"), "True|b|General");
        // A date is stored in the sheet as a number; openpyxl reports "d" and a datetime because
        // of the cell's format. This line therefore checks the serial and the format together.
        EXPECT_EQ(CellOf(d, "D1"), "2024-01-31 00:00:00|d|yyyy/mm/dd");
        // The value is cut off and just type and format are compared. An empty cell would give an
        // empty string here and fail.
        EXPECT_EQ(CellOf(d, "E1").section('|', 1), "s|General") << "no Excel date before 1900";
        // The format shows whole seconds, but the cell's value still has to carry the .123.
        EXPECT_EQ(CellOf(d, "F1"), "2024-02-29 13:05:07.123000|d|yyyy/mm/dd hh:mm:ss");
        EXPECT_EQ(CellOf(d, "G1"), "6F9619FF-8B86-D011-B42D-00C04FC964FF|s|General");
        EXPECT_EQ(CellOf(d, "H1"), "") << "binary stays empty";
        EXPECT_EQ(CellOf(d, "I1"), "12345678901234567890|s|General") << "20 digits kept exactly";
        // Both CR LF and a lone CR read back as one line feed, while the tab stays.
        EXPECT_EQ(CellOf(d, "J1"), "a\nb\tc\nd|s|@");
        EXPECT_EQ(CellOf(d, "K1"), "") << "NULL writes nothing";
        // As a number the trailing zero is gone; the text export below has to bring back "12.50".
        EXPECT_EQ(CellOf(d, "L1"), "12.5|n|General");

        // Numbers as texts: numeric columns get "@" and their exact digits.
        o.numbersAsText = true;
        // The same file is written again, so this also replaces an existing workbook.
        WriteXlsxExport(&query, o);
        const QJsonObject t = Dump(o.fileName);
        EXPECT_EQ(CellOf(t, "A1"), "-7|s|@");
        EXPECT_EQ(CellOf(t, "L1"), "12.50|s|@");
        EXPECT_EQ(CellOf(t, "C1"), "True|b|General") << "bit is no number column";
    }
}

// real and float values are number cells whatever their digits: a real as
// the grid shows it, a float as the double; exact types beyond 15 digits
// stay texts.
TEST_F(XlsxExportTest, RealAndFloatValuesAreNumberCellsWithTheirOwnDigits)
{
    // The second record shows that the choice is made by value, not by column: in "big" and "id"
    // the long number becomes a text while 1 and 42 stay numbers. 1.0000000000000002 is the next
    // double after 1, so it comes back just when 17 digits are written.
    Open({DescribeColumn("r", "real"), DescribeColumn("f", "float"), DescribeColumn("big", "decimal", 0, 20, 0),
          DescribeColumn("id", "bigint")},
         {{0.1, 1.0000000000000002, "12345678901234567890", qlonglong(1234567890123456789)},
          {-3.4e38, 123456789.12345679, "1", qlonglong(42)}},
         false);
    const QString forms[] = {QString(), Form()};
    for (const QString &form : forms) {
        SCOPED_TRACE(form.isEmpty() ? "new workbook" : "form");
        TzkXlsxExport o;
        o.fileName = Path("r.xlsx");
        o.header = false;
        o.form = form;
        o.sheet = form.isEmpty() ? QString() : QStringLiteral("結果");
        WriteXlsxExport(&query, o);
        const QJsonObject d = Dump(o.fileName);
        EXPECT_EQ(CellOf(d, "A1"), "0.1|n|General");
        EXPECT_EQ(CellOf(d, "A2"), "-3.4e+38|n|General");
        EXPECT_EQ(CellOf(d, "B1"), "1.0000000000000002|n|General");
        EXPECT_EQ(CellOf(d, "B2"), "123456789.12345679|n|General");
        EXPECT_EQ(CellOf(d, "C1"), "12345678901234567890|s|General");
        EXPECT_EQ(CellOf(d, "C2"), "1|n|General");
        EXPECT_EQ(CellOf(d, "D1"), "1234567890123456789|s|General");
        EXPECT_EQ(CellOf(d, "D2"), "42|n|General");
    }
}

// What Excel cannot hold as a date goes out as text with every fraction
// of a second: an offset, and a datetime before 1900; later ones stay
// dates.
TEST_F(XlsxExportTest, OffsetsAndDaysBefore1900KeepTheirFractions)
{
    const qint64 ticksPerDay = dbtext::TicksPerDay;
    const qint64 jan1 = qint64(dbtext::DaysFromCivil(2024, 1, 1)) * ticksPerDay;
    const qint64 eve1900 = qint64(dbtext::DaysFromCivil(1899, 12, 31)) * ticksPerDay;
    // The values are appended as ticks because QTime stops at milliseconds and could not hold
    // seven decimals.
    auto r = std::make_shared<TDBResultSet>(
        QList<TDBColumnDef>{DescribeColumn("o", "datetimeoffset", 0, 0, 7), DescribeColumn("old", "datetime", 0, 0, 3),
                            DescribeColumn("old7", "datetime2", 0, 0, 7), DescribeColumn("now", "datetime2", 0, 0, 3)});
    // A second has 10000000 ticks, so 5000000 + 1234 is .5001234. The offset is in minutes: 540
    // gives +09:00. The expected text shows the ticks' own clock time with the offset behind it,
    // not shifted by it.
    r->AppendDateTimeOffset(0, jan1 + 5000000 + 1234, 540);
    // 86399 seconds after midnight is 23:59:59, and 1230000 ticks add .123. It is the last day
    // before Excel's first date, so it has to become a text.
    r->AppendTicks(1, eve1900 + 86399 * qint64(10000000) + 1230000);
    r->AppendTicks(2, eve1900 + 1234567);
    // The same half second on a day Excel knows stays a date cell, in contrast to the texts before
    // it.
    r->AppendTicks(3, jan1 + 5000000);
    r->EndRow();
    OpenResult(r);
    TzkXlsxExport o;
    o.fileName = Path("o.xlsx");
    o.header = false;
    WriteXlsxExport(&query, o);
    const QJsonObject d = Dump(o.fileName);
    EXPECT_EQ(CellOf(d, "A1"), "2024/01/01 00:00:00.5001234 +09:00|s|General");
    EXPECT_EQ(CellOf(d, "B1"), "1899/12/31 23:59:59.123|s|General");
    EXPECT_EQ(CellOf(d, "C1"), "1899/12/31 00:00:00.1234567|s|General");
    EXPECT_EQ(CellOf(d, "D1"), "2024-01-01 00:00:00.500000|d|yyyy/mm/dd hh:mm:ss");
}

TEST_F(XlsxExportTest, EscapeSavesTheRowsWrittenAndFailureKeepsTheOldFile)
{
    OpenNumbered(3, false);
    TzkXlsxExport o;
    o.fileName = Path("e.xlsx");
    // The latch is set before the export starts, so no record is written and the result is 0. The
    // 4 cells found afterwards are the titles of the four fields.
    SetEscapeLatch();
    EXPECT_EQ(WriteXlsxExport(&query, o), 0);
    // A latch left set would stop the later exports as well.
    ResetEscapeLatch();
    EXPECT_EQ(Dump(o.fileName)["cells"].toObject().size(), 4) << "the titles are saved";

    // The title-only workbook now on disk is the old file that the failing export must leave byte
    // for byte as it is.
    const QByteArray before = [&] {
        QFile f(o.fileName);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    const auto saved = checkedfile_detail::renameFile;
    // The stub makes the last step of saving fail, when the new content is already written
    // elsewhere and just has to take the old file's place.
    checkedfile_detail::renameFile = [](const char *, const char *) { return -1; };
    EXPECT_THROW(WriteXlsxExport(&query, o), Exception);
    // The hook is global, so it is put back before anything else is saved. EXPECT_THROW does not
    // leave the test on failure, so this line is still reached.
    checkedfile_detail::renameFile = saved;
    QFile f(o.fileName);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    // The one file is e.xlsx. Hidden files are listed too, so a temporary file with a leading dot
    // would be noticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file left";

    // Excel does not allow "/" in a sheet name, and the export has to refuse it with an exception.
    o.sheet = QStringLiteral("a/b");
    EXPECT_THROW(WriteXlsxExport(&query, o), Exception);
}

TEST_F(XlsxExportTest, FormSheetTakesTheDataWhereItGoesAndKeepsTheRest)
{
    const QString form = Form();
    const QByteArray formBytes = Bytes(form);
    const QMap<QString, TXlsxCellInfo> formCells = ReadXlsxCellInfo(form);
    OpenTwo();
    TzkXlsxExport o;
    // The folder "out" does not exist yet, so the export has to create it.
    o.fileName = Path("out/r.xlsx");
    o.form = form; // no sheet name: the form's active sheet
    // Row 5 takes the titles and rows 6 and 7 the records, right across the form's styled rows.
    o.top = 4;
    EXPECT_EQ(WriteXlsxExport(&query, o), 2);
    EXPECT_EQ(Bytes(form), formBytes) << "the form itself never changes";
    EXPECT_EQ(XlsxPackageProblems(o.fileName), QStringList());
    EXPECT_EQ(ReadXlsxSheetNames(o.fileName), QStringList{"フォーム"});

    const QJsonObject d = Dump(o.fileName);
    EXPECT_EQ(CellOf(d, "A5"), "id|s|General");
    EXPECT_EQ(CellOf(d, "B5"), "name|s|@") << "a text column's title takes \"@\" too";
    // The form has no cell A6, so the new cell takes the column's style. The format is "@", yet
    // the value stays a number.
    EXPECT_EQ(CellOf(d, "A6"), "1|n|@") << "column A of the form is \"@\" already";
    EXPECT_EQ(CellOf(d, "B6"), QStringLiteral("一|s|@"));
    EXPECT_EQ(CellOf(d, "B7"), "=1+1|s|@");
    // The form's text in B6 is overwritten and belongs to the 6 written cells; A5 and B5 were
    // empty before.
    EXPECT_EQ(d["cells"].toObject().size(), 6 + 5) << "A1, C5, D5, IV5 and A8 of the form stay";

    // This compares the stored cells rather than openpyxl's view, so a formula and its cached
    // result are both covered.
    const QMap<QString, TXlsxCellInfo> out = ReadXlsxCellInfo(o.fileName);
    for (const char *ref : {"A1", "C5", "D5", "IV5", "A8"}) {
        SCOPED_TRACE(ref);
        const TXlsxCellInfo &was = formCells[QLatin1String(ref)];
        const TXlsxCellInfo &now = out[QLatin1String(ref)];
        EXPECT_EQ(now.value, was.value);
        EXPECT_EQ(now.style, was.style);
        EXPECT_EQ(now.formula, was.formula);
    }
    EXPECT_EQ(out["A5"].style, 1) << "the bordered cell keeps its style";
    EXPECT_EQ(ReadXlsxMerges(o.fileName), QStringList{"A8:C8"});
    // Row 5 receives the titles but keeps the custom height from the form.
    EXPECT_EQ(ReadXlsxRowHeights(o.fileName).value(5), "30");
}

TEST_F(XlsxExportTest, MacroFormAcrossIntoANewSheetSavesAPlainWorkbook)
{
    const QString form = Form(QStringLiteral("form.xlsm"), true);
    OpenTwo();
    TzkXlsxExport o;
    o.fileName = Path("r.xlsx");
    o.form = form;
    o.sheet = QStringLiteral("横");
    o.across = true;
    WriteXlsxExport(&query, o);
    EXPECT_EQ(XlsxPackageProblems(o.fileName), QStringList());
    const auto zip = ReadZipEntries(o.fileName);
    // The macro part, its content type and its relationship have to go together: a leftover entry
    // would point to a part that is no longer there.
    EXPECT_FALSE(zip.contains(QStringLiteral("xl/vbaProject.bin")));
    EXPECT_FALSE(zip.value(QStringLiteral("[Content_Types].xml")).contains("macroEnabled"));
    EXPECT_FALSE(zip.value(QStringLiteral("[Content_Types].xml")).contains("vbaProject"));
    EXPECT_FALSE(zip.value(QStringLiteral("xl/_rels/workbook.xml.rels")).contains("vbaProject"));
    // This proves that the form did contain the macro part, so the checks above mean something,
    // and that exporting left it in the form.
    EXPECT_TRUE(ReadZipEntries(form).contains(QStringLiteral("xl/vbaProject.bin")));

    const QJsonObject d = Dump(o.fileName);
    EXPECT_EQ(d["sheets"].toArray().size(), 2);
    // Across from A1 the titles fill column A and the records columns B and C, so the second
    // record is C1 and C2.
    EXPECT_EQ(CellOf(d, "A2"), "name|s|@");
    EXPECT_EQ(CellOf(d, "C1"), "2|n|General");
    EXPECT_EQ(CellOf(d, "C2"), "=1+1|s|@");
    EXPECT_NEAR(d["widths"].toObject()["A"].toDouble(), 20.71, 0.01);
}

TEST_F(XlsxExportTest, FormEscapeSavesTheRowsWrittenAndFailuresKeepTheOldFile)
{
    const QString form = Form();
    OpenNumbered(2000, false);
    TzkXlsxExport o;
    o.fileName = Path("e.xlsx");
    o.form = form;
    o.sheet = QStringLiteral("データ");
    // ESC while the records go: the rows so far are saved.
    const qint64 written = WriteXlsxExport(&query, o, [](qint64 n, qint64) {
        // The pause is longer than the polling interval, so the next look at the latch is sure to
        // see it. One more record goes out before the stop, hence 1025 and not 1024.
        if (n == 1024) {
            SetEscapeLatch();
            QThread::msleep(30); // the latch is looked at every 20 ms
        }
    });
    ResetEscapeLatch();
    EXPECT_EQ(written, 1025);
    const QList<QStringList> cells = ReadXlsxCells(o.fileName, 2);
    // One title row and 1025 records. The sheet read is the second one, because the form's own
    // sheet comes first.
    ASSERT_EQ(cells.size(), 1026);
    EXPECT_EQ(cells.last().value(1), QStringLiteral("名前1025"));

    const QByteArray before = Bytes(o.fileName);
    const auto saved = checkedfile_detail::renameFile;
    checkedfile_detail::renameFile = [](const char *, const char *) { return -1; };
    EXPECT_THROW(WriteXlsxExport(&query, o), Exception);
    checkedfile_detail::renameFile = saved;
    EXPECT_EQ(Bytes(o.fileName), before);
    // The two files are the form and e.xlsx.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no temporary file left";

    o.sheet = QStringLiteral("a/b");
    EXPECT_THROW(WriteXlsxExport(&query, o), Exception);
    EXPECT_EQ(Bytes(o.fileName), before);
}

// The check works on the query and the options and writes no file, so the plain GridTest fixture
// is enough and openpyxl is not needed.
TEST_F(GridTest, XlsxExportLimitsCountTheStartCellAndTheTitle)
{
    OpenNumbered(3, false);
    const QString cols = QStringLiteral("Excelの最大列数を超えているため、出力できません。");
    const QString rows = QStringLiteral("Excelの最大行数を超えているため、出力できません。");
    const struct
    {
        // Counted from 0, so a start plus the used length may reach exactly 16384 columns or
        // 1048576 rows. Down, 16380 + 4 fields = 16384 fits and 16381 does not; 1048573 + 3
        // records = 1048576 fits until the title adds a row. Across, the title uses up a column
        // instead and the 4 fields count as rows.
        int top, left;
        bool across, header;
        // An empty message means that the data fits.
        QString expected;
    } cases[] = {
        {0, 16380, false, true, QString()},    // 4 fields end at the last column
        {0, 16381, false, true, cols},         //
        {1048573, 0, false, false, QString()}, // 3 records end at the last row
        {1048573, 0, false, true, rows},       // the title is one row more
        {0, 16380, true, true, QString()},     // title and 3 records across
        {0, 16381, true, true, cols},          //
        {1048572, 0, true, false, QString()},  // 4 fields down the last rows
        {1048573, 0, true, false, rows},       //
    };
    for (const auto &c : cases) {
        TzkXlsxExport o;
        o.top = c.top;
        o.left = c.left;
        o.across = c.across;
        o.header = c.header;
        EXPECT_EQ(XlsxExportLimitMessage(&query, o), c.expected) << c.top << " " << c.left << " " << c.across;
    }
}

TEST(ExcelDateSerial, LeapYearQuirkAndRange)
{
    double s = 0;
    // Excel's dates begin with 1900-01-01 as day 1, so the day before has no serial and the
    // function reports false.
    EXPECT_FALSE(ExcelDateSerial(QDate(1899, 12, 31), QTime(), &s));
    ASSERT_TRUE(ExcelDateSerial(QDate(1900, 1, 1), QTime(), &s));
    EXPECT_EQ(s, 1);
    // Excel counts a 29 February 1900 that never existed. 28 February is 59, the phantom day takes
    // 60, and 1 March is 61; noon adds the .5. Without the extra day, later dates would all be one
    // too low.
    ASSERT_TRUE(ExcelDateSerial(QDate(1900, 2, 28), QTime(), &s));
    EXPECT_EQ(s, 59);
    ASSERT_TRUE(ExcelDateSerial(QDate(1900, 3, 1), QTime(12, 0), &s));
    EXPECT_EQ(s, 61.5);
    // A default QTime counts as midnight, so the serial is a whole number.
    ASSERT_TRUE(ExcelDateSerial(QDate(2024, 1, 31), QTime(), &s));
    EXPECT_EQ(s, 45322);
}

} // namespace
