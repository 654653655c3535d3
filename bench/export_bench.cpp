// The JSON and CSV exports of a large project against the floor they stand
// on: the bare SQL reads of the same rows through the sqlite3 C API, plus
// writing the same bytes to a file, timed in the same run. The goal is an
// export within 1.5 times that floor:
//
//   TK_BENCH_TAXA=1000000 build/bench/tk_bench --benchmark_filter=Export
//
// The counters show the floor ("bare_ms") and the ratio of the two.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_project.h"
#include "export/export_dispatch.h"

namespace {

using namespace tk_bench;

struct Bare {
    sqlite3_stmt* st = nullptr;
    Bare(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "bare: %s\n", sqlite3_errmsg(db));
            std::abort();
        }
    }
    ~Bare() { sqlite3_finalize(st); }
    // Steps every row for one id, touching every column; answers the first
    // column of the last row (the parent for the lineage walk).
    int64_t rows(int64_t id, size_t& bytes) {
        sqlite3_bind_int64(st, 1, id);
        int64_t first = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            const int n = sqlite3_column_count(st);
            for (int c = 0; c < n; ++c) {
                if (sqlite3_column_type(st, c) == SQLITE_TEXT) bytes += static_cast<size_t>(sqlite3_column_bytes(st, c));
            }
            first = sqlite3_column_int64(st, 0);
        }
        sqlite3_reset(st);
        return first;
    }
};

// The reads an export makes, in the same order, with nothing built from them.
size_t bare_reads(sqlite3* db) {
    size_t bytes = 0;
    std::vector<int64_t> ids;
    {
        Bare sel(db, "SELECT t.id, t.excluded, t.needs_review, t.rank FROM taxon t WHERE t.deleted_at IS NULL "
                     "ORDER BY t.scientific_name COLLATE NOCASE");
        while (sqlite3_step(sel.st) == SQLITE_ROW) {
            const char* rank = reinterpret_cast<const char*>(sqlite3_column_text(sel.st, 3));
            const std::string r = rank ? rank : "";
            if (sqlite3_column_int(sel.st, 1) == 0 &&
                (r == "species" || r == "subspecies" || r == "variety" || r == "form"))
                ids.push_back(sqlite3_column_int64(sel.st, 0));
        }
    }
    Bare taxon(db, "SELECT * FROM taxon WHERE id = ?1");
    Bare alt(db, "SELECT * FROM alt_name WHERE taxon_id = ?1 ORDER BY name_type, sort_order, id");
    Bare content(db, "SELECT topic_id, html, updated_at FROM taxon_topic WHERE taxon_id = ?1");
    Bare links(db, "SELECT * FROM media_link l JOIN media m ON m.id = l.media_id WHERE l.taxon_id = ?1 "
                   "ORDER BY l.topic_id, l.is_primary DESC, l.sort_order, l.id");
    Bare children(db, "SELECT id, scientific_name, rank FROM taxon WHERE parent_id = ?1 AND deleted_at IS NULL "
                      "ORDER BY scientific_name");
    Bare parent(db, "SELECT parent_id, scientific_name, rank FROM taxon WHERE id = ?1");
    Bare refs(db, "SELECT r.* FROM reference r JOIN taxon_reference x ON x.reference_id = r.id WHERE x.taxon_id = ?1 "
                  "ORDER BY r.citation");
    Bare occ(db, "SELECT * FROM occurrence WHERE taxon_id = ?1 ORDER BY event_date DESC, id DESC");
    Bare status(db, "SELECT * FROM taxon_status WHERE taxon_id = ?1");
    for (int64_t id : ids) {
        taxon.rows(id, bytes);
        alt.rows(id, bytes);
        content.rows(id, bytes);
        links.rows(id, bytes);
        children.rows(id, bytes);
        int64_t up = parent.rows(id, bytes);
        for (int depth = 0; up != 0 && depth < 51; ++depth) up = parent.rows(up, bytes);
        refs.rows(id, bytes);
        occ.rows(id, bytes);
        status.rows(id, bytes);
    }
    return bytes;
}

// Writes `bytes` to `file` in 8 KiB blocks, as the exports do.
void bare_write(const std::filesystem::path& file, const std::string& bytes) {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    std::setvbuf(f, nullptr, _IOFBF, 8192);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::string slurp(const std::filesystem::path& file) {
    std::string out;
    if (std::FILE* f = std::fopen(file.c_str(), "rb")) {
        char buf[1 << 16];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

void export_against_floor(benchmark::State& state, const char* format) {
    auto& b = bench();
    const auto dest = std::filesystem::temp_directory_path() / fmt::format("tk-bench-export.{}", format);
    const auto floor_dest = std::filesystem::temp_directory_path() / fmt::format("tk-bench-floor.{}", format);
    tk::ExportOptions options = tk::export_options_default();
    options.format = format;
    options.dest = dest.string();
    options.include_glossary = false;
    double ours_ms = 0, bare_ms = 0;
    for (auto _ : state) {
        tk::JobCtx job = tk::job_ctx_new("Ekspor", 1, std::make_shared<tk::SilentJobSink>());
        auto t0 = Clock::now();
        auto r = tk::export_execute(*b.project, options, job);
        auto t1 = Clock::now();
        if (!r) {
            state.SkipWithError(r.error().text().c_str());
            return;
        }
        const std::string bytes = slurp(dest);
        auto t2 = Clock::now();
        benchmark::DoNotOptimize(bare_reads(b.bare));
        bare_write(floor_dest, bytes);
        auto t3 = Clock::now();
        const double ours = std::chrono::duration<double, std::milli>(t1 - t0).count();
        const double bare = std::chrono::duration<double, std::milli>(t3 - t2).count();
        ours_ms += ours;
        bare_ms += bare;
        state.SetIterationTime(ours / 1000.0);
    }
    state.counters["bare_ms"] = bare_ms / static_cast<double>(state.iterations());
    state.counters["ratio"] = bare_ms > 0 ? ours_ms / bare_ms : 0;
    std::filesystem::remove(dest);
    std::filesystem::remove(floor_dest);
}

void BM_ExportJson(benchmark::State& state) { export_against_floor(state, "json"); }
BENCHMARK(BM_ExportJson)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ExportCsv(benchmark::State& state) { export_against_floor(state, "csv"); }
BENCHMARK(BM_ExportCsv)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
