// Glossary sets and terms: the reads the editor and page builder share, and
// the one validated writer of a term.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "lib/error.h"
#include "repo/records.h"

namespace tk {

// Every set with its number of terms (all kinds), by sort order, then name.
Result<std::vector<NamedCount>> glossary_sets_load(db::Connection& conn);
// Terms of one set (all sets when none) whose term contains the trimmed text
// (LIKE, so '%' and '_' act as wildcards), by term ignoring ASCII case.
Result<std::vector<GlossaryTerm>> glossary_terms_load(db::Connection& conn, std::optional<int64_t> set_id,
                                                       std::string_view text);
// Id 0 creates. Runs inside the caller's transaction; opens none itself.
Result<int64_t> glossary_term_upsert(db::Connection& conn, const GlossaryTerm& term);

}  // namespace tk
