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

#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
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

// The highest resident memory of this process's children: those that ended
// (the kernel keeps their peak) and those still running, such as the
// typesetter kept between exports, read from their status.
double children_peak_mib() {
    rusage ended{};
    getrusage(RUSAGE_CHILDREN, &ended);
    double peak = static_cast<double>(ended.ru_maxrss) / 1024.0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream children(task.path() / "children");
        for (std::string pid; children >> pid;) {
            std::ifstream status("/proc/" + pid + "/status");
            for (std::string line; std::getline(status, line);)
                if (line.starts_with("VmHWM:")) peak = std::max(peak, std::stod(line.substr(6)) / 1024.0);
        }
    }
    return peak;
}

// Every species of the generated project (20,000 by default) as one book:
// refused before the typesetter starts, so the memory it would take never
// comes; and the largest book that is set, whose typesetting process's peak
// memory is printed. Goal: a few GB at most.
void BM_PdfBookOfTheWholeProject(benchmark::State& state) {
    auto& b = bench();
    const auto dest = std::filesystem::temp_directory_path() / "tk-bench-whole-book.pdf";
    tk::ExportOptions options = tk::export_options_default();
    options.format = "pdf";
    options.dest = dest.string();
    options.include_glossary = false;
    options.combine = true;
    options.species_only = true;
    bool refused = false;
    size_t selected = 0;
    double ours_s = 0, largest_s = 0, peak_mib = 0;
    for (auto _ : state) {
        tk::JobCtx job = tk::job_ctx_new("Ekspor", 1, std::make_shared<tk::SilentJobSink>());
        auto ids = tk::export_taxa_select(*b.project, options);
        if (!ids) {
            state.SkipWithError(ids.error().text().c_str());
            return;
        }
        selected = ids->size();
        auto t0 = Clock::now();
        auto r = tk::export_execute(*b.project, options, job);
        ours_s = std::chrono::duration<double>(Clock::now() - t0).count();
        refused = !r && selected > tk::kPdfBookMaxTaxa;
        if (!r && !refused) {
            state.SkipWithError(r.error().text().c_str());
            return;
        }
        // The largest book that is set; the typesetter's peak is read
        // whether it has ended or is kept for the next export.
        tk::ExportOptions largest = options;
        ids->resize(std::min(ids->size(), tk::kPdfBookMaxTaxa));
        largest.query.ids = *ids;
        if (!tk_bench::smoke() || selected <= tk::kPdfBookMaxTaxa) {
            t0 = Clock::now();
            auto set = tk::export_execute(*b.project, largest, job);
            largest_s = std::chrono::duration<double>(Clock::now() - t0).count();
            if (!set) {
                state.SkipWithError(set.error().text().c_str());
                return;
            }
            peak_mib = children_peak_mib();
        }
        state.SetIterationTime(ours_s + largest_s);
    }
    state.counters["selected"] = static_cast<double>(selected);
    state.counters["refused"] = refused ? 1 : 0;
    state.counters["refusal_s"] = ours_s;
    state.counters["largest_book_taxa"] = static_cast<double>(std::min(selected, tk::kPdfBookMaxTaxa));
    state.counters["largest_book_s"] = largest_s;
    state.counters["typesetter_peak_mib"] = peak_mib;
    state.counters["goal_peak_mib"] = 4096;
    std::filesystem::remove(dest);
}
BENCHMARK(BM_PdfBookOfTheWholeProject)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
