/*
 * Builds the paths of an item's stored file and previews, and splits file names. Stored paths are
 * checked twice: first as text, then after symbolic links are followed on disk. The preview paths
 * need no such check, being built from a numeric id.
 */
#include "media/media_paths.h"

#include <system_error>

#include <fmt/format.h>

#include "lib/unicode.h"

namespace tk {

namespace fs = std::filesystem;

fs::path media_dir(const fs::path& project) { return project / "media"; }

namespace {

// True when `inner` equals `outer` or lies below it, both already normalised.
bool lies_within(const fs::path& inner, const fs::path& outer) {
    // Compares whole components, so "/p/media2" is not within "/p/media", though a plain text
    // prefix test would accept it.
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;  // the trailing empty element of "a/b/"
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

}  // namespace

std::optional<fs::path> media_file_resolve(const fs::path& project, std::string_view stored) {
    if (stored.empty()) return std::nullopt;
    if (stored.find('\0') != std::string_view::npos) return std::nullopt;
    if (stored.find('\\') != std::string_view::npos) return std::nullopt;
    fs::path rel{std::string(stored)};
    // Joining a rooted path with / would replace the base folder instead of extending it.
    if (rel.is_absolute() || rel.has_root_name() || rel.has_root_directory()) return std::nullopt;
    for (const auto& part : rel)
        if (part == "..") return std::nullopt;

    fs::path base = media_dir(project);
    fs::path full = base / rel;
    // Symbolic links inside the folder could still point out of it.
    std::error_code ec;
    // weakly_canonical also works when the tail does not exist, so a missing file still resolves.
    // The base is resolved too, as the project itself may lie behind a link.
    fs::path real_base = fs::weakly_canonical(base, ec);
    if (ec) return std::nullopt;
    fs::path real_full = fs::weakly_canonical(full, ec);
    if (ec) return std::nullopt;
    // Equality is refused because a stored "." would name the media folder itself.
    if (!lies_within(real_full, real_base) || real_full == real_base) return std::nullopt;
    // The unresolved path is returned, so removing it deletes a link rather than the link's
    // target.
    return full;
}

fs::path thumb_path(const fs::path& project, int64_t id) { return project / "thumbs" / fmt::format("{}.jpg", id); }
fs::path custom_thumb_path(const fs::path& project, int64_t id) {
    return project / "thumbs" / fmt::format("{}.custom", id);
}
fs::path spectro_path(const fs::path& project, int64_t id) {
    return project / "thumbs" / fmt::format("{}.spec.jpg", id);
}

FileNameParts file_name_parts(const fs::path& path) {
    std::string name = utf8_lossy(path.filename().string());
    // Only the last dot splits: "a.tar.GZ" gives "a.tar" and "gz".
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {name, ""};
    return {name.substr(0, dot), utf8_lower(name.substr(dot + 1))};
}

}  // namespace tk
