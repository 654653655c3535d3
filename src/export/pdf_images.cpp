#include "export/pdf_images.h"

#include <fmt/format.h>

#include "audio/audio_convert.h"
#include "export/common/image_convert.h"
#include "image/image_codec.h"
#include "lib/atomic_write.h"
#include "lib/user_file.h"

namespace tk {

namespace {

bool accepted(const std::string& ext) {
    for (const char* e : {"jpeg", "webp", "tiff", "jpg", "png", "tif", "bmp", "gif"})
        if (ext == e) return true;
    return false;
}

// The typesetter takes the ".jpg" for what its bytes are: what
// `image_convert` copies unchanged (GIF always, a PNG that fits without a
// watermark, a picture whose name says JPEG but holds another format)
// must be written again as a real JPEG.
bool real_jpeg(const std::filesystem::path& file) {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return false;
    unsigned char head[3] = {0, 0, 0};
    const size_t n = std::fread(head, 1, 3, f);
    std::fclose(f);
    return n == 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

Status jpeg_rewrite(const std::filesystem::path& source, const std::filesystem::path& target) {
    TK_ASSIGN(std::string bytes, user_file_read(source));
    TK_ASSIGN(VipsRef image, image_load_fit(bytes, 0));
    TK_ASSIGN(std::string jpeg, jpeg_from_vips(image.image, 75));
    return file_write(target, jpeg);
}

Status prepare(const ExportMedia& m, const std::filesystem::path& target, const PdfImageSettings& settings) {
    const std::string& watermark = m.watermark.empty() ? settings.watermark : m.watermark;
    TK_TRY(image_convert(m.abs, target, settings.longest_side, watermark, true));
    if (!real_jpeg(target)) TK_TRY(jpeg_rewrite(m.abs, target));
    return {};
}

}  // namespace

std::vector<PreparedImage> pdf_images_prepare(const std::vector<ExportMedia>& items, const PdfImageSettings& settings) {
    std::vector<PreparedImage> out;
    for (const auto& m : items) {
        if (m.media_type != "image") continue;
        const std::string name = fmt::format("{}.jpg", m.id);
        const auto target = settings.work_folder / name;
        std::error_code ec;
        if (settings.notes) settings.notes->names.emplace(m.id, m.file_name);
        if (std::filesystem::exists(std::filesystem::symlink_status(target, ec))) {
            out.push_back({"/" + name, m});
            continue;
        }
        // One that failed in an earlier grid fails again: no second try.
        if (settings.notes && settings.notes->left_out.contains(m.id)) continue;
        const std::string ext = file_extension_lower(m.abs);
        if (!accepted(ext)) continue;
        if (auto done = prepare(m, target, settings); !done) {
            // A half-written file would be taken as prepared by the next grid.
            std::filesystem::remove(target, ec);
            if (settings.notes) settings.notes->left_out.emplace(m.id, done.error().text());
            continue;
        }
        out.push_back({"/" + name, m});
    }
    return out;
}

}  // namespace tk
