// FreeType does the outlines and coverage; layout, blending, halo and the
// watermark placement are ours so that every picture of the system measures
// and places text the same way.
//
// FreeType faces are not safe for concurrent use (loading a glyph writes the
// face's glyph slot), so each font carries its own library and a mutex held
// for the whole of one measure or draw call. Labels are short; contention is
// negligible next to the pictures they go on.
#include "media/text_draw.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_ADVANCES_H
#include <unicode/utf8.h>

namespace tk {

RgbaImage::RgbaImage(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
    : width(w), height(h), pixels(size_t(w) * h * 4) {
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = r;
        pixels[i + 1] = g;
        pixels[i + 2] = b;
        pixels[i + 3] = a;
    }
}

void RgbaImage::put(uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    if (x >= width || y >= height) return;
    uint8_t* p = at(x, y);
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
}

namespace {

struct FontCandidate {
    const char* path;
    int face_index;
};

// The first file that opens and parses wins. The macOS system fonts come
// first so that a machine carrying them draws with the same faces as the
// original platform; Debian's DejaVu is what a Linux machine normally has.
// Windows drive paths are left out: here they would name files relative to
// the working folder.
constexpr FontCandidate kRegularCandidates[] = {
    {"/System/Library/Fonts/Helvetica.ttc", 0},
    {"/System/Library/Fonts/SFNS.ttf", 0},
    {"/System/Library/Fonts/Supplemental/Arial.ttf", 0},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0},
};
constexpr FontCandidate kBoldCandidates[] = {
    {"/System/Library/Fonts/Helvetica.ttc", 1},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 0},
};

struct Font {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    double ascent = 0;   // font units, positive up
    double descent = 0;  // font units, negative below the baseline
    std::mutex mutex;

    ~Font() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
    double scale_for(float size) const {
        double span = ascent - descent;
        return span > 0 ? size / span : 0.0;
    }
};

std::unique_ptr<Font> font_open(const std::string& path, int face_index) {
    auto font = std::make_unique<Font>();
    if (FT_Init_FreeType(&font->library) != 0) {
        font->library = nullptr;
        return nullptr;
    }
    if (FT_New_Face(font->library, path.c_str(), face_index, &font->face) != 0) {
        font->face = nullptr;
        return nullptr;
    }
    if (!FT_IS_SCALABLE(font->face) || font->face->units_per_EM == 0) return nullptr;
    font->ascent = font->face->ascender;
    font->descent = font->face->descender;
    if (font->ascent - font->descent <= 0) return nullptr;
    return font;
}

// Beyond the fixed list, ask fontconfig for a DejaVu face, so that a machine
// with the fonts installed elsewhere still gets text.
std::unique_ptr<Font> font_from_fontconfig(bool bold) {
    if (!FcInit()) return nullptr;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(bold ? "DejaVu Sans:bold" : "DejaVu Sans"));
    if (!pattern) return nullptr;
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return nullptr;
    std::unique_ptr<Font> font;
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        font = font_open(reinterpret_cast<const char*>(file), index);
    }
    FcPatternDestroy(match);
    return font;
}

template <size_t N>
Font* font_search(const FontCandidate (&candidates)[N], bool bold) {
    for (const auto& c : candidates) {
        if (auto font = font_open(c.path, c.face_index)) return font.release();
    }
    return font_from_fontconfig(bold).release();
}

// Loaded once per process; an absent font stays absent. Never freed: the
// fonts serve every thread until exit.
Font* font_regular_load() {
    static Font* font = font_search(kRegularCandidates, false);
    return font;
}

Font* font_bold_load() {
    static Font* font = font_search(kBoldCandidates, true);
    return font;
}

