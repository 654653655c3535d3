// Where the export tool may write: inside the user's home folder only, and
// never over anything that exists.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/error.h"

namespace tk {

// HOME, else the user database's home folder; "Folder pengguna tidak
// ditemukan" when neither gives one.
Result<std::filesystem::path> user_home_folder();

// The folder the model named ("" is ~/Downloads, "~/x" is inside home, any
// other text a path as written), resolved and checked to lie inside home.
Result<std::filesystem::path> export_folder_resolve(const std::filesystem::path& home, const std::string& folder);

// The first free "{title}.{ext}", "{title} (2).{ext}", ... in the folder;
// the title with characters file systems refuse turned into blanks.
std::filesystem::path export_output_path(const std::filesystem::path& folder, std::string_view title,
                                         std::string_view extension);

// The file extension of an export format ("" for a site folder), or none
// for a format the export does not know.
std::optional<std::string> export_extension(std::string_view format, bool single);

}  // namespace tk
