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

// Each side runs on the main thread alone: timed on its processor time.
class TMade
{
public:
    TMade()
        : m_model(MixedDataGenModel())
        , m_rnd(42)
        , m_maker(m_model, m_rnd)
        , m_sink(Columns, Batch)
    {
    }
    double Once()
    {
        const TBenchThreadTimer t;
        for (int j = 0; j < Rows; ++j)
            m_maker.SetParamValues(m_sink, j, j % Batch);
        const double took = t.Seconds();
        benchmark::DoNotOptimize(m_sink.Value(0, 0));
        return took;
    }

private:
    DataGenModel m_model;
    TDataGenRandom m_rnd;
    TDataGenRowMaker m_maker;
    TDataGenArraySink m_sink;
};

// The same cells from raw draws, each formatted as a number.
class TRaw
{
public:
    double Once()
    {
        const TBenchThreadTimer t;
        for (int j = 0; j < Rows; ++j) {
            const size_t row = size_t(j % Batch);
            for (int c = 0; c < Columns; ++c)
                m_cells[size_t(c) * Batch + row] = QString::number(m_engine() % 1000000);
        }
        const double took = t.Seconds();
        benchmark::DoNotOptimize(m_cells[0]);
        return took;
    }

private:
    std::mt19937_64 m_engine{42};
    std::vector<QString> m_cells = std::vector<QString>(size_t(Columns) * Batch);
};

void BM_DataGenValues(benchmark::State &state)
{
    TMade made;
    for (auto _ : state) {
        const double took = made.Once();
        state.SetIterationTime(took);
        g_made = std::min(g_made, took);
    }
}
BENCHMARK(BM_DataGenValues)->UseManualTime()->Iterations(3)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

void BM_RawLoop(benchmark::State &state)
{
    TRaw raw;
    for (auto _ : state) {
        const double took = raw.Once();
        state.SetIterationTime(took);
        g_raw = std::min(g_raw, took);
    }
}
BENCHMARK(BM_RawLoop)->UseManualTime()->Iterations(3)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

// At the small size the two sides alternately (benchsize.h).
void AlternateWhenSmall()
{
    if (!BenchSmall())
        return;
    TMade made;
    TRaw raw;
    const auto times = BenchAlternate({[&] { return made.Once(); }, [&] { return raw.Once(); }});
    g_made = BenchMedian(times[0]);
    g_raw = BenchMedian(times[1]);
}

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
    AlternateWhenSmall();
    std::printf("datagen-values: %.0f rows/s, peak RSS %.0f MB, vs raw loop ratio %.2f\n",
                g_made > 0 ? Rows / g_made : 0.0, PeakRssMB(), g_raw > 0 ? g_made / g_raw : 0.0);
    return 0;
}
