/*
 * Brings media files into a project and keeps a ledger of the items newly created, so that their
 * files can be deleted again without the database.
 */
#include "import/import_media.h"

#include "media/media_paths.h"
#include "repo/media_reads.h"

namespace tk {

namespace fs = std::filesystem;

Result<MediaImportOutcome> ImportedMedia::import(db::Connection& conn, const fs::path& source) {
    TK_ASSIGN(MediaImportOutcome got, media_file_import(conn, project_, source, std::nullopt));
    // An item the library already had is not recorded, so remove_all leaves its files alone.
    if (got.created) {
        auto row = media_row_load(conn, got.id);
        created_.emplace_back(got.id, row ? row->file_path : std::string());
    }
    return got;
}

void ImportedMedia::remove_all() {
    std::error_code ec;
    for (const auto& [id, rel] : created_) {
        // Errors land in ec and are ignored, so one failed removal does not stop the rest.
        if (auto file = media_file_resolve(project_, rel)) fs::remove(*file, ec);
        fs::remove(thumb_path(project_, id), ec);
        fs::remove(custom_thumb_path(project_, id), ec);
        fs::remove(spectro_path(project_, id), ec);
    }
    created_.clear();
}

std::optional<fs::path> relative_media_path(const std::string& text) {
    if (text.empty() || text.find('\0') != std::string::npos) return std::nullopt;
    fs::path p(text);
    // On Windows "C:x" has a root name without being absolute.
    if (p.is_absolute() || p.has_root_name() || p.has_root_directory()) return std::nullopt;
    for (const auto& part : p) {
        if (part == ".." || part == ".") return std::nullopt;
    }
    return p;
}

}  // namespace tk
