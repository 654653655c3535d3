// Cached JSON look-ups of the web services. Answers are kept in the open
// project's database, one per request address, so re-checking a list of
// names or re-running a download costs no traffic for a number of days that
// each caller chooses. The key is always the address the caller asked for,
// whichever host the client actually reached.
#pragma once

#include <cstdint>
#include <string_view>

#include "db/connection.h"
#include "lib/error.h"
#include "lib/json.h"

namespace tk {

// Lifetimes the callers pass, in days.
inline constexpr uint64_t kWsDaysNames = 30;
inline constexpr uint64_t kWsDaysBackboneStrict = 90;
inline constexpr uint64_t kWsDaysWikipedia = 14;
inline constexpr uint64_t kWsDaysCommons = 7;
inline constexpr uint64_t kWsDaysOccurrences = 3;

// The answer of a GET on `url` (JSON null for a 404), from the cache when a
// connection is given and it holds an answer younger than `days` days.
// Only 2xx answers that parse as JSON are stored; a failing cache write is
// ignored, a failing cache read is the failure.
Result<Json> ws_cache_get(db::Connection* conn, std::string_view url, uint64_t days);

// Empties the cache; gives the number of entries removed.
Result<int64_t> ws_cache_clear(db::Connection& conn);

}  // namespace tk
