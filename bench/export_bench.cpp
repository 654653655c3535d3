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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_process.h"
#include "bench_project.h"
#include "bench_size.h"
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

// The CSV and Darwin Core Archive exports against the tools a user would
// pick instead, each a whole process run in turn with ours:
//
//   TK_BENCH_TAXA=200000 build/bench/tk_bench --benchmark_filter=ExportAnchored
//
// CSV: `sqlite3 -csv` writing the same columns and rows (goal: ours within
// 1.2 times). Archive: `sqlite3` dumping the same data files, then Python's
// zipfile packing them with meta.xml and eml.xml at the archive's own
// compression level (goal: within 1.5 times, peak under 100 MiB). The two
// take turns three times, each pair in the other order from the last, since
// a single pair on a shared machine moved the ratio from 0.6 to 1.4 between
// runs: the figure is the median pair's ratio, with the other two beside it.
// Each prints ours, the anchor, the ratio and both peaks, and compares our file
// with the one an earlier build wrote for the same project (kept in
// TK_BENCH_REF, by default a folder beside the project; of an archive every
// member but eml.xml, which carries the export time): the first run keeps
// its file as that reference.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zip.h>

#include <fstream>

#include "export/export_time.h"

extern char** environ;

namespace {

// The archive writer's own level (zlib's default), so both deflate the same
// way; TK_BENCH_DWCA_LEVEL sets another for the anchor alone.
int archive_level() {
    const char* env = std::getenv("TK_BENCH_DWCA_LEVEL");
    return env && *env ? std::atoi(env) : 6;
}

struct ProcessRun {
    double ms = 0;
    double cpu_ms = 0;  // user and system, its children included
    double peak_mib = 0;
    int status = -1;
};

// Runs `argv` to its end with its standard output sent to `out` (when not
// empty), timing it on the wall clock and taking its peak resident size.
// The peak is GNU time's: a child spawned from this process starts out
// sharing its memory, and the kernel's figure for it would carry this
// process's own peak.
ProcessRun process_run(const std::vector<std::string>& command, const std::filesystem::path& out = {}) {
    const auto peak_file = std::filesystem::temp_directory_path() / fmt::format("tk-bench-peak-{}", ::getpid());
    std::vector<std::string> argv = {"/usr/bin/time", "-f", "%M", "-o", peak_file.string()};
    argv.insert(argv.end(), command.begin(), command.end());
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!out.empty()) posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ProcessRun r;
    pid_t pid = 0;
    const auto t0 = Clock::now();
    if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&fa);
        return r;
    }
    posix_spawn_file_actions_destroy(&fa);
    struct rusage ru{};
    int status = 0;
    while (wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
    }
    r.ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    r.cpu_ms = 1000.0 * (static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6);
    std::ifstream peak(peak_file);
    double kib = 0;
    peak >> kib;
    r.peak_mib = kib / 1024.0;
    std::filesystem::remove(peak_file);
    r.status = status;
    return r;
}

// The peak resident size of this process since the last reset, in MiB.
double own_peak_mib() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("VmHWM:")) return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0;
}

double own_rss_mib() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("VmRSS:")) return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0;
}

void own_peak_reset() { std::ofstream("/proc/self/clear_refs") << "5"; }

// One member's bytes, read whole.
std::string member_bytes(zip_t* z, zip_uint64_t i, zip_uint64_t size) {
    std::string out(size, '\0');
    zip_file_t* f = zip_fopen_index(z, i, 0);
    if (!f) return {};
    const zip_int64_t n = zip_fread(f, out.data(), size);
    zip_fclose(f);
    if (n != static_cast<zip_int64_t>(size)) return {};
    return out;
}

// Whether two archives hold the same members in the same order with the
// same bytes, however each was compressed; eml.xml aside: it carries the
// time of the export.
bool archives_alike(const std::filesystem::path& a, const std::filesystem::path& b) {
    int err = 0;
    zip_t* za = zip_open(a.c_str(), ZIP_RDONLY, &err);
    zip_t* zb = zip_open(b.c_str(), ZIP_RDONLY, &err);
    bool same = za && zb && zip_get_num_entries(za, 0) == zip_get_num_entries(zb, 0);
    for (zip_int64_t i = 0; same && i < zip_get_num_entries(za, 0); ++i) {
        const auto at = static_cast<zip_uint64_t>(i);
        zip_stat_t sa, sb;
        zip_stat_index(za, at, 0, &sa);
        zip_stat_index(zb, at, 0, &sb);
        same = std::string_view(sa.name) == sb.name;
        if (same && std::string_view(sa.name) != "eml.xml")
            same = sa.size == sb.size && sa.crc == sb.crc &&
                   member_bytes(za, at, sa.size) == member_bytes(zb, at, sb.size);
    }
    if (za) zip_discard(za);
    if (zb) zip_discard(zb);
    return same;
}

