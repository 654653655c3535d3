// Where media items are shown: the place argument of the commands, and the
// automatic linking of unlinked items to the taxa whose names their file
// names or captions hold. The link rows themselves are repo/media_link_rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/connection.h"
#include "lib/error.h"
#include "lib/json.h"
#include "repo/media_link_rows.h"
#include "repo/records.h"

namespace tk {

// A place as the interface sends it: {taxonId, topicId, termId} (absent keys
// null, other keys ignored) or an array of at most three of them in that
// order. Values are whole 64-bit numbers or null.
Status read_json(const Json& j, LinkTarget& out);
Result<LinkTarget> link_target_deserialize(const Json& j);
OrderedJson link_target_to_json(const LinkTarget& t);

// A caption for one place: blank text means none; other text is kept as sent.
std::optional<std::string> link_caption_normalize(const std::optional<std::string>& caption);

// Links every item that has no link yet to the live species-level taxon with
// the longest name found in its file name or caption; answers how many were
// linked. All or nothing, in one transaction (or the caller's).
Result<int64_t> media_auto_link(db::Connection& conn);

}  // namespace tk
