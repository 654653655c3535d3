// The layering of src/ as ARCHITECTURE.md lists it. Every folder of src/
// has one layer; a file may include its own layer and the layers below it,
// never one above, and the folders' include graph has no cycle, so each
// layer's library links only the ones below it. A new folder must be given
// a layer here (and in ARCHITECTURE.md) before its first include passes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "support/build_paths.h"

namespace tk {
namespace {

// Lowest first. The folder is the first component of a path under src/;
// "" holds the programs' entries (src/main.cpp and its two siblings).
struct FolderLayer {
    std::string_view folder;
    int layer;
};
constexpr FolderLayer kFolders[] = {
    {"lib", 0},  // the ground: errors, JSON, text, preferences, tools, worker pool
    {"names", 1},
    {"html", 1},
    {"geo", 1},
    {"image", 1},
    {"db", 2},
    {"repo", 3},
    {"services", 4},
    {"status", 4},
    {"app", 5},
    {"jobs", 5},
    {"taxa", 6},
    {"media", 6},
    {"audio", 6},
    {"export", 6},
    {"import", 6},
    {"occurrences", 6},
    {"online", 6},
    {"ai", 7},
    {"mcp", 7},
    {"cli", 7},
    {"commands", 8},
    {"shell", 9},
    {"start", 10},
    {"", 10},
};

// "repo/records.cpp" -> "repo", "export/site/autolink.h" -> "export", "main.cpp" -> "".
std::string_view folder_of(std::string_view path) {
    const size_t slash = path.find('/');
    return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
}

std::optional<int> layer_of(std::string_view folder) {
    for (const auto& e : kFolders)
        if (e.folder == folder) return e.layer;
    return std::nullopt;
}

// The target of `#include "area/file.h"`; none for a system header or a
// header of the same folder written without its folder (pch.h, generated).
std::optional<std::string_view> include_target(std::string_view line) {
    constexpr std::string_view kPrefix = "#include \"";
    if (!line.starts_with(kPrefix)) return std::nullopt;
    std::string_view target = line.substr(kPrefix.size());
    target = target.substr(0, target.find('"'));
    if (target.find('/') == std::string_view::npos) return std::nullopt;
    return target;
}

// One include between two folders, with the first line that makes it.
struct FolderEdge {
    std::string from;
    std::string to;
    std::string example;  // "file: #include ..."
};

// Why the include graph breaks the layering: an unknown folder, an edge to
// a higher layer, or a cycle between folders. Empty when it holds.
std::vector<std::string> graph_breaks(const std::vector<FolderEdge>& edges) {
    std::vector<std::string> out;
    std::map<std::string, std::map<std::string, std::string>> next;  // ordered, so reports are stable
    for (const auto& e : edges) {
        if (e.from == e.to) continue;
        const auto from = layer_of(e.from);
        const auto to = layer_of(e.to);
        if (!from) {
            out.push_back(fmt::format("folder `{}` has no layer ({})", e.from, e.example));
            continue;
        }
        if (!to) {
            out.push_back(fmt::format("{} includes folder `{}`, which has no layer", e.example, e.to));
            continue;
        }
        if (*to > *from)
            out.push_back(fmt::format("{} (layer {}) includes a higher layer ({})", e.example, *from, *to));
        next[e.from].emplace(e.to, e.example);
    }
    // Depth-first walk; reaching a folder that is still on the path closes a cycle.
    std::map<std::string, int> state;  // 0 unseen, 1 on the path, 2 done
    std::vector<std::string> path;
    std::set<std::string> reported;
    auto walk = [&](auto&& self, const std::string& folder) -> void {
        state[folder] = 1;
        path.push_back(folder);
        for (const auto& [to, example] : next[folder]) {
            if (state[to] == 1) {
                std::string cycle;
                bool in = false;
                for (const auto& f : path) {
                    in = in || f == to;
                    if (in) cycle += f + " -> ";
                }
                cycle += to;
                if (reported.insert(cycle).second)
                    out.push_back(fmt::format("folders include each other: {} (closed by {})", cycle, example));
            } else if (state[to] == 0) {
                self(self, to);
            }
        }
        path.pop_back();
        state[folder] = 2;
    };
    for (const auto& [folder, _] : next)
        if (state[folder] == 0) walk(walk, folder);
    return out;
}

std::vector<FolderEdge> edges_of(std::initializer_list<std::pair<std::string_view, std::string_view>> includes) {
    std::vector<FolderEdge> out;
    for (const auto& [file, line] : includes)
        if (auto target = include_target(line))
            out.push_back({std::string(folder_of(file)), std::string(folder_of(*target)),
                           fmt::format("{}: {}", file, line)});
    return out;
}

TEST(Architecture, GraphCheckerFindsUpwardEdgesUnknownFoldersAndCycles) {
    struct Case {
        std::string_view what;
        std::vector<FolderEdge> edges;
        std::vector<std::string_view> found;  // a part of each expected finding, in order
    } cases[] = {
        {"downward and same-folder includes",
         edges_of({{"repo/records.h", "#include \"db/connection.h\""},
                   {"app/backup_loop.cpp", "#include \"db/backup.h\""},
                   {"shell/app_setup.cpp", "#include \"app/backup_loop.h\""},
                   {"start/app_run.cpp", "#include \"shell/shell.h\""},
                   {"main.cpp", "#include \"cli/cli.h\""},
                   {"export/site/site_export.cpp", "#include \"export/common/export_bundle.h\""},
                   {"db/repair.cpp", "#include <sqlite3.h>"},
                   {"db/repair.cpp", "#include \"pch.h\""}}),
         {}},
        {"an include of a higher layer",
         edges_of({{"db/backup.cpp", "#include \"app/app_state.h\""}}),
         {"db/backup.cpp: #include \"app/app_state.h\" (layer 2) includes a higher layer (5)"}},
        {"the ground includes nothing above it",
         edges_of({{"lib/json.cpp", "#include \"db/connection.h\""}}),
         {"(layer 0) includes a higher layer (2)"}},
        {"unknown folders, either side",
         edges_of({{"repo/records.h", "#include \"newfolder/thing.h\""},
                   {"newfolder/thing.cpp", "#include \"lib/error.h\""}}),
         {"which has no layer", "folder `newfolder` has no layer"}},
        {"two folders of one layer including each other",
         edges_of({{"media/thumbnails.cpp", "#include \"audio/spectrogram.h\""},
                   {"audio/spectrogram.cpp", "#include \"media/image_codec.h\""}}),
         {"folders include each other: audio -> media -> audio"}},
        {"a longer cycle inside one layer",
         edges_of({{"taxa/a.cpp", "#include \"import/b.h\""},
                   {"import/b.cpp", "#include \"export/c.h\""},
                   {"export/c.cpp", "#include \"taxa/d.h\""}}),
         {"export -> taxa -> import -> export"}},
    };
    for (const auto& c : cases) {
        const auto found = graph_breaks(c.edges);
        ASSERT_EQ(found.size(), c.found.size()) << c.what << ": " << fmt::format("{}", fmt::join(found, " | "));
        for (size_t i = 0; i < found.size(); ++i)
            EXPECT_NE(found[i].find(c.found[i]), std::string::npos) << c.what << ": " << found[i];
    }
}

TEST(Architecture, FoldersOfSrcIncludeDownwardWithoutCycles) {
    const std::filesystem::path src = tk::testing::source_dir() / "src";
    int files = 0;
    std::vector<FolderEdge> edges;
    std::set<std::pair<std::string, std::string>> seen;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        const std::string file = entry.path().lexically_relative(src).generic_string();
        if (file == "pch.h") continue;
        ++files;
        const std::string from(folder_of(file));
        if (!layer_of(from)) ADD_FAILURE() << "folder `" << from << "` of " << file << " has no layer";
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            const auto target = include_target(line);
            if (!target) continue;
            const std::string to(folder_of(*target));
            // Each upward include is reported; a cycle needs one example per edge.
            const bool upward = layer_of(from) && layer_of(to) && *layer_of(to) > *layer_of(from);
            if (upward || !layer_of(to) || seen.emplace(from, to).second)
                edges.push_back({from, to, fmt::format("{}: {}", file, line)});
        }
    }
    EXPECT_GT(files, 100) << "the source tree was not found at " << src;
    for (const auto& why : graph_breaks(edges)) ADD_FAILURE() << why;
}

}  // namespace
}  // namespace tk
