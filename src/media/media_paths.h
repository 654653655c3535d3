// Where a media item's files live inside a project folder. Stored paths come
// from the project database, which travels with shared projects and so is
// outside input: every stored path goes through `media_file_resolve`, and a
// path it refuses is treated exactly like a file that is not there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tk {

// The project's `media` folder.
std::filesystem::path media_dir(const std::filesystem::path& project);

// project / "media" / stored path, or none when the stored path is empty,
// absolute, holds a NUL, a backslash or a ".." component, or (after following
// symbolic links of what exists) lands outside the project's `media` folder.
// Does not test whether the file exists.
std::optional<std::filesystem::path> media_file_resolve(const std::filesystem::path& project,
                                                        std::string_view stored_path);

// Files derived from a media item, named after its id in `thumbs`.
std::filesystem::path thumb_path(const std::filesystem::path& project, int64_t id);         // "{}.jpg"
std::filesystem::path custom_thumb_path(const std::filesystem::path& project, int64_t id);  // "{}.custom"
std::filesystem::path spectro_path(const std::filesystem::path& project, int64_t id);       // "{}.spec.jpg"

// A file name's stem and lower-cased extension: the text after the last "."
// is the extension, except for a name without a dot or whose only dot is its
// first character, which is all stem. Invalid UTF-8 is replaced by U+FFFD.
struct FileNameParts {
    std::string stem;
    std::string extension;
};
FileNameParts file_name_parts(const std::filesystem::path& path);


}  // namespace tk
