#include "lib/atomic_write.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "lib/file_error.h"

namespace tk {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMark = ".tk-";
constexpr std::string_view kPart = ".part";

fs::path temp_name_beside(const fs::path& dest) {
    static std::atomic<uint64_t> counter{0};
    return dest.parent_path() /
           fmt::format(".{}{}{}-{}{}", dest.filename().string(), kMark, ::getpid(), counter.fetch_add(1), kPart);
}

// Reads "{digits}" at the front of `text`; none when there are none.
std::optional<long> digits_at(std::string_view& text) {
    long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end == text.data()) return std::nullopt;
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    return value;
}

// The process that made the temporary name `entry`, when it is one of ours
// for `name` (any name when empty): ".{name}.tk-{pid}-{n}.part…" and the
// database copy's older "{name}.tanakora-{pid}.part…".
std::optional<long> maker_of(std::string_view entry, std::string_view name) {
    auto after_prefix = [&](std::string_view prefix) -> std::optional<std::string_view> {
        if (!entry.starts_with(prefix)) return std::nullopt;
        return entry.substr(prefix.size());
    };
    std::optional<std::string_view> rest;
    if (!name.empty()) {
        rest = after_prefix(fmt::format(".{}{}", name, kMark));
    } else if (entry.starts_with('.')) {
        for (size_t at = entry.find(kMark, 1); at != std::string_view::npos; at = entry.find(kMark, at + 1)) {
            std::string_view probe = entry.substr(at + kMark.size());
            if (digits_at(probe) && probe.starts_with('-')) {
                rest = entry.substr(at + kMark.size());
                break;
            }
        }
    }
    if (rest) {
        auto pid = digits_at(*rest);
        if (!pid || !rest->starts_with('-')) return std::nullopt;
        rest->remove_prefix(1);
        if (!digits_at(*rest) || !rest->starts_with(kPart)) return std::nullopt;
        return pid;
    }
    if (name.empty()) return std::nullopt;
    rest = after_prefix(fmt::format("{}.tanakora-", name));
    if (!rest) return std::nullopt;
    auto pid = digits_at(*rest);
    if (!pid || !rest->starts_with(kPart)) return std::nullopt;
    return pid;
}

// What a library that writes one of our temporary names itself (SQLite)
// keeps beside it while it writes.
constexpr std::string_view kSideSuffixes[] = {"-journal", "-wal", "-shm"};

// A side file of one of our temporary names whose temporary is gone: its
// writer failed or was killed, and nothing will use it again, even when
// the process that made it (this one, say) is still running.
bool orphan_side_file(const fs::path& folder, std::string_view entry) {
    for (std::string_view suffix : kSideSuffixes) {
        if (!entry.ends_with(suffix)) continue;
        const std::string_view owner = entry.substr(0, entry.size() - suffix.size());
        if (!owner.ends_with(kPart)) return false;
        struct stat st{};
        return ::lstat((folder / owner).c_str(), &st) != 0 && errno == ENOENT;
    }
    return false;
}

bool process_alive(long pid) {
    if (pid <= 0) return true;  // not a name we made; leave it
    if (pid == ::getpid()) return true;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Moves every entry of `from` into `to`, into folders of the same name
// where both have one.
Status move_into(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path target = to / it->path().filename();
        const bool both_folders = it->is_directory(ec) && !it->is_symlink(ec) &&
                                  fs::is_directory(fs::symlink_status(target, ec));
        if (both_folders) {
            TK_TRY(move_into(it->path(), target));
            continue;
        }
        if (::rename(it->path().c_str(), target.c_str()) != 0) return fail(file_write_error(target, errno));
    }
    if (ec) return fail(file_failure(FileAction::list, from, ec));
    return {};
}

// The destination a path stands for: a file or folder inside one of our
// temporary names is shown as the destination that name is being made for,
// which is the name the user chose.
fs::path shown_destination(const fs::path& path) {
    fs::path out;
    for (const auto& part : path) {
        const std::string text = part.string();
        const size_t mark = text.rfind(kMark);
        if (text.starts_with('.') && mark != std::string::npos && mark > 1 && maker_of(text, "")) {
            return out / text.substr(1, mark - 1);
        }
        out /= part;
    }
    return out;
}

}  // namespace

