#include "db/write_wait.h"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

namespace tk::db {

namespace {

// A sibling job may hold the lock for a whole import; a holder that keeps
// it longer than this is stuck, and the waiter is better told so.
constexpr auto kSiblingWait = std::chrono::minutes(30);

struct Wait {
    std::string file;  // the database's full path, as the engine names it
    int timeout_ms = 0;
    std::chrono::steady_clock::time_point since{};
};

struct Registry {
    std::mutex mutex;
    std::unordered_map<sqlite3*, std::unique_ptr<Wait>> waits;
    std::multimap<std::string, std::thread::id> holders;  // by file
};

Registry& registry() {
    static Registry* r = new Registry;  // outlives every connection of the process
    return *r;
}

enum class Holder { none, this_thread, sibling };

Holder holder_of(const std::string& file) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto [first, last] = r.holders.equal_range(file);
    if (first == last) return Holder::none;
    for (auto it = first; it != last; ++it)
        if (it->second != std::this_thread::get_id()) return Holder::sibling;
    return Holder::this_thread;
}

std::string file_of(sqlite3* db) {
    const char* name = db ? sqlite3_db_filename(db, "main") : nullptr;
    return name ? name : "";
}

std::atomic<uint64_t> g_turns{0};
thread_local bool t_last_was_own = false;
thread_local bool t_patient = false;

int busy_wait(void* arg, int count) {
    auto* w = static_cast<Wait*>(arg);
    const auto now = std::chrono::steady_clock::now();
    if (count == 0) w->since = now;
    const Holder h = holder_of(w->file);
    t_last_was_own = h != Holder::none;
    if (h == Holder::this_thread) return 0;
    const auto limit = h == Holder::sibling && t_patient
                           ? std::chrono::duration_cast<std::chrono::milliseconds>(kSiblingWait)
                           : std::chrono::milliseconds(w->timeout_ms);
    if (now - w->since >= limit) return 0;
    g_turns.fetch_add(1, std::memory_order_relaxed);
    // Short at first, where most waits end, then a steady pace.
    std::this_thread::sleep_for(std::chrono::milliseconds(count < 10 ? count + 1 : 20));
    return 1;
}

}  // namespace

void write_wait_install(sqlite3* db, int timeout_ms) {
    auto wait = std::make_unique<Wait>();
    wait->file = file_of(db);
    wait->timeout_ms = timeout_ms;
    Wait* raw = wait.get();
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        r.waits[db] = std::move(wait);
    }
    sqlite3_busy_handler(db, busy_wait, raw);
}

void write_wait_forget(sqlite3* db) {
    if (!db) return;
    // Off before the wait goes: a handle closed after this may be handed
    // out again to a connection with a wait of its own.
    sqlite3_busy_handler(db, nullptr, nullptr);
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.waits.erase(db);
}

void write_holder_enter(sqlite3* db) {
    const std::string file = file_of(db);
    if (file.empty()) return;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.holders.emplace(file, std::this_thread::get_id());
}

void write_holder_leave(sqlite3* db) {
    const std::string file = file_of(db);
    if (file.empty()) return;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto [first, last] = r.holders.equal_range(file);
    for (auto it = first; it != last; ++it)
        if (it->second == std::this_thread::get_id()) {
            r.holders.erase(it);
            return;
        }
    // Handed to another thread while open: the entry goes all the same.
    if (first != last) r.holders.erase(first);
}

void write_wait_patient_here() { t_patient = true; }

uint64_t write_wait_turns() { return g_turns.load(std::memory_order_relaxed); }

bool write_wait_last_was_own() { return std::exchange(t_last_was_own, false); }

}  // namespace tk::db
