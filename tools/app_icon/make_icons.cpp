// Draws the icon theme files of the installed program:
//   tk-make-icons OUT_DIR
// writes OUT_DIR/hicolor/<n>x<n>/apps/id.tanakora.app.png for the usual
// sizes and OUT_DIR/hicolor/scalable/apps/id.tanakora.app.svg.
#include <cairo-svg.h>
#include <cairo.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "lib/app_icon.h"

namespace fs = std::filesystem;

// Runs one drawing routine over a bitmap surface per size and then over a vector surface, so every
// icon comes from the same artwork. The first cairo failure ends the run with 1, leaving the files
// already written in place.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("pemakaian: tk-make-icons <folder>\n", stderr);
        return 2;
    }
    const fs::path theme = fs::path(argv[1]) / "hicolor";
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        // Size 48 gives hicolor/48x48/apps.
        const fs::path dir = theme / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
        fs::create_directories(dir);
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
        cairo_t* cr = cairo_create(surface);
        tk::app_icon_draw(cr, size);
        cairo_destroy(cr);
        // Also reports a surface that could not be created, since cairo hands back an error
        // surface rather than null; hence no earlier check.
        const auto status = cairo_surface_write_to_png(surface, (dir / "id.tanakora.app.png").c_str());
        cairo_surface_destroy(surface);
        if (status != CAIRO_STATUS_SUCCESS) {
            std::fprintf(stderr, "%s: %s\n", dir.c_str(), cairo_status_to_string(status));
            return 1;
        }
    }
    const fs::path dir = theme / "scalable" / "apps";
    fs::create_directories(dir);
    cairo_surface_t* svg = cairo_svg_surface_create((dir / "id.tanakora.app.svg").c_str(), 128, 128);
    cairo_t* cr = cairo_create(svg);
    // The size matches the surface's width and height, so the drawing fills the canvas.
    tk::app_icon_draw(cr, 128);
    cairo_destroy(cr);
    // Finishing flushes the remaining SVG output, so the status must be read after this and before
    // the surface is destroyed.
    cairo_surface_finish(svg);
    const auto status = cairo_surface_status(svg);
    cairo_surface_destroy(svg);
    if (status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "%s: %s\n", dir.c_str(), cairo_status_to_string(status));
        return 1;
    }
    return 0;
}
