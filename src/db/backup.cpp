#include "db/backup.h"

#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "db/engine_error.h"
#include "lib/atomic_write.h"
#include "lib/prefs.h"

namespace tk {

namespace {

constexpr int kPagesPerStep = 500;
constexpr int kBusyTimeoutMs = 5000;

constexpr std::string_view kDamagedSuffix = "-rusak.sqlite";

std::string backup_stamp_now() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return stamp;
}

Error engine_error(sqlite3* db) { return db::engine_failure(sqlite3_extended_errcode(db), sqlite3_errmsg(db)); }

// The first line the engine's check answers: "ok" for a sound database.
Result<std::string> check_first_line(db::Connection& conn, std::string_view pragma) {
    TK_ASSIGN(auto st, conn.prepare(pragma));
    TK_ASSIGN(bool row, st.step());
    if (!row) return std::string("ok");
    TK_ASSIGN(std::string line, st.text(0));
    return line;
}

// The files the engine keeps beside a database while it is open: a
// process killed meanwhile leaves them behind.
constexpr std::string_view kSideSuffixes[] = {"-journal", "-wal", "-shm"};

// The database a side file belongs to; the name itself when it is none.
std::string_view side_file_owner(std::string_view name) {
    for (std::string_view suffix : kSideSuffixes)
        if (name.ends_with(suffix)) return name.substr(0, name.size() - suffix.size());
    return name;
}

// The pid in a temporary of an earlier version, ".backup-<stamp>.sqlite.<pid>.tmp"
// (with "-<n>" after the pid for a second backup the process started in the
// same second); none for any other name. Backups are now made under the
// program's one temporary name (lib/atomic_write.h); a copy such a version
// left half-made still goes.
std::optional<long> temporary_maker(std::string_view name) {
    if (!name.starts_with(".") || !name.ends_with(".tmp")) return std::nullopt;
    name.remove_prefix(1);
    name.remove_suffix(4);
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || !backup_file_name_is_ours(name.substr(0, dot))) return std::nullopt;
    std::string pid_text(name.substr(dot + 1));
    if (const size_t dash = pid_text.find('-'); dash != std::string::npos) {
        if (pid_text.find_first_not_of("0123456789", dash + 1) != std::string::npos || dash + 1 == pid_text.size())
            return std::nullopt;
        pid_text.resize(dash);
    }
    if (pid_text.empty() || pid_text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const long pid = std::strtol(pid_text.c_str(), nullptr, 10);
    if (pid <= 0) return std::nullopt;
    return pid;
}

// A name of ours that nothing will use again: a temporary (or a side file
// of one) whose process is gone, and a side file of a temporary or of a
// backup whose database is no longer there, whichever process made it.
bool stale_name(const std::filesystem::path& folder, std::string_view name) {
    const std::string_view owner = side_file_owner(name);
    const bool side = owner.size() != name.size();
    const std::optional<long> pid = temporary_maker(owner);
    if (!pid && !(side && (backup_file_name_is_ours(owner) || backup_damaged_name_is_ours(owner)))) return false;
    if (side) {
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::symlink_status(folder / owner, ec))) return true;
    }
    if (!pid || *pid == ::getpid()) return false;
    return ::kill(static_cast<pid_t>(*pid), 0) != 0 && errno == ESRCH;
}

void remove_stale_temporaries(const std::filesystem::path& folder) {
    replacing_leftovers_remove(folder, "");
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return;
    std::vector<std::filesystem::path> stale;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (stale_name(folder, it->path().filename().string())) stale.push_back(it->path());
    }
    for (const auto& p : stale) std::filesystem::remove(p, ec);
}

// A database file of ours and what the engine kept beside it.
void remove_with_side_files(const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    for (std::string_view suffix : kSideSuffixes) std::filesystem::remove(file.string() + std::string(suffix), ec);
}

// A backup's time is when its file was last written, which the copy sets and
// nothing else touches; its name holds the clock's reading at the time,
// which a clock set wrong once keeps wrong forever. A time later than now
// (beyond what two machines sharing a folder may disagree by) cannot be when
// it was made, so such a file ranks below every other: the rotation then
// goes on and drops it first instead of keeping it forever.
constexpr auto kClockSkew = std::chrono::minutes(10);

