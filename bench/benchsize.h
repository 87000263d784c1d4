#pragma once

// The small size (ZK_BENCH_SMALL=1, set by `./zk bench --small`): each
// benchmark runs once on a part of its work whose measurement takes tens of
// milliseconds, to show that it still runs, ends and passes its own checks.
// Its ratios are then judged only loosely (bench/targets), from the best of
// several repeats of each measurement (below); the targets are met on full
// runs.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

inline bool BenchSmall()
{
    static const bool small = [] {
        const char *value = std::getenv("ZK_BENCH_SMALL");
        return value && *value && std::strcmp(value, "0") != 0;
    }();
    return small;
}

// `full`, or `small` at the small size.
template<typename T>
T BenchSize(T full, T small)
{
    return BenchSmall() ? small : full;
}

// For a registration's Apply: one iteration at the small size.
inline void OnceWhenSmall(benchmark::internal::Benchmark *b)
{
    if (BenchSmall())
        b->Iterations(1);
}

// The size of a benchmark whose ratio CI judges at more than the small size
// (bench/targets): at the small size its fixed cost, a window's set-up or a
// run's end, would outweigh a little work. `full`, or `judged` at the small
// size: the least work at which the ratio holds within the loose judgement
// on a loaded machine. Its measurements keep their iterations and rounds
// there (no OnceWhenSmall), for the same reason.
template<typename T>
T BenchJudgedSize(T full, T judged)
{
    return BenchSmall() ? judged : full;
}

// At the small size each timed measurement is repeated inside the one run
// and its best counts: load can only make a run slower, never faster, so
// the best of several is what the code costs, where a single figure of a
// few milliseconds may be a scheduler's slice. A full run keeps its own
// iterations, rounds and figures, which the targets were set on.
inline constexpr int kSmallRepeats = 5;

// For a registration's Apply: kSmallRepeats iterations at the small size,
// read with TBenchTimes.
inline void RepeatedWhenSmall(benchmark::internal::Benchmark *b)
{
    if (BenchSmall())
        b->Iterations(kSmallRepeats);
}

// The rounds of a measurement taken in rounds: `full`, or kSmallRepeats at
// the small size.
inline int BenchRounds(int full)
{
    return BenchSmall() ? kSmallRepeats : full;
}

// The times of one measurement's iterations or rounds, and the figure read
// from them: a full run's own (their mean), the best at the small size.
class TBenchTimes
{
public:
    void Add(double time) { m_times.push_back(time); }
    double Best() const { return m_times.empty() ? 0.0 : *std::min_element(m_times.begin(), m_times.end()); }
    double Mean() const
    {
        if (BenchSmall() || m_times.empty())
            return Best();
        return std::accumulate(m_times.begin(), m_times.end(), 0.0) / double(m_times.size());
    }

private:
    std::vector<double> m_times;
};

// The figure of a side measured in rounds: their median on a full run, the
// best at the small size.
inline double BenchMedian(std::vector<double> times)
{
    if (times.empty())
        return 0.0;
    std::sort(times.begin(), times.end());
    return BenchSmall() ? times.front() : times[times.size() / 2];
}

// The ratio of two sides measured side by side in rounds (a round's times
// at the same index): on a full run the median of the rounds' ratios, at the
// small size the best of one side over the best of the other.
inline double BenchRatio(const std::vector<double> &ours, const std::vector<double> &theirs)
{
    if (ours.empty() || ours.size() != theirs.size())
        return 0.0;
    if (BenchSmall()) {
        const double best = *std::min_element(theirs.begin(), theirs.end());
        return best > 0 ? *std::min_element(ours.begin(), ours.end()) / best : 0.0;
    }
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.size(); ++i)
        ratios.push_back(theirs[i] > 0 ? ours[i] / theirs[i] : 0.0);
    std::sort(ratios.begin(), ratios.end());
    return ratios[ratios.size() / 2];
}
