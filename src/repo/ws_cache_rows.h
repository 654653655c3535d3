// The rows of the web-service cache: one answer text per request address,
// with the time it was fetched. Only the cached fetch reads and writes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "lib/error.h"

namespace tk {

// The stored body of `key` when it was fetched less than `days` days ago
// (an entry exactly that old is stale), else none.
Result<std::optional<std::string>> ws_cache_row_fresh(db::Connection& conn, std::string_view key, uint64_t days);

// Stores the body as fetched now, replacing an earlier one of the key.
Status ws_cache_row_put(db::Connection& conn, std::string_view key, std::string_view body);

// Removes every row; gives how many there were.
Result<int64_t> ws_cache_rows_clear(db::Connection& conn);

}  // namespace tk
