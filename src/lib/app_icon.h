// The program's icon, drawn rather than shipped as pictures: a rounded
// terracotta tile with a pale leaf, like the interface's own mark. The
// window draws it at its sizes, and the build draws the installed icon
// theme's PNG and SVG files from the same strokes.
#pragma once

typedef struct _cairo cairo_t;

namespace tk {

// Draws the icon into the square (0, 0)–(size, size) of `cr`.
void app_icon_draw(cairo_t* cr, double size);

}  // namespace tk
