// The Excel export of a million rows of eight typed columns into a new
// workbook, against a bare libxlsxwriter loop that writes the same cells
// (numbers, texts, dates with their format, booleans) in the same run; a
// hundred thousand rows into the sheet of a form workbook; and the memory
// either export takes beyond its result at its peak.
#include "benchsize.h"
#include "controls/rdata_exportxlsx.h"
#include "gridresult.h"
#include "platform/xlsx/xlsxtemplate.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>

#include <benchmark/benchmark.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace gridbench;

const qint64 Rows = BenchSize<qint64>(1000000, 5000);
const qint64 FormRows = BenchSize<qint64>(100000, 1000);

OpenResult *g_result = nullptr;
OpenResult *g_formResult = nullptr;
QString g_form;
QTemporaryDir *g_dir = nullptr;
std::vector<double> g_raw, g_export, g_template;
double g_peakExtraMB = 0;

QByteArray path(const char *name)
{
    return g_dir->filePath(QString::fromLatin1(name)).toLocal8Bit();
}

// Both sides write on the main thread alone, from a result fetched before:
// each is timed on its processor time, which others' turns and writes do
// not lengthen.

// The baseline: the same cells straight through libxlsxwriter in
// constant-memory mode, titles and widths included.
double rawLoop()
{
    TFDQuery &q = g_result->query;
    const TBenchThreadTimer t;
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = LXW_TRUE;
    const QByteArray file = path("raw.xlsx");
    lxw_workbook *book = workbook_new_opt(file.constData(), &options);
    lxw_worksheet *sheet = workbook_add_worksheet(book, nullptr);
    lxw_format *date = workbook_add_format(book);
    format_set_num_format(date, "yyyy/mm/dd hh:mm:ss");
    lxw_format *text = workbook_add_format(book);
    format_set_num_format_index(text, 49);
    const int fields = q.FieldCount();
    for (int i = 0; i < fields; ++i) {
        worksheet_set_column(sheet, lxw_col_t(i), lxw_col_t(i), 20, i == 4 || i == 5 ? text : nullptr);
        worksheet_write_string(sheet, 0, lxw_col_t(i), q.Fields(i)->DisplayName().toUtf8().constData(), nullptr);
    }
    lxw_row_t row = 1;
    for (q.First(); !q.Eof(); q.Next(), ++row) {
        worksheet_write_number(sheet, row, 0, q.Fields(0)->AsFloat(), nullptr);
        worksheet_write_number(sheet, row, 1, q.Fields(1)->AsFloat(), nullptr);
        worksheet_write_number(sheet, row, 2, q.Fields(2)->Value().toDouble(), nullptr);
        if (!q.Fields(3)->IsNull())
            worksheet_write_number(sheet, row, 3, q.Fields(3)->AsFloat(), nullptr);
        worksheet_write_string(sheet, row, 4, q.Fields(4)->AsString().toUtf8().constData(), text);
        worksheet_write_string(sheet, row, 5, q.Fields(5)->AsString().toUtf8().constData(), text);
        double serial = 0;
        const QDateTime stamp = q.Fields(6)->Value().toDateTime();
        ExcelDateSerial(stamp.date(), stamp.time(), &serial);
        worksheet_write_number(sheet, row, 6, serial, date);
        worksheet_write_boolean(sheet, row, 7, q.Fields(7)->AsBoolean(), nullptr);
    }
    workbook_close(book);
    return t.Seconds();
}

qint64 peakResidentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            qint64 kb = 0;
            status >> kb;
            return kb * 1024;
        }
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

bool resetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

double exportTo(OpenResult *result, const TzkXlsxExport &options)
{
    const qint64 before = residentBytes();
    const bool reset = resetPeak();
    const TBenchThreadTimer t;
    WriteXlsxExport(&result->query, options);
    const double seconds = t.Seconds();
    if (reset)
        g_peakExtraMB = std::max(g_peakExtraMB, double(peakResidentBytes() - before) / (1024.0 * 1024.0));
    return seconds;
}

double exportNew()
{
    TzkXlsxExport options;
    options.fileName = QString::fromLocal8Bit(path("export.xlsx"));
    return exportTo(g_result, options);
}

// Into the form's own sheet under its title, so the rows merge with the
// sheet's cells.
double exportTemplate()
{
    TzkXlsxExport options;
    options.fileName = QString::fromLocal8Bit(path("from-form.xlsx"));
    options.form = g_form;
    options.top = 2;
    return exportTo(g_formResult, options);
}

void BM_RawLibxlsxwriter(benchmark::State &state)
{
    for (auto _ : state) {
        g_raw.push_back(rawLoop());
        state.SetIterationTime(g_raw.back());
    }
}

void BM_ExportNewWorkbook(benchmark::State &state)
{
    for (auto _ : state) {
        g_export.push_back(exportNew());
        state.SetIterationTime(g_export.back());
    }
}

void BM_ExportIntoTemplate(benchmark::State &state)
{
    for (auto _ : state) {
        g_template.push_back(exportTemplate());
        state.SetIterationTime(g_template.back());
    }
}

BENCHMARK(BM_RawLibxlsxwriter)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)->Apply(OnceWhenSmall);
BENCHMARK(BM_ExportNewWorkbook)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)->Apply(OnceWhenSmall);
BENCHMARK(BM_ExportIntoTemplate)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Apply(RepeatedWhenSmall);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "bench_xlsx_export: no temporary folder\n");
        return 1;
    }
    g_dir = &dir;
    // An active window, as in the program: the export looks for ESC in its
    // event queue while it runs.
    QWidget window;
    window.resize(400, 300);
    window.show();
    QApplication::setActiveWindow(&window);
    QApplication::processEvents();
    OpenResult result(Rows);
    g_result = &result;
    OpenResult formResult(FormRows);
    g_formResult = &formResult;
    {
        TXlsxTemplate form;
        form.WriteCell(0, 1, 1, QStringLiteral("受注一覧"));
        g_form = dir.filePath(QStringLiteral("form.xlsx"));
        form.Save(g_form);
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (BenchSmall()) {
        // The ratio's two sides alternately (benchsize.h).
        const auto times = BenchAlternate({rawLoop, exportNew});
        g_raw = times[0];
        g_export = times[1];
    }
    if (g_raw.empty())
        g_raw.push_back(rawLoop());
    if (g_export.empty())
        g_export.push_back(exportNew());
    if (g_template.empty())
        g_template.push_back(exportTemplate());
    const double raw = BenchMedian(g_raw);
    const double out = BenchMedian(g_export);
    std::printf("xlsx-export: new %.2f s (raw ratio %.2f), template %.2f s, peak extra %.0f MB\n", out,
                raw > 0 ? out / raw : 0.0, BenchMedian(g_template), g_peakExtraMB);
    return 0;
}
