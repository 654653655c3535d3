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
// Id 0 creates a set, otherwise renames (an unknown id fails with "Set
// glosarium tidak ditemukan"). Fails with "Nama set wajib diisi"; a name another
// set has exactly fails with the database's unique-constraint message.
Result<int64_t> glossary_set_write(db::Connection& conn, int64_t id, std::string_view name);
// Removes a set with its terms (and their media links). An id no set has
// fails, naming it; a project keeps at least one set, so removing the last
// fails with "Minimal harus ada satu set glosarium".
Status glossary_set_delete(db::Connection& conn, int64_t id);
// A bare term with default flags and no alias, written as given: no trimming
// and no test of its own for a same-named term. Answers the rows inserted.
Result<int64_t> glossary_term_insert(db::Connection& conn, int64_t set_id, std::string_view term,
                                     std::string_view definition);
// Its media links go with it; aliases of it become plain terms. An id no
// row has fails, naming it.
Status glossary_term_delete(db::Connection& conn, int64_t id);
// Id 0 creates; any other id updates that term and fails, naming it, when
// no row has it. Runs inside the caller's transaction; opens none itself.
Result<int64_t> glossary_term_upsert(db::Connection& conn, const GlossaryTerm& term);

}  // namespace tk
