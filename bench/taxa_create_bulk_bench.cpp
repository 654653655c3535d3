// Creating taxa from a pasted list: the whole list is one transaction whose
// statements are prepared once, so 50,000 names should take about a second.
//
//   build/bench/tk_bench --benchmark_filter=TaxaCreateBulk
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_size.h"
#include "bench_project.h"
#include "taxa/taxa_edit.h"

using tk_bench::letters;

static void BM_TaxaCreateBulk(benchmark::State& state) {
    const auto n = static_cast<size_t>(state.range(0));
    const bool hierarchy = state.range(1) != 0;
    std::vector<std::string> names;
    names.reserve(n);
    // A few hundred genera, so the hierarchy step finds most of its genera.
    for (size_t i = 0; i < n; ++i) names.push_back(fmt::format("Genus{} epithet{}", letters(i % 400), letters(i)));
    const auto dir = std::filesystem::temp_directory_path() / fmt::format("tk-bench-bulk-{}", ::getpid());
    for (auto _ : state) {
        state.PauseTiming();
        auto p = tk_bench::project_fresh(dir);
        if (!p) {
            state.SkipWithError(p.error().text().c_str());
            break;
        }
        state.ResumeTiming();
        auto r = tk::taxa_create_bulk(p->connection, names, "Benchaceae", hierarchy, std::nullopt);
        if (!r) {
            state.SkipWithError(r.error().text().c_str());
            break;
        }
        if (r->created != static_cast<int64_t>(n)) {
            state.SkipWithError(fmt::format("{} of {} created", r->created, n).c_str());
            break;
        }
    }
    std::filesystem::remove_all(dir);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_TaxaCreateBulk)
    ->Apply([](benchmark::internal::Benchmark* b) {
        if (tk_bench::smoke()) {
            b->Args({200, 1});
        } else {
            b->Args({10000, 0})->Args({50000, 0})->Args({50000, 1});
        }
    })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
