// The map data built into the program (made at build time by
// tools/map_data from the shipped data sets): the two region layers as
// GeoJSON text exactly as published, and the world land outline as one
// compact JSON array of polygons of rings of [longitude, latitude] pairs.
#pragma once

#include <string_view>

namespace tk {

// TDWG WGSRPD level-3 units ("botanical countries").
std::string_view map_layer_text_botanical();
// Natural Earth 1:50m admin-0 countries.
std::string_view map_layer_text_country();
// World land at 1:10m, three decimals, no whitespace.
std::string_view land_data_text();
// The country outlines as the offline base map draws them: coarse (for the
// world-wide zooms) or full, `{"scale":S,"polygons":[[ring,...],...]}` with
// each ring a flat array of whole 1/S degrees, every point after the first
// as its step from the one before.
std::string_view country_drawing_text(bool coarse);

}  // namespace tk
