// Test-data generator values: 1,000,000 rows of ten mixed columns
// (sequences, random numbers, texts and dates, a value list, a template,
// NULLs by percentage) made into an array sink of 500 rows, as a run fills
// its batches; against the same cells made by a plain loop (raw
// mt19937_64 draws formatted with QString::number) in the same run.
#include "benchsize.h"
#include "datagen/datagenvalues.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include "datagenmixed.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

namespace {

// The small size: tens of milliseconds of values.
const int Rows = BenchSize(1000000, 50000);
constexpr int Batch = 500;
constexpr int Columns = 10;

double g_made = std::numeric_limits<double>::max();
double g_raw = std::numeric_limits<double>::max();

void BM_DataGenValues(benchmark::State &state)
{
    DataGenModel model = MixedDataGenModel();
    TDataGenRandom rnd(42);
    TDataGenRowMaker maker(model, rnd);
    TDataGenArraySink sink(Columns, Batch);
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        for (int j = 0; j < Rows; ++j)
            maker.SetParamValues(sink, j, j % Batch);
        const double took = double(t.nsecsElapsed()) / 1e9;
        benchmark::DoNotOptimize(sink.Value(0, 0));
        state.SetIterationTime(took);
        g_made = std::min(g_made, took);
    }
}
BENCHMARK(BM_DataGenValues)->UseManualTime()->Iterations(3)->Apply(RepeatedWhenSmall)->Unit(benchmark::kMillisecond);

// The same cells from raw draws, each formatted as a number.
void BM_RawLoop(benchmark::State &state)
{
    std::mt19937_64 engine(42);
    std::vector<QString> cells(size_t(Columns) * Batch);
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        for (int j = 0; j < Rows; ++j) {
            const size_t row = size_t(j % Batch);
            for (int c = 0; c < Columns; ++c)
                cells[size_t(c) * Batch + row] = QString::number(engine() % 1000000);
        }
        const double took = double(t.nsecsElapsed()) / 1e9;
        benchmark::DoNotOptimize(cells[0]);
        state.SetIterationTime(took);
        g_raw = std::min(g_raw, took);
    }
}
BENCHMARK(BM_RawLoop)->UseManualTime()->Iterations(3)->Apply(RepeatedWhenSmall)->Unit(benchmark::kMillisecond);

// The process's peak resident set in MB.
double PeakRssMB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("datagen-values: %.0f rows/s, peak RSS %.0f MB, vs raw loop ratio %.2f\n",
                g_made > 0 ? Rows / g_made : 0.0, PeakRssMB(), g_raw > 0 ? g_made / g_raw : 0.0);
    return 0;
}
