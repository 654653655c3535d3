// Text drawn into pictures: spectrogram axes, map labels and legends, the
// credit line of exported pictures. Pango shapes each line with HarfBuzz
// (joined scripts, marks, right-to-left runs) and fontconfig takes every
// character the main face lacks from another installed font, so a name in
// Chinese or Arabic script gets its letters rather than empty boxes. The
// coverage comes from Cairo; the blend, halo and watermark placement are
// ours, so every picture of the system measures and places text the same
// way and never writes the picture's alpha.
#include "image/text_draw.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>

#include <cairo.h>
#include <pango/pangocairo.h>

#include "lib/unicode.h"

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

// The face the pictures are drawn in; fontconfig finds it wherever it is
// installed, and takes any character it lacks from another installed font.
constexpr const char* kFamily = "DejaVu Sans";
// Metrics are read once at this size and scaled.
constexpr double kMetricSize = 1000.0;

struct Face {
    PangoFontDescription* description = nullptr;
    bool present = false;
    double em_per_span = 0;  // em size / (ascent + descent)
    double descent_per_span = 0;
};

// Pango objects are not for concurrent use; one lock covers every measure
// and draw. Labels are short, contention is negligible next to the pictures.
struct Typesetter {
    std::mutex mutex;
    PangoFontMap* map = nullptr;
    PangoContext* context = nullptr;
    Face regular, bold;
};

Face face_load(PangoContext* context, bool bold) {
    Face face;
    face.description = pango_font_description_from_string(kFamily);
    pango_font_description_set_weight(face.description, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_absolute_size(face.description, kMetricSize * PANGO_SCALE);
    PangoFont* font = pango_context_load_font(context, face.description);
    if (!font) return face;
    PangoFontMetrics* metrics = pango_font_get_metrics(font, nullptr);
    const double ascent = pango_font_metrics_get_ascent(metrics) / double(PANGO_SCALE);
    const double descent = pango_font_metrics_get_descent(metrics) / double(PANGO_SCALE);
    pango_font_metrics_unref(metrics);
    g_object_unref(font);
    if (ascent + descent <= 0) return face;
    face.present = true;
    face.em_per_span = kMetricSize / (ascent + descent);
    face.descent_per_span = descent / (ascent + descent);
    return face;
}

// Made once per process and kept until exit: it serves every thread.
Typesetter& typesetter() {
    static Typesetter* t = [] {
        auto* t = new Typesetter;
        t->map = pango_cairo_font_map_new();
        t->context = pango_font_map_create_context(t->map);
        // Unhinted outlines at exact sub-pixel positions: a label measures
        // the same at every place it is drawn.
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        pango_cairo_context_set_font_options(t->context, options);
        cairo_font_options_destroy(options);
        pango_context_set_round_glyph_positions(t->context, FALSE);
        t->regular = face_load(t->context, false);
        t->bold = face_load(t->context, true);
        return t;
    }();
    return *t;
}

// One line laid out at a pixel size (ascent plus descent spanning `size`
// pixels), shaped, with its direction found from its characters.
struct Line {
    PangoLayout* layout = nullptr;
    double baseline = 0;  // from the layout's top, pixels
    double width = 0;     // logical advance, pixels
    Line(Typesetter& t, const Face& face, std::string_view text, double size) {
        layout = pango_layout_new(t.context);
        PangoFontDescription* d = pango_font_description_copy(face.description);
        pango_font_description_set_absolute_size(d, std::max(1.0, size * face.em_per_span) * PANGO_SCALE);
        pango_layout_set_font_description(layout, d);
        pango_font_description_free(d);
        pango_layout_set_single_paragraph_mode(layout, TRUE);
        const std::string valid = utf8_lossy(text);
        pango_layout_set_text(layout, valid.data(), int(valid.size()));
        baseline = pango_layout_get_baseline(layout) / double(PANGO_SCALE);
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        width = logical.width / double(PANGO_SCALE);
    }
    ~Line() { g_object_unref(layout); }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;
};

void blend(uint8_t* p, Rgba colour, double coverage) {
    double a = colour.a / 255.0 * coverage;
    const uint8_t channel[3] = {colour.r, colour.g, colour.b};
    for (int k = 0; k < 3; ++k) {
        double v = a * channel[k] + (1.0 - a) * p[k];
        p[k] = static_cast<uint8_t>(std::min(255.0, std::max(0.0, std::trunc(v))));
    }
}

// Renders the line's coverage into a mask over the part of the picture its
// ink can reach, then blends the colour through it: the picture's alpha is
// never written, and pixels outside the picture are skipped.
void line_draw(RgbaImage& picture, const Line& line, double x, double baseline, Rgba colour) {
    PangoRectangle ink;
    pango_layout_get_pixel_extents(line.layout, &ink, nullptr);
    const double top = baseline - line.baseline;
    long x0 = long(std::floor(x + ink.x)) - 2, y0 = long(std::floor(top + ink.y)) - 2;
    long x1 = long(std::ceil(x + ink.x + ink.width)) + 2, y1 = long(std::ceil(top + ink.y + ink.height)) + 2;
    x0 = std::max(x0, 0L), y0 = std::max(y0, 0L);
    x1 = std::min(x1, long(picture.width)), y1 = std::min(y1, long(picture.height));
    if (x1 <= x0 || y1 <= y0) return;
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, int(x1 - x0), int(y1 - y0));
    cairo_t* cr = cairo_create(mask);
    cairo_translate(cr, double(-x0), double(-y0));
    cairo_move_to(cr, x, top);
    pango_cairo_show_layout(cr, line.layout);
    cairo_destroy(cr);
    cairo_surface_flush(mask);
    const unsigned char* data = cairo_image_surface_get_data(mask);
    const int stride = cairo_image_surface_get_stride(mask);
    for (long py = y0; py < y1; ++py) {
        const unsigned char* row = data + (py - y0) * stride;
        for (long px = x0; px < x1; ++px) {
            const unsigned char c = row[px - x0];
            if (c != 0) blend(picture.at(uint32_t(px), uint32_t(py)), colour, c / 255.0);
        }
    }
    cairo_surface_destroy(mask);
}

}  // namespace

