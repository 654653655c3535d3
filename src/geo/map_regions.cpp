#include "geo/map_regions.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "lib/json.h"
#include "geo/map_data_builtin.h"

namespace tk {

// Per ring: its box, the edges that cross each latitude band (for the
// even-odd test) and the boxes of blocks of consecutive segments (for the
// distance). Both only skip work that cannot change the answer: an edge
// flips the even-odd flag only when the point's latitude lies within its
// latitude span, and a block whose box is farther than the best distance so
// far cannot hold the nearest segment.
struct RingIndex {
    struct Box {
        double xmin, ymin, xmax, ymax;
    };
    Box box{};
    double band_y0 = 0;
    double band_scale = 0;
    std::vector<uint32_t> band_start;  // band b holds band_edges[band_start[b] .. band_start[b + 1])
    std::vector<uint32_t> band_edges;  // edge i runs from position i - 1 (n - 1 for 0) to position i
    std::vector<Box> blocks;           // kBlockSegments segments each
    std::vector<Box> groups;           // kGroupBlocks blocks each
};

struct RegionIndex {
    std::vector<std::vector<RingIndex>> rings;  // per polygon, per ring
};

namespace {

constexpr double kKmPerDegree = 111.32;
// 400 km in degrees of latitude.
constexpr double kWindowLat = 3.593244699964068;
constexpr double kPi = 3.14159265358979323846;
constexpr size_t kBlockSegments = 16;
constexpr size_t kGroupBlocks = 16;
// Wider than any rounding of the crossing point of an edge (a few units in
// the last place of a longitude), narrower than any real distance.
constexpr double kLonMargin = 1e-9;

// ---------------------------------------------------------------------------
// Geometry shared by the plain walk and the indexed one, so both compute the
// very same numbers.

inline bool edge_flips(const LonLat& pi, const LonLat& pj, double lon, double lat) {
    if ((pi.lat > lat) != (pj.lat > lat)) {
        double x = pi.lon + (lat - pi.lat) * (pj.lon - pi.lon) / (pj.lat - pi.lat);
        return lon < x;
    }
    return false;
}

bool ring_contains_plain(const GeoRing& ring, double lon, double lat) {
    bool inside = false;
    const size_t n = ring.size();
    for (size_t i = 0, j = n - 1; i < n; j = i++)
        if (edge_flips(ring[i], ring[j], lon, lat)) inside = !inside;
    return inside;
}

size_t band_of(const RingIndex& ix, double y) {
    const size_t bands = ix.band_start.size() - 1;
    double t = (y - ix.band_y0) * ix.band_scale;
    if (!(t > 0)) return 0;
    if (t >= static_cast<double>(bands)) return bands - 1;
    return static_cast<size_t>(t);
}

bool ring_contains_indexed(const GeoRing& ring, const RingIndex& ix, double lon, double lat) {
    if (ring.empty()) return false;
    // Outside the latitude span no edge flips; left or right of the ring
    // either none or all of an even number do.
    if (!(lat >= ix.box.ymin && lat <= ix.box.ymax)) return false;
    if (lon > ix.box.xmax + kLonMargin || lon < ix.box.xmin - kLonMargin) return false;
    const size_t n = ring.size();
    const size_t b = band_of(ix, lat);
    bool inside = false;
    for (uint32_t k = ix.band_start[b]; k < ix.band_start[b + 1]; ++k) {
        const size_t i = ix.band_edges[k];
        const size_t j = i == 0 ? n - 1 : i - 1;
        if (edge_flips(ring[i], ring[j], lon, lat)) inside = !inside;
    }
    return inside;
}

bool ring_contains(const MapRegion& region, size_t p, size_t r, double lon, double lat) {
    const GeoRing& ring = region.polygons[p][r];
    if (region.index) return ring_contains_indexed(ring, region.index->rings[p][r], lon, lat);
    return ring_contains_plain(ring, lon, lat);
}

struct Frame {
    double lon, lat, kx;
    double x(double px) const {
        double dx = px - lon;
        if (dx > 180) dx -= 360;
        else if (dx < -180) dx += 360;
        return kx * dx;
    }
    double y(double py) const { return py - lat; }
};

Frame frame_at(double lon, double lat) { return Frame{lon, lat, std::max(std::cos(lat * kPi / 180.0), 0.01)}; }

// Distance in degrees from the frame's origin to the segment a..b.
inline double segment_distance(const Frame& f, const LonLat& a, const LonLat& b) {
    const double ax = f.x(a.lon), ay = f.y(a.lat);
    const double dx = f.x(b.lon) - ax, dy = f.y(b.lat) - ay;
    const double len = dx * dx + dy * dy;
    double t = len > 0 ? -(ax * dx + ay * dy) / len : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double px = ax + t * dx, py = ay + t * dy;
    return std::sqrt(px * px + py * py);
}

// Least distance from the origin to anything inside the box, in degrees;
// zero when the box straddles the wrap of longitudes around the point.
double box_lower_bound(const Frame& f, const RingIndex::Box& b) {
    double gy = 0;
    if (f.lat < b.ymin) gy = b.ymin - f.lat;
    else if (f.lat > b.ymax) gy = f.lat - b.ymax;
    double lo = b.xmin - f.lon, hi = b.xmax - f.lon;
    if (lo > 180) {
        lo -= 360;
        hi -= 360;
    } else if (hi < -180) {
        lo += 360;
        hi += 360;
    } else if (lo < -180 || hi > 180) {
        lo = hi = 0;
    }
    const double gx = lo > 0 ? lo : (hi < 0 ? -hi : 0.0);
    const double x = f.kx * gx;
    return std::sqrt(x * x + gy * gy);
}

// True when the box surely holds nothing nearer than `limit` (degrees).
inline bool box_beyond(const Frame& f, const RingIndex::Box& b, double limit) {
    return box_lower_bound(f, b) > limit * (1 + 1e-9) + 1e-12;
}

void ring_distance_plain(const Frame& f, const GeoRing& ring, double& best) {
    const size_t n = ring.size();
    for (size_t s = 0; s < n; ++s) {
        double d = segment_distance(f, ring[s], ring[s + 1 == n ? 0 : s + 1]);
        if (d < best) best = d;
    }
}

void ring_distance_indexed(const Frame& f, const GeoRing& ring, const RingIndex& ix, double limit, double& best) {
    const size_t n = ring.size();
    if (n == 0 || box_beyond(f, ix.box, std::min(best, limit))) return;
    for (size_t g = 0; g < ix.groups.size(); ++g) {
        if (box_beyond(f, ix.groups[g], std::min(best, limit))) continue;
        const size_t b_end = std::min(ix.blocks.size(), (g + 1) * kGroupBlocks);
        for (size_t b = g * kGroupBlocks; b < b_end; ++b) {
            if (box_beyond(f, ix.blocks[b], std::min(best, limit))) continue;
            const size_t s_end = std::min(n, (b + 1) * kBlockSegments);
            for (size_t s = b * kBlockSegments; s < s_end; ++s) {
                double d = segment_distance(f, ring[s], ring[s + 1 == n ? 0 : s + 1]);
                if (d < best) best = d;
            }
        }
    }
}

// The region's distance in km when it is at most `limit_km`; otherwise some
// value above the limit.
double region_distance_within(const MapRegion& region, double lon, double lat, double limit_km) {
    if (region.polygons.empty()) return std::numeric_limits<double>::infinity();
    const Frame f = frame_at(lon, lat);
    const double limit = limit_km / kKmPerDegree;
    double best = std::numeric_limits<double>::max();
    for (size_t p = 0; p < region.polygons.size(); ++p)
        for (size_t r = 0; r < region.polygons[p].size(); ++r) {
            if (region.index) ring_distance_indexed(f, region.polygons[p][r], region.index->rings[p][r], limit, best);
            else ring_distance_plain(f, region.polygons[p][r], best);
        }
    return best * kKmPerDegree;
}

// ---------------------------------------------------------------------------
// Building the index.

RingIndex::Box box_of(const GeoRing& ring, size_t from, size_t to_incl) {
    RingIndex::Box b{kNoRegionKm, kNoRegionKm, -kNoRegionKm, -kNoRegionKm};
    const size_t n = ring.size();
    for (size_t k = from; k <= to_incl; ++k) {
        const LonLat& p = ring[k % n];
        b.xmin = std::min(b.xmin, p.lon);
        b.xmax = std::max(b.xmax, p.lon);
        b.ymin = std::min(b.ymin, p.lat);
        b.ymax = std::max(b.ymax, p.lat);
    }
    return b;
}

RingIndex::Box box_union(const RingIndex::Box& a, const RingIndex::Box& b) {
    return {std::min(a.xmin, b.xmin), std::min(a.ymin, b.ymin), std::max(a.xmax, b.xmax), std::max(a.ymax, b.ymax)};
}

RingIndex ring_index_build(const GeoRing& ring) {
    RingIndex ix;
    const size_t n = ring.size();
    if (n == 0) {
        ix.band_start = {0, 0};
        return ix;
    }
    ix.box = box_of(ring, 0, n - 1);

    // Latitude bands of about four edges each.
    const size_t bands = std::clamp<size_t>(n / 4, 1, 8192);
    const double span = ix.box.ymax - ix.box.ymin;
    ix.band_y0 = ix.box.ymin;
    ix.band_scale = span > 0 && std::isfinite(span) ? static_cast<double>(bands) / span : 0;
    ix.band_start.assign(bands + 1, 0);
    std::vector<std::vector<uint32_t>> per_band(bands);
    for (size_t i = 0; i < n; ++i) {
        const LonLat& a = ring[i];
        const LonLat& b = ring[i == 0 ? n - 1 : i - 1];
        if (a.lat == b.lat) continue;  // a level edge never flips the flag
        size_t lo = band_of(ix, std::min(a.lat, b.lat));
        size_t hi = band_of(ix, std::max(a.lat, b.lat));
        for (size_t k = lo; k <= hi; ++k) per_band[k].push_back(static_cast<uint32_t>(i));
    }
    for (size_t k = 0; k < bands; ++k) {
        ix.band_start[k + 1] = ix.band_start[k] + static_cast<uint32_t>(per_band[k].size());
        ix.band_edges.insert(ix.band_edges.end(), per_band[k].begin(), per_band[k].end());
    }

    // Segment s runs from position s to position s + 1 (the last back to 0).
    for (size_t s = 0; s < n; s += kBlockSegments) {
        const size_t last = std::min(n, s + kBlockSegments) - 1;
        ix.blocks.push_back(box_of(ring, s, last + 1));
    }
    for (size_t b = 0; b < ix.blocks.size(); b += kGroupBlocks) {
        RingIndex::Box g = ix.blocks[b];
        for (size_t k = b + 1; k < std::min(ix.blocks.size(), b + kGroupBlocks); ++k) g = box_union(g, ix.blocks[k]);
        ix.groups.push_back(g);
    }
    return ix;
}

// ---------------------------------------------------------------------------
// Reading a layer.

const Json* member(const Json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

std::string string_member(const Json* obj, const char* key) {
    if (!obj) return {};
    const Json* v = member(*obj, key);
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

std::string region_code(const Json* props, MapLayer layer) {
    if (layer == MapLayer::botanical) return string_member(props, "LEVEL3_COD");
    for (const char* key : {"ISO_A2_EH", "ISO_A2"}) {
        std::string code = string_member(props, key);
        if (const Json* v = props ? member(*props, key) : nullptr; v && v->is_string() && code != "-99") return code;
    }
    return {};
}

void widen(std::array<double, 4>& box, double lon, double lat) {
    box[0] = std::min(box[0], lon);
    box[1] = std::min(box[1], lat);
    box[2] = std::max(box[2], lon);
    box[3] = std::max(box[3], lat);
}

GeoPolygon polygon_read(const Json& value, std::array<double, 4>& box) {
    GeoPolygon poly;
    if (!value.is_array()) return poly;
    for (const Json& ring_value : value) {
        GeoRing ring;
        if (ring_value.is_array())
            for (const Json& pos : ring_value) {
                if (!pos.is_array() || pos.size() < 2 || !pos[0].is_number() || !pos[1].is_number()) continue;
                LonLat p{pos[0].get<double>(), pos[1].get<double>()};
                widen(box, p.lon, p.lat);
                ring.push_back(p);
            }
        if (ring.size() >= 3) poly.push_back(std::move(ring));
    }
    return poly;
}

std::mutex& cache_mutex() {
    static std::mutex m;
    return m;
}

std::map<std::string, MapRegionList>& cache() {
    static std::map<std::string, MapRegionList> c;
    return c;
}

}  // namespace

MapLayer map_layer_of(std::string_view layer_name) {
    return layer_name == "country" ? MapLayer::country : MapLayer::botanical;
}

void region_index_build(MapRegion& region) {
    auto ix = std::make_shared<RegionIndex>();
    ix->rings.reserve(region.polygons.size());
    for (const GeoPolygon& poly : region.polygons) {
        std::vector<RingIndex> rings;
        rings.reserve(poly.size());
        for (const GeoRing& ring : poly) rings.push_back(ring_index_build(ring));
        ix->rings.push_back(std::move(rings));
    }
    region.index = std::move(ix);
}

Result<std::vector<MapRegion>> map_regions_parse(std::string_view geojson, MapLayer layer) {
    auto root = json_parse(geojson, DuplicateKeys::last_wins);
    if (!root) return fail(Error(kRegionDataBroken).caused_by(root.error().text()));
    std::vector<MapRegion> out;
    const Json* features = member(*root, "features");
    if (!features || !features->is_array()) return out;
    for (const Json& feature : *features) {
        const Json* props = member(feature, "properties");
        if (props && !props->is_object()) props = nullptr;
        MapRegion region;
        region.code = region_code(props, layer);
        if (region.code.empty()) continue;
        region.name = string_member(props, layer == MapLayer::country ? "NAME" : "LEVEL3_NAM");

        const Json* geometry = member(feature, "geometry");
        const std::string type = geometry ? string_member(geometry, "type") : std::string();
        const Json* coords = geometry ? member(*geometry, "coordinates") : nullptr;
        std::vector<GeoPolygon> polygons;
        if (type == "MultiPolygon") {
            if (!coords || !coords->is_array() || coords->empty()) continue;
            for (const Json& poly : *coords) polygons.push_back(polygon_read(poly, region.bbox));
        } else if (type == "Polygon") {
            polygons.push_back(polygon_read(coords ? *coords : Json(), region.bbox));
        } else {
            continue;
        }
        for (auto& poly : polygons)
            if (!poly.empty()) region.polygons.push_back(std::move(poly));
        if (region.polygons.empty()) continue;
        region_index_build(region);
        out.push_back(std::move(region));
    }
    return out;
}

Result<MapRegionList> map_regions_load(std::string_view layer_name) {
    const MapLayer layer = map_layer_of(layer_name);
    const std::string key = layer == MapLayer::country ? "country" : "botanical";
    {
        std::lock_guard lock(cache_mutex());
        if (auto it = cache().find(key); it != cache().end()) return it->second;
    }
    // Parsed outside the lock: a first load of one layer never holds up a
    // user of the other.
    const std::string_view text = layer == MapLayer::country ? map_layer_text_country() : map_layer_text_botanical();
    TK_ASSIGN(std::vector<MapRegion> regions, map_regions_parse(text, layer));
    auto list = std::make_shared<const std::vector<MapRegion>>(std::move(regions));
    std::lock_guard lock(cache_mutex());
    cache()[key] = list;
    return list;
}

const MapRegion* region_containing(const std::vector<MapRegion>& regions, double lon, double lat) {
    for (const MapRegion& region : regions) {
        const auto& b = region.bbox;
        if (!(b[0] <= lon && lon <= b[2] && b[1] <= lat && lat <= b[3])) continue;
        for (size_t p = 0; p < region.polygons.size(); ++p) {
            const GeoPolygon& poly = region.polygons[p];
            if (poly.empty() || !ring_contains(region, p, 0, lon, lat)) continue;
            bool in_hole = false;
            for (size_t r = 1; r < poly.size() && !in_hole; ++r) in_hole = ring_contains(region, p, r, lon, lat);
            if (!in_hole) return &region;
        }
    }
    return nullptr;
}

RegionHit region_locate(const std::vector<MapRegion>& regions, double lon, double lat) {
    if (const MapRegion* inside = region_containing(regions, lon, lat)) return RegionHit{inside, 0.0};
    const double dlon = kWindowLat / std::max(std::cos(lat * kPi / 180.0), 0.05);
    RegionHit best;
    for (const MapRegion& region : regions) {
        const auto& b = region.bbox;
        if (!(lat >= b[1] - kWindowLat && lat <= b[3] + kWindowLat)) continue;
        if (!(b[2] - b[0] > 300 || (b[0] - dlon <= lon && lon <= b[2] + dlon))) continue;
        const double d = region_distance_within(region, lon, lat, std::min(kRegionSearchKm, best.km));
        if (d <= kRegionSearchKm && d < best.km) best = RegionHit{&region, d};
    }
    return best;
}

double region_distance_km(const MapRegion& region, double lon, double lat) {
    return region_distance_within(region, lon, lat, std::numeric_limits<double>::infinity());
}

Result<std::vector<std::pair<std::string, std::string>>> geo_region_names(std::string_view layer_name) {
    // The picker lists what the map will draw: a name taken for the other
    // layer would offer regions the map never colours.
    if (std::ranges::find(kMapLayerNames, layer_name) == std::end(kMapLayerNames)) {
        std::string names;
        for (std::string_view n : kMapLayerNames) names += fmt::format("{}{}", names.empty() ? "" : ", ", n);
        return fail(fmt::format("Lapisan peta tidak dikenal: \"{}\" (pilihan: {})", layer_name, names));
    }
    TK_ASSIGN(MapRegionList regions, map_regions_load(layer_name));
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.reserve(regions->size());
    for (const MapRegion& r : *regions) pairs.emplace_back(r.code, r.name);
    // Byte order of the names, no locale: what the picker lists is the same
    // on every machine.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& p : pairs)
        if (out.empty() || out.back().first != p.first) out.push_back(std::move(p));
    return out;
}

}  // namespace tk
