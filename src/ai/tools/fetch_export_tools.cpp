// The two heavy batch tools: online downloads and exports. Both read and
// check every argument first, so a bad call fails before any job starts;
// the export never overwrites anything and never writes outside the user's
// home folder, whatever folder the model names.
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "ai/tools/tool_arms.h"
#include "ai/tools/tool_export_path.h"
#include "db/settings.h"
#include "export/common/export_options.h"
#include "export/export_dispatch.h"
#include "lib/file_error.h"
#include "lib/unicode.h"
#include "online/remote_fetch.h"
#include "repo/records.h"
#include "repo/taxon_reads.h"

namespace fs = std::filesystem;

namespace tk {

namespace {

// Turns the model's loose arguments into two plain request structs, then hands each to one
// function per feature, which copies it into that feature's own options, starts the job and gives
// back the result as Json. The download path caps the number of taxa and brings the counts into
// range. The export path settles the home folder, the destination folder, the file title and the
// extension first, because the free file name can only be chosen once all of these are known. The
// requests are locals of one call, so the two tools share no state.
struct FetchRequest {
    std::vector<std::string> photo_sources;
    std::vector<std::string> occ_sources;
    std::string country;
    int64_t photos_per_taxon = 0;
    int64_t occ_max = 0;
    bool allow_nc = true;
};

// dest is the full path with the file name, not only the folder. Empty ids mean no id filter is
// set, and single may be true only when ids holds exactly one entry.
struct ExportRequest {
    std::string format;
    fs::path dest;
    std::string template_id;
    std::string title;
    bool single = false;
    std::vector<int64_t> ids;
};

// ---- Calls into the features (one per feature) -----------------------------

// Downloads photos and occurrences under the job "Unduh daring"; answers
// {"failed", "occurrences", "photos"}.
Result<Json> remote_fetch_for_tool(OpenProject& p, const std::vector<int64_t>& ids, const FetchRequest& req) {
    RemoteFetchOpts opts;
    opts.photo_sources = req.photo_sources;
    opts.occ_sources = req.occ_sources;
    opts.country = req.country;
    // The floor of 0 comes before the cast, since a negative int64_t would wrap to a huge unsigned
    // count.
    opts.photos_per_taxon = static_cast<uint64_t>(std::max<int64_t>(req.photos_per_taxon, 0));
    opts.occ_max = static_cast<uint64_t>(std::max<int64_t>(req.occ_max, 0));
    opts.allow_nc = req.allow_nc;
    JobCtx job = ai_job_start("Unduh daring");
    TK_ASSIGN(OrderedJson result, remote_fetch_run(p, ids, opts, job));
    return json_sorted(result);
}

// Runs the export under the job "Ekspor"; answers the export's result.
Result<Json> export_for_tool(OpenProject& p, const ExportRequest& req) {
    ExportOptions options = export_options_default();
    options.format = req.format;
    options.dest = req.dest.string();
    options.template_id = req.template_id;
    options.title = req.title;
    options.single = req.single;
    if (!req.ids.empty()) options.query.ids = req.ids;
    JobCtx job = ai_job_start(export_job_label(req.format));
    TK_ASSIGN(OrderedJson result, export_execute(p, options, job));
    return json_sorted(result);
}

// ---------------------------------------------------------------------------

int64_t bounded_count(std::optional<int64_t> v, int64_t hi, int64_t dflt) {
    // Missing and negative values take the default, but 0 counts as a real value and is raised to
    // 1. With hi 20 and default 6, -3 gives 6, 0 gives 1 and 50 gives 20.
    if (!v || *v < 0) return dflt;
    return std::clamp<int64_t>(*v, 1, hi);
}

}  // namespace

Result<fs::path> user_home_folder() {
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
    // getpwuid returns storage that a later call may overwrite, so pw_dir is copied into a path
    // straight away.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return fs::path(pw->pw_dir);
    return fail("Folder pengguna tidak ditemukan");
}

namespace {

// A folder that is not there is said in so many words; the system's text
// adds nothing to that. Other reasons are said in ours, or in the system's
// where we have none.
Error folder_unusable(const fs::path& written, const std::error_code& ec) {
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory)
        return Error(fmt::format("Folder tidak ditemukan: {}", written.string()));
    return Error(fmt::format("Folder {} tidak dapat dibuka: {}", written.string(), file_reason(ec.value()).message()));
}

}  // namespace

// The folder may be empty, start with "~/" or be written out; a relative one is resolved against
// the process's working directory. The written form proves nothing: "~//etc" becomes "/etc",
// because joining an absolute path replaces the left side. Only the comparison at the end decides.
Result<fs::path> export_folder_resolve(const fs::path& home, const std::string& folder) {
    fs::path written;
    if (folder.empty()) written = home / "Downloads";
    else if (folder.size() >= 2 && folder.starts_with("~/")) written = home / folder.substr(2);
    else written = folder;
    std::error_code ec;
    // canonical follows symlinks and removes "..", so the comparison below sees the real location.
    // It also fails on a path that does not exist, so no folder is created here.
    fs::path resolved = fs::canonical(written, ec);
    if (ec) return fail(folder_unusable(written, ec));
    const Error outside(
        fmt::format("Folder tujuan harus folder yang ada di dalam folder pengguna ({})", home.string()));
    if (!fs::is_directory(resolved, ec)) return fail(outside);
    // Home must be resolved too: if it is itself a symlink, its unresolved parts would not match
    // those of the resolved folder.
    fs::path home_resolved = fs::canonical(home, ec);
    if (ec) return fail(folder_unusable(home, ec));
    // Compares whole path components, so /home/ana2 does not pass for /home/ana as it would with a
    // string prefix. Home itself is accepted; a path shorter than home runs out first and is
    // refused.
    auto r = resolved.begin();
    for (auto h = home_resolved.begin(); h != home_resolved.end(); ++h, ++r)
        if (r == resolved.end() || *r != *h) return fail(outside);
    return resolved;
}

