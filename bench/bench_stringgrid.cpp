// The string grid with 100,000 rows of 8 columns: filling it and painting it
// once, against the same in a QTableWidget; then taking the snapshot and
// asking whether anything changed.
#include "benchsize.h"
#include "controls/zkgrid.h"

#include <QApplication>
#include <QTableWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The small size: tens of milliseconds of rows.
const int Rows = BenchSize(100000, 5000);
constexpr int Cols = 8;

// The row fills %1 and the column %2, though the column comes first in the parameters: cellText(3,
// 7) gives "行7 列3". Both widgets take their text from here, so they hold the same strings.
QString cellText(int col, int row)
{
    return QStringLiteral("行%1 列%2").arg(row).arg(col);
}

// Everything here runs on the main thread alone: timed on its processor
// time, in milliseconds.
double ms(const TBenchThreadTimer &t)
{
    return t.Seconds() * 1e3;
}

// With out set, the filled grid passes to the caller, who must delete it; otherwise it is deleted
// here. Either way the clock is read first, so tearing down is not timed.
double fillAndPaintGrid(TzkStringGrid **out = nullptr)
{
    const TBenchThreadTimer t;
    auto *grid = new TzkStringGrid;
    grid->resize(1200, 800);
    // One more column and row than the data: row 0 takes the headings, column 0 stays unfilled,
    // and the data starts at cell (1, 1).
    grid->SetColCount(Cols + 1);
    grid->SetRowCount(Rows + 1);
    for (int c = 1; c <= Cols; ++c)
        grid->SetCells(c, 0, QStringLiteral("列%1").arg(c));
    for (int r = 1; r <= Rows; ++r) {
        for (int c = 1; c <= Cols; ++c)
            grid->SetCells(c, r, cellText(c, r));
    }
    grid->show();
    // grab() renders the widget before it returns, so the paint falls inside the measured time
    // without running the event loop.
    grid->grab();
    const double elapsed = ms(t);
    if (out)
        *out = grid;
    else
        delete grid;
    return elapsed;
}

double fillAndPaintTable()
{
    const TBenchThreadTimer t;
    auto *table = new QTableWidget;
    table->resize(1200, 800);
    table->setColumnCount(Cols);
    table->setRowCount(Rows);
    QStringList headers;
    for (int c = 1; c <= Cols; ++c)
        headers << QStringLiteral("列%1").arg(c);
    table->setHorizontalHeaderLabels(headers);
    for (int r = 1; r <= Rows; ++r) {
        // The headings lie outside the table's cells, so the text for column 1, row 1 goes to item
        // (0, 0). The table owns its items and frees them when it is deleted.
        for (int c = 1; c <= Cols; ++c)
            table->setItem(r - 1, c - 1, new QTableWidgetItem(cellText(c, r)));
    }
    table->show();
    table->grab();
    const double elapsed = ms(t);
    delete table;
    return elapsed;
}

// Nothing is edited between the two calls, so the answer should be false; a true one is only
// reported, and its time still counts.
double saveAndAsk(TzkStringGrid *grid)
{
    const TBenchThreadTimer t;
    grid->Save();
    const bool changed = grid->IsChanged();
    const double elapsed = ms(t);
    if (changed)
        std::fprintf(stderr, "stringgrid: an unchanged grid reads changed\n");
    return elapsed;
}

void BM_FillAndPaint(benchmark::State &state)
{
    // Milliseconds to the seconds SetIterationTime expects: 250 ms is passed as 0.25.
    for (auto _ : state)
        state.SetIterationTime(fillAndPaintGrid() / 1000);
}

void BM_FillAndPaintQTableWidget(benchmark::State &state)
{
    for (auto _ : state)
        state.SetIterationTime(fillAndPaintTable() / 1000);
}

void BM_SaveAndIsChanged(benchmark::State &state)
{
    // Filled once before the loop; with manual time only the seconds set per iteration count, so
    // the fill stays out of the result.
    TzkStringGrid *grid = nullptr;
    fillAndPaintGrid(&grid);
    for (auto _ : state)
        state.SetIterationTime(saveAndAsk(grid) / 1000);
    delete grid;
}

BENCHMARK(BM_FillAndPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)->Apply(OnceWhenSmall);
BENCHMARK(BM_FillAndPaintQTableWidget)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Apply(OnceWhenSmall);
BENCHMARK(BM_SaveAndIsChanged)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Apply(OnceWhenSmall);

} // namespace

int main(int argc, char **argv)
{
    // Set before the QApplication is constructed, as that is when Qt picks its platform plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    { // fonts, glyphs and Qt's own caches
        auto *grid = new TzkStringGrid;
        grid->show();
        grid->grab();
        delete grid;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The medians count (at the small size the best of each).
    std::vector<double> ours, theirs, saves;
    // The summary uses these rounds, not the benchmark results above. Each grid is deleted before
    // the table is built, so the two never occupy memory together.
    for (int round = 0; round < BenchRounds(3); ++round) {
        TzkStringGrid *grid = nullptr;
        ours.push_back(fillAndPaintGrid(&grid));
        saves.push_back(saveAndAsk(grid));
        delete grid;
        theirs.push_back(fillAndPaintTable());
    }
    // A ratio below 1 means the grid was faster: 300 ms against 600 ms prints 0.50.
    const double fill = BenchMedian(ours);
    std::printf("stringgrid: fill+paint %.1f ms (QTableWidget ratio %.2f), save+ischanged %.1f ms\n", fill,
                fill / BenchMedian(theirs), BenchMedian(saves));
    return 0;
}
