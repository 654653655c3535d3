// The interface's command map (ui/src/lib/commands.ts) is a typed copy of
// the names the core's dispatcher and the shell answer, and of the argument
// keys each handler reads. A name missing from the map cannot be called by
// the interface; a name the map has and no table answers is a call that can
// only fail at run time; a key the interface sends and the handler never
// reads is a choice of the user's that is silently dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include <fmt/format.h>

#include "commands/ipc.h"
#include "commands/ipc_table.h"
#include "lib/json.h"
#include "shell/shell_commands.h"
#include "support/command_map.h"
#include "support/fake_web.h"
#include "support/ipc_project.h"

namespace tk {
namespace {

using testing::MapArg;
using testing::MapCommand;

std::string names_text(const std::set<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

TEST(CommandMap, NamesTheCommandsTheCoreAndTheShellAnswer) {
    auto entries = testing::command_map_read();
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
    auto entries = testing::command_map_read();
    for (const ShellCommand& c : shell_commands()) {
        if (c.actions.empty()) continue;
        auto e = std::ranges::find(entries, c.name, &MapCommand::name);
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

// The shape the core reads a value as, in the map's words (see ArgRead).
std::string shape_of_type(const std::string& type) {
    for (const char* plain : {"number", "string", "boolean", "number[]", "string[]"})
        if (type == plain) return type;
    if (type.starts_with("'")) return "string";
    return "record";
}

// The keys come from the handlers themselves: tk-ipc runs each one on a
// probing argument object with no project open (ArgRead, Args::probe). Its
// environment leads nowhere (services on 127.0.0.1, a keyring bus that does
// not exist), so the handlers that need no project touch nothing outside
// the test's home.
class CommandMapKeys : public testing::IpcProjectTest {
protected:
    void SetUp() override {
        web.otherwise({404, "tidak ada", "text/plain"});
        env["TK_SERVICES_BASE"] = web.base();
        env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (dir / "tiada-bus").string();
    }

    testing::FakeWeb web;
};

TEST_F(CommandMapKeys, EachCommandTypesExactlyTheKeysItsHandlerReads) {
    const auto out = run("tk_test_arg_keys\n");
    ASSERT_EQ(out.size(), 1u);
    const Json probed = ok(out[0]);
    ASSERT_TRUE(probed.is_object());

    std::map<std::string, const MapCommand*> typed;
    const auto entries = testing::command_map_read();
    for (const MapCommand& c : entries) typed[c.name] = &c;

    std::vector<std::string> faults;
    size_t keys_read = 0;
    for (const auto& [name, reads] : probed.items()) {
        auto t = typed.find(name);
        // A name the map lacks is the other test's to report.
        if (t == typed.end()) continue;
        std::map<std::string, const MapArg*> types;
        for (const MapArg& a : t->second->args) types[a.key] = &a;
        std::set<std::string> seen;
        for (const Json& r : reads) {
            const std::string key = r["key"].get<std::string>();
            const bool required = r["required"].get<bool>();
            const std::string shape = r["shape"].get<std::string>();
            if (!seen.insert(key).second) continue;
            ++keys_read;
            auto found = types.find(key);
            if (found == types.end()) {
                faults.push_back(fmt::format("{}: the core reads `{}`, which the map does not type", name, key));
                continue;
            }
            const MapArg& a = *found->second;
            // A required argument must be sent, and only raw JSON, which
            // its handler takes apart itself, may be null; an optional one
            // is read as absent when left out or null, so the map lets the
            // interface do either.
            const bool agree =
                !required ? a.may_omit || a.nullable : !a.may_omit && (!a.nullable || shape == "unknown");
            if (!agree)
                faults.push_back(fmt::format("{}: the core reads `{}` as {}, the map types it `{}{}: {}{}`", name, key,
                                             required ? "required" : "optional", key, a.may_omit ? "?" : "", a.type,
                                             a.nullable ? " | null" : ""));
            if (shape != "unknown" && shape != shape_of_type(a.type))
                faults.push_back(
                    fmt::format("{}: the core reads `{}` as {}, the map types it `{}`", name, key, shape, a.type));
        }
        for (const MapArg& a : t->second->args)
            if (!seen.contains(a.key))
                faults.push_back(fmt::format("{}: the map types `{}`, which the core never reads", name, a.key));
    }
    EXPECT_EQ(probed.size(), ipc_commands().size());
    EXPECT_GT(keys_read, 100u) << "the probe read next to nothing: is Args::probe noting the reads?";
    std::string text;
    for (const std::string& f : faults) text += "\n  " + f;
    EXPECT_TRUE(faults.empty()) << faults.size() << " disagreements:" << text;
}

}  // namespace
}  // namespace tk
