// The world's land outline, against which the occurrence check measures how
// far a point lies from the coast. One region record per land polygon, with
// an empty code and name and the box of its outer ring, so the same
// `region_locate` that finds countries finds land.
#pragma once

#include <string_view>
#include <vector>

#include "geo/map_regions.h"

namespace tk {

// The shared, read-only list; the first call in the process builds it from
// the built-in outline.
const std::vector<MapRegion>& land_polygons();

// Reads land data in the built-in form: one JSON array of polygons, each an
// array of rings (outer first, then holes), each an array of [longitude,
// latitude] pairs. Any text that does not have that shape gives no polygons.
std::vector<MapRegion> land_polygons_parse(std::string_view text);

}  // namespace tk
