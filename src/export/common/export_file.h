// The output file of the streamed exports (CSV, JSON, XML; a file whose
// bytes are all in memory is written by `file_write`): written under a
// temporary name beside the destination through an 8 KiB buffer and renamed
// into place by `close`, so an export that fails, is cancelled or is killed
// leaves nothing under the chosen name. Failures carry the operating
// system's own text, a full disk an Indonesian sentence naming the
// destination.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "lib/atomic_write.h"
#include "lib/error.h"

namespace tk {

class ExportFile {
public:
    static constexpr size_t kBufferSize = 8192;

    // A new temporary file beside `path` (0666 before the umask); `path`
    // itself is not touched until `close`.
    static Result<ExportFile> create(const std::filesystem::path& path);

    ExportFile(ExportFile&& other) noexcept;
    ExportFile& operator=(ExportFile&&) = delete;
    ExportFile(const ExportFile&) = delete;
    // Without `close` the temporary file is removed.
    ~ExportFile() = default;

    Status write(std::string_view bytes);
    Status put(char c) {
        if (used_ == kBufferSize) TK_TRY(flush());
        buffer_[used_++] = c;
        return {};
    }
    Status flush();
    // Flushes and renames the file over the destination; on failure nothing
    // is left under either name.
    Status close();

private:
    explicit ExportFile(ReplacingFile file);
    ReplacingFile file_;
    size_t used_ = 0;
    std::unique_ptr<char[]> buffer_;
};

}  // namespace tk
