#include "export/pdf_images.h"

#include <fmt/format.h>

#include "audio/audio_convert.h"
#include "export/export_file.h"
#include "export/image_convert.h"
#include "lib/user_file.h"
#include "media/image_codec.h"

namespace tk {

namespace {

bool accepted(const std::string& ext) {
    for (const char* e : {"jpeg", "webp", "tiff", "jpg", "png", "tif", "bmp", "gif"})
        if (ext == e) return true;
    return false;
}

// What `image_convert` copies unchanged (GIF always, PNG that fits and has
// no watermark) would keep a PNG or GIF inside a ".jpg"; it is written
// again as a real JPEG.
bool copied_unchanged(const std::filesystem::path& target) {
    auto head = user_file_read(target, 8);
    if (!head) return false;
    return head->starts_with("\x89PNG") || head->starts_with("GIF8");
}

Status jpeg_rewrite(const std::filesystem::path& source, const std::filesystem::path& target) {
    TK_ASSIGN(std::string bytes, user_file_read(source));
    TK_ASSIGN(RgbaImage image, image_decode(bytes));
    TK_ASSIGN(std::string jpeg, jpeg_encode(image, 75));
    TK_ASSIGN(auto file, ExportFile::create(target));
    TK_TRY(file.write(jpeg));
    return file.close();
}

}  // namespace

std::vector<PreparedImage> pdf_images_prepare(const std::vector<ExportMedia>& items, const PdfImageSettings& settings) {
    std::vector<PreparedImage> out;
    for (const auto& m : items) {
        if (m.media_type != "image") continue;
        const std::string name = fmt::format("{}.jpg", m.id);
        const auto target = settings.work_folder / name;
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::symlink_status(target, ec))) {
            out.push_back({"/" + name, m});
            continue;
        }
        const std::string ext = file_extension_lower(m.abs);
        if (!accepted(ext)) continue;
        const std::string& watermark = m.watermark.empty() ? settings.watermark : m.watermark;
        // A half-written file would be taken as prepared by the next grid.
        if (!image_convert(m.abs, target, settings.longest_side, watermark, true)) {
            std::filesystem::remove(target, ec);
            continue;
        }
        if ((ext == "png" || ext == "gif") && copied_unchanged(target)) {
            if (!jpeg_rewrite(m.abs, target)) {
                std::filesystem::remove(target, ec);
                continue;
            }
        }
        out.push_back({"/" + name, m});
    }
    return out;
}

}  // namespace tk
