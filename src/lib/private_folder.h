// Folders a run makes for itself (a download, a page being built, a package
// being unpacked): created in one step by the system under a name nobody
// else can have chosen, so no other process or planted link waits there.
#pragma once

#include <filesystem>
#include <string_view>

#include "lib/error.h"

namespace tk {

// A new, empty folder "{prefix}XXXXXX" inside `parent` (made with its
// parents first). Fails with the system's reason.
Result<std::filesystem::path> private_folder_make(const std::filesystem::path& parent, std::string_view prefix);

}  // namespace tk
