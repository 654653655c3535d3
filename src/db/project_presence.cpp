/*
 * Detects a second process on the same project through POSIX record locks on a file in its folder.
 * Announcing takes a read lock that lasts while some copy of the presence lives; asking tests for
 * a conflicting lock without taking one, and the text function turns the process id found into a
 * sentence.
 */
#include "db/project_presence.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

namespace tk {

namespace {

// Byte 0 of the file: every opener holds a read lock on it, and asking
// whether a write lock could be had tells whether another process holds one.
struct flock lock_of(short type) {
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = 0;
    l.l_len = 1;
    return l;
}

// The program's own name as the system gives it ("tanakora-cli").
std::string program_of(pid_t pid) {
    // A process that has already ended leaves the name empty, and the sentence then gives the id
    // alone.
    std::ifstream comm(fmt::format("/proc/{}/comm", pid));
    std::string name;
    std::getline(comm, name);
    return name;
}

}  // namespace

struct ProjectPresence::Held {
    int fd = -1;
    ~Held() {
        if (fd >= 0) ::close(fd);
    }
};

ProjectPresence ProjectPresence::announce(const std::filesystem::path& folder) {
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<Held>> held;
    std::error_code ec;
    // Two spellings of one folder must give one key, or a second descriptor would be opened and
    // its closing would drop the first one's lock.
    std::string key = std::filesystem::weakly_canonical(folder, ec).string();
    if (ec) key = folder.string();
    ProjectPresence p;
    std::lock_guard lock(mutex);
    std::erase_if(held, [](const auto& entry) { return entry.second.expired(); });
    // Looking up a new key leaves an empty entry; if the open or lock below fails, the next call's
    // sweep removes it.
    if (auto kept = held[key].lock()) {
        p.held_ = std::move(kept);
        return p;
    }
    const std::string file = (folder / kPresenceFileName).string();
    auto h = std::make_shared<Held>();
    h->fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (h->fd < 0) return p;
    struct flock l = lock_of(F_RDLCK);
    if (::fcntl(h->fd, F_SETLK, &l) != 0) return p;
    held[key] = h;
    p.held_ = std::move(h);
    return p;
}

std::optional<pid_t> ProjectPresence::other() const {
    if (!held_) return std::nullopt;
    struct flock l = lock_of(F_WRLCK);
    // F_GETLK overwrites `l`: F_UNLCK when nothing conflicts, otherwise a holder's lock and pid.
    // This process's own locks never conflict.
    if (::fcntl(held_->fd, F_GETLK, &l) != 0 || l.l_type == F_UNLCK) return std::nullopt;
    return l.l_pid;
}

std::string project_presence_text(const ProjectPresence& presence) {
    const auto pid = presence.other();
    if (!pid) return {};
    const std::string program = program_of(*pid);
    const std::string who =
        program.empty() ? fmt::format("proses {}", *pid) : fmt::format("{}, proses {}", program, *pid);
    return fmt::format(
        "Proyek ini juga sedang dibuka oleh program lain ({}). Perubahan dari keduanya tetap "
        "tersimpan, tetapi yang diubah di sana baru tampak di sini setelah tampilan dimuat ulang.",
        who);
}

}  // namespace tk
