#include "ai/cli.h"

namespace tk {

namespace {

// Empty until the verbs arrive; until then every command line starts the
// desktop, which is also what a folder passed by the desktop needs.
constexpr std::span<const CliVerb> kVerbs{};

}  // namespace

std::span<const CliVerb> cli_verbs() { return kVerbs; }

std::optional<int> cli_run(int argc, char** argv) {
    if (argc < 2 || !argv || !argv[1]) return std::nullopt;
    std::string_view first = argv[1];
    for (const auto& verb : cli_verbs()) {
        if (verb.name != first) continue;
        std::vector<std::string> rest;
        for (int i = 2; i < argc; ++i) rest.emplace_back(argv[i] ? argv[i] : "");
        return verb.run(rest);
    }
    return std::nullopt;
}

}  // namespace tk
