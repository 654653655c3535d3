/*
 * Turns the outline text into region records in one forward pass. LandReader nests one list call
 * per array level, polygons, rings and points, and its cursor i_ only moves ahead, so a mismatch
 * at any depth ends the whole read. land_polygons_parse then builds each region's index, and
 * land_polygons keeps the result for the process.
 */
#include "geo/land_polygons.h"

#include <charconv>
#include <optional>

#include "geo/map_data_builtin.h"

namespace tk {

namespace {

// A reader of exactly this nesting of arrays and numbers: several megabytes
// of coordinates read straight into rings, without a JSON tree between.
class LandReader {
public:
    explicit LandReader(std::string_view text) : s_(text) {}

    std::optional<std::vector<MapRegion>> polygons() {
        std::vector<MapRegion> out;
        bool ok = list([&] {
            MapRegion region;
            GeoPolygon poly;
            if (!list([&] {
                    GeoRing ring;
                    if (!list([&] {
                            auto p = pair();
                            if (p) ring.push_back(*p);
                            return p.has_value();
                        }))
                        return false;
                    poly.push_back(std::move(ring));
                    return true;
                }))
                return false;
            // The box comes from the outer ring alone, as holes lie within it. An empty polygon is
            // still added, with its box left as it started.
            if (!poly.empty())
                for (const LonLat& p : poly.front()) {
                    region.bbox[0] = std::min(region.bbox[0], p.lon);
                    region.bbox[1] = std::min(region.bbox[1], p.lat);
                    region.bbox[2] = std::max(region.bbox[2], p.lon);
                    region.bbox[3] = std::max(region.bbox[3], p.lat);
                }
            region.polygons.push_back(std::move(poly));
            out.push_back(std::move(region));
            return true;
        });
        blanks();
        // Text left over after the closing bracket also fails, so "[] x" is rejected.
        if (!ok || i_ != s_.size()) return std::nullopt;
        return out;
    }

private:
    void blanks() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
    }
    bool take(char c) {
        blanks();
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    // "[" item ("," item)* "]" or "[]".
    template <class Item>
    bool list(Item item) {
        if (!take('[')) return false;
        if (take(']')) return true;
        do {
            if (!item()) return false;
        } while (take(','));
        return take(']');
    }
    std::optional<double> number() {
        blanks();
        double v = 0;
        const char* begin = s_.data() + i_;
        const char* end = s_.data() + s_.size();
        // Checked first because from_chars would also accept words such as "inf" and "nan".
        if (begin == end || !(*begin == '-' || (*begin >= '0' && *begin <= '9'))) return std::nullopt;
        // from_chars takes no leading "+", which JSON has not either.
        auto [ptr, ec] = std::from_chars(begin, end, v, std::chars_format::fixed);
        if (ec != std::errc() || ptr == begin) return std::nullopt;
        i_ += static_cast<size_t>(ptr - begin);
        return v;
    }
    std::optional<LonLat> pair() {
        if (!take('[')) return std::nullopt;
        auto lon = number();
        if (!lon || !take(',')) return std::nullopt;
        auto lat = number();
        if (!lat || !take(']')) return std::nullopt;
        return LonLat{*lon, *lat};
    }

    std::string_view s_;
    size_t i_ = 0;
};

}  // namespace

std::vector<MapRegion> land_polygons_parse(std::string_view text) {
    auto parsed = LandReader(text).polygons();
    if (!parsed) return {};
    for (MapRegion& region : *parsed) region_index_build(region);
    // The move is spelled out because *parsed is not a local variable by itself, and returning it
    // plainly would copy all the rings.
    return std::move(*parsed);
}

const std::vector<MapRegion>& land_polygons() {
    // Initialisation of a local static is thread-safe, so concurrent first callers wait for a
    // single parse.
    static const std::vector<MapRegion> land = land_polygons_parse(land_data_text());
    return land;
}

}  // namespace tk
