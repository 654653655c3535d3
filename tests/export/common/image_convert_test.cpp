/*
 * Checks the conversion of one picture file into another: when the source is copied unchanged,
 * when it is encoded anew as JPEG or PNG, and at what size. Pictures are made in memory, written
 * to a temporary folder, run through image_convert and judged by the bytes it leaves behind. A
 * table covers the choice of outcome, and separate tests cover the watermark, camera orientation
 * and failures.
 */
#include "export/common/image_convert.h"

#include <gtest/gtest.h>

#include <vips/vips.h>

#include "image/image_codec.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// A picture with distinct quadrants so that scaling and orientation show.
RgbaImage quadrants(uint32_t w, uint32_t h, uint8_t alpha = 255) {
    RgbaImage img(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // Red tells left from right (30 or 200) and green tells top from bottom (40 or 180).
            // Only the bottom-right quadrant takes the given alpha, the rest stays opaque.
            bool right = x >= w / 2, low = y >= h / 2;
            img.put(x, y, right ? 200 : 30, low ? 180 : 40, 90, (right && low) ? alpha : 255);
        }
    return img;
}

// A 24-bit uncompressed BMP; libvips does not write BMP itself.
std::string bmp_bytes(uint32_t w, uint32_t h) {
    // BMP rows are padded to a multiple of four bytes. A width of 40 needs 120 bytes and no
    // padding, while 41 needs 123 and is padded to 124.
    const uint32_t row = (w * 3 + 3) / 4 * 4, data = row * h;
    std::string b = "BM";
    // BMP numbers are little-endian, so the low byte goes first whatever the host's byte order.
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(char((v >> (8 * i)) & 0xff));
    };
    auto put16 = [&](uint16_t v) {
        b.push_back(char(v & 0xff));
        b.push_back(char(v >> 8));
    };
    // The pixels start after 54 bytes: 14 of file header, including the two letters already
    // written, and 40 of info header. For 40 by 30 the pixel data is 120 * 30 = 3600 bytes and the
    // whole file 3654.
    put32(54 + data), put32(0), put32(54);
    put32(40), put32(w), put32(h), put16(1), put16(24), put32(0), put32(data), put32(2835), put32(2835), put32(0),
        put32(0);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) b += std::string("\x10\x80\xf0", 3);  // B G R
        b.append(row - w * 3, '\0');
    }
    return b;
}

std::string encoded(const RgbaImage& img, const char* suffix) {
    auto bytes = image_encode(img, suffix);
    EXPECT_TRUE(bytes) << bytes.error().text();
    return bytes ? *bytes : std::string();
}

// The length is tested before the signature, so an empty or truncated result counts as no match.
bool is_jpeg(const std::string& b) { return b.size() > 3 && b.compare(0, 3, "\xFF\xD8\xFF") == 0; }
bool is_png(const std::string& b) { return b.size() > 8 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0; }

// Rows expecting a copy leave w and h at zero, since those are compared by bytes and not by size.
struct ConvertCase {
    const char* name;
    std::string source_name;
    std::string source_bytes;
    std::string target_name;
    uint32_t limit;
    const char* watermark;
    bool convert;
    enum { Copy, Jpeg, Png } outcome;
    uint32_t w = 0, h = 0;
};

TEST(ImageConvert, ConvertsShrinksOrCopies) {
    const std::string jpg800 = encoded(quadrants(800, 600), ".jpg");
    // The limit bounds the longer side and 0 means no limit. At 1400 a 1401 by 900 picture gets
    // the height 900 * 1400 / 1401 = 899.4, so 899, and at 100 a 2000 by 2 picture would get 0.1,
    // which is raised to 1. With the convert flag off, neither limit nor watermark has any effect.
    const ConvertCase cases[] = {
        {"fitting jpeg is copied", "a.jpg", jpg800, "a.jpg", 1400, "", true, ConvertCase::Copy},
        {"watermark forces a jpeg", "b.jpg", jpg800, "b.jpg", 1400, "© Balai", true, ConvertCase::Jpeg, 800, 600},
        {"one pixel too wide shrinks", "c.jpg", encoded(quadrants(1401, 900), ".jpg"), "c.jpg", 1400, "", true,
         ConvertCase::Jpeg, 1400, 899},
        {"exactly the limit is copied", "d.jpg", encoded(quadrants(1400, 900), ".jpg"), "d.jpg", 1400, "", true,
         ConvertCase::Copy},
        {"tall picture fits its height", "e.png", encoded(quadrants(300, 1000), ".png"), "e.jpg", 500, "", true,
         ConvertCase::Jpeg, 150, 500},
        {"tiff becomes jpeg", "Scan.TIFF", encoded(quadrants(300, 200), ".tif"), "Scan.jpg", 0, "", true,
         ConvertCase::Jpeg, 300, 200},
        {"webp becomes jpeg", "photo.webp", encoded(quadrants(64, 48), ".webp"), "photo.jpg", 0, "", true,
         ConvertCase::Jpeg, 64, 48},
        {"bmp becomes jpeg", "old.bmp", bmp_bytes(40, 30), "old.jpg", 0, "", true, ConvertCase::Jpeg, 40, 30},
        {"upper-case extension is decoded", "P.JPG", jpg800, "P.jpg", 400, "", true, ConvertCase::Jpeg, 400, 300},
        {"gif is never decoded", "anim.gif", encoded(quadrants(20, 20), ".gif"), "anim.gif", 5, "x", true,
         ConvertCase::Copy},
        {"no convert flag copies", "Scan.tif", encoded(quadrants(300, 200), ".tif"), "Scan.tif", 10, "x", false,
         ConvertCase::Copy},
        {"png target keeps png", "f.png", encoded(quadrants(400, 200, 0), ".png"), "f.png", 100, "", true,
         ConvertCase::Png, 100, 50},
        {"tiny side never reaches zero", "g.png", encoded(quadrants(2000, 2), ".png"), "g.jpg", 100, "", true,
         ConvertCase::Jpeg, 100, 1},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = dir / ("in/" + c.source_name);
        write_file(source, c.source_bytes);
        // Nothing here creates out/sub, so the first case passes only if image_convert makes the
        // missing folders itself.
        auto target = dir / ("out/sub/" + c.target_name);
        auto done = image_convert(source, target, c.limit, c.watermark, c.convert);
        ASSERT_TRUE(done) << done.error().text();
        std::string out = read_file(target);
        if (c.outcome == ConvertCase::Copy) {
            EXPECT_EQ(out, c.source_bytes);
            continue;
        }
        EXPECT_NE(out, c.source_bytes);
        EXPECT_TRUE(c.outcome == ConvertCase::Jpeg ? is_jpeg(out) : is_png(out));
        auto img = image_decode(out);
        ASSERT_TRUE(img) << img.error().text();
        EXPECT_EQ(img->width, c.w);
        EXPECT_EQ(img->height, c.h);
    }
}