struct Ranked {
    std::filesystem::path path;
    bool from_future = false;
    std::filesystem::file_time_type made{};
};

// The paths newest first: by the time they were made, equal times by name.
std::vector<std::filesystem::path> newest_first(std::vector<std::filesystem::path> set,
                                                std::filesystem::file_time_type now) {
    std::vector<Ranked> ranked;
    ranked.reserve(set.size());
    for (auto& p : set) {
        std::error_code ec;
        Ranked r{std::move(p)};
        r.made = std::filesystem::last_write_time(r.path, ec);
        // A file whose time cannot be read is older than any that can.
        if (ec) r.made = std::filesystem::file_time_type::min();
        r.from_future = !ec && r.made > now + kClockSkew;
        ranked.push_back(std::move(r));
    }
    std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.from_future != b.from_future) return !a.from_future;
        const auto sa = std::chrono::floor<std::chrono::seconds>(a.made);
        const auto sb = std::chrono::floor<std::chrono::seconds>(b.made);
        if (sa != sb) return sa > sb;
        return a.path.native() > b.path.native();
    });
    std::vector<std::filesystem::path> out;
    out.reserve(ranked.size());
    for (auto& r : ranked) out.push_back(std::move(r.path));
    return out;
}

// Removes all but `keep` of the set, the newest first kept; `spared` (the
// backup just written) is never removed and counts as the newest.
void prune_set(std::vector<std::filesystem::path> set, uint64_t keep, const std::filesystem::path& spared = {}) {
    if (set.size() <= keep) return;
    auto order = newest_first(std::move(set), std::filesystem::file_time_type::clock::now());
    if (!spared.empty())
        if (auto it = std::find(order.begin(), order.end(), spared); it != order.end())
            std::rotate(order.begin(), it, it + 1);
    // A file that will not go is left; the rest still prune.
    for (size_t i = keep; i < order.size(); ++i) remove_with_side_files(order[i]);
}

// Damaged copies are kept for inspection but never crowd out good ones;
// their own set is bounded like the good one.
void prune_damaged(const std::filesystem::path& folder, uint64_t keep) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return;
    std::vector<std::filesystem::path> set;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (backup_damaged_name_is_ours(it->path().filename().string())) set.push_back(it->path());
    }
    prune_set(std::move(set), keep);
}

// The copy itself, into `dest_path`; the caller removes the file on failure.
// Answers the first line of the copy's quick check ("ok" when sound).
Result<std::string> copy_database(db::Connection& source, const std::filesystem::path& dest_path,
                                  const std::function<bool()>& between_steps, const std::stop_token& stop) {
    constexpr const char* kStopped = "Pencadangan dihentikan sebelum selesai";
    TK_ASSIGN(auto dest, db::Connection::open(dest_path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                              kBusyTimeoutMs));
    sqlite3_backup* b = sqlite3_backup_init(dest.handle(), "main", source.handle(), "main");
    if (!b) return fail(engine_error(dest.handle()));
    int rc;
    do {
        // Busy and locked only mean another connection was writing; the
        // engine restarts the copy where needed, so the next step runs at once.
        rc = sqlite3_backup_step(b, kPagesPerStep);
        if (rc == SQLITE_OK && (stop.stop_requested() || (between_steps && !between_steps()))) {
            sqlite3_backup_finish(b);
            return fail(kStopped);
        }
    } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE) return fail(db::engine_failure(rc, sqlite3_errstr(rc)));
    // A copy of a damaged database is damaged too; the check reads the copy,
    // never the project, so it costs the open project nothing. It walks the
    // whole copy in one step of its statement, so a stop interrupts it.
    sqlite3* handle = dest.handle();
    std::stop_callback interrupt(stop, [handle] { sqlite3_interrupt(handle); });
    auto check = check_first_line(dest, "PRAGMA quick_check");
    if (stop.stop_requested()) return fail(kStopped);
    if (!check) return check.error().text();
    return *check;
}

