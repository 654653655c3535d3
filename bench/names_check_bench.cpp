// A name-check run with an empty cache against a stand-in service that holds
// its clients to a rate limit, as the real ones do: the run can go no faster
// than the limit allows, and with the workers' cache writes out of each
// other's way it should come close to it. `service_s` is the time the limit
// alone needs for the requests made; `ratio` the run's time over it.
//
//   build/bench/tk_bench --benchmark_filter=NamesCheck
//   TK_BENCH_NAMES=10000 TK_BENCH_NAMES_RATE=1000 build/bench/tk_bench --benchmark_filter=NamesCheck
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "bench_project.h"
#include "bench_size.h"
#include "db/project_folder.h"
#include "repo/records.h"
#include "repo/taxon_writes.h"
#include "support/fake_web.h"
#include "taxa/name_checks.h"

namespace {

int64_t env_or(const char* name, int64_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoll(v) : fallback;
}

void BM_NamesCheck(benchmark::State& state) {
    const auto workers = static_cast<size_t>(state.range(0));
    const int64_t names = env_or("TK_BENCH_NAMES", tk_bench::sized(2000, 20));
    const double rate = static_cast<double>(env_or("TK_BENCH_NAMES_RATE", 1000));
    tk::testing::FakeWeb web;
    web.otherwise(tk::testing::FakeAnswer{.body = R"({"matchType": "NONE"})"});
    web.rate_limit(rate);
    web.keep_alive(true);
    auto scope = web.route_here(60000);
    const auto dir = std::filesystem::temp_directory_path() / fmt::format("tk-bench-names-{}", ::getpid());

    double run_s = 0, service_s = 0;
    int64_t cached = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto p = tk_bench::project_fresh(dir);
        if (!p) {
            state.SkipWithError(p.error().text().c_str());
            break;
        }
        std::vector<int64_t> ids;
        {
            auto tx = tk::db::Tx::begin(p->connection);
            for (int64_t i = 0; i < names; ++i) {
                tk::Taxon t;
                t.scientific_name = fmt::format("Genus{} epithet{}", i % 37, i);
                auto id = tk::taxon_record_insert(p->connection, t, true);
                if (id) ids.push_back(*id);
            }
            if (tx) (void)tx->commit();
        }
        auto ctx = tk::job_ctx_new(tk::kNamesCheckLabel, 1, std::make_shared<tk::SilentJobSink>());
        web.clear_requests();
        state.ResumeTiming();
        const auto start = tk_bench::Clock::now();
        auto r = tk::names_check_run(*p, ids, "gbif", ctx, workers);
        run_s += tk_bench::ms_since(start) / 1000;
        if (!r || r->size() != ids.size()) {
            state.SkipWithError(r ? "not every name was checked" : r.error().text().c_str());
            break;
        }
        service_s += static_cast<double>(web.requests().size()) / rate;
        auto rows = p->connection.query_int("SELECT COUNT(*) FROM ws_cache");
        cached = rows && *rows ? **rows : 0;
    }
    std::filesystem::remove_all(dir);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * names);
    state.counters["names"] = static_cast<double>(names);
    state.counters["limit_per_s"] = rate;
    state.counters["service_s"] = service_s / static_cast<double>(state.iterations());
    state.counters["ratio"] = service_s > 0 ? run_s / service_s : 0;
    state.counters["cached"] = static_cast<double>(cached);
}
BENCHMARK(BM_NamesCheck)->ArgName("workers")->Arg(1)->Arg(4)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
