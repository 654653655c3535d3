/*
 * Copies media items into the output folder and builds the JSON object a page uses for each. An
 * item gets a bare file name, then takes the audio route or the route for everything else; each
 * returns the name the page must use, which may differ from the one it was given. Audio and video
 * then get a companion picture named after that result. The context remembers names and companions
 * by media id, so one context must serve the whole export for an item to be copied only once. A
 * failed conversion falls back to a plain copy under the unconverted name.
 */
#include "export/common/export_copy.h"

#include <cstdio>
#include <system_error>

#include "audio/audio_convert.h"
#include "audio/spectrogram.h"
#include "export/common/image_convert.h"
#include "lib/unicode.h"
#include "media/media_paths.h"

namespace tk {
namespace {

namespace fs = std::filesystem;

bool ends_with(std::string_view s, std::string_view suffix) {
    // The size test comes first because the subtraction is unsigned and would wrap for a string
    // shorter than the suffix.
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool copy_file_over(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    return !ec;
}

// Exported names are written as bare file names inside the output folder: a
// name that carried a folder or ".." would place the copy elsewhere.
std::string safe_name(const std::string& file_name, int64_t id) {
    std::string name = fs::path(file_name).filename().string();
    // The file name part of "a/" is empty and that of ".." is ".." itself; both become, for id 7,
    // "media-7".
    if (name.empty() || name == "." || name == "..") name = fmt::format("media-{}", id);
    return name;
}

// Pictures browsers cannot show (or show badly) become JPEG under the same
// stem; the ending is matched without regard to case, the stem keeps its own.
std::string picture_export_name(const std::string& file_name) {
    const std::string lower = utf8_lower(file_name);
    for (std::string_view end : {".tif", ".tiff", ".bmp", ".webp"}) {
        // The cut is counted from the end of the original name: "Scan.TIFF" has 9 bytes, less 5
        // leaves "Scan", giving "Scan.jpg".
        if (ends_with(lower, end)) return file_name.substr(0, file_name.size() - end.size()) + ".jpg";
    }
    return file_name;
}

// Only the last ending is replaced: "a.b.wav" becomes "a.b.m4a", and a name without a dot just
// gains the ending.
std::string m4a_name(const std::string& file_name) {
    auto dot = file_name.rfind('.');
    return (dot == std::string::npos ? file_name : file_name.substr(0, dot)) + ".m4a";
}

std::string audio_copy(MediaCopyCtx& ctx, const ExportMedia& item, const std::string& file_name) {
    std::error_code ec;
    fs::create_directories(ctx.output_folder, ec);
    const std::string ext = file_extension_lower(item.abs);
    const bool uncompressed = ext == "wav" || ext == "aif" || ext == "aiff" || ext == "aifc" || ext == "flac";
    if (ctx.compress_audio && uncompressed) {
        const std::string name = m4a_name(file_name);
        const fs::path out = ctx.output_folder / name;
        // A second try without the bit rate option follows if the first fails.
        if (m4a_convert(out, item.abs, {"-b:a", "128000"}) || m4a_convert(out, item.abs, {})) return name;
        // Clears what a failed conversion may have left, since the page will name the plain copy
        // instead.
        fs::remove(out, ec);
    }
    copy_file_over(item.abs, ctx.output_folder / file_name);
    // A converted AIFF file has returned above and gets no warning; WMA is not among the converted
    // formats, so it gets one each time it is copied.
    if (ext == "aif" || ext == "aiff" || ext == "aifc" || ext == "wma") {
        ctx.warnings.push_back(
            fmt::format("Rekaman {} (format {}) mungkin tidak bisa diputar di sebagian besar browser{}", item.file_name,
                        utf8_upper(ext), ext == "wma" ? " — ubah dulu ke MP3/M4A/WAV" : ""));
    }
    return file_name;
}

std::string other_copy(MediaCopyCtx& ctx, const ExportMedia& item, const std::string& file_name) {
    const std::string name = picture_export_name(file_name);
    const std::string& watermark = item.watermark.empty() ? ctx.watermark : item.watermark;
    auto done = image_convert(item.abs, ctx.output_folder / name, ctx.image_max, watermark, item.media_type == "image");
    if (done) return name;
    // The fallback keeps the original ending, so a ".tif" that could not be converted is not
    // passed off as ".jpg".
    std::fprintf(stderr, "Gagal menyalin media %s: %s\n", item.abs.string().c_str(), done.error().text().c_str());
    copy_file_over(item.abs, ctx.output_folder / file_name);
    return file_name;
}

// The suffix goes after the full exported name, as in "song.m4a.spektrogram.jpg". A missing
// spectrogram is made on the spot, while a poster comes only from the cached preview. A companion
// that fails just leaves its key out.
OrderedJson companions(MediaCopyCtx& ctx, const ExportMedia& item, const std::string& exported) {
    OrderedJson extras = OrderedJson::object();
    if (item.media_type == "audio") {
        const std::string name = exported + ".spektrogram.jpg";
        const fs::path cached = spectro_path(ctx.project_folder, item.id);
        std::error_code ec;
        bool ok = fs::exists(cached, ec) ? copy_file_over(cached, ctx.output_folder / name)
                                         : bool(spectrogram_write(item.abs, ctx.output_folder / name));
        if (ok) extras["spectrogram"] = name;
    } else if (item.media_type == "video") {
        const std::string name = exported + ".poster.jpg";
        const fs::path preview = thumb_path(ctx.project_folder, item.id);
        std::error_code ec;
        if (fs::exists(preview, ec) && copy_file_over(preview, ctx.output_folder / name)) extras["poster"] = name;
    }
    return extras;
}

}  // namespace

std::optional<OrderedJson> export_media_prepare_one(MediaCopyCtx& ctx, const ExportMedia& item) {
    std::string exported;
    if (auto hit = ctx.copied.find(item.id); hit != ctx.copied.end()) {
        exported = hit->second;
    } else {
        std::error_code ec;
        // Nothing is recorded for a missing file, so the next call with this id looks for it
        // again.
        if (!fs::exists(fs::status(item.abs, ec)) || ec) return std::nullopt;
        const std::string file_name = safe_name(item.file_name, item.id);
        exported = item.media_type == "audio" ? audio_copy(ctx, item, file_name) : other_copy(ctx, item, file_name);
        if (item.media_type == "audio" || item.media_type == "video")
            ctx.extras[item.id] = companions(ctx, item, exported);
        ctx.copied[item.id] = exported;
    }
    // Built anew even when the file was already copied, because the same media can arrive with
    // another caption.
    auto object = media_export_to_json(item);
    if (!object) return std::nullopt;
    (*object)["out"] = exported;
    if (auto extra = ctx.extras.find(item.id); extra != ctx.extras.end()) {
        for (const auto& [key, value] : extra->second.items()) (*object)[key] = value;
    }
    return std::move(*object);
}

std::vector<OrderedJson> export_media_prepare(MediaCopyCtx& ctx, const std::vector<ExportMedia>& items) {
    std::vector<OrderedJson> out;
    for (const auto& item : items) {
        // Items without an object leave no gap, so positions in the result may not match those in
        // `items`.
        if (auto object = export_media_prepare_one(ctx, item)) out.push_back(std::move(*object));
    }
    return out;
}

}  // namespace tk
