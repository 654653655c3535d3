// GBIF density maps: for each taxon, GBIF's raster base map with its
// occurrence density layer (hexagon bins) on top, cut to the user's map
// extent, stamped with the data credits and stored in the media library
// beside the distribution maps. Tiles are Web Mercator, 512 pixels, fetched
// one after the other and never cached; the record count goes through the
// web-service cache.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/project_folder.h"
#include "jobs/job.h"
#include "lib/error.h"
#include "lib/prefs.h"
#include "image/text_draw.h"
#include "occurrences/distribution_maps.h"

namespace tk {

inline constexpr const char* kGbifMapLabel = "Peta sebaran GBIF";
inline constexpr const char* kExtentInvalid = "Batas wilayah peta tidak valid";
inline constexpr const char* kExtentTooLarge = "Wilayah peta terlalu besar";
inline constexpr int kGbifMaxTiles = 40;
inline constexpr int kTilePx = 512;

// West, south, east, north in degrees.
using MapExtent = std::array<double, 4>;

// The extent the preferences name ("world", "custom" with `mapCustom`, else
// Indonesia).
MapExtent map_extent_from_prefs(const Prefs& prefs);
bool map_extent_valid(const MapExtent& e);

// The tiles and the crop of one extent at its zoom.
struct TilePlan {
    int zoom = 0;
    int64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    uint32_t crop_x = 0, crop_y = 0, crop_w = 0, crop_h = 0;
    int64_t columns() const { return x1 - x0 + 1; }
    int64_t rows() const { return y1 - y0 + 1; }
};
// The first zoom from 1 to 7 at which the extent is 1000 pixels wide, else 8.
int gbif_map_zoom(const MapExtent& e);
// Fails "Batas wilayah peta tidak valid" or "Wilayah peta terlalu besar".
Result<TilePlan> gbif_tile_plan(const MapExtent& e);

// Straight-alpha source-over of `tile` onto `canvas` at (x, y).
void tile_composite(RgbaImage& canvas, const RgbaImage& tile, int64_t x, int64_t y);

// The job body: one density map per taxon id, in the order given.
Result<MapJobResult> gbif_maps_make(OpenProject& project, const std::vector<int64_t>& taxon_ids,
                                    const std::optional<MapExtent>& extent, JobCtx& ctx);

}  // namespace tk
