// The rows the map features write around the media library: the captions of
// stored maps, and finding and detaching a taxon's earlier automatic maps.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "lib/error.h"

namespace tk {

// The notes marker by which a taxon's automatic distribution maps are found
// again when they are replaced.
inline constexpr const char* kAutoMapMarker = "peta-persebaran-otomatis";

// Caption, the fixed credits and the marker of a distribution map.
Status distribution_map_media_set(db::Connection& conn, int64_t media_id, std::string_view caption);
// Caption, the GBIF credits and the species page of a density map.
Status gbif_map_media_set(db::Connection& conn, int64_t media_id, std::string_view caption,
                          std::string_view source_url);

// The automatic maps linked to the taxon (distinct media ids).
Result<std::vector<int64_t>> taxon_auto_maps(db::Connection& conn, int64_t taxon_id);
// Removes every link of the item to the taxon (any topic), keeping its other
// links; answers how many links the item still has.
Result<int64_t> media_taxon_unlink(db::Connection& conn, int64_t media_id, int64_t taxon_id);

}  // namespace tk
