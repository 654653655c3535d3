/*
 * Returns the code cli_run yields, or prints a notice and returns 1.
 */
#include "lib/app_run.h"

#include <cstdio>

#include "ai/cli.h"

namespace tk {

int app_run(int argc, char** argv) {
    if (auto code = cli_run(argc, argv)) return *code;
    std::fputs("Tanakora: jendela desktop belum tersedia pada build ini.\n", stderr);
    return 1;
}

}  // namespace tk
