// Runs one of the program's executables as a child process, the way the
// interface or a shell would, feeding its standard input and collecting its
// standard output.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tk::testing {

struct ProcessResult {
    int exit_code = -1;  // -1 when it did not exit normally
    std::string out;
};

// `env` entries are added to (or replace those of) this process's
// environment; the child starts in `cwd` when one is given.
ProcessResult run_process(const std::string& exe, const std::vector<std::string>& args, const std::string& input,
                          const std::map<std::string, std::string>& env = {}, const std::filesystem::path& cwd = {});

// What one run of the command line printed, and how it ended.
struct CliRun {
    int code = -1;  // -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs `tanakora` as a user runs it from a shell: `home` is its HOME (its
// data folder under home/data), there is no display, so a call the command
// line declines fails instead of opening a window, `input` is its standard
// input, and `env` is added. Both output streams go to files in `home`, so
// no pipe can fill up.
CliRun run_tanakora(const std::filesystem::path& home, const std::vector<std::string>& args,
                    const std::string& input = "", const std::map<std::string, std::string>& env = {});

// The same for another program file (an installed one), started in the
// folder `cwd` when one is given.
CliRun run_command_line(const std::string& exe, const std::filesystem::path& home, const std::vector<std::string>& args,
                        const std::string& input = "", const std::map<std::string, std::string>& env = {},
                        const std::filesystem::path& cwd = {});

// Makes the sample project as `work`/contoh.tanakora through the command
// line and opens it once, since the first open adds what the lists need and
// later runs should only read. Answers the failing run, or the project path
// in `out` with code 0.
CliRun make_sample_project(const std::filesystem::path& home, const std::filesystem::path& work);

// The lines of a text, without their line ends.
std::vector<std::string> split_lines(const std::string& text);

}  // namespace tk::testing

namespace tk::testing {

// A child left running (a server); killed and reaped when dropped.
class ChildProcess {
public:
    ChildProcess(const std::string& exe, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of its standard output (empty at its end).
    std::string read_line();

private:
    int pid_ = -1;
    int out_fd_ = -1;
    std::string buffer_;
};

}  // namespace tk::testing
