// The layering of src/ as cmake/layers.txt lists it, the one list the build
// makes its libraries from. Every folder of src/ has one layer, and so does
// each of its sub-folders; a file may include its own layer and the layers
// below it, never one above, and the include graph between folders, every
// sub-folder a node of its own, has no cycle. So each layer's library links
// only the ones below it, and a folder and its sub-folder cannot lean on
// each other either. ARCHITECTURE.md's table is held to the same list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "support/build_paths.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

// One line of the layer list: a library and the folders of src/ in it.
struct Layer {
    std::string library;
    std::vector<std::string> folders;
    bool operator==(const Layer&) const = default;
};

struct LayerList {
    std::vector<Layer> layers;        // lowest first; the index is the layer
    std::vector<std::string> faults;  // lines the list cannot be read by
};

std::vector<std::string> words_of(std::string_view line) {
    std::vector<std::string> out;
    std::istringstream in{std::string(line)};
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

LayerList parse_layers(const std::string& text) {
    LayerList out;
    std::map<std::string, std::string> owner;  // folder -> its library, to find one listed twice
    std::istringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (line.starts_with('#')) continue;
        auto words = words_of(line);
        if (words.empty()) continue;
        if (words.size() < 2) {
            out.faults.push_back(fmt::format("line {}: `{}` has no folder", number, words[0]));
            continue;
        }
        Layer layer{words[0], {words.begin() + 1, words.end()}};
        for (const auto& folder : layer.folders) {
            // A sub-folder goes with its folder, and its place among them is
            // the include graph's to check, so the list names top folders only.
            if (folder.find('/') != std::string::npos)
                out.faults.push_back(fmt::format("line {}: `{}` is not a folder of src/ itself", number, folder));
            else if (auto [it, fresh] = owner.emplace(folder, layer.library); !fresh)
                out.faults.push_back(fmt::format("line {}: `{}` is in `{}` already", number, folder, it->second));
        }
        out.layers.push_back(std::move(layer));
    }
    if (out.layers.empty()) out.faults.push_back("the list names no layer");
    return out;
}

// The folder of a path under src/, sub-folders kept: "repo/records.cpp" ->
// "repo", "export/site/autolink.h" -> "export/site", "main.cpp" -> "".
std::string_view folder_of(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
}

// A folder takes the layer of its top folder; "" (the programs' entries)
// the top layer.
std::optional<int> layer_of(const std::vector<Layer>& layers, std::string_view folder) {
    if (folder.empty()) return static_cast<int>(layers.size()) - 1;
    const std::string_view top = folder.substr(0, folder.find('/'));
    for (size_t i = 0; i < layers.size(); ++i)
        for (const auto& f : layers[i].folders)
            if (f == top) return static_cast<int>(i);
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
std::vector<std::string> graph_breaks(const std::vector<Layer>& layers, const std::vector<FolderEdge>& edges) {
    std::vector<std::string> out;
    std::map<std::string, std::map<std::string, std::string>> next;  // ordered, so reports are stable
    for (const auto& e : edges) {
        if (e.from == e.to) continue;
        const auto from = layer_of(layers, e.from);
        const auto to = layer_of(layers, e.to);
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

// The includes between folders of a source tree: each edge once with its
// first example, each upward one every time so that all are reported.
struct TreeIncludes {
    int files = 0;
    std::set<std::string> folders;  // every folder holding a source, "" for src/ itself
    std::vector<FolderEdge> edges;
};

TreeIncludes tree_includes(const std::vector<Layer>& layers, const std::filesystem::path& src) {
    TreeIncludes out;
    // In path order, so that reports come out the same on every file system.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        files.push_back(entry.path().lexically_relative(src).generic_string());
    }
    std::sort(files.begin(), files.end());
    std::set<std::pair<std::string, std::string>> seen;
    for (const auto& file : files) {
        if (file == "pch.h") continue;
        ++out.files;
        const std::string from(folder_of(file));
        out.folders.insert(from);
        std::ifstream in(src / file);
        for (std::string line; std::getline(in, line);) {
            const auto target = include_target(line);
            if (!target) continue;
            const std::string to(folder_of(*target));
            const auto from_layer = layer_of(layers, from);
            const auto to_layer = layer_of(layers, to);
            const bool upward = from_layer && to_layer && *to_layer > *from_layer;
            if (upward || !to_layer || seen.emplace(from, to).second)
                out.edges.push_back({from, to, fmt::format("{}: {}", file, line)});
        }
    }
    return out;
}

// The layer table of ARCHITECTURE.md: its rows "| 3 | `repo` | `tk_repo` |
// ...", the folders being the names in backticks of the second cell and the
// library the first name in backticks of the third.
std::vector<std::string> backticked(std::string_view cell) {
    std::vector<std::string> out;
    for (size_t open = cell.find('`'); open != std::string_view::npos; open = cell.find('`', open)) {
        const size_t close = cell.find('`', open + 1);
        if (close == std::string_view::npos) break;
        out.emplace_back(cell.substr(open + 1, close - open - 1));
        open = close + 1;
    }
    return out;
}

std::vector<Layer> table_layers(const std::string& markdown) {
    std::vector<Layer> out;
    std::istringstream in(markdown);
    bool in_section = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("## ")) in_section = line == "## Layers";
        if (!in_section || line.size() < 3 || !line.starts_with("| ") ||
            !std::isdigit(static_cast<unsigned char>(line[2])))
            continue;
        std::vector<std::string_view> cells;
        std::string_view rest(line);
        for (size_t bar = rest.find('|'); bar != std::string_view::npos; bar = rest.find('|')) {
            rest.remove_prefix(bar + 1);
            cells.push_back(rest.substr(0, rest.find('|')));
        }
        if (cells.size() < 3) continue;
        const auto libraries = backticked(cells[2]);
        out.push_back({libraries.empty() ? std::string{} : libraries[0], backticked(cells[1])});
    }
    return out;
}

