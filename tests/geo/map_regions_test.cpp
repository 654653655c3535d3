// The region layers and their geometry: small hand-made layers that show
// each rule, and the built-in layers on points whose answers are known.
#include <gtest/gtest.h>

#include <random>

#include "geo/land_polygons.h"
#include "geo/map_regions.h"

namespace tk {
namespace {

// A failed parse is recorded as a non-fatal failure with the error's text and turns into an empty
// list. Callers therefore assert the list's size before they index into it.
std::vector<MapRegion> parse(const std::string& text, MapLayer layer) {
    auto r = map_regions_parse(text, layer);
    EXPECT_TRUE(r) << r.error().text();
    return r ? *r : std::vector<MapRegion>{};
}

// The ring is closed: the first corner is repeated, so square(0, 0, 1, 1) has the five positions
// 0,0 1,0 1,1 0,1 0,0. It is a bare ring and needs polygon() around it to be a geometry.
std::string square(double x0, double y0, double x1, double y1) {
    return fmt::format("[[{},{}],[{},{}],[{},{}],[{},{}],[{},{}]]", x0, y0, x1, y0, x1, y1, x0, y1, x0, y0);
}

// Both arguments are pasted in as raw JSON, which lets a case pass "null" or a geometry of the
// wrong type.
std::string feature(const std::string& props, const std::string& geometry) {
    return R"({"type":"Feature","properties":)" + props + R"(,"geometry":)" + geometry + "}";
}

// `rings` may hold several rings joined by commas. The first is the outline and the later ones are
// holes.
std::string polygon(const std::string& rings) { return R"({"type":"Polygon","coordinates":[)" + rings + "]}"; }

// Three of the seven features stay. "-99" means no code, so Taiwan falls back to ISO_A2, while
// Somaliland has no code in either property and is dropped. AA, BB and CC have codes but no
// polygon: a null geometry, a point and an empty list.
TEST(MapRegions, CountryCodesAndSkippedFeatures) {
    const std::string sq = polygon(square(0, 0, 1, 1));
    const std::string text = "{\"features\":[" + feature(R"({"ISO_A2_EH":"NO","ISO_A2":"-99","NAME":"Norway"})", sq) +
                             "," + feature(R"({"ISO_A2_EH":"-99","ISO_A2":"TW","NAME":"Taiwan"})", sq) + "," +
                             feature(R"({"ISO_A2_EH":"-99","ISO_A2":"-99","NAME":"Somaliland"})", sq) + "," +
                             feature(R"({"ISO_A2_EH":"AA"})", "null") + "," +
                             feature(R"({"ISO_A2_EH":"BB"})", R"({"type":"Point","coordinates":[1,1]})") + "," +
                             feature(R"({"ISO_A2_EH":"CC"})", R"({"type":"MultiPolygon","coordinates":[]})") + "," +
                             feature(R"({"ISO_A2_EH":"DD","NAME":5})", sq) + "]}";
    auto regions = parse(text, MapLayer::country);
    ASSERT_EQ(regions.size(), 3u);
    EXPECT_EQ(regions[0].code, "NO");
    EXPECT_EQ(regions[1].code, "TW");
    EXPECT_EQ(regions[1].name, "Taiwan");
    EXPECT_EQ(regions[2].code, "DD");
    // A NAME that is not a string costs the feature its name, not its place in the list.
    EXPECT_EQ(regions[2].name, "");
    // The botanical layer reads its own properties: none of these has them.
    EXPECT_TRUE(parse(text, MapLayer::botanical).empty());
}

// A ring needs more than two usable positions. The second ring of AAA has two. Its second polygon
// loses the position with "x" and keeps 9,9 and 10,10, whose third number is ignored. BBB has
// nothing but a short ring, so the whole region goes.
TEST(MapRegions, ShortRingsAreDroppedButWidenTheBox) {
    const std::string text =
        "{\"features\":[" +
        feature(R"({"LEVEL3_COD":"AAA","LEVEL3_NAM":"A"})",
                R"({"type":"MultiPolygon","coordinates":[[)" + square(0, 0, 2, 2) +
                    R"(,[[5,5],[6,6]]],[[[9,9],[9,"x"],[10,10,3]]]]})") +
        "," + feature(R"({"LEVEL3_COD":"BBB"})", polygon("[[1,1],[2,2]]")) + "]}";
    auto regions = parse(text, MapLayer::botanical);
    ASSERT_EQ(regions.size(), 1u);
    ASSERT_EQ(regions[0].polygons.size(), 1u);  // the second polygon kept only two positions
    EXPECT_EQ(regions[0].polygons[0].size(), 1u);
    // The order is west, south, east, north. The 10, 10 corner comes from the dropped polygon; the
    // kept square alone would end at 2, 2.
    EXPECT_EQ(regions[0].bbox, (std::array<double, 4>{0, 0, 10, 10}));
}

TEST(MapRegions, MalformedTextFailsAndOddShapesGiveEmptyLists) {
    // Calls the parser directly, because the parse() helper would report the wanted error as a
    // test failure.
    auto broken = map_regions_parse("{\"features\":[", MapLayer::country);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().message(), "Data batas wilayah rusak");
    EXPECT_FALSE(broken.error().causes().empty());
    // Text after a complete JSON value is an error too.
    EXPECT_FALSE(map_regions_parse("{} x", MapLayer::country));
    // Valid JSON of an unexpected shape is not an error: it holds no regions, and entries that are
    // not objects are passed over.
    for (const char* odd : {"[]", "{}", R"({"features":3})", R"({"features":[1,"a",null]})"})
        EXPECT_TRUE(parse(odd, MapLayer::botanical).empty()) << odd;
}

// Two squares side by side, the first with a lake; a far third one.
std::vector<MapRegion> fixture(bool indexed) {
    const std::string text =
        "{\"features\":[" + feature(R"({"LEVEL3_COD":"AAA"})", polygon(square(0, 0, 4, 4) + "," + square(1, 1, 2, 2))) +
        "," + feature(R"({"LEVEL3_COD":"BBB"})", polygon(square(4, 0, 8, 4))) + "," +
        feature(R"({"LEVEL3_COD":"CCC"})", polygon(square(20, 0, 21, 1))) + "]}";
    auto regions = parse(text, MapLayer::botanical);
    // Without their index the regions must still give the same answers, so the same checks can run
    // both ways.
    if (!indexed)
        for (auto& r : regions) r.index.reset();
    return regions;
}

TEST(MapRegions, LocateContainmentHolesAndNearest) {
    for (bool indexed : {true, false}) {
        SCOPED_TRACE(indexed);
        auto regions = fixture(indexed);
        auto code = [&](double lon, double lat) {
            RegionHit h = region_locate(regions, lon, lat);
            return h.region ? h.region->code : std::string("-");
        };
        EXPECT_EQ(code(3, 3), "AAA");
        // Exactly zero marks a point inside a region; a hit that is only near has its distance to
        // the boundary here.
        EXPECT_EQ(region_locate(regions, 3, 3).km, 0.0);
        EXPECT_EQ(code(6, 2), "BBB");
        // In the lake: the nearest boundary is the lake shore of AAA itself.
        RegionHit lake = region_locate(regions, 1.5, 1.5);
        // The hit points into the list that was searched, so the list must outlive it.
        EXPECT_EQ(lake.region, &regions[0]);
        // A degree counts as 111.32 km, and east-west distances shrink with the cosine of the
        // latitude. The point is half a degree from all four shores, so the east and west ones are
        // slightly nearer, at about 55.64 km.
        EXPECT_NEAR(lake.km, 0.5 * 111.32 * std::cos(1.5 * 3.14159265358979 / 180), 0.01);
        // Just off the coast; and beyond 400 km of everything.
        RegionHit off = region_locate(regions, 21.5, 0.5);
        EXPECT_EQ(off.region, &regions[2]);
        EXPECT_NEAR(off.km, 0.5 * 111.32 * std::cos(0.5 * 3.14159265358979 / 180), 0.01);
        RegionHit none = region_locate(regions, 60, 40);
        EXPECT_EQ(none.region, nullptr);
        // A miss carries the largest finite double, not infinity, so comparing distances still
        // works without a check for null.
        EXPECT_EQ(none.km, 1.7976931348623157e308);
        // Equally far from AAA and BBB (below their shared edge): the first wins.
        RegionHit tie = region_locate(regions, 4, -1);
        // The point lies one degree below the corner 4, 0 that both squares share, so the
        // distances are equal and list order decides.
        EXPECT_EQ(tie.region, &regions[0]);
        // Inside, the distance to the boundary is positive.
        EXPECT_NEAR(region_distance_km(regions[1], 6, 2), 2 * 111.32 * std::cos(2 * 3.14159265358979 / 180), 0.01);
    }
    // A region without polygons has no boundary to measure to. The distance is then infinite,
    // unlike the finite value in a missed hit.
    MapRegion empty;
    EXPECT_TRUE(std::isinf(region_distance_km(empty, 0, 0)));
}

TEST(MapRegions, DistanceWrapsAtTheAntimeridian) {
    MapRegion r;
    // Built by hand, so it has no index, and its ring is left open: the first corner is not
    // repeated.
    r.polygons = {{{{-179.9, -1}, {-179.8, -1}, {-179.8, 1}, {-179.9, 1}}}};
    r.bbox = {-179.9, -1, -179.8, 1};
    // From 179.9 to -179.9 is 0.2 degrees across the line, not 359.8 the other way. At latitude 0
    // the cosine is 1, which gives 22.264 km.
    EXPECT_NEAR(region_distance_km(r, 179.9, 0), 0.2 * 111.32, 1e-6);
    EXPECT_EQ(region_locate({r}, 179.9, 0).region, nullptr);  // its box is not widened across the line
}

TEST(MapRegions, BuiltInLayers) {
    auto botanical = map_regions_load("botanical");
    ASSERT_TRUE(botanical) << botanical.error().text();
    EXPECT_EQ((*botanical)->size(), 369u);
    // Names are matched by exact case, and any of these unknown ones falls back to the botanical
    // layer. Comparing addresses shows that the loaded list is shared, not loaded again.
    for (const char* other : {"", "COUNTRY", "peta"}) EXPECT_EQ(map_regions_load(other)->get(), botanical->get());
    auto country = map_regions_load("country");
    ASSERT_TRUE(country);
    EXPECT_EQ((*country)->size(), 239u);
    EXPECT_EQ(geo_region_names("botanical")->size(), 369u);
    auto names = *geo_region_names("country");
    // One fewer than the 239 regions, so names and regions must not be paired by position.
    EXPECT_EQ(names.size(), 238u);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [](auto& a, auto& b) { return a.second < b.second; }));

    const auto& land = land_polygons();
    ASSERT_GT(land.size(), 1000u);
    // `tdwg` is the code wanted from the botanical layer and `iso` the one from the country layer.
    // The two border points share BOR but differ in country, which shows that the layers are
    // searched independently.
    struct Case {
        const char* what;
        double lon, lat;
        const char* tdwg;
        const char* iso;
        bool on_land;
    } cases[] = {
        {"Bogor", 106.8, -6.6, "JAW", "ID", true},
        {"off Bali", 115.2, -9.3, "LSI", "ID", false},
        {"Kalimantan by the border", 109.95, 1.3, "BOR", "ID", true},
        {"Sarawak by the border", 110.35, 1.55, "BOR", "MY", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RegionHit b = region_locate(**botanical, c.lon, c.lat);
        ASSERT_NE(b.region, nullptr);
        EXPECT_EQ(b.region->code, c.tdwg);
        RegionHit k = region_locate(**country, c.lon, c.lat);
        ASSERT_NE(k.region, nullptr);
        EXPECT_EQ(k.region->code, c.iso);
        RegionHit l = region_locate(land, c.lon, c.lat);
        // A point at sea still gets its nearest region's codes, so only the distance tells land
        // from water.
        if (c.on_land) {
            EXPECT_EQ(l.km, 0.0);
        } else {
            EXPECT_GT(l.km, 20.0);
            EXPECT_LT(l.km, 80.0);
            EXPECT_GT(k.km, 0.0);
        }
    }
    // The shipped outline marks a box at 0, 0 that is no land.
    EXPECT_EQ(region_locate(land, 0, 0).region, nullptr);
    EXPECT_EQ(region_locate(land, 80, -30).km, kNoRegionKm);
}

