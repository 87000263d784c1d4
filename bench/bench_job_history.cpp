// Job history: 10,000 history rows of 20 jobs with the steps shown (each run
// an outcome row and three step rows, newest first) through the window's
// build, against the same rows placed in list order by a plain loop. The
// ratio is what grouping each run's steps under its outcome row costs.
#include "benchsize.h"
#include "jobs/fjobhistory.h"
#include "benchcheck.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <limits>

namespace {

// The small size runs all of it: a little of it is below a millisecond,
// which a loaded machine's scheduler outweighs.
const int Rows = 10000;
constexpr int Jobs = 20;

double g_build = std::numeric_limits<double>::max();
double g_plain = std::numeric_limits<double>::max();
qsizetype g_buildRows = -1;
qsizetype g_plainRows = -2;

QList<TJobHistoryRecord> records()
{
    QList<TJobHistoryRecord> out;
    out.reserve(Rows);
    int run = 0;
    while (out.size() < Rows) {
        const QString job = QStringLiteral("夜間バッチ_%1").arg(run % Jobs, 2, 10, QLatin1Char('0'));
        for (int step = 0; step <= 3 && out.size() < Rows; ++step) {
            TJobHistoryRecord r;
            r.JobName = job;
            r.Server = QStringLiteral("SRV1");
            r.RunStart = QStringLiteral("2025/12/13 09:30:00");
            r.Duration = 10203 + step;
            // The outcome row first, then the steps from the last.
            r.StepId = QString::number(step == 0 ? 0 : 4 - step);
            r.StepName = step == 0 ? QStringLiteral("(ジョブ結果)") : QStringLiteral("ステップ%1").arg(4 - step);
            r.Message = QStringLiteral("ステップは成功しました。");
            r.Severity = QStringLiteral("0");
            r.Retries = QStringLiteral("0");
            r.ServerTime = QStringLiteral("2025/12/13 10:00:00");
            r.RunStatus = 1;
            out.append(r);
        }
        ++run;
    }
    return out;
}

// Both sides run on the main thread alone: timed on its processor time, in
// seconds; `rows` gets the grid rows placed.
double buildOnce(const QList<TJobHistoryRecord> &list, qsizetype &rows)
{
    const TBenchThreadTimer t;
    const TJobHistory h = BuildJobHistory({}, list, {QString(), true});
    const double took = t.Seconds();
    benchmark::DoNotOptimize(h.GridRows.data());
    rows = qsizetype(h.GridRows.size());
    return took;
}

// The same rows, placed one grid row after the other.
double ungroupedOnce(const QList<TJobHistoryRecord> &list, qsizetype &rows)
{
    const TBenchThreadTimer t;
    TJobHistory h;
    AppendJobHistoryRows(h, list, {QString(), true}, false);
    h.GridRows.assign(size_t(h.Rows.size()), -1);
    for (qsizetype i = 0; i < h.Rows.size(); ++i)
        h.GridRows[size_t(i)] = int(i);
    const double took = t.Seconds();
    benchmark::DoNotOptimize(h.GridRows.data());
    rows = qsizetype(h.GridRows.size());
    return took;
}

void BM_JobHistoryBuild(benchmark::State &state)
{
    const QList<TJobHistoryRecord> list = records();
    for (auto _ : state) {
        const double took = buildOnce(list, g_buildRows);
        state.SetIterationTime(took);
        g_build = std::min(g_build, took);
    }
}
BENCHMARK(BM_JobHistoryBuild)->UseManualTime()->Iterations(5)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

void BM_JobHistoryUngrouped(benchmark::State &state)
{
    const QList<TJobHistoryRecord> list = records();
    for (auto _ : state) {
        const double took = ungroupedOnce(list, g_plainRows);
        state.SetIterationTime(took);
        g_plain = std::min(g_plain, took);
    }
}
BENCHMARK(BM_JobHistoryUngrouped)->UseManualTime()->Iterations(5)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

// At the small size the two sides alternately (benchsize.h).
void AlternateWhenSmall()
{
    if (!BenchSmall())
        return;
    const QList<TJobHistoryRecord> list = records();
    const auto times = BenchAlternate(
        {[&] { return buildOnce(list, g_buildRows); }, [&] { return ungroupedOnce(list, g_plainRows); }});
    g_build = BenchMedian(times[0]);
    g_plain = BenchMedian(times[1]);
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    AlternateWhenSmall();
    if (g_buildRows != g_plainRows) {
        BenchCheckFail("job-history: the build placed %lld rows, the plain loop %lld\n",
                       static_cast<long long>(g_buildRows), static_cast<long long>(g_plainRows));
        return 1;
    }
    std::printf("job-history: build %.1f ms, ungrouped %.1f ms, ratio %.2f\n", g_build * 1e3, g_plain * 1e3,
                g_plain > 0 ? g_build / g_plain : 0.0);
    return 0;
}
