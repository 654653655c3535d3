// The output file of the streamed exports (CSV, JSON, XML): created or
// truncated, written through an 8 KiB buffer, and failing with the operating
// system's own text for the error so the user sees what the disk said.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "lib/error.h"

namespace tk {

class ExportFile {
public:
    static constexpr size_t kBufferSize = 8192;

    // Write access, created when missing (0666 before the umask), truncated
    // when present.
    static Result<ExportFile> create(const std::filesystem::path& path);

    ExportFile(ExportFile&& other) noexcept;
    ExportFile& operator=(ExportFile&&) = delete;
    ExportFile(const ExportFile&) = delete;
    ~ExportFile();

    Status write(std::string_view bytes);
    Status put(char c) {
        if (used_ == kBufferSize) TK_TRY(flush());
        buffer_[used_++] = c;
        return {};
    }
    Status flush();
    // Flushes and closes; a failure of either is answered.
    Status close();

private:
    explicit ExportFile(int fd);
    int fd_ = -1;
    size_t used_ = 0;
    std::unique_ptr<char[]> buffer_;
};

}  // namespace tk
