// The occurrence import against the floor it cannot beat: a bare bulk insert
// of the same rows into the same table, one prepared statement in one
// transaction, measured in the same run on the same disk. The import also
// reads and parses the file, resolves every name, recognises coordinates and
// asks per row whether the record is already stored; the goal is to stay
// within twice the bare insert's time.
//
//   build/bench/tk_bench --benchmark_filter=OccImport
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/connection.h"
#include "db/project_folder.h"
#include "jobs/job.h"
#include "occurrences/occ_import.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Row {
    int64_t taxon;
    double lat, lon;
    std::string date, locality, catalog;
};

// Letters only, so every name parses as the binomial it is.
std::string letters(size_t i) {
    std::string out;
    do {
        out.push_back(static_cast<char>('a' + i % 26));
        i /= 26;
    } while (i);
    return out;
}
std::string name_of(size_t t) { return fmt::format("Genus{} epithet{}", letters(t % 26), letters(t)); }

tk::Result<tk::OpenProject> fresh_project(const fs::path& dir, size_t taxa) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "data.sqlite").close();
    TK_ASSIGN(auto p, tk::project_folder_open(dir));
    TK_TRY(p.connection.exec("BEGIN IMMEDIATE"));
    TK_ASSIGN(auto st, p.connection.prepare("INSERT INTO taxon(id, scientific_name, rank) VALUES (?1, ?2, 'species')"));
    for (size_t t = 1; t <= taxa; ++t) {
        st.bind(1, static_cast<int64_t>(t)).bind(2, name_of(t));
        TK_TRY(st.run());
        TK_TRY(st.reset());
    }
    TK_TRY(p.connection.exec("COMMIT"));
    return p;
}

void BM_OccImportVsBareInsert(benchmark::State& state) {
    const auto n = static_cast<size_t>(state.range(0));
    const auto taxa = static_cast<size_t>(state.range(1));
    const auto base = fs::temp_directory_path() / fmt::format("tk-bench-occ-{}", ::getpid());
    fs::create_directories(base);

    std::vector<Row> rows;
    rows.reserve(n);
    std::string csv = "scientificName,decimalLatitude,decimalLongitude,eventDate,locality,catalogNumber\n";
    csv.reserve(n * 80);
    for (size_t i = 0; i < n; ++i) {
        Row r{static_cast<int64_t>(1 + i % taxa), -(static_cast<double>(i % 11)) - 0.125,
              95.0 + static_cast<double>(i % 40) + 0.5, fmt::format("20{:02d}-{:02d}-{:02d}", i % 25, 1 + i % 12, 1 + i % 28),
              fmt::format("Petak {}", i % 977), fmt::format("BO-{}", i)};
        csv += fmt::format("{},{},{},{},{},{}\n", name_of(static_cast<size_t>(r.taxon)), r.lat, r.lon, r.date,
                           r.locality, r.catalog);
        rows.push_back(std::move(r));
    }
    const fs::path table = base / "okurensi.csv";
    std::ofstream(table, std::ios::binary) << csv;
    csv.clear();
    csv.shrink_to_fit();

    double bare_s = 0, import_s = 0;
    for (auto _ : state) {
        // The floor: the same rows, already in memory, straight into the table.
        auto bare = fresh_project(base / "bare", taxa);
        if (!bare) {
            state.SkipWithError(bare.error().text().c_str());
            break;
        }
        auto t0 = Clock::now();
        auto& c = bare->connection;
        (void)c.exec("BEGIN IMMEDIATE");
        auto st = c.prepare(
                       "INSERT INTO occurrence(taxon_id, basis_of_record, event_date, locality, province, country_code, "
                       "latitude, longitude, recorded_by, catalog_number, remarks, source) VALUES (?1, "
                       "'PreservedSpecimen', ?2, ?3, '', '', ?4, ?5, '', ?6, '', 'Impor: okurensi.csv')")
                      .value();
        for (const auto& r : rows) {
            st.bind(1, r.taxon).bind(2, r.date).bind(3, r.locality).bind(4, r.lat).bind(5, r.lon).bind(6, r.catalog);
            (void)st.run();
            (void)st.reset();
        }
        (void)c.exec("COMMIT");
        bare_s = std::chrono::duration<double>(Clock::now() - t0).count();

        auto target = fresh_project(base / "impor", taxa);
        if (!target) {
            state.SkipWithError(target.error().text().c_str());
            break;
        }
        tk::JobCtx ctx = tk::job_ctx_new("Impor okurensi", 1, std::make_shared<tk::SilentJobSink>());
        tk::OccImportSpec spec{table.string(), "", {"name", "lat", "lon", "date", "locality", "catalog"}, "PreservedSpecimen"};
        t0 = Clock::now();
        auto r = tk::occ_file_import(target->connection, spec, ctx);
        import_s = std::chrono::duration<double>(Clock::now() - t0).count();
        if (!r || r->imported != static_cast<int64_t>(n)) {
            state.SkipWithError(r ? fmt::format("{} of {} imported", r->imported, n).c_str() : r.error().text().c_str());
            break;
        }
        state.SetIterationTime(import_s);
    }
    fs::remove_all(base);
    state.counters["import_rows_per_s"] = static_cast<double>(n) / import_s;
    state.counters["bare_rows_per_s"] = static_cast<double>(n) / bare_s;
    state.counters["import_over_bare"] = import_s / bare_s;
}
BENCHMARK(BM_OccImportVsBareInsert)
    ->Args({100'000, 1000})
    ->Args({1'000'000, 1000})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
