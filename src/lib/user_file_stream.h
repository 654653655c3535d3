// A user file read piece by piece, for a table too large to hold whole: the
// checks and the cap of user_file_read (lib/user_file.h) at the opening, the
// same failure texts, and the cap held while the file is read.
#pragma once

#include <cstdint>
#include <filesystem>

#include "lib/error.h"
#include "lib/user_file.h"

namespace tk {

class UserFileStream {
public:
    static Result<UserFileStream> open(const std::filesystem::path& file, uint64_t max_bytes = kUserFileMaxBytes);
    UserFileStream(UserFileStream&& other) noexcept;
    UserFileStream& operator=(UserFileStream&& other) noexcept;
    UserFileStream(const UserFileStream&) = delete;
    UserFileStream& operator=(const UserFileStream&) = delete;
    ~UserFileStream();

    // The size the file had when it was opened.
    uint64_t size() const { return size_; }
    // Up to `capacity` bytes into `buffer`; 0 at the end of the file.
    Result<size_t> read(char* buffer, size_t capacity);

private:
    UserFileStream(int fd, uint64_t size, uint64_t max_bytes) : fd_(fd), size_(size), max_bytes_(max_bytes) {}
    int fd_ = -1;
    uint64_t size_ = 0;
    uint64_t max_bytes_ = 0;
    uint64_t read_ = 0;
};

}  // namespace tk
