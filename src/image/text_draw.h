// Text in pictures the system draws itself: spectrogram axes, map labels and
// legends, the credit line of exported pictures. One place shapes a line in
// any script, measures it and blends it into an RGBA raster. Nothing here fails:
// without a font, nothing is drawn and every width is 0, and callers carry on
// with their layout.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tk {

// 8-bit RGBA raster, rows top first, 4 bytes per pixel.
struct RgbaImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;

    RgbaImage() = default;
    RgbaImage(uint32_t w, uint32_t h, uint8_t r = 0, uint8_t g = 0, uint8_t b = 0, uint8_t a = 0);

    uint8_t* at(uint32_t x, uint32_t y) { return &pixels[(size_t(y) * width + x) * 4]; }
    const uint8_t* at(uint32_t x, uint32_t y) const { return &pixels[(size_t(y) * width + x) * 4]; }
    void put(uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
};

// A drawing colour; `a` is the opacity of the drawn text.
struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;
};

// Width of one line at `size` pixels, always measured with the regular font.
float text_width(std::string_view text, float size);

// One line with a light halo; (x, y) is the pen start and the baseline.
// Only the R, G and B bytes of the picture change.
void text_draw(RgbaImage& picture, std::string_view text, float x, float y, float size, Rgba colour,
               bool bold);

// A credit line in the bottom-right corner with a dark shadow, sized from the
// picture. `text` must not be empty.
void watermark_draw(RgbaImage& picture, std::string_view text);

// True when the regular font was found (loads it on first use).
bool text_font_available();

// How many characters of the line no installed font can show (they would be
// drawn as boxes).
int text_missing_glyphs(std::string_view text, bool bold);

}  // namespace tk