// "identical", "DIFFERENT" or "kept as reference" for `file` against the
// reference copy named `name`.
std::string reference_compare(const std::filesystem::path& file, const std::string& name) {
    const char* env = std::getenv("TK_BENCH_REF");
    const auto folder = env ? std::filesystem::path(env)
                            : std::filesystem::temp_directory_path() / fmt::format("tk-bench-ref-{}", bench_size());
    std::filesystem::create_directories(folder);
    const auto ref = folder / name;
    if (!std::filesystem::exists(ref)) {
        std::filesystem::copy_file(file, ref);
        return "kept as reference";
    }
    const bool same = name.ends_with(".zip") ? archives_alike(file, ref) : slurp(file) == slurp(ref);
    return same ? "identical" : "DIFFERENT";
}

// The export's columns and rows as SQL: the fixed columns, then each
// topic's plain text, for the live species-level taxa that are not
// excluded, by name.
std::string csv_anchor_sql(sqlite3* db) {
    auto names = [](const char* type) {
        return fmt::format("COALESCE((SELECT group_concat(name, '; ') FROM (SELECT name FROM alt_name "
                           "WHERE taxon_id = t.id AND name_type = '{}' ORDER BY sort_order, id)), '')",
                           type);
    };
    std::string sql = "SELECT t.id AS id, t.scientific_name AS nama_ilmiah, t.authorship AS author_nama, t.rank, "
                      "t.kingdom, t.phylum AS filum, t.class AS kelas, t.\"order\" AS ordo, t.family AS famili, "
                      "t.genus, t.specific_epithet AS epitet, t.infraspecific_epithet AS infraspesies, "
                      "t.taxonomic_status AS status_taksonomi, ";
    sql += names("vernacular") + " AS nama_umum, " + names("local") + " AS nama_daerah, " + names("synonym") +
           " AS sinonim, ";
    sql += "t.iucn_category AS iucn, "
           "COALESCE((SELECT s.p106_no || '. ' || s.p106_name FROM taxon_status s WHERE s.taxon_id = t.id), '') "
           "AS dilindungi_p106, "
           "COALESCE((SELECT s.cites_appendix FROM taxon_status s WHERE s.taxon_id = t.id), '') AS cites, "
           "t.powo_id, t.gbif_key, t.author AS penulis, "
           "(SELECT COUNT(*) FROM media_link l JOIN media m ON m.id = l.media_id WHERE l.taxon_id = t.id "
           "AND m.excluded = 0) AS jumlah_media";
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT id, title FROM topic WHERE excluded = 0 ORDER BY sort_order, id", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
        sql += fmt::format(", COALESCE((SELECT plain FROM taxon_topic WHERE taxon_id = t.id AND topic_id = {}), '') "
                           "AS \"{}\"",
                           sqlite3_column_int64(st, 0), reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    }
    sqlite3_finalize(st);
    sql += " FROM taxon t WHERE t.deleted_at IS NULL AND t.excluded = 0 AND t.rank IN "
           "('species', 'subspecies', 'variety', 'form') ORDER BY t.scientific_name COLLATE NOCASE";
    return sql;
}

