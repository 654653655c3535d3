// Adding taxa one by one and from a list of names, and moving taxa under
// another parent: the multi-step edits of the taxon tree that the commands
// hand over whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.h"
#include "lib/error.h"
#include "repo/records.h"

namespace tk {

// Inserts one taxon. With `hierarchy` and no parent given, a binomial (or
// finer) name is put under its genus, which is found or made together with
// the family named in `t.family`. An empty author takes the defaultAuthor
// preference. All or nothing: a failed insert takes back the family and
// genus made for it.
Result<int64_t> taxon_create(db::Connection& conn, Taxon t, bool hierarchy);

struct BulkCreated {
    int64_t created = 0;
    int64_t skipped = 0;  // names a live taxon already has
};

// One taxon per non-blank line, in one transaction: all lines or none.
// A name met twice (ASCII case ignored) is made once and then skipped.
Result<BulkCreated> taxa_create_bulk(db::Connection& conn, const std::vector<std::string>& names,
                                     const std::string& family, bool hierarchy, std::optional<int64_t> subset_id);

// Saves an edited taxon. When its scientific name changed, each of genus,
// specific and infraspecific epithet that still holds what the old name
// gave (and was not changed in this edit) takes what the new name gives, so
// a corrected typo does not live on in the fields exports build on; a value
// the user set apart from the name stays. A taxon under the genus of its old
// name moves under the genus of the new one (made beside the old genus when
// the project has none); a parent set apart, or changed in the same edit,
// stays. With `base`, the record as the editor loaded it, a field the edit
// did not change keeps what is stored now, so a change another program made
// meanwhile is not undone by the editor's old copy. Answers the stored record.
Result<Taxon> taxon_edit_save(db::Connection& conn, Taxon t, const std::optional<Taxon>& base = std::nullopt);

// Moves every taxon under `parent_id` (none: the top level) in one
// transaction; each move is a full edit, so a later id's ancestry check sees
// the earlier moves. A parent that is one of the taxa or lies below one of
// them undoes the whole call.
Status taxa_parent_set(db::Connection& conn, const std::vector<int64_t>& ids, std::optional<int64_t> parent_id);

}  // namespace tk
