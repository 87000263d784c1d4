#pragma once

// A benchmark's own checks (every row arrived, both sides sent the same
// statements, the window listed what the plain loop did). A failed one is
// said on stderr and fails the run: the benchmark then exits non-zero and
// prints no figure line, since a run that did less work would show a better
// ratio than it earned.

#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

inline bool &BenchCheckFailed()
{
    static bool failed = false;
    return failed;
}

// Says what failed (printf's format) and marks the run failed.
[[gnu::format(printf, 1, 2)]] inline void BenchCheckFail(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    BenchCheckFailed() = true;
}

// The same inside a measured loop: the measurement is reported as an error,
// not as a time.
[[gnu::format(printf, 2, 3)]] inline void BenchCheckFail(benchmark::State &state, const char *format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fputs(text, stderr);
    // The report shows the message on the benchmark's line.
    for (std::size_t n = std::strlen(text); n > 0 && text[n - 1] == '\n'; --n)
        text[n - 1] = '\0';
    if (!state.error_occurred())
        state.SkipWithError(text);
    BenchCheckFailed() = true;
}

// Either of the two: inside a measured loop when `state` is given (a side
// measured both by its benchmark and in rounds after it).
[[gnu::format(printf, 2, 3)]] inline void BenchCheckFail(benchmark::State *state, const char *format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (state)
        BenchCheckFail(*state, "%s", text);
    else
        BenchCheckFail("%s", text);
}
