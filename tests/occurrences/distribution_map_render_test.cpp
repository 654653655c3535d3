// The offline distribution map: the window and image size for given points,
// the choice of highlighted regions, the degree labels, and a real picture of
// Java over the botanical layer, kept for people to look at.
#include <gtest/gtest.h>

#include <filesystem>

#include "lib/user_file.h"
#include "image/image_codec.h"
#include "occurrences/distribution_map_render.h"
#include "support/build_paths.h"
#include "support/media_files.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

namespace fs = std::filesystem;

// A square region with an optional square hole.
MapRegion square(std::string code, std::string name, double lon0, double lat0, double size, double hole = 0) {
    MapRegion r;
    r.code = std::move(code);
    r.name = std::move(name);
    GeoPolygon poly{{{lon0, lat0}, {lon0 + size, lat0}, {lon0 + size, lat0 + size}, {lon0, lat0 + size}, {lon0, lat0}}};
    if (hole > 0) {
        const double c = lon0 + size / 2, m = lat0 + size / 2, h = hole / 2;
        poly.push_back({{c - h, m - h}, {c + h, m - h}, {c + h, m + h}, {c - h, m + h}, {c - h, m - h}});
    }
    r.polygons.push_back(std::move(poly));
    r.bbox = {lon0, lat0, lon0 + size, lat0 + size};
    return r;
}

struct FrameCase {
    const char* what;
    std::vector<LonLat> points;
    bool wrap;
    double min_lon, max_lon, min_lat, max_lat;
    double map_w, map_h;
    double width, height, left;
};

TEST(DistributionMapRender, WindowAndImageSizeFollowThePoints) {
    const std::vector<FrameCase> cases = {
        {"one point", {{110, -7}}, false, 108.5, 111.5, -8.5, -5.5, 1489, 1500, 1585, 1654, 48},
        {"across the antimeridian", {{170, -17}, {-170, -15}}, true, 168.4, 191.6, -18.6, -13.4, 2000, 466, 2096, 620, 48},
        {"wide and flat", {{95, -5}, {140, -4}}, false, 91.4, 143.6, -9.1, 0.1, 2000, 354, 2096, 508, 48},
        {"narrow and tall", {{120, -40}, {120, 10}}, false, 115.0, 125.0, -44.0, 14.0, 250, 1500, 996, 1654, 373},
        // The window stops at 85 degrees; the northern point is cut away but counted.
        {"near the pole", {{10, 80}, {10, 87}}, false, 8.44, 11.56, 79.44, 85.0, 168, 1500, 996, 1654, 414},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto d = distribution_map_draw({}, false, "Uji", c.points, MapOpts{});
        ASSERT_TRUE(d) << d.error().text();
        const MapFrame& f = d->frame;
        EXPECT_EQ(f.wrap, c.wrap);
        EXPECT_NEAR(f.min_lon, c.min_lon, 1e-9);
        EXPECT_NEAR(f.max_lon, c.max_lon, 1e-9);
        EXPECT_NEAR(f.min_lat, c.min_lat, 1e-9);
        EXPECT_NEAR(f.max_lat, c.max_lat, 1e-9);
        EXPECT_EQ(f.map_w, c.map_w);
        EXPECT_EQ(f.map_h, c.map_h);
        EXPECT_EQ(d->image.width, uint32_t(c.width));
        EXPECT_EQ(d->image.height, uint32_t(c.height));
        EXPECT_EQ(f.left, c.left);
        EXPECT_EQ(d->point_count, c.points.size());
        EXPECT_TRUE(d->region_names.empty());
    }
}

TEST(DistributionMapRender, NothingToDrawIsRefused) {
    const std::vector<MapRegion> regions{square("AAA", "Alfa", 100, 0, 4)};
    for (auto codes : std::vector<std::vector<std::string>>{{}, {"ZZZ"}, {"  ", ""}, {"aaa"}}) {
        MapOpts o;
        o.regions = codes;
        auto d = distribution_map_draw(regions, false, "Uji", {}, o);
        ASSERT_FALSE(d);
        EXPECT_EQ(d.error().text(), kMapNothingToDraw);
    }
    // A window the clamp leaves empty is refused rather than drawn as a
    // picture of texts alone.
    auto pole = distribution_map_draw({}, false, "Uji", {{0, 89.9}}, MapOpts{});
    ASSERT_FALSE(pole);
    EXPECT_EQ(pole.error().text(), kMapWindowEmpty);
}

