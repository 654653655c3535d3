#include "db/backup.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "lib/prefs.h"

namespace tk {

namespace {

constexpr int kPagesPerStep = 500;
constexpr int kBusyTimeoutMs = 5000;

std::string backup_name_now() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return fmt::format("backup-{}.sqlite", stamp);
}

Error engine_error(sqlite3* db) { return Error(sqlite3_errmsg(db)); }

// The copy itself, into `dest_path`; the caller removes the file on failure.
Status copy_database(db::Connection& source, const std::filesystem::path& dest_path) {
    TK_ASSIGN(auto dest, db::Connection::open(dest_path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                              kBusyTimeoutMs));
    sqlite3_backup* b = sqlite3_backup_init(dest.handle(), "main", source.handle(), "main");
    if (!b) return fail(engine_error(dest.handle()));
    int rc;
    do {
        // Busy and locked only mean another connection was writing; the
        // engine restarts the copy where needed, so the next step runs at once.
        rc = sqlite3_backup_step(b, kPagesPerStep);
    } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE) return fail(Error(sqlite3_errstr(rc)));
    return {};
}

Status prune(const std::filesystem::path& folder, uint64_t keep) {
    TK_ASSIGN(auto files, BackupFiles::open(folder));
    std::vector<std::filesystem::path> set;
    while (auto p = files.next()) set.push_back(std::move(*p));
    if (set.size() < 2) return {};
    std::sort(set.begin(), set.end(), [](const auto& a, const auto& b) { return a.native() < b.native(); });
    for (size_t i = 0; set.size() - i > keep; ++i) {
        std::error_code ec;
        std::filesystem::remove(set[i], ec);  // a file that will not go is left; the rest still prune
    }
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
    if (ec) return fail(ec.message());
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

Result<std::filesystem::path> backup_make(OpenProject& project, uint64_t keep) {
    return backup_make_of(project.connection, project.path, keep);
}

Result<std::filesystem::path> backup_make_of(db::Connection& source, const std::filesystem::path& project_folder,
                                             uint64_t keep) {
    keep = std::max<uint64_t>(keep, 1);
    const auto folder = project_folder / kBackupFolderName;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail(ec.message());

    const auto final_path = folder / backup_name_now();
    const auto temp_path = folder / fmt::format(".{}.{}.tmp", final_path.filename().string(), ::getpid());
    std::filesystem::remove(temp_path, ec);
    if (auto r = copy_database(source, temp_path); !r) {
        std::filesystem::remove(temp_path, ec);
        std::filesystem::remove(temp_path.string() + "-journal", ec);
        return fail(std::move(r).error());
    }
    std::filesystem::rename(temp_path, final_path, ec);
    if (ec) {
        std::error_code rm;
        std::filesystem::remove(temp_path, rm);
        return fail(ec.message());
    }
    TK_TRY(prune(folder, keep));
    return final_path;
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