// The same data files the archive holds, dumped by sqlite3 with TAB
// separators, then packed with Python's zipfile at the same level.
std::string dwca_anchor_script(const std::filesystem::path& db, const std::filesystem::path& work,
                               const std::filesystem::path& zip) {
    const std::string taxa =
        "SELECT id, COALESCE(parent_id, ''), '', trim(scientific_name || ' ' || authorship), authorship, rank, "
        "taxonomic_status, kingdom, phylum, class, \"order\", family, genus, specific_epithet, "
        "infraspecific_epithet, description, '' FROM taxon WHERE deleted_at IS NULL ORDER BY scientific_name "
        "COLLATE NOCASE";
    const std::string vernacular =
        "SELECT a.taxon_id, a.name, CASE a.language WHEN '' THEN 'id' ELSE a.language END, a.region, a.source "
        "FROM alt_name a JOIN taxon t ON t.id = a.taxon_id WHERE t.deleted_at IS NULL AND a.name_type = "
        "'vernacular' ORDER BY t.scientific_name COLLATE NOCASE, a.sort_order, a.id";
    const std::string synonyms =
        "SELECT 'syn-' || a.id, '', a.taxon_id, trim(a.name || ' ' || a.authorship), a.authorship, t.rank, "
        "'synonym', t.kingdom, t.phylum, t.class, t.\"order\", t.family, '', '', '', '', '' FROM alt_name a JOIN "
        "taxon t ON t.id = a.taxon_id WHERE t.deleted_at IS NULL AND a.name_type = 'synonym'";
    const std::string descriptions =
        "SELECT c.taxon_id, replace(c.plain, char(10), ' '), 'general', 'id', t.author, '' FROM taxon_topic c "
        "JOIN taxon t ON t.id = c.taxon_id WHERE t.deleted_at IS NULL AND trim(c.plain) <> '' "
        "ORDER BY t.scientific_name COLLATE NOCASE, c.topic_id";
    const std::string media =
        "SELECT l.taxon_id, 'StillImage', m.mime, 'media/' || m.file_path, m.caption, '', m.creator, m.license, "
        "m.rights_holder, '' FROM media_link l JOIN media m ON m.id = l.media_id JOIN taxon t ON t.id = l.taxon_id "
        "WHERE t.deleted_at IS NULL ORDER BY t.scientific_name COLLATE NOCASE";
    const std::string distribution =
        "SELECT id, 'Global', '', iucn_category FROM taxon WHERE deleted_at IS NULL AND iucn_category <> '' "
        "ORDER BY scientific_name COLLATE NOCASE";
    std::string sh = "set -e\n";
    // The statement goes in by a quoted here-document: the shell reads
    // nothing in it.
    auto dump = [&](const std::string& sql, const std::string& file, bool append = false) {
        sh += fmt::format("sqlite3 -readonly -batch -noheader -separator \"$(printf '\\t')\" '{}' {} '{}' <<'SQL'\n{};\nSQL\n",
                          db.string(), append ? ">>" : ">", (work / file).string(), sql);
    };
    dump(taxa, "taxon.txt");
    dump(synonyms, "taxon.txt", true);
    dump(vernacular, "vernacularname.txt");
    dump(descriptions, "description.txt");
    dump(media, "multimedia.txt");
    dump(distribution, "distribution.txt");
    sh += fmt::format(
        "python3 - <<'PY'\n"
        "import zipfile, os\n"
        "work = '{}'\n"
        "with zipfile.ZipFile('{}', 'w', zipfile.ZIP_DEFLATED, compresslevel={}) as z:\n"
        "    for name in ['taxon.txt', 'vernacularname.txt', 'description.txt', 'multimedia.txt', "
        "'distribution.txt']:\n"
        "        z.write(os.path.join(work, name), name)\n"
        "    z.writestr('meta.xml', '<archive/>' * 300)\n"
        "    z.writestr('eml.xml', '<eml/>' * 300)\n"
        "PY\n",
        work.string(), zip.string(), archive_level());
    return sh;
}

