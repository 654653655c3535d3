// The IUCN Red List category of one taxon, as the GBIF backbone knows it:
// a name match gives the backbone key (the taxon's stored key wins), then
// the key's category. Never cached: a category may change at any time and
// each check is meant to ask.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "repo/records.h"

namespace tk {

// What the IUCN look-up of a taxon gave.
struct IucnNotApplicable {};  // no look-up made (rank, or the run is offline)
struct IucnFailed {};         // network or service failure
struct IucnNotFound {};       // no usable backbone match
struct IucnFound {
    std::string matched_name;  // may be empty
    std::optional<std::string> category;
};
using IucnOutcome = std::variant<IucnNotApplicable, IucnFailed, IucnNotFound, IucnFound>;

// Taxa above species level get IucnNotApplicable without a request; a
// failing request or an answer of the wrong shape gives IucnFailed.
IucnOutcome iucn_category_lookup(const Taxon& taxon);

}  // namespace tk
