// The writes of a status check: the taxon's status row (one per taxon, every
// column set on each write) and the IUCN category taken from the backbone,
// and the names a taxon is matched by.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "lib/error.h"
#include "repo/records.h"

namespace tk {

// The taxon's synonyms and misapplied names, in the order the database
// gives them; a name that is not text is skipped.
Result<std::vector<std::string>> taxon_status_candidate_names(db::Connection& conn, int64_t taxon_id);

// Inserts or replaces the taxon's status row with `s` (its checked_at is
// ignored: the row gets the time of the write).
Status taxon_status_upsert(db::Connection& conn, int64_t taxon_id, const TaxonStatus& s);

// Sets the taxon's IUCN category and its update time.
Status taxon_iucn_category_set(db::Connection& conn, int64_t taxon_id, std::string_view category);

}  // namespace tk
