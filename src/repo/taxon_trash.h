// The trash of the taxon tree and the two per-taxon flags. Taxa go to the
// trash softly (only `deleted_at` is set, names, contents, links and children
// stay); emptying the trash is the one place where taxon rows are removed.
// Each writer is all or nothing: it joins the caller's transaction or opens
// its own, and logs one entry for the whole call.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "db/connection.h"
#include "lib/error.h"
#include "lib/json.h"
#include "lib/record_fields.h"

namespace tk {

struct TrashEntry {
    int64_t id = 0;
    std::string name;        // scientific name
    std::string deleted_at;  // as stored: "YYYY-MM-DD HH:MM:SS", UTC
};

constexpr auto record_fields(std::type_identity<TrashEntry>) {
    return std::make_tuple(field("id", &TrashEntry::id), field("name", &TrashEntry::name),
                           field("deletedAt", &TrashEntry::deleted_at));
}

OrderedJson trash_entry_to_json(const TrashEntry& e);

// Moves the taxa to the trash; gives how many were live before. A taxon
// already in the trash keeps its first deletion time (and its search row is
// already gone). An id given twice counts once.
Result<int64_t> taxa_trash(db::Connection& conn, const std::vector<int64_t>& ids);
// Brings the taxa back; gives how many came out of the trash (an id given
// twice, of a live taxon or of none counts nothing) and rebuilds their
// search rows.
Result<int64_t> taxa_untrash(db::Connection& conn, const std::vector<int64_t>& ids);
// True when the taxon is in the trash; false for a live one and for an id
// that no taxon has.
Result<bool> taxon_in_trash(db::Connection& conn, int64_t id);
// The most recently trashed first, at most 1000.
Result<std::vector<TrashEntry>> trash_list_load(db::Connection& conn);
// Removes every trashed taxon for good; gives how many. Their children become
// top-level taxa, and their content versions go too, so that a later taxon
// given a reused id starts without another taxon's history.
Result<int64_t> trash_purge(db::Connection& conn);

// Sets the review ("review") or exclusion ("excluded") flag and `updated_at`.
// Any other flag name fails with "Penanda tidak dikenal" before any write; a
// taxon id no row has fails, naming it, and nothing is flagged.
Status taxa_flag_set(db::Connection& conn, const std::vector<int64_t>& ids, const std::string& flag, bool value);

}  // namespace tk
