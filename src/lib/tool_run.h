// Runs an outside program (ffmpeg, pdftoppm) by its absolute path with an
// argument vector. No shell ever sees the arguments, so file names with
// spaces, quotes or semicolons stay file names.
#pragma once

#include <string>
#include <vector>

#include "lib/error.h"

namespace tk {

// Starts `program` with `args` (argv[1..]), standard input, output and error
// on the null device, and waits for it. Answers its exit status; fails when it
// cannot start or is killed by a signal.
Result<int> tool_run(const std::string& program, const std::vector<std::string>& args);

}  // namespace tk