TEST(DistributionMapRender, ChosenCodesAndAutomaticRegions) {
    const std::vector<MapRegion> regions{
        square("AAA", "Alfa", 100, 0, 10, 7),  // hole from 101.5 to 108.5
        square("BBB", "Beta", 115, 0, 4),
        square("CCC", "Gama", 100, 20, 4),
        square("BBB", "Beta Kecil", 125, 0, 1),
    };
    struct Case {
        const char* what;
        std::vector<LonLat> points;
        std::vector<std::string> codes;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        {"a code with spaces selects, in layer order", {}, {" CCC ", "AAA", "AAA"}, {"Alfa", "Gama"}},
        {"codes compare case-sensitively", {{102, 22}}, {"ccc"}, {}},
        {"a shared code selects every region bearing it", {}, {"BBB"}, {"Beta", "Beta Kecil"}},
        {"a point inside one of them selects them all", {{116, 2}}, {}, {"Beta", "Beta Kecil"}},
        {"a point deep in a hole belongs to no region", {{105, 5}}, {}, {}},
        {"the clearly nearer of two", {{112, 2}}, {}, {"Alfa"}},
        {"one region within reach", {{98, 2}}, {}, {"Alfa"}},
        {"beyond reach", {{100, 15}}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MapOpts o;
        o.regions = c.codes;
        auto d = distribution_map_draw(regions, false, "Uji", c.points, o);
        ASSERT_TRUE(d) << d.error().text();
        EXPECT_EQ(d->region_names, c.names);
    }

    // Two regions near a sea point: the nearer counts only when it is clearly
    // nearer, at most 0.85 of the distance of the second.
    struct Pair {
        double east_edge;  // west edge of the second region
        std::vector<std::string> names;
    };
    for (const auto& c : std::vector<Pair>{{102.1, {}}, {102.2, {"Barat"}}}) {
        const std::vector<MapRegion> two{square("W", "Barat", 96, 0, 4), square("E", "Timur", c.east_edge, 0, 4)};
        auto d = distribution_map_draw(two, false, "Uji", {{101, 2}}, MapOpts{});
        ASSERT_TRUE(d);
        EXPECT_EQ(d->region_names, c.names) << c.east_edge;
    }
}

TEST(DistributionMapRender, DegreeLabels) {
    const std::vector<std::tuple<double, bool, std::string>> cases = {
        {-7.25, true, "7.3°S"}, {5, true, "5°N"},      {0, true, "0°"},     {0, false, "0°"},
        {-170, false, "170°W"}, {180, false, "180°"},  {-180, false, "180°"}, {108.5, false, "108.5°E"},
        {2.5, true, "2.5°N"},   {-0.04, true, "0°S"},
    };
    for (const auto& [v, lat, text] : cases) EXPECT_EQ(degree_label(v, lat), text) << v;
}

TEST(DistributionMapRender, RegionsAloneSetTheWindow) {
    const std::vector<MapRegion> regions{square("AAA", "Alfa", 100, 0, 0.5)};
    MapOpts o;
    o.regions = {"AAA"};
    auto d = distribution_map_draw(regions, false, "Uji", {}, o);
    ASSERT_TRUE(d) << d.error().text();
    // The half-degree box grows to 2 degrees around its centre, then by 0.5.
    EXPECT_NEAR(d->frame.min_lon, 98.75, 1e-9);
    EXPECT_NEAR(d->frame.max_lon, 101.75, 1e-9);
    EXPECT_EQ(d->point_count, 0u);
    EXPECT_EQ(d->region_names, std::vector<std::string>{"Alfa"});
}

// The picture of Java's points over the botanical layer, written where
// people can open it: build/test-artifacts/maps/peta-jawa.png.
TEST(DistributionMapRender, JavaOverTheBotanicalLayer) {
    const std::vector<LonLat> points{{106.8, -6.6}, {107.6, -6.9}, {110.4, -7.0}, {112.7, -7.3},
                                     {114.3, -8.2}, {108.3, -7.3}, {111.0, -7.6}};
    MapOpts o;
    o.labels = true;
    const fs::path dir = testing::binary_dir() / "test-artifacts" / "maps";
    fs::create_directories(dir);
    const fs::path out = dir / "peta-jawa.png";
    auto r = distribution_map_render("Rafflesia patma", points, o, out);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->region_names, std::vector<std::string>{"Jawa"});
    EXPECT_EQ(r->point_count, points.size());

    auto loaded = user_file_read(out);
    ASSERT_TRUE(loaded);
    auto img = image_decode(*loaded);
    ASSERT_TRUE(img);
    auto d = distribution_map_draw(*map_regions_load("botanical").value(), false, "Rafflesia patma", points, o);
    ASSERT_TRUE(d);
    EXPECT_EQ(img->width, d->image.width);
    EXPECT_EQ(img->height, d->image.height);
    const MapFrame& f = d->frame;
    auto px = [&](double x, double y) {
        const uint8_t* p = img->at(uint32_t(x), uint32_t(y));
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    // A point's centre, the sea off Java's north coast, the highlighted island
    // and the image's white margin.
    // The dot is 235/255 opaque over the highlighted island's colour.
    EXPECT_EQ(px(f.x_of(110.4), f.y_of(-7.0)), (std::array<int, 4>{185, 49, 37, 255}));
    EXPECT_EQ(px(f.x_of(110.9), f.y_of(-5.3)), (std::array<int, 4>{220, 235, 243, 255}));
    EXPECT_EQ(px(f.x_of(109.5), f.y_of(-7.4)), (std::array<int, 4>{244, 223, 191, 255}));
    EXPECT_EQ(px(2, 2), (std::array<int, 4>{255, 255, 255, 255}));
    // The legend's disc, set straight into the pixels.
    EXPECT_EQ(px(std::floor(f.left) + 10, MapFrame::top + f.map_h + 41), (std::array<int, 4>{180, 35, 24, 255}));
}

// Fiji's points on both sides of the antimeridian over the country layer,
// kept beside the Java map: build/test-artifacts/maps/peta-fiji.png.
TEST(DistributionMapRender, FijiAcrossTheAntimeridian) {
    const std::vector<LonLat> points{{178.4, -18.1}, {179.2, -16.8}, {-179.9, -16.5}, {-178.5, -18.0}};
    MapOpts o;
    o.layer = "country";
    o.labels = true;
    const fs::path dir = testing::binary_dir() / "test-artifacts" / "maps";
    fs::create_directories(dir);
    auto r = distribution_map_render("Cyrtandra fiji", points, o, dir / "peta-fiji.png");
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->region_names, std::vector<std::string>{"Fiji"});
    auto d = distribution_map_draw(*map_regions_load("country").value(), true, "Cyrtandra fiji", points, o);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->frame.wrap);
    EXPECT_GT(d->frame.max_lon, 180);
    EXPECT_LT(d->frame.max_lon - d->frame.min_lon, 10);
}

}  // namespace
}  // namespace tk
