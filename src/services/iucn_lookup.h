// The IUCN Red List category of one taxon, as the GBIF backbone knows it:
// a name match gives the backbone key (the taxon's stored key wins), then
// the key's category. Never cached: a category may change at any time and
// each check is meant to ask.
#pragma once

#include "repo/records.h"
#include "services/status_match.h"

namespace tk {

// Taxa above species level get IucnNotApplicable without a request; a
// failing request or an answer of the wrong shape gives IucnFailed.
IucnOutcome iucn_category_lookup(const Taxon& taxon);

}  // namespace tk
