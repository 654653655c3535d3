/*
 * Decides whether a picture can be copied as it is or has to be decoded, then resizes, turns,
 * marks and encodes it. image_convert takes the copy path first by option and file extension, and
 * again once the probe has shown the size. Otherwise the steps run in a fixed order: decode,
 * resize to the exact size, turn upright, draw the watermark, encode. The watermark comes after
 * the turn so that its text is not turned with the pixels.
 */
#include "export/common/image_convert.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include <vips/vips.h>

#include "audio/audio_convert.h"
#include "image/image_codec.h"
#include "image/text_draw.h"
#include "lib/atomic_write.h"
#include "lib/file_error.h"
#include "lib/user_file.h"

namespace tk {
namespace {

Status copy_bytes(const std::filesystem::path& source, const std::filesystem::path& target) {
    std::error_code ec;
    std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return fail(file_failure(FileAction::copy, source, ec));
    return {};
}

bool one_of(std::string_view ext, std::initializer_list<std::string_view> list) {
    for (auto e : list)
        if (ext == e) return true;
    return false;
}

// Resizes with Lanczos3 to exactly w x h; alpha is premultiplied around the
// resampling so transparent pixels do not bleed their colour into edges.
Result<VipsRef> resize_to(VipsImage* in, int w, int h) {
    // The scales come from the loaded image, not the original, because the decoder may already
    // have shrunk it; each axis has its own, so rounding one side does not throw off the other.
    const double hs = double(w) / vips_image_get_width(in), vs = double(h) / vips_image_get_height(in);
    const bool alpha = vips_image_hasalpha(in);
    VipsRef pre;
    if (alpha) {
        if (vips_premultiply(in, &pre.image, nullptr) != 0) return fail(vips_error_take(kImageChangeFailed));
    }
    VipsRef resized;
    if (vips_resize(alpha ? pre.image : in, &resized.image, hs, "vscale", vs, "kernel", VIPS_KERNEL_LANCZOS3,
                    nullptr) != 0)
        return fail(vips_error_take(kImageResizeFailed));
    if (!alpha) return resized;
    VipsRef un;
    if (vips_unpremultiply(resized.image, &un.image, nullptr) != 0) return fail(vips_error_take(kImageChangeFailed));
    return un;
}

}  // namespace

Status image_convert(const std::filesystem::path& source, const std::filesystem::path& target, uint32_t longest_side,
                     std::string_view watermark, bool convert) {
    std::error_code ec;
    if (target.has_parent_path()) {
        std::filesystem::create_directories(target.parent_path(), ec);
        if (ec) return fail(file_failure(FileAction::create_folder, target.parent_path(), ec));
    }
    const std::string ext = file_extension_lower(source);
    if (!convert || !one_of(ext, {"jpeg", "webp", "tiff", "jpg", "png", "tif", "bmp"}))
        return copy_bytes(source, target);

    TK_ASSIGN(std::string bytes, file_read(source));
    auto probe = image_probe(bytes);
    if (!probe) return fail(error_with_context(source.string(), probe.error()));
    const uint32_t longest = uint32_t(std::max(probe->width, probe->height));
    const bool shrink = longest_side != 0 && longest > longest_side;
    // Only JPEG and PNG may pass unchanged here; a WebP, TIFF or BMP that already fits is still
    // re-encoded.
    if (watermark.empty() && !shrink && one_of(ext, {"jpg", "jpeg", "png"})) return copy_bytes(source, target);

    // The decoder shrinks as it reads where it can; the exact size comes
    // from the resampling.
    TK_ASSIGN(VipsRef loaded, image_load_fit(bytes, shrink ? longest_side : 0));
    // Camera pictures store their orientation apart from the pixels; sides
    // are measured upright, or the copy would come out sideways. The turn
    // itself comes last, on the few pixels left.
    const bool swap = vips_image_get_orientation_swap(loaded.image);
    const int w = swap ? probe->height : probe->width, h = swap ? probe->width : probe->height;
    VipsRef current;
    if (shrink) {
        // A 4000 x 3000 picture with a limit of 1600 has factor 0.4 and becomes 1600 x 1200. The
        // minimum of 1 keeps a very thin picture from losing a side: 10000 x 2 would round to a
        // height of 0.
        const double factor = std::min(double(longest_side) / w, double(longest_side) / h);
        const int nw = std::max(1, int(std::floor(w * factor + 0.5)));
        const int nh = std::max(1, int(std::floor(h * factor + 0.5)));
        // The pixels still lie as stored, so a picture to be turned needs its upright sides
        // exchanged: 1200 x 1600 upright is resized as 1600 x 1200.
        TK_ASSIGN(current, resize_to(loaded.image, swap ? nh : nw, swap ? nw : nh));
    } else {
        // Widened before multiplying, since the product of two int sides could overflow.
        if (uint64_t(w) * uint64_t(h) > kRasterPixelCap)
            return fail(fmt::format("Gambar terlalu besar: {} x {} piksel (batas {} juta piksel)", w, h,
                                    kRasterPixelCap / 1'000'000));
        current = std::move(loaded);
    }
    TK_ASSIGN(VipsRef upright, image_upright(current.image));
    TK_ASSIGN(RgbaImage rgba, rgba_from_vips(upright.image));
    if (!watermark.empty()) watermark_draw(rgba, watermark);

    if (file_extension_lower(target) == "png") {
        TK_ASSIGN(std::string png, png_encode(rgba));
        return file_write(target, png);
    }
    TK_ASSIGN(std::string jpeg, jpeg_encode(rgba, 86));
    return file_write(target, jpeg);
}

}  // namespace tk
