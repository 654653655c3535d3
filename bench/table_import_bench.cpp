// The table import against what a user would do instead: openpyxl reading
// the same workbook in its read-only mode and one bare insert a row, run as
// a process of its own, twice: into a table of its own (no index, no
// trigger: the anchor) and into a copy of the same fresh project, whose
// triggers keep its search index and counts as every write does. Printed:
// ours, the anchor, their ratio, and the peak memory of each (ours: what
// the import adds to the process at its highest), with a digest of what the
// import stored so that two versions can be held side by side. Ours ends
// when the import answers; the copy of its write-ahead log into the file,
// which runs after that on a thread of its own, is timed apart
// (`log_copy_after_s`) and ends before the anchors start. The reading of the
// file alone is timed beside it, and of the same table as an ODS.
//
//   build/bench/tk_bench --benchmark_filter='Table(Xlsx|Ods)'
#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <xlsxwriter.h>
#include <zip.h>

#include "bench_process.h"
#include "bench_project.h"
#include "bench_size.h"
#include "db/wal_checkpoint.h"
#include "import/sheet_cursor.h"
#include "import/sheet_read.h"
#include "import/table_import.h"
#include "jobs/job.h"

namespace {

using tk_bench::Clock;
using tk_bench::letters;
using tk_bench::ms_since;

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

// The same table as an ODS, each cell a string with its paragraph, as
// LibreOffice writes one.
std::filesystem::path ods_table_file(size_t rows) {
    auto file = std::filesystem::temp_directory_path() / fmt::format("tk-bench-table-{}-{}.ods", ::getpid(), rows);
    if (std::filesystem::exists(file)) return file;
    std::string content =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.3\">"
        "<office:body><office:spreadsheet><table:table table:name=\"Jenis\">";
    auto row = [&](std::initializer_list<std::string> cells) {
        content += "<table:table-row>";
        for (const auto& c : cells)
            content += "<table:table-cell office:value-type=\"string\"><text:p>" + c + "</text:p></table:table-cell>";
        content += "</table:table-row>";
    };
    row({"Nama ilmiah", "Famili", "Nama umum", "Deskripsi"});
    for (size_t r = 1; r <= rows; ++r)
        row({fmt::format("Genus{} epithet{}", letters(r % 400), letters(r)), fmt::format("Family{}", letters(r % 40)),
             fmt::format("Pohon {}", letters(r)), fmt::format("Pohon setinggi {} m di hutan dataran rendah.", r % 40)});
    content += "</table:table></office:spreadsheet></office:body></office:document-content>";
    int err = 0;
    zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    const std::string mimetype = "application/vnd.oasis.opendocument.spreadsheet";
    const std::pair<const char*, const std::string*> members[] = {{"mimetype", &mimetype}, {"content.xml", &content}};
    for (const auto& [name, bytes] : members) {
        zip_source_t* src = zip_source_buffer(z, bytes->data(), bytes->size(), 0);
        zip_file_add(z, name, src, ZIP_FL_OVERWRITE);
    }
    zip_close(z);
    return file;
}

void table_read(benchmark::State& state, const std::filesystem::path& file, size_t rows) {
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

void BM_TableXlsxRead(benchmark::State& state) {
    const auto rows = static_cast<size_t>(state.range(0));
    table_read(state, table_file(rows), rows);
}

void BM_TableOdsRead(benchmark::State& state) {
    const auto rows = static_cast<size_t>(state.range(0));
    const auto file = ods_table_file(rows);
    table_read(state, file, rows);
    std::filesystem::remove(file);
}

// A sheet taken row by row, as the imports take it: the growth of the peak
// resident size over the reading is what the reader holds, which must not
// follow the sheet's part (goal: flat, under 64 MiB at 250,000 rows).
void cursor_read(benchmark::State& state, const std::filesystem::path& file, size_t rows) {
    double grown = 0;
    uint64_t seen = 0;
    for (auto _ : state) {
        const bool peaked = tk_bench::peak_reset();
        const double before = tk_bench::proc_status_mib("VmRSS:");
        auto cursor = tk::SheetCursor::open(file.string(), "");
        if (!cursor) {
            state.SkipWithError(cursor.error().text().c_str());
            break;
        }
        std::vector<std::string> row;
        seen = 0;
        for (;;) {
            auto more = cursor->next(row);
            if (!more) {
                state.SkipWithError(more.error().text().c_str());
                return;
            }
            if (!*more) break;
            ++seen;
        }
        grown = peaked ? tk_bench::proc_status_mib("VmHWM:") - before : 0;
    }
    state.counters["rows"] = static_cast<double>(seen);
    state.counters["peak_growth_mib"] = grown;
    state.counters["goal_mib"] = 64;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rows));
}

