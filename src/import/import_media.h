// Media an import brings into the library. A file is copied into the
// project's media folder before its row is written, so an import that is
// rolled back would leave copies that no row names; the ledger remembers
// what this import created and removes those files again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/project_folder.h"
#include "lib/error.h"
#include "media/media_import.h"

namespace tk {

class ImportedMedia {
public:
    explicit ImportedMedia(const std::filesystem::path& project) : project_(project) {}
    // media_file_import, remembering the files of a new item.
    Result<MediaImportOutcome> import(db::Connection& conn, const std::filesystem::path& source);
    // Removes the copies and previews of every item this import created.
    void remove_all();

private:
    std::filesystem::path project_;
    std::vector<std::pair<int64_t, std::string>> created_;  // id, stored path
};

// A relative path of ordinary name components only (no root, no "..",
// no "."-only trick); none for anything else.
std::optional<std::filesystem::path> relative_media_path(const std::string& text);

}  // namespace tk
