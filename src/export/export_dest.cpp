/*
 * Compares an export destination with the open project's paths after bringing both to one absolute
 * form with links followed, so that another spelling of the same place still matches.
 */
#include "export/export_dest.h"

#include <fmt/format.h>

namespace tk {

namespace {

// The destination need not exist yet: weakly_canonical follows links in the part that exists and
// normalises the rest. On a filesystem error the answer falls back to a lexical path, or to the
// input itself.
std::filesystem::path resolved(const std::filesystem::path& p) {
    std::error_code ec;
    auto abs = std::filesystem::absolute(p, ec);
    if (ec) return p;
    auto canon = std::filesystem::weakly_canonical(abs, ec);
    return ec ? abs.lexically_normal() : canon;
}

}  // namespace

bool export_dest_is_project_database(OpenProject& project, const std::filesystem::path& dest) {
    const auto target = resolved(dest);
    const auto db = resolved(project.path) / kDatabaseFileName;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        std::filesystem::path companion = db;
        companion += suffix;
        std::error_code ec;
        // Comparing the paths covers a journal file that is not on disk at this moment. equivalent
        // adds other names of one existing file, such as a hard link, and answers false when it
        // fails.
        if (target == companion || std::filesystem::equivalent(dest, companion, ec)) return true;
    }
    return false;
}

// Compares whole path components, not characters: with the folder /a/proj, the file /a/proj2/x
// differs at "proj2" and is outside, though the strings share a prefix.
bool export_dest_in_project(OpenProject& project, const std::filesystem::path& dest) {
    const auto file = resolved(dest);
    const auto folder = resolved(project.path);
    auto f = file.begin();
    for (auto it = folder.begin(); it != folder.end(); ++it, ++f) {
        if (it->empty() && std::next(it) == folder.end()) break;  // trailing separator
        if (f == file.end() || *f != *it) return false;
    }
    // Nothing left after the folder's components means that dest is the folder itself, which does
    // not count as inside.
    return f != file.end();
}

Status export_dest_check(OpenProject& project, const std::filesystem::path& dest) {
    if (export_dest_is_project_database(project, dest))
        return fail(fmt::format("Tujuan ekspor tidak boleh basis data proyek yang terbuka: {}", dest.string()));
    return {};
}

}  // namespace tk