void BM_TableXlsxCursorMemory(benchmark::State& state) {
    const auto rows = static_cast<size_t>(state.range(0));
    const auto file = table_file(rows);
    cursor_read(state, file, rows);
    std::filesystem::remove(file);
}

void BM_TableOdsCursorMemory(benchmark::State& state) {
    const auto rows = static_cast<size_t>(state.range(0));
    const auto file = ods_table_file(rows);
    cursor_read(state, file, rows);
    std::filesystem::remove(file);
}

using tk_bench::Child;
using tk_bench::peak_reset;
using tk_bench::proc_status_mib;
using tk_bench::run_child;

// Every row of the sheet, read as openpyxl reads a large file, and one
// insert a row in one transaction.
constexpr const char* kAnchorScript = R"py(import sqlite3, sys
from openpyxl import load_workbook
book = load_workbook(sys.argv[1], read_only=True)
db = sqlite3.connect(sys.argv[2])
if sys.argv[3] == "bare":
    db.execute("CREATE TABLE taxon(scientific_name TEXT, family TEXT)")
db.execute("BEGIN IMMEDIATE")
rows = book.worksheets[0].iter_rows(values_only=True)
next(rows)
for name, family, common, text in rows:
    db.execute("INSERT INTO taxon(scientific_name, family) VALUES (?, ?)", (name, family))
db.commit()
)py";

// What the import stored, as one number: the taxa, their names and topic
// contents, in id order.
uint64_t stored_digest(const std::filesystem::path& db_file) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(db_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](const unsigned char* text) {
        for (const unsigned char* p = text ? text : reinterpret_cast<const unsigned char*>(""); *p; ++p)
            h = (h ^ *p) * 1099511628211ull;
        h = (h ^ 0xFF) * 1099511628211ull;
    };
    for (const char* sql :
         {"SELECT id, scientific_name, authorship, rank, family, genus, parent_id FROM taxon ORDER BY id",
          "SELECT taxon_id, name, name_type, language, source FROM alt_name ORDER BY id",
          "SELECT id, title, field_type FROM topic ORDER BY id",
          "SELECT taxon_id, topic_id, html FROM taxon_topic ORDER BY taxon_id, topic_id"}) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
            h = 0;
            continue;
        }
        while (sqlite3_step(st) == SQLITE_ROW)
            for (int c = 0; c < sqlite3_column_count(st); ++c) mix(sqlite3_column_text(st, c));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return h;
}

