// The layering of src/ as ARCHITECTURE.md lists it, checked on every
// `#include "area/file.h"` line: a file may include its own layer and the
// layers below it, never one above. A new folder must be given a layer here
// (and in ARCHITECTURE.md) before its first include passes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "support/build_paths.h"

namespace tk {
namespace {

// Lowest first. A folder's files share its layer unless a file is named.
struct LayerEntry {
    std::string_view path;  // "repo" for a folder, "lib/app_state" for one module
    int layer;
};
constexpr LayerEntry kLayers[] = {
    {"lib", 0},  // utilities: errors, JSON, text, preferences, tools, worker pool
    {"names", 1},
    {"html", 1},
    {"db", 2},
    {"repo", 3},
    {"services", 3},
    {"jobs", 4},
    {"lib/app_state", 4},
    {"lib/backup_loop", 4},
    {"lib/project_ops", 4},
    {"lib/project_check", 4},
    {"lib/sample_project", 4},
    {"media", 5},
    {"audio", 5},
    {"export", 5},
    {"import", 5},
    {"occurrences", 5},
    {"online", 5},
    {"taxa", 5},
    {"ai", 6},
    {"mcp", 6},
    {"commands", 7},
    {"shell", 8},
    {"lib/app_run", 9},
    {"main", 9},
    {"cli_main", 9},
    {"desktop_main", 9},
};

// "repo/records.h" or "repo/records.cpp" -> its layer; none for an unknown folder.
std::optional<int> layer_of(std::string_view path) {
    std::string_view module = path.substr(0, path.rfind('.'));
    for (const auto& e : kLayers)
        if (e.path == module) return e.layer;
    std::string_view folder = module.substr(0, module.find('/'));
    for (const auto& e : kLayers)
        if (e.path == folder) return e.layer;
    return std::nullopt;
}

// Why `line`, found in `file` (relative to src/), breaks the layering; none
// when it does not (system headers and includes of tests' support included).
std::optional<std::string> include_break(std::string_view file, std::string_view line) {
    constexpr std::string_view kPrefix = "#include \"";
    if (!line.starts_with(kPrefix)) return std::nullopt;
    std::string_view target = line.substr(kPrefix.size());
    target = target.substr(0, target.find('"'));
    if (target.find('/') == std::string_view::npos) return std::nullopt;
    auto from = layer_of(file);
    auto to = layer_of(target);
    if (!from) return fmt::format("{}: folder has no layer", file);
    if (!to) return fmt::format("{}: includes {}, whose folder has no layer", file, target);
    if (*to > *from) return fmt::format("{} (layer {}) includes {} (layer {}), a higher layer", file, *from, target, *to);
    return std::nullopt;
}

TEST(Architecture, CheckerRefusesUpwardIncludes) {
    struct Case {
        std::string_view file;
        std::string_view line;
        bool breaks;
    } cases[] = {
        {"db/backup.cpp", "#include \"lib/app_state.h\"", true},
        {"repo/records.cpp", "#include \"commands/args.h\"", true},
        {"lib/json.cpp", "#include \"db/connection.h\"", true},
        {"media/uri_scheme.cpp", "#include \"shell/shell.h\"", true},
        {"commands/handler.h", "#include \"lib/app_run.h\"", true},
        {"repo/records.h", "#include \"newfolder/thing.h\"", true},
        {"newfolder/thing.cpp", "#include \"lib/error.h\"", true},
        {"repo/records.h", "#include \"db/connection.h\"", false},
        {"lib/backup_loop.cpp", "#include \"db/backup.h\"", false},
        {"shell/app_setup.cpp", "#include \"lib/backup_loop.h\"", false},
        {"media/export_copy.cpp", "#include \"audio/spectrogram.h\"", false},  // one layer
        {"lib/app_run.cpp", "#include \"shell/shell.h\"", false},
        {"db/repair.cpp", "#include <sqlite3.h>", false},
        {"db/repair.cpp", "#include \"pch.h\"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(include_break(c.file, c.line).has_value(), c.breaks) << c.file << " " << c.line;
}

TEST(Architecture, NoIncludeInSrcRunsUpward) {
    const std::filesystem::path src = tk::testing::source_dir() / "src";
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        const std::string file = entry.path().lexically_relative(src).generic_string();
        if (file == "pch.h") continue;
        ++files;
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line))
            if (auto why = include_break(file, line)) ADD_FAILURE() << *why;
    }
    EXPECT_GT(files, 100) << "the source tree was not found at " << src;
}

}  // namespace
}  // namespace tk
