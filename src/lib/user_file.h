// Paths and files the user names: a picture chosen as a thumbnail, a table
// to import, a project folder. Such a path may point anywhere, at a device
// that never ends (/dev/zero), at a FIFO that blocks until someone writes,
// or hold a NUL byte that the operating system would silently cut the path
// at. Everything that takes a path from outside checks it here first, and
// everything that reads a user-chosen file reads it through here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "lib/error.h"

namespace tk {

// Large enough for any scanned plate or table a project uses, small enough
// that a mistaken pick cannot fill the memory.
inline constexpr uint64_t kUserFileMaxBytes = uint64_t{1} << 30;

// Fails with "jalur tidak boleh berisi karakter NUL" for a text the
// operating system would read as a shorter path than the one given.
Status path_text_check(std::string_view text);

// The whole content of a regular file of at most `max_bytes`. Anything else
// fails without reading: "Bukan berkas biasa" for a folder, device, FIFO or
// socket (looked at before opening, and the opening itself never waits),
// "Berkas terlalu besar (lebih dari {} MB)" beyond the cap, and the system's
// reason ("No such file or directory") otherwise. The texts do not name the
// file: callers put them in their own words ("Gagal membaca {}: ...").
Result<std::string> user_file_read(const std::filesystem::path& file, uint64_t max_bytes = kUserFileMaxBytes);

// The same, its failures worded as a sentence naming the file ("Gagal
// membaca /data/jenis.csv: berkas atau folder itu tidak ada: No such file or
// directory"): the one whole-file reader for callers with no words of their
// own to put around the reason.
Result<std::string> file_read(const std::filesystem::path& file, uint64_t max_bytes = kUserFileMaxBytes);

// At most the first `count` bytes of a regular file of any size up to the
// cap, under the same checks: for a look at a file's kind before reading it.
Result<std::string> user_file_head(const std::filesystem::path& file, size_t count,
                                   uint64_t max_bytes = kUserFileMaxBytes);

// The checks of user_file_read without reading: for files handed to another
// program or copied rather than read into memory.
Status user_file_check(const std::filesystem::path& file, uint64_t max_bytes = kUserFileMaxBytes);

}  // namespace tk
