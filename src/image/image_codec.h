// Image decoding and encoding between files' bytes and RgbaImage, on libvips.
// Everything goes through memory buffers: libvips reads options out of file
// names ("a.jpg[shrink=2]"), and names of media files come from users.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/error.h"
#include "image/text_draw.h"

typedef struct _VipsImage VipsImage;

namespace tk {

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

// Starts libvips once per process; later calls answer the first result.
Status vips_ready();

// The text of libvips' pending error, cleared; a fallback when it has none.
std::string vips_error_take(std::string_view fallback);

// The fallbacks of the steps that change a picture in memory.
inline constexpr const char* kImageChangeFailed = "Gambar tidak bisa diubah";
inline constexpr const char* kImageResizeFailed = "Gambar tidak bisa diubah ukurannya";

// The most pixels one decoder is let produce for one picture. A few bytes
// can declare a picture of billions of pixels (an SVG of 200000 x 200000, a
// PNG of zeros that inflates without end); decoding stops at the header
// instead. Larger than any camera or plate scan a project keeps.
inline constexpr uint64_t kImagePixelCap = 200'000'000;

// What the header of an encoded picture says, read without its pixels.
struct ImageProbe {
    int width = 0;
    int height = 0;
    std::string loader;  // libvips' loader, e.g. "jpegload_buffer"
};
// Fails when no decoder knows the content or its header is damaged (the
// decoder's own text).
Result<ImageProbe> image_probe(std::string_view bytes);

// Opens a picture for work at `fit` pixels on its longest side (0: its full
// size). Decoders that can shrink while they read do so (JPEG by 2, 4 or 8;
// WebP, SVG and PDF at any scale), never below `fit`, so callers still
// resize to their exact size. Fails with "Gambar terlalu besar ..." when the
// decoder would have to produce more than kImagePixelCap pixels. With
// `strict`, a truncated or damaged picture fails instead of coming out with
// grey rows. `bytes` must outlive the image: the decoder reads from them.
Result<VipsRef> image_load_fit(std::string_view bytes, uint32_t fit, bool strict = false);

// Decodes any format libvips reads into 8-bit sRGB with alpha (opaque when
// the source has none), at most `fit` pixels on the longest side when not 0
// (shrunk with Lanczos3, keeping the aspect ratio).
Result<RgbaImage> image_decode(std::string_view bytes, uint32_t fit = 0);

// JPEG of the R, G and B channels (alpha dropped, not composited).
Result<std::string> jpeg_encode(const RgbaImage& image, int quality);
// JPEG of any vips image as 8-bit sRGB without alpha (grey spread to three
// channels; alpha dropped, not composited), streamed from the decoder.
Result<std::string> jpeg_from_vips(VipsImage* image, int quality, bool strip_metadata = false);
// PNG with alpha, at the encoder's default settings.
Result<std::string> png_encode(const RgbaImage& image);
// By a file-type suffix libvips can write: ".jpg", ".png", ".tif", ".webp", ".gif".
Result<std::string> image_encode(const RgbaImage& image, std::string_view suffix);

// The picture turned as its orientation tag says. Turning reads the pixels
// in any order, while a decoder gives them top to bottom once, so they are
// held in memory first: callers shrink the picture before, and the turn
// costs only the pixels left.
Result<VipsRef> image_upright(VipsImage* image);

// A vips image in memory over a copy of the picture.
Result<VipsRef> vips_from_rgba(const RgbaImage& image);
// The most pixels a picture held whole in memory may have (4 bytes each).
inline constexpr uint64_t kRasterPixelCap = 100'000'000;

// Any vips image to 8-bit sRGB + alpha in our raster; fails beyond
// kRasterPixelCap.
Result<RgbaImage> rgba_from_vips(VipsImage* image);

}  // namespace tk
