/*
 * Moves pictures between encoded bytes and flat 8-bit RGBA rasters, with libvips doing the work.
 * Decoding opens the bytes as a vips image and normalises it to four sRGB bands; encoding wraps a
 * copy of the raster as a vips image and hands it to a saver. Both directions start the library
 * before their first call into it, and failures become error results carrying the text libvips
 * left pending.
 */
#include "media/image_codec.h"

#include <cstring>
#include <mutex>

#include <vips/vips.h>

namespace tk {

Status vips_ready() {
    // A function-local static is initialised once even when threads race here, and a failed start
    // is remembered, not retried.
    static const bool ok = VIPS_INIT("tanakora") == 0;
    if (!ok) return fail(vips_error_take("libvips tidak bisa dimulai"));
    return {};
}

std::string vips_error_take(std::string_view fallback) {
    std::string text = vips_error_buffer();
    // Cleared only after the copy above, so this failure's text cannot turn up in a later,
    // unrelated error.
    vips_error_clear();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text.empty() ? std::string(fallback) : text;
}

VipsRef& VipsRef::operator=(VipsRef&& o) noexcept {
    // Without this guard a self-move would release the image and then null it.
    if (this != &o) {
        if (image) g_object_unref(image);
        image = o.image;
        o.image = nullptr;
    }
    return *this;
}

VipsRef::~VipsRef() {
    if (image) g_object_unref(image);
}

Result<VipsRef> vips_from_rgba(const RgbaImage& image) {
    TK_TRY(vips_ready());
    if (image.width == 0 || image.height == 0) return fail("Gambar kosong");
    VipsImage* out = vips_image_new_from_memory_copy(image.pixels.data(), image.pixels.size(), int(image.width),
                                                     int(image.height), 4, VIPS_FORMAT_UCHAR);
    if (!out) return fail(vips_error_take("Gambar tidak bisa dibuat"));
    // Raw memory carries no colour meaning, so the tag tells later conversions and savers how to
    // read the bands.
    out->Type = VIPS_INTERPRETATION_sRGB;
    return VipsRef(out);
}

Result<RgbaImage> rgba_from_vips(VipsImage* in) {
    TK_TRY(vips_ready());
    VipsRef srgb;
    if (vips_colourspace(in, &srgb.image, VIPS_INTERPRETATION_sRGB, nullptr) != 0)
        return fail(vips_error_take("Warna gambar tidak bisa diubah"));
    VipsRef cast;
    if (vips_cast_uchar(srgb.image, &cast.image, nullptr) != 0)
        return fail(vips_error_take("Gambar tidak bisa diubah"));
    VipsRef four;
    // An opaque RGB source arrives with 3 bands and gains an alpha of 255; with 5 bands, the first
    // four are kept.
    int bands = vips_image_get_bands(cast.image);
    if (bands == 4) {
        four = std::move(cast);
    } else if (bands == 3) {
        if (vips_bandjoin_const1(cast.image, &four.image, 255.0, nullptr) != 0)
            return fail(vips_error_take("Gambar tidak bisa diubah"));
    } else if (bands > 4) {
        if (vips_extract_band(cast.image, &four.image, 0, "n", 4, nullptr) != 0)
            return fail(vips_error_take("Gambar tidak bisa diubah"));
    } else {
        return fail("Gambar tidak bisa diubah");
    }
    size_t size = 0;
    // libvips evaluates lazily, so pixels are computed here and damage past the header can first
    // surface at this call. A 2x3 picture yields 2 * 3 * 4 = 24 bytes.
    void* mem = vips_image_write_to_memory(four.image, &size);
    if (!mem) return fail(vips_error_take("Gambar tidak bisa dibaca"));
    RgbaImage out;
    out.width = uint32_t(vips_image_get_width(four.image));
    out.height = uint32_t(vips_image_get_height(four.image));
    out.pixels.assign(static_cast<uint8_t*>(mem), static_cast<uint8_t*>(mem) + size);
    g_free(mem);
    return out;
}

Result<RgbaImage> image_decode(std::string_view bytes) {
    TK_TRY(vips_ready());
    // The buffer stays alive until the pixels are copied out below.
    VipsRef img(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
    if (!img.image) return fail(vips_error_take("Gambar tidak bisa dibaca"));
    return rgba_from_vips(img.image);
}

namespace {

// Takes over the saver's buffer: its bytes are copied out and the original is freed with GLib's
// allocator.
Result<std::string> buffer_take(int rc, void* buf, size_t size, std::string_view what) {
    if (rc != 0 || !buf) return fail(vips_error_take(what));
    std::string out(static_cast<const char*>(buf), size);
    g_free(buf);
    return out;
}

// The result holds its own references to its source, so the four-band image may be released on
// return.
Result<VipsRef> rgb_only(const RgbaImage& image) {
    TK_ASSIGN(VipsRef rgba, vips_from_rgba(image));
    VipsRef rgb;
    if (vips_extract_band(rgba.image, &rgb.image, 0, "n", 3, nullptr) != 0)
        return fail(vips_error_take("Gambar tidak bisa diubah"));
    return rgb;
}

}  // namespace

Result<std::string> jpeg_encode(const RgbaImage& image, int quality) {
    TK_ASSIGN(VipsRef rgb, rgb_only(image));
    void* buf = nullptr;
    size_t size = 0;
    int rc = vips_jpegsave_buffer(rgb.image, &buf, &size, "Q", quality, nullptr);
    return buffer_take(rc, buf, size, "JPEG tidak bisa dibuat");
}

Result<std::string> png_encode(const RgbaImage& image) {
    TK_ASSIGN(VipsRef rgba, vips_from_rgba(image));
    void* buf = nullptr;
    size_t size = 0;
    int rc = vips_pngsave_buffer(rgba.image, &buf, &size, nullptr);
    return buffer_take(rc, buf, size, "PNG tidak bisa dibuat");
}

Result<std::string> image_encode(const RgbaImage& image, std::string_view suffix) {
    // The match is exact, so ".JPG" falls through to the general saver below, without this quality
    // of 90.
    if (suffix == ".jpg" || suffix == ".jpeg") return jpeg_encode(image, 90);
    if (suffix == ".png") return png_encode(image);
    TK_ASSIGN(VipsRef rgba, vips_from_rgba(image));
    void* buf = nullptr;
    size_t size = 0;
    // A string_view need not end in NUL, which the C call requires.
    std::string s(suffix);
    int rc = vips_image_write_to_buffer(rgba.image, s.c_str(), &buf, &size, nullptr);
    return buffer_take(rc, buf, size, "Gambar tidak bisa dibuat");
}

}  // namespace tk
