// Everything the entity view shows of one taxon, read in one go under the
// caller's hold of the connection so the parts agree with each other.
#pragma once

#include <cstdint>

#include "db/connection.h"
#include "lib/error.h"
#include "lib/json.h"

namespace tk {

// The taxon's record, ancestors, names, contents, subsets, media links,
// references, occurrences, live child count and status as one JSON object.
// A trashed taxon is answered in full; an unknown id fails with
// "Entitas tidak ditemukan" and nothing else is read.
Result<OrderedJson> taxon_detail_json(db::Connection& conn, int64_t id);

}  // namespace tk
