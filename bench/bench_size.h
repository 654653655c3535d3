// The sizes and repeat counts of the benchmarks pass through here, so that
// the smoke run (TK_BENCH_SMOKE=1, the bench.* ctest entries) can run every
// benchmark once on a tiny size: it only shows that each still runs, and a
// benchmark nothing runs stops working unseen.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <vector>

namespace tk_bench {

inline bool smoke() {
    static const bool on = [] {
        const char* v = std::getenv("TK_BENCH_SMOKE");
        return v && *v && *v != '0';
    }();
    return on;
}

// `full` in a measurement, `tiny` in the smoke run.
inline int64_t sized(int64_t full, int64_t tiny) { return smoke() ? tiny : full; }

// A fixed number of iterations, once in the smoke run.
inline int64_t repeats(int64_t full) { return smoke() ? 1 : full; }

// The arguments of a benchmark: every size in a measurement, the tiny one
// alone in the smoke run.
inline void args(benchmark::internal::Benchmark* b, std::initializer_list<int64_t> full, int64_t tiny) {
    if (smoke()) {
        b->Arg(tiny);
        return;
    }
    for (int64_t n : full) b->Arg(n);
}

}  // namespace tk_bench
