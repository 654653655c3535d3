#include "db/wal_checkpoint.h"

#include <sqlite3.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace tk::db {

namespace {

struct Copy {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
};

// The copies still running, or ended and not yet joined. A process-wide
// list: a connection can close (a project closed) while its log is copied.
class Copies {
public:
    ~Copies() { wait(); }

    void start(std::string path) {
        std::lock_guard lock(mutex_);
        // Ended copies are joined as new ones come, so the list stays short.
        std::erase_if(copies_, [](Copy& c) {
            if (!c.done->load()) return false;
            c.thread.join();
            return true;
        });
        auto done = std::make_shared<std::atomic<bool>>(false);
        try {
            copies_.push_back({std::thread([path, done] {
                                   copy_log(path);
                                   done->store(true);
                               }),
                               done});
        } catch (const std::system_error&) {
            // No thread to be had: the copy is made here, as SQLite would.
            copy_log(path);
        }
    }

    void wait() {
        std::vector<Copy> copies;
        {
            std::lock_guard lock(mutex_);
            copies.swap(copies_);
        }
        for (auto& c : copies) c.thread.join();
    }

private:
    static void copy_log(const std::string& path) {
        // No CREATE: a project removed meanwhile is not made again.
        auto conn = Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, 5000);
        // A connection checkpoints only a log it has opened, which its first
        // read does.
        if (!conn || !conn->query_int("PRAGMA schema_version")) return;
        // Busy or failed, the log stays whole and is copied later.
        (void)sqlite3_wal_checkpoint_v2(conn->handle(), "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }

    std::mutex mutex_;
    std::vector<Copy> copies_;
};

Copies& copies() {
    static Copies all;
    return all;
}

// Counts the log's frames after the commit and copies nothing.
int frames_seen(void* arg, sqlite3*, const char*, int frames) {
    *static_cast<int*>(arg) = frames;
    return SQLITE_OK;
}

}  // namespace

Status tx_commit_checkpoint_later(Tx& tx, Connection& conn) {
    if (!tx.owns()) return tx.commit();
    TK_ASSIGN(auto size, conn.query_int("PRAGMA wal_autocheckpoint"));
    const int every = static_cast<int>(size.value_or(0));
    int frames = 0;
    sqlite3_wal_hook(conn.handle(), frames_seen, &frames);
    Status committed = tx.commit();
    // Puts SQLite's own hook back, with the size it had (0: none).
    sqlite3_wal_autocheckpoint(conn.handle(), every);
    TK_TRY(committed);
    if (every > 0 && frames >= every) {
        const char* file = sqlite3_db_filename(conn.handle(), "main");
        if (file && *file) copies().start(file);
    }
    return {};
}

void checkpoints_later_wait() { copies().wait(); }

}  // namespace tk::db
