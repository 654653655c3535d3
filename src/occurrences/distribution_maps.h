// Distribution maps into the media library: for each taxon its occurrence
// points are drawn over a region layer (occurrences/distribution_map_render)
// and the picture is stored in the category "Peta Sebaran", linked to the
// taxon with a caption naming the points, the layer and the regions. Run by
// the job "Peta persebaran" and the command line's `peta`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/project_folder.h"
#include "jobs/job.h"
#include "lib/error.h"
#include "lib/json.h"
#include "occurrences/distribution_map_render.h"

namespace tk {

inline constexpr const char* kMapCategory = "Peta Sebaran";
inline constexpr const char* kDistributionMapLabel = "Peta persebaran";

// The result of a map run: maps stored, and one "name: reason" per taxon
// left without one.
struct MapJobResult {
    int64_t made = 0;
    std::vector<std::string> skipped;
};
OrderedJson to_json(const MapJobResult& r);

// The media category "Peta Sebaran", created when the project has none.
Result<int64_t> map_category_ensure(db::Connection& conn);

// One map per taxon id, in the order given. No transaction: a run that fails
// half-way keeps the maps stored before. With `replace`, the taxon's earlier
// automatic maps are unlinked from it once the new one is drawn, and those
// left without any other link are removed.
Result<MapJobResult> distribution_maps_make(OpenProject& project, const std::vector<int64_t>& taxon_ids,
                                            const MapOpts& opts, JobCtx& ctx);

}  // namespace tk
