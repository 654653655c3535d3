// The running program's own file and arguments, kept from start-up so that
// a restart (after an update replaced the file) runs the same program again.
#pragma once

#include <filesystem>

#include "lib/error.h"

namespace tk {

// Records the arguments and resolves the program's file; call once, first.
void process_remember(int argc, char** argv);

// The program's file as it was when the process started.
std::filesystem::path process_program_path();

// Replaces this process with a fresh run of the program; answers only on failure.
Status process_restart();

}  // namespace tk
