// The reference window's search rebuild on a generated reference of 3,000
// entries with three references each, against a plain contains() over every
// entry's text with its whole reference closure concatenated.

#include "benchsize.h"
#include "mainwindow/ftmplate.h"
#include "benchcheck.h"

#include <QCoreApplication>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// The small size runs all of it: a little of it is a millisecond or two,
// which a loaded machine's scheduler outweighs.
const int kEntries = 3000;
constexpr int kGroup = 10; // references stay inside a group of ten entries
const QString kWord = QStringLiteral("NEEDLE");

QStringList g_lines;
TTplIndex g_index;
double g_rebuildMs = 0;
double g_baselineMs = 0;
int g_kept = 0;
int g_baselineKept = 0;

void generate()
{
    for (int i = 0; i < kEntries; ++i) {
        if (i % 100 == 0)
            g_lines.append(QStringLiteral("%%%カテゴリ %1").arg(i / 100));
        g_lines.append(QStringLiteral("【 ENTRY %1 】構文").arg(i));
        g_lines.append(QStringLiteral("SELECT column_%1, other_column FROM dbo.table_%1").arg(i));
        g_lines.append(QStringLiteral("WHERE id = %1 AND name LIKE N'abc%'").arg(i));
        const int base = i - i % kGroup;
        QString refs = QStringLiteral("参照:");
        for (int r = 1; r <= 3; ++r)
            refs += QStringLiteral(" <entry %1>").arg(base + (i + r) % kGroup);
        g_lines.append(refs);
        if (i % kGroup == kGroup - 1 && i % 100 == 99)
            g_lines.append(QStringLiteral("-- ") + kWord);
    }
}

// Both sides run on the main thread alone: timed on its processor time, in
// milliseconds.
double rebuildOnce()
{
    const TBenchThreadTimer t;
    const QVector<TTplNode> tree = BuildTplTree(g_lines, g_index, kWord);
    const double took = t.Seconds() * 1e3;
    g_kept = 0;
    for (const TTplNode &n : tree)
        g_kept += int(n.Entries.size());
    benchmark::DoNotOptimize(tree);
    return took;
}

double baselineOnce()
{
    const TBenchThreadTimer t;
    int kept = 0;
    for (int item = 0; item < g_index.Count(); ++item) {
        QString text;
        for (int entry : CollectTplEntries(g_lines, g_index, item)) {
            int i = g_index.Line(entry);
            text += g_lines[i] + QStringLiteral("\r\n");
            for (++i; i < g_lines.size() && !IsTplHeader(g_lines[i]) && !IsTplCategory(g_lines[i]); ++i)
                text += g_lines[i] + QStringLiteral("\r\n");
        }
        kept += text.contains(kWord) ? 1 : 0;
    }
    const double took = t.Seconds() * 1e3;
    g_baselineKept = kept;
    return took;
}

void BM_SearchRebuild(benchmark::State &state)
{
    TBenchTimes times;
    for (auto _ : state) {
        const double ms = rebuildOnce();
        times.Add(ms);
        state.SetIterationTime(ms / 1e3);
    }
    g_rebuildMs = times.Mean();
}

void BM_Baseline(benchmark::State &state)
{
    TBenchTimes times;
    for (auto _ : state) {
        const double ms = baselineOnce();
        times.Add(ms);
        state.SetIterationTime(ms / 1e3);
    }
    g_baselineMs = times.Mean();
}

BENCHMARK(BM_SearchRebuild)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10)->Apply(OnceWhenSmall);
BENCHMARK(BM_Baseline)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10)->Apply(OnceWhenSmall);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    generate();
    g_index.Build(g_lines);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (BenchSmall()) {
        // The two sides alternately (benchsize.h).
        const auto times = BenchAlternate({rebuildOnce, baselineOnce});
        g_rebuildMs = BenchMedian(times[0]);
        g_baselineMs = BenchMedian(times[1]);
    }
    if (g_kept != g_baselineKept) {
        BenchCheckFail("sqlref: the rebuild kept %d entries, the baseline %d\n", g_kept, g_baselineKept);
        return 1;
    }
    std::printf("sqlref: rebuild %.1f ms, baseline %.1f ms, ratio %.2f\n", g_rebuildMs, g_baselineMs,
                g_baselineMs > 0 ? g_rebuildMs / g_baselineMs : 0.0);
    return 0;
}
