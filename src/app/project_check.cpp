#include "app/project_check.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include "app/app_state.h"
#include "db/backup.h"
#include "db/engine_error.h"
#include "db/project_folder.h"
#include "lib/json.h"

namespace tk {

namespace {

constexpr int kBusyTimeoutMs = 5000;

}  // namespace

std::optional<std::string> project_check_run(const std::filesystem::path& folder, const std::stop_token& stop) {
    const auto file = folder / kDatabaseFileName;
    auto conn = db::Connection::open(file.string(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, kBusyTimeoutMs);
    if (!conn) return std::nullopt;
    // The engine walks each tree of the file within one step of the
    // statement, where no progress handler is called; at a million taxa that
    // is minutes. An interrupt from the stopping thread ends the walk at its
    // next page. The callback is gone before the connection closes.
    sqlite3* handle = conn->handle();
    std::stop_callback interrupt(stop, [handle] { sqlite3_interrupt(handle); });
    if (stop.stop_requested()) return std::nullopt;
    std::string finding;
    auto st = conn->prepare("PRAGMA integrity_check(1)");
    if (!st) {
        finding = st.error().text();
    } else if (auto row = st->step(); !row) {
        finding = row.error().text();
    } else if (*row) {
        auto line = st->text(0);
        finding = line ? *line : line.error().text();
    } else {
        finding = "ok";
    }
    if (stop.stop_requested() || finding == "ok") return std::nullopt;
    // A project another process holds exclusively cannot be checked now;
    // that is no sign of damage.
    if (finding.find(db::kProjectBusyText) != std::string::npos) return std::nullopt;
    auto good = backup_newest_good(folder);
    return fmt::format("Database proyek ini rusak, jadi perubahan berikutnya bisa hilang. {}",
                       good ? fmt::format("Tutup proyek dan pulihkan dari cadangan baik terbaru: {} (temuan: {})",
                                          good->string(), finding)
                            : fmt::format("Tidak ada cadangan baik di folder backup; salin folder proyek ini "
                                          "sebelum menyunting lagi (temuan: {})",
                                          finding));
}

namespace {

// The open's backup, recorded as holding the project as it stood when the
// copy's snapshot began: the first import or bulk edit after opening then
// needs no copy of its own while nothing was written since. The state is
// read under the project lock, so at most one command's run is waited for;
// nothing holding that lock waits for this thread.
Status open_backup_make(AppState& st, const std::filesystem::path& folder, uint64_t keep, const std::stop_token& stop) {
    std::optional<BackupBasis> basis;
    auto read_basis = [&] {
        std::lock_guard lock(st.project_mutex);
        if (stop.stop_requested() || !st.project || st.project->path != folder) return;
        if (auto read = backup_basis_read(*st.project)) basis = *read;
    };
    TK_ASSIGN(auto made, backup_make_behind(folder, keep, {}, stop, read_basis));
    if (basis && !stop.stop_requested()) backup_basis_note(*basis, made);
    return {};
}

void project_check_body(AppState& st, const std::filesystem::path& folder, std::optional<uint64_t> backup_keep,
                        const std::stop_token& stop) {
    // A failed backup is no reason to skip the check; the periodic ones and
    // the next open try again, as they do for a stopped one.
    if (backup_keep) (void)open_backup_make(st, folder, *backup_keep, stop);
    if (st.check_hold) st.check_hold();
    auto warning = project_check_run(folder, stop);
    if (!warning) return;
    {
        // Under the lock the next project's start clears the warning with,
        // so a stopped check never leaves one behind it.
        std::lock_guard lock(st.warning_mutex);
        if (stop.stop_requested()) return;
        st.warning_folder = folder;
        st.warning = *warning;
    }
    OrderedJson payload = OrderedJson::object();
    payload["path"] = folder.string();
    payload["warning"] = *warning;
    st.emit("project", json_dump(payload));
}

}  // namespace

void project_check_start(AppState& st, const std::filesystem::path& folder, std::optional<uint64_t> backup_keep) {
    {
        std::lock_guard lock(st.warning_mutex);
        st.warning_folder.reset();
        st.warning.clear();
    }
    std::lock_guard lock(st.background_mutex);
    const std::stop_token stop = st.background_stop.get_token();
    // A check still running here belongs to the same project; it is left to
    // end on its own rather than waited for.
    if (st.check_thread.joinable())
        st.checks_stopped.push_back({std::move(st.check_ended), std::move(st.check_thread)});
    auto ended = std::make_shared<std::atomic<bool>>(false);
    st.check_ended = ended;
    st.check_thread = std::jthread([&st, folder, backup_keep, stop, ended] {
        project_check_body(st, folder, backup_keep, stop);
        *ended = true;
    });
}

std::optional<std::string> project_warning_get(AppState& st, const std::filesystem::path& folder) {
    std::lock_guard lock(st.warning_mutex);
    if (!st.warning_folder || *st.warning_folder != folder) return std::nullopt;
    return st.warning;
}

}  // namespace tk
