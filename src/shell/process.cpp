/*
 * Keeps the start-up arguments and program path in two function-local statics, which
 * process_restart() later hands to execv.
 */
#include "shell/process.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace tk {

namespace {
std::vector<std::string>& remembered_args() {
    static std::vector<std::string> args;
    return args;
}
std::filesystem::path& remembered_program() {
    static std::filesystem::path p;
    return p;
}
}  // namespace

void process_remember(int argc, char** argv) {
    remembered_args().assign(argv, argv + argc);
    std::error_code ec;
    // Read at start-up because Linux marks this link as deleted once the file has been replaced.
    // The fallback resolves argv[0] against the current folder, so it must run before that folder
    // changes.
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) remembered_program() = p;
    else if (argc > 0) remembered_program() = std::filesystem::absolute(argv[0], ec);
}

std::filesystem::path process_program_path() { return remembered_program(); }

Status process_restart() {
    const auto& program = remembered_program();
    if (program.empty()) return fail("Program tidak dapat dimulai ulang: berkasnya tidak diketahui");
    std::vector<std::string> args = remembered_args();
    if (args.empty()) args.push_back(program.string());
    // These pointers lead into the strings of args, which must stay unchanged until execv has read
    // them. The null pointer ends the list.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    return fail(fmt::format("Program tidak dapat dimulai ulang: {}", std::strerror(errno)));
}

}  // namespace tk
