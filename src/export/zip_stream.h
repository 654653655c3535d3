// A ZIP file written front to back onto one open descriptor, every member
// deflated by zlib as its bytes arrive. A writer that gathers members and
// compresses them at the end (libzip) keeps each data file somewhere whole
// first and pays for its own layers on every byte; an archive of a large
// project is mostly text made row by row, which this writer takes as it is
// made and never holds more than its buffers of.
//
// What it writes is a plain ZIP that every reader takes: deflated members,
// the date 1980-01-01 00:00 (so two runs over the same data give the same
// bytes), Unix mode 0644, the UTF-8 flag on names outside ASCII, and ZIP64
// records only where a size, an offset or the member count needs them. A
// member whose size is not known when it starts carries a ZIP64 field in
// its local header, so that it may grow past 4 GiB.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "lib/error.h"

typedef struct z_stream_s z_stream;

namespace tk {

// zlib's own default: within a few per cent of its best on the texts an
// archive holds, at a third of the time.
inline constexpr int kZipDeflateLevel = 6;

class ZipStreamWriter {
public:
    // Writes onto `fd` from its current start (the caller keeps it open and
    // closes it); `dest` is the name a write failure is told under.
    ZipStreamWriter(int fd, std::filesystem::path dest, int level = kZipDeflateLevel);
    ~ZipStreamWriter();
    ZipStreamWriter(const ZipStreamWriter&) = delete;
    ZipStreamWriter& operator=(const ZipStreamWriter&) = delete;

    // A member whose bytes follow through `write` until `end`.
    Status begin(std::string_view name);
    Status write(std::string_view bytes);
    Status end();

    // A whole member from memory.
    Status add(std::string_view name, std::string_view bytes);

    // A member copied from the regular file at `path`. A file that cannot be
    // opened, or is no regular file, is no member: answers false.
    Result<bool> add_file(std::string_view name, const std::filesystem::path& path);

    // The central directory; nothing may be added after it.
    Status finish();

private:
    struct Entry {
        std::string name;
        uint64_t offset = 0;
        uint64_t size = 0;
        uint64_t compressed = 0;
        uint32_t crc = 0;
        bool local_zip64 = false;
    };

    Status start(std::string_view name, bool local_zip64);
    Status deflate_some(int flush);
    Status put(std::string_view bytes);
    Status flush_out();
    Status patch_local(const Entry& e);
    Error member_error(std::string_view name, std::string cause) const;

    int fd_;
    std::filesystem::path dest_;
    int level_;
    z_stream* z_ = nullptr;
    bool open_member_ = false;
    bool finished_ = false;
    Entry current_;
    uint64_t written_ = 0;  // bytes handed to the descriptor so far
    std::string out_;       // bytes not yet on the descriptor
    std::vector<unsigned char> chunk_;
    std::vector<Entry> entries_;
    std::unordered_set<std::string> names_;
};

}  // namespace tk
