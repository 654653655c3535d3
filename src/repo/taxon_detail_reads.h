// The two small reads of the taxon detail that have no record of their own:
// the taxon's subset memberships and how many live children it has.
#pragma once

#include <cstdint>
#include <vector>

#include "db/connection.h"
#include "lib/error.h"

namespace tk {

// Ids of the subsets the taxon belongs to, in no particular order.
Result<std::vector<int64_t>> taxon_subset_ids_load(db::Connection& conn, int64_t taxon_id);
// Children not in the trash.
Result<int64_t> taxon_live_child_count(db::Connection& conn, int64_t taxon_id);

}  // namespace tk
