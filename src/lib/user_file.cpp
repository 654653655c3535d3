/*
 * Checks and reads files named from outside, looking twice: at the path before the open and at the
 * descriptor after it, both times by the same rule of file type and size. The readers get their
 * descriptor from checked_open, own it from then on and close it on every way out, failures
 * included. Reasons are passed up without the file's name, which file_read adds.
 */
#include "lib/user_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "lib/file_error.h"

namespace tk {

namespace {

// The shift divides by 1,048,576 and drops the rest: the default cap of 1 << 30 shows as 1024 MB,
// and a cap under 1 MB would show as 0.
std::string too_large(uint64_t max_bytes) {
    return fmt::format("Berkas terlalu besar (lebih dari {} MB)", max_bytes >> 20);
}

Status regular_and_bounded(const struct stat& st, uint64_t max_bytes) {
    if (!S_ISREG(st.st_mode)) return fail("Bukan berkas biasa");
    if (static_cast<uint64_t>(st.st_size) > max_bytes) return fail(too_large(max_bytes));
    return {};
}

}  // namespace

Status path_text_check(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return fail("jalur tidak boleh berisi karakter NUL");
    return {};
}

Status user_file_check(const std::filesystem::path& file, uint64_t max_bytes) {
    // c_str() is read only up to the first NUL, so this must come before stat, which would
    // otherwise look at a shorter path.
    TK_TRY(path_text_check(file.native()));
    struct stat st{};
    // stat follows symbolic links, so a link is judged by the file it leads to.
    if (::stat(file.c_str(), &st) != 0) return fail(file_reason(errno));
    return regular_and_bounded(st, max_bytes);
}

namespace {

// Opens a file that passed the checks; it may have been swapped for a FIFO
// since the look: O_NONBLOCK keeps the open from waiting, and the
// descriptor is checked again.
Result<int> checked_open(const std::filesystem::path& file, uint64_t max_bytes, struct stat& st) {
    TK_TRY(user_file_check(file, max_bytes));
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return fail(file_reason(errno));
    if (::fstat(fd, &st) != 0) {
        // close may change errno, so the reason is saved first.
        int err = errno;
        ::close(fd);
        return fail(file_reason(err));
    }
    if (auto ok = regular_and_bounded(st, max_bytes); !ok) {
        ::close(fd);
        return fail(std::move(ok).error());
    }
    return fd;
}

}  // namespace

Result<std::string> user_file_head(const std::filesystem::path& file, size_t count, uint64_t max_bytes) {
    struct stat st{};
    TK_ASSIGN(int fd, checked_open(file, max_bytes, st));
    std::string bytes(count, '\0');
    size_t got = 0;
    while (got < count) {
        ssize_t n = ::read(fd, bytes.data() + got, count - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            return fail(file_reason(err));
        }
        // The file ended before count bytes came; the resize below then cuts off the zeros that
        // were not filled.
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    return bytes;
}

Result<std::string> user_file_read(const std::filesystem::path& file, uint64_t max_bytes) {
    struct stat st{};
    TK_ASSIGN(int fd, checked_open(file, max_bytes, st));
    std::string bytes;
    // The size only saves reallocations. The loop reads until the end of the file, so one that has
    // shrunk or grown since fstat gives what is really there, up to the cap.
    bytes.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return fail(file_reason(err));
        }
        if (n == 0) break;
        // A file that grows while it is read is still held to the cap.
        if (bytes.size() + static_cast<size_t>(n) > max_bytes) {
            ::close(fd);
            return fail(too_large(max_bytes));
        }
        bytes.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return bytes;
}

Result<std::string> file_read(const std::filesystem::path& file, uint64_t max_bytes) {
    auto bytes = user_file_read(file, max_bytes);
    if (!bytes) return fail(std::move(bytes).error().wrap(fmt::format("Gagal membaca {}", file.string())));
    return bytes;
}

}  // namespace tk
