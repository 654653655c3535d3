// Matching one taxon against the conservation status data in use: whether
// it is protected in Indonesia, how CITES lists it, and storing that with
// the IUCN category a backbone look-up brought back. No network here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "db/connection.h"
#include "lib/error.h"
#include "lib/record_fields.h"
#include "repo/records.h"
#include "services/iucn_lookup.h"

namespace tk {

struct StatusMatchResult {
    TaxonStatus status;                     // the row as stored
    std::optional<std::string> iucn_category;  // the category taken, if any
    bool lookup_failed = false;
};

constexpr auto record_fields(std::type_identity<StatusMatchResult>) {
    using R = StatusMatchResult;
    return std::make_tuple(field("status", &R::status, taxon_status_to_json),
                           field("iucnCategory", &R::iucn_category), field("lookupFailed", &R::lookup_failed));
}

// The key names are looked up by: the words (split at Unicode white space)
// joined by single spaces, lower-cased.
std::string status_name_key(std::string_view text);

// Matches the taxon's scientific name, then its synonyms and misapplied
// names, then the backbone's matched name, and writes the taxon's status
// row; a new IUCN category is stored in the taxon with a change-log entry.
// The taxon's writes are one transaction (joining the caller's).
Result<StatusMatchResult> taxon_status_match(db::Connection& conn, const Taxon& taxon, const IucnOutcome& outcome);

// The result as JSON: {status, iucnCategory (null when none), lookupFailed}.
OrderedJson status_match_to_json(const StatusMatchResult& r);

}  // namespace tk
