// Name look-ups in the GBIF backbone taxonomy and in the World Register of
// Marine Species. GBIF is also how other features find a taxon's GBIF key:
// `found` with the accepted usage key in `sourceId`.
#pragma once

#include <string_view>

#include "db/connection.h"
#include "lib/error.h"
#include "repo/name_check.h"

namespace tk {

// Matches "name authorship" in the backbone, within the kingdom when one is
// given. Only the match request can fail the look-up; a match that reaches
// only a higher rank is not found. Answers are cached for 30 days when
// `conn` is given.
Result<NameCheck> gbif_name_match(db::Connection* conn, std::string_view name, std::string_view authorship,
                                  std::string_view kingdom);

// Matches the name alone. Never fails: an unreachable service, or an answer
// that holds no record, reports the name as not found.
NameCheck worms_name_match(db::Connection* conn, std::string_view name, std::string_view authorship);

}  // namespace tk