void BM_TableXlsxImport(benchmark::State& state) {
    const auto rows = static_cast<size_t>(state.range(0));
    const auto file = table_file(rows);
    const auto base = std::filesystem::temp_directory_path() / fmt::format("tk-bench-import-{}", ::getpid());
    const auto dir = base / "impor";
    tk::ImportSpec spec;
    spec.path = file.string();
    spec.mapping = {"field:scientific_name", "field:family", "alt:vernacular", "newtopic:Deskripsi"};
    spec.mode = "merge";
    spec.create_hierarchy = true;
    spec.clean_html = true;
    double import_s = 0, import_cpu_s = 0, grown_mib = 0, copy_after_s = 0;
    Child anchor, into_project;
    uint64_t digest = 0;
    for (auto _ : state) {
        std::filesystem::remove_all(base);
        auto p = tk_bench::project_fresh(dir);
        if (!p) {
            state.SkipWithError(p.error().text().c_str());
            break;
        }
        (void)p->connection.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        std::filesystem::copy_file(dir / "data.sqlite", base / "project.sqlite");
        auto ctx = tk::job_ctx_new("Impor tabel", 1, std::make_shared<tk::SilentJobSink>());
        const double before_mib = proc_status_mib("VmRSS:");
        const bool peaked = peak_reset();
        const auto start = Clock::now();
        const double cpu_start = tk_bench::cpu_seconds_self();
        auto r = tk::table_import_run(p->connection, spec, ctx);
        import_s = ms_since(start) / 1000;
        import_cpu_s = tk_bench::cpu_seconds_self() - cpu_start;
        grown_mib = peaked ? proc_status_mib("VmHWM:") - before_mib : 0;
        if (!r) {
            state.SkipWithError(r.error().text().c_str());
            break;
        }
        // The copy of the log the import left to a thread of its own ends
        // before the anchors start, so they run on a quiet process.
        const auto copy_start = Clock::now();
        tk::db::checkpoints_later_wait();
        copy_after_s = ms_since(copy_start) / 1000;
        (void)p->connection.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        digest = stored_digest(dir / "data.sqlite");
        state.counters["created"] = static_cast<double>((*r)["created"].get<int64_t>());
        state.counters["updated"] = static_cast<double>((*r)["updated"].get<int64_t>());
        state.counters["skipped"] = static_cast<double>((*r)["skipped"].get<int64_t>());

        std::ofstream(base / "anchor.py") << kAnchorScript;
        // Debian's own interpreter, which the distribution's openpyxl is for.
        anchor = run_child(
            {"/usr/bin/python3", (base / "anchor.py").string(), file.string(), (base / "anchor.sqlite").string(), "bare"});
        into_project = run_child(
            {"/usr/bin/python3", (base / "anchor.py").string(), file.string(), (base / "project.sqlite").string(), "project"});
        if (anchor.status != 0 || into_project.status != 0) {
            state.SkipWithError("the openpyxl anchor failed (is python3-openpyxl installed?)");
            break;
        }
        state.SetIterationTime(import_s);
    }
    std::filesystem::remove_all(base);
    // The workbook is named by this process; the next run makes its own.
    std::filesystem::remove(file);
    state.counters["ours_s"] = import_s;
    state.counters["anchor_s"] = anchor.seconds;
    state.counters["ratio"] = anchor.seconds > 0 ? import_s / anchor.seconds : 0;
    state.counters["goal_ratio"] = 1.0;
    // The same in CPU time, which other work on a shared machine moves less.
    state.counters["ours_cpu_s"] = import_cpu_s;
    state.counters["anchor_cpu_s"] = anchor.cpu_seconds;
    state.counters["cpu_ratio"] = anchor.cpu_seconds > 0 ? import_cpu_s / anchor.cpu_seconds : 0;
    // What was left of the log's copy when the import answered.
    state.counters["log_copy_after_s"] = copy_after_s;
    state.counters["ours_peak_mib"] = grown_mib;
    state.counters["anchor_peak_mib"] = anchor.peak_mib;
    state.counters["goal_peak_mib"] = 100;
    state.counters["into_project_s"] = into_project.seconds;
    state.counters["ratio_into_project"] = into_project.seconds > 0 ? import_s / into_project.seconds : 0;
    state.counters["into_project_peak_mib"] = into_project.peak_mib;
    // Whole, where a counter would round it: two versions store the same
    // rows when this line is the same.
    fmt::print(stderr, "table import stored digest {:016x}\n", digest);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rows));
}

}  // namespace

BENCHMARK(BM_TableXlsxRead)->Arg(tk_bench::sized(100000, 200))->Unit(benchmark::kMillisecond)->Iterations(tk_bench::repeats(3));
BENCHMARK(BM_TableOdsRead)
    ->Arg(tk_bench::sized(100000, 200))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(tk_bench::repeats(3));
BENCHMARK(BM_TableXlsxCursorMemory)->Arg(tk_bench::sized(250000, 200))->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TableOdsCursorMemory)->Arg(tk_bench::sized(250000, 200))->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TableXlsxImport)->Arg(tk_bench::sized(100000, 200))->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
