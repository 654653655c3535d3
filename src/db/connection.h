// A thin, failure-returning layer over SQLiteCpp. Statements are always
// prepared with bound parameters; column reads are strict about storage class
// so that a wrong value in a project file is reported, never coerced.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "lib/error.h"

struct sqlite3;
struct sqlite3_stmt;
namespace SQLite {
class Database;
class Statement;
}  // namespace SQLite

namespace tk::db {

class Stmt;
struct StmtCache;

// One thread at a time: the statement cache takes no lock, and most
// connections are opened with SQLITE_OPEN_NOMUTEX, so a Connection and every Stmt it
// prepared are used by one thread until that thread hands them over through
// something that orders memory (a join, a queue under a mutex). Work on
// another thread (jobs, the search index builder, the checkpoint, the
// integrity check) opens a Connection of its own on the same file; SQLite's
// file locks and WAL then order them, never a shared object.
class Connection {
public:
    // Opens with sqlite3_open_v2 flags; the busy timeout applies from the
    // moment of opening. Fails with the engine's message.
    static Result<Connection> open(const std::string& path, int flags, int busy_timeout_ms);

    Connection(Connection&&) noexcept;
    Connection& operator=(Connection&&) noexcept;
    ~Connection();

    // Runs one or more statements with no parameters.
    Status exec(std::string_view sql);
    Result<Stmt> prepare(std::string_view sql);
    // Like prepare, for statements run again and again (per-taxon reads in
    // export loops): reuses a finished statement of the same SQL text. The
    // statement returns to this connection's cache when the Stmt is dropped;
    // one still in use is never handed out twice.
    Result<Stmt> prepare_cached(std::string_view sql);
    // A single integer from the first column of the first row (none when no row).
    Result<std::optional<int64_t>> query_int(std::string_view sql);

    // True while a transaction is open on this connection.
    bool in_transaction() const;
    int64_t last_insert_id() const;
    int64_t changes() const;
    sqlite3* handle() const;
    SQLite::Database& raw();

private:
    explicit Connection(std::unique_ptr<SQLite::Database> db);
    std::unique_ptr<SQLite::Database> db_;
    // Declared after db_ so cached statements are finalised before closing.
    std::shared_ptr<StmtCache> cache_;
};

// One prepared statement. Binding failures are kept and reported by the next
// step, so binds can be chained.
class Stmt {
public:
    Stmt(Stmt&&) noexcept;
    Stmt& operator=(Stmt&&) noexcept;
    ~Stmt();

    Stmt& bind(int index, int64_t value);
    Stmt& bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
    Stmt& bind(int index, uint32_t value) { return bind(index, static_cast<int64_t>(value)); }
    Stmt& bind(int index, bool value) { return bind(index, static_cast<int64_t>(value ? 1 : 0)); }
    Stmt& bind(int index, double value);
    Stmt& bind(int index, std::string_view value);
    // A std::string goes to the engine as it is: a view is copied into one first.
    Stmt& bind(int index, const std::string& value);
    Stmt& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
    Stmt& bind(int index, std::nullopt_t);
    Stmt& bind(int index, const std::optional<int64_t>& value);
    Stmt& bind(int index, const std::optional<double>& value);
    Stmt& bind(int index, const std::optional<std::string>& value);
    // The text is read where it lies, not copied: for the writes of a fill,
    // a few texts a row. The caller keeps it unchanged until the statement
    // is reset or dropped.
    Stmt& bind_kept(int index, const std::string& value);

    // Advances to the next row: true when a row is ready, false when done.
    Result<bool> step();
    // Steps until done (for statements that return no rows).
    Status run();
    // Makes the statement ready to run again; bindings are cleared.
    Status reset();

    // Steps through every remaining row and maps each with
    // `map(const Stmt&) -> Result<T>`, in row order. The first row that fails
    // fails the whole read: no partial list.
    template <class Map>
    auto collect(Map map) -> Result<std::vector<typename std::invoke_result_t<Map, const Stmt&>::value_type>>;
    // Calls `each(const Stmt&) -> Status` for every remaining row; the first
    // failure stops the walk and is answered.
    template <class Each>
    Status each_row(Each each);

    int column_count() const;
    std::string column_name(int index) const;
    bool is_null(int index) const;