Error disk_full_error(const fs::path& dest, std::string cause) {
    Error e(fmt::format("Ruang disk tidak cukup untuk menulis {} sampai selesai; tidak ada yang disimpan di sana",
                        shown_destination(dest).string()));
    e.caused_by(std::move(cause));
    return e;
}

Error file_write_error(const fs::path& dest, int err) {
    if (err == ENOSPC || err == EDQUOT) return disk_full_error(dest, std::system_category().message(err));
    return file_failure(FileAction::write, shown_destination(dest), err);
}

Status fd_write_all(int fd, std::string_view bytes, const fs::path& dest) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(file_write_error(dest, errno));
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return {};
}

ReplacingFile::ReplacingFile(int fd, fs::path temp, fs::path dest)
    : fd_(fd), temp_(std::move(temp)), dest_(std::move(dest)) {}

ReplacingFile::ReplacingFile(ReplacingFile&& other) noexcept
    : fd_(other.fd_), temp_(std::move(other.temp_)), dest_(std::move(other.dest_)) {
    other.fd_ = -1;
    other.temp_.clear();
}

ReplacingFile::~ReplacingFile() { discard(); }

void ReplacingFile::discard() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        // A library that wrote the name itself may have failed half-way
        // (a full disk) with its journal still beside it.
        for (std::string_view suffix : kSideSuffixes) ::unlink((temp_.native() + std::string(suffix)).c_str());
    }
    temp_.clear();
}

Result<ReplacingFile> ReplacingFile::create(const fs::path& dest, mode_t mode) {
    struct stat st{};
    // Written whole and then renamed, a file would only then meet the
    // folder it can never replace.
    if (::stat(dest.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return fail(file_write_error(dest, EISDIR));
    fs::path temp = temp_name_beside(dest);
    const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return fail(file_write_error(dest, errno));
    return ReplacingFile(fd, std::move(temp), dest);
}

Status ReplacingFile::write_all(std::string_view bytes) { return fd_write_all(fd_, bytes, dest_); }

Status ReplacingFile::close_descriptor() {
    if (fd_ < 0) return {};
    const int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0) return fail(file_write_error(dest_, errno));
    return {};
}

Status ReplacingFile::commit(bool durable) {
    auto failed = [&](int err) {
        discard();
        return fail(file_write_error(dest_, err));
    };
    // The data must be on disk before the rename makes it the file, or a
    // crash could leave an empty file where a good one stood.
    if (durable) {
        if (fd_ < 0) {
            const int fd = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || ::fsync(fd) != 0) {
                const int err = errno;
                if (fd >= 0) ::close(fd);
                return failed(err);
            }
            ::close(fd);
        } else if (::fsync(fd_) != 0) {
            return failed(errno);
        }
    }
    if (fd_ >= 0) {
        const int rc = ::close(fd_);
        fd_ = -1;
        if (rc != 0) return failed(errno);
    }
    if (::rename(temp_.c_str(), dest_.c_str()) != 0) return failed(errno);
    temp_.clear();
    return {};
}

Result<bool> ReplacingFile::commit_new() {
    if (fd_ >= 0) {
        const int rc = ::close(fd_);
        fd_ = -1;
        if (rc != 0) {
            const int err = errno;
            discard();
            return fail(file_write_error(dest_, err));
        }
    }
    const int rc = ::link(temp_.c_str(), dest_.c_str());
    const int err = errno;
    // The file stays under `dest` when the link was made.
    discard();
    if (rc == 0) return true;
    if (err == EEXIST) return false;
    return fail(file_write_error(dest_, err));
}

ReplacingFolder::ReplacingFolder(fs::path temp, fs::path dest, std::vector<fs::path> made)
    : temp_(std::move(temp)), dest_(std::move(dest)), made_parents_(std::move(made)) {}

ReplacingFolder::ReplacingFolder(ReplacingFolder&& other) noexcept
    : temp_(std::move(other.temp_)), dest_(std::move(other.dest_)),
      made_parents_(std::move(other.made_parents_)), done_(other.done_) {
    other.temp_.clear();
    other.made_parents_.clear();
    other.done_ = true;
}

ReplacingFolder::~ReplacingFolder() { discard(); }

