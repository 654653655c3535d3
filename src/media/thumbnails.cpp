#include "media/thumbnails.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <system_error>

#include <fmt/format.h>
#include <vips/vips.h>

#include "audio/audio_convert.h"
#include "audio/spectrogram.h"
#include "lib/user_file.h"
#include "image/image_codec.h"
#include "media/media_kind.h"
#include "media/media_paths.h"
#include "repo/media_reads.h"
#include "lib/atomic_write.h"
#include "lib/file_error.h"

namespace tk {

namespace fs = std::filesystem;

namespace {

// Any scaled vips picture as 8-bit sRGB without alpha, encoded and stored.
Status jpeg_store(const fs::path& project, int64_t id, const std::string& jpeg);

Status preview_store(const fs::path& project, int64_t id, VipsImage* scaled) {
    TK_ASSIGN(std::string jpeg, jpeg_from_vips(scaled, kThumbQuality, true));
    return jpeg_store(project, id, jpeg);
}

// The picture without its alpha band: colour values stay as stored.
Result<VipsRef> without_alpha(VipsImage* in) {
    VipsRef out;
    if (!vips_image_hasalpha(in)) {
        g_object_ref(in);
        out.image = in;
        return out;
    }
    int keep = vips_image_get_bands(in) - 1;
    if (vips_extract_band(in, &out.image, 0, "n", keep, nullptr) != 0) return fail(vips_error_take(kImageChangeFailed));
    return out;
}

Status scaled_store(const fs::path& project, int64_t id, VipsImage* picture) {
    ThumbSize ts = thumb_size_for(vips_image_get_width(picture), vips_image_get_height(picture));
    TK_ASSIGN(VipsRef opaque, without_alpha(picture));
    VipsRef scaled;
    if (vips_thumbnail_image(opaque.image, &scaled.image, ts.width, "height", ts.height, "size", VIPS_SIZE_FORCE,
                             "no_rotate", TRUE, nullptr) != 0)
        return fail(vips_error_take("Gambar tidak bisa diperkecil"));
    return preview_store(project, id, scaled.image);
}

// One preview from an image file's bytes, as JPEG. The decoder shrinks as
// it reads (a large JPEG at an eighth, an SVG drawn at the preview's size),
// so a picture that declares billions of pixels costs no more than its
// preview. The alpha band is dropped before resampling, so transparent
// pixels keep their colour instead of being premultiplied to black; the
// turn upright comes last, on the preview's few pixels.
Result<std::string> image_preview_jpeg(const std::string& bytes, bool strict) {
    TK_ASSIGN(VipsRef loaded, image_load_fit(bytes, kThumbSize, strict));
    TK_ASSIGN(ImageProbe probe, image_probe(bytes));
    const bool swap = vips_image_get_orientation_swap(loaded.image);
    ThumbSize ts = swap ? thumb_size_for(probe.height, probe.width) : thumb_size_for(probe.width, probe.height);
    TK_ASSIGN(VipsRef opaque, without_alpha(loaded.image));
    VipsRef scaled;
    if (vips_thumbnail_image(opaque.image, &scaled.image, swap ? ts.height : ts.width, "height",
                             swap ? ts.width : ts.height, "size", VIPS_SIZE_FORCE, "no_rotate", TRUE, nullptr) != 0)
        return fail(vips_error_take("Gambar tidak bisa dibaca"));
    TK_ASSIGN(VipsRef upright, image_upright(scaled.image));
    return jpeg_from_vips(upright.image, kThumbQuality, true);
}

Status jpeg_store(const fs::path& project, int64_t id, const std::string& jpeg) {
    std::error_code ec;
    fs::create_directories(project / "thumbs", ec);
    if (ec) return fail(file_failure(FileAction::create_folder, project / "thumbs", ec));
    return file_write(thumb_path(project, id), jpeg);
}

}  // namespace

ThumbSize thumb_size_for(int64_t width, int64_t height) {
    if (width <= 0 || height <= 0) return {1, 1};
    double ratio = std::min(double(kThumbSize) / double(width), double(kThumbSize) / double(height));
    auto side = [&](int64_t v) { return std::max<int>(1, int(std::lround(double(v) * ratio))); };
    return {side(width), side(height)};
}

Status thumbnail_save(const fs::path& project, int64_t id, const RgbaImage& picture) {
    TK_ASSIGN(VipsRef img, vips_from_rgba(picture));
    return scaled_store(project, id, img.image);
}

Status thumbnail_make(const fs::path& project, int64_t id, const fs::path& source, const PreviewToolRunner& tools) {
    std::error_code ec;
    if (fs::exists(custom_thumb_path(project, id), ec) && fs::exists(thumb_path(project, id), ec)) return {};

    MediaKind kind = media_kind_from_extension(file_name_parts(source).extension);
    if (kind.media_type == "image") {
        Status made = [&]() -> Status {
            TK_ASSIGN(std::string bytes, file_read(source));
            TK_ASSIGN(ImagePreview preview, image_preview_make(bytes));
            return jpeg_store(project, id, preview.jpeg);
        }();
        if (made) return made;
        // A picture refused for its size is not handed on to be decoded whole.
        if (made.error().message().starts_with("Gambar terlalu besar")) return made;
        if (auto pic = quicklook_render(source, tools)) return thumbnail_save(project, id, *pic);
        return made;
    }
    if (kind.media_type == "video" || kind.media_type == "document") {
        auto pic = quicklook_render(source, tools);
        if (!pic) return fail("Pratinjau tidak tersedia");
        return thumbnail_save(project, id, *pic);
    }
    if (kind.media_type == "audio") {
        TK_ASSIGN(AudioSamples audio, audio_samples_load(source));
        RgbaImage pic = spectrogram_render(audio, kSpectrogramThumbWidth, kSpectrogramThumbHeight, false);
        return thumbnail_save(project, id, pic);
    }
    return fail("Jenis media ini tidak punya thumbnail");
}

Result<ImagePreview> image_preview_make(const std::string& bytes) {
    auto clean = image_preview_jpeg(bytes, true);
    if (clean) return ImagePreview{std::move(*clean), {}};
    // Too large is no damage: a lenient read would be as large.
    if (clean.error().message().starts_with("Gambar terlalu besar")) return fail(std::move(clean).error());
    TK_ASSIGN(std::string lenient, image_preview_jpeg(bytes, false));
    return ImagePreview{std::move(lenient), clean.error().text()};
}

Status thumbnail_store(const fs::path& project, int64_t id, const std::string& jpeg) {
    return jpeg_store(project, id, jpeg);
}

Status media_thumb_choose(OpenProject& project, int64_t id, const std::optional<fs::path>& picture,
                          const PreviewToolRunner& tools) {
    TK_ASSIGN(Media m, media_row_load(project.connection, id));
    const fs::path& root = project.path;
    std::error_code ec;
    if (picture) {
        // A device or FIFO is refused before anything reads it: the preview
        // tools would read /dev/zero without end as well.
        if (std::error_code e; fs::exists(*picture, e)) {
            if (auto usable = user_file_check(*picture); !usable)
                return fail(std::move(usable).error().wrap(fmt::format("Gagal membaca {}", picture->string())));
        }
        std::optional<RgbaImage> pic;
        // Decoded no larger than a preview needs.
        if (auto bytes = file_read(*picture)) {
            if (auto img = image_decode(*bytes, kPreviewToolSize)) pic = std::move(*img);
        }
        if (!pic) pic = quicklook_render(*picture, tools);
        if (!pic) return fail("Berkas bukan gambar yang bisa dibaca");
        TK_TRY(thumbnail_save(root, id, *pic));
        return file_write(custom_thumb_path(root, id), "");
    }
    fs::remove(custom_thumb_path(root, id), ec);
    fs::remove(thumb_path(root, id), ec);
    if (auto file = media_file_resolve(root, m.file_path)) (void)thumbnail_make(root, id, *file, tools);
    return {};
}

Result<OrderedJson> thumbnails_regen_job(OpenProject& project, JobCtx& ctx, const PreviewToolRunner& tools) {
    TK_ASSIGN(auto items, media_preview_items(project.connection));
    const fs::path& root = project.path;
    int64_t count = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        TK_TRY(job_checkpoint(ctx));
        job_progress(ctx, i, items.size(), items[i].shown_name);
        std::error_code ec;
        fs::remove(spectro_path(root, items[i].id), ec);
        // A stored path that leaves the media folder is a missing file.
        auto file = media_file_resolve(root, items[i].stored_path);
        if (file && thumbnail_make(root, items[i].id, *file, tools)) ++count;
    }
    OrderedJson out;
    out["count"] = count;
    return out;
}

}  // namespace tk
