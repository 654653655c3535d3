// Pictures of a PDF export: each image is turned once into a JPEG named by
// its media id in the export's work folder, shrunk and watermarked, and the
// pages refer to it by its path from that folder, the document root.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "export/common/export_media.h"

namespace tk {

// What preparation learnt during one export: the pictures left out, each
// once with the reason, and the file name of every picture by media id, so
// a failure of the typesetter can name the picture it stopped at.
struct PdfImageNotes {
    std::map<int64_t, std::string> left_out;
    std::map<int64_t, std::string> names;
};

struct PdfImageSettings {
    std::filesystem::path work_folder;
    std::string watermark;       // empty for none
    uint32_t longest_side = 1400;  // 500..1400
    std::shared_ptr<PdfImageNotes> notes;  // may be null
};

struct PreparedImage {
    std::string path;  // "/{id}.jpg"
    ExportMedia media;
};

// The images of the list that could be prepared, in list order. Items that
// are no pictures are passed over; pictures that cannot be prepared are left
// out and noted.
std::vector<PreparedImage> pdf_images_prepare(const std::vector<ExportMedia>& items, const PdfImageSettings& settings);

}  // namespace tk
