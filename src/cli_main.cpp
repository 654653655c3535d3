// `tanakora-cli`: every verb, run for `tanakora`. It links the whole core
// but not the desktop shell; a call that names no verb opens the window.
#include <cstdio>

#include "cli/cli.h"
#include "cli/cli_verbs.h"
#include "lib/program_files.h"

int main(int argc, char** argv) {
    const tk::CliOutcome outcome = tk::cli_run(argc, argv, tk::cli_all_bodies());
    if (outcome.next == tk::CliOutcome::Next::exit) return outcome.code;
    auto failed = tk::program_hand_over(tk::kDesktopProgram, argc, argv);
    std::fprintf(stderr, "Galat: %s\n", failed.error().text().c_str());
    return 1;
}
