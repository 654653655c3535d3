// What the import benchmarks measure of processes: the peak memory this
// process reaches while the work runs, and another program's wall time and
// peak when it does the same work as the anchor.
#pragma once

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tk_bench {

// Memory figures of this process from /proc, in MiB.
inline double proc_status_mib(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(key)) return std::stod(line.substr(std::strlen(key))) / 1024.0;
    return 0;
}

// Starts counting the peak anew from what the process holds now; false when
// the kernel cannot.
inline bool peak_reset() {
    malloc_trim(0);
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";
    reset.flush();
    return static_cast<bool>(reset);
}

// The CPU time this process has used so far, user and system, in seconds:
// on a shared machine a steadier figure than the wall clock.
inline double cpu_seconds_self() {
    struct rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

struct Child {
    double seconds = 0;
    double cpu_seconds = 0;  // user and system, with its own children
    double peak_mib = 0;
    int status = -1;
};

// Runs `argv` (with `input` on its standard input when one is named, and
// its output thrown away); its wall time and peak.
inline Child run_child(const std::vector<std::string>& command, const std::filesystem::path& input = {}) {
    // The peak is GNU time's: a child spawned from this process starts out
    // sharing its memory, and the kernel's figure for it would carry this
    // process's own peak.
    const auto peak_file = std::filesystem::temp_directory_path() / ("tk-bench-peak-" + std::to_string(::getpid()));
    std::vector<std::string> argv = {"/usr/bin/time", "-f", "%M", "-o", peak_file.string()};
    argv.insert(argv.end(), command.begin(), command.end());
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    if (!input.empty()) posix_spawn_file_actions_addopen(&files, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    Child out;
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &files, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) return out;
    struct rusage use{};
    int status = 0;
    wait4(pid, &status, 0, &use);
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    out.cpu_seconds = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                      static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    std::ifstream peak(peak_file);
    double kib = 0;
    peak >> kib;
    out.peak_mib = kib / 1024.0;
    std::filesystem::remove(peak_file);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

}  // namespace tk_bench
