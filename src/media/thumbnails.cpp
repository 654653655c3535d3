#include "media/thumbnails.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>
#include <vips/vips.h>

#include "audio/audio_convert.h"
#include "audio/spectrogram.h"
#include "lib/user_file.h"
#include "media/image_codec.h"
#include "media/media_kind.h"
#include "media/media_paths.h"
#include "repo/media_reads.h"

namespace tk {

namespace fs = std::filesystem;

namespace {

Result<std::string> file_bytes(const fs::path& file) {
    auto bytes = user_file_read(file);
    if (!bytes) return fail(std::move(bytes).error().wrap(fmt::format("Gagal membaca {}", file.string())));
    return bytes;
}

// Writes `bytes` next to `target` under a private name, then renames it over
// `target` in one step.
Status file_replace_atomic(const fs::path& target, std::string_view bytes) {
    std::string tmpl = target.string() + ".XXXXXX";
    int fd = mkstemp(tmpl.data());
    if (fd < 0) return fail(fmt::format("Gagal menulis {}: {}", target.string(), std::strerror(errno)));
    size_t off = 0;
    while (off < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            ::unlink(tmpl.c_str());
            return fail(fmt::format("Gagal menulis {}: {}", target.string(), std::strerror(e)));
        }
        off += size_t(n);
    }
    (void)::fchmod(fd, 0644);
    if (::close(fd) != 0 || ::rename(tmpl.c_str(), target.c_str()) != 0) {
        int e = errno;
        ::unlink(tmpl.c_str());
        return fail(fmt::format("Gagal menulis {}: {}", target.string(), std::strerror(e)));
    }
    return {};
}

// Any scaled vips picture as 8-bit sRGB without alpha, encoded and stored.
Status preview_store(const fs::path& project, int64_t id, VipsImage* scaled) {
    VipsRef srgb;
    if (vips_colourspace(scaled, &srgb.image, VIPS_INTERPRETATION_sRGB, nullptr) != 0)
        return fail(vips_error_take("Warna gambar tidak bisa diubah"));
    VipsRef cast;
    if (vips_cast_uchar(srgb.image, &cast.image, nullptr) != 0) return fail(vips_error_take("Gambar tidak bisa diubah"));
    VipsRef rgb;
    int bands = vips_image_get_bands(cast.image);
    if (bands >= 3) {
        if (vips_extract_band(cast.image, &rgb.image, 0, "n", 3, nullptr) != 0)
            return fail(vips_error_take("Gambar tidak bisa diubah"));
    } else {
        VipsRef grey;
        if (vips_extract_band(cast.image, &grey.image, 0, nullptr) != 0)
            return fail(vips_error_take("Gambar tidak bisa diubah"));
        VipsImage* three[3] = {grey.image, grey.image, grey.image};
        if (vips_bandjoin(three, &rgb.image, 3, nullptr) != 0) return fail(vips_error_take("Gambar tidak bisa diubah"));
        rgb.image->Type = VIPS_INTERPRETATION_sRGB;
    }
    void* buf = nullptr;
    size_t size = 0;
    if (vips_jpegsave_buffer(rgb.image, &buf, &size, "Q", kThumbQuality, "strip", TRUE, nullptr) != 0 || !buf)
        return fail(vips_error_take("JPEG tidak bisa dibuat"));
    std::string jpeg(static_cast<const char*>(buf), size);
    g_free(buf);

    std::error_code ec;
    fs::create_directories(project / "thumbs", ec);
    if (ec) return fail(fmt::format("Gagal membuat folder {}: {}", (project / "thumbs").string(), ec.message()));
    return file_replace_atomic(thumb_path(project, id), jpeg);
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
    if (vips_extract_band(in, &out.image, 0, "n", keep, nullptr) != 0)
        return fail(vips_error_take("Gambar tidak bisa diubah"));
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

// Decodes an image file's bytes into a preview. Pictures without alpha go
// through the thumbnailer's shrink-on-load, which decodes a large JPEG at a
// fraction of its size; with alpha the band is dropped first, so transparent
// pixels keep their colour instead of being premultiplied to black.
Status image_file_preview(const fs::path& project, int64_t id, const std::string& bytes) {
    TK_TRY(vips_ready());
    VipsRef head(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
    if (!head.image) return fail(vips_error_take("Gambar tidak bisa dibaca"));
    int w = vips_image_get_width(head.image), h = vips_image_get_height(head.image);
    // Upright as the camera meant it: the stored orientation turns the
    // picture, and a quarter turn swaps the sides of the preview.
    if (vips_image_get_orientation_swap(head.image)) std::swap(w, h);
    ThumbSize ts = thumb_size_for(w, h);
    VipsRef scaled;
    if (!vips_image_hasalpha(head.image)) {
        if (vips_thumbnail_buffer(const_cast<char*>(bytes.data()), bytes.size(), &scaled.image, ts.width, "height",
                                  ts.height, "size", VIPS_SIZE_FORCE, nullptr) != 0)
            return fail(vips_error_take("Gambar tidak bisa dibaca"));
    } else {
        VipsRef upright;
        if (vips_autorot(head.image, &upright.image, nullptr) != 0)
            return fail(vips_error_take("Gambar tidak bisa dibaca"));
        TK_ASSIGN(VipsRef opaque, without_alpha(upright.image));
        if (vips_thumbnail_image(opaque.image, &scaled.image, ts.width, "height", ts.height, "size", VIPS_SIZE_FORCE,
                                 "no_rotate", TRUE, nullptr) != 0)
            return fail(vips_error_take("Gambar tidak bisa dibaca"));
    }
    return preview_store(project, id, scaled.image);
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
            TK_ASSIGN(std::string bytes, file_bytes(source));
            return image_file_preview(project, id, bytes);
        }();
        if (made) return made;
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

Status thumbnail_make_from_bytes(const fs::path& project, int64_t id, const fs::path& source, const std::string& bytes,
                                 const PreviewToolRunner& tools) {
    std::error_code ec;
    if (fs::exists(custom_thumb_path(project, id), ec) && fs::exists(thumb_path(project, id), ec)) return {};
    Status made = image_file_preview(project, id, bytes);
    if (made) return made;
    if (auto pic = quicklook_render(source, tools)) return thumbnail_save(project, id, *pic);
    return made;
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
        if (auto bytes = file_bytes(*picture)) {
            if (auto img = image_decode(*bytes)) pic = std::move(*img);
        }
        if (!pic) pic = quicklook_render(*picture, tools);
        if (!pic) return fail("Berkas bukan gambar yang bisa dibaca");
        TK_TRY(thumbnail_save(root, id, *pic));
        std::ofstream marker(custom_thumb_path(root, id), std::ios::binary | std::ios::trunc);
        if (!marker) return fail(fmt::format("Gagal menulis {}", custom_thumb_path(root, id).string()));
        return {};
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
