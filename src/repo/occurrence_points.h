// The dots of the interactive occurrence map: every record of a chosen set
// of taxa with usable coordinates, and how many records of that set lack
// them. One count and one point query over the occurrence-taxon join,
// whatever the size of the set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.h"
#include "lib/error.h"
#include "lib/json.h"

namespace tk {

// Records beyond this many points are left out; the count of records
// without coordinates is not affected.
inline constexpr int64_t kOccurrencePointsLimit = 100000;

struct OccurrencePointsQuery {
    // None: every taxon; an empty list answers nothing without a query.
    std::optional<std::vector<int64_t>> taxon_ids;
    std::optional<int64_t> subset_id;
    std::string family;  // compared without regard to ASCII case
    std::string basis;   // compared exactly
};

// {"points": [occurrence object + scientificName, rank, family], "noCoords": n}.
// Points are ordered by the taxon's scientific name, then the event date.
Result<OrderedJson> occurrence_points_query(db::Connection& conn, const OccurrencePointsQuery& q);

// The coordinates a taxon's distribution map draws: (longitude, latitude) of
// every record with both, in the order the database gives them.
Result<std::vector<std::pair<double, double>>> taxon_map_points(db::Connection& conn, int64_t taxon_id);

}  // namespace tk
