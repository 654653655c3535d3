// The two read-only reports of the reports screen: a pasted list of names
// checked against the project, and the gaps still to fill before publishing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "lib/error.h"
#include "lib/json.h"

namespace tk {

// Edits (insertions, deletions, substitutions) between two texts, counted
// in code points.
size_t levenshtein_chars(std::string_view a, std::string_view b);

// One entry per non-blank name, in order: the names of live taxa equal to it
// ignoring case (full Unicode lower case), or, when there is none, up to
// `max_similar` (0 counts as 1) names within 6 edits, closest first.
Result<OrderedJson> report_adhoc(db::Connection& conn, const std::vector<std::string>& names, uint64_t max_similar);

// The eight gap lists under their keys.
Result<OrderedJson> report_quality(db::Connection& conn);

}  // namespace tk
