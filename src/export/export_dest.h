// Guards on where an export may write: a destination that is the open
// project's own database (or its journal files) would be truncated or
// deleted by the writer, losing the project.
#pragma once

#include <filesystem>

#include "db/project_folder.h"
#include "lib/error.h"

namespace tk {

// True when `dest`, by any name (relative, with "..", through a link), is
// the project's data.sqlite or one of its -wal, -shm and -journal files.
bool export_dest_is_project_database(OpenProject& project, const std::filesystem::path& dest);

// True when `dest` lies anywhere inside the project folder.
bool export_dest_in_project(OpenProject& project, const std::filesystem::path& dest);

// Fails with "Tujuan ekspor tidak boleh basis data proyek yang terbuka: {}"
// for the project's database files.
Status export_dest_check(OpenProject& project, const std::filesystem::path& dest);

}  // namespace tk
