// The geometry of a GBIF density map (zoom, tiles, crop) for given extents,
// the compositing of one tile, and the plain download the tiles go through.
#include <gtest/gtest.h>

#include "occurrences/gbif_density_map.h"
#include "services/http_client.h"
#include "support/fake_web.h"

namespace tk {
namespace {

// Fixes the numbers a density map is built from. An extent is given as west, south, east, north;
// the plan turns it into a zoom, an inclusive range of tile columns and rows, and a crop in
// pixels, with tiles 512 pixels wide. The other tests cover the steps around the plan: choosing
// the extent from the preferences, blending a tile onto the canvas, and fetching a tile's bytes.
// Each test stands alone and none needs a real server.
TEST(GbifDensityMap, TilePlanOfExtents) {
    struct Case {
        const char* what;
        MapExtent extent;
        int zoom;
        int64_t x0, x1, y0, y1;
        uint32_t cx, cy, cw, ch;
    };
    const std::vector<Case> cases = {
        {"Indonesia", {94, -11.5, 141.5, 6.5}, 4, 12, 14, 7, 8, 91, 363, 1080, 411},
        {"the world", {-180, -60, 180, 75}, 1, 0, 2, 0, 1, 0, 181, 1024, 545},
        {"across the antimeridian", {170, -20, 190, -10}, 6, 62, 65, 33, 35, 0, 0, 0, 0},
        {"narrower than 2.75 degrees stays at zoom 8", {106, -7, 108, -6}, 8, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = gbif_tile_plan(c.extent);
        ASSERT_TRUE(p) << p.error().text();
        EXPECT_EQ(p->zoom, c.zoom);
        if (c.cw == 0) continue;  // only the zoom is of interest
        EXPECT_EQ(p->x0, c.x0);
        EXPECT_EQ(p->x1, c.x1);
        EXPECT_EQ(p->y0, c.y0);
        EXPECT_EQ(p->y1, c.y1);
        EXPECT_EQ(p->crop_x, c.cx);
        EXPECT_EQ(p->crop_y, c.cy);
        EXPECT_EQ(p->crop_w, c.cw);
        EXPECT_EQ(p->crop_h, c.ch);
    }
    auto across = gbif_tile_plan({170, -20, 190, -10});
    ASSERT_TRUE(across);
    // Columns run past the last one of zoom 6, which is 63, instead of wrapping in the plan: 190
    // degrees gives 370 / 360 * 64 = 65.8, so columns 62 to 65 are needed, both ends counted.
    EXPECT_EQ(across->columns(), 4);

    // East before west, no height, and a NaN. Comparisons with NaN are false, so a test of the
    // form min >= max alone would let the last one through.
    for (MapExtent bad : {MapExtent{100, 10, 90, 20}, MapExtent{0, 5, 1, 5}, MapExtent{0, std::nan(""), 1, 2}}) {
        auto p = gbif_tile_plan(bad);
        ASSERT_FALSE(p);
        EXPECT_EQ(p.error().text(), kExtentInvalid);
    }
    // Ten degrees of longitude need zoom 7 and 4 columns; 14 degrees either side of the equator
    // touch rows 58 to 69, so 48 tiles are refused.
    auto big = gbif_tile_plan({0, -14, 10, 14});
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().text(), kExtentTooLarge);
    EXPECT_TRUE(gbif_tile_plan({0, -12, 10, 12}));  // 40 tiles exactly
}

TEST(GbifDensityMap, ExtentFromThePreferences) {
    Prefs p;
    EXPECT_EQ(map_extent_from_prefs(p), (MapExtent{94, -11.5, 141.5, 6.5}));
    p.mapExtent = "world";
    EXPECT_EQ(map_extent_from_prefs(p), (MapExtent{-180, -60, 180, 75}));
    p.mapExtent = "custom";
    p.mapCustom = {100, -2, 120, 8};
    EXPECT_EQ(map_extent_from_prefs(p), (MapExtent{100, -2, 120, 8}));
    // An unknown word falls back to the Indonesian extent, even though a custom one is still
    // filled in.
    p.mapExtent = "Dunia";
    EXPECT_EQ(map_extent_from_prefs(p), (MapExtent{94, -11.5, 141.5, 6.5}));
}

TEST(GbifDensityMap, TileCompositingIsStraightAlphaOver) {
    RgbaImage canvas{4, 1, 235, 240, 238, 255};
    RgbaImage tile{3, 1};
    tile.put(0, 0, 10, 20, 30, 0);      // transparent: canvas stays
    tile.put(1, 0, 10, 20, 30, 255);    // opaque: replaces
    tile.put(2, 0, 255, 0, 0, 128);     // half: blended, truncated
    tile_composite(canvas, tile, 1, 0);  // drawn from column 1, last pixel off the canvas
    auto px = [&](uint32_t x) { return std::array<int, 4>{canvas.at(x, 0)[0], canvas.at(x, 0)[1], canvas.at(x, 0)[2], canvas.at(x, 0)[3]}; };
    EXPECT_EQ(px(0), (std::array<int, 4>{235, 240, 238, 255}));
    EXPECT_EQ(px(1), (std::array<int, 4>{235, 240, 238, 255}));
    EXPECT_EQ(px(2), (std::array<int, 4>{10, 20, 30, 255}));
    // Red is (255 * 128 + 235 * 127) / 255 = 245.04. Green comes to 119.5 and blue to 118.5, so
    // rounding instead of truncating would give 120 and 119.
    EXPECT_EQ(px(3), (std::array<int, 4>{245, 119, 118, 255}));
}

TEST(GbifDensityMap, DownloadAnswersTheBodyOrNamesTheStatus) {
    testing::FakeWeb web;
    auto routed = web.route_here();
    // The length is passed explicitly because the body holds a zero byte, at which a plain C
    // string would end.
    web.on("/tile.gbif.org/a.png", {200, std::string("\x89PNG\0\1", 6), "image/png"});
    auto body = http_get_bytes("https://tile.gbif.org/a.png");
    ASSERT_TRUE(body) << body.error().text();
    EXPECT_EQ(*body, std::string("\x89PNG\0\1", 6));
    auto missing = http_get_bytes("https://tile.gbif.org/b.png");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "Gagal mengunduh (404 Not Found): https://tile.gbif.org/b.png");
    web.on("/tile.gbif.org/c.png", {503, "sibuk", "text/plain"});
    EXPECT_EQ(http_get_bytes("https://tile.gbif.org/c.png").error().text(),
              "Gagal mengunduh (503 Service Unavailable): https://tile.gbif.org/c.png");
    // A 200 status is not enough for success: with the last field set, the call must answer an
    // error.
    web.on("/tile.gbif.org/d.png", {200, "terpotong", "image/png", {}, 0, true});
    EXPECT_FALSE(http_get_bytes("https://tile.gbif.org/d.png"));
}

}  // namespace
}  // namespace tk
