// The tool windows' table export of 200,000 list rows of six columns (a
// capture list: event, statement, application, login, duration, database)
// into a new workbook and into the clipboard text, against a bare
// libxlsxwriter loop that writes the same cells in the same run; and the
// process's resident peak while the exports run.
#include "benchsize.h"
#include "controls/toollistexport.h"
#include "controls/zkcomctrls.h"
#include "core/zkactions.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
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

// The small size: tens of milliseconds of rows on each side.
const int Rows = BenchSize(200000, 5000);
constexpr int Columns = 6;

TzkListView *g_list = nullptr;
ToolListExport *g_export = nullptr;
QTemporaryDir *g_dir = nullptr;
std::vector<double> g_raw, g_xlsx, g_text;
double g_peakMB = 0;

QString path(const char *name)
{
    return g_dir->filePath(QString::fromLatin1(name));
}

void fill(TzkListView *list)
{
    const char *captions[Columns] = {"EventClass", "TextData", "ApplicationName",
                                     "LoginName",  "Duration", "DataBaseName"};
    for (int c = 0; c < Columns; ++c)
        list->AddColumn(QString::fromLatin1(captions[c]), c == 1 ? 250 : 100);
    list->BeginUpdate();
    for (int i = 0; i < Rows; ++i) {
        // Statements of some length, every tenth over two lines.
        QString sql = QStringLiteral("select o.OrderID, o.CustomerID, d.ProductID, d.Quantity from dbo.受注 o "
                                     "join dbo.受注明細 d on d.OrderID = o.OrderID where o.OrderID = %1")
                          .arg(i);
        if (i % 10 == 0)
            sql.replace(QStringLiteral(" from "), QStringLiteral("\r\nfrom "));
        list->AddItem(i % 3 ? QStringLiteral("SQL:BatchCompleted") : QStringLiteral("RPC:Completed"), -1,
                      {sql, QStringLiteral("受注管理 v2"), QStringLiteral("sales_user%1").arg(i % 17),
                       QString::number((i * 7919) % 100000), QStringLiteral("SalesDB")});
    }
    list->EndUpdate();
}

// Both sides write on the main thread alone: each is timed on its processor
// time, which others' turns and writes do not lengthen.

// The baseline: the same cells straight through libxlsxwriter in
// constant-memory mode, the caption row and the list's widths included.
double rawLoop()
{
    const TBenchThreadTimer t;
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = LXW_TRUE;
    const QByteArray file = QFile::encodeName(path("raw.xlsx"));
    lxw_workbook *book = workbook_new_opt(file.constData(), &options);
    lxw_worksheet *sheet = workbook_add_worksheet(book, nullptr);
    for (int c = 0; c < Columns; ++c) {
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), g_list->ColumnWidth(c) / 7.0, nullptr);
        worksheet_write_string(sheet, 0, lxw_col_t(c), g_list->ColumnCaption(c).toUtf8().constData(), nullptr);
    }
    const QString crlf = QStringLiteral("\r\n");
    for (int i = 0; i < Rows; ++i) {
        const TzkListItem &item = g_list->Item(i);
        worksheet_write_string(sheet, lxw_row_t(i + 1), 0, item.Caption.toUtf8().constData(), nullptr);
        for (int c = 1; c < Columns; ++c) {
            QString value = item.SubItems.at(c - 1);
            if (value.contains(crlf))
                value.replace(crlf, QStringLiteral(" "));
            worksheet_write_string(sheet, lxw_row_t(i + 1), lxw_col_t(c), value.toUtf8().constData(), nullptr);
        }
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

template<typename F>
double measured(F &&run)
{
    const TBenchThreadTimer t;
    run();
    const double seconds = t.Seconds();
    g_peakMB = std::max(g_peakMB, double(peakResidentBytes()) / (1024.0 * 1024.0));
    return seconds;
}

double exportXlsx()
{
    return measured([] { g_export->WriteWorkbook(path("export.xlsx")); });
}

double exportText()
{
    return measured([] { QApplication::clipboard()->setText(g_export->ClipboardText(QLatin1Char(','))); });
}

void BM_RawLibxlsxwriter(benchmark::State &state)
{
    for (auto _ : state) {
        g_raw.push_back(rawLoop());
        state.SetIterationTime(g_raw.back());
    }
}

void BM_ToolExportXlsx(benchmark::State &state)
{
    for (auto _ : state) {
        g_xlsx.push_back(exportXlsx());
        state.SetIterationTime(g_xlsx.back());
    }
}

void BM_ToolExportClipboard(benchmark::State &state)
{
    for (auto _ : state) {
        g_text.push_back(exportText());
        state.SetIterationTime(g_text.back());
    }
}

BENCHMARK(BM_RawLibxlsxwriter)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)->Apply(OnceWhenSmall);
BENCHMARK(BM_ToolExportXlsx)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)->Apply(OnceWhenSmall);
BENCHMARK(BM_ToolExportClipboard)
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
        std::fprintf(stderr, "bench_tool_export: no temporary folder\n");
        return 1;
    }
    g_dir = &dir;
    // An active window, as in the program: the loops look for ESC in its
    // event queue while they run.
    QWidget window;
    window.resize(800, 600);
    auto *list = new TzkListView(&window);
    auto *actions = new TzkActionList(&window);
    fill(list);
    g_list = list;
    g_export = new ToolListExport(&window, actions, std::make_unique<TzkListExportTable>(list), SqlCatchExportOption());
    window.show();
    QApplication::setActiveWindow(&window);
    QApplication::processEvents();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (BenchSmall()) {
        // The ratio's two sides alternately (benchsize.h).
        const auto times = BenchAlternate({rawLoop, exportXlsx});
        g_raw = times[0];
        g_xlsx = times[1];
    }
    if (g_raw.empty())
        g_raw.push_back(rawLoop());
    if (g_xlsx.empty())
        g_xlsx.push_back(exportXlsx());
    if (g_text.empty())
        g_text.push_back(exportText());
    const double raw = BenchMedian(g_raw);
    const double xlsx = BenchMedian(g_xlsx);
    const double text = BenchMedian(g_text);
    std::printf("tool-export: xlsx %.0f rows/s, clipboard %.0f rows/s, peak RSS %.0f MB, vs libxlsxwriter ratio %.2f\n",
                xlsx > 0 ? Rows / xlsx : 0.0, text > 0 ? Rows / text : 0.0, g_peakMB, raw > 0 ? xlsx / raw : 0.0);
    return 0;
}
