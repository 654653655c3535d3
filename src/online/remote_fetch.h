// The online download run: photos until each taxon has the wanted number of
// images, and occurrence records with coordinates from GBIF and iNaturalist
// that the project does not hold yet. One taxon and source failing is noted
// and the run goes on; only a missing taxon or a broken database ends it.
// Every photo and record is stored the moment it is ready, so a cancelled
// run keeps what it got and a repeated run asks only for what is missing
// (the answers are cached for three days).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db/project_folder.h"
#include "jobs/job.h"
#include "lib/error.h"
#include "lib/json.h"
#include "repo/records.h"

namespace tk {

inline constexpr const char* kRemoteFetchLabel = "Unduh data daring";

struct RemoteFetchOpts {
    // "inat", "gbif", anything else Wikimedia Commons; in order of priority.
    std::vector<std::string> photo_sources;
    // "inat", anything else GBIF.
    std::vector<std::string> occ_sources;
    // Two ASCII letters narrowing the GBIF search, or empty for all.
    std::string country;
    uint64_t photos_per_taxon = 0;
    // Most records per taxon and source; below 1 counts as 1.
    uint64_t occ_max = 0;
    bool allow_nc = false;
};
// camelCase keys, each optional; wrong types, negative or fractional
// numbers and a country that is not two ASCII letters are refused.
Status read_json(const Json& j, RemoteFetchOpts& out);

// Empty, or two ASCII letters; anything else would reach the query string.
Status remote_fetch_country_check(std::string_view country);

// The pauses of the run (after each photo, between iNaturalist pages);
// tests hand in one that only records.
using FetchPause = std::function<void(std::chrono::milliseconds)>;
const FetchPause& fetch_pause_real();

// "HUMAN_OBSERVATION" -> "HumanObservation".
std::string gbif_basis_rewrite(std::string_view basis);
// One GBIF search result as a new record of the taxon; none without both
// coordinates as numbers.
std::optional<Occurrence> gbif_occurrence_map(const Json& result, int64_t taxon_id);
// One iNaturalist observation as a new record; none when obscured or
// without two numbers in its location.
std::optional<Occurrence> inat_occurrence_map(const Json& result, int64_t taxon_id);

// Result {"failed", "occurrences", "photos"}.
Result<OrderedJson> remote_fetch_run(OpenProject& project, const std::vector<int64_t>& taxon_ids,
                                     const RemoteFetchOpts& opts, JobCtx& ctx,
                                     const FetchPause& pause = fetch_pause_real());

}  // namespace tk
