// The occurrence quality check on a large project: 1,000,000 records over
// 20,000 species, a tenth of them at sea and the rest on land across
// Indonesia. The goal is the whole check (load, both passes, sort, report)
// under 30 s; the first use of the land and country layers is timed apart.
// `OccurrenceQualityScreen` is the report screen's way at 100,000 records:
// the job keeps the findings and sends their counts, then the first page is
// asked for; `OccurrenceQualityWhole` the whole report as one answer, as the
// assistant's tool still gets it. `event_bytes` is what the interface
// receives (the final event's result, or it and the first page), `peak_mib`
// the process's peak: run each alone for that figure.
//
//   build/bench/tk_bench --benchmark_filter=OccurrenceQuality
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include <fmt/format.h>

#include "bench_size.h"
#include "db/connection.h"
#include "db/project_folder.h"
#include "geo/land_polygons.h"
#include "geo/map_regions.h"
#include "occurrences/occurrence_qc.h"

namespace {

namespace fs = std::filesystem;

const size_t kSpecies = static_cast<size_t>(tk_bench::sized(20000, 20));

tk::Result<tk::OpenProject> qc_project(const fs::path& dir, size_t records) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "data.sqlite").close();
    TK_ASSIGN(auto p, tk::project_folder_open(dir));
    TK_ASSIGN(auto tx, tk::db::Tx::begin(p.connection));
    TK_ASSIGN(auto taxa, p.connection.prepare("INSERT INTO taxon(id, scientific_name) VALUES (?1, ?2)"));
    for (size_t t = 1; t <= kSpecies; ++t) {
        taxa.bind(1, static_cast<int64_t>(t)).bind(2, fmt::format("Genus{} species{}", t % 500, t));
        TK_TRY(taxa.run());
        TK_TRY(taxa.reset());
    }
    // Inland places on the large islands; jittered by at most 0.15 degrees.
    const double land[][2] = {{106.8, -6.6}, {110.3, -7.4}, {112.2, -7.6}, {101.5, 0.5}, {103.2, -2.2},
                              {114.0, 0.0},  {116.5, 1.5},  {120.2, -3.4}, {138.5, -4.0}, {122.2, -0.9}};
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> jitter(-0.15, 0.15), sea_lon(95, 105), sea_lat(-15, -10);
    TK_ASSIGN(auto occ, p.connection.prepare(
                            "INSERT INTO occurrence(taxon_id, latitude, longitude, country_code, event_date) "
                            "VALUES (?1, ?2, ?3, 'ID', ?4)"));
    for (size_t i = 0; i < records; ++i) {
        const int64_t taxon = static_cast<int64_t>(1 + i % kSpecies);
        double lon, lat;
        if (i % 10 == 0) {
            lon = sea_lon(rng);
            lat = sea_lat(rng);
        } else {
            const auto& at = land[(i / kSpecies + taxon) % std::size(land)];
            lon = at[0] + jitter(rng);
            lat = at[1] + jitter(rng);
        }
        occ.bind(1, taxon).bind(2, lat).bind(3, lon).bind(4, fmt::format("2020-01-{:02}", 1 + i % 28));
        TK_TRY(occ.run());
        TK_TRY(occ.reset());
    }
    TK_TRY(tx.commit());
    return p;
}

void BM_OccurrenceQualityLayers(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(tk::land_polygons().size());
        benchmark::DoNotOptimize(tk::map_regions_load("country"));
    }
}
BENCHMARK(BM_OccurrenceQualityLayers)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_OccurrenceQuality(benchmark::State& state) {
    const auto dir = fs::temp_directory_path() / fmt::format("tk-bench-qc-{}", ::getpid());
    auto p = qc_project(dir, static_cast<size_t>(tk_bench::sized(1000000, 400)));
    if (!p) {
        state.SkipWithError(p.error().text().c_str());
        return;
    }
    size_t issues = 0;
    for (auto _ : state) {
        auto r = tk::occurrence_quality_check(p->connection, [](uint64_t, uint64_t) -> tk::Status { return {}; }, 10,
                                              1500);
        if (!r) {
            state.SkipWithError(r.error().text().c_str());
            break;
        }
        issues = (*r)["issues"].size();
    }
    state.counters["issues"] = static_cast<double>(issues);
    fs::remove_all(dir);
}
BENCHMARK(BM_OccurrenceQuality)->Iterations(1)->Unit(benchmark::kSecond);

double peak_mib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void qc_compare(benchmark::State& state, bool paged) {
    const auto records = static_cast<size_t>(state.range(0));
    const auto dir = fs::temp_directory_path() / fmt::format("tk-bench-qc-{}", ::getpid());
    auto p = qc_project(dir, records);
    if (!p) {
        state.SkipWithError(p.error().text().c_str());
        return;
    }
    // The layers are built once per process whichever way runs.
    (void)tk::land_polygons();
    (void)tk::map_regions_load("country");
    const double before = peak_mib();
    size_t bytes = 0, issues = 0;
    const tk::QcProgress quiet = [](uint64_t, uint64_t) -> tk::Status { return {}; };
    for (auto _ : state) {
        if (paged) {
            auto r = tk::occurrence_quality_run(p->connection, quiet, 10, 1500);
            if (!r) {
                state.SkipWithError(r.error().text().c_str());
                break;
            }
            tk::QcFindings kept;
            kept.check = 1;
            kept.issues = std::move(r->issues);
            r->issues.clear();
            const std::string event = tk::json_dump(tk::qc_summary_json(*r, 1));
            const std::string first = tk::json_dump(tk::qc_issues_page(kept, "", 0, 200));
            bytes = event.size() + first.size();
            issues = kept.issues.size();
        } else {
            auto r = tk::occurrence_quality_check(p->connection, quiet, 10, 1500);
            if (!r) {
                state.SkipWithError(r.error().text().c_str());
                break;
            }
            const std::string event = tk::json_dump(*r);
            bytes = event.size();
            issues = (*r)["issues"].size();
        }
    }
    state.counters["records"] = static_cast<double>(records);
    state.counters["issues"] = static_cast<double>(issues);
    state.counters["event_bytes"] = static_cast<double>(bytes);
    state.counters["peak_mib"] = peak_mib();
    state.counters["peak_added_mib"] = peak_mib() - before;
    fs::remove_all(dir);
}

void BM_OccurrenceQualityScreen(benchmark::State& state) { qc_compare(state, true); }
BENCHMARK(BM_OccurrenceQualityScreen)->Arg(tk_bench::sized(100000, 400))->Iterations(1)->Unit(benchmark::kSecond);

void BM_OccurrenceQualityWhole(benchmark::State& state) { qc_compare(state, false); }
BENCHMARK(BM_OccurrenceQualityWhole)->Arg(tk_bench::sized(100000, 400))->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
