// The rows a media write names, checked before it: a category or a link
// end that is not there fails with a sentence naming it, not with the
// engine's bare foreign-key failure after half the work.
#pragma once

#include <cstdint>
#include <optional>

#include "db/connection.h"
#include "lib/error.h"

namespace tk {

// "Kategori media {} tidak ditemukan" for an id no category has; none passes.
Status media_category_check(db::Connection& conn, std::optional<int64_t> category_id);

// Fails naming the first of the ends given that no row has ("Entitas {}
// tidak ditemukan", "Topik {} …", "Istilah glosarium {} …").
Status media_link_target_check(db::Connection& conn, std::optional<int64_t> taxon_id, std::optional<int64_t> topic_id,
                               std::optional<int64_t> term_id);

}  // namespace tk
