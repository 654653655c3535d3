/*
 * Draws a distribution map as an RGBA picture and writes it out as a PNG. The regions to highlight
 * come from the options or, when these name none, from the points; together with the points they
 * fix a MapFrame, which later steps use to turn degrees into pixels. Cairo paints the shapes from
 * the sea up to the points, the surface is converted to plain RGBA, and then the texts and the
 * legend disc are set on that image. Longitudes must take the shift chosen in the frame before
 * they are turned into pixels, or shapes and points land outside the map.
 */
#include "occurrences/distribution_map_render.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include <cairo.h>
#include <fmt/format.h>

#include "lib/atomic_write.h"
#include "lib/unicode.h"
#include "image/image_codec.h"

namespace tk {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kNearDeg = 2.5;
// These limits hold for the map area alone. The margins come on top, so the whole picture can
// reach 2096 by 1654 pixels.
constexpr double kMaxMapW = 2000;
constexpr double kMaxMapH = 1500;

constexpr const char* kCountryCredit = "Batas negara: Natural Earth (domain publik)";
constexpr const char* kBotanicalCredit = "Batas wilayah: TDWG WGSRPD level 3, Brummitt 2001 (CC BY 4.0)";

struct Colour {
    double r, g, b, a;
};
constexpr Colour rgba(int r, int g, int b, int a) { return {r / 255.0, g / 255.0, b / 255.0, a / 255.0}; }
constexpr Colour kSea = rgba(220, 235, 243, 255);
constexpr Colour kLandFill = rgba(242, 240, 234, 255);
constexpr Colour kLandLine = rgba(184, 178, 166, 255);
constexpr Colour kChosenFill = rgba(244, 223, 191, 255);
constexpr Colour kChosenLine = rgba(138, 106, 60, 255);
constexpr Colour kGraticule = rgba(159, 180, 192, 140);
constexpr Colour kFrame = rgba(107, 107, 107, 255);
constexpr Colour kPointFill = rgba(180, 35, 24, 235);
constexpr Colour kWhite = rgba(255, 255, 255, 255);

void set_colour(cairo_t* cr, Colour c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

// Longitudes of one ring after the shift that keeps an antimeridian map in
// one piece.
std::vector<double> ring_lons(const GeoRing& ring, bool wrap) {
    std::vector<double> out;
    out.reserve(ring.size());
    if (!wrap || ring.empty()) {
        for (const auto& v : ring) out.push_back(v.lon);
        return out;
    }
    double lo = std::numeric_limits<double>::max(), hi = -lo;
    for (const auto& v : ring) lo = std::min(lo, v.lon), hi = std::max(hi, v.lon);
    // A ring with vertices on both far sides is taken to cross the antimeridian, and its negative
    // vertices move one by one: -179 becomes 181, next to 179.
    if (lo < -90 && hi > 90) {
        for (const auto& v : ring) out.push_back(v.lon < 0 ? v.lon + 360 : v.lon);
    } else {
        // Other rings move as a whole or not at all, so their shape holds. One from -100 to -50
        // goes to 260 to 310; one from -10 to 30 stays, since moving just its western vertices
        // would tear it apart.
        const double shift = hi <= 0 ? 360 : 0;
        for (const auto& v : ring) out.push_back(v.lon + shift);
    }
    return out;
}

double point_lon(double lon, bool wrap) { return wrap && lon < 0 ? lon + 360 : lon; }

// Starts inside out, with the minimum above the maximum, so that the first value added sets both
// ends.
struct Box {
    double min_lon = std::numeric_limits<double>::max();
    double min_lat = std::numeric_limits<double>::max();
    double max_lon = -std::numeric_limits<double>::max();
    double max_lat = -std::numeric_limits<double>::max();
    void add_lon(double v) { min_lon = std::min(min_lon, v), max_lon = std::max(max_lon, v); }
    void add_lat(double v) { min_lat = std::min(min_lat, v), max_lat = std::max(max_lat, v); }
};

// A region's longitudinal extent as drawn (union of its polygons' outer rings
// under the shift when wrapped) with its box's latitudes.
Box region_extent(const MapRegion& r, bool wrap) {
    Box b;
    if (!wrap) {
        // The bbox holds west, south, east and north in that order. Its longitudes serve only the
        // unwrapped map; under the shift the rings must be measured again, because parts of one
        // region can move differently.
        b.add_lon(r.bbox[0]), b.add_lon(r.bbox[2]);
    } else {
        for (const auto& poly : r.polygons) {
            if (poly.empty() || poly[0].empty()) continue;
            for (double lon : ring_lons(poly[0], true)) b.add_lon(lon);
        }
    }
    b.add_lat(r.bbox[1]), b.add_lat(r.bbox[3]);
    return b;
}

// Projects the point onto the segment's line and clamps the position `t` to the segment. For p (3,
// 1), a (0, 0) and b (2, 0), `t` is 6 / 4, clamped to 1, so the distance is taken to b: about
// 1.41.
double segment_distance_deg(LonLat p, LonLat a, LonLat b) {
    const double dx = b.lon - a.lon, dy = b.lat - a.lat;
    const double len2 = dx * dx + dy * dy;
    double t = 0;
    // A segment of no length keeps `t` at 0 and is measured as the point a, which avoids a
    // division by zero.
    if (len2 != 0) t = std::clamp(((p.lon - a.lon) * dx + (p.lat - a.lat) * dy) / len2, 0.0, 1.0);
    const double ex = p.lon - (a.lon + t * dx), ey = p.lat - (a.lat + t * dy);
    return std::sqrt(ex * ex + ey * ey);
}

struct NearRegion {
    size_t index;
    double distance;
};

// Regions within 2.5 degrees of a point that no region contains, in layer
// order, by plane distance in degrees to the nearest edge of any ring.
std::vector<NearRegion> region_near_point(const std::vector<MapRegion>& regions, LonLat p) {
    std::vector<NearRegion> out;
    for (size_t i = 0; i < regions.size(); ++i) {
        const auto& b = regions[i].bbox;
        // A cheap test on the widened box comes first, so that the edges of distant regions are
        // not walked.
        if (!(b[0] - kNearDeg <= p.lon && p.lon <= b[2] + kNearDeg && b[1] - kNearDeg <= p.lat &&
              p.lat <= b[3] + kNearDeg))
            continue;
        double best = std::numeric_limits<double>::infinity();
        for (const auto& poly : regions[i].polygons)
            for (const auto& ring : poly) {
                const size_t n = ring.size();
                // The modulo joins the last vertex to the first. Where a ring already repeats its
                // first vertex, this adds a segment of no length and changes nothing.
                for (size_t k = 0; k < n; ++k) best = std::min(best, segment_distance_deg(p, ring[k], ring[(k + 1) % n]));
            }
        // A region without any edge still has an infinite distance here and is left out.
        if (best <= kNearDeg) out.push_back({i, best});
    }
    return out;
}

// A point inside a region chooses that region. A point outside them all, such as one just off a
// coast, chooses a near region only when the choice is clear, and otherwise adds no code.
std::set<std::string> automatic_codes(const std::vector<MapRegion>& regions, const std::vector<LonLat>& points) {
    std::set<std::string> codes;
    for (const LonLat& p : points) {
        if (const MapRegion* r = region_containing(regions, p.lon, p.lat)) {
            codes.insert(r->code);
            continue;
        }
        auto near = region_near_point(regions, p);
        if (near.size() == 1) {
            codes.insert(regions[near[0].index].code);
        } else if (near.size() > 1) {
            std::stable_sort(near.begin(), near.end(),
                             [](const NearRegion& a, const NearRegion& b) { return a.distance < b.distance; });
            // The nearest must be at least 15 percent closer than the second. Distances 1.0 and
            // 1.5 choose the first, as 1.0 is below 1.275; 1.3 and 1.5 choose neither. Two
            // distances of 0 pass the test, and the stable sort then lets the region earlier in
            // the layer win.
            if (near[0].distance <= 0.85 * near[1].distance) codes.insert(regions[near[0].index].code);
        }
    }
    return codes;
}

double round_half_away(double v) { return std::max(std::round(v), 0.0); }

// Settles the window in degrees first, then the scale and the pixel layout that follow from it.
// The caller has already turned away the case of no points and no chosen regions, for which the
// box would have no content.
Result<MapFrame> frame_make(const std::vector<const MapRegion*>& chosen, const std::vector<LonLat>& points) {
    MapFrame f;
    // Wrap: drawn across the antimeridian when that makes the data narrower.
    std::vector<double> lons;
    // When there are points, they alone decide on the wrap; the edges of the chosen regions count
    // only without them.
    if (!points.empty()) {
        for (const auto& p : points) lons.push_back(p.lon);
    } else {
        for (const MapRegion* r : chosen) lons.push_back(r->bbox[0]), lons.push_back(r->bbox[2]);
    }
    if (!lons.empty()) {
        double raw_lo = lons[0], raw_hi = lons[0], w_lo = point_lon(lons[0], true), w_hi = w_lo;
        for (double v : lons) {
            raw_lo = std::min(raw_lo, v), raw_hi = std::max(raw_hi, v);
            const double w = point_lon(v, true);
            w_lo = std::min(w_lo, w), w_hi = std::max(w_hi, w);
        }
        // Longitudes 179 and -179 span 358 degrees as they are but 2 once shifted, so the map
        // wraps. With 10 and 20 both spans are 10, and the small margin keeps such ties unwrapped.
        f.wrap = (w_hi - w_lo) + 1e-9 < (raw_hi - raw_lo);
    }

    Box box;
    for (const MapRegion* r : chosen) {
        const Box e = region_extent(*r, f.wrap);
        box.add_lon(e.min_lon), box.add_lon(e.max_lon), box.add_lat(e.min_lat), box.add_lat(e.max_lat);
    }
    for (const auto& p : points) box.add_lon(point_lon(p.lon, f.wrap)), box.add_lat(p.lat);
    // Far-flung parts of a chosen region can stretch the window around most of the globe. Past 300
    // degrees the points alone set it; the regions are still drawn, cut off at the map's edge.
    if (!points.empty() && box.max_lon - box.min_lon > 300) {
        box = Box{};
        for (const auto& p : points) box.add_lon(point_lon(p.lon, f.wrap)), box.add_lat(p.lat);
    }
    double d_lon = box.max_lon - box.min_lon, d_lat = box.max_lat - box.min_lat;
    // Narrow windows are widened about their middle: a single point at longitude 106.8 gives 105.8
    // to 107.8.
    if (d_lon < 2) {
        const double c = (box.min_lon + box.max_lon) / 2;
        box.min_lon = c - 1, box.max_lon = c + 1, d_lon = 2;
    }
    if (d_lat < 2) {
        const double c = (box.min_lat + box.max_lat) / 2;
        box.min_lat = c - 1, box.max_lat = c + 1, d_lat = 2;
    }
    // The padding is 8 percent of the longer side, the same in both directions: 1.6 degrees for a
    // box of 20 by 10, and 0.5 for the smallest box of 2 by 2.
    const double pad = std::max(0.08 * std::max(d_lon, d_lat), 0.5);
    const double l0 = f.wrap ? 0 : -180, l1 = f.wrap ? 360 : 180;
    f.min_lon = std::max(box.min_lon - pad, l0);
    f.max_lon = std::min(box.max_lon + pad, l1);
    // A box beyond the limit turns inside out here. A single point at latitude 88 gives 86.5 as
    // the minimum and 85 as the maximum, and the check below then fails.
    f.min_lat = std::max(box.min_lat - pad, -85.0);
    f.max_lat = std::min(box.max_lat + pad, 85.0);
    d_lon = f.max_lon - f.min_lon;
    d_lat = f.max_lat - f.min_lat;
    // A window the clamp leaves empty would give a picture of texts alone.
    if (!(d_lon > 0) || !(d_lat > 0)) return fail(kMapWindowEmpty);

    // Degrees of longitude shrink by the cosine of the middle latitude, so that shapes there keep
    // their proportions: 1 at the equator, 0.5 at 60 degrees. The floor of 0.2 stops the shrinking
    // from about 78.5 degrees on.
    f.kx = std::max(std::cos((f.min_lat + f.max_lat) / 2 * kPi / 180), 0.2);
    // One scale, in pixels per degree of latitude, serves both directions, and the tighter limit
    // wins. A window of 20 by 10 degrees with `kx` 1 gets min(100, 150), so the map is 2000 by
    // 1000 pixels.
    f.scale = std::min(kMaxMapW / (d_lon * f.kx), kMaxMapH / d_lat);
    f.map_w = round_half_away(d_lon * f.kx * f.scale);
    f.map_h = round_half_away(d_lat * f.scale);
    // A narrow map still gets a canvas wide enough for the texts and is centred in it: 600 pixels
    // of map give a width of 996 and a `left` of 198.
    f.width = std::max(f.map_w, 900.0) + 96;
    f.height = f.map_h + 154;
    f.left = (f.width - f.map_w) / 2;
    return f;
}

// Takes the finest step that cuts the longer side into at most 8 intervals. For 24 degrees, 2
// would give 12 and 5 gives 4.8, so the step is 5; the fallback of 30 applies above 160 degrees.
double graticule_step(const MapFrame& f) {
    const double s = std::max(f.max_lon - f.min_lon, f.max_lat - f.min_lat);
    for (double step : {0.5, 1.0, 2.0, 5.0, 10.0, 20.0})
        if (s / step <= 8) return step;
    return 30;
}

// Every ring of every polygon as one closed sub-path; false when nothing
// drawable is left.
bool region_path_build(cairo_t* cr, const std::vector<GeoPolygon>& polygons, const MapFrame& f) {
    cairo_new_path(cr);
    size_t elements = 0;
    bool finite = true;
    for (const auto& poly : polygons)
        for (const auto& ring : poly) {
            if (ring.empty()) continue;
            const auto lons = ring_lons(ring, f.wrap);
            for (size_t k = 0; k < ring.size(); ++k) {
                const float x = f.x_of(lons[k]), y = f.y_of(ring[k].lat);
                if (!std::isfinite(x) || !std::isfinite(y)) finite = false;
                if (k == 0) cairo_move_to(cr, x, y);
                else cairo_line_to(cr, x, y);
                ++elements;
            }
            cairo_close_path(cr);
            ++elements;
        }
    // One coordinate that is not finite drops the whole region. The path is cleared so that
    // nothing of it remains for the next fill or stroke.
    if (elements < 2 || !finite) {
        cairo_new_path(cr);
        return false;
    }
    return true;
}

bool overlaps(const MapRegion& r, const MapFrame& f) {
    const Box e = region_extent(r, f.wrap);
    return !(e.max_lon < f.min_lon || e.min_lon > f.max_lon || e.max_lat < f.min_lat || e.min_lat > f.max_lat);
}

void clip_to_map(cairo_t* cr, const MapFrame& f) {
    // Cairo intersects a new clip with the current one, so without the reset the area could only
    // shrink.
    cairo_reset_clip(cr);
    cairo_rectangle(cr, f.left, MapFrame::top, f.map_w, f.map_h);
    cairo_clip(cr);
}

void fill_and_stroke(cairo_t* cr, Colour fill, Colour line, double width) {
    set_colour(cr, fill);
    // Preserving the path lets the stroke use it again. The line goes on second because it is
    // centred on the edge, and the fill would otherwise cover its inner half.
    cairo_fill_preserve(cr);
    set_colour(cr, line);
    cairo_set_line_width(cr, width);
    cairo_stroke(cr);
}

struct Graticule {
    std::vector<double> meridians, parallels;
};

Graticule graticule_of(const MapFrame& f) {
    Graticule g;
    const double step = graticule_step(f);
    // Begins at the first multiple of the step inside the window: a west edge of 95.3 with step 5
    // gives 100. The steps are exact in binary, so adding them up does not drift.
    for (double lon = std::ceil(f.min_lon / step) * step; lon <= f.max_lon; lon += step) g.meridians.push_back(lon);
    for (double lat = std::ceil(f.min_lat / step) * step; lat <= f.max_lat; lat += step) g.parallels.push_back(lat);
    return g;
}

// The label point of a region: the mean vertex of the outer ring of its
// largest polygon (the later one of equals).
std::optional<std::pair<double, double>> label_point(const MapRegion& r, bool wrap) {
    const GeoRing* best = nullptr;
    // Lies below any real area, so that even a ring of zero area can become the candidate.
    double best_area = -1;
    for (const auto& poly : r.polygons) {
        if (poly.empty() || poly[0].empty()) continue;
        const GeoRing& ring = poly[0];
        double a = 0;
        for (size_t k = 0; k < ring.size(); ++k) {
            const auto& p = ring[k];
            const auto& q = ring[(k + 1) % ring.size()];
            // The shoelace sum over the unshifted longitudes; its sign depends on the ring's
            // direction, hence the absolute value below.
            a += p.lon * q.lat - q.lon * p.lat;
        }
        a = std::fabs(a) / 2;
        if (a >= best_area) best_area = a, best = &ring;
    }
    if (!best) return std::nullopt;
    // The shift is applied to the winning ring, so that the label lands where that ring is drawn.
    // The mean of its vertices may still lie outside a crescent-shaped ring.
    const auto lons = ring_lons(*best, wrap);
    double sx = 0, sy = 0;
    for (size_t k = 0; k < best->size(); ++k) sx += lons[k], sy += (*best)[k].lat;
    return std::pair{sx / double(best->size()), sy / double(best->size())};
}

Result<RgbaImage> surface_to_rgba(cairo_surface_t* surface) {
    // Cairo may hold back drawing; the flush completes it before the pixels are read directly.
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    if (!data || w <= 0 || h <= 0) return fail(kMapConversionFailed);
    RgbaImage img{uint32_t(w), uint32_t(h)};
    for (int y = 0; y < h; ++y) {
        // Rows are found by the stride, which may exceed the width in bytes. Each pixel is one
        // native 32-bit number with alpha in the top byte, so the shifts hold for either byte
        // order.
        const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
        for (int x = 0; x < w; ++x) {
            const uint32_t px = row[x];
            const uint32_t a = px >> 24;
            // Cairo stores colours multiplied by alpha, and this divides it out again, rounding to
            // nearest: a stored 64 under alpha 128 gives (16320 + 64) / 128 = 128. Alpha 0 has no
            // colour to recover and would divide by zero.
            auto un = [a](uint32_t c) -> uint8_t { return a == 0 ? 0 : uint8_t(std::min<uint32_t>(255, (c * 255 + a / 2) / a)); };
            img.put(uint32_t(x), uint32_t(y), un((px >> 16) & 255), un((px >> 8) & 255), un(px & 255), uint8_t(a));
        }
    }
    return img;
}

}  // namespace

// Expects a longitude already shifted for the frame's wrap; it does not shift by itself.
float MapFrame::x_of(double lon) const {
    return float(left) + float((lon - min_lon) * kx * scale);
}
// Pixel rows count downwards, so the distance is measured from the northern edge.
float MapFrame::y_of(double lat) const { return float(top) + float((max_lat - lat) * scale); }

Status read_json(const Json& j, MapOpts& out) {
    return JsonFields(j, "MapOpts")
        .read("labels", out.labels)
        .read("layer", out.layer)
        .read("regions", out.regions)
        .read("replace", out.replace)
        .status();
}

Result<MapOpts> map_opts_from_json(const Json& j) {
    MapOpts o;
    TK_TRY(read_json(j, o));
    return o;
}

// Rounds to tenths and drops a zero decimal: latitude 2.5 gives "2.5°N" and longitude -10 gives
// "10°W". Zero gets no letter, nor does longitude 180, which is both east and west.
std::string degree_label(double value, bool latitude) {
    const double r = std::round(std::fabs(value) * 10) / 10;
    const std::string number = r == std::floor(r) ? fmt::format("{}", int64_t(r)) : fmt::format("{:.1f}", r);
    std::string letter;
    if (value != 0) {
        if (latitude) letter = value > 0 ? "N" : "S";
        else if (r != 180) letter = value > 0 ? "E" : "W";
    }
    return fmt::format("{}°{}", number, letter);
}

Result<MapDrawing> distribution_map_draw(const std::vector<MapRegion>& regions, bool country_layer,
                                         std::string_view title, const std::vector<LonLat>& points,
                                         const MapOpts& opts) {
    std::set<std::string> codes;
    // Codes are trimmed, and blank or repeated ones fall away. A list of blanks alone therefore
    // counts as empty and leads to the automatic choice.
    for (const auto& c : opts.regions)
        if (auto t = utf8_trim(c); !t.empty()) codes.insert(std::move(t));
    if (codes.empty()) codes = automatic_codes(regions, points);

    std::vector<const MapRegion*> chosen;
    // `chosen` follows the layer's order, not that of the options, and points into `regions`,
    // which must stay unchanged while the map is drawn. `is_chosen` runs parallel to `regions`.
    std::vector<bool> is_chosen(regions.size(), false);
    for (size_t i = 0; i < regions.size(); ++i)
        if (codes.count(regions[i].code)) chosen.push_back(&regions[i]), is_chosen[i] = true;
    if (points.empty() && chosen.empty()) return fail(kMapNothingToDraw);

    // The frame is settled before the surface exists, so a failure here leaves nothing to release.
    TK_ASSIGN(MapFrame f, frame_make(chosen, points));

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(f.width), int(f.height));
    // Cairo reports failure through the status of the surface it returns, not by a null pointer,
    // and even a failed surface is destroyed.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return fail(kMapCanvasInvalid);
    }
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, 4);

    set_colour(cr, kWhite);
    cairo_paint(cr);

    cairo_rectangle(cr, f.left, MapFrame::top, f.map_w, f.map_h);
    set_colour(cr, kSea);
    cairo_fill(cr);

    clip_to_map(cr, f);
    // All rings of a region form one path, and the even-odd rule turns inner rings into holes
    // whichever way their vertices run.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    for (size_t i = 0; i < regions.size(); ++i) {
        // Chosen regions wait for the second loop, so that the outlines of their neighbours do not
        // cover theirs.
        if (is_chosen[i] || !overlaps(regions[i], f)) continue;
        if (region_path_build(cr, regions[i].polygons, f)) fill_and_stroke(cr, kLandFill, kLandLine, 1);
    }
    for (const MapRegion* r : chosen)
        if (region_path_build(cr, r->polygons, f)) fill_and_stroke(cr, kChosenFill, kChosenLine, 1.6);

    const Graticule g = graticule_of(f);
    set_colour(cr, kGraticule);
    cairo_set_line_width(cr, 0.8);
    for (double lon : g.meridians) {
        const float x = f.x_of(lon);
        cairo_move_to(cr, x, MapFrame::top);
        cairo_line_to(cr, x, MapFrame::top + f.map_h);
    }
    cairo_stroke(cr);
    for (double lat : g.parallels) {
        const float y = f.y_of(lat);
        cairo_move_to(cr, f.left, y);
        cairo_line_to(cr, f.left + f.map_w, y);
    }
    cairo_stroke(cr);

    // The frame's line is centred on the clip's edge; with the clip still on, its outer half would
    // be cut away.
    cairo_reset_clip(cr);
    cairo_rectangle(cr, f.left, MapFrame::top, f.map_w, f.map_h);
    set_colour(cr, kFrame);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);

    clip_to_map(cr, f);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    // The radius is 0.6 percent of the shorter side: 6 pixels for 1000, and the cap of 9 for the
    // full 1500.
    const float radius = std::clamp(float(0.006 * std::min(f.map_w, f.map_h)), 5.0f, 9.0f);
    for (const LonLat& p : points) {
        const float x = f.x_of(point_lon(p.lon, f.wrap)), y = f.y_of(p.lat);
        if (!std::isfinite(x - radius) || !std::isfinite(x + radius) || !std::isfinite(y - radius) ||
            !std::isfinite(y + radius))
            continue;
        cairo_new_path(cr);
        cairo_arc(cr, x, y, radius, 0, 2 * kPi);
        fill_and_stroke(cr, kPointFill, kWhite, 1.8);
    }
    cairo_destroy(cr);
    auto converted = surface_to_rgba(surface);
    // The surface is released before the result is checked, so that success and failure both free
    // it.
    cairo_surface_destroy(surface);
    if (!converted) return fail(converted.error());
    RgbaImage img = std::move(*converted);

    std::vector<std::string> names;
    for (const MapRegion* r : chosen) names.push_back(r->name);

    const float left = float(f.left);
    const float below = float(MapFrame::top + f.map_h);
    text_draw(img, title, left, 46, 34, Rgba{33, 33, 33, 255}, true);
    if (!names.empty())
        text_draw(img, fmt::format("Wilayah: {}", fmt::join(names, ", ")), left, 74, 19, Rgba{90, 90, 90, 255}, false);
    if (opts.labels)
        for (const MapRegion* r : chosen)
            if (auto lp = label_point(*r, f.wrap))
                text_draw(img, r->name, f.x_of(lp->first), f.y_of(lp->second), 20, Rgba{110, 80, 40, 230}, false);
    const Rgba grid_text{110, 120, 128, 255};
    for (double lon : g.meridians) {
        // A wrapped map runs up to 360, so a meridian at 190 is turned back to -170 and labelled
        // "170°W".
        const std::string t = degree_label(lon > 180 ? lon - 360 : lon, false);
        text_draw(img, t, f.x_of(lon) - text_width(t, 13) / 2, below + 18, 13, grid_text, false);
    }
    for (double lat : g.parallels) {
        const std::string t = degree_label(lat, true);
        // Subtracting the text's width aligns the labels to the right, ending 6 pixels before the
        // map.
        text_draw(img, t, left - 6 - text_width(t, 13), f.y_of(lat) + 5, 13, grid_text, false);
    }
    // The indent of 26 leaves room for the legend disc, which covers about 3 to 17 pixels from the
    // map's left edge.
    text_draw(img, fmt::format("{} titik okurensi", points.size()), left + 26, below + 48, 19, Rgba{33, 33, 33, 255},
              false);
    const std::string credit = fmt::format("{} · Dibuat dengan Tanakora", country_layer ? kCountryCredit : kBotanicalCredit);
    text_draw(img, credit, left + float(f.map_w) - text_width(credit, 15), below + 48, 15, Rgba{120, 120, 120, 255},
              false);

    // The legend's marker is set straight into the pixels: a hard disc.
    const int cx = int(std::floor(f.left)) + 10;
    const int cy = int(MapFrame::top + f.map_h + 48 - 7);
    for (int row = cy - 7; row <= cy + 7; ++row)
        for (int col = cx - 7; col <= cx + 7; ++col) {
            // 49 is the radius 7 squared: an offset of (7, 0) is inside, while (5, 5) gives 50 and
            // stays out.
            if ((col - cx) * (col - cx) + (row - cy) * (row - cy) > 49) continue;
            if (col < 0 || row < 0 || col >= int(img.width) || row >= int(img.height)) continue;
            img.put(uint32_t(col), uint32_t(row), 180, 35, 24, 255);
        }

    return MapDrawing{std::move(img), f, std::move(names), points.size()};
}

Result<MapRenderResult> distribution_map_render(std::string_view title, const std::vector<LonLat>& points,
                                                const MapOpts& opts, const std::filesystem::path& out) {
    // Any layer other than the country one is loaded and credited as the botanical one.
    const bool country = map_layer_of(opts.layer) == MapLayer::country;
    TK_ASSIGN(MapRegionList regions, map_regions_load(country ? "country" : "botanical"));
    TK_ASSIGN(MapDrawing d, distribution_map_draw(*regions, country, title, points, opts));
    TK_ASSIGN(std::string png, png_encode(d.image));
    // Writing comes last, so a failure in loading, drawing or encoding leaves the target file
    // untouched.
    TK_TRY(file_write(out, png, WriteMode::durable, 0644));
    return MapRenderResult{std::move(d.region_names), d.point_count};
}

}  // namespace tk
