// The occurrence import against what a user would do instead: the sqlite3
// shell doing the same work on a copy of the same project (`.import` of the
// file, the join of the names, the duplicate test and the insert, with the
// project's indexes and triggers), run as a process of its own. Printed:
// ours, the anchor, their ratio, and the peak memory of each (ours: what the
// import adds to the process at its highest). The bare insert of the same
// rows already in memory is the floor no import can beat. The records both
// store are compared, row for row.
//
//   build/bench/tk_bench --benchmark_filter=OccImport
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_size.h"
#include "bench_process.h"
#include "bench_project.h"
#include "db/connection.h"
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

using tk_bench::letters;

std::string name_of(size_t t) { return fmt::format("Genus{} epithet{}", letters(t % 26), letters(t)); }

tk::Result<tk::OpenProject> fresh_project(const fs::path& dir, size_t taxa) {
    TK_ASSIGN(auto p, tk_bench::project_fresh(dir));
    TK_ASSIGN(auto tx, tk::db::Tx::begin(p.connection));
    TK_ASSIGN(auto st, p.connection.prepare("INSERT INTO taxon(id, scientific_name, rank) VALUES (?1, ?2, 'species')"));
    for (size_t t = 1; t <= taxa; ++t) {
        st.bind(1, static_cast<int64_t>(t)).bind(2, name_of(t));
        TK_TRY(st.run());
        TK_TRY(st.reset());
    }
    TK_TRY(tx.commit());
    return p;
}

using tk_bench::Child;
using tk_bench::peak_reset;
using tk_bench::proc_status_mib;
using tk_bench::run_child;

// The shell's script: the same rows, the same names, the same duplicate
// test, the same stored values.
std::string anchor_script(const fs::path& csv) {
    return fmt::format(
        ".bail on\n"
        "BEGIN IMMEDIATE;\n"
        ".import --csv --schema temp {} src\n"
        "INSERT INTO occurrence(taxon_id, basis_of_record, event_date, locality, province, country_code, latitude, "
        "longitude, recorded_by, catalog_number, remarks, source) "
        "SELECT t.id, 'PreservedSpecimen', s.eventDate, s.locality, '', '', CAST(s.decimalLatitude AS REAL), "
        "CAST(s.decimalLongitude AS REAL), '', s.catalogNumber, '', 'Impor: okurensi.csv' "
        "FROM temp.src s JOIN taxon t ON t.scientific_name = s.scientificName COLLATE NOCASE AND t.deleted_at IS NULL "
        "WHERE NOT EXISTS (SELECT 1 FROM occurrence o WHERE o.taxon_id = t.id "
        "AND o.latitude IS CAST(s.decimalLatitude AS REAL) AND o.longitude IS CAST(s.decimalLongitude AS REAL) "
        "AND o.event_date = s.eventDate AND o.catalog_number = s.catalogNumber AND o.locality = s.locality);\n"
        "COMMIT;\n",
        csv.string());
}