void export_against_anchor(benchmark::State& state, const char* format) {
    auto& b = bench();
    const auto tmp = std::filesystem::temp_directory_path();
    const bool csv = std::string_view(format) == "csv";
    const auto dest = tmp / fmt::format("tk-bench-ours.{}", csv ? "csv" : "zip");
    const auto anchor_out = tmp / fmt::format("tk-bench-anchor.{}", csv ? "csv" : "zip");
    const auto work = tmp / "tk-bench-anchor-files";
    std::filesystem::create_directories(work);
    tk::ExportOptions options = tk::export_options_default();
    options.format = format;
    options.dest = dest.string();
    options.include_glossary = false;
    // The archive's eml.xml carries the export time.
    tk::export_clock_fix(std::chrono::sys_days(std::chrono::year(2026) / 1 / 1));
    // Ours is what the export adds to the process at its highest: the open
    // project (its page cache and mapped pages) is there before it starts.
    double ours_peak = 0, anchor_peak = 0, held = 0;
    std::vector<double> ours_runs, anchor_runs;
    // On a machine shared with builds the CPU time of each side is the
    // steadier figure; it is printed beside the wall clock.
    std::vector<double> ours_cpu, anchor_cpu;
    const auto db = b.folder / "data.sqlite";
    auto run_ours = [&]() -> bool {
        own_peak_reset();
        held = own_rss_mib();
        tk::JobCtx job = tk::job_ctx_new("Ekspor", 1, std::make_shared<tk::SilentJobSink>());
        const double cpu0 = tk_bench::cpu_seconds_self();
        const auto t0 = Clock::now();
        auto r = tk::export_execute(*b.project, options, job);
        const double ours = ms_since(t0);
        ours_cpu.push_back(1000.0 * (tk_bench::cpu_seconds_self() - cpu0));
        if (!r) {
            state.SkipWithError(r.error().text().c_str());
            return false;
        }
        ours_peak = std::max(ours_peak, own_peak_mib() - held);
        ours_runs.push_back(ours);
        return true;
    };
    auto run_anchor = [&]() -> bool {
        ProcessRun anchor;
        if (csv) {
            anchor = process_run({"sqlite3", "-readonly", "-batch", "-csv", "-header", db.string(),
                                  csv_anchor_sql(b.project->connection.handle())},
                                 anchor_out);
        } else {
            std::filesystem::remove(anchor_out);
            anchor = process_run({"sh", "-c", dwca_anchor_script(db, work, anchor_out)});
        }
        if (anchor.status != 0) {
            state.SkipWithError("the anchor failed");
            return false;
        }
        anchor_runs.push_back(anchor.ms);
        anchor_cpu.push_back(anchor.cpu_ms);
        anchor_peak = std::max(anchor_peak, anchor.peak_mib);
        return true;
    };
    for (auto _ : state) {
        const bool ours_first = ours_runs.size() % 2 == 0;
        if (!(ours_first ? run_ours() && run_anchor() : run_anchor() && run_ours())) return;
        state.SetIterationTime(ours_runs.back() / 1000.0);
    }
    // The pairs by their ratio; the middle one is the figure.
    std::vector<size_t> order(ours_runs.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    auto pair_ratio = [&](size_t i) { return anchor_runs[i] > 0 ? ours_runs[i] / anchor_runs[i] : 0; };
    std::ranges::sort(order, {}, pair_ratio);
    const size_t mid = order[order.size() / 2];
    const double ratio = pair_ratio(mid);
    std::string others;
    for (size_t i : order) {
        if (i != mid) others += fmt::format("{}{:.2f}", others.empty() ? "" : ", ", pair_ratio(i));
    }
    tk::export_clock_fix(std::nullopt);
    const std::string same = reference_compare(dest, fmt::format("export.{}", csv ? "csv" : "zip"));
    std::printf("%s, %lld taxa: ours %.0f ms (peak +%.0f MiB over the open project's %.0f MiB), anchor %.0f ms "
                "(peak %.0f MiB), ratio %.2f of the median pair (the others %s); output %s\n",
                csv ? "CSV" : "DwC-A", static_cast<long long>(bench_size()), ours_runs[mid], ours_peak, held,
                anchor_runs[mid], anchor_peak, ratio, others.c_str(), same.c_str());
    std::printf("  CPU of that pair: ours %.0f ms, anchor %.0f ms, ratio %.2f\n", ours_cpu[mid], anchor_cpu[mid],
                anchor_cpu[mid] > 0 ? ours_cpu[mid] / anchor_cpu[mid] : 0);
    state.counters["ours_cpu_ms"] = ours_cpu[mid];
    state.counters["anchor_cpu_ms"] = anchor_cpu[mid];
    state.counters["anchor_ms"] = anchor_runs[mid];
    state.counters["ratio"] = ratio;
    state.counters["peak_mib"] = ours_peak;
    state.counters["anchor_peak_mib"] = anchor_peak;
    state.counters["identical"] = same == "DIFFERENT" ? 0 : 1;
    std::filesystem::remove(dest);
    std::filesystem::remove(anchor_out);
    std::filesystem::remove_all(work);
}

void BM_ExportAnchoredCsv(benchmark::State& state) { export_against_anchor(state, "csv"); }
BENCHMARK(BM_ExportAnchoredCsv)->UseManualTime()->Iterations(tk_bench::repeats(3))->Unit(benchmark::kMillisecond);

void BM_ExportAnchoredDwca(benchmark::State& state) { export_against_anchor(state, "dwca"); }
BENCHMARK(BM_ExportAnchoredDwca)->UseManualTime()->Iterations(tk_bench::repeats(3))->Unit(benchmark::kMillisecond);

}  // namespace
