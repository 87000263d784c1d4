// The template editor against libxlsxwriter: a list report of 1,000 objects
// in 20 groups into a form workbook, and 100,000 rows of 8 columns written
// into a template, compared with libxlsxwriter writing the same cells into
// a new workbook in the same run.

#include "benchsize.h"
#include "controls/zkxlslayout.h"
#include "platform/xlsx/xlsxbook.h"
#include "platform/xlsx/xlsxtemplate.h"
#include "support/xlsx/xlsxfixture.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Splits evenly over kGroups at either size: 1000 / 20 = 50 entries a group, which fills the
// form's 50-entry body exactly, and 100 / 20 = 5 at the small size.
const int kObjects = BenchSize(1000, 100);
constexpr int kGroups = 20;
const int kRows = BenchSize(100000, 2000);
constexpr int kCols = 8;

// Points at main's temporary folder, so it must be set before path() is first called.
QTemporaryDir *g_dir = nullptr;
// Times in milliseconds, one per run of each side.
std::vector<double> g_report, g_rows, g_writer;

QString path(const char *name)
{
    return g_dir->filePath(QString::fromLatin1(name));
}

// The form: a header, a body of 50 one-row entries with styled cells.
void writeForm()
{
    QByteArray rows = "<row r=\"1\"><c r=\"A1\" s=\"1\" t=\"s\"><v>0</v></c></row>";
    // Rows 5 to 54 must agree with BodyTop and BodyCount in listReport. The cells carry a style
    // and no value.
    for (int r = 5; r < 55; ++r) {
        rows += "<row r=\"" + QByteArray::number(r) + "\">";
        for (char c = 'A'; c <= 'F'; ++c)
            rows += QByteArray("<c r=\"") + c + QByteArray::number(r) + "\" s=\"" + (c == 'C' ? "2" : "1") + "\"/>";
        rows += "</row>";
    }
    WriteTemplateWorkbook(path("form.xlsx"), {rows, QByteArray(), false});
}

QVariant value(int row, int col)
{
    // Half of the columns are numbers and half are texts, the dates among them being plain text.
    // The day stays within 1 to 28: row 30 gives 30 % 28 + 1 = 3, so "2024/01/03".
    switch (col % 4) {
    case 0: return row;
    case 1: return QStringLiteral("名前%1").arg(row);
    case 2: return row * 0.25;
    default: return QStringLiteral("2024/01/%1").arg(row % 28 + 1, 2, 10, QLatin1Char('0'));
    }
}

// The workbooks are written on the main thread alone: each side is timed
// on its processor time, which others' turns and writes do not lengthen.
double listReport()
{
    // Started before the form is opened, so loading, filling and saving all count.
    const TBenchThreadTimer t;
    TXlsxTemplate book(path("form.xlsx"));
    TzkReportDef def;
    def.BodyTop = 5;
    def.BodyCount = 50;
    def.Header = {{2, 2, rtObjectType}, {2, 4, rtDatabase}, {3, 2, rtSchema}};
    def.Body = {{1, 1, rtSeq},        {1, 2, rtObjectName}, {1, 3, rtSchema},
                {1, 4, rtCreateDate}, {1, 5, rtUpdateDate}, {1, 6, rtComment}};
    // Each copy takes the blank form's place and pushes the form one further: after g = 1 the
    // order is DB1, form; after g = 2 it is DB1, DB2, form. All the copying comes before any
    // filling, so every copy is of an empty form.
    for (int g = 1; g < kGroups; ++g)
        book.CopySheet(g - 1, g - 1, QStringLiteral("TABLE.DB%1.dbo").arg(g));
    // The form itself, now last at index 19, serves as group 0's sheet.
    book.RenameSheet(kGroups - 1, QStringLiteral("TABLE.DB0.dbo"));
    const int perGroup = kObjects / kGroups;
    for (int g = 0; g < kGroups; ++g) {
        QList<TzkReportEntry> entries;
        for (int j = 0; j < perGroup; ++j)
            entries.append({{{rtSeq, j + 1},
                             {rtObjectName, QStringLiteral("Table%1").arg(g * perGroup + j)},
                             {rtSchema, QStringLiteral("dbo")},
                             {rtCreateDate, QStringLiteral("2023/04/01")},
                             {rtUpdateDate, QStringLiteral("2024/02/10")},
                             {rtComment, QStringLiteral("受注の明細")}},
                            false,
                            false});
        // Group g lies at index g - 1, except group 0, which took the last sheet.
        FillReportSheet(book, g == 0 ? kGroups - 1 : g - 1, def,
                        {{rtObjectType, QStringLiteral("TABLE")}, {rtDatabase, QStringLiteral("DB%1").arg(g)}},
                        entries);
    }
    book.Save(path("list.xlsx"));
    return t.Seconds() * 1e3;
}

