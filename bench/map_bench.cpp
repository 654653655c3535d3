// The map features on a large project: the interactive map's answer for
// 150,000 records over 3,000 taxa (100,000 points sent) beside the bare read
// of the same rows, and one distribution map of 2,000 points over the
// botanical layer written as PNG.
//
//   build/bench/tk_bench --benchmark_filter=Map
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include <fmt/format.h>

#include "bench_size.h"
#include "db/connection.h"
#include "db/project_folder.h"
#include "lib/json.h"
#include "occurrences/distribution_map_render.h"
#include "repo/occurrence_points.h"

namespace {

namespace fs = std::filesystem;

// At 3000 taxa and 150000 records each taxon gets 50 records; at 30 and 600 it gets 20.
const int64_t kTaxa = tk_bench::sized(3000, 30);
const int64_t kRecords = tk_bench::sized(150000, 600);

// Builds the project from nothing: the folder is wiped, an empty data.sqlite is put in place
// before the folder is opened, and the rows are then written through that connection. A failure
// comes back as the Result's error, which the benchmarks report.
tk::Result<tk::OpenProject> map_project(const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "data.sqlite").close();
    TK_ASSIGN(auto p, tk::project_folder_open(dir));
    // One transaction spans both insert loops; otherwise SQLite would commit after every single
    // row.
    TK_ASSIGN(auto tx, tk::db::Tx::begin(p.connection));
    TK_ASSIGN(auto taxa, p.connection.prepare("INSERT INTO taxon(id, scientific_name, family) VALUES (?1, ?2, ?3)"));
    for (int64_t t = 1; t <= kTaxa; ++t) {
        // Names are unique because the species part carries the id, while genera and families
        // repeat: taxon 301 becomes "Genus1 species301" in "Familia21".
        taxa.bind(1, t).bind(2, fmt::format("Genus{} species{}", t % 300, t)).bind(3, fmt::format("Familia{}", t % 40));
        TK_TRY(taxa.run());
        TK_TRY(taxa.reset());
    }
    // The fixed seed gives the same sequence of coordinates on each run.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> lon(95, 141), lat(-11, 6);
    TK_ASSIGN(auto occ, p.connection.prepare("INSERT INTO occurrence(taxon_id, latitude, longitude, event_date, locality) "
                                             "VALUES (?1, ?2, ?3, ?4, 'Lokasi uji')"));
    for (int64_t i = 0; i < kRecords; ++i) {
        // Records cycle through the ids 1 to kTaxa inserted above, so the join finds a taxon for
        // each: with 3000 taxa, record 3000 goes back to taxon 1. Days stay within 01 to 28.
        occ.bind(1, 1 + i % kTaxa).bind(4, fmt::format("2020-01-{:02}", 1 + i % 28));
        // Every twentieth record has no coordinates. Of 150000 records 7500 cannot be drawn, and
        // the 142500 left still exceed the 100000 row limit of the query below.
        if (i % 20 == 0) occ.bind(2, std::nullopt).bind(3, std::nullopt);
        else occ.bind(2, lat(rng)).bind(3, lon(rng));
        TK_TRY(occ.run());
        TK_TRY(occ.reset());
    }
    TK_TRY(tx.commit());
    return p;
}

// Members are initialised in declaration order, so dir must stay above project, whose initialiser
// uses it.
struct Fixture {
    fs::path dir = fs::temp_directory_path() / fmt::format("tk-bench-map-{}", ::getpid());
    tk::Result<tk::OpenProject> project = map_project(dir);
    ~Fixture() { fs::remove_all(dir); }
};

// Built on the first call and then shared, so both point benchmarks read the same rows, and the
// build happens before their timed loops.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_MapOccurrencePoints(benchmark::State& state) {
    auto& f = fixture();
    if (!f.project) return state.SkipWithError(f.project.error().text().c_str());
    size_t bytes = 0;
    for (auto _ : state) {
        auto r = tk::occurrence_points_query(f.project->connection, {});
        if (!r) return state.SkipWithError(r.error().text().c_str());
        // Serialising is part of the timed work.
        bytes = tk::json_dump(*r).size();  // the answer as the bridge sends it
    }
    state.counters["answerMiB"] = double(bytes) / (1 << 20);
}
BENCHMARK(BM_MapOccurrencePoints)->Unit(benchmark::kMillisecond)->Iterations(tk_bench::repeats(3));

// The same two statements read column by column, without building JSON.
void BM_MapOccurrencePointsBareSql(benchmark::State& state) {
    auto& f = fixture();
    if (!f.project) return state.SkipWithError(f.project.error().text().c_str());
    auto& c = f.project->connection;
    for (auto _ : state) {
        // Counts records that cannot be drawn. A null latitude makes the IS NOT NULL test false,
        // which makes the whole AND false and the NOT true, so such rows are counted and not lost
        // to a null result.
        benchmark::DoNotOptimize(c.query_int(
            "SELECT COUNT(*) FROM occurrence o JOIN taxon t ON t.id = o.taxon_id WHERE t.deleted_at IS NULL AND NOT "
            "(o.latitude IS NOT NULL AND o.longitude IS NOT NULL AND o.latitude BETWEEN -90 AND 90 AND o.longitude "
            "BETWEEN -180 AND 180)"));
        // The sort applies before the limit, so all matching rows take part in the ordering even
        // though at most 100000 are returned.
        auto st = c.prepare(
            "SELECT o.id, o.taxon_id, o.basis_of_record, o.event_date, o.locality, o.province, o.country_code, "
            "o.latitude, o.longitude, o.recorded_by, o.catalog_number, o.remarks, o.source, t.scientific_name, t.rank, "
            "t.family FROM occurrence o JOIN taxon t ON t.id = o.taxon_id WHERE t.deleted_at IS NULL AND o.latitude IS "
            "NOT NULL AND o.longitude IS NOT NULL AND o.latitude BETWEEN -90 AND 90 AND o.longitude BETWEEN -180 AND "
            "180 ORDER BY t.scientific_name, o.event_date LIMIT 100000");
        size_t n = 0;
        (void)st->each_row([&](const tk::db::Stmt& row) -> tk::Status {
            // The bound matches the 16 columns selected above and has to change with that list.
            for (int i = 0; i < 16; ++i) benchmark::DoNotOptimize(row.column_type(i));
            ++n;
            return {};
        });
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_MapOccurrencePointsBareSql)->Unit(benchmark::kMillisecond)->Iterations(tk_bench::repeats(3));

void BM_MapDistributionRender(benchmark::State& state) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> lon(105.5, 114.5), lat(-8.5, -6);
    std::vector<tk::LonLat> points;
    // Braced initialisers are evaluated left to right, so longitude is always drawn before
    // latitude and the seeded points come out the same.
    for (int i = 0; i < 2000; ++i) points.push_back({lon(rng), lat(rng)});
    const auto out = fs::temp_directory_path() / fmt::format("tk-bench-peta-{}.png", ::getpid());
    (void)tk::map_regions_load("botanical");  // parsed once per process, timed elsewhere
    for (auto _ : state) {
        auto r = tk::distribution_map_render("Genus species", points, tk::MapOpts{true, "", {}, false}, out);
        if (!r) return state.SkipWithError(r.error().text().c_str());
    }
    fs::remove(out);
}
BENCHMARK(BM_MapDistributionRender)->Unit(benchmark::kMillisecond)->Iterations(tk_bench::repeats(3));

}  // namespace
