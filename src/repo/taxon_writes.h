// Every write of a taxon row: normalisation shared by insert and update, the
// two writers (with the quiet flag bulk writers use), the family/genus
// ensure of new species, and the name look-ups.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "db/connection.h"
#include "lib/error.h"
#include "repo/records.h"

namespace tk {

// Cleans the names, fills genus/epithets/rank/status from the parsed name and
// the empty higher ranks from the parent. Fails with "Nama ilmiah wajib
// diisi" or "Entitas tidak bisa menjadi induk dirinya sendiri"; writes nothing.
Status taxon_record_normalize(db::Connection& conn, Taxon& t);

// Inserts a new row (the record's id is ignored); gives the new id. The
// source identifiers and IUCN category are not stored by an insert. With
// `quiet` no search-index refresh and no change-log row.
Result<int64_t> taxon_record_insert(db::Connection& conn, Taxon t, bool quiet);

// Updates the row with the record's id. Refuses a parent that is the taxon
// itself or one of its descendants ("Induk yang dipilih adalah turunan
// entitas ini"). Name-check columns, sort order and timestamps are kept.
Status taxon_record_update(db::Connection& conn, Taxon t, bool quiet);

// Finds or creates the family and the genus below it; gives the deepest id,
// none when both texts are blank.
Result<std::optional<int64_t>> taxon_hierarchy_ensure(db::Connection& conn, std::string_view family,
                                                       std::string_view genus);

// A live taxon whose scientific name equals the trimmed text, ignoring ASCII case.
Result<std::optional<int64_t>> taxon_find_by_name(db::Connection& conn, std::string_view name);
// The same, with exactly this rank.
Result<std::optional<int64_t>> taxon_find_by_name_rank(db::Connection& conn, std::string_view name,
                                                        std::string_view rank);

}  // namespace tk
