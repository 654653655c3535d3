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
//
// Usage: tk-make-map-data BOTANICAL.geojson COUNTRY.geojson LAND.geojson OUT.json OUT.cpp
// Each output is rewritten only when its content changes, so an unchanged
// build does not recompile the embedding source.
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
    for (const auto& f : root.at("features")) {
        const Json& props = f.contains("properties") ? f["properties"] : Json();
        if (props.is_object() && props.contains("featurecla") && props["featurecla"] == "Null island") continue;
        if (!f.contains("geometry") || !f["geometry"].is_object()) continue;
        const Json& g = f["geometry"];
        const std::string type = g.contains("type") && g["type"].is_string() ? g["type"].get<std::string>() : "";
        if (!g.contains("coordinates")) continue;
        if (type == "Polygon") {
            add_polygon(g["coordinates"]);
        } else if (type == "MultiPolygon") {
            for (const auto& poly : g["coordinates"]) add_polygon(poly);
        }
    }
    out += ']';
    return out;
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

std::string embed_source(const fs::path& botanical, const fs::path& country, const fs::path& land) {
    std::string s =
        "// Generated by tk-make-map-data; do not edit. The map data is linked in\n"
        "// as it is, without a C array the compiler would have to read.\n"
        "#include \"geo/map_data_builtin.h\"\n\n"
        "extern \"C\" {\n"
        "extern const char tk_map_botanical_begin[], tk_map_botanical_end[];\n"
        "extern const char tk_map_country_begin[], tk_map_country_end[];\n"
        "extern const char tk_map_land_begin[], tk_map_land_end[];\n"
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
         "}\n\n"
         "}  // namespace tk\n";
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr,
                     "usage: tk-make-map-data BOTANICAL.geojson COUNTRY.geojson LAND.geojson OUT.json OUT.cpp\n");
        return 2;
    }
    const fs::path botanical = argv[1], country = argv[2], land = argv[3], out_json = argv[4], out_cpp = argv[5];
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
    write_if_changed(out_json, compact);
    write_if_changed(out_cpp, embed_source(botanical, country, out_json));
    std::printf("tk-make-map-data: %zu land polygons, %zu points, %zu bytes\n", polygons, points, compact.size());
    return 0;
}