// Replaces characters that file names cannot carry everywhere with spaces and joins the words with
// single spaces: "Flora: Jawa/Bali" becomes "Flora Jawa Bali". Dropping the slashes also keeps the
// title from adding path levels below the folder.
fs::path export_output_path(const fs::path& folder, std::string_view title, std::string_view extension) {
    std::string cleaned;
    for (char c : title) cleaned += std::string_view("\"*/:<>?\\|").find(c) == std::string_view::npos ? c : ' ';
    std::string words;
    size_t i = 0;
    while (i < cleaned.size()) {
        while (i < cleaned.size() && std::isspace(static_cast<unsigned char>(cleaned[i]))) ++i;
        size_t start = i;
        while (i < cleaned.size() && !std::isspace(static_cast<unsigned char>(cleaned[i]))) ++i;
        if (i > start) {
            if (!words.empty()) words += ' ';
            words.append(cleaned, start, i - start);
        }
    }
    if (words.empty()) words = "Ekspor";
    // Numbering starts at 2 and goes before the extension: "Ekspor.pdf", then "Ekspor (2).pdf".
    for (int n = 1;; ++n) {
        std::string name = n == 1 ? words : fmt::format("{} ({})", words, n);
        if (!extension.empty()) name = fmt::format("{}.{}", name, extension);
        fs::path candidate = folder / name;
        std::error_code ec;
        // symlink_status does not follow links, so a dangling symlink counts as a taken name.
        if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
    }
}

std::optional<std::string> export_extension(std::string_view format, bool single) {
    const auto writers = export_writers();
    const auto w = std::ranges::find(writers, format, &ExportWriter::format);
    if (w == writers.end()) return std::nullopt;
    // A site is a folder, one taxon's page a single file.
    if (single && w->target == "folder") return std::string("html");
    return std::string(w->ext);
}

Result<Json> tool_unduh_foto_okurensi(OpenProject& p, const Json& args) {
    std::vector<int64_t> ids = arg_entity_ids(args);
    if (ids.empty()) return fail("entitas_ids wajib diisi");
    if (ids.size() > 20)
        return fail(fmt::format("Maksimum 20 entitas per panggilan ({} diminta) — bagi menjadi beberapa panggilan",
                                ids.size()));
    FetchRequest req;
    // With foto off, the source list stays empty and the count stays 0.
    if (arg_flag(args, "foto", true)) {
        req.photo_sources = arg_text_list(args, "sumber_foto", {"inat", "gbif", "commons"});
        req.photos_per_taxon = bounded_count(arg_int_optional(args, "foto_per_entitas"), 20, 6);
    }
    if (arg_flag(args, "okurensi", true)) req.occ_sources = arg_text_list(args, "sumber_okurensi", {"gbif", "inat"});
    req.occ_max = bounded_count(arg_int_optional(args, "okurensi_maks"), 5000, 300);
    req.country = ascii_upper(arg_text(args, "negara"));
    req.allow_nc = arg_flag(args, "izinkan_nc", true);
    return remote_fetch_for_tool(p, ids, req);
}

Result<Json> tool_ekspor(OpenProject& p, const Json& args) {
    ExportRequest req;
    req.format = arg_text(args, "format");
    req.ids = arg_entity_ids(args);
    // One id alone is not enough: any format besides these three still goes through the ordinary
    // export.
    req.single = req.ids.size() == 1 && (req.format == "pdf" || req.format == "docx" || req.format == "html");
    TK_ASSIGN(fs::path home, user_home_folder());
    TK_ASSIGN(fs::path folder, export_folder_resolve(home, arg_text(args, "folder")));
    std::string judul = arg_text(args, "judul");
    std::string project_title = project_title_get(p);
    std::string file_title;
    // A single page is named after its taxon even when judul is given; judul then only sets the
    // title inside the request.
    if (req.single) {
        TK_ASSIGN(Taxon t, taxon_load(p.connection, req.ids.front()));
        file_title = t.scientific_name;
    } else {
        file_title = judul.empty() ? project_title : judul;
    }
    std::optional<std::string> extension = export_extension(req.format, req.single);
    if (!extension) return fail(fmt::format("Format ekspor tidak dikenal: {}", req.format));
    req.dest = export_output_path(folder, file_title, *extension);
    req.template_id = arg_text(args, "template");
    if (req.template_id.empty()) req.template_id = "modern";
    req.title = judul.empty() ? project_title : judul;
    TK_ASSIGN(Json result, export_for_tool(p, req));
    return Json{{"hasil", std::move(result)}, {"jalur", req.dest.string()}, {"ok", true}};
}

}  // namespace tk
