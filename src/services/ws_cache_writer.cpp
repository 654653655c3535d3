/*
 * Moves cache writes off the threads that make requests: put() queues a body, and one worker
 * thread with a connection of its own stores the queue in batches. Next to the queue, uncommitted_
 * maps each key to its newest body, so pending() can answer for rows not yet in the database. One
 * mutex guards both, along with the counters and the failure. finish() lets the worker drain the
 * queue and joins it, so every put() must come before it.
 */
#include "services/ws_cache_writer.h"

#include <utility>

#include "db/connection.h"
#include "db/project_folder.h"
#include "repo/ws_cache_rows.h"

namespace tk {

namespace {

// A transaction never holds more than this many answers, so the write lock
// is never held for long by a batch that grew while the last one committed.
constexpr size_t kBatchMax = 500;

thread_local WsCacheWriter* g_thread_writer = nullptr;

}  // namespace

WsCacheWriter::WsCacheWriter(std::filesystem::path db_file) : db_file_(std::move(db_file)) {
    thread_ = std::thread([this] { loop(); });
}

WsCacheWriter::~WsCacheWriter() { (void)finish(); }

void WsCacheWriter::put(std::string key, std::string body) {
    {
        std::lock_guard lock(mutex_);
        const uint64_t seq = ++next_seq_;
        uncommitted_[key] = Entry{body, seq};
        queue_.emplace_back(std::move(key), Entry{std::move(body), seq});
    }
    wake_.notify_one();
}

std::optional<std::string> WsCacheWriter::pending(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = uncommitted_.find(std::string(key));
    if (it == uncommitted_.end()) return std::nullopt;
    return it->second.body;
}

Status WsCacheWriter::finish() {
    {
        std::lock_guard lock(mutex_);
        if (finished_) return failure_;
        finished_ = true;
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    return failure_;
}

uint64_t WsCacheWriter::committed() const {
    std::lock_guard lock(mutex_);
    return committed_;
}

uint64_t WsCacheWriter::transactions() const {
    std::lock_guard lock(mutex_);
    return transactions_;
}

void WsCacheWriter::loop() {
    auto conn = db_open(db_file_);
    std::vector<std::pair<std::string, Entry>> batch;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping, and nothing is left
            const size_t n = std::min(queue_.size(), kBatchMax);
            batch.assign(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.begin() + n));
            queue_.erase(queue_.begin(), queue_.begin() + n);
        }
        Status outcome;
        // Without a connection the batches are still taken and dropped, so the queue does not pile
        // up, and the first of them records the open error for finish().
        if (!conn) {
            outcome = fail(conn.error());
        } else {
            outcome = db::with_transaction(*conn, [&]() -> Status {
                for (const auto& [key, entry] : batch) TK_TRY(ws_cache_row_put(*conn, key, entry.body));
                return {};
            });
        }
        std::lock_guard lock(mutex_);
        // An entry goes only if it is the very one just handled: when a key was put with sequence
        // 1 and again with 2, the batch holding 1 leaves 2 visible to pending(). Entries of a
        // failed batch are removed as well.
        for (const auto& [key, entry] : batch)
            if (auto it = uncommitted_.find(key); it != uncommitted_.end() && it->second.seq == entry.seq)
                uncommitted_.erase(it);
        if (outcome) {
            committed_ += batch.size();
            ++transactions_;
        } else if (failure_) {
            // Reached only while no failure is stored, so the first one is what finish() returns.
            failure_ = std::move(outcome);
        }
        batch.clear();
    }
}

// Saving the previous writer lets these scopes nest; they must end in reverse order, on the thread
// that began them.
WsCacheWritesTo::WsCacheWritesTo(WsCacheWriter& writer) : previous_(g_thread_writer) { g_thread_writer = &writer; }

WsCacheWritesTo::~WsCacheWritesTo() { g_thread_writer = previous_; }

WsCacheWriter* ws_cache_thread_writer() { return g_thread_writer; }

}  // namespace tk
