// The interface's command map (ui/src/lib/commands.ts) is a typed copy of
// the names the core's dispatcher and the shell answer. A name missing from
// the map cannot be called by the interface; a name the map has and no
// table answers is a call that can only fail at run time.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "commands/ipc.h"
#include "commands/ipc_table.h"
#include "shell/shell_commands.h"
#include "support/build_paths.h"

namespace tk {
namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The body of `export interface Commands { ... }`: one line per command,
// "  name: Cmd<args, answer>;".
struct MapEntry {
    std::string name;
    std::string line;
};

std::vector<MapEntry> command_map_entries(const std::string& ts) {
    std::vector<MapEntry> out;
    const std::string open = "export interface Commands {\n";
    size_t at = ts.find(open);
    if (at == std::string::npos) return out;
    std::istringstream body(ts.substr(at + open.size()));
    for (std::string line; std::getline(body, line) && line != "}";) {
        size_t name_start = line.find_first_not_of(' ');
        if (name_start == std::string::npos || line.compare(name_start, 2, "//") == 0) continue;
        size_t colon = line.find(": Cmd<", name_start);
        if (colon == std::string::npos) continue;
        out.push_back({line.substr(name_start, colon - name_start), line});
    }
    return out;
}

std::string names_text(const std::set<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

TEST(CommandMap, NamesTheCommandsTheCoreAndTheShellAnswer) {
    auto entries = command_map_entries(read_file(testing::source_dir() / "ui/src/lib/commands.ts"));
    ASSERT_GT(entries.size(), 100u) << "the command map was not found in ui/src/lib/commands.ts";

    std::set<std::string> typed, answered;
    for (const auto& e : entries) EXPECT_TRUE(typed.insert(e.name).second) << e.name << " is typed twice";
    for (const CommandSpec& c : ipc_commands()) answered.emplace(c.name);
    for (const ShellCommand& c : shell_commands()) {
        EXPECT_TRUE(c.name.starts_with("shell_")) << c.name;
        EXPECT_TRUE(answered.emplace(c.name).second) << c.name << " is both a core and a shell command";
    }

    std::set<std::string> untyped, unanswered;
    std::ranges::set_difference(answered, typed, std::inserter(untyped, untyped.end()));
    std::ranges::set_difference(typed, answered, std::inserter(unanswered, unanswered.end()));
    EXPECT_TRUE(untyped.empty()) << "answered but missing from the interface's map: " << names_text(untyped);
    EXPECT_TRUE(unanswered.empty()) << "in the interface's map but answered by nothing: " << names_text(unanswered);
}

// A command granted per action: every action the map lets the interface
// send must be one the shell grants.
TEST(CommandMap, ShellActionsTheMapSendsAreGranted) {
    auto entries = command_map_entries(read_file(testing::source_dir() / "ui/src/lib/commands.ts"));
    for (const ShellCommand& c : shell_commands()) {
        if (c.actions.empty()) continue;
        auto e = std::ranges::find(entries, c.name, &MapEntry::name);
        ASSERT_NE(e, entries.end()) << c.name;
        size_t at = e->line.find("action: ");
        ASSERT_NE(at, std::string::npos) << e->line;
        size_t end = e->line.find_first_of(";}", at);
        std::string actions = e->line.substr(at, end - at);
        int seen = 0;
        for (size_t q = actions.find('\''); q != std::string::npos; q = actions.find('\'', q + 1)) {
            size_t close = actions.find('\'', q + 1);
            ASSERT_NE(close, std::string::npos) << e->line;
            std::string action = actions.substr(q + 1, close - q - 1);
            EXPECT_NE(std::ranges::find(c.actions, action), c.actions.end()) << c.name << " does not grant " << action;
            ++seen;
            q = close;
        }
        EXPECT_GT(seen, 0) << e->line;
    }
}

}  // namespace
}  // namespace tk
