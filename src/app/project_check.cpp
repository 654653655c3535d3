#include "app/project_check.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include "db/backup.h"
#include "db/project_folder.h"
#include "app/app_state.h"
#include "lib/json.h"

namespace tk {

namespace {

constexpr int kBusyTimeoutMs = 5000;
constexpr int kProgressEvery = 20000;  // engine steps between looks at the stop request

int stop_requested(void* token) { return static_cast<const std::stop_token*>(token)->stop_requested() ? 1 : 0; }

}  // namespace

std::optional<std::string> project_check_run(const std::filesystem::path& folder, const std::stop_token& stop) {
    const auto file = folder / kDatabaseFileName;
    auto conn = db::Connection::open(file.string(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, kBusyTimeoutMs);
    if (!conn) return std::nullopt;
    sqlite3_progress_handler(conn->handle(), kProgressEvery, stop_requested, const_cast<std::stop_token*>(&stop));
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
    sqlite3_progress_handler(conn->handle(), 0, nullptr, nullptr);
    if (stop.stop_requested() || finding == "ok") return std::nullopt;
    // A project another process holds exclusively cannot be checked now;
    // that is no sign of damage.
    if (finding.find("database is locked") != std::string::npos) return std::nullopt;
    auto good = backup_newest_good(folder);
    return fmt::format("Database proyek ini rusak, jadi perubahan berikutnya bisa hilang. {}",
                       good ? fmt::format("Tutup proyek dan pulihkan dari cadangan baik terbaru: {} (temuan: {})",
                                          good->string(), finding)
                            : fmt::format("Tidak ada cadangan baik di folder backup; salin folder proyek ini "
                                          "sebelum menyunting lagi (temuan: {})",
                                          finding));
}

void project_check_start(AppState& st, const std::filesystem::path& folder, std::optional<uint64_t> backup_keep) {
    {
        std::lock_guard lock(st.warning_mutex);
        st.warning_folder.reset();
        st.warning.clear();
    }
    // Assigning stops and joins the check of the project opened before.
    st.check_thread = std::jthread([&st, folder, backup_keep](std::stop_token stop) {
        // A failed backup is no reason to skip the check; the periodic ones
        // and the next open try again.
        if (backup_keep) (void)backup_make_behind(folder, *backup_keep, [&stop] { return !stop.stop_requested(); });
        if (stop.stop_requested()) return;
        auto warning = project_check_run(folder, stop);
        if (!warning || stop.stop_requested()) return;
        {
            std::lock_guard lock(st.warning_mutex);
            st.warning_folder = folder;
            st.warning = *warning;
        }
        OrderedJson payload = OrderedJson::object();
        payload["path"] = folder.string();
        payload["warning"] = *warning;
        st.emit("project", json_dump(payload));
    });
}

std::optional<std::string> project_warning_get(AppState& st, const std::filesystem::path& folder) {
    std::lock_guard lock(st.warning_mutex);
    if (!st.warning_folder || *st.warning_folder != folder) return std::nullopt;
    return st.warning;
}

}  // namespace tk
