// The status check run: gives a list of taxa their conservation status in
// one job. The first run of the process refreshes the status data; each
// species-level taxon's IUCN category is asked of the backbone, eight at a
// time, until three look-ups in a row fail, after which the run stops asking
// and matches the remaining taxa against the lists alone.
#pragma once

#include <cstdint>
#include <vector>

#include "db/connection.h"
#include "jobs/job.h"
#include "lib/error.h"
#include "lib/json.h"

namespace tk {

inline constexpr const char* kStatusCheckLabel = "Cek status konservasi";
inline constexpr size_t kStatusCheckChunk = 8;
inline constexpr int kStatusOfflineAfter = 3;

// {checked, p106, cites, iucn, offline, protected, data}. A cancel ends it
// before the next chunk; rows of the taxa already handled stay.
Result<OrderedJson> status_check_run(db::Connection& conn, const std::vector<int64_t>& ids, JobCtx& ctx);

// True once a run of this process has refreshed the status data (or tried
// to). Tests put it back with `reset`.
bool status_data_refreshed();
void status_data_refreshed_reset();

}  // namespace tk