// How the table differs from the list, row by row; empty when it names the
// same layers with the same folders in the same order.
std::vector<std::string> table_differences(const std::vector<Layer>& list, const std::vector<Layer>& table) {
    std::vector<std::string> out;
    auto show = [](const Layer& l) { return fmt::format("`{}`: {}", l.library, fmt::join(l.folders, " ")); };
    for (size_t i = 0; i < std::max(list.size(), table.size()); ++i) {
        if (i >= table.size()) out.push_back(fmt::format("layer {} ({}) has no row in the table", i, show(list[i])));
        else if (i >= list.size())
            out.push_back(fmt::format("the table's row {} ({}) is no layer of the list", i, show(table[i])));
        else if (list[i] != table[i])
            out.push_back(fmt::format("layer {}: the list has {}, the table {}", i, show(list[i]), show(table[i])));
    }
    return out;
}

std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const std::vector<Layer>& project_layers() {
    static const LayerList list = parse_layers(read_text(tk::testing::source_dir() / "cmake" / "layers.txt"));
    for (const auto& fault : list.faults) ADD_FAILURE() << "cmake/layers.txt: " << fault;
    return list.layers;
}

TEST(Architecture, LayerListReportsLinesItCannotUse) {
    struct Case {
        std::string_view what;
        std::string text;
        std::vector<std::string_view> found;  // a part of each expected fault, in order
    } cases[] = {
        {"comments and blank lines around layers", "# lowest first\n\ntk_lib lib\ntk_db db  repo\n", {}},
        {"a library without a folder", "tk_lib lib\ntk_db\n", {"line 2: `tk_db` has no folder"}},
        {"a folder in two layers", "tk_lib lib\ntk_db db lib\n", {"line 2: `lib` is in `tk_lib` already"}},
        {"a sub-folder named on its own",
         "tk_lib lib\ntk_x export/site\n",
         {"line 2: `export/site` is not a folder of src/ itself"}},
        {"nothing but comments", "# none\n", {"names no layer"}},
    };
    for (const auto& c : cases) {
        const auto found = parse_layers(c.text).faults;
        ASSERT_EQ(found.size(), c.found.size()) << c.what << ": " << fmt::format("{}", fmt::join(found, " | "));
        for (size_t i = 0; i < found.size(); ++i)
            EXPECT_NE(found[i].find(c.found[i]), std::string::npos) << c.what << ": " << found[i];
    }
    const auto ok = parse_layers("tk_lib lib\ntk_db db  repo\n").layers;
    EXPECT_EQ(ok, (std::vector<Layer>{{"tk_lib", {"lib"}}, {"tk_db", {"db", "repo"}}}));
}

std::vector<FolderEdge> edges_of(const std::vector<Layer>& layers,
                                 std::initializer_list<std::pair<std::string, std::string>> files) {
    tk::testing::TempDir src;
    for (const auto& [file, text] : files) tk::testing::write_file(src / file, text);
    return tree_includes(layers, src.path()).edges;
}

