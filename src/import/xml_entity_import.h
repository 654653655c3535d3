// The per-entity XML dialect: `Entity` elements with their `Topic`s and
// media `Item`s, one or more per file, in a folder tree that also holds the
// media files. Creates the taxa the project lacks, writes topic contents,
// imports and links media, then links parents by name. One transaction.
#pragma once

#include <filesystem>
#include <vector>

#include "db/project_folder.h"
#include "jobs/job.h"
#include "lib/error.h"
#include "lib/json.h"

namespace tk {

// The files below the folder whose extension is "xml" in any letter case,
// sorted by path. Linked folders are followed, each real folder once, so a
// link back up the tree ends. An unreadable folder gives nothing.
std::vector<std::filesystem::path> xml_files_list(const std::filesystem::path& folder);

// A folder (all its XML files) or one file. Answers {created, media,
// missingMedia, updated}. Files that are not well-formed are skipped whole.
Result<OrderedJson> xml_entity_folder_import(OpenProject& project, const std::filesystem::path& path, JobCtx& ctx);

}  // namespace tk