// What moves whenever the database does: commits of other connections,
// other processes' included (data_version, read in a statement of its own
// so it is current); this connection's rows, counted as they change, so an
// open transaction shows too; its schema and header; and the pager's own
// count, which every commit moves, this connection's as well.
Result<std::array<int64_t, 5>> database_state(db::Connection& conn) {
    TK_ASSIGN(auto st, conn.prepare("SELECT * FROM pragma_data_version, pragma_schema_version, pragma_user_version"));
    TK_ASSIGN(bool row, st.step());
    if (!row) return fail("Keadaan database tidak terbaca");
    std::array<int64_t, 5> state{};
    for (int i = 0; i < 3; ++i) {
        TK_ASSIGN(int64_t value, st.int64(i));
        state[static_cast<size_t>(i)] = value;
    }
    state[3] = sqlite3_total_changes64(conn.handle());
    unsigned int pager = 0;
    if (sqlite3_file_control(conn.handle(), "main", SQLITE_FCNTL_DATA_VERSION, &pager) != SQLITE_OK)
        return fail(engine_error(conn.handle()));
    state[4] = pager;
    return state;
}

// The last backup made from a connection: the file as it was written and
// the state of the database it holds. The connection is told apart from a
// later one at the same address by a number in its own temporary schema,
// which no other connection sees and which goes with it.
struct BackupTaken {
    std::filesystem::path path;
    std::uintmax_t size = 0;
    uint64_t inode = 0;
    std::filesystem::file_time_type written;
    std::array<int64_t, 5> state{};
    int64_t mark = 0;
};

std::mutex taken_mutex;
std::map<sqlite3*, BackupTaken> taken_by_connection;
int64_t taken_marks = 0;

// The file as it stands; none when it cannot be looked at.
std::optional<BackupTaken> backup_file_now(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(path, ec);
    if (ec) return std::nullopt;
    BackupTaken file;
    file.path = path;
    file.size = static_cast<std::uintmax_t>(info.st_size);
    file.inode = static_cast<uint64_t>(info.st_ino);
    file.written = written;
    return file;
}

// The backup is still the file that was made: the same file, untouched
// since, and it still reads as a database. Its full check ran when it was
// made; a file changed or replaced since then is no longer trusted.
bool backup_still_there(const BackupTaken& taken) {
    const auto now = backup_file_now(taken.path);
    if (!now || now->inode != taken.inode || now->size != taken.size || now->written != taken.written) return false;
    std::ifstream in(taken.path, std::ios::binary);
    char header[16] = {};
    if (!in.read(header, sizeof header)) return false;
    return std::memcmp(header, "SQLite format 3", sizeof header) == 0;
}

void backup_taken_forget(db::Connection& conn) {
    std::lock_guard lock(taken_mutex);
    taken_by_connection.erase(conn.handle());
}

// The connection's mark, a new one when it has none yet; the caller holds
// taken_mutex.
Result<int64_t> connection_mark(db::Connection& conn, bool renew) {
    if (!renew) {
        TK_ASSIGN(auto mark, conn.query_int("PRAGMA temp.user_version"));
        if (mark.value_or(0) != 0) return *mark;
    }
    const int64_t mark = ++taken_marks;
    TK_TRY(conn.exec(fmt::format("PRAGMA temp.user_version = {}", mark)));
    return mark;
}

void backup_taken_note(db::Connection& conn, const std::filesystem::path& made, const std::array<int64_t, 5>& state) {
    auto file = backup_file_now(made);
    if (!file) return;
    std::lock_guard lock(taken_mutex);
    file->state = state;
    auto mark = connection_mark(conn, true);
    if (!mark) return;
    file->mark = *mark;
    taken_by_connection[conn.handle()] = std::move(*file);
}

// The last backup of this connection when it still holds the database as
// it stands.
std::optional<std::filesystem::path> backup_taken_current(db::Connection& conn) {
    std::optional<BackupTaken> taken;
    {
        std::lock_guard lock(taken_mutex);
        auto it = taken_by_connection.find(conn.handle());
        if (it == taken_by_connection.end()) return std::nullopt;
        taken = it->second;
    }
    auto mark = conn.query_int("PRAGMA temp.user_version");
    if (!mark || mark->value_or(0) != taken->mark || !backup_still_there(*taken)) return std::nullopt;
    auto state = database_state(conn);
    if (!state || *state != taken->state) return std::nullopt;
    return taken->path;
}

