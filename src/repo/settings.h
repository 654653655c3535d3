// Project settings (the key/value table) and the project title built on them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "db/project_folder.h"
#include "lib/error.h"

namespace tk {

// None when the key has no row.
Result<std::optional<std::string>> setting_get(db::Connection& conn, std::string_view key);

// The setting "project.title" whenever that row exists (an empty value
// included); otherwise the folder's name without its last extension. Never fails.
std::string project_title_get(OpenProject& project);

}  // namespace tk
