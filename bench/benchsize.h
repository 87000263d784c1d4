#pragma once

// The small size (ZK_BENCH_SMALL=1, set by `./zk bench --small`): each
// benchmark runs once on a little of its work, to show that it still runs,
// ends and passes its own checks. Its ratios are then judged only loosely
// (bench/targets); the targets are met on full runs.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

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
