// Rolling copies of a project's database in its `backup` folder. A copy is
// taken with the engine's online backup while the database stays in use, and
// only the program's own backup files ("backup-YYYYmmdd-HHMMSS.sqlite") are
// ever counted or pruned, so a user's other files in that folder are safe.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

#include "db/project_folder.h"
#include "lib/error.h"

namespace tk {

inline constexpr const char* kBackupFolderName = "backup";

// True for names the program gives its backups, and only for those.
bool backup_file_name_is_ours(std::string_view name);

// True for the names damaged copies are kept under
// ("backup-YYYYmmdd-HHMMSS-rusak.sqlite"); they are outside the backup set.
bool backup_damaged_name_is_ours(std::string_view name);

// The newest backup of the set whose quick check passes; none when there is
// no sound one (or no folder).
std::optional<std::filesystem::path> backup_newest_good(const std::filesystem::path& project_folder);

// The backup set of a folder, one full path at a time, in listing order;
// entries that cannot be read are skipped.
class BackupFiles {
public:
    static Result<BackupFiles> open(const std::filesystem::path& folder);
    std::optional<std::filesystem::path> next();

private:
    explicit BackupFiles(std::filesystem::directory_iterator it) : it_(std::move(it)) {}
    std::filesystem::directory_iterator it_;
};
inline std::optional<std::filesystem::path> backup_files_next(BackupFiles& files) { return files.next(); }

// Copies the project's main database to backup/backup-<local time>.sqlite,
// then prunes the set to `keep` files (at least one). The copy is written
// under a temporary name and renamed when complete and checked, so a failed
// backup leaves no file and never costs an older one its place; temporaries
// that an interrupted backup left behind are removed first. A copy that
// fails its check is kept as "backup-<time>-rusak.sqlite", outside the set,
// and the call fails naming the newest good backup. Answers the new path.
// A request on `stop` ends the copy and leaves no file.
Result<std::filesystem::path> backup_make(OpenProject& project, uint64_t keep, const std::stop_token& stop = {});
// A backup holding the project as it stands now: the last one this project
// made when the database has not changed since and that file is still the
// one written, else a new one (backup_make). The copy of a large project
// takes seconds; an unchanged one needs no second.
Result<std::filesystem::path> backup_ensure(OpenProject& project, uint64_t keep);
// The same for a bare connection whose project folder is known (the repairs
// that run while a project is being opened have no OpenProject yet).
// `between_steps`, when given, is asked after every step of the copy that
// leaves pages to copy; answering false stops the backup, which then leaves
// no file. A request on `stop` does the same at once, the copy's check
// included.
Result<std::filesystem::path> backup_make_of(db::Connection& source, const std::filesystem::path& project_folder,
                                             uint64_t keep, const std::function<bool()>& between_steps = {},
                                             const std::stop_token& stop = {});
// The backup an open takes, made behind the project's back: on a read
// connection of its own, from one snapshot, in steps, so the project answers
// and writes while it runs. Until its rename the copy has only a temporary
// name, which the next backup removes should the process die meanwhile.
// `before_snapshot`, when given, is called just before the snapshot begins.
Result<std::filesystem::path> backup_make_behind(const std::filesystem::path& project_folder, uint64_t keep,
                                                 const std::function<bool()>& between_steps = {},
                                                 const std::stop_token& stop = {},
                                                 const std::function<void()>& before_snapshot = {});

// What a backup copied on another connection needs so that backup_ensure
// may answer it for the project: the state of the project's own connection,
// read before that copy's snapshot began. A write after the reading moves
// the state on, so such a backup is never taken for newer than it is.
struct BackupBasis {
    sqlite3* connection = nullptr;
    std::array<int64_t, 5> state{};
    int64_t mark = 0;
};
// Read on the project's connection, under the project lock.
Result<BackupBasis> backup_basis_read(OpenProject& project);
// Records `made` as the project's last backup. It touches no connection, so
// it needs no project lock; a backup the connection made itself since the
// basis was read is newer and keeps its place.
void backup_basis_note(const BackupBasis& basis, const std::filesystem::path& made);

// Minutes the periodic thread sleeps between turns.
uint64_t backup_period_minutes(uint64_t interval_min);

// Whether opening the project should take a backup first: the folder cannot
// be listed, holds nothing with a readable time, its newest entry lies in the
// future, or that entry is at least max(interval, 30) minutes old.
bool backup_due_on_open(const std::filesystem::path& project_folder, uint64_t interval_min,
                        std::filesystem::file_time_type now = std::filesystem::file_time_type::clock::now());

}  // namespace tk
