/*
 * Turns encoded picture bytes into 8-bit RGBA rasters or libvips images, and those back into JPEG,
 * PNG or other encoded bytes. Decoding first probes the header, then picks a reduced decoding size
 * and checks the pixel cap, and only then opens the picture. libvips works lazily, so pixels
 * mostly flow when a result is written to memory or encoded, and a decoding error can surface
 * there rather than at opening. VipsRef holds each intermediate image, so early returns release
 * them. Failures pass through one function that empties the library's error buffer and gives an
 * Indonesian sentence.
 */
#include "image/image_codec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include <vips/vips.h>

namespace tk {

namespace {

// The cap is shown in whole millions by integer division: 200,000,000 prints as "batas 200 juta
// piksel".
std::string too_large(int64_t w, int64_t h, uint64_t cap) {
    return fmt::format("Gambar terlalu besar: {} x {} piksel (batas {} juta piksel)", w, h, cap / 1'000'000);
}

}  // namespace

// The static is initialised by the first caller, and C++ makes concurrent callers wait for it. A
// failed start is remembered and not tried again.
Status vips_ready() {
    static const bool ok = VIPS_INIT("tanakora") == 0;
    if (!ok) return fail(vips_error_take("libvips tidak bisa dimulai"));
    return {};
}

// Copies the buffer before clearing it, because the pointer libvips returns is to its own storage.
// Without the clear, the text of this failure would still be there at the next one and could be
// matched as its cause.
std::string vips_error_take(std::string_view fallback) {
    std::string text = vips_error_buffer();
    vips_error_clear();
    // The library's texts are English and name its own loaders; the few
    // that say something a user can act on are said in the user's words,
    // the rest leave the step's own sentence alone.
    struct Known {
        const char* phrase;
        const char* said;
    };
    // The search is case-sensitive, hence two spellings of "premature end". The first row found
    // wins, so order matters when the buffer holds several messages.
    static constexpr Known kKnown[] = {
        {"Premature end", "berkasnya terpotong sebelum gambarnya lengkap"},
        {"premature end", "berkasnya terpotong sebelum gambarnya lengkap"},
        {"truncated", "berkasnya terpotong sebelum gambarnya lengkap"},
        {"not a known", "formatnya tidak dikenali"},
        {"XML parse error", "isi XML-nya rusak"},
        {"out of memory", "memori tidak cukup"},
    };
    for (const Known& k : kKnown)
        if (text.find(k.phrase) != std::string::npos) return fmt::format("{}: {}", fallback, k.said);
    return std::string(fallback);
}

// Drops the image held so far before taking the other's, and leaves the other empty so the
// reference is released once. The self check keeps a move onto itself from losing the image.
VipsRef& VipsRef::operator=(VipsRef&& o) noexcept {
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

// The pixels are copied, so the result does not depend on the raster's lifetime. An empty raster
// is refused before libvips sees it.
Result<VipsRef> vips_from_rgba(const RgbaImage& image) {
    TK_TRY(vips_ready());
    if (image.width == 0 || image.height == 0) return fail("Gambar kosong");
    VipsImage* out = vips_image_new_from_memory_copy(image.pixels.data(), image.pixels.size(), int(image.width),
                                                     int(image.height), 4, VIPS_FORMAT_UCHAR);
    if (!out) return fail(vips_error_take("Gambar tidak bisa dibuat"));
    // An image made from raw memory does not know its colour space; later conversions and encoders
    // go by this tag.
    out->Type = VIPS_INTERPRETATION_sRGB;
    return VipsRef(out);
}

Result<RgbaImage> rgba_from_vips(VipsImage* in) {
    TK_TRY(vips_ready());
    // Checked from the header fields before any pixel is asked for. Widening each side to 64 bits
    // first keeps the product from overflowing int.
    if (uint64_t(vips_image_get_width(in)) * uint64_t(vips_image_get_height(in)) > kRasterPixelCap)
        return fail(too_large(vips_image_get_width(in), vips_image_get_height(in), kRasterPixelCap));
    VipsRef srgb;
    if (vips_colourspace(in, &srgb.image, VIPS_INTERPRETATION_sRGB, nullptr) != 0)
        return fail(vips_error_take("Warna gambar tidak bisa diubah"));
    VipsRef cast;
    if (vips_cast_uchar(srgb.image, &cast.image, nullptr) != 0) return fail(vips_error_take(kImageChangeFailed));
    VipsRef four;
    int bands = vips_image_get_bands(cast.image);
    // The raster needs exactly four bands: three get an opaque alpha of 255, more than four keep
    // the first four, and fewer than three fail.
    if (bands == 4) {
        four = std::move(cast);
    } else if (bands == 3) {
        if (vips_bandjoin_const1(cast.image, &four.image, 255.0, nullptr) != 0)
            return fail(vips_error_take(kImageChangeFailed));
    } else if (bands > 4) {
        if (vips_extract_band(cast.image, &four.image, 0, "n", 4, nullptr) != 0)
            return fail(vips_error_take(kImageChangeFailed));
    } else {
        return fail(kImageChangeFailed);
    }
    size_t size = 0;
    // This call runs the whole chain of operations above. The block it returns belongs to the
    // caller and is freed with g_free after the copy.
    void* mem = vips_image_write_to_memory(four.image, &size);
    if (!mem) return fail(vips_error_take("Gambar tidak bisa dibaca"));
    RgbaImage out;
    out.width = uint32_t(vips_image_get_width(four.image));
    out.height = uint32_t(vips_image_get_height(four.image));
    out.pixels.assign(static_cast<uint8_t*>(mem), static_cast<uint8_t*>(mem) + size);
    g_free(mem);
    return out;
}

Result<VipsRef> image_upright(VipsImage* image) {
    VipsRef held(vips_image_copy_memory(image));
    if (!held.image) return fail(vips_error_take("Gambar tidak bisa dibaca"));
    VipsRef upright;
    if (vips_autorot(held.image, &upright.image, nullptr) != 0)
        return fail(vips_error_take("Gambar tidak bisa dibaca"));
    return upright;
}

Result<ImageProbe> image_probe(std::string_view bytes) {
    TK_TRY(vips_ready());
    // Unknown content gets its own sentence, so the library's message is cleared here instead of
    // being left for the next failure.
    if (!vips_foreign_find_load_buffer(bytes.data(), bytes.size())) {
        vips_error_clear();
        return fail("isinya bukan format gambar yang dikenal");
    }
    VipsRef head(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
    if (!head.image) return fail(vips_error_take("kepala gambar tidak terbaca"));
    // The loader's short name ("jpegload_buffer"), which the image carries.
    const char* loader = nullptr;
    // Asking for the type first avoids raising a library error for a missing field. With an empty
    // name, image_load_fit matches no special format and uses the general loader.
    if (vips_image_get_typeof(head.image, "vips-loader") == 0 ||
        vips_image_get_string(head.image, "vips-loader", &loader) != 0 || !loader)
        loader = "";
    return ImageProbe{vips_image_get_width(head.image), vips_image_get_height(head.image), loader};
}

Result<VipsRef> image_load_fit(std::string_view bytes, uint32_t fit, bool strict) {
    TK_ASSIGN(ImageProbe probe, image_probe(bytes));
    const double w = probe.width, h = probe.height, longest = std::max(w, h);
    const std::string_view loader = probe.loader;
    const bool scalable = loader.starts_with("svgload") || loader.starts_with("pdfload") ||
                          loader.starts_with("webpload");
    // The size the decoder itself produces: vectors and WebP at any scale,
    // JPEG by a power of two, everything else whole.
    double scale = 1.0;
    int shrink = 1;
    // For a 6000 x 4000 JPEG at fit 1000, shrink goes to 2 (3000 left) and 4 (1500 left), and
    // stops because 8 would leave 750. A WebP of the same size gets scale 1/6. Pictures already
    // within fit are never enlarged.
    if (fit != 0 && longest > fit) {
        if (scalable) scale = fit / longest;
        if (loader.starts_with("jpegload"))
            while (shrink < 8 && longest / (shrink * 2) >= fit) shrink *= 2;
    }
    // A vector picture declared huge but asked for at full size is drawn at
    // the cap's size rather than refused: its drawing has no pixels of its own.
    if (loader.starts_with("svgload") || loader.starts_with("pdfload")) {
        const double area = w * h * scale * scale;
        if (area > double(kImagePixelCap)) scale *= std::sqrt(double(kImagePixelCap) / area);
    }
    // The cap applies to what the decoder produces, not to the declared size. A 20000 x 15000 JPEG
    // is refused at full size (300 million pixels), but at fit 2500 it shrinks by 8 to 2500 x 1875
    // and passes. A PNG of that size is refused at any fit, since it is decoded whole.
    const double produced = std::ceil(w * scale / shrink) * std::ceil(h * scale / shrink);
    if (produced > double(kImagePixelCap)) return fail(too_large(probe.width, probe.height, kImagePixelCap));

    const VipsFailOn fail_on = strict ? VIPS_FAIL_ON_TRUNCATED : VIPS_FAIL_ON_NONE;
    VipsImage* out = nullptr;
    // The typed loaders take a non-const pointer although they only read from it.
    void* data = const_cast<char*>(bytes.data());
    int rc;
    // At most one of scale and shrink differs from 1, because they are set for different loaders.
    // With both at 1 the general loader picks the format itself.
    if (scale != 1.0 && loader.starts_with("svgload"))
        rc = vips_svgload_buffer(data, bytes.size(), &out, "scale", scale, "access", VIPS_ACCESS_SEQUENTIAL,
                                 "fail_on", fail_on, nullptr);
    else if (scale != 1.0 && loader.starts_with("pdfload"))
        rc = vips_pdfload_buffer(data, bytes.size(), &out, "scale", scale, "access", VIPS_ACCESS_SEQUENTIAL,
                                 "fail_on", fail_on, nullptr);
    else if (scale != 1.0 && loader.starts_with("webpload"))
        rc = vips_webpload_buffer(data, bytes.size(), &out, "scale", scale, "access", VIPS_ACCESS_SEQUENTIAL,
                                  "fail_on", fail_on, nullptr);
    else if (shrink != 1)
        rc = vips_jpegload_buffer(data, bytes.size(), &out, "shrink", shrink, "access", VIPS_ACCESS_SEQUENTIAL,
                                  "fail_on", fail_on, nullptr);
    else {
        out = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                         fail_on, nullptr);
        rc = out ? 0 : -1;
    }
    if (rc != 0 || !out) return fail(vips_error_take("Gambar tidak bisa dibaca"));
    return VipsRef(out);
}

Result<RgbaImage> image_decode(std::string_view bytes, uint32_t fit) {
    // The buffer stays alive until the pixels are copied out below.
    TK_ASSIGN(VipsRef img, image_load_fit(bytes, fit));
    const int w = vips_image_get_width(img.image), h = vips_image_get_height(img.image);
    // A picture within fit is copied at its own size. rgba_from_vips has the lower cap, so a 12000
    // x 10000 picture opens at fit 0 but fails here.
    if (fit == 0 || uint32_t(std::max(w, h)) <= fit) return rgba_from_vips(img.image);
    const double factor = double(fit) / std::max(w, h);
    // Both sides are rounded to whole pixels and kept at 1 or more: 3000 x 2 at fit 100 would
    // otherwise get height 0. Each axis then has its own scale, so the result lands on exactly
    // these sizes.
    const int nw = std::max(1, int(std::lround(w * factor))), nh = std::max(1, int(std::lround(h * factor)));
    VipsRef resized;
    if (vips_resize(img.image, &resized.image, double(nw) / w, "vscale", double(nh) / h, "kernel",
                    VIPS_KERNEL_LANCZOS3, nullptr) != 0)
        return fail(vips_error_take(kImageResizeFailed));
    return rgba_from_vips(resized.image);
}

namespace {

// Shared end of the encoders: takes over the buffer libvips allocated, copies it into a string and
// frees it. `what` is the sentence for a failure.
Result<std::string> buffer_take(int rc, void* buf, size_t size, std::string_view what) {
    if (rc != 0 || !buf) return fail(vips_error_take(what));
    std::string out(static_cast<const char*>(buf), size);
    g_free(buf);
    return out;
}

// The returned image stays valid after `rgba` is released, because libvips keeps its own reference
// to the input of an operation.
Result<VipsRef> rgb_only(const RgbaImage& image) {
    TK_ASSIGN(VipsRef rgba, vips_from_rgba(image));
    VipsRef rgb;
    if (vips_extract_band(rgba.image, &rgb.image, 0, "n", 3, nullptr) != 0)
        return fail(vips_error_take(kImageChangeFailed));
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

// Never holds a whole raster of its own, so kRasterPixelCap is not checked here. If the image
// reads from encoded bytes, those must live until this returns, as the save is what pulls the
// pixels.
Result<std::string> jpeg_from_vips(VipsImage* image, int quality, bool strip_metadata) {
    TK_TRY(vips_ready());
    VipsRef srgb;
    if (vips_colourspace(image, &srgb.image, VIPS_INTERPRETATION_sRGB, nullptr) != 0)
        return fail(vips_error_take("Warna gambar tidak bisa diubah"));
    VipsRef cast;
    if (vips_cast_uchar(srgb.image, &cast.image, nullptr) != 0) return fail(vips_error_take(kImageChangeFailed));
    VipsRef rgb;
    if (vips_image_get_bands(cast.image) >= 3) {
        if (vips_extract_band(cast.image, &rgb.image, 0, "n", 3, nullptr) != 0)
            return fail(vips_error_take(kImageChangeFailed));
    } else {
        // Only band 0 is taken, so a second band such as alpha is dropped. The array merely
        // borrows the one reference `grey` owns.
        VipsRef grey;
        if (vips_extract_band(cast.image, &grey.image, 0, nullptr) != 0)
            return fail(vips_error_take(kImageChangeFailed));
        VipsImage* three[3] = {grey.image, grey.image, grey.image};
        if (vips_bandjoin(three, &rgb.image, 3, nullptr) != 0) return fail(vips_error_take(kImageChangeFailed));
        rgb.image->Type = VIPS_INTERPRETATION_sRGB;
    }
    void* buf = nullptr;
    size_t size = 0;
    int rc = vips_jpegsave_buffer(rgb.image, &buf, &size, "Q", quality, "strip", strip_metadata ? TRUE : FALSE, nullptr);
    return buffer_take(rc, buf, size, "JPEG tidak bisa dibuat");
}

Result<std::string> png_encode(const RgbaImage& image) {
    TK_ASSIGN(VipsRef rgba, vips_from_rgba(image));
    void* buf = nullptr;
    size_t size = 0;
    int rc = vips_pngsave_buffer(rgba.image, &buf, &size, nullptr);
    return buffer_take(rc, buf, size, "PNG tidak bisa dibuat");
}

// Suffixes are compared exactly, with dot and lower case. JPEG has its own way because alpha must
// go first, at a fixed quality of 90; the general writer receives all four bands.
Result<std::string> image_encode(const RgbaImage& image, std::string_view suffix) {
    if (suffix == ".jpg" || suffix == ".jpeg") return jpeg_encode(image, 90);
    if (suffix == ".png") return png_encode(image);
    TK_ASSIGN(VipsRef rgba, vips_from_rgba(image));
    void* buf = nullptr;
    size_t size = 0;
    // libvips needs a zero-terminated suffix, which a string_view does not promise.
    std::string s(suffix);
    int rc = vips_image_write_to_buffer(rgba.image, s.c_str(), &buf, &size, nullptr);
    return buffer_take(rc, buf, size, "Gambar tidak bisa dibuat");
}

}  // namespace tk
