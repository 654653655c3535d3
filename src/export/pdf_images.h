// Pictures of a PDF export: each image is turned once into a JPEG named by
// its media id in the export's work folder, shrunk and watermarked, and the
// pages refer to it by its path from that folder, the document root.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "export/export_media.h"

namespace tk {

struct PdfImageSettings {
    std::filesystem::path work_folder;
    std::string watermark;       // empty for none
    uint32_t longest_side = 1400;  // 500..1400
};

struct PreparedImage {
    std::string path;  // "/{id}.jpg"
    ExportMedia media;
};

// The images of the list that could be prepared, in list order; anything
// else is left out without a word.
std::vector<PreparedImage> pdf_images_prepare(const std::vector<ExportMedia>& items, const PdfImageSettings& settings);

}  // namespace tk
