// The topics (the descriptive fields of a species page): the list with fill
// counts, look-up by title, create/edit, and deletion that keeps the topic's
// definition and contents restorable.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "lib/error.h"
#include "repo/records.h"

namespace tk {

// Every topic by sort order, then id; the fill count leaves trashed taxa and
// contents without text out.
Result<std::vector<Topic>> topics_load(db::Connection& conn);
// The same list with every fill count left at nought, for callers that show
// none and should not pay for them.
Result<std::vector<Topic>> topics_load_uncounted(db::Connection& conn);
// The topic whose title equals the trimmed text ignoring ASCII case.
Result<std::optional<int64_t>> topic_find_by_title(db::Connection& conn, std::string_view title);
// Id 0 creates. Fails with "Nama kolom wajib diisi" or 'Kolom "{}" sudah ada'.
Result<int64_t> topic_upsert(db::Connection& conn, const Topic& topic);
// Sets the field type of a topic made moments ago (an import knows it only
// once its column has been seen whole); no log entry of its own.
Status topic_field_type_set(db::Connection& conn, int64_t topic_id, std::string_view field_type);
// Moves the definition to deleted_topic (row d) and every content and older
// version to content_history under topic id -d, then deletes the topic.
// The taxa that held its contents get their search rows rewritten in the
// same transaction, so the taxa list stops finding the deleted text.
Status topic_delete_keep_history(db::Connection& conn, int64_t topic_id);
// Gives each listed topic its position in the list, in one transaction; a
// topic id no row has fails, naming it, and nothing is reordered.
Status topics_reorder(db::Connection& conn, const std::vector<int64_t>& ids);

}  // namespace tk