double templateRows()
{
    // Building the block is timed too, since writerRows also calls value() within its own time.
    const TBenchThreadTimer t;
    TXlsxTemplate book(path("form.xlsx"));
    QList<QList<QVariant>> block;
    block.reserve(kRows);
    for (int r = 0; r < kRows; ++r) {
        QList<QVariant> line;
        line.reserve(kCols);
        for (int c = 0; c < kCols; ++c)
            line.append(value(r, c));
        block.append(std::move(line));
    }
    // Row and column count from 1 here. The first 50 rows land on the form's styled rows, the
    // others below them.
    book.WriteBlock(0, 5, 1, block, kCols);
    book.Save(path("rows.xlsx"));
    return t.Seconds() * 1e3;
}

double writerRows()
{
    const TBenchThreadTimer t;
    TXlsxWorkbook book(path("writer.xlsx"));
    book.AddSheet(QStringLiteral("Sheet1"));
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) {
            const QVariant v = value(r, c);
            // Rows count from 0 here: r + 4 is the same sheet row as templateRows' row 5 + r.
            if (v.typeId() == QMetaType::QString)
                book.WriteString(r + 4, c, v.toString());
            else
                book.WriteNumber(r + 4, c, v.toDouble());
        }
    book.Save();
    return t.Seconds() * 1e3;
}

void BM_ListReport(benchmark::State &state)
{
    for (auto _ : state) {
        g_report.push_back(listReport());
        // The vector holds milliseconds, while SetIterationTime takes seconds.
        state.SetIterationTime(g_report.back() / 1e3);
    }
}

void BM_TemplateRows(benchmark::State &state)
{
    for (auto _ : state) {
        g_rows.push_back(templateRows());
        state.SetIterationTime(g_rows.back() / 1e3);
    }
}

void BM_XlsxWriterRows(benchmark::State &state)
{
    for (auto _ : state) {
        g_writer.push_back(writerRows());
        state.SetIterationTime(g_writer.back() / 1e3);
    }
}

// Apply comes after Iterations(3) so that its count wins at the small size. The list report is in
// no ratio and takes its repeats here; the two below run once and are repeated alternately in
// main.
BENCHMARK(BM_ListReport)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)->Apply(RepeatedWhenSmall);
BENCHMARK(BM_TemplateRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)->Apply(OnceWhenSmall);
BENCHMARK(BM_XlsxWriterRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)->Apply(OnceWhenSmall);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "bench_xlsx_report: no temporary folder\n");
        return 1;
    }
    g_dir = &dir;
    // Must precede every measurement, as listReport and templateRows open this form; its own cost
    // is not timed.
    writeForm();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (BenchSmall()) {
        // The ratio's two sides alternately (benchsize.h).
        const auto times = BenchAlternate({templateRows, writerRows});
        // Replaces the single time from the benchmark's own run, which included first-run costs.
        g_rows = times[0];
        g_writer = times[1];
    }
    // A filter may have skipped some: measure what is missing once.
    if (g_report.empty())
        g_report.push_back(listReport());
    if (g_rows.empty())
        g_rows.push_back(templateRows());
    if (g_writer.empty())
        g_writer.push_back(writerRows());
    // The ratio divides the two medians, or the two best times at the small size; above 1 the
    // template editor is the slower side.
    const double writer = BenchMedian(g_writer);
    std::printf("xlsx-report: %d objects %.0f ms, 100k rows %.0f ms, libxlsxwriter %.0f ms, ratio %.2f\n", kObjects,
                BenchMedian(g_report), BenchMedian(g_rows), writer, writer > 0 ? BenchMedian(g_rows) / writer : 0.0);
    return 0;
}
