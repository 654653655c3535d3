// Writers of what surrounds a taxon row: alternative names, subsets and their
// members, literature references. None of them logs a change; callers log
// what they need.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "lib/error.h"
#include "repo/records.h"

namespace tk {

// Id 0 adds the name unless the taxon already has it (ASCII case ignored,
// same type), in which case 0 is given and nothing is written. Refreshes the
// taxon's search row unless `reindex` is false (bulk writers that rebuild
// the index at their end). Fails with "Nama wajib diisi", and with 'Jenis nama
// tidak dikenal: "{}"' for a type other than vernacular, local, synonym or
// misapplied (empty is vernacular).
Result<int64_t> alt_name_upsert(db::Connection& conn, AltName a, bool reindex = true);
// The same, leaving in `a` the texts and type as they are stored (or would
// be). A caller that made the taxon in the open transaction and holds every
// name written to it since passes them as `written` (type, stored name):
// the taxon has no other name to look for.
using AltNamesWritten = std::vector<std::pair<std::string, std::string>>;
Result<int64_t> alt_name_store(db::Connection& conn, AltName& a, bool reindex,
                               const AltNamesWritten* written = nullptr);
// Removes the name and rebuilds its taxon's search row at once, so the taxon
// stops being found by it. An id that names no row fails, naming it.
Status alt_name_delete(db::Connection& conn, int64_t id);

// A colour of a subset or topic: empty (none), "#RGB" or "#RRGGBB". It ends
// up in style attributes of the interface and the exported pages, so nothing
// else gets through. Fails with 'Warna tidak valid: "{}" (gunakan bentuk #RRGGBB)'.
Status color_text_check(std::string_view color);

// Every subset with its number of live members, by name ignoring ASCII case.
Result<std::vector<NamedCount>> subsets_load(db::Connection& conn);
// Id 0 creates. Fails with "Nama subset wajib diisi", 'Subset "{}" sudah ada',
// "Subset tidak ditemukan" or the colour check's text.
Result<int64_t> subset_upsert(db::Connection& conn, int64_t id, std::string_view name, std::string_view color);
// Adds or removes memberships, all or nothing; a subset no row has fails.
Status subset_members_set(db::Connection& conn, int64_t subset_id, const std::vector<int64_t>& taxon_ids,
                          bool add);
// Removes the subset and its memberships; its taxa stay. An id no row has
// fails, naming it.
Status subset_delete(db::Connection& conn, int64_t id);

// Id 0 creates; links the reference to the taxon when one is given.
// Fails with "Sitasi wajib diisi", and with "Rujukan {} tidak ditemukan"
// for an id no row has.
Result<int64_t> reference_upsert(db::Connection& conn, const Reference& r, std::optional<int64_t> taxon_id);
// Removes one link; the reference itself goes once no taxon links it. Fails
// with "Rujukan tidak ditemukan" when the taxon has no such link.
Status reference_unlink(db::Connection& conn, int64_t taxon_id, int64_t reference_id);

}  // namespace tk