TEST(MapRegions, TheIndexGivesThePlainAnswersOnTheRealOutline) {
    const auto& land = land_polygons();
    std::vector<MapRegion> plain = land;
    // Works on a copy, since the built-in outline is shared and const.
    for (auto& r : plain) r.index.reset();
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> lon(90, 145), lat(-15, 10), world_lon(-180, 180), world_lat(-85, 85);
    for (int i = 0; i < 400; ++i) {
        // Even rounds fall in the box 90 to 145 east, 15 south to 10 north; odd ones fall anywhere
        // between 85 south and 85 north.
        const bool near = i % 2 == 0;
        const double x = near ? lon(rng) : world_lon(rng), y = near ? lat(rng) : world_lat(rng);
        RegionHit a = region_locate(land, x, y), b = region_locate(plain, x, y);
        // The two lists hold different objects, so hits are compared by position in their own
        // list, with -1 for a miss.
        auto at = [](const RegionHit& h, const std::vector<MapRegion>& list) {
            return h.region ? h.region - list.data() : -1;
        };
        ASSERT_EQ(at(a, land), at(b, plain)) << x << " " << y;
        // Compared without tolerance: the index may skip work but must not change the arithmetic.
        ASSERT_EQ(a.km, b.km) << x << " " << y;
        if (a.region) {
            // Locating gives 0 for a point inside, which would hide a wrong boundary distance, so
            // that is compared as well.
            ASSERT_EQ(region_distance_km(*a.region, x, y), region_distance_km(*b.region, x, y));
        }
    }
}

TEST(LandPolygons, ParseReadsTheCompactFormAndRefusesOtherText) {
    // The nesting is list, region, ring, position. The first region has an outline and a hole, the
    // second an outline only.
    auto land = land_polygons_parse("[[[[0,0],[2,0],[2,2],[0,0]],[[1,0.5],[1.5,0.5],[1.5,1],[1,0.5]]],[[[-5.5,1],[-4,1],[-4,3],[-5.5,1]]]]");
    ASSERT_EQ(land.size(), 2u);
    EXPECT_EQ(land[0].polygons[0].size(), 2u);
    EXPECT_EQ(land[1].bbox, (std::array<double, 4>{-5.5, 1, -4, 3}));
    EXPECT_TRUE(land[0].code.empty());
    // Refusal shows as an empty list, with no error to read. The form is narrower than JSON: a
    // third coordinate and an exponent such as 1e3 are refused too.
    for (const char* bad : {"", "[", "[[[[0,0]]]", "[[[[0,\"a\"]]]]", "[[[[0,0,0]]]]", "[[[[1e3,0]]]]", "[] x", "{}"})
        EXPECT_TRUE(land_polygons_parse(bad).empty()) << bad;
}

}  // namespace
}  // namespace tk