Status prune(const std::filesystem::path& folder, uint64_t keep, const std::filesystem::path& made) {
    TK_ASSIGN(auto files, BackupFiles::open(folder));
    std::vector<std::filesystem::path> set;
    while (auto p = files.next()) set.push_back(std::move(*p));
    prune_set(std::move(set), keep, made);
    return {};
}

}  // namespace

bool backup_file_name_is_ours(std::string_view name) {
    // backup-YYYYmmdd-HHMMSS.sqlite
    constexpr std::string_view prefix = "backup-", suffix = ".sqlite";
    if (name.size() != prefix.size() + 15 + suffix.size()) return false;
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
    auto stamp = name.substr(prefix.size(), 15);
    for (size_t i = 0; i < stamp.size(); ++i) {
        const bool ok = i == 8 ? stamp[i] == '-' : (stamp[i] >= '0' && stamp[i] <= '9');
        if (!ok) return false;
    }
    return true;
}

Result<BackupFiles> BackupFiles::open(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec)
        return fail(Error(fmt::format("Folder cadangan {} tidak bisa dibaca", folder.string())).caused_by(ec.message()));
    return BackupFiles(std::move(it));
}

std::optional<std::filesystem::path> BackupFiles::next() {
    std::error_code ec;
    for (; it_ != std::filesystem::directory_iterator(); it_.increment(ec)) {
        if (ec) return std::nullopt;
        const auto path = it_->path();
        if (!backup_file_name_is_ours(path.filename().string())) continue;
        if (!it_->is_regular_file(ec) || ec) continue;
        it_.increment(ec);
        if (ec) it_ = std::filesystem::directory_iterator();
        return path;
    }
    return std::nullopt;
}

Result<std::filesystem::path> backup_make(OpenProject& project, uint64_t keep, const std::stop_token& stop) {
    // Read before the copy: a write during it moves the state on, so the
    // next ask makes a copy of its own rather than trust this one.
    auto state = database_state(project.connection);
    backup_taken_forget(project.connection);
    TK_ASSIGN(auto made, backup_make_of(project.connection, project.path, keep, {}, stop));
    if (state) backup_taken_note(project.connection, made, *state);
    return made;
}

Result<BackupBasis> backup_basis_read(OpenProject& project) {
    BackupBasis basis;
    basis.connection = project.connection.handle();
    TK_ASSIGN(basis.state, database_state(project.connection));
    std::lock_guard lock(taken_mutex);
    TK_ASSIGN(basis.mark, connection_mark(project.connection, false));
    return basis;
}

void backup_basis_note(const BackupBasis& basis, const std::filesystem::path& made) {
    auto file = backup_file_now(made);
    if (!file) return;
    file->state = basis.state;
    file->mark = basis.mark;
    std::lock_guard lock(taken_mutex);
    // Marks only grow: a higher one is a backup the connection made itself
    // after the basis was read.
    auto& slot = taken_by_connection[basis.connection];
    if (slot.mark > basis.mark) return;
    slot = std::move(*file);
}

Result<std::filesystem::path> backup_ensure(OpenProject& project, uint64_t keep) {
    if (auto current = backup_taken_current(project.connection)) return *current;
    return backup_make(project, keep);
}