TEST(Architecture, GraphCheckerFindsUpwardEdgesUnknownFoldersAndCycles) {
    const auto layers = parse_layers(
                            "tk_lib lib\n"
                            "tk_db db\n"
                            "tk_app app\n"
                            "tk_features taxa media audio export import\n"
                            "tk_front ai cli\n"
                            "tk_start start\n")
                            .layers;
    struct Case {
        std::string_view what;
        std::vector<FolderEdge> edges;
        std::vector<std::string_view> found;  // a part of each expected finding, in order
    } cases[] = {
        {"downward and same-folder includes",
         edges_of(layers, {{"app/backup_loop.cpp", "#include \"db/backup.h\"\n#include \"app/backup_loop.h\"\n"},
                           {"start/app_run.cpp", "#include \"app/backup_loop.h\"\n"},
                           {"main.cpp", "#include \"cli/cli.h\"\n"},
                           {"db/repair.cpp", "#include <sqlite3.h>\n#include \"pch.h\"\n"}}),
         {}},
        {"an include of a higher layer",
         edges_of(layers, {{"db/backup.cpp", "#include \"app/app_state.h\"\n"}}),
         {"db/backup.cpp: #include \"app/app_state.h\" (layer 1) includes a higher layer (2)"}},
        {"a sub-folder takes its folder's layer",
         edges_of(layers, {{"export/site/page.cpp", "#include \"cli/cli.h\"\n"}}),
         {"export/site/page.cpp: #include \"cli/cli.h\" (layer 3) includes a higher layer (4)"}},
        {"unknown folders, either side",
         edges_of(layers, {{"app/state.h", "#include \"newfolder/thing.h\"\n"},
                           {"newfolder/thing.cpp", "#include \"lib/error.h\"\n"}}),
         {"which has no layer", "folder `newfolder` has no layer"}},
        {"two folders of one layer including each other",
         edges_of(layers, {{"media/thumbnails.cpp", "#include \"audio/spectrogram.h\"\n"},
                           {"audio/spectrogram.cpp", "#include \"media/image_codec.h\"\n"}}),
         {"folders include each other: audio -> media -> audio"}},
        {"a longer cycle inside one layer",
         edges_of(layers, {{"taxa/a.cpp", "#include \"import/b.h\"\n"},
                           {"import/b.cpp", "#include \"export/c.h\"\n"},
                           {"export/c.cpp", "#include \"taxa/d.h\"\n"}}),
         {"export -> taxa -> import -> export"}},
        {"a folder and its sub-folder including each other",
         edges_of(layers, {{"export/export_dispatch.cpp", "#include \"export/site/site_export.h\"\n"},
                           {"export/site/site_export.cpp", "#include \"export/export_bundle.h\"\n"}}),
         {"folders include each other: export -> export/site -> export (closed by "
          "export/site/site_export.cpp: #include \"export/export_bundle.h\")"}},
        {"the two over a ground below both",
         edges_of(layers, {{"export/export_dispatch.cpp",
                            "#include \"export/site/site_export.h\"\n"
                            "#include \"export/common/export_bundle.h\"\n"},
                           {"export/site/site_export.cpp", "#include \"export/common/export_bundle.h\"\n"},
                           {"export/common/export_bundle.cpp", "#include \"db/connection.h\"\n"}}),
         {}},
        {"sibling sub-folders including each other",
         edges_of(layers, {{"ai/tools/tool.cpp", "#include \"ai/providers/provider.h\"\n"},
                           {"ai/providers/provider.cpp", "#include \"ai/tools/tool.h\"\n"}}),
         {"ai/providers -> ai/tools -> ai/providers"}},
    };
    for (const auto& c : cases) {
        const auto found = graph_breaks(layers, c.edges);
        ASSERT_EQ(found.size(), c.found.size()) << c.what << ": " << fmt::format("{}", fmt::join(found, " | "));
        for (size_t i = 0; i < found.size(); ++i)
            EXPECT_NE(found[i].find(c.found[i]), std::string::npos) << c.what << ": " << found[i];
    }
}

TEST(Architecture, FoldersOfSrcIncludeDownwardWithoutCycles) {
    const auto& layers = project_layers();
    const std::filesystem::path src = tk::testing::source_dir() / "src";
    const auto tree = tree_includes(layers, src);
    EXPECT_GT(tree.files, 100) << "the source tree was not found at " << src;
    for (const auto& folder : tree.folders)
        if (!layer_of(layers, folder)) ADD_FAILURE() << "folder `" << folder << "` of src/ has no layer";
    // A folder the list names that src/ lacks is a layer the build makes from nothing.
    for (const auto& layer : layers)
        for (const auto& folder : layer.folders)
            if (!std::filesystem::is_directory(src / folder))
                ADD_FAILURE() << "cmake/layers.txt names `" << folder << "`, which src/ lacks";
    for (const auto& why : graph_breaks(layers, tree.edges)) ADD_FAILURE() << why;
}

TEST(Architecture, ArchitectureTableNamesTheLayersOfTheList) {
    const auto& layers = project_layers();
    const auto table = table_layers(read_text(tk::testing::source_dir() / "ARCHITECTURE.md"));
    for (const auto& why : table_differences(layers, table)) ADD_FAILURE() << "ARCHITECTURE.md: " << why;

    // The comparison itself, on a table that drifted from its list.
    const std::string drifted =
        "## Layers\n\n| layer | folders | library | what |\n|---|---|---|---|\n"
        "| 0 | `lib` | `tk_lib` | the ground, with `lib/json` |\n"
        "| 1 | `repo`, `db` | `tk_db` | rows |\n"
        "\n## Elsewhere\n\n| 2 | `cli` | `tk_front` | not the layer table |\n";
    const std::vector<Layer> list{{"tk_lib", {"lib"}}, {"tk_db", {"db", "repo"}}, {"tk_front", {"cli"}}};
    const auto found = table_differences(list, table_layers(drifted));
    ASSERT_EQ(found.size(), 2u) << fmt::format("{}", fmt::join(found, " | "));
    EXPECT_EQ(found[0], "layer 1: the list has `tk_db`: db repo, the table `tk_db`: repo db");
    EXPECT_EQ(found[1], "layer 2 (`tk_front`: cli) has no row in the table");
}

}  // namespace
}  // namespace tk
