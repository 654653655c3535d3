#include "db/connection.h"

#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <string_view>
#include <unordered_map>

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>

#include "db/engine_error.h"
#include "db/write_wait.h"
#include "lib/unicode.h"

namespace tk::db {

namespace {

Error engine_error(const std::exception& e) {
    if (auto* se = dynamic_cast<const SQLite::Exception*>(&e)) return engine_failure(se->getExtendedErrorCode(), e.what());
    return Error(e.what());
}

// The fault plan of the test hook: which connection, and how many more
// statement runs succeed there before one fails. Off unless a test sets it.
std::atomic<sqlite3*> g_fault_db{nullptr};
std::atomic<int64_t> g_fault_left{0};

// True when the hook says this run on `db` is the one that fails.
bool fault_due(sqlite3* db) {
    sqlite3* target = g_fault_db.load(std::memory_order_relaxed);
    if (!target || target != db) return false;
    if (g_fault_left.fetch_sub(1) > 0) return false;
    g_fault_db.store(nullptr);
    return true;
}

Error injected_fault() { return engine_failure(SQLITE_FULL, "database or disk is full"); }

const char* storage_class_name(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "Integer";
        case SQLITE_FLOAT: return "Real";
        case SQLITE_TEXT: return "Text";
        case SQLITE_BLOB: return "Blob";
        default: return "Null";
    }
}

}  // namespace

// Of the text's length and its two ends: a fill asks for a few statements a
// row, each some hundreds of bytes, and hashing all of them cost more than
// the rest of the look-up. Texts equal at both ends meet in one bucket and
// are told apart by comparing them whole.
struct SqlHash {
    using is_transparent = void;
    size_t operator()(std::string_view sql) const noexcept {
        constexpr size_t kEnd = 24;
        if (sql.size() <= 2 * kEnd) return std::hash<std::string_view>{}(sql);
        const size_t head = std::hash<std::string_view>{}(sql.substr(0, kEnd));
        const size_t tail = std::hash<std::string_view>{}(sql.substr(sql.size() - kEnd));
        return head ^ (tail * 0x9E3779B97F4A7C15ull) ^ sql.size();
    }
};

// Finished statements by SQL text, bounded so a stream of distinct texts
// cannot grow it without limit. Looked up by the text as given: a statement
// taken for every row of a fill should not cost a copy of its SQL.
struct StmtCache {
    static constexpr size_t kMaxEntries = 64;
    std::unordered_multimap<std::string, std::unique_ptr<SQLite::Statement>, SqlHash, std::equal_to<>> idle;
};

// ---- Connection ----

Connection::Connection(std::unique_ptr<SQLite::Database> db)
    : db_(std::move(db)), cache_(std::make_shared<StmtCache>()) {}
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        cache_.reset();  // finalise our cached statements before our database closes
        if (db_) write_wait_forget(db_->getHandle());
        db_ = std::move(other.db_);
        cache_ = std::move(other.cache_);
    }
    return *this;
}
Connection::~Connection() {
    cache_.reset();
    if (db_) write_wait_forget(db_->getHandle());
}

Result<Connection> Connection::open(const std::string& path, int flags, int busy_timeout_ms) {
    // The engine's memory statistics take one process-wide lock on every
    // allocation; two connections working at once on two threads (a bulk
    // fill and its search index builder) then spend their time waiting on
    // each other. Nothing here reads the statistics. Only possible before
    // the engine's first use; later it is refused and changes nothing.
    static const bool unlocked = [] { return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK; }();
    (void)unlocked;
    try {
        auto db = std::make_unique<SQLite::Database>(path, flags, busy_timeout_ms);
        sqlite3_extended_result_codes(db->getHandle(), 1);
        write_wait_install(db->getHandle(), busy_timeout_ms);
        return Connection(std::move(db));
    } catch (const std::exception& e) {
        return fail(engine_error(e));
    }
}

Status Connection::exec(std::string_view sql) {
    if (fault_due(db_->getHandle())) return fail(injected_fault());
    char* err = nullptr;
    std::string text(sql);
    int rc = sqlite3_exec(db_->getHandle(), text.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errstr(rc);
        sqlite3_free(err);
        return fail(engine_failure(sqlite3_extended_errcode(db_->getHandle()), msg));
    }
    return {};
}

Result<Stmt> Connection::prepare(std::string_view sql) {
    try {
        Stmt st(std::make_unique<SQLite::Statement>(*db_, std::string(sql)));
        st.db_ = db_->getHandle();
        return st;
    } catch (const std::exception& e) {
        return fail(engine_error(e));
    }
}

