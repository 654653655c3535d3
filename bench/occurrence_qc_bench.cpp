// The occurrence quality check on a large project: 1,000,000 records over
// 20,000 species, a tenth of them at sea and the rest on land across
// Indonesia. The goal is the whole check (load, both passes, sort, report)
// under 30 s; the first use of the land and country layers is timed apart.
//
//   build/bench/tk_bench --benchmark_filter=OccurrenceQuality
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include <fmt/format.h>

#include "db/connection.h"
#include "db/project_folder.h"
#include "geo/land_polygons.h"
#include "geo/map_regions.h"
#include "occurrences/occurrence_qc.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kSpecies = 20000;
constexpr size_t kRecords = 1000000;

tk::Result<tk::OpenProject> qc_project(const fs::path& dir) {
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
    for (size_t i = 0; i < kRecords; ++i) {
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
    auto p = qc_project(dir);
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

}  // namespace
