// Writing a file or a folder under a temporary name beside its destination
// and renaming it into place only once it is whole, so that a reader, the
// next start after a crash, or a user looking at the destination after a
// killed or failed run sees either the old content or the new one whole,
// never a truncated file that happens to parse.
//
// Temporary names are ".{destination name}.tk-{pid}-{n}.part"; a library
// that writes through a temporary file of its own (libzip, SQLite's
// journal) appends to that name. A run killed outright leaves such a name
// behind; `replacing_leftovers_remove` clears those of processes that are
// gone.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>
#include <vector>

#include "lib/error.h"

namespace tk {

// "Ruang disk tidak cukup untuk menulis {dest} sampai selesai; …" with
// `cause` (what the system or a library said) below it.
Error disk_full_error(const std::filesystem::path& dest, std::string cause);

// The failure of writing `dest` with the system's error number `err`, as a
// sentence naming `dest` (a temporary name shown as the destination it
// stands for) with the system's text kept as its cause: a full disk or an
// exhausted quota says nothing was saved there, any other error is worded
// by `file_failure`.
Error file_write_error(const std::filesystem::path& dest, int err);

// Writes everything to the descriptor, retrying short and interrupted
// writes; a failure is `file_write_error` of `dest`.
Status fd_write_all(int fd, std::string_view bytes, const std::filesystem::path& dest);

// A new file under a temporary name beside `dest`. Dropped without
// `commit`, it is removed and `dest` is untouched.
class ReplacingFile {
public:
    // Created with `mode` (before the umask). Fails with `file_write_error`
    // when the folder of `dest` cannot take a new file or `dest` is a
    // folder.
    static Result<ReplacingFile> create(const std::filesystem::path& dest, mode_t mode = 0666);

    ReplacingFile(ReplacingFile&& other) noexcept;
    ReplacingFile& operator=(ReplacingFile&&) = delete;
    ReplacingFile(const ReplacingFile&) = delete;
    ~ReplacingFile();

    // The open descriptor (-1 after `close_descriptor`).
    int fd() const { return fd_; }
    const std::filesystem::path& temp_path() const { return temp_; }
    const std::filesystem::path& dest() const { return dest_; }

    // Writes everything, retrying short writes; a failure is
    // `file_write_error` of the destination.
    Status write_all(std::string_view bytes);

    // Closes the descriptor but keeps the temporary name, for a library that
    // opens and writes that name itself.
    Status close_descriptor();

    // With `durable` the bytes are flushed to the disk first (for files the
    // program itself reads back after a crash). Then the temporary file is
    // renamed over `dest`. On failure it is removed.
    Status commit(bool durable);

    // Links the file in under `dest` only while nothing has that name, so
    // that what lies there is never replaced: false, and the file removed,
    // when the name is taken.
    Result<bool> commit_new();

private:
    ReplacingFile(int fd, std::filesystem::path temp, std::filesystem::path dest);
    void discard() noexcept;

    int fd_ = -1;
    std::filesystem::path temp_;
    std::filesystem::path dest_;
};

// How a folder meets a folder already standing under its name.
enum class FolderCommit {
    // Every file is moved into it, replacing files of the same name and
    // leaving the others there: a site exported again over the old one.
    merge,
    // It takes the old one's place whole, and the old one goes: a package
    // installed again, whose files of the last version must not linger.
    whole,
};

// A new folder under a temporary name beside `dest` (the missing parents of
// `dest` are made first). Dropped without `commit`, it is removed with
// everything in it, and so are the parents it made.
class ReplacingFolder {
public:
    static Result<ReplacingFolder> create(const std::filesystem::path& dest);

    ReplacingFolder(ReplacingFolder&& other) noexcept;
    ReplacingFolder& operator=(ReplacingFolder&&) = delete;
    ReplacingFolder(const ReplacingFolder&) = delete;
    ~ReplacingFolder();

    const std::filesystem::path& path() const { return temp_; }
    const std::filesystem::path& dest() const { return dest_; }

    // Renames the folder to `dest`; a folder already there is met as `how`
    // says. A failed whole commit leaves the old folder where it was.
    Status commit(FolderCommit how = FolderCommit::merge);

private:
    ReplacingFolder(std::filesystem::path temp, std::filesystem::path dest, std::vector<std::filesystem::path> made);
    void discard() noexcept;

    std::filesystem::path temp_;
    std::filesystem::path dest_;
    std::vector<std::filesystem::path> made_parents_;  // innermost first
    bool done_ = false;
};

// Removes, inside `folder`, the temporary files and folders that runs of
// processes no longer alive left for the destination named `name` (for any
// destination when `name` is empty). Failures are ignored: a leftover that
// cannot be removed harms nothing.
void replacing_leftovers_remove(const std::filesystem::path& folder, std::string_view name);

// A file with no name in `folder`, for data a run writes and reads back
// before it ends: nothing is left behind however the run ends. Answers the
// open descriptor, read and write.
Result<int> unnamed_file_open(const std::filesystem::path& folder);

enum class WriteMode {
    // Under a temporary name renamed into place when whole: what every file
    // the user chose or the program keeps is written with.
    replacing,
    // The same, flushed to the disk before the rename: for files the program
    // reads back after a crash (preferences, downloaded data).
    durable,
    // Straight into `file`, truncating it: only for scratch files of the
    // program's own that nobody reads while they are written.
    in_place,
};

// The one way to write a whole file from bytes in memory, created with
// `mode` (before the umask). Failures are `file_write_error` of `file`; a
// failed replacing write leaves the old file untouched and no temporary
// file behind.
Status file_write(const std::filesystem::path& file, std::string_view bytes, WriteMode how = WriteMode::replacing,
                  mode_t mode = 0666);

}  // namespace tk