TEST(ImageConvert, WatermarkLandsBottomRightAndPngKeepsAlpha) {
    TempDir dir;
    write_file(dir / "p.png", encoded(quadrants(400, 300, 0), ".png"));
    // With the limit at 0 the size stays 400 by 300, so the pixel positions below apply to the
    // output unchanged.
    ASSERT_TRUE(image_convert(dir / "p.png", dir / "o.png", 0, "© Taman Nasional", true));
    auto img = image_decode(read_file(dir / "o.png"));
    ASSERT_TRUE(img);
    // Top-left quadrant untouched; the transparent bottom-right stays
    // transparent even where the text was drawn.
    EXPECT_EQ(img->at(10, 10)[0], 30);
    EXPECT_EQ(img->at(390, 290)[3], 0);
    // The searched area lies wholly in the bottom-right quadrant, where red was 200 throughout.
    // PNG is lossless, so any other value there must come from the text.
    bool drawn = false;
    for (uint32_t y = 250; y < 300; ++y)
        for (uint32_t x = 250; x < 400; ++x) drawn |= img->at(x, y)[0] != 200;
    EXPECT_TRUE(drawn);
}

TEST(ImageConvert, CameraOrientationIsAppliedBeforeShrinking) {
    // A landscape sensor image tagged "rotate 90°" shows as portrait.
    auto ref = vips_from_rgba(quadrants(800, 600));
    ASSERT_TRUE(ref);
    VipsRef rgb;
    // Keeps the three colour bands and drops alpha, giving a separate image that can be tagged.
    ASSERT_EQ(vips_extract_band(ref->image, &rgb.image, 0, "n", 3, nullptr), 0);
    vips_image_set_int(rgb.image, "orientation", 6);
    void* buf = nullptr;
    size_t size = 0;
    ASSERT_EQ(vips_jpegsave_buffer(rgb.image, &buf, &size, nullptr), 0);
    TempDir dir;
    write_file(dir / "cam.jpg", std::string(static_cast<char*>(buf), size));
    // libvips allocated the buffer, so it is released with g_free, after its bytes were copied
    // into the string for writing.
    g_free(buf);
    ASSERT_TRUE(image_convert(dir / "cam.jpg", dir / "o.jpg", 400, "", true));
    auto img = image_decode(read_file(dir / "o.jpg"));
    ASSERT_TRUE(img);
    // Turned upright, 800 by 600 becomes 600 by 800, and limiting the longer side to 400 gives 300
    // by 400. Ignoring the tag would give 400 by 300.
    EXPECT_EQ(img->width, 300u);
    EXPECT_EQ(img->height, 400u);
}

TEST(ImageConvert, ReportsUnderlyingFailures) {
    TempDir dir;
    write_file(dir / "broken.jpg", "this is not a picture");
    auto bad = image_convert(dir / "broken.jpg", dir / "o.jpg", 100, "", true);
    EXPECT_FALSE(bad);
    // A missing jpg fails on the way to decoding and a missing gif on the plain copy, so both
    // paths have to report it.
    EXPECT_FALSE(image_convert(dir / "missing.jpg", dir / "o2.jpg", 100, "", true));
    EXPECT_FALSE(image_convert(dir / "missing.gif", dir / "o3.gif", 100, "", true));
    write_file(dir / "blocker", "a file where a folder should be");
    write_file(dir / "ok.gif", "GIF89a");
    // The target's parent is an ordinary file, so no folder can be made there. The source itself
    // is fine, which leaves the target as the only cause.
    EXPECT_FALSE(image_convert(dir / "ok.gif", dir / "blocker" / "x.gif", 0, "", true));
}

}  // namespace
}  // namespace tk