    // Strict readers: INTEGER for integers and booleans, TEXT (valid UTF-8)
    // for texts, REAL or INTEGER for reals; NULL only for optional fields.
    Result<int64_t> int64(int index) const;
    Result<std::optional<int64_t>> opt_int64(int index) const;
    Result<bool> boolean(int index) const;
    Result<std::string> text(int index) const;
    Result<std::optional<std::string>> opt_text(int index) const;
    Result<double> real(int index) const;
    Result<std::optional<double>> opt_real(int index) const;

    // Storage class of a column of the current row (SQLITE_INTEGER, ...).
    int column_type(int index) const;
    SQLite::Statement& raw();

private:
    friend class Connection;
    explicit Stmt(std::unique_ptr<SQLite::Statement> st);
    Error type_error(int index) const;
    std::unique_ptr<SQLite::Statement> st_;
    std::optional<Error> bind_error_;
    // Set for statements from prepare_cached: where to return on drop.
    std::weak_ptr<StmtCache> home_;
    std::string cache_key_;
    sqlite3* db_ = nullptr;  // the connection's handle, for the fault hook
};

template <class Map>
auto Stmt::collect(Map map) -> Result<std::vector<typename std::invoke_result_t<Map, const Stmt&>::value_type>> {
    std::vector<typename std::invoke_result_t<Map, const Stmt&>::value_type> out;
    for (;;) {
        auto row = step();
        if (!row) return std::unexpected(std::move(row).error());
        if (!*row) return out;
        auto value = map(static_cast<const Stmt&>(*this));
        if (!value) return std::unexpected(std::move(value).error());
        out.push_back(std::move(*value));
    }
}

template <class Each>
Status Stmt::each_row(Each each) {
    for (;;) {
        auto row = step();
        if (!row) return std::unexpected(std::move(row).error());
        if (!*row) return {};
        if (auto done = each(static_cast<const Stmt&>(*this)); !done) return std::unexpected(std::move(done).error());
    }
}
// Test hook for fault injection: from now on, `n` more statement steps and
// script runs on `conn` succeed and the next one fails as on a full disk
// (without running); the plan then ends. A negative `n` ends it at once.
// One plan for the whole process; it costs a pointer comparison when off.
void fault_inject(const Connection& conn, int64_t n);
// True while a plan is set and its failure has not happened yet.
bool fault_pending();

// A write transaction under the nesting rule: BEGIN IMMEDIATE only when the
// connection is in autocommit mode; commit and rollback only what it began,
// so a writer called inside another's transaction simply joins it. Dropping
// an uncommitted transaction it began rolls it back.
class Tx {
public:
    static Result<Tx> begin(Connection& conn);
    Tx(Tx&&) noexcept;
    Tx& operator=(Tx&&) = delete;
    ~Tx();

    Status commit();
    void rollback();
    bool owns() const { return owns_; }

private:
    Tx(Connection* conn, bool owns) : conn_(conn), owns_(owns) {}
    Connection* conn_;
    bool owns_;
    bool done_ = false;
};

// Runs `body` inside a transaction (joining an open one): commits when it
// succeeds, rolls back what it began on any failure.
Status with_transaction(Connection& conn, const std::function<Status()>& body);

// A read transaction held around a read-only walk (an export, the dashboard's
// figures, the topic list with its check), so the walk sees one state of the
// project and SQLite takes its shared lock and checks the file once instead of
// for every statement. Under the nesting rule of `Tx`: a deferred BEGIN only
// when the connection is in autocommit mode, so inside a caller's transaction
// (a write one too) it simply reads in that one and leaves it alone. Dropping
// it ends only what it began, and never throws.
class ReadSnapshot {
public:
    static Result<ReadSnapshot> begin(Connection& conn);
    ReadSnapshot(ReadSnapshot&&) noexcept;
    ReadSnapshot& operator=(ReadSnapshot&&) = delete;
    ReadSnapshot(const ReadSnapshot&) = delete;
    ~ReadSnapshot();

    bool owns() const { return conn_ != nullptr; }

private:
    explicit ReadSnapshot(Connection* conn) : conn_(conn) {}
    Connection* conn_;  // set only while it has a transaction of its own to end
};

}  // namespace tk::db
