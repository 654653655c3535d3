// The offline distribution map of one taxon: its occurrence points over a
// land-and-sea base drawn from one built-in region layer, the regions where
// it occurs highlighted, a graticule with degree labels, a title, the line of
// region names, a point legend and the source line. Nothing is fetched; the
// geometry is worked out once per picture (`MapFrame`) and every layer is
// projected through it, so the image's size follows from the window alone.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.h"
#include "lib/json.h"
#include "image/text_draw.h"
#include "geo/map_regions.h"

namespace tk {

inline constexpr const char* kMapNothingToDraw =
    "Tidak ada titik okurensi berkoordinat dan tidak ada wilayah yang dipilih";
inline constexpr const char* kMapCanvasInvalid = "ukuran peta tidak valid";
inline constexpr const char* kMapConversionFailed = "konversi peta";
inline constexpr const char* kMapWindowEmpty =
    "Wilayah peta kosong: titik okurensi terlalu dekat ke kutub atau bujurnya di luar rentang";

// The options of one distribution-map run; every key is optional.
struct MapOpts {
    bool labels = false;
    std::string layer;                 // "country", else the botanical layer
    std::vector<std::string> regions;  // empty: the regions holding the points
    bool replace = false;
};
Status read_json(const Json& j, MapOpts& out);
Result<MapOpts> map_opts_from_json(const Json& j);

struct MapFrame {
    bool wrap = false;  // longitudes drawn in [0, 360]
    double min_lon = 0, min_lat = 0, max_lon = 0, max_lat = 0;
    double kx = 1;
    double scale = 1;
    double map_w = 0, map_h = 0;  // whole numbers
    double width = 0, height = 0;  // of the whole image
    double left = 0;
    static constexpr double top = 90;

    float x_of(double lon) const;
    float y_of(double lat) const;
};

struct MapDrawing {
    RgbaImage image;
    MapFrame frame;
    std::vector<std::string> region_names;  // highlighted, in layer order
    size_t point_count = 0;
};

// The text of a graticule label: "7.3°S", "170°W", "180°".
std::string degree_label(double value, bool latitude);

// Draws the map over the given region list (the layer's, or a test's own).
Result<MapDrawing> distribution_map_draw(const std::vector<MapRegion>& regions, bool country_layer,
                                         std::string_view title, const std::vector<LonLat>& points,
                                         const MapOpts& opts);

struct MapRenderResult {
    std::vector<std::string> region_names;
    size_t point_count = 0;
};

// Loads the layer the options name, draws, and writes the PNG to `out`.
Result<MapRenderResult> distribution_map_render(std::string_view title, const std::vector<LonLat>& points,
                                                const MapOpts& opts, const std::filesystem::path& out);

}  // namespace tk
