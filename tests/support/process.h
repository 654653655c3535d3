// Runs one of the program's executables as a child process, the way the
// interface or a shell would, feeding its standard input and collecting its
// standard output.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tk::testing {

struct ProcessResult {
    int exit_code = -1;  // -1 when it did not exit normally
    std::string out;
};

// `env` entries are added to (or replace those of) this process's
// environment.
ProcessResult run_process(const std::string& exe, const std::vector<std::string>& args, const std::string& input,
                          const std::map<std::string, std::string>& env = {});

// The lines of a text, without their line ends.
std::vector<std::string> split_lines(const std::string& text);

}  // namespace tk::testing
