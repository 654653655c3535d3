// One media item as the exports see it: where its file lies, how it is named
// and credited. Built per taxon by the export bundle and read by every writer
// and by the site's media copies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "lib/error.h"
#include "lib/json.h"

namespace tk {

struct ExportMedia {
    int64_t id = 0;
    std::string rel;              // path below the project's media folder
    std::filesystem::path abs;    // absolute path of the media file
    std::string file_name;
    std::string media_type;       // image | video | audio | document | other
    std::string mime;
    std::string caption;
    std::string creator;
    std::string license;
    std::string rights;
    std::string source_url;
    int64_t width = 0;
    int64_t height = 0;
    std::string watermark;        // the item's own credit line, may be empty
    std::string credit;
};

// The item's members in their fixed order; fails on text that is not UTF-8,
// which no page or JSON file could carry.
Result<OrderedJson> media_export_to_json(const ExportMedia& m);

}  // namespace tk
