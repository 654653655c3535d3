#include "export/common/export_file.h"

#include <cstring>

namespace tk {

Result<ExportFile> ExportFile::create(const std::filesystem::path& path) {
    TK_ASSIGN(auto file, ReplacingFile::create(path));
    return ExportFile(std::move(file));
}

ExportFile::ExportFile(ReplacingFile file) : file_(std::move(file)), buffer_(new char[kBufferSize]) {}

ExportFile::ExportFile(ExportFile&& other) noexcept
    : file_(std::move(other.file_)), used_(other.used_), buffer_(std::move(other.buffer_)) {
    other.used_ = 0;
}

Status ExportFile::write(std::string_view bytes) {
    if (bytes.size() >= kBufferSize) {
        TK_TRY(flush());
        return file_.write_all(bytes);
    }
    if (used_ + bytes.size() > kBufferSize) TK_TRY(flush());
    std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return {};
}

Status ExportFile::flush() {
    const size_t n = used_;
    used_ = 0;
    return file_.write_all(std::string_view(buffer_.get(), n));
}

Status ExportFile::close() {
    TK_TRY(flush());
    // An export is written again rather than read back after a crash, so it
    // is not forced to the disk: that would cost its whole size in waiting.
    return file_.commit(false);
}

}  // namespace tk
