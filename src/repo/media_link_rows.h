// Rows of media_link: attaching an item to a place, editing and ordering the
// links of one place, and the reads that automatic linking compares. A place
// is a taxon, a topic of a taxon or a glossary term; its links form a group
// with its own order and its own primary link (null ids equal null ids).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.h"
#include "lib/error.h"
#include "repo/media_reads.h"

namespace tk {

// Idempotent: the same item at the same place answers the existing link's
// id. A new link goes last in its group; it becomes primary only when it is
// a taxon's first own (topic-less) link. No transaction of its own.
Result<int64_t> media_link_add(db::Connection& conn, int64_t media_id, std::optional<int64_t> taxon_id,
                               std::optional<int64_t> topic_id, std::optional<int64_t> term_id);

Status media_link_delete(db::Connection& conn, int64_t link_id);

// Primary: clears the group's other primary flags and moves the link before
// the group's smallest sort order. `caption` is stored as given (callers turn
// blanks into none).
Status media_link_update_row(db::Connection& conn, int64_t link_id, const std::optional<std::string>& caption,
                             bool is_primary);

// Sort order = position, primary = first; in one transaction (or the caller's).
// A link id no row has fails, naming it, and nothing is reordered.
Status media_links_reorder(db::Connection& conn, const std::vector<int64_t>& link_ids);

// Live species, subspecies, varieties and forms: (id, scientific name).
Result<std::vector<IdText>> auto_link_candidates(db::Connection& conn);
// Items without any link: (id, lower-cased "name with _ and - as spaces" + " " + caption).
Result<std::vector<IdText>> auto_link_unlinked_media(db::Connection& conn);

}  // namespace tk
