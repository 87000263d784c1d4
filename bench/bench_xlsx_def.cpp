// The definition report of a table with 1,024 columns (block height 2,
// BODYCOUNT 10: the form's body area copied 102 times) written into a form
// workbook, against TXlsxWorkbook (libxlsxwriter) writing the same cells
// into a new workbook in the same run.

#include "benchsize.h"
#include "controls/zkxlsdef.h"
#include "core/zksub.h"
#include "editors/table/ftable_report.h"
#include "platform/xlsx/xlsxbook.h"
#include "support/xlsx/xlsxfixture.h"
#include "support/xlsx/xlsxread.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The small size runs all of it: a little of it is a few milliseconds, which
// the workbook's fixed part and a loaded machine's scheduler outweigh.
const int kColumns = 1024;
constexpr int kBodyTop = 5;

QTemporaryDir *g_dir = nullptr;
TDefinitionReport g_report;

QString path(const char *name)
{
    return g_dir->filePath(QString::fromLatin1(name));
}

// The form: a title and a body area of ten two-row entries with styled
// cells and a merge in each entry's second row.
void writeForm()
{
    QByteArray rows = "<row r=\"1\"><c r=\"A1\" s=\"1\" t=\"s\"><v>0</v></c></row>";
    QByteArray merges;
    for (int r = kBodyTop; r < kBodyTop + 20; ++r) {
        rows += "<row r=\"" + QByteArray::number(r) + "\">";
        for (char c = 'A'; c <= 'F'; ++c)
            rows += QByteArray("<c r=\"") + c + QByteArray::number(r) + "\" s=\"" + (c == 'B' ? "2" : "1") + "\"/>";
        rows += "</row>";
        if ((r - kBodyTop) % 2 == 1)
            merges += "<mergeCell ref=\"E" + QByteArray::number(r) + ":F" + QByteArray::number(r) + "\"/>";
    }
    WriteTemplateWorkbook(path("form.xlsx"), {rows, "<mergeCells count=\"10\">" + merges + "</mergeCells>", false});
    QDir().mkpath(ReportDefinitionFolder());
    QFile def(ReportDefinitionFolder() + QStringLiteral("bench.def"));
    def.open(QIODevice::WriteOnly | QIODevice::Truncate);
    def.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZKDOC ZKDOC-VERSION=\"2\">\n<XLSDEF XLSFILE=\""
              + path("form.xlsx").toUtf8()
              + "\" BODYTOP=\"5\" BODYCOUNT=\"10\" OUTPUTTYPE=\"0\" TYPE=\"TABLE\">"
                "<HEADER NAME=\"TABLENAME\" ROW=\"2\" COL=\"2\"/>"
                "<BODY NAME=\"SEQ\" ROW=\"1\" COL=\"1\"/><BODY NAME=\"COLUMNNAME\" ROW=\"1\" COL=\"2\"/>"
                "<BODY NAME=\"DTYPE\" ROW=\"1\" COL=\"3\"/><BODY NAME=\"LENGTH\" ROW=\"1\" COL=\"4\"/>"
                "<BODY NAME=\"SCALE\" ROW=\"1\" COL=\"5\"/><BODY NAME=\"NOTNULL\" ROW=\"2\" COL=\"2\"/>"
                "<BODY NAME=\"DEFAULT\" ROW=\"2\" COL=\"3\"/><BODY NAME=\"PK\" ROW=\"2\" COL=\"4\"/>"
                "<BODY NAME=\"COMMENT\" ROW=\"2\" COL=\"5\"/></XLSDEF></ZKDOC>\n");
}

void makeReport()
{
    g_report.Header = {{rtTableName, QStringLiteral("wide_table")}};
    for (int i = 1; i <= kColumns; ++i)
        g_report.Body << ReportColumnValues(QStringLiteral("column_%1").arg(i), QStringLiteral("decimal"),
                                            QStringLiteral("18,2"), i % 2 == 0, QStringLiteral("((0))"),
                                            QStringLiteral("列%1の説明").arg(i), i <= 2 ? i : 0);
}

// The workbooks are written on the main thread alone: each side is timed
// on its processor time, which others' turns and writes do not lengthen.
double report()
{
    QFile::remove(path("report.xlsx"));
    const TBenchThreadTimer t;
    WriteDefinitionFile(QStringLiteral("bench"), g_report, path("report.xlsx"));
    return t.Seconds() * 1e3;
}

// The same cells, written anew by libxlsxwriter.
double writer()
{
    QFile::remove(path("writer.xlsx"));
    const TBenchThreadTimer t;
    TXlsxWorkbook book(path("writer.xlsx"));
    book.AddSheet();
    book.WriteString(1, 1, QStringLiteral("wide_table"));
    for (int i = 0; i < kColumns; ++i) {
        const TzkReportValues &v = g_report.Body.at(i);
        const int row = kBodyTop - 1 + 2 * i;
        book.WriteNumber(row, 0, i + 1);
        book.WriteString(row, 1, v.value(rtColumnName).toString());
        book.WriteString(row, 2, v.value(rtDataType).toString());
        book.WriteString(row, 3, v.value(rtDataLength).toString());
        book.WriteString(row, 4, v.value(rtDataScale).toString());
        book.WriteString(row + 1, 1, v.value(rtNotNull).toString());
        book.WriteString(row + 1, 2, v.value(rtDefaultValue).toString());
        if (v.contains(rtIsPrimaryKey))
            book.WriteNumber(row + 1, 3, v.value(rtIsPrimaryKey).toInt());
        book.WriteString(row + 1, 4, v.value(rtComment).toString());
    }
    book.Save();
    return t.Seconds() * 1e3;
}

void BM_DefinitionReport(benchmark::State &state)
{
    for (auto _ : state)
        state.SetIterationTime(report() / 1e3);
}
BENCHMARK(BM_DefinitionReport)->UseManualTime()->Iterations(3)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

void BM_Libxlsxwriter(benchmark::State &state)
{
    for (auto _ : state)
        state.SetIterationTime(writer() / 1e3);
}
BENCHMARK(BM_Libxlsxwriter)->UseManualTime()->Iterations(3)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data")));
    qputenv("ZK_REGISTRY_ROOT", QFile::encodeName(home.path() + QStringLiteral("/registry")));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InitializeCore();
    QTemporaryDir dir;
    g_dir = &dir;
    writeForm();
    makeReport();
    report();
    const QList<QStringList> cells = ReadXlsxCells(path("report.xlsx"));
    if (cells.size() < kBodyTop - 1 + 2 * kColumns
        || cells.at(kBodyTop - 1 + 2 * (kColumns - 1)).value(1) != QStringLiteral("column_%1").arg(kColumns)) {
        std::fprintf(stderr, "xlsx-def: the report's last column is not where it belongs\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Rounds of both side by side; the median of the rounds' ratios counts
    // (of the times, at the small size the best).
    const int Rounds = BenchRounds(7);
    std::vector<double> reports, writers;
    for (int round = 0; round < Rounds; ++round) {
        reports.push_back(report());
        writers.push_back(writer());
    }
    FinalizeCore();
    std::printf("xlsx-def: %d columns %.0f ms, libxlsxwriter %.0f ms, ratio %.2f\n", kColumns, BenchMedian(reports),
                BenchMedian(writers), BenchRatio(reports, writers));
    return 0;
}
