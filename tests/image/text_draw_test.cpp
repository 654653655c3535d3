#include "image/text_draw.h"

#include <gtest/gtest.h>

#include <cmath>

#include "image/image_codec.h"
#include "occurrences/distribution_map_render.h"
#include "support/build_paths.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

// The bounding box of pixels whose colour differs from the background.
struct Box {
    long x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    bool empty() const { return x1 < 0; }
};

Box changed_box(const RgbaImage& img, uint8_t r, uint8_t g, uint8_t b) {
    Box box;
    for (uint32_t y = 0; y < img.height; ++y)
        for (uint32_t x = 0; x < img.width; ++x) {
            const uint8_t* p = img.at(x, y);
            if (p[0] != r || p[1] != g || p[2] != b) {
                box.x0 = std::min<long>(box.x0, x);
                box.y0 = std::min<long>(box.y0, y);
                box.x1 = std::max<long>(box.x1, x);
                box.y1 = std::max<long>(box.y1, y);
            }
        }
    return box;
}

// The box of pixels in a band of the picture that differ from its top-left
// corner's colour (the map's background).
Box changed_box_in(const RgbaImage& img, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    const uint8_t* bg = img.at(0, 0);
    Box box;
    for (uint32_t y = y0; y < std::min(y1, img.height); ++y)
        for (uint32_t x = x0; x < std::min(x1, img.width); ++x) {
            const uint8_t* p = img.at(x, y);
            if (p[0] != bg[0] || p[1] != bg[1] || p[2] != bg[2]) {
                box.x0 = std::min<long>(box.x0, x);
                box.y0 = std::min<long>(box.y0, y);
                box.x1 = std::max<long>(box.x1, x);
                box.y1 = std::max<long>(box.y1, y);
            }
        }
    return box;
}

class TextDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!text_font_available()) GTEST_SKIP() << "no font on this machine";
    }
};

TEST_F(TextDrawTest, WidthIsSumOfAdvancesScaledBySizeWithKerning) {
    EXPECT_EQ(text_width("", 14), 0.0f);
    float a = text_width("A", 20), v = text_width("V", 20);
    EXPECT_GT(a, 5.0f);
    // Measures scale linearly with the pixel size.
    EXPECT_NEAR(text_width("A", 40), 2 * a, 1e-3);
    // The A–V pair is kerned tighter than the two letters apart.
    EXPECT_LT(text_width("AV", 20), a + v - 0.5f);
    // Unknown characters still advance (missing-glyph box), invalid bytes too.
    EXPECT_GT(text_width("\xff", 20), 0.0f);
    EXPECT_GT(text_width("\xE4\xB8\xAD", 20), 0.0f);
}

TEST_F(TextDrawTest, LabelHasHaloAndNeverTouchesAlpha) {
    // A mid-grey transparent picture: dark text with a white halo around it.
    RgbaImage img(120, 40, 128, 128, 128, 0);
    text_draw(img, "Hg", 10, 28, 25, Rgba{0, 0, 0, 255}, false);
    bool dark = false, light = false;
    for (uint32_t y = 0; y < img.height; ++y)
        for (uint32_t x = 0; x < img.width; ++x) {
            const uint8_t* p = img.at(x, y);
            EXPECT_EQ(p[3], 0) << x << "," << y;
            if (p[0] < 40) dark = true;
            if (p[0] > 200) light = true;
        }
    EXPECT_TRUE(dark);
    EXPECT_TRUE(light);
    // The halo reaches 2 px (25 x 0.08) beyond the glyphs on the left.
    Box halo = changed_box(img, 128, 128, 128);
    EXPECT_LE(halo.x0, 10);
    EXPECT_GE(halo.x0, 6);
}

TEST_F(TextDrawTest, BoldInksMoreThanRegular) {
    RgbaImage regular(200, 40, 255, 255, 255, 255), bold(200, 40, 255, 255, 255, 255);
    text_draw(regular, "Bold", 4, 30, 24, Rgba{0, 0, 0, 255}, false);
    text_draw(bold, "Bold", 4, 30, 24, Rgba{0, 0, 0, 255}, true);
    auto ink = [](const RgbaImage& img) {
        long sum = 0;
        for (size_t i = 0; i < img.pixels.size(); i += 4) sum += 255 - img.pixels[i];
        return sum;
    };
    EXPECT_GT(ink(bold), ink(regular) * 11 / 10);
}

TEST_F(TextDrawTest, ClipsAtPictureEdges) {
    RgbaImage img(10, 10, 255, 255, 255, 255);
    text_draw(img, "WWWW", -15, 50, 40, Rgba{0, 0, 0, 255}, false);
    text_draw(img, "WWWW", 5, 12, 40, Rgba{0, 0, 0, 255}, true);
    EXPECT_EQ(img.pixels.size(), 400u);
}

// Watermark size and margin come from the picture's shorter side.
struct WatermarkCase {
    uint32_t w, h;
    float size;
};

