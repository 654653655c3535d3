// Writing one name-check result into the project under the user's choices:
// rename to the accepted name keeping the old one as a synonym, take the
// accepted authorship, add the source's synonyms, fill the classification,
// store the source's identifier, and always record the outcome.
#pragma once

#include "db/connection.h"
#include "lib/error.h"
#include "repo/name_check.h"

namespace tk {

// The LSID authority of IPNI names, for the POWO identifier.
inline constexpr const char* kIpniLsidAuthority = "ipni.org";

// Opens no transaction: the several writes are atomic only inside the
// caller's. A check without a taxon id changes nothing.
Status name_check_apply(db::Connection& conn, const NameCheck& check, const ApplyOptions& options);

}  // namespace tk
