// Taking a just-imported item out again when what was to follow its import
// (its link, its credits) failed, so that a failure answered for an item
// leaves nothing of it behind.
#pragma once

#include <filesystem>

#include "db/connection.h"
#include "media/media_import.h"

namespace tk {

// Removes a new item's row, its stored file (unless another row uses it)
// and its preview; a found duplicate is left as it was.
void media_import_undo(db::Connection& conn, const std::filesystem::path& project, const MediaImportOutcome& outcome);

}  // namespace tk
