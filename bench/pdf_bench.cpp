// The PDF book of 1,000 species of the generated project against its floor:
// compiling the same Typst source on a fresh typesetting process, which is
// what the Node script alone does with that source (bench/pdf_node_speed.sh
// times the script from the shell). Goal: the export within 1.2 times that.
//
//   build/bench/tk_bench --benchmark_filter=Pdf
//
// The source of the floor is assembled from the same pieces the export
// writes (preamble, cover, one page group per taxon), with the pictures
// prepared into the floor's own work folder, so both compile the same text
// over the same files.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench_project.h"
#include "bench_size.h"
#include "export/common/export_bundle.h"
#include "export/document_common.h"
#include "export/export_dispatch.h"
#include "export/export_time.h"
#include "export/pdf_export.h"
#include "export/pdf_images.h"
#include "export/typst_markup.h"
#include "repo/topics.h"

namespace {

using namespace tk_bench;

const size_t kBookTaxa = static_cast<size_t>(tk_bench::sized(1000, 5));

std::vector<int64_t> book_ids(BenchProject& b) {
    std::vector<int64_t> ids;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(b.bare,
                       "SELECT id FROM taxon WHERE rank = 'species' AND deleted_at IS NULL AND excluded = 0 "
                       "ORDER BY id LIMIT ?1",
                       -1, &st, nullptr);
    sqlite3_bind_int64(st, 1, static_cast<sqlite3_int64>(kBookTaxa));
    while (sqlite3_step(st) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    return ids;
}

// The book's source as the combined layout writes it.
tk::Result<std::string> book_source(tk::OpenProject& project, const tk::ExportOptions& options,
                                    const tk::PdfImageSettings& images) {
    TK_ASSIGN(auto topics, tk::topics_load(project.connection));
    TK_ASSIGN(auto selected, tk::export_taxa_select(project, options));
    const std::string author = tk::export_author(project, options);
    const std::string title = tk::export_title(project, options.title);
    std::string source = tk::pdf_preamble_write(options, title, author);
    source += tk::pdf_cover_write(title, options.subtitle, author, selected.size(),
                                  tk::export_date_dmy(tk::export_clock_now()));
    for (int64_t id : selected) {
        TK_ASSIGN(auto e, tk::export_entity_load(project, id, options, topics));
        source += tk::typst_taxon_write(e, options, images);
    }
    return source;
}

void BM_PdfBook(benchmark::State& state) {
    auto& b = bench();
    const auto ids = book_ids(b);
    const auto tmp = std::filesystem::temp_directory_path();
    const auto dest = tmp / "tk-bench-book.pdf";
    const auto floor_dir = tmp / "tk-bench-book-floor";
    tk::ExportOptions options = tk::export_options_default();
    options.format = "pdf";
    options.dest = dest.string();
    options.query.ids = ids;
    options.include_glossary = false;
    options.combine = true;
    double ours_s = 0, floor_s = 0;
    for (auto _ : state) {
        tk::JobCtx job = tk::job_ctx_new("Ekspor", 1, std::make_shared<tk::SilentJobSink>());
        auto t0 = Clock::now();
        auto r = tk::export_execute(*b.project, options, job);
        auto t1 = Clock::now();
        if (!r) {
            state.SkipWithError(r.error().text().c_str());
            return;
        }
        std::filesystem::remove_all(floor_dir);
        std::filesystem::create_directories(floor_dir);
        tk::PdfImageSettings images{floor_dir, options.watermark, std::clamp<uint32_t>(options.image_max, 500, 1400)};
        auto source = book_source(*b.project, options, images);
        if (!source) {
            state.SkipWithError(source.error().text().c_str());
            return;
        }
        auto t2 = Clock::now();
        auto pdf = tk::pdf_compile(*source, floor_dir);
        auto t3 = Clock::now();
        if (!pdf) {
            state.SkipWithError(pdf.error().text().c_str());
            return;
        }
        const double ours = std::chrono::duration<double>(t1 - t0).count();
        ours_s += ours;
        floor_s += std::chrono::duration<double>(t3 - t2).count();
        state.SetIterationTime(ours);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["taxa"] = static_cast<double>(ids.size());
    state.counters["floor_s"] = floor_s / n;
    state.counters["ours_s"] = ours_s / n;
    state.counters["ratio"] = floor_s > 0 ? ours_s / floor_s : 0;
    state.counters["goal_ratio"] = 1.2;
    std::filesystem::remove(dest);
    std::filesystem::remove_all(floor_dir);
}
BENCHMARK(BM_PdfBook)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
