// The GBIF backbone's strict name match, as the classification fill asks it:
// the higher ranks of one name, or "not found" when the backbone gives no
// single accepted usage of exactly that name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "lib/error.h"
#include "lib/json.h"

namespace tk {

// Each text trimmed; empty when the backbone gave none.
struct BackboneMatch {
    std::string kingdom;
    std::string phylum;
    std::string class_;
    std::string order;
    std::string family;
    std::string genus;

    bool operator==(const BackboneMatch&) const = default;
};

// Strict match of `name` (at `rank` when given, e.g. "genus") within
// `kingdom` when given; answers are cached for 90 days. None is "not found";
// only the request itself can fail.
Result<std::optional<BackboneMatch>> gbif_strict_match(db::Connection* conn, std::string_view name,
                                                       std::string_view rank, std::string_view kingdom);

// Whether one of the answer's `alternatives` may stand for the query: an
// accepted usage of the same name (ASCII case ignored) and, when a rank is
// asked for, of that rank.
bool gbif_alternative_pick(const Json& alternative, std::string_view query_name, std::string_view query_rank);

}  // namespace tk
