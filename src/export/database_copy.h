// The cleaned copy of the project database: the whole file compacted into a
// new one, without the trash, the content history, the kept deleted topics,
// the change log and the web-service cache.
#pragma once

#include <filesystem>

#include "db/project_folder.h"
#include "lib/error.h"
#include "lib/json.h"

namespace tk {

// Writes the copy to `dest` and answers {"path": dest}. The copy is built
// under a temporary name beside `dest` and renamed over it only once it is
// complete, so a failed copy leaves whatever was at `dest` untouched. A
// destination that is the open project's own database (or one of its
// companion files, or any file inside the project folder) is refused before
// anything is touched.
Result<OrderedJson> sqlite_export_write(OpenProject& project, const std::filesystem::path& dest);

}  // namespace tk