// Rows one project stores that the other does not, both ways.
int64_t records_differing(const fs::path& a, const fs::path& b) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(a.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    const std::string attach = fmt::format("ATTACH '{}' AS other", b.string());
    sqlite3_exec(db, attach.c_str(), nullptr, nullptr, nullptr);
    const char* cols =
        "taxon_id, basis_of_record, event_date, locality, province, country_code, latitude, longitude, recorded_by, "
        "catalog_number, remarks, source";
    const std::string sql = fmt::format(
        "SELECT (SELECT COUNT(*) FROM (SELECT {0} FROM main.occurrence EXCEPT SELECT {0} FROM other.occurrence)) + "
        "(SELECT COUNT(*) FROM (SELECT {0} FROM other.occurrence EXCEPT SELECT {0} FROM main.occurrence)) + "
        "abs((SELECT COUNT(*) FROM main.occurrence) - (SELECT COUNT(*) FROM other.occurrence))",
        cols);
    sqlite3_stmt* st = nullptr;
    int64_t n = -1;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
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

    double bare_s = 0, import_s = 0, import_cpu_s = 0, grown_mib = 0;
    Child anchor;
    int64_t differing = -1;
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
        // The shell works on a copy of the same fresh project.
        target->connection.exec("PRAGMA wal_checkpoint(TRUNCATE)").value();
        fs::remove_all(base / "anchor");
        fs::create_directories(base / "anchor");
        fs::copy_file(base / "impor" / "data.sqlite", base / "anchor" / "data.sqlite");
        const double before_mib = proc_status_mib("VmRSS:");
        const bool peaked = peak_reset();
        const double cpu0 = tk_bench::cpu_seconds_self();
        t0 = Clock::now();
        auto r = tk::occ_file_import(target->connection, spec, ctx);
        import_s = std::chrono::duration<double>(Clock::now() - t0).count();
        import_cpu_s = tk_bench::cpu_seconds_self() - cpu0;
        grown_mib = peaked ? proc_status_mib("VmHWM:") - before_mib : 0;

        std::ofstream(base / "anchor.sql") << anchor_script(table);
        anchor = run_child({"sqlite3", (base / "anchor" / "data.sqlite").string()}, base / "anchor.sql");
        if (anchor.status != 0) {
            state.SkipWithError("the sqlite3 shell failed (is it installed?)");
            break;
        }
        differing = records_differing(base / "impor" / "data.sqlite", base / "anchor" / "data.sqlite");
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
    state.counters["ours_s"] = import_s;
    state.counters["anchor_s"] = anchor.seconds;
    state.counters["ratio"] = anchor.seconds > 0 ? import_s / anchor.seconds : 0;
    state.counters["goal_ratio"] = 1.1;
    // The steadier figures on a machine shared with builds.
    state.counters["ours_cpu_s"] = import_cpu_s;
    state.counters["anchor_cpu_s"] = anchor.cpu_seconds;
    state.counters["ours_peak_mib"] = grown_mib;
    state.counters["anchor_peak_mib"] = anchor.peak_mib;
    state.counters["goal_peak_mib"] = 100;
    state.counters["records_differing"] = static_cast<double>(differing);
}
BENCHMARK(BM_OccImportVsBareInsert)
    ->Apply([](benchmark::internal::Benchmark* b) {
        if (tk_bench::smoke()) {
            b->Args({500, 20});
        } else {
            b->Args({20'000, 1000})->Args({200'000, 1000})->Args({1'000'000, 1000});
        }
    })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// An import whose names the project does not hold, on a large project:
// every unknown name gets its suggestion (half of them a misspelt name of
// the project, half a name of nothing in it), and the time should hardly
// grow with the number of taxa. Printed: the whole import, and the time per
// unknown name.
void BM_OccImportUnknownNames(benchmark::State& state) {
    const auto unknown = static_cast<size_t>(state.range(0));
    const auto taxa = static_cast<size_t>(state.range(1));
    const auto base = fs::temp_directory_path() / fmt::format("tk-bench-occ-unknown-{}", ::getpid());
    fs::create_directories(base);
    std::string csv = "scientificName,decimalLatitude,decimalLongitude\n";
    for (size_t i = 0; i < unknown; ++i) {
        std::string name = i % 2 ? name_of(1 + (i * 7919) % taxa) : fmt::format("Nullus ignotus{}", letters(i));
        if (i % 2) name.erase(2, 1);  // a letter of the genus left out: no name of the project
        csv += fmt::format("{},-6.5,106.75\n", name);
    }
    const fs::path table = base / "asing.csv";
    std::ofstream(table, std::ios::binary) << csv;

    double import_s = 0;
    int64_t suggested = 0;
    for (auto _ : state) {
        auto target = fresh_project(base / "impor", taxa);
        if (!target) {
            state.SkipWithError(target.error().text().c_str());
            break;
        }
        tk::JobCtx ctx = tk::job_ctx_new("Impor okurensi", 1, std::make_shared<tk::SilentJobSink>());
        tk::OccImportSpec spec{table.string(), "", {"name", "lat", "lon"}, ""};
        const auto t0 = Clock::now();
        auto r = tk::occ_file_import(target->connection, spec, ctx);
        import_s = std::chrono::duration<double>(Clock::now() - t0).count();
        if (!r || r->skipped_names.size() != unknown) {
            state.SkipWithError(r ? "not every name was skipped" : r.error().text().c_str());
            break;
        }
        suggested = 0;
        for (const auto& s : r->skipped_names) suggested += s.suggest ? 1 : 0;
        state.SetIterationTime(import_s);
        fs::remove_all(base / "impor");
    }
    fs::remove_all(base);
    state.counters["import_s"] = import_s;
    state.counters["ms_per_unknown_name"] = 1000.0 * import_s / static_cast<double>(unknown);
    state.counters["suggested"] = static_cast<double>(suggested);
}
BENCHMARK(BM_OccImportUnknownNames)
    ->Apply([](benchmark::internal::Benchmark* b) {
        if (tk_bench::smoke()) {
            b->Args({50, 200});
        } else {
            b->Args({1000, 10'000})->Args({1000, 100'000});
        }
    })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
