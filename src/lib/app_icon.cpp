/*
 * Paints the icon in three layers from back to front, with each coordinate a fraction of the size
 * so the shape scales.
 */
#include "lib/app_icon.h"

#include <cairo.h>

#include <algorithm>
#include <numbers>

namespace tk {

void app_icon_draw(cairo_t* cr, double size) {
    constexpr double pi = std::numbers::pi;
    const double s = size, r = s * 0.22;
    // Without a new sub-path, a line would join the first arc to any current point already on the
    // context.
    cairo_new_sub_path(cr);
    cairo_arc(cr, s - r, r, r, -pi / 2, 0);
    cairo_arc(cr, s - r, s - r, r, 0, pi / 2);
    cairo_arc(cr, r, s - r, r, pi / 2, pi);
    cairo_arc(cr, r, r, r, pi, 3 * pi / 2);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0.76, 0.34, 0.10);
    cairo_fill(cr);
    cairo_move_to(cr, s * 0.28, s * 0.72);
    cairo_curve_to(cr, s * 0.22, s * 0.40, s * 0.45, s * 0.24, s * 0.76, s * 0.26);
    cairo_curve_to(cr, s * 0.78, s * 0.58, s * 0.58, s * 0.78, s * 0.28, s * 0.72);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0.99, 0.96, 0.92);
    cairo_fill(cr);
    cairo_move_to(cr, s * 0.30, s * 0.70);
    cairo_line_to(cr, s * 0.62, s * 0.40);
    // Keeps small icons legible: at size 16 the fraction gives 0.8, so 1.0 is used.
    cairo_set_line_width(cr, std::max(1.0, s * 0.05));
    cairo_set_source_rgb(cr, 0.76, 0.34, 0.10);
    cairo_stroke(cr);
}

}  // namespace tk
