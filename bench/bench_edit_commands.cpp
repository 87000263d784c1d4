// The main window's edit commands on their largest inputs: select-all in a
// grid of a million records, and upper case and half-to-full width of
// 100,000 selected characters in a SQL editor (convert, replace, select
// again).
#include "benchsize.h"
#include "controls/zkdbgrid.h"
#include "core/zkeditcommands.h"
#include "core/zkforms.h"
#include "gridresult.h"
#include "mainwindow/fmain_edit.h"
#include "platform/fonts/fontmap.h"
#include "sqleditor/zkmemo.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace gridbench;

// Also the selection count that main expects from the grid at the end.
const qint64 Rows = BenchSize<qint64>(1000000, 10000);
// Must equal the length of newEditor's text, 1000 * (98 + 2), since the closing check compares it
// with SelLength.
constexpr int Characters = 100000;

// Set in main before the benchmarks run; it points to a local there.
OpenResult *g_big = nullptr;

// The result is shared by several grids, so the query is put back on its first record before each
// is attached. The grab renders the grid once, which keeps the first paint out of the timings. The
// caller deletes the grid.
TzkDBGridV *newGrid(OpenResult *result)
{
    auto *grid = new TzkDBGridV;
    TzkForm::ApplyControlSettings(grid);
    grid->SetOptions(grid->Options() + dgMultiSelect);
    grid->resize(1200, 800);
    grid->show();
    result->query.First();
    grid->SetDataSource(&result->source);
    grid->grab();
    return grid;
}

// Milliseconds for one select-all, started from an empty selection. The rows stay selected
// afterwards, which main's closing check relies on.
double gridSelectAll(TzkDBGridV *grid)
{
    grid->SelectedRows()->Clear();
    QElapsedTimer t;
    t.start();
    EditCommandsOf(grid)->EditSelectAll();
    return ms(t);
}

// 1000 lines of 98 characters and a line break: 100,000 selected.
TzkMemo *newEditor()
{
    auto *memo = new TzkMemo;
    TzkForm::ApplyControlSettings(memo);
    memo->resize(1000, 700);
    QString text;
    // The literal has 46 characters, so 52 x's fill it to 98.
    for (int i = 0; i < 1000; ++i)
        text += QStringLiteral("select abc, ｶﾀｶﾅ from dbo.t where x = 'value' ").leftJustified(98, QLatin1Char('x'))
                + QStringLiteral("\r\n");
    memo->Lines()->SetTextStr(text);
    return memo;
}

// Milliseconds for one conversion. The undo comes after the clock is read and brings back the
// lower-case, half-width text, so that each run has the same work to do.
double convert(TzkMemo *memo, TzkTextConversion kind)
{
    memo->EMSetSel(0, Characters);
    QElapsedTimer t;
    t.start();
    ConvertFocusedSelection(memo, kind);
    const double elapsed = ms(t);
    memo->Undo();
    return elapsed;
}

void BM_GridSelectAll(benchmark::State &state)
{
    TzkDBGridV *grid = newGrid(g_big);
    // SetIterationTime takes seconds, the helper returns milliseconds.
    for (auto _ : state)
        state.SetIterationTime(gridSelectAll(grid) / 1000);
    delete grid;
}

void BM_Upper100k(benchmark::State &state)
{
    TzkMemo *memo = newEditor();
    for (auto _ : state)
        state.SetIterationTime(convert(memo, TzkTextConversion::Upper) / 1000);
    delete memo;
}

void BM_FullWidth100k(benchmark::State &state)
{
    TzkMemo *memo = newEditor();
    for (auto _ : state)
        state.SetIterationTime(convert(memo, TzkTextConversion::FullWidth) / 1000);
    delete memo;
}

// Manual time leaves the clearing and the undo between runs out of the figures.
BENCHMARK(BM_GridSelectAll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10)->Apply(OnceWhenSmall);
BENCHMARK(BM_Upper100k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10)->Apply(OnceWhenSmall);
BENCHMARK(BM_FullWidth100k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10)->Apply(OnceWhenSmall);

// Sorts its own copy. The list must not be empty; five values give the one at index 2.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    // Has to be set before QApplication is constructed, which picks the platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    FontMap::install();
    OpenResult big(Rows);
    g_big = &big;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::vector<double> selects, uppers, widths;
    TzkDBGridV *grid = newGrid(&big);
    TzkMemo *memo = newEditor();
    for (int round = 0; round < BenchSize(5, 1); ++round) {
        selects.push_back(gridSelectAll(grid));
        uppers.push_back(convert(memo, TzkTextConversion::Upper));
        widths.push_back(convert(memo, TzkTextConversion::FullWidth));
    }
    // The measure is worth nothing unless the command did its work.
    memo->EMSetSel(0, Characters);
    // Called directly, because convert would undo the result that is checked next.
    ConvertFocusedSelection(memo, TzkTextConversion::Upper);
    // Each of the 1000 lines holds the phrase once, and the converted text must be selected again.
    const bool converted = memo->WMGetText().count(QStringLiteral("SELECT ABC")) == 1000
                           && memo->SelLength() == Characters && grid->SelectedRows()->Count() == Rows;
    delete memo;
    delete grid;
    if (!converted) {
        std::fprintf(stderr, "edit-commands: the commands did not convert or select\n");
        return 1;
    }
    std::printf("edit-commands: grid select-all %.3f ms, upper 100k %.1f ms, width 100k %.1f ms\n", median(selects),
                median(uppers), median(widths));
    return 0;
}
