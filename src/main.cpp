// `tanakora`, the command people type. The quick verbs run here; any other
// verb goes to `tanakora-cli` and no verb (or a folder handed over by the
// desktop) to `tanakora-desktop`, so a verb never waits for the window's
// libraries to load.
#include <cstdio>

#include "cli/cli.h"
#include "cli/cli_quick.h"
#include "lib/program_files.h"

int main(int argc, char** argv) {
    const tk::CliOutcome outcome = tk::cli_run(argc, argv, tk::cli_quick_bodies());
    if (outcome.next == tk::CliOutcome::Next::exit) return outcome.code;
    const auto program =
        outcome.next == tk::CliOutcome::Next::verbs_program ? tk::kVerbsProgram : tk::kDesktopProgram;
    auto failed = tk::program_hand_over(program, argc, argv);
    std::fprintf(stderr, "Galat: %s\n", failed.error().text().c_str());
    return 1;
}
