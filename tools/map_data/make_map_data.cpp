// Build-time tool: prepares the map data the program carries and one C++
// source that embeds it.
//
//  * The two region layers (the botanical units and the countries) are
//    carried exactly as shipped: the interface receives the country text
//    unchanged, so the source only points the assembler at the files.
//  * The world land outline is turned from its GeoJSON into the compact form
//    the occurrence check reads: one array of polygons of rings of
//    [longitude, latitude] pairs, three decimals at most, no whitespace.
//    Rounding can make neighbouring points equal; such repeats are dropped,
//    every ring stays closed, and a ring left with fewer than four points is
//    dropped (a polygon whose outer ring goes, goes altogether). The small box
//    the source marks as "Null island" is left out, else a point at 0, 0
//    would count as land.
//  * The offline base map draws the countries from two lighter copies of
//    their outlines instead of the published text (megabytes of names and
//    codes it never shows): `{"scale":S,"polygons":[...]}`, every polygon an
//    array of rings, every ring a flat array of whole numbers, the first
//    point in 1/S degrees and each later one as its step from the one
//    before. The full copy keeps every point (S = 100000, a metre: less
//    than a pixel at the closest zoom); the coarse one, for the world-wide
//    zooms, keeps the points that stray more than 0.04 degrees from a
//    straight line (under half a pixel there), in thousandths. A ring that
//    would be left with fewer than four points keeps all of its own.
//
// Usage: tk-make-map-data BOTANICAL.geojson COUNTRY.geojson LAND.geojson OUT.json
//                         COARSE.json FULL.json OUT.cpp
// Each output is rewritten only when its content changes, so an unchanged
// build does not recompile the embedding source.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "tk-make-map-data: %s\n", why.c_str());
    std::exit(1);
}

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) die("cannot read " + p.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_if_changed(const fs::path& p, const std::string& text) {
    std::error_code ec;
    if (fs::exists(p, ec)) {
        std::ifstream in(p, std::ios::binary);
        std::string old{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (old == text) return;
    }
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) die("cannot write " + p.string());
}

// Thousandths as an integer, so equal printed values compare equal.
long long milli(double v) { return std::llround(v * 1000.0); }

// A coordinate in thousandths, written with at most three decimals and no
// exponent ("-0" never appears).
void put_milli(std::string& out, long long m) {
    if (m < 0) {
        out += '-';
        m = -m;
    }
    out += std::to_string(m / 1000);
    long long frac = m % 1000;
    if (frac == 0) return;
    char digits[4];
    std::snprintf(digits, sizeof digits, "%03lld", frac);
    std::string f = digits;
    while (!f.empty() && f.back() == '0') f.pop_back();
    out += '.';
    out += f;
}

using Ring = std::vector<std::pair<long long, long long>>;

// The ring in thousandths without repeated neighbours, closed; empty when
// fewer than four points remain.
Ring ring_compact(const Json& ring) {
    Ring out;
    if (!ring.is_array()) return out;
    for (const auto& pos : ring) {
        if (!pos.is_array() || pos.size() < 2 || !pos[0].is_number() || !pos[1].is_number()) continue;
        std::pair<long long, long long> p{milli(pos[0].get<double>()), milli(pos[1].get<double>())};
        if (!out.empty() && out.back() == p) continue;
        out.push_back(p);
    }
    if (!out.empty() && out.front() != out.back()) out.push_back(out.front());
    if (out.size() < 4) out.clear();
    return out;
}

// Every polygon of the layer's features, in their order; the small box the
// land source marks as "Null island" is no polygon of anything.
template <typename Fn>
void each_polygon(const Json& root, Fn&& fn) {
    for (const auto& f : root.at("features")) {
        const Json& props = f.contains("properties") ? f["properties"] : Json();
        if (props.is_object() && props.contains("featurecla") && props["featurecla"] == "Null island") continue;
        if (!f.contains("geometry") || !f["geometry"].is_object()) continue;
        const Json& g = f["geometry"];
        const std::string type = g.contains("type") && g["type"].is_string() ? g["type"].get<std::string>() : "";
        if (!g.contains("coordinates")) continue;
        if (type == "Polygon") {
            fn(g["coordinates"]);
        } else if (type == "MultiPolygon") {
            for (const auto& poly : g["coordinates"]) fn(poly);
        }
    }
}

std::string land_compact(const std::string& geojson, size_t& polygons, size_t& points) {
    Json root = Json::parse(geojson);
    std::string out = "[";
    bool first_polygon = true;
    auto add_polygon = [&](const Json& poly) {
        if (!poly.is_array() || poly.empty()) return;
        std::vector<Ring> rings;
        for (size_t r = 0; r < poly.size(); ++r) {
            Ring ring = ring_compact(poly[r]);
            if (ring.empty()) {
                if (r == 0) return;
                continue;
            }
            rings.push_back(std::move(ring));
        }
        if (!first_polygon) out += ',';
        first_polygon = false;
        ++polygons;
        out += '[';
        for (size_t r = 0; r < rings.size(); ++r) {
            if (r) out += ',';
            out += '[';
            for (size_t i = 0; i < rings[r].size(); ++i) {
                if (i) out += ',';
                out += '[';
                put_milli(out, rings[r][i].first);
                out += ',';
                put_milli(out, rings[r][i].second);
                out += ']';
                ++points;
            }
            out += ']';
        }
        out += ']';
    };
    each_polygon(root, add_polygon);
    out += ']';
    return out;
}

using Point = std::pair<double, double>;

double gap_squared(const Point& p, const Point& a, const Point& b) {
    const double dx = b.first - a.first, dy = b.second - a.second, len = dx * dx + dy * dy;
    double t = len == 0 ? 0 : ((p.first - a.first) * dx + (p.second - a.second) * dy) / len;
    t = std::clamp(t, 0.0, 1.0);
    const double x = a.first + t * dx - p.first, y = a.second + t * dy - p.second;
    return x * x + y * y;
}

// The points of the line that stray more than `tolerance` from the line
// through the ones kept (Douglas and Peucker), ends always kept.
std::vector<Point> simplified(const std::vector<Point>& line, double tolerance) {
    if (tolerance <= 0 || line.size() < 3) return line;
    std::vector<char> keep(line.size(), 0);
    keep.front() = keep.back() = 1;
    std::vector<std::pair<size_t, size_t>> spans{{0, line.size() - 1}};
    while (!spans.empty()) {
        const auto [a, b] = spans.back();
        spans.pop_back();
        double far = -1;
        size_t at = a;
        for (size_t i = a + 1; i < b; ++i) {
            const double d = gap_squared(line[i], line[a], line[b]);
            if (d > far) far = d, at = i;
        }
        if (far > tolerance * tolerance) {
            keep[at] = 1;
            spans.push_back({a, at});
            spans.push_back({at, b});
        }
    }
    std::vector<Point> out;
    for (size_t i = 0; i < line.size(); ++i)
        if (keep[i]) out.push_back(line[i]);
    return out;
}

// The ring as whole numbers of 1/scale degrees, repeats dropped, closed.
std::vector<std::pair<long long, long long>> ring_steps(const std::vector<Point>& ring, double scale) {
    std::vector<std::pair<long long, long long>> out;
    for (const auto& [x, y] : ring) {
        std::pair<long long, long long> p{std::llround(x * scale), std::llround(y * scale)};
        if (out.empty() || out.back() != p) out.push_back(p);
    }
    if (!out.empty() && out.front() != out.back()) out.push_back(out.front());
    return out;
}

std::string country_drawing(const Json& root, double tolerance, long long scale, size_t& points) {
    std::string out = "{\"scale\":" + std::to_string(scale) + ",\"polygons\":[";
    bool first_polygon = true;
    auto add_polygon = [&](const Json& poly) {
        std::string rings;
        for (const auto& r : poly) {
            std::vector<Point> ring;
            for (const auto& pos : r)
                if (pos.is_array() && pos.size() >= 2 && pos[0].is_number() && pos[1].is_number())
                    ring.emplace_back(pos[0].get<double>(), pos[1].get<double>());
            auto steps = ring_steps(simplified(ring, tolerance), static_cast<double>(scale));
            if (steps.size() < 4) steps = ring_steps(ring, static_cast<double>(scale));
            if (steps.size() < 4) continue;
            rings += rings.empty() ? "[" : ",[";
            long long px = 0, py = 0;
            for (size_t i = 0; i < steps.size(); ++i) {
                if (i) rings += ',';
                rings += std::to_string(steps[i].first - px) + ',' + std::to_string(steps[i].second - py);
                px = steps[i].first;
                py = steps[i].second;
                ++points;
            }
            rings += ']';
        }
        if (rings.empty()) return;
        out += first_polygon ? "[" : ",[";
        first_polygon = false;
        out += rings + ']';
    };
    each_polygon(root, add_polygon);
    return out + "]}";
}

// A path inside an assembler string: backslashes and quotes escaped.
std::string asm_quoted(const fs::path& p) {
    std::string out;
    for (char c : fs::absolute(p).string()) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

std::string embed_source(const fs::path& botanical, const fs::path& country, const fs::path& land,
                         const fs::path& coarse, const fs::path& full) {
    std::string s =
        "// Generated by tk-make-map-data; do not edit. The map data is linked in\n"
        "// as it is, without a C array the compiler would have to read.\n"
        "#include \"geo/map_data_builtin.h\"\n\n"
        "extern \"C\" {\n"
        "extern const char tk_map_botanical_begin[], tk_map_botanical_end[];\n"
        "extern const char tk_map_country_begin[], tk_map_country_end[];\n"
        "extern const char tk_map_land_begin[], tk_map_land_end[];\n"
        "extern const char tk_map_country_coarse_begin[], tk_map_country_coarse_end[];\n"
        "extern const char tk_map_country_full_begin[], tk_map_country_full_end[];\n"
        "}\n\n"
        "asm(\".pushsection .rodata,\\\"a\\\"\\n\"\n";
    auto one = [&](const char* name, const fs::path& p) {
        s += std::string("    \".balign 16\\n.global ") + name + "_begin\\n.hidden " + name + "_begin\\n" + name +
             "_begin:\\n\"\n";
        s += "    \".incbin \\\"" + asm_quoted(p) + "\\\"\\n\"\n";
        s += std::string("    \".global ") + name + "_end\\n.hidden " + name + "_end\\n" + name + "_end:\\n.byte 0\\n\"\n";
    };
    one("tk_map_botanical", botanical);
    one("tk_map_country", country);
    one("tk_map_land", land);
    one("tk_map_country_coarse", coarse);
    one("tk_map_country_full", full);
    s += "    \".popsection\\n\");\n\n"
         "namespace tk {\n\n"
         "std::string_view map_layer_text_botanical() {\n"
         "    return {tk_map_botanical_begin, static_cast<size_t>(tk_map_botanical_end - tk_map_botanical_begin)};\n"
         "}\n"
         "std::string_view map_layer_text_country() {\n"
         "    return {tk_map_country_begin, static_cast<size_t>(tk_map_country_end - tk_map_country_begin)};\n"
         "}\n"
         "std::string_view land_data_text() {\n"
         "    return {tk_map_land_begin, static_cast<size_t>(tk_map_land_end - tk_map_land_begin)};\n"
         "}\n"
         "std::string_view country_drawing_text(bool coarse) {\n"
         "    return coarse ? std::string_view{tk_map_country_coarse_begin,\n"
         "                                     static_cast<size_t>(tk_map_country_coarse_end - "
         "tk_map_country_coarse_begin)}\n"
         "                  : std::string_view{tk_map_country_full_begin,\n"
         "                                     static_cast<size_t>(tk_map_country_full_end - "
         "tk_map_country_full_begin)};\n"
         "}\n\n"
         "}  // namespace tk\n";
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr,
                     "usage: tk-make-map-data BOTANICAL.geojson COUNTRY.geojson LAND.geojson OUT.json COARSE.json "
                     "FULL.json OUT.cpp\n");
        return 2;
    }
    const fs::path botanical = argv[1], country = argv[2], land = argv[3], out_json = argv[4], out_coarse = argv[5],
                   out_full = argv[6], out_cpp = argv[7];
    for (const auto& p : {botanical, country}) {
        std::error_code ec;
        if (!fs::is_regular_file(p, ec)) die("missing " + p.string());
    }
    size_t polygons = 0, points = 0;
    std::string compact;
    try {
        compact = land_compact(read_all(land), polygons, points);
    } catch (const std::exception& e) {
        die(land.string() + ": " + e.what());
    }
    if (polygons == 0) die(land.string() + ": no land polygons");
    size_t coarse_points = 0, full_points = 0;
    std::string coarse, full;
    try {
        const Json countries = Json::parse(read_all(country));
        coarse = country_drawing(countries, 0.04, 1000, coarse_points);
        full = country_drawing(countries, 0, 100000, full_points);
    } catch (const std::exception& e) {
        die(country.string() + ": " + e.what());
    }
    if (full_points == 0) die(country.string() + ": no country outlines");
    write_if_changed(out_json, compact);
    write_if_changed(out_coarse, coarse);
    write_if_changed(out_full, full);
    write_if_changed(out_cpp, embed_source(botanical, country, out_json, out_coarse, out_full));
    std::printf(
        "tk-make-map-data: %zu land polygons, %zu points, %zu bytes; country outlines %zu / %zu points, %zu / %zu "
        "bytes\n",
        polygons, points, compact.size(), coarse_points, full_points, coarse.size(), full.size());
    return 0;
}
