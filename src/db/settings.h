// Project settings (the key/value table) and the project title built on them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "db/project_folder.h"
#include "lib/error.h"

namespace tk {

// Upserts one pair. Opens no transaction of its own, so it joins the
// caller's. Fails with the engine's error.
Status setting_set(db::Connection& conn, std::string_view key, std::string_view value);

// None when the key has no row.
Result<std::optional<std::string>> setting_get(db::Connection& conn, std::string_view key);

// The setting "project.title" whenever that row exists (an empty value
// included); otherwise the folder's name without its last extension. Never fails.
std::string project_title_get(OpenProject& project);

// The last normal component of a path without its last extension:
// Flora.tanakora gives Flora, Data.2024.tanakora gives Data.2024; a name
// whose only dot is its first character, "..", or one without a dot stays whole.
std::string path_file_stem(const std::filesystem::path& path);

}  // namespace tk
