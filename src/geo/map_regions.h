// The named regions of the two map layers (the botanical units of the TDWG
// scheme and the Natural Earth countries) and the geometry the occurrence
// check and the distribution maps need: which region holds a point or lies
// nearest to it, and how far a point is from a region's boundary.
//
// A layer's text is parsed once per process and the region list is shared
// read-only. Every region built here also carries an index of its rings
// (latitude bands for the containment test, blocks of segments with their
// boxes for the distance), so a point tests only the edges near it; the
// answers are those of the plain walk over every edge, to the last bit.
#pragma once

#include <array>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/error.h"

namespace tk {

inline constexpr const char* kRegionDataBroken = "Data batas wilayah rusak";
// The distance `region_locate` gives when no region is within reach.
inline constexpr double kNoRegionKm = std::numeric_limits<double>::max();
// How far `region_locate` looks for the nearest region.
inline constexpr double kRegionSearchKm = 400.0;

struct LonLat {
    double lon = 0;
    double lat = 0;
    bool operator==(const LonLat&) const = default;
};
using GeoRing = std::vector<LonLat>;
// The first ring is the outer boundary, every further ring a hole.
using GeoPolygon = std::vector<GeoRing>;

struct RegionIndex;

struct MapRegion {
    std::string code;
    std::string name;
    std::vector<GeoPolygon> polygons;
    // Min longitude, min latitude, max longitude, max latitude over every
    // position read for the region (dropped rings included).
    std::array<double, 4> bbox{kNoRegionKm, kNoRegionKm, -kNoRegionKm, -kNoRegionKm};
    // Set by `region_index_build`; a region without it is walked edge by edge.
    std::shared_ptr<const RegionIndex> index;
};

using MapRegionList = std::shared_ptr<const std::vector<MapRegion>>;

enum class MapLayer { botanical, country };
// The layer names a map may be asked for; `map_layer_of` takes any other
// name as the first.
inline constexpr std::string_view kMapLayerNames[] = {"botanical", "country"};

// "country" is the country layer; every other text the botanical one.
MapLayer map_layer_of(std::string_view layer_name);

// The layer's shared region list, in the order of its features; built on
// first use and kept for the process. Fails with "Data batas wilayah rusak"
// (the parser's message below it) when the built-in text is no JSON.
Result<MapRegionList> map_regions_load(std::string_view layer_name);

// Builds the regions of one GeoJSON FeatureCollection text as the layer
// reads it (the built-in texts go through here; tests give their own).
// Shapes that do not fit are skipped, never failed on.
Result<std::vector<MapRegion>> map_regions_parse(std::string_view geojson, MapLayer layer);

// Attaches the ring index to a region (after its polygons are final).
void region_index_build(MapRegion& region);

struct RegionHit {
    const MapRegion* region = nullptr;  // none when nothing is within reach
    double km = kNoRegionKm;
};

// The first region in list order whose box holds the point (bounds
// included) and one of whose polygons contains it outside its holes; none
// when no region does.
const MapRegion* region_containing(const std::vector<MapRegion>& regions, double lon, double lat);

// The first region in list order containing the point (distance 0); else
// the nearest within 400 km whose widened box reaches the point (the first
// of equals); else none with the largest finite double.
RegionHit region_locate(const std::vector<MapRegion>& regions, double lon, double lat);

// Kilometres from the point to the nearest boundary of the region (holes
// included; containment is not looked at), in a flat frame around the
// point; positive infinity for a region without polygons.
double region_distance_km(const MapRegion& region, double lon, double lat);

// The code and name of every region of the layer, sorted by name bytes,
// with a pair dropped when its code equals that of the pair kept just
// before it. Only the names of `kMapLayerNames` are layers; any other fails.
Result<std::vector<std::pair<std::string, std::string>>> geo_region_names(std::string_view layer_name);

}  // namespace tk
