// The command-line switch: the first thing the process does is offer its
// arguments here. A first argument that names a verb runs that verb and the
// process ends with its exit code; anything else (no argument, or a project
// folder handed over by the desktop when a folder is opened with the
// program) is declined, and desktop mode starts.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tk {

// One verb: its name as typed and its body, which gets the arguments after
// the verb and answers the process's exit code (0 done, 1 failed after
// printing "Galat: ..." on standard error, 2 wrong usage).
struct CliVerb {
    std::string_view name;
    int (*run)(const std::vector<std::string>& args);
};

// The verbs this build knows.
std::span<const CliVerb> cli_verbs();

// Runs the verb named by argv[1]: the exit code when one ran, none when the
// command line names no verb.
std::optional<int> cli_run(int argc, char** argv);

}  // namespace tk