Result<Stmt> Connection::prepare_cached(std::string_view sql) {
    if (cache_) {
        if (auto it = cache_->idle.find(sql); it != cache_->idle.end()) {
            auto node = cache_->idle.extract(it);
            Stmt st(std::move(node.mapped()));
            st.db_ = db_->getHandle();
            st.home_ = cache_;
            st.cache_key_ = std::move(node.key());
            return st;
        }
    }
    TK_ASSIGN(Stmt st, prepare(sql));
    st.home_ = cache_;
    st.cache_key_ = std::string(sql);
    return st;
}

Result<std::optional<int64_t>> Connection::query_int(std::string_view sql) {
    TK_ASSIGN(auto st, prepare(sql));
    TK_ASSIGN(bool row, st.step());
    if (!row) return std::optional<int64_t>{};
    TK_ASSIGN(auto v, st.opt_int64(0));
    return v;
}

bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_->getHandle()) == 0; }
int64_t Connection::last_insert_id() const { return sqlite3_last_insert_rowid(db_->getHandle()); }
int64_t Connection::changes() const { return sqlite3_changes64(db_->getHandle()); }
sqlite3* Connection::handle() const { return db_->getHandle(); }
SQLite::Database& Connection::raw() { return *db_; }

// ---- Stmt ----

Stmt::Stmt(std::unique_ptr<SQLite::Statement> st) : st_(std::move(st)) {}
Stmt::Stmt(Stmt&&) noexcept = default;
Stmt& Stmt::operator=(Stmt&&) noexcept = default;

Stmt::~Stmt() {
    if (!st_) return;
    auto home = home_.lock();
    if (!home || home->idle.size() >= StmtCache::kMaxEntries) return;
    try {
        st_->reset();
        st_->clearBindings();
    } catch (const std::exception&) {
        return;  // a statement that cannot be reset is not worth keeping
    }
    home->idle.emplace(std::move(cache_key_), std::move(st_));
}

#define TK_BIND_GUARD(call)                                   \
    do {                                                      \
        if (bind_error_) return *this;                        \
        try {                                                 \
            call;                                             \
        } catch (const std::exception& e) {                   \
            bind_error_ = engine_error(e);                    \
        }                                                     \
    } while (0)

Stmt& Stmt::bind(int index, int64_t value) {
    TK_BIND_GUARD(st_->bind(index, static_cast<int64_t>(value)));
    return *this;
}
Stmt& Stmt::bind(int index, double value) {
    TK_BIND_GUARD(st_->bind(index, value));
    return *this;
}
Stmt& Stmt::bind(int index, std::string_view value) {
    TK_BIND_GUARD(st_->bind(index, std::string(value)));
    return *this;
}
Stmt& Stmt::bind(int index, const std::string& value) {
    TK_BIND_GUARD(st_->bind(index, value));
    return *this;
}
Stmt& Stmt::bind_kept(int index, const std::string& value) {
    TK_BIND_GUARD(st_->bindNoCopy(index, value));
    return *this;
}
Stmt& Stmt::bind(int index, std::nullopt_t) {
    TK_BIND_GUARD(st_->bind(index));
    return *this;
}
Stmt& Stmt::bind(int index, const std::optional<int64_t>& value) {
    return value ? bind(index, *value) : bind(index, std::nullopt);
}
Stmt& Stmt::bind(int index, const std::optional<double>& value) {
    return value ? bind(index, *value) : bind(index, std::nullopt);
}
Stmt& Stmt::bind(int index, const std::optional<std::string>& value) {
    return value ? bind(index, *value) : bind(index, std::nullopt);
}

#undef TK_BIND_GUARD

Result<bool> Stmt::step() {
    if (bind_error_) return fail(*bind_error_);
    if (fault_due(db_)) return fail(injected_fault());
    try {
        return st_->executeStep();
    } catch (const std::exception& e) {
        return fail(engine_error(e));
    }
}

Status Stmt::run() {
    for (;;) {
        TK_ASSIGN(bool row, step());
        if (!row) return {};
    }
}

Status Stmt::reset() {
    try {
        st_->reset();
        st_->clearBindings();
        bind_error_.reset();
        return {};
    } catch (const std::exception& e) {
        return fail(engine_error(e));
    }
}

int Stmt::column_count() const { return st_->getColumnCount(); }

std::string Stmt::column_name(int index) const {
    try {
        return st_->getColumnName(index);
    } catch (const std::exception&) {
        return "";
    }
}

int Stmt::column_type(int index) const {
    try {
        return st_->getColumn(index).getType();
    } catch (const std::exception&) {
        return SQLITE_NULL;
    }
}

bool Stmt::is_null(int index) const { return column_type(index) == SQLITE_NULL; }

Error Stmt::type_error(int index) const {
    return Error(fmt::format("Invalid column type {} at index: {}, name: {}", storage_class_name(column_type(index)),
                             index, column_name(index)));
}

