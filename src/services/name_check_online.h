// Checking one scientific name online: the service is the one asked for, or
// chosen by kingdom and the user's preferences with GBIF as the fall-back;
// a failure becomes a result with the verdict "error", and a match that only
// reaches a higher rank than the query is refused.
#pragma once

#include <string_view>

#include "db/connection.h"
#include "lib/error.h"
#include "repo/name_check.h"

namespace tk {

// The source words people may type: "auto" for the automatic choice, then
// the services that can be asked alone.
inline constexpr std::string_view kNameCheckSources[] = {"auto", "powo", "gbif", "worms", "col"};

// `source`: "col", "worms", "powo" or "gbif" ask that service alone; any
// other text (exactly compared, "auto" included) chooses automatically.
// `query` may carry its authorship; a non-empty `authorship` replaces it.
// With `conn` the answers go through the web-service cache. The result's
// taxonId is 0. Never fails.
// Fails for a source the interface, the assistant or the command line could
// not have meant: 'Sumber cek nama "{}" tidak dikenal; pilih auto, powo,
// gbif, worms atau col'. Checked before a run starts, since every row of a
// run with an unknown source would otherwise fail one by one.
Status name_check_source_check(std::string_view source);

NameCheck name_check_online(db::Connection* conn, std::string_view source, std::string_view query,
                            std::string_view authorship, std::string_view rank, std::string_view kingdom);

}  // namespace tk
