// The archive import's memory against the rows it does not keep: a
// checklist of a thousand taxa whose archive also carries an occurrence
// extension of a million rows, which the import only counts, and a core of
// a million taxa, which it reads row by row. Goal: the extension counted
// under 64 MiB of peak growth; the core's growth that of its taxa's ids,
// never of its rows' texts.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <fmt/format.h>

#include "bench_project.h"
#include "bench_size.h"
#include "export/zip_stream.h"
#include "import/dwca_import.h"
#include "jobs/job.h"

namespace {

using namespace tk_bench;

double status_mib(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(key)) return std::atof(line.c_str() + std::string_view(key).size()) / 1024.0;
    return 0;
}

constexpr const char* kMeta =
    "<archive xmlns=\"http://rs.tdwg.org/dwc/text/\">"
    "<core rowType=\"http://rs.tdwg.org/dwc/terms/Taxon\" ignoreHeaderLines=\"0\"><files><location>taxon.txt"
    "</location></files><id index=\"0\"/><field index=\"1\" term=\"http://rs.tdwg.org/dwc/terms/scientificName\"/>"
    "<field index=\"2\" term=\"http://rs.tdwg.org/dwc/terms/taxonRank\"/></core>"
    "<extension rowType=\"http://rs.tdwg.org/dwc/terms/Occurrence\"><files><location>occurrence.txt</location>"
    "</files><coreid index=\"0\"/><field index=\"1\" term=\"http://rs.tdwg.org/dwc/terms/decimalLatitude\"/>"
    "<field index=\"2\" term=\"http://rs.tdwg.org/dwc/terms/decimalLongitude\"/>"
    "<field index=\"3\" term=\"http://rs.tdwg.org/dwc/terms/locality\"/></extension></archive>";

// The archive, written member by member as its rows are made.
void archive_write(const std::filesystem::path& path, int64_t taxa, int64_t occurrences) {
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    {
        tk::ZipStreamWriter zip(fd, path, 1);
        (void)zip.add("meta.xml", kMeta);
        (void)zip.begin("taxon.txt");
        std::string block;
        for (int64_t i = 0; i < taxa; ++i) {
            block += fmt::format("t{}\tAus {}\tspecies\n", i, letters(static_cast<size_t>(i)));
            if (block.size() > (1 << 16)) (void)zip.write(std::exchange(block, {}));
        }
        (void)zip.write(block);
        (void)zip.end();
        (void)zip.begin("occurrence.txt");
        block.clear();
        for (int64_t i = 0; i < occurrences; ++i) {
            block +=
                fmt::format("t{}\t-6.{:06}\t106.{:06}\tHutan lindung petak {}\n", i % taxa, i % 999983, i % 999979, i);
            if (block.size() > (1 << 16)) (void)zip.write(std::exchange(block, {}));
        }
        (void)zip.write(block);
        (void)zip.end();
        (void)zip.finish();
    }
    ::close(fd);
}

void run(benchmark::State& state, int64_t taxa, int64_t occurrences) {
    const auto dir = std::filesystem::temp_directory_path() / "tk-bench-dwca";
    std::filesystem::create_directories(dir);
    const auto archive = dir / "arsip.zip";
    archive_write(archive, taxa, occurrences);
    double grown = 0, seconds = 0;
    for (auto _ : state) {
        auto project = project_fresh(dir / "proyek");
        if (!project) {
            state.SkipWithError(project.error().text().c_str());
            return;
        }
        tk::JobCtx ctx = tk::job_ctx_new("Impor Darwin Core Archive", 1, std::make_shared<tk::SilentJobSink>());
        std::ofstream("/proc/self/clear_refs") << "5";
        const double before = status_mib("VmRSS:");
        const auto start = Clock::now();
        auto r = tk::dwca_import_run(project->connection, archive.string(), ctx);
        seconds = ms_since(start) / 1000.0;
        grown = status_mib("VmHWM:") - before;
        if (!r) {
            state.SkipWithError(r.error().text().c_str());
            return;
        }
    }
    state.counters["rows"] = static_cast<double>(taxa + occurrences);
    state.counters["seconds"] = seconds;
    state.counters["peak_growth_mib"] = grown;
    state.counters["goal_mib"] = 64;
    std::filesystem::remove_all(dir);
}

// A thousand taxa and a million occurrence rows the import counts.
void BM_DwcaImportCountsAnUnreadExtension(benchmark::State& state) {
    run(state, sized(1000, 50), sized(1'000'000, 2000));
}

// A million taxa read row by row, and no extension.
void BM_DwcaImportReadsALargeCore(benchmark::State& state) { run(state, sized(1'000'000, 500), 0); }

}  // namespace

BENCHMARK(BM_DwcaImportCountsAnUnreadExtension)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_DwcaImportReadsALargeCore)->Iterations(1)->Unit(benchmark::kSecond);