namespace {
// Every access to a column takes a share of the statement, so each reader
// below takes one and asks it everything.
std::optional<SQLite::Column> column_of(const SQLite::Statement& st, int index) {
    try {
        return st.getColumn(index);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
}  // namespace

Result<int64_t> Stmt::int64(int index) const {
    const auto col = column_of(*st_, index);
    if (!col || col->getType() != SQLITE_INTEGER) return fail(type_error(index));
    return col->getInt64();
}

Result<std::optional<int64_t>> Stmt::opt_int64(int index) const {
    if (is_null(index)) return std::optional<int64_t>{};
    TK_ASSIGN(auto v, int64(index));
    return std::optional<int64_t>(v);
}

Result<bool> Stmt::boolean(int index) const {
    TK_ASSIGN(auto v, int64(index));
    return v != 0;
}

Result<std::string> Stmt::text(int index) const {
    const auto col = column_of(*st_, index);
    if (!col || col->getType() != SQLITE_TEXT) return fail(type_error(index));
    const char* p = col->getText();
    std::string value(p ? p : "", static_cast<size_t>(col->getBytes()));
    if (auto bad = utf8_invalid_at(value); bad != std::string::npos)
        return fail(fmt::format("invalid utf-8 sequence at byte {} in column {} ({})", bad, index,
                                column_name(index)));
    return value;
}

Result<std::optional<std::string>> Stmt::opt_text(int index) const {
    if (is_null(index)) return std::optional<std::string>{};
    TK_ASSIGN(auto v, text(index));
    return std::optional<std::string>(std::move(v));
}

Result<double> Stmt::real(int index) const {
    int type = column_type(index);
    if (type == SQLITE_FLOAT) return st_->getColumn(index).getDouble();
    if (type == SQLITE_INTEGER) return static_cast<double>(st_->getColumn(index).getInt64());
    return fail(type_error(index));
}

Result<std::optional<double>> Stmt::opt_real(int index) const {
    if (is_null(index)) return std::optional<double>{};
    TK_ASSIGN(auto v, real(index));
    return std::optional<double>(v);
}

SQLite::Statement& Stmt::raw() { return *st_; }

void fault_inject(const Connection& conn, int64_t n) {
    if (n < 0) {
        g_fault_db.store(nullptr);
        return;
    }
    g_fault_left.store(n);
    g_fault_db.store(conn.handle());
}

bool fault_pending() { return g_fault_db.load() != nullptr; }

// ---- Tx ----

Result<Tx> Tx::begin(Connection& conn) {
    if (conn.in_transaction()) return Tx(&conn, false);
    TK_TRY(conn.exec("BEGIN IMMEDIATE"));
    write_holder_enter(conn.handle());
    return Tx(&conn, true);
}

Tx::Tx(Tx&& other) noexcept : conn_(other.conn_), owns_(other.owns_), done_(other.done_) { other.done_ = true; }

Tx::~Tx() {
    if (!done_) rollback();
}

Status Tx::commit() {
    if (done_) return {};
    done_ = true;
    if (!owns_) return {};
    auto r = conn_->exec("COMMIT");
    // A failed COMMIT can leave the transaction open; never leave it so.
    if (!r && conn_->in_transaction()) (void)conn_->exec("ROLLBACK");
    write_holder_leave(conn_->handle());
    return r;
}

void Tx::rollback() {
    if (done_) return;
    done_ = true;
    if (!owns_) return;
    if (conn_->in_transaction()) (void)conn_->exec("ROLLBACK");
    write_holder_leave(conn_->handle());
}

Status with_transaction(Connection& conn, const std::function<Status()>& body) {
    TK_ASSIGN(auto tx, Tx::begin(conn));
    if (auto r = body(); !r) {
        tx.rollback();
        return r;
    }
    return tx.commit();
}

// ---- ReadSnapshot ----

Result<ReadSnapshot> ReadSnapshot::begin(Connection& conn) {
    if (conn.in_transaction()) return ReadSnapshot(nullptr);
    TK_TRY(conn.exec("BEGIN DEFERRED"));
    return ReadSnapshot(&conn);
}

ReadSnapshot::ReadSnapshot(ReadSnapshot&& other) noexcept : conn_(other.conn_) { other.conn_ = nullptr; }

// Ended with COMMIT, not ROLLBACK. For a transaction that only read, the two
// are the same; but a writer called during the walk joins it under the
// nesting rule and has been told its write is done, and a rollback would undo
// that write without anyone hearing of it. Should the COMMIT fail (a busy or
// full disk, once a write joined), the transaction is rolled back rather than
// left open: the connection outlives the walk (a desktop job's, a tool's),
// and one stuck inside a transaction would swallow every later write.
ReadSnapshot::~ReadSnapshot() {
    if (!conn_ || !conn_->in_transaction()) return;
    if (conn_->exec("COMMIT")) return;
    for (int tries = 0; tries < 2 && conn_->in_transaction(); ++tries) (void)conn_->exec("ROLLBACK");
}

}  // namespace tk::db
