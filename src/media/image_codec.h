// Image decoding and encoding between files' bytes and RgbaImage, on libvips.
// Everything goes through memory buffers: libvips reads options out of file
// names ("a.jpg[shrink=2]"), and names of media files come from users.
#pragma once

#include <string>
#include <string_view>

#include "lib/error.h"
#include "media/text_draw.h"

typedef struct _VipsImage VipsImage;

namespace tk {

// Starts libvips once per process; later calls answer the first result.
Status vips_ready();

// The text of libvips' pending error, cleared; a fallback when it has none.
std::string vips_error_take(std::string_view fallback);

// Decodes any format libvips reads into 8-bit sRGB with alpha (opaque when
// the source has none).
Result<RgbaImage> image_decode(std::string_view bytes);

// JPEG of the R, G and B channels (alpha dropped, not composited).
Result<std::string> jpeg_encode(const RgbaImage& image, int quality);
// PNG with alpha, at the encoder's default settings.
Result<std::string> png_encode(const RgbaImage& image);
// By a file-type suffix libvips can write: ".jpg", ".png", ".tif", ".webp", ".gif".
Result<std::string> image_encode(const RgbaImage& image, std::string_view suffix);

// Owns one VipsImage reference.
struct VipsRef {
    VipsImage* image = nullptr;
    VipsRef() = default;
    explicit VipsRef(VipsImage* i) : image(i) {}
    VipsRef(const VipsRef&) = delete;
    VipsRef& operator=(const VipsRef&) = delete;
    VipsRef(VipsRef&& o) noexcept : image(o.image) { o.image = nullptr; }
    VipsRef& operator=(VipsRef&& o) noexcept;
    ~VipsRef();
};

// A vips image in memory over a copy of the picture.
Result<VipsRef> vips_from_rgba(const RgbaImage& image);
// Any vips image to 8-bit sRGB + alpha in our raster.
Result<RgbaImage> rgba_from_vips(VipsImage* image);

}  // namespace tk