void ReplacingFolder::discard() noexcept {
    std::error_code ec;
    if (!temp_.empty()) fs::remove_all(temp_, ec);
    temp_.clear();
    if (done_) return;
    // Only folders still empty: something else may have been put there.
    for (const auto& p : made_parents_) {
        if (!fs::remove(p, ec)) break;
    }
    made_parents_.clear();
}

Result<ReplacingFolder> ReplacingFolder::create(const fs::path& dest_as_given) {
    // "situs/" names the folder "situs".
    const fs::path dest = dest_as_given.has_filename() ? dest_as_given : dest_as_given.parent_path();
    struct stat st{};
    if (::stat(dest.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return fail(file_write_error(dest, ENOTDIR));
    // A relative name without a folder lies in the working folder.
    const fs::path parent = dest.has_parent_path() ? dest.parent_path() : fs::path(".");
    std::vector<fs::path> missing;
    for (fs::path p = parent; !p.empty() && ::stat(p.c_str(), &st) != 0 && errno == ENOENT; p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    std::vector<fs::path> made;
    auto undo = [&] {
        std::error_code ec;
        for (const auto& p : made) fs::remove(p, ec);
    };
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0777) != 0 && errno != EEXIST) {
            const int err = errno;
            undo();
            return fail(file_write_error(dest, err));
        }
        made.insert(made.begin(), *it);
    }
    fs::path temp = temp_name_beside(parent / dest.filename());
    if (::mkdir(temp.c_str(), 0777) != 0) {
        const int err = errno;
        undo();
        return fail(file_write_error(dest, err));
    }
    return ReplacingFolder(std::move(temp), dest, std::move(made));
}

Status ReplacingFolder::commit(FolderCommit how) {
    struct stat st{};
    if (::stat(dest_.c_str(), &st) != 0) {
        if (::rename(temp_.c_str(), dest_.c_str()) != 0) return fail(file_write_error(dest_, errno));
        temp_.clear();
        done_ = true;
        return {};
    }
    if (!S_ISDIR(st.st_mode)) return fail(file_write_error(dest_, ENOTDIR));
    if (how == FolderCommit::whole) {
        // The old folder steps aside first and goes only once the new one
        // stands in its place; a rename that fails puts it back.
        const fs::path aside = temp_name_beside(dest_);
        if (::rename(dest_.c_str(), aside.c_str()) != 0) return fail(file_write_error(dest_, errno));
        if (::rename(temp_.c_str(), dest_.c_str()) != 0) {
            const int err = errno;
            (void)::rename(aside.c_str(), dest_.c_str());
            return fail(file_write_error(dest_, err));
        }
        temp_ = aside;
        done_ = true;
        discard();
        return {};
    }
    TK_TRY(move_into(temp_, dest_));
    done_ = true;
    discard();
    return {};
}

void replacing_leftovers_remove(const fs::path& folder, std::string_view name) {
    std::error_code ec;
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        const auto pid = maker_of(entry, name);
        if (!pid || (process_alive(*pid) && !orphan_side_file(folder.empty() ? fs::path(".") : folder, entry)))
            continue;
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
    }
}

Result<int> unnamed_file_open(const fs::path& folder) {
    const fs::path where = folder.empty() ? fs::path(".") : folder;
    int fd = ::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return fail(file_write_error(where, errno));
    // A file system without unnamed files: a private name, gone at once.
    std::string name = (where / fmt::format(".tk-{}-XXXXXX", ::getpid())).string();
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return fail(file_write_error(where, errno));
    ::unlink(name.c_str());
    return fd;
}

Status file_write(const fs::path& file, std::string_view bytes, WriteMode how, mode_t mode) {
    if (how == WriteMode::in_place) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, mode);
        if (fd < 0) return fail(file_write_error(file, errno));
        auto written = fd_write_all(fd, bytes, file);
        const int closed = ::close(fd);
        const int err = errno;
        TK_TRY(written);
        if (closed != 0) return fail(file_write_error(file, err));
        return {};
    }
    TK_ASSIGN(auto out, ReplacingFile::create(file, mode));
    TK_TRY(out.write_all(bytes));
    return out.commit(how == WriteMode::durable);
}

}  // namespace tk
