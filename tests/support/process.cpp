/*
 * Starts child processes in two ways. spawn connects pipes, which run_process drains to the end
 * and ChildProcess keeps open to read line by line; run_command_line uses files in the home folder
 * instead and so captures standard error too. A child that cannot enter its folder exits with 126,
 * and one that cannot be executed with 127, so both show up as ordinary exit codes. Each started
 * child is waited for, by the call that ran it or by the ChildProcess destructor.
 */
#include "support/process.h"
#include "support/build_paths.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "support/temp_dir.h"

extern char** environ;

namespace tk::testing {

namespace {

struct Spawned {
    pid_t pid;
    int in_fd;
    int out_fd;
};

// All strings and pointer arrays are built before the fork, so the child makes only plain system
// calls until execve. Standard error stays that of this process.
Spawned spawn(const std::string& exe, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env, const std::filesystem::path& cwd = {}) {
    int in_pipe[2], out_pipe[2];
    // Close-on-exec keeps the original pipe ends out of the new program; the copies dup2 makes
    // lose the flag. Otherwise the child would hold the write end of its own input and never see
    // it end.
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        auto eq = entry.find('=');
        // An inherited entry that `env` overrides is dropped here, so no name appears twice.
        if (eq != std::string::npos && env.contains(entry.substr(0, eq))) continue;
        env_text.push_back(entry);
    }
    for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
    // The pointers refer into env_text, which must not change from here on.
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_text{exe};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        execve(exe.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(in_pipe[0]);
    // While this process held the child's write end, reading the output would never reach its end.
    close(out_pipe[1]);
    return {pid, in_pipe[1], out_pipe[0]};
}

}  // namespace

ChildProcess::ChildProcess(const std::string& exe, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env) {
    auto s = spawn(exe, args, env);
    // The child finds its standard input already at its end.
    close(s.in_fd);
    pid_ = s.pid;
    out_fd_ = s.out_fd;
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        // The wait that follows has no time limit, so the child must end on SIGTERM.
        kill(pid_, SIGTERM);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (out_fd_ >= 0) close(out_fd_);
}

// Bytes after the first newline stay in buffer_ for the next call. Output "a\nb" gives "a", then
// "b", then an empty string; a blank line looks the same as the end.
std::string ChildProcess::read_line() {
    for (;;) {
        if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        char buf[1024];
        ssize_t n = read(out_fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::exchange(buffer_, {});
        buffer_.append(buf, static_cast<size_t>(n));
    }
}

ProcessResult run_process(const std::string& exe, const std::vector<std::string>& args, const std::string& input,
                          const std::map<std::string, std::string>& env, const std::filesystem::path& cwd) {
    auto [pid, in_fd, out_fd] = spawn(exe, args, env, cwd);
    // Writing from a thread of its own: a child that answers a lot before it
    // has read everything must not deadlock against us.
    std::signal(SIGPIPE, SIG_IGN);
    // `input` is captured by reference, which holds because the thread is joined before this
    // function returns. With SIGPIPE ignored, a child that stops reading makes write fail and ends
    // the loop.
    std::thread writer([fd = in_fd, &input] {
        size_t off = 0;
        while (off < input.size()) {
            ssize_t n = write(fd, input.data() + off, input.size() - off);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            off += static_cast<size_t>(n);
        }
        // Closing the pipe is what tells the child that its input is complete.
        close(fd);
    });

    ProcessResult r;
    char buf[4096];
    for (;;) {
        ssize_t n = read(out_fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        r.out.append(buf, static_cast<size_t>(n));
    }
    close(out_fd);
    writer.join();
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    return r;
}

CliRun make_sample_project(const std::filesystem::path& home, const std::filesystem::path& work) {
    std::filesystem::create_directories(work);
    // The path is passed without a suffix, and the command is expected to add .tanakora.
    CliRun made = run_tanakora(home, {"contoh", (work / "contoh").string()});
    if (made.code != 0) return made;
    const std::string project = (work / "contoh.tanakora").string();
    CliRun opened = run_tanakora(home, {"info", project});
    if (opened.code != 0) return opened;
    return CliRun{0, project, ""};
}

// A final newline adds no empty line, but blank lines within count: "a\n\nb\n" gives "a", "" and
// "b". Empty text gives no lines.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace tk::testing

namespace tk::testing {

CliRun run_tanakora(const std::filesystem::path& home, const std::vector<std::string>& args, const std::string& input,
                    const std::map<std::string, std::string>& env) {
    return run_command_line(tk::testing::tanakora_exe(), home, args, input, env);
}

CliRun run_command_line(const std::string& exe, const std::filesystem::path& home, const std::vector<std::string>& args,
                        const std::string& input, const std::map<std::string, std::string>& env,
                        const std::filesystem::path& cwd) {
    const auto out = home / "out.txt", err = home / "err.txt", in = home / "in.txt";
    // The temporary stream is closed at the end of this statement, so the input is on disk before
    // the fork. The three files are reused by each run, so runs sharing a `home` must not overlap.
    std::ofstream(in, std::ios::binary | std::ios::trunc) << input;
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(open(in.c_str(), O_RDONLY), 0);
        dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        // Applied last, so `env` can replace HOME or bring a display back.
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        // Since execv comes after this, a relative `exe` is looked up from `cwd`.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        std::vector<char*> argv{const_cast<char*>(exe.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    CliRun r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
}

}  // namespace tk::testing
