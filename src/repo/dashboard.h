// The home page's summary of a project: how much there is, how complete the
// species pages are, the largest families, the fill of every topic and the
// latest edits. The figures come from the kept counts (db/kept_counts.h);
// the project's data is never changed, though counts found out of date are
// counted again and stored.
#pragma once

#include <cstdint>
#include <string>

#include "db/connection.h"
#include "lib/error.h"
#include "lib/json.h"

namespace tk {

// The DashboardStats object, keys in their display order. Stops at the first
// failing query; no partial statistics.
Result<OrderedJson> dashboard_stats_query(db::Connection& conn);

// Runs a count statement without parameters and gives its single integer.
// A statement with parameters is refused; one that yields no row fails.
Result<int64_t> count_query(db::Connection& conn, const std::string& sql);

}  // namespace tk
