// A large spreadsheet read alone, and read and imported: the goal is an
// import within twice the time of reading the same file. Printed beside it
// is the limit no import can beat: reading the file plus the one build of
// the trigram search index over the imported rows, timed alone.
//
//   build/bench/tk_bench --benchmark_filter='TableXlsx'
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <xlsxwriter.h>

#include "db/change_log.h"
#include "db/project_folder.h"
#include "import/sheet_read.h"
#include "import/table_import.h"
#include "jobs/job.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string letters(size_t i) {
    std::string out;
    do {
        out.push_back(static_cast<char>('a' + i % 26));
        i /= 26;
    } while (i);
    return out;
}

// Name, family, a vernacular name and a short description per row, with a
// few hundred genera, as a regional checklist has.
std::filesystem::path table_file(size_t rows) {
    auto file = std::filesystem::temp_directory_path() / fmt::format("tk-bench-table-{}-{}.xlsx", ::getpid(), rows);
    if (std::filesystem::exists(file)) return file;
    lxw_workbook* wb = workbook_new(file.c_str());
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Jenis");
    const char* headers[] = {"Nama ilmiah", "Famili", "Nama umum", "Deskripsi"};
    for (int c = 0; c < 4; ++c) worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), headers[c], nullptr);
    for (size_t r = 1; r <= rows; ++r) {
        const auto row = static_cast<lxw_row_t>(r);
        worksheet_write_string(ws, row, 0, fmt::format("Genus{} epithet{}", letters(r % 400), letters(r)).c_str(), nullptr);
        worksheet_write_string(ws, row, 1, fmt::format("Family{}", letters(r % 40)).c_str(), nullptr);
        worksheet_write_string(ws, row, 2, fmt::format("Pohon {}", letters(r)).c_str(), nullptr);
        worksheet_write_string(ws, row, 3, fmt::format("Pohon setinggi {} m di hutan dataran rendah.", r % 40).c_str(), nullptr);
    }
    workbook_close(wb);
    return file;
}

void BM_TableXlsxRead(benchmark::State& state) {
    const auto rows = static_cast<size_t>(state.range(0));
    const auto file = table_file(rows);
    for (auto _ : state) {
        auto sheet = tk::sheet_read(file.string(), "");
        if (!sheet) {
            state.SkipWithError(sheet.error().text().c_str());
            break;
        }
        benchmark::DoNotOptimize(sheet->rows.size());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rows));
}

void BM_TableXlsxImport(benchmark::State& state) {
    const auto rows = static_cast<size_t>(state.range(0));
    const auto file = table_file(rows);
    const auto dir = std::filesystem::temp_directory_path() / fmt::format("tk-bench-import-{}", ::getpid());
    tk::ImportSpec spec;
    spec.path = file.string();
    spec.mapping = {"field:scientific_name", "field:family", "alt:vernacular", "newtopic:Deskripsi"};
    spec.mode = "merge";
    spec.create_hierarchy = true;
    spec.clean_html = true;
    double read_ms = 0, import_ms = 0, fts_ms = 0;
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
        auto ctx = tk::job_ctx_new("Impor tabel", 1, std::make_shared<tk::SilentJobSink>());
        const auto read_start = Clock::now();
        auto sheet = tk::sheet_read(file.string(), "");
        read_ms = ms_since(read_start);
        state.ResumeTiming();
        const auto start = Clock::now();
        auto r = tk::table_import_run(p->connection, spec, ctx);
        import_ms = ms_since(start);
        if (!r || !sheet) {
            state.SkipWithError(!r ? r.error().text().c_str() : sheet.error().text().c_str());
            break;
        }
        // The limit: the one full-text build over the imported rows, alone,
        // with the settings the import uses.
        state.PauseTiming();
        const auto fts_start = Clock::now();
        if (auto built = tk::search_index_rebuild(p->connection); !built) {
            state.SkipWithError(built.error().text().c_str());
            break;
        }
        fts_ms = ms_since(fts_start);
        state.ResumeTiming();
    }
    state.counters["read_ms"] = read_ms;
    state.counters["import_ms"] = import_ms;
    state.counters["goal_ms"] = 2 * read_ms;
    state.counters["fts_build_alone_ms"] = fts_ms;
    state.counters["limit_ms"] = read_ms + fts_ms;
    state.counters["import_per_read"] = read_ms > 0 ? import_ms / read_ms : 0;
    std::filesystem::remove_all(dir);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rows));
}

}  // namespace

BENCHMARK(BM_TableXlsxRead)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TableXlsxImport)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