Result<std::filesystem::path> backup_make_of(db::Connection& source, const std::filesystem::path& project_folder,
                                             uint64_t keep, const std::function<bool()>& between_steps,
                                             const std::stop_token& stop) {
    keep = std::max<uint64_t>(keep, 1);
    const auto folder = project_folder / kBackupFolderName;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail(Error(fmt::format("Folder cadangan {} tidak bisa dibuat; periksa bahwa folder proyek ada dan boleh ditulis",
                                          folder.string()))
                            .caused_by(ec.message()));
    remove_stale_temporaries(folder);

    const std::string stamp = backup_stamp_now();
    const auto final_path = folder / fmt::format("backup-{}.sqlite", stamp);
    // Written under a temporary name, which takes the engine's files with it
    // when it is dropped and which a copy killed half-way leaves for the next
    // backup to clear, and named a backup only once it is whole and sound.
    auto temp = ReplacingFile::create(final_path);
    if (!temp) return fail(std::move(temp).error().wrap("Cadangan tidak dibuat"));
    if (auto closed = temp->close_descriptor(); !closed)
        return fail(std::move(closed).error().wrap("Cadangan tidak dibuat"));
    const auto temp_path = temp->temp_path();
    auto copied = copy_database(source, temp_path, between_steps, stop);
    if (!copied) return fail(std::move(copied).error().wrap("Cadangan tidak dibuat"));
    if (*copied != "ok") {
        // Kept under a name outside the rotation, so it never pushes a good
        // backup out; the answer tells the user where the good one is.
        const auto damaged_path = folder / fmt::format("backup-{}{}", stamp, kDamagedSuffix);
        std::filesystem::rename(temp_path, damaged_path, ec);
        prune_damaged(folder, keep);
        auto good = backup_newest_good(project_folder);
        Error e(fmt::format("Database proyek rusak; salinannya disimpan sebagai {} dan cadangan lama tidak dihapus. {}",
                            damaged_path.filename().string(),
                            good ? fmt::format("Cadangan baik terbaru: {}", good->string())
                                 : std::string("Tidak ada cadangan baik di folder backup")));
        return fail(e.caused_by(*copied));
    }
    if (auto named = temp->commit(false); !named)
        return fail(
            Error("Cadangan tidak dibuat: salinan tidak bisa diberi nama akhirnya").caused_by(named.error().text()));
    TK_TRY(prune(folder, keep, final_path));
    return final_path;
}

Result<std::filesystem::path> backup_make_behind(const std::filesystem::path& project_folder, uint64_t keep,
                                                 const std::function<bool()>& between_steps,
                                                 const std::stop_token& stop,
                                                 const std::function<void()>& before_snapshot) {
    const auto file = project_folder / kDatabaseFileName;
    TK_ASSIGN(auto source,
              db::Connection::open(file.string(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, kBusyTimeoutMs));
    if (before_snapshot) before_snapshot();
    // One read transaction for the whole copy: every step reads the same
    // state of the project, so a write committed meanwhile (the project's
    // file is in WAL mode, and its writer waits for no reader) neither
    // restarts the copy nor gets half into it.
    TK_TRY(source.exec("BEGIN DEFERRED; SELECT COUNT(*) FROM sqlite_schema"));
    auto made = backup_make_of(source, project_folder, keep, between_steps, stop);
    (void)source.exec("COMMIT");
    return made;
}

bool backup_damaged_name_is_ours(std::string_view name) {
    if (!name.ends_with(kDamagedSuffix)) return false;
    std::string good(name.substr(0, name.size() - kDamagedSuffix.size()));
    return backup_file_name_is_ours(good + ".sqlite");
}

std::optional<std::filesystem::path> backup_newest_good(const std::filesystem::path& project_folder) {
    auto files = BackupFiles::open(project_folder / kBackupFolderName);
    if (!files) return std::nullopt;
    std::vector<std::filesystem::path> set;
    while (auto p = files->next()) set.push_back(std::move(*p));
    for (const auto& p : newest_first(std::move(set), std::filesystem::file_time_type::clock::now())) {
        // Read-write (never created): the copies are in WAL mode, and only a
        // writer removes the side files it makes when it closes.
        auto conn = db::Connection::open(p.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, kBusyTimeoutMs);
        if (!conn) continue;
        auto line = check_first_line(*conn, "PRAGMA quick_check");
        if (line && *line == "ok") return p;
    }
    return std::nullopt;
}

uint64_t backup_period_minutes(uint64_t interval_min) { return std::max<uint64_t>(interval_min, 5); }

bool backup_due_on_open(const std::filesystem::path& project_folder, uint64_t interval_min,
                        std::filesystem::file_time_type now) {
    std::error_code ec;
    std::filesystem::directory_iterator it(project_folder / kBackupFolderName, ec);
    if (ec) return true;
    std::optional<std::filesystem::file_time_type> newest;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code tec;
        auto t = it->last_write_time(tec);
        if (tec) continue;
        if (!newest || t > *newest) newest = t;
    }
    if (!newest) return true;
    if (*newest > now) return true;
    const auto minutes = std::chrono::duration_cast<std::chrono::seconds>(now - *newest).count() / 60;
    return static_cast<uint64_t>(minutes) >= std::max<uint64_t>(interval_min, 30);
}

}  // namespace tk
