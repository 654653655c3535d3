// The media library's operations over rows and files together: removing
// items with their stored files and previews, finding stored files that have
// gone, and turning a bulk edit's fields into column assignments.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "db/project_folder.h"
#include "lib/error.h"
#include "lib/json.h"
#include "repo/media_reads.h"
#include "repo/media_writes.h"

namespace tk {

// Deletes the items (unknown ids are skipped), each item's stored file when
// no other row uses it, and its previews; logs one entry "{} media dihapus"
// and answers the count. The rows go in one transaction and the files only
// after it commits, so a failure deletes nothing. Files are only touched
// inside the project's media folder.
Result<int64_t> media_remove(OpenProject& project, const std::vector<int64_t>& ids);

// Items whose stored file is not there (or whose stored path is refused).
Result<std::vector<IdText>> media_missing_list(OpenProject& project);

// The fields of a bulk edit, keys in byte order, checked before anything is
// written: "Kolom media tidak dikenal: {}" for a key outside the table,
// "Nilai tidak valid untuk {}" for a value the key does not take.
Result<std::vector<MediaBulkAssignment>> media_bulk_fields_decode(const Json& fields);

// The item's file inside the project (existing or not), or the refusal of a
// stored path that leaves the media folder.
Result<std::filesystem::path> media_abs_path_of(OpenProject& project, int64_t id);

}  // namespace tk