TEST_F(TextDrawTest, WatermarkSitsInBottomRightCorner) {
    for (const auto& c : {WatermarkCase{200, 100, 12}, WatermarkCase{1000, 800, 36}, WatermarkCase{4000, 600, 27}}) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
        RgbaImage img(c.w, c.h, 90, 90, 90, 255);
        watermark_draw(img, "© Tanakora");
        const double m = c.size * 0.8;
        Box box = changed_box(img, 90, 90, 90);
        ASSERT_FALSE(box.empty());
        // The ink (text plus shadow) lies inside the advance box that ends at
        // the right margin, short of it only by the glyphs' side bearings.
        const double right = c.w - m + c.size * 0.06, left = c.w - m - text_width("© Tanakora", c.size);
        const double bearing = c.size * 0.15;
        EXPECT_LE(double(box.x1), right + 1);
        EXPECT_GE(double(box.x1), right - bearing);
        EXPECT_GE(double(box.x0), left - 1);
        EXPECT_LE(double(box.x0), left + bearing);
        // Lowest ink (the shadow) lies at most a pixel or two below h - m.
        EXPECT_LE(double(box.y1), c.h - m + c.size * 0.06 + 1.5);
        EXPECT_GT(double(box.y0), c.h - m - c.size * 1.1);
        // Bright text pixels exist: white at opacity 200 over grey.
        bool bright = false;
        for (size_t i = 0; i < img.pixels.size(); i += 4) bright |= img.pixels[i] > 200;
        EXPECT_TRUE(bright);
    }
}

TEST_F(TextDrawTest, WideWatermarkStartsAtLeftMarginAndIsClipped) {
    RgbaImage img(200, 100, 90, 90, 90, 255);
    watermark_draw(img, "Foto oleh Balai Besar Taman Nasional Lore Lindu, semua hak dilindungi");
    Box box = changed_box(img, 90, 90, 90);
    ASSERT_FALSE(box.empty());
    EXPECT_NEAR(double(box.x0), 9.6, 2.0);
    EXPECT_EQ(box.x1, 199);
}

TEST_F(TextDrawTest, WatermarkOnAPhotoArtefact) {
    // A synthetic "photo": a sky-to-ground gradient with a sun, kept in the
    // build folder so a person can look at the result.
    RgbaImage img(1000, 800);
    for (uint32_t y = 0; y < img.height; ++y)
        for (uint32_t x = 0; x < img.width; ++x) {
            double sun = std::hypot(x - 700.0, y - 250.0) < 90 ? 1.0 : 0.0;
            uint8_t r = uint8_t(y < 500 ? 90 + y / 8 + sun * 120 : 60);
            uint8_t g = uint8_t(y < 500 ? 140 + y / 10 + sun * 80 : 110 + (x % 37));
            uint8_t b = uint8_t(y < 500 ? 220 - sun * 150 : 40);
            img.put(x, y, r, g, b, 255);
        }
    watermark_draw(img, "© Dinas Kehutanan Sulawesi Tengah");
    auto png = png_encode(img);
    ASSERT_TRUE(png) << png.error().text();
    testing::write_file(tk::testing::binary_dir() / "artefacts" / "watermark-photo.png", *png);
    // The top-left of the picture is untouched.
    EXPECT_EQ(img.at(10, 10)[0], 91);
}

// Names in other scripts come out in their own letters: the main face has
// no Han characters, so they come from another installed font, and Arabic
// is joined and runs right to left. A line no font can show reports its
// boxes, which is how the two titles are known to have none.
TEST_F(TextDrawTest, MapTitlesInOtherScriptsHaveNoEmptyBoxes) {
    if (text_missing_glyphs("\xE6\xBC\xA2", true) > 0) GTEST_SKIP() << "no CJK font installed (scripts/setup.sh)";
    EXPECT_GT(text_missing_glyphs("\xF3\xB0\x80\x80", false), 0);  // a private-use character no font has
    struct Case {
        const char* file;
        std::string title;
    } cases[] = {
        {"map-title-cjk.png", "\xE6\xBC\xA2\xE5\xAD\x97 testa"},                       // 漢字 testa
        {"map-title-arabic.png", "\xD9\x86\xD8\xA8\xD8\xA7\xD8\xAA testa"},          // نبات testa
    };
    const auto folder = tk::testing::binary_dir() / "test-artifacts";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(text_missing_glyphs(c.title, true), 0);
        EXPECT_EQ(text_missing_glyphs(c.title, false), 0);
        // The map keeps its title's size and place: bold 34 px at (left, 46).
        auto map = distribution_map_draw({}, false, c.title, {{110, -7}, {112, -8}}, MapOpts{});
        ASSERT_TRUE(map) << map.error().text();
        const RgbaImage& img = map->image;
        const Box title = changed_box_in(img, 0, 0, img.width, 60);
        ASSERT_FALSE(title.empty());
        EXPECT_LE(title.y1, 60);
        EXPECT_GE(title.y0, 46 - 34);
        auto png = png_encode(img);
        ASSERT_TRUE(png) << png.error().text();
        testing::write_file(folder / c.file, *png);
    }
    // Shaping joins the Arabic letters: the word is narrower than its four
    // letters set one by one in their lone forms.
    const float joined = text_width("\xD9\x86\xD8\xA8\xD8\xA7\xD8\xAA", 30);
    const float apart = text_width("\xD9\x86", 30) + text_width("\xD8\xA8", 30) + text_width("\xD8\xA7", 30) +
                        text_width("\xD8\xAA", 30);
    EXPECT_LT(joined, apart);
}

}  // namespace
}  // namespace tk