bool text_font_available() {
    Typesetter& t = typesetter();
    return t.regular.present;
}

float text_width(std::string_view text, float size) {
    Typesetter& t = typesetter();
    if (!t.regular.present || text.empty()) return 0.0f;
    std::lock_guard lock(t.mutex);
    Line line(t, t.regular, text, size);
    return static_cast<float>(line.width);
}

int text_missing_glyphs(std::string_view text, bool bold) {
    Typesetter& t = typesetter();
    const Face& face = bold && t.bold.present ? t.bold : t.regular;
    if (!face.present || text.empty()) return 0;
    std::lock_guard lock(t.mutex);
    Line line(t, face, text, 20);
    return pango_layout_get_unknown_glyphs_count(line.layout);
}

void text_draw(RgbaImage& picture, std::string_view text, float x, float y, float size, Rgba colour, bool bold) {
    Typesetter& t = typesetter();
    const Face& face = bold && t.bold.present ? t.bold : t.regular;
    if (!face.present || text.empty()) return;
    const double e = std::max(size * 0.08, 1.0);
    constexpr Rgba halo{255, 255, 255, 230};
    const struct {
        double dx, dy;
        Rgba colour;
    } passes[] = {{-e, 0, halo}, {e, 0, halo}, {0, -e, halo}, {0, e, halo}, {0, 0, colour}};
    std::lock_guard lock(t.mutex);
    Line line(t, face, text, size);
    for (const auto& pass : passes) line_draw(picture, line, x + pass.dx, y + pass.dy, pass.colour);
}

void watermark_draw(RgbaImage& picture, std::string_view text) {
    Typesetter& t = typesetter();
    if (!t.regular.present || text.empty()) return;
    const double w_pic = picture.width, h_pic = picture.height;
    const float size = static_cast<float>(std::clamp(std::min(w_pic, h_pic) * 0.045, 12.0, 64.0));
    std::lock_guard lock(t.mutex);
    Line line(t, t.regular, text, size);
    const double m = size * 0.8;
    const double x = std::max(w_pic - line.width - m, m);
    const double y = (h_pic - m) - std::abs(t.regular.descent_per_span * size);
    const double shadow = size * 0.06;
    line_draw(picture, line, x + shadow, y + shadow, Rgba{0, 0, 0, 120});
    line_draw(picture, line, x, y, Rgba{255, 255, 255, 200});
}

}  // namespace tk
