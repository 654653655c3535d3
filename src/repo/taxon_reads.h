// Reads of one taxon and of what hangs off it: the record, its ancestors,
// names, contents, media links, references, occurrences and status. None of
// them looks at the trash mark: a trashed taxon reads like a live one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "lib/error.h"
#include "repo/records.h"

namespace tk {

// What a read or a write of one taxon answers for an id no row has.
inline constexpr const char* kTaxonNotFound = "Entitas tidak ditemukan";

// Fails with kTaxonNotFound when no row has the id.
Result<Taxon> taxon_load(db::Connection& conn, int64_t id);
// Ancestors, root first, ending with the direct parent; the walk stops after
// 51 entries, so a parent cycle gives 51 entries rather than looping.
Result<std::vector<LineageEntry>> lineage_load(db::Connection& conn, int64_t id);
// Vernacular, then local, then synonyms, then every other type.
Result<std::vector<AltName>> alt_names_load(db::Connection& conn, int64_t taxon_id);
Result<std::vector<TopicContent>> topic_contents_load(db::Connection& conn, int64_t taxon_id);
// Primary links first, then sort order, then link id.
Result<std::vector<MediaLink>> media_links_load(db::Connection& conn, const LinkTarget& target);
inline Result<std::vector<MediaLink>> media_links_load(db::Connection& conn, std::optional<int64_t> taxon_id,
                                                      std::optional<int64_t> topic_id,
                                                      std::optional<int64_t> term_id) {
    return media_links_load(conn, LinkTarget{taxon_id, topic_id, term_id});
}
// The taxon's links without a topic, then those of each topic in turn.
Result<std::vector<MediaLink>> taxon_media_load(db::Connection& conn, int64_t taxon_id);
// By citation, byte order.
Result<std::vector<Reference>> references_load(db::Connection& conn, int64_t taxon_id);
// Latest event date first; undated last.
Result<std::vector<Occurrence>> occurrences_load(db::Connection& conn, int64_t taxon_id);
// None when the taxon has no status row.
Result<std::optional<TaxonStatus>> taxon_status_load(db::Connection& conn, int64_t taxon_id);

// The live direct children as (id, name, rank), by the byte order of their
// scientific names.
Result<std::vector<LineageEntry>> taxon_children_load(db::Connection& conn, int64_t taxon_id);

// The three columns a selection filter looks at.
struct TaxonFlags {
    bool excluded = false;
    bool needs_review = false;
    std::string rank;
};

// Calls `visit(position, row)` once for each position of `ids` whose id has a
// taxon row (trashed ones too), `row` holding the id in column 0 and then
// `columns`. The positions come in no set order. A selection that is a large
// share of the table is read in one walk over it, matched to its positions by
// id; a smaller one by a seek per id. A position with no row is not visited.
Status taxon_rows_visit(db::Connection& conn, std::string_view columns, const std::vector<int64_t>& ids,
                        const std::function<Status(size_t, const db::Stmt&)>& visit);

}  // namespace tk
