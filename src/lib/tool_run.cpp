/*
 * Spawns a program, blocks until it ends and turns its wait status into an exit code or a failure.
 * A non-zero exit code is a result and not a failure, so callers must look at the number
 * themselves.
 */
#include "lib/tool_run.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

extern char** environ;

namespace tk {

Result<int> tool_run(const std::string& program, const std::vector<std::string>& args) {
    // The pointers borrow from program and args, which outlive the call. The two extra places are
    // for the program's name and the closing null.
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawn (not spawnp): the program is named by its path, never looked
    // up through PATH.
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number, so rc is read here and not errno.
    if (rc != 0) return fail(fmt::format("{} tidak bisa dijalankan: {}", program, std::strerror(rc)));

    int status = 0;
    // A signal handled in this process can interrupt the wait before the child is reaped, so EINTR
    // means wait again.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return fail(fmt::format("{}: {}", program, std::strerror(errno)));
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return fail(fmt::format("{} berhenti oleh sinyal {}", program, WIFSIGNALED(status) ? WTERMSIG(status) : 0));
}

}  // namespace tk
