// One writer for the web-service cache of a database file while several
// threads fetch at once. Each fetching thread storing its own answers makes
// the threads queue for the database's write lock (and sleep in the busy
// handler) for every answer; handed to this writer instead, the answers are
// committed together by one connection, a batch per transaction, and the
// fetching threads never wait for the database.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "lib/error.h"

namespace tk {

class WsCacheWriter {
public:
    // The writer opens its own connection to `db_file` on its own thread.
    explicit WsCacheWriter(std::filesystem::path db_file);
    ~WsCacheWriter();  // finish()
    WsCacheWriter(const WsCacheWriter&) = delete;
    WsCacheWriter& operator=(const WsCacheWriter&) = delete;

    // Queues the answer of `key`; a later answer of the same key wins.
    void put(std::string key, std::string body);
    // The body queued for `key` and not yet committed, so that a thread
    // asking again for what another just fetched does not fetch it twice.
    std::optional<std::string> pending(std::string_view key) const;
    // Commits everything queued so far and stops the writer. A cache write
    // that fails costs a later fetch, never the run: the failure is only
    // given back, for those who want to know. Idempotent.
    Status finish();

    // Answers committed so far (for measurements and tests).
    uint64_t committed() const;
    uint64_t transactions() const;

private:
    struct Entry {
        std::string body;
        uint64_t seq = 0;
    };
    void loop();

    std::filesystem::path db_file_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::pair<std::string, Entry>> queue_;
    std::unordered_map<std::string, Entry> uncommitted_;
    uint64_t next_seq_ = 0;
    bool stopping_ = false;
    bool finished_ = false;
    Status failure_;
    uint64_t committed_ = 0;
    uint64_t transactions_ = 0;
    std::thread thread_;
};

// While alive, the answers ws_cache_get stores on this thread go to `writer`
// instead of the connection the caller passed (which is still read from).
class WsCacheWritesTo {
public:
    explicit WsCacheWritesTo(WsCacheWriter& writer);
    ~WsCacheWritesTo();
    WsCacheWritesTo(const WsCacheWritesTo&) = delete;
    WsCacheWritesTo& operator=(const WsCacheWritesTo&) = delete;

private:
    WsCacheWriter* previous_;
};

// The writer of this thread's scope, if any.
WsCacheWriter* ws_cache_thread_writer();

}  // namespace tk
