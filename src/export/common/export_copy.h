// Media copies for exported sites: every item a page shows is copied once
// into the site's media folder, pictures shrunk, watermarked and turned into
// formats browsers show, uncompressed audio turned into AAC, and audio and
// video given a spectrogram or poster picture beside them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "export/common/export_media.h"
#include "lib/json.h"

namespace tk {

// State of one export, shared by all its pages; owned by the caller.
struct MediaCopyCtx {
    std::filesystem::path output_folder;    // the site's media folder
    std::string watermark;                  // for items without their own
    std::vector<std::string> warnings;      // shown to the user at the end
    std::filesystem::path project_folder;   // for the cached previews in thumbs
    std::map<int64_t, std::string> copied;  // media id -> exported file name
    std::map<int64_t, OrderedJson> extras;  // media id -> "spectrogram"/"poster"
    uint32_t image_max = 0;                 // longest side, 0 for no limit
    bool compress_audio = false;
};

// The page object of one item, or none when its file is missing (or its texts
// cannot be written). Copies the file the first time the id is met.
std::optional<OrderedJson> export_media_prepare_one(MediaCopyCtx& ctx, const ExportMedia& item);

// The page's media list: the objects of the items that have a file, in order.
std::vector<OrderedJson> export_media_prepare(MediaCopyCtx& ctx, const std::vector<ExportMedia>& items);

}  // namespace tk
