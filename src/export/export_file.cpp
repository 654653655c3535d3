/*
 * Gathers small writes in memory and passes them to the POSIX write call in larger blocks, with
 * bytes reaching the file in the order they were given. One object owns the descriptor, and moving
 * hands it over. Callers should end with close, because the last flush can fail and the destructor
 * drops that error.
 */
#include "export/export_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tk {

namespace {
std::unexpected<Error> os_error(int err) { return fail(std::string(std::strerror(err))); }
}  // namespace

Result<ExportFile> ExportFile::create(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return os_error(errno);
    return ExportFile(fd);
}

ExportFile::ExportFile(int fd) : fd_(fd), buffer_(new char[kBufferSize]) {}

// The source gives up its descriptor and byte count, so its destructor neither closes the file nor
// writes the same bytes a second time.
ExportFile::ExportFile(ExportFile&& other) noexcept
    : fd_(other.fd_), used_(other.used_), buffer_(std::move(other.buffer_)) {
    other.fd_ = -1;
    other.used_ = 0;
}

ExportFile::~ExportFile() {
    if (fd_ < 0) return;
    // A writer that failed or was cancelled keeps what it wrote so far.
    (void)flush();
    ::close(fd_);
}

Status ExportFile::write(std::string_view bytes) {
    // A block at least as large as the buffer goes straight to the file. The buffered bytes have
    // to go out first, or they would land after it.
    if (bytes.size() >= kBufferSize) {
        TK_TRY(flush());
        size_t off = 0;
        while (off < bytes.size()) {
            // The system may accept only part of the bytes, so the loop goes on from what was
            // taken; a call interrupted by a signal is repeated.
            ssize_t n = ::write(fd_, bytes.data() + off, bytes.size() - off);
            if (n < 0) {
                if (errno == EINTR) continue;
                return os_error(errno);
            }
            off += static_cast<size_t>(n);
        }
        return {};
    }
    // With 8000 bytes held, 192 more fill the buffer exactly and stay in memory, while 193 force a
    // flush first.
    if (used_ + bytes.size() > kBufferSize) TK_TRY(flush());
    std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return {};
}

Status ExportFile::flush() {
    size_t off = 0;
    while (off < used_) {
        ssize_t n = ::write(fd_, buffer_.get() + off, used_ - off);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            // Drops the unwritten bytes after a failure, so the flush in the destructor does not
            // try them again.
            used_ = 0;
            return os_error(err);
        }
        off += static_cast<size_t>(n);
    }
    used_ = 0;
    return {};
}

Status ExportFile::close() {
    auto flushed = flush();
    // The descriptor is closed even when the flush failed, and marked as gone so the destructor
    // does not close it again. If both steps fail, the error of the flush is the one reported.
    int rc = ::close(fd_);
    int err = errno;
    fd_ = -1;
    TK_TRY(flushed);
    if (rc != 0) return os_error(err);
    return {};
}

}  // namespace tk
