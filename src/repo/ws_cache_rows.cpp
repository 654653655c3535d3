/*
 * Keeps answer texts by key and judges their age in SQL at read time, so one row can be fresh for
 * a caller that allows 30 days and stale for one that allows 7, and a stale row stays until a put
 * replaces it or a clear removes it.
 */
#include "repo/ws_cache_rows.h"

#include <fmt/format.h>

namespace tk {

namespace {

constexpr const char* kFresh = "SELECT body FROM ws_cache WHERE key = ?1 AND fetched_at > datetime('now', ?2)";
constexpr const char* kPut =
    "INSERT INTO ws_cache(key, body, fetched_at) VALUES(?1, ?2, datetime('now')) "
    "ON CONFLICT(key) DO UPDATE SET body = excluded.body, fetched_at = excluded.fetched_at";
constexpr const char* kClear = "DELETE FROM ws_cache";

}  // namespace

Result<std::optional<std::string>> ws_cache_row_fresh(db::Connection& conn, std::string_view key, uint64_t days) {
    TK_ASSIGN(auto st, conn.prepare_cached(kFresh));
    // The number becomes an SQLite date modifier: 30 gives "-30 days", which moves the current
    // time back to the oldest moment still accepted.
    st.bind(1, key).bind(2, fmt::format("-{} days", days));
    TK_ASSIGN(bool row, st.step());
    if (!row) return std::optional<std::string>{};
    // A body that is not valid text is no usable answer: fetch afresh.
    auto body = st.text(0);
    if (!body) return std::optional<std::string>{};
    return std::optional<std::string>(std::move(*body));
}

Status ws_cache_row_put(db::Connection& conn, std::string_view key, std::string_view body) {
    TK_ASSIGN(auto st, conn.prepare_cached(kPut));
    st.bind(1, key).bind(2, body);
    return st.run();
}

Result<int64_t> ws_cache_rows_clear(db::Connection& conn) {
    TK_ASSIGN(auto st, conn.prepare(kClear));
    TK_TRY(st.run());
    return conn.changes();
}

}  // namespace tk
