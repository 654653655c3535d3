#include "lib/user_file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>

namespace tk {

namespace {

std::string too_large(uint64_t max_bytes) {
    return fmt::format("Berkas terlalu besar (lebih dari {} MB)", max_bytes >> 20);
}

}  // namespace

Result<UserFileStream> UserFileStream::open(const std::filesystem::path& file, uint64_t max_bytes) {
    TK_TRY(user_file_check(file, max_bytes));
    // The file may have been swapped for a FIFO since the look: O_NONBLOCK
    // keeps the open from waiting, and the descriptor is checked again.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return fail(std::string(std::strerror(errno)));
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        return fail(std::string(std::strerror(err)));
    }
    if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > max_bytes) {
        ::close(fd);
        return fail(S_ISREG(st.st_mode) ? too_large(max_bytes) : std::string("Bukan berkas biasa"));
    }
    return UserFileStream(fd, static_cast<uint64_t>(st.st_size), max_bytes);
}

UserFileStream::UserFileStream(UserFileStream&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), max_bytes_(other.max_bytes_), read_(other.read_) {}

UserFileStream& UserFileStream::operator=(UserFileStream&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
        max_bytes_ = other.max_bytes_;
        read_ = other.read_;
    }
    return *this;
}

UserFileStream::~UserFileStream() {
    if (fd_ >= 0) ::close(fd_);
}

Result<size_t> UserFileStream::read(char* buffer, size_t capacity) {
    for (;;) {
        ssize_t n = ::read(fd_, buffer, capacity);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(std::string(std::strerror(errno)));
        }
        // A file that grows while it is read is still held to the cap.
        read_ += static_cast<uint64_t>(n);
        if (read_ > max_bytes_) return fail(too_large(max_bytes_));
        return static_cast<size_t>(n);
    }
}

}  // namespace tk
