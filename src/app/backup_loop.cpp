#include "app/backup_loop.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "db/backup.h"
#include "app/app_state.h"
#include "lib/prefs.h"

namespace tk {

bool backup_periodic_tick(AppState& st) {
    std::unique_lock lock(st.project_mutex, std::try_to_lock);
    if (!lock.owns_lock() || !st.project) return false;
    // A close or a switch stops the copy rather than wait for it; the next
    // turn takes it again.
    const std::stop_token stop = app_state_background_token(st);
    // Made on the project's connection and recorded with it, so an import
    // soon after, with nothing written between, needs no copy of its own.
    return backup_make(*st.project, prefs_backup_keep(prefs_load()), stop).has_value();
}

void backup_loop(const std::function<AppState*()>& find_state) {
    for (;;) {
        const uint64_t interval = prefs_load().backupIntervalMin;
        // sleep_until resumes after interruptions for the time that is left.
        std::this_thread::sleep_until(std::chrono::steady_clock::now() +
                                      std::chrono::minutes(backup_period_minutes(interval)));
        if (interval == 0) continue;
        AppState* st = find_state ? find_state() : nullptr;
        if (!st) continue;
        backup_periodic_tick(*st);
    }
}

}  // namespace tk
