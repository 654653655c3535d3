// The small reads and writes the archive and XML imports need beyond the
// shared writers: parent links set after all taxa exist, the duplicate
// checks of a merge, and the credits of media a file brings along.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "db/connection.h"
#include "lib/error.h"

namespace tk {

// Sets the parent of a taxon unless the link would close a loop (the parent
// is the taxon itself or lies below it, looking a bounded way up). Answers
// whether the link was written.
Result<bool> taxon_parent_link_set(db::Connection& conn, int64_t taxon_id, int64_t parent_id);

// The first topic whose Darwin Core term is exactly `term`.
Result<std::optional<int64_t>> topic_find_by_dwc_term(db::Connection& conn, std::string_view term);

// Whether the taxon has an alternative name of this text (ASCII case
// ignored) and exactly this type.
Result<bool> alt_name_exists(db::Connection& conn, int64_t taxon_id, std::string_view name, std::string_view type);
// Whether a reference with exactly this citation is linked to the taxon.
Result<bool> reference_linked_exists(db::Connection& conn, int64_t taxon_id, std::string_view citation);
// Whether the taxon has an occurrence with these coordinates (none equal to
// none), event date and catalogue number.
Result<bool> occurrence_same_exists(db::Connection& conn, int64_t taxon_id, std::optional<double> latitude,
                                    std::optional<double> longitude, std::string_view event_date,
                                    std::string_view catalog_number);
// Whether the glossary set has a term of this text (ASCII case ignored).
Result<bool> glossary_term_exists(db::Connection& conn, int64_t set_id, std::string_view term);

// Caption and credits of a media item an import has just added.
Status media_credits_set(db::Connection& conn, int64_t media_id, std::string_view caption, std::string_view creator,
                         std::optional<std::string_view> license, std::string_view rights_holder);

}  // namespace tk