std::u32string scalars_of(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    int32_t i = 0;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    auto n = static_cast<int32_t>(text.size());
    while (i < n) {
        UChar32 c;
        U8_NEXT(s, i, n, c);
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

// Walks the line glyph by glyph: `at_glyph(glyph, pen_x)` is called with the
// pen where each glyph's origin sits. Returns the pen's final advance.
// The caller holds the font's mutex.
template <class F>
double layout(Font& font, const std::u32string& chars, double scale, double x, F&& at_glyph) {
    FT_Face face = font.face;
    const bool kerning = FT_HAS_KERNING(face);
    double pen = x;
    FT_UInt previous = 0;
    for (size_t i = 0; i < chars.size(); ++i) {
        FT_UInt glyph = FT_Get_Char_Index(face, chars[i]);
        if (i > 0 && kerning) {
            FT_Vector kern{0, 0};
            if (FT_Get_Kerning(face, previous, glyph, FT_KERNING_UNSCALED, &kern) == 0) pen += kern.x * scale;
        }
        at_glyph(glyph, pen);
        FT_Fixed advance = 0;
        if (FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &advance) == 0) pen += advance * scale;
        previous = glyph;
    }
    return pen - x;
}

void blend(uint8_t* p, Rgba colour, double coverage) {
    double a = colour.a / 255.0 * coverage;
    const uint8_t channel[3] = {colour.r, colour.g, colour.b};
    for (int k = 0; k < 3; ++k) {
        double v = a * channel[k] + (1.0 - a) * p[k];
        p[k] = static_cast<uint8_t>(std::min(255.0, std::max(0.0, std::trunc(v))));
    }
}

void glyph_draw(Font& font, RgbaImage& picture, FT_UInt glyph, double pen_x, double baseline, Rgba colour) {
    FT_Face face = font.face;
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return;
    FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return;
    // Keep the sub-pixel part of the pen in the outline so that letters
    // keep their exact spacing instead of snapping to whole pixels.
    double ix = std::floor(pen_x), iy = std::floor(baseline);
    FT_Outline_Translate(&slot->outline, static_cast<FT_Pos>(std::lround((pen_x - ix) * 64)),
                         -static_cast<FT_Pos>(std::lround((baseline - iy) * 64)));
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return;
    const FT_Bitmap& bm = slot->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY || bm.num_grays < 2) return;
    const double full = bm.num_grays - 1;
    long left = static_cast<long>(ix) + slot->bitmap_left;
    long top = static_cast<long>(iy) - slot->bitmap_top;
    for (unsigned row = 0; row < bm.rows; ++row) {
        long py = top + static_cast<long>(row);
        if (py < 0 || py >= static_cast<long>(picture.height)) continue;
        const unsigned char* line =
            bm.pitch >= 0 ? bm.buffer + size_t(row) * bm.pitch : bm.buffer + (long(bm.rows) - 1 - row) * (-bm.pitch);
        for (unsigned col = 0; col < bm.width; ++col) {
            long px = left + static_cast<long>(col);
            if (px < 0 || px >= static_cast<long>(picture.width)) continue;
            unsigned char c = line[col];
            if (c == 0) continue;
            blend(picture.at(uint32_t(px), uint32_t(py)), colour, c / full);
        }
    }
}

bool size_set(Font& font, double scale) {
    double ppem = scale * font.face->units_per_EM;
    FT_Size_RequestRec request{};
    request.type = FT_SIZE_REQUEST_TYPE_NOMINAL;
    request.width = static_cast<FT_Long>(std::lround(ppem * 64));
    request.height = request.width;
    return request.width > 0 && FT_Request_Size(font.face, &request) == 0;
}

// Draws one line with no halo. The caller holds the font's mutex.
void line_draw(Font& font, RgbaImage& picture, const std::u32string& chars, double x, double y, float size,
               Rgba colour) {
    double scale = font.scale_for(size);
    if (scale <= 0 || !size_set(font, scale)) return;
    layout(font, chars, scale, x, [&](FT_UInt glyph, double pen) { glyph_draw(font, picture, glyph, pen, y, colour); });
}

}  // namespace

bool text_font_available() { return font_regular_load() != nullptr; }

float text_width(std::string_view text, float size) {
    Font* font = font_regular_load();
    if (!font || text.empty()) return 0.0f;
    std::lock_guard lock(font->mutex);
    double scale = font->scale_for(size);
    return static_cast<float>(layout(*font, scalars_of(text), scale, 0.0, [](FT_UInt, double) {}));
}

void text_draw(RgbaImage& picture, std::string_view text, float x, float y, float size, Rgba colour, bool bold) {
    Font* font = font_regular_load();
    if (bold) {
        if (Font* b = font_bold_load()) font = b;
    }
    if (!font || text.empty()) return;
    const auto chars = scalars_of(text);
    const double e = std::max(size * 0.08, 1.0);
    constexpr Rgba halo{255, 255, 255, 230};
    const struct {
        double dx, dy;
        Rgba colour;
    } passes[] = {{-e, 0, halo}, {e, 0, halo}, {0, -e, halo}, {0, e, halo}, {0, 0, colour}};
    std::lock_guard lock(font->mutex);
    for (const auto& pass : passes) line_draw(*font, picture, chars, x + pass.dx, y + pass.dy, size, pass.colour);
}

void watermark_draw(RgbaImage& picture, std::string_view text) {
    Font* font = font_regular_load();
    if (!font || text.empty()) return;
    const double w_pic = picture.width, h_pic = picture.height;
    const float size = static_cast<float>(std::clamp(std::min(w_pic, h_pic) * 0.045, 12.0, 64.0));
    const auto chars = scalars_of(text);
    std::lock_guard lock(font->mutex);
    const double scale = font->scale_for(size);
    const double w = layout(*font, chars, scale, 0.0, [](FT_UInt, double) {});
    const double m = size * 0.8;
    const double x = std::max(w_pic - w - m, m);
    const double y = (h_pic - m) - std::abs(font->descent * scale);
    const double shadow = size * 0.06;
    line_draw(*font, picture, chars, x + shadow, y + shadow, size, Rgba{0, 0, 0, 120});
    line_draw(*font, picture, chars, x, y, size, Rgba{255, 255, 255, 200});
}

}  // namespace tk
