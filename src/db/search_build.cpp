#include "db/search_build.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "db/engine_error.h"
#include "lib/json.h"
#include "db/search_row_sql.h"

namespace tk::db {

namespace {

constexpr const char* kRowsThrough = "SELECT " TK_SEARCH_ROW_COLUMNS
                                     "FROM taxon t WHERE t.id > ?1 AND t.id <= ?2 AND t.deleted_at IS NULL "
                                     "ORDER BY t.id";
constexpr const char* kRowsOf = "SELECT " TK_SEARCH_ROW_COLUMNS
                                "FROM json_each(?1) j JOIN taxon t ON t.id = j.value "
                                "WHERE t.deleted_at IS NULL ORDER BY j.key";
constexpr const char* kLiveThrough =
    "SELECT id FROM taxon WHERE id > ?1 AND id <= ?2 AND deleted_at IS NULL ORDER BY id";
constexpr const char* kDefinition = "SELECT sql FROM sqlite_schema WHERE name = 'search_index' AND type = 'table'";

// Batches handed over and not yet taken by the builder. The fill hands one
// over every two hundred rows, so this keeps some forty thousand rows in
// flight at most (about 10 MB): the builder, which takes about as long as
// the fill for a table of names and short texts, then falls behind without
// holding the fill up and finishes while the fill builds its indexes;
// memory stays flat when the builder is far the slower.
constexpr size_t kBatchesInFlight = 192;

struct Piece {
    int64_t id = 0;
    bool drop = false;  // the row handed over before goes first
    bool insert = true;
    std::string names, content;
};
using Batch = std::vector<Piece>;

Error engine_failure_of(sqlite3* db) {
    return engine_failure(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

std::filesystem::path scratch_path() {
    static std::atomic<unsigned> made{0};
    std::error_code ec;
    auto dir = std::filesystem::temp_directory_path(ec);
    if (ec) dir = "/tmp";
    return dir / fmt::format("tk-search-build-{}-{}.sqlite", ::getpid(), made++);
}

void scratch_remove(const std::filesystem::path& path) {
    std::error_code ec;
    for (const char* end : {"", "-journal", "-wal", "-shm"}) std::filesystem::remove(path.string() + end, ec);
}

// The composed rows a prepared statement gives, appended to `batch`.
Status rows_read(Stmt& st, Batch& batch) {
    for (;;) {
        TK_ASSIGN(bool row, st.step());
        if (!row) return {};
        // The composed texts byte for byte, as the engine hands them to the
        // index in place.
        auto& raw = st.raw();
        batch.push_back({raw.getColumn(0).getInt64(), false, true, raw.getColumn(1).getString(),
                         raw.getColumn(2).getString()});
    }
}

}  // namespace

struct SearchIndexBuild::Shared {
    std::filesystem::path path;
    std::string definition;  // the project's CREATE VIRTUAL TABLE, used for both
    std::optional<Connection> scratch;

    std::mutex mutex;
    std::condition_variable taken;   // the builder took a batch or ended
    std::condition_variable handed;  // a batch came, or the end
    std::deque<Batch> queue;
    bool closed = false;    // no more batches
    bool stopping = false;  // dropped before the end: leave at once
    bool ended = false;
    std::optional<Error> failure;
    std::vector<int64_t> changed;
    std::thread thread;

    ~Shared() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        handed.notify_all();
        if (thread.joinable()) thread.join();
        scratch.reset();
        scratch_remove(path);
    }

    void hand(Batch batch) {
        std::unique_lock lock(mutex);
        taken.wait(lock, [&] { return ended || queue.size() < kBatchesInFlight; });
        // A builder that has failed takes nothing more; install says so.
        if (ended) return;
        queue.push_back(std::move(batch));
        lock.unlock();
        handed.notify_one();
    }

    // The builder's thread: the same steps as a rebuild in place, on the
    // scratch connection, which nothing else touches until it has ended.
    void run() {
        Status built = [&]() -> Status {
            Connection& db = *scratch;
            TK_TRY(db.exec("BEGIN"));
            TK_TRY(db.exec(kSearchBuildBufferLarge));
            TK_ASSIGN(auto insert, db.prepare("INSERT INTO search_index(rowid, names, content) VALUES(?1, ?2, ?3)"));
            TK_ASSIGN(auto remove, db.prepare("DELETE FROM search_index WHERE rowid = ?1"));
            for (;;) {
                Batch batch;
                {
                    std::unique_lock lock(mutex);
                    handed.wait(lock, [&] { return stopping || closed || !queue.empty(); });
                    if (stopping) return fail("Pembangunan indeks pencarian dihentikan");
                    if (queue.empty()) break;
                    batch = std::move(queue.front());
                    queue.pop_front();
                }
                taken.notify_one();
                for (const auto& piece : batch) {
                    if (piece.drop) {
                        TK_TRY(remove.bind(1, piece.id).run());
                        TK_TRY(remove.reset());
                    }
                    if (!piece.insert) continue;
                    TK_TRY(insert.bind(1, piece.id).bind(2, piece.names).bind(3, piece.content).run());
                    TK_TRY(insert.reset());
                }
            }
            TK_TRY(db.exec(kSearchBuildMerge));
            TK_TRY(db.exec(kSearchBuildBufferDefault));
            return db.exec("COMMIT");
        }();
        {
            std::lock_guard lock(mutex);
            if (!built) failure = std::move(built).error();
            ended = true;
            queue.clear();
        }
        taken.notify_all();
    }
};

SearchIndexBuild::SearchIndexBuild(std::unique_ptr<Shared> shared) : shared_(std::move(shared)) {}

SearchIndexBuild::~SearchIndexBuild() = default;

std::unique_ptr<SearchIndexBuild> SearchIndexBuild::start(Connection& conn) {
    if (std::thread::hardware_concurrency() < 2) return nullptr;
    auto shared = std::make_unique<Shared>();
    {
        auto st = conn.prepare(kDefinition);
        if (!st) return nullptr;
        auto row = st->step();
        if (!row || !*row) return nullptr;
        auto sql = st->opt_text(0);
        if (!sql || !*sql || !(*sql)->starts_with("CREATE VIRTUAL TABLE")) return nullptr;
        shared->definition = **sql;
    }
    shared->path = scratch_path();
    scratch_remove(shared->path);
    auto db = Connection::open(shared->path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 0);
    if (!db) return nullptr;
    // A scratch file thrown away after use needs neither a journal nor syncs.
    shared->scratch = std::move(*db);
    if (!shared->scratch->exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA cache_size = -8000") ||
        !shared->scratch->exec(shared->definition))
        return nullptr;  // the scratch goes with `shared`
    Shared* s = shared.get();
    shared->thread = std::thread([s] { s->run(); });
    return std::unique_ptr<SearchIndexBuild>(new SearchIndexBuild(std::move(shared)));
}

Status SearchIndexBuild::hand_over(Connection& conn, int64_t through) {
    if (through <= handed_) return {};
    Batch batch;
    const auto composed_end = std::upper_bound(composed_.begin(), composed_.end(), through,
                                               [](int64_t id, const Composed& c) { return id < c.id; });
    if (composed_end == composed_.begin()) {
        TK_ASSIGN(auto st, conn.prepare_cached(kRowsThrough));
        st.bind(1, handed_).bind(2, through);
        TK_TRY(rows_read(st, batch));
    } else {
        // The live taxa of the range, each from its composed row or, where
        // the fill composed none, from the engine.
        std::vector<int64_t> live, engine_ids;
        {
            TK_ASSIGN(auto st, conn.prepare_cached(kLiveThrough));
            st.bind(1, handed_).bind(2, through);
            TK_TRY(st.each_row([&](const Stmt& row) -> Status {
                TK_ASSIGN(int64_t id, row.int64(0));
                live.push_back(id);
                return {};
            }));
        }
        auto c = composed_.begin();
        for (int64_t id : live) {
            while (c != composed_end && c->id < id) ++c;
            if (c == composed_end || c->id != id) engine_ids.push_back(id);
        }
        Batch engine;
        if (!engine_ids.empty()) {
            TK_ASSIGN(auto st, conn.prepare_cached(kRowsOf));
            st.bind(1, json_dump(Json(engine_ids)));
            TK_TRY(rows_read(st, engine));
        }
        c = composed_.begin();
        auto e = engine.begin();
        batch.reserve(live.size());
        for (int64_t id : live) {
            while (c != composed_end && c->id < id) ++c;
            if (c != composed_end && c->id == id) {
                batch.push_back({id, false, true, std::move(c->names), std::move(c->content)});
            } else if (e != engine.end() && e->id == id) {
                batch.push_back(std::move(*e++));
            }
        }
        composed_.erase(composed_.begin(), composed_end);
    }
    handed_ = through;
    if (!batch.empty()) shared_->hand(std::move(batch));
    return {};
}

void SearchIndexBuild::changed(int64_t id) {
    if (id <= handed_) {
        shared_->changed.push_back(id);
        return;
    }
    // Not handed over yet: the engine composes it as it stands then.
    auto at = std::lower_bound(composed_.begin(), composed_.end(), id,
                               [](const Composed& c, int64_t wanted) { return c.id < wanted; });
    if (at != composed_.end() && at->id == id) composed_.erase(at);
}

void SearchIndexBuild::composed(int64_t id, std::string names, std::string content) {
    // Out of order or at or below what was handed over, it is left to the
    // engine, which composes every taxon the fill does not.
    if (id <= handed_ || (!composed_.empty() && id <= composed_.back().id)) return;
    composed_.push_back({id, std::move(names), std::move(content)});
}

Status SearchIndexBuild::close(Connection& conn) {
    TK_ASSIGN(auto last, conn.query_int("SELECT COALESCE(MAX(id), 0) FROM taxon"));
    TK_TRY(hand_over(conn, last.value_or(0)));
    auto& changed = shared_->changed;
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    if (!changed.empty()) {
        Batch batch;
        TK_ASSIGN(auto st, conn.prepare(kRowsOf));
        st.bind(1, json_dump(Json(changed)));
        TK_TRY(rows_read(st, batch));
        // Each changed taxon loses the row it was handed over with; one that
        // is no longer live gets none in its place.
        Batch again;
        size_t next = 0;
        for (int64_t id : changed) {
            if (next < batch.size() && batch[next].id == id) {
                again.push_back(std::move(batch[next++]));
                again.back().drop = true;
            } else {
                again.push_back({id, true, false, {}, {}});
            }
        }
        batch = std::move(again);
        shared_->hand(std::move(batch));
    }
    {
        std::lock_guard lock(shared_->mutex);
        shared_->closed = true;
    }
    shared_->handed.notify_all();
    return {};
}

Result<bool> SearchIndexBuild::install(Connection& conn) {
    Shared& s = *shared_;
    {
        std::unique_lock lock(s.mutex);
        if (!s.closed) return fail("Indeks pencarian belum selesai diserahkan");
        s.taken.wait(lock, [&] { return s.ended; });
    }
    s.thread.join();
    if (s.failure) return false;

    // The project's table made anew from its own definition starts empty and
    // with nothing of it cached on this connection, so its tables can be
    // filled under it; one that cannot be dropped (a statement of this
    // connection still reading it) is built in place instead.
    {
        TK_ASSIGN(auto st, conn.prepare(kDefinition));
        TK_ASSIGN(bool row, st.step());
        if (!row) return false;
        TK_ASSIGN(auto sql, st.opt_text(0));
        if (sql.value_or("") != s.definition) return false;
    }
    if (!conn.exec("DROP TABLE search_index")) return false;
    TK_TRY(conn.exec(s.definition));

    sqlite3* from = s.scratch->handle();
    std::vector<std::string> tables;
    {
        TK_ASSIGN(auto st, s.scratch->prepare("SELECT name FROM sqlite_schema WHERE type = 'table' AND name LIKE "
                                              "'search\\_index\\_%' ESCAPE '\\' ORDER BY name"));
        TK_TRY(st.each_row([&](const Stmt& row) -> Status {
            TK_ASSIGN(auto name, row.text(0));
            tables.push_back(std::move(name));
            return {};
        }));
    }
    for (const auto& table : tables) {
        TK_TRY(conn.exec(fmt::format("DELETE FROM \"{}\"", table)));
        sqlite3_stmt* read = nullptr;
        if (sqlite3_prepare_v2(from, fmt::format("SELECT * FROM \"{}\"", table).c_str(), -1, &read, nullptr) !=
            SQLITE_OK)
            return fail(engine_failure_of(from));
        std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(read, sqlite3_finalize);
        const int columns = sqlite3_column_count(read);
        std::string marks;
        for (int c = 1; c <= columns; ++c) marks += fmt::format("{}?{}", c > 1 ? ", " : "", c);
        sqlite3* to = conn.handle();
        sqlite3_stmt* w = nullptr;
        if (sqlite3_prepare_v2(to, fmt::format("INSERT INTO \"{}\" VALUES({})", table, marks).c_str(), -1, &w,
                               nullptr) != SQLITE_OK)
            return fail(engine_failure_of(to));
        std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> write_guard(w, sqlite3_finalize);
        for (;;) {
            const int rc = sqlite3_step(read);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) return fail(engine_failure_of(from));
            for (int c = 0; c < columns; ++c) sqlite3_bind_value(w, c + 1, sqlite3_column_value(read, c));
            if (sqlite3_step(w) != SQLITE_DONE) return fail(engine_failure_of(to));
            sqlite3_reset(w);
        }
    }
    return true;
}

}  // namespace tk::db
