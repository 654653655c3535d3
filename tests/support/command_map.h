// The interface's command map (ui/src/lib/commands.ts) as the tests read it:
// one line per command, "  name: Cmd<{ key: type; ... }, answer>;", or a
// record type of its own as the whole argument object ("Cmd<LinkTarget, …>").
#pragma once

#include <string>
#include <vector>

namespace tk::testing {

struct MapArg {
    std::string key;
    // `key?:` or a type that takes undefined: the interface may leave it out.
    bool may_omit = false;
    // A type that takes null: the interface may send null.
    bool nullable = false;
    // The TypeScript type without its "| null" and "| undefined".
    std::string type;
};

struct MapCommand {
    std::string name;
    std::string line;
    std::vector<MapArg> args;
};

// The commands of `export interface Commands { ... }`, in the map's order;
// empty when the map is not found.
std::vector<MapCommand> command_map_read();

}  // namespace tk::testing
