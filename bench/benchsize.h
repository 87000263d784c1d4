#pragma once

// The small size (ZK_BENCH_SMALL=1, set by `./zk bench --small`): each
// benchmark runs once on a part of its work whose measurement takes tens of
// milliseconds, to show that it still runs, ends and passes its own checks.
// Its ratios are then judged only loosely (bench/targets), from several
// repeats of each measurement, the sides of a ratio alternately (below);
// the targets are met on full runs.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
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

// At the small size each timed measurement is repeated inside the one run,
// where a single figure of a few milliseconds may be a scheduler's slice.
// Load can only make a measurement slower, never faster: the best of
// several times is what the code costs, and a ratio of times taken side by
// side is read from its rounds (BenchRatio). A full run keeps its own
// iterations and rounds, which the targets were set on.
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
    double Last() const { return m_times.empty() ? 0.0 : m_times.back(); }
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
// at the same index): the median of the rounds' ratios. The two sides of a
// round meet the same moment of a changing load; the best of each side may
// come from a quiet moment the other side never had, which on a loaded
// machine read as three times the rounds' own ratios.
inline double BenchRatio(const std::vector<double> &ours, const std::vector<double> &theirs)
{
    if (ours.empty() || ours.size() != theirs.size())
        return 0.0;
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.size(); ++i)
        ratios.push_back(theirs[i] > 0 ? ours[i] / theirs[i] : 0.0);
    std::sort(ratios.begin(), ratios.end());
    return ratios[ratios.size() / 2];
}

// The processor time the calling thread has used, in seconds. A side whose
// work runs on that thread alone is timed on it: a loaded machine stretches
// the wall clock of such work by however long others held the processor,
// differently for each measurement, and its processor time does not count
// those turns. Load lengthens the processor time too, though less: others'
// work on the same cores (a hyperthread's sibling), in the shared caches
// and on the memory bus slows each instruction, and not evenly: at a load
// of 16 a phase where this work ran at half speed slowed a conversion of
// 100,000 lines 2.4 times more than one of 50,000. A figure read on it
// still needs its sides measured alternately and a margin for load, and a
// growth figure sizes far apart. Work that waits on other threads
// (statements on the database layer's workers, a test server in the
// process), on a socket or on the disk is timed on the wall clock.
inline double BenchThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Seconds of the calling thread's processor time since its start.
class TBenchThreadTimer
{
public:
    TBenchThreadTimer()
        : m_start(BenchThreadSeconds())
    {
    }
    double Seconds() const { return BenchThreadSeconds() - m_start; }

private:
    double m_start;
};

// At the small size the sides of a ratio are measured alternately, one
// measurement of each per round, kSmallRepeats rounds: each side meets the
// same moments of a changing load, where one benchmark's repeats and then
// the other's meet different ones. A side is a function that does its work
// once and returns its time. Called after the benchmarks' own runs (once
// each at the small size), which paid what a first run pays once: a
// window's first show, a cache filled. The times of sides[i] are in the
// i-th vector. A ratio of sides timed on the wall clock is read with
// BenchRatio; of sides timed on the thread's processor time, from the best
// of each (BenchMedian): load lengthens processor time less than the wall
// clock but lengthens it all the same, never shortens it, so each side's
// best is the nearest to what its work costs.
inline std::vector<std::vector<double>> BenchAlternate(const std::vector<std::function<double()>> &sides)
{
    std::vector<std::vector<double>> times(sides.size());
    for (int round = 0; round < kSmallRepeats; ++round)
        for (size_t i = 0; i < sides.size(); ++i)
            times[i].push_back(sides[i]());
    return times;
}
