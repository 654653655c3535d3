// A glossary table imported into an empty set, beside the least any import
// of it must do: the same rows stored by one prepared INSERT in one
// transaction through the sqlite3 C API. The goal is an import within three
// times that bare insert; the file read alone is printed too.
//
//   build/bench/tk_bench --benchmark_filter='GlossaryImport'
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "bench_size.h"
#include "bench_project.h"
#include "import/sheet_read.h"
#include "import/glossary_import.h"

namespace {

using tk_bench::Clock;
using tk_bench::letters;
using tk_bench::ms_since;
using tk_bench::project_fresh;

// Term and definition per row, under the usual header; a few definitions
// carry markup and an ampersand, as glossaries copied from documents do.
std::filesystem::path glossary_file(size_t rows) {
    auto file = std::filesystem::temp_directory_path() / fmt::format("tk-bench-glosarium-{}-{}.csv", ::getpid(), rows);
    if (std::filesystem::exists(file)) return file;
    std::ofstream out(file);
    out << "Istilah,Definisi\n";
    for (size_t r = 0; r < rows; ++r) {
        out << "istilah " << letters(r) << ",";
        if (r % 10 == 0) out << "\"<p>Bagian <i>" << letters(r) << "</i> pada daun</p>\"\n";
        else out << "Bagian tumbuhan & jaringan " << letters(r * 7) << " yang tumbuh di ujung batang\n";
    }
    return file;
}

// The set the rows go into: a fresh project has none.
std::optional<int64_t> set_made(tk::db::Connection& conn) {
    if (!conn.exec("INSERT INTO glossary_set(name, sort_order) VALUES ('Glosarium', 0)")) return std::nullopt;
    auto id = conn.query_int("SELECT MAX(id) FROM glossary_set");
    return id && *id ? std::optional<int64_t>(**id) : std::nullopt;
}

// The same rows the import writes, as it would write them, by plain SQL.
bool bare_insert(sqlite3* db, const tk::SheetData& sheet, int64_t set_id) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "bare insert: %s\n", sqlite3_errmsg(db));
        return false;
    }
    if (sqlite3_prepare_v2(db, "INSERT INTO glossary_term(set_id, term, definition) VALUES(?1,?2,?3)", -1, &st,
                           nullptr) != SQLITE_OK)
        return false;
    for (size_t i = 1; i < sheet.rows.size(); ++i) {
        const auto& row = sheet.rows[i];
        const std::string definition = fmt::format("<p>{}</p>", row.size() > 1 ? row[1] : std::string());
        sqlite3_bind_int64(st, 1, set_id);
        sqlite3_bind_text(st, 2, row[0].data(), static_cast<int>(row[0].size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, definition.data(), static_cast<int>(definition.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(st) != SQLITE_DONE) {
            std::fprintf(stderr, "bare insert, row %zu: %s\n", i, sqlite3_errmsg(db));
            sqlite3_finalize(st);
            return false;
        }
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    return sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
}

void BM_GlossaryImport(benchmark::State& state) {
    const auto rows = static_cast<size_t>(state.range(0));
    const auto file = glossary_file(rows);
    const auto dir = std::filesystem::temp_directory_path() / fmt::format("tk-bench-glosarium-{}", ::getpid());
    double read_ms = 0, bare_ms = 0, import_ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto sheet = tk::sheet_read(file.string(), "");
        {
            auto p = project_fresh(dir);
            if (!p || !sheet) {
                state.SkipWithError(!p ? p.error().text().c_str() : sheet.error().text().c_str());
                break;
            }
            const auto set = set_made(p->connection);
            const auto bare_start = Clock::now();
            if (!set || !bare_insert(p->connection.handle(), *sheet, *set)) {
                state.SkipWithError("bare insert failed");
                break;
            }
            bare_ms = ms_since(bare_start);
        }
        auto p = project_fresh(dir);
        if (!p) {
            state.SkipWithError(p.error().text().c_str());
            break;
        }
        const auto set = set_made(p->connection);
        if (!set) {
            state.SkipWithError("no glossary set");
            break;
        }
        const auto read_start = Clock::now();
        benchmark::DoNotOptimize(tk::sheet_read(file.string(), ""));
        read_ms = ms_since(read_start);
        state.ResumeTiming();
        const auto start = Clock::now();
        auto r = tk::glossary_import(p->connection, file.string(), *set);
        import_ms = ms_since(start);
        if (!r || r->added != static_cast<int64_t>(rows)) {
            state.SkipWithError(!r ? r.error().text().c_str() : "not every term was added");
            break;
        }
    }
    state.counters["read_ms"] = read_ms;
    state.counters["bare_insert_ms"] = bare_ms;
    state.counters["import_ms"] = import_ms;
    state.counters["goal_ms"] = 3 * bare_ms;
    state.counters["import_per_bare"] = bare_ms > 0 ? import_ms / bare_ms : 0;
    std::filesystem::remove_all(dir);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rows));
}

}  // namespace

BENCHMARK(BM_GlossaryImport)
    ->Apply([](benchmark::internal::Benchmark* b) { tk_bench::args(b, {2000, 8000, 100000}, 100); })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
