// A name-check run over 1,000 taxa with an empty cache, against a stand-in
// service that answers every request after 20 ms: the run's time is almost
// all waiting, so four workers should come close to four times the rate of
// one.
//
//   build/bench/tk_bench --benchmark_filter=NamesCheck
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "db/project_folder.h"
#include "repo/records.h"
#include "repo/taxon_writes.h"
#include "support/fake_web.h"
#include "taxa/name_checks.h"

static void BM_NamesCheck(benchmark::State& state) {
    const auto workers = static_cast<size_t>(state.range(0));
    constexpr int kNames = 1000;
    tk::testing::FakeWeb web;
    web.otherwise(tk::testing::FakeAnswer{.body = R"({"matchType": "NONE"})", .delay_ms = 20});
    auto scope = web.route_here(10000);
    const auto dir = std::filesystem::temp_directory_path() / fmt::format("tk-bench-names-{}", ::getpid());

    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "data.sqlite").close();
        auto p = tk::project_folder_open(dir);
        if (!p) {
            state.SkipWithError(p.error().text().c_str());
            break;
        }
        std::vector<int64_t> ids;
        for (int i = 0; i < kNames; ++i) {
            tk::Taxon t;
            t.scientific_name = fmt::format("Genus{} epithet{}", i % 37, i);
            auto id = tk::taxon_record_insert(p->connection, t, true);
            if (id) ids.push_back(*id);
        }
        auto ctx = tk::job_ctx_new(tk::kNamesCheckLabel, 1, std::make_shared<tk::SilentJobSink>());
        state.ResumeTiming();
        auto r = tk::names_check_run(*p, ids, "gbif", ctx, workers);
        if (!r || r->size() != ids.size()) {
            state.SkipWithError(r ? "not every name was checked" : r.error().text().c_str());
            break;
        }
    }
    std::filesystem::remove_all(dir);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kNames));
}
BENCHMARK(BM_NamesCheck)->ArgName("workers")->Arg(1)->Arg(4)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
