// One media item as the exports see it: where its file lies, how it is named
// and credited. Built per taxon by the export bundle and read by every writer
// and by the site's media copies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <tuple>
#include <type_traits>

#include "lib/error.h"
#include "lib/json.h"
#include "lib/record_fields.h"

namespace tk {

struct ExportMedia {
    int64_t id = 0;
    std::string rel;            // path below the project's media folder
    std::filesystem::path abs;  // absolute path of the media file
    std::string file_name;
    std::string media_type;  // image | video | audio | document | other
    std::string mime;
    std::string caption;
    std::string creator;
    std::string license;
    std::string rights;
    std::string source_url;
    int64_t width = 0;
    int64_t height = 0;
    std::string watermark;  // the item's own credit line, may be empty
    std::string credit;
};

// The keys are the templates' own names, snake_case; the file's absolute
// path is written as its text.
inline OrderedJson media_export_path_to_json(const std::filesystem::path& p) { return p.string(); }

constexpr auto record_fields(std::type_identity<ExportMedia>) {
    using M = ExportMedia;
    return std::make_tuple(field("id", &M::id), field("rel", &M::rel), field("abs", &M::abs, media_export_path_to_json),
                           field("file_name", &M::file_name), field("media_type", &M::media_type),
                           field("mime", &M::mime), field("caption", &M::caption), field("creator", &M::creator),
                           field("license", &M::license), field("rights", &M::rights),
                           field("source_url", &M::source_url), field("width", &M::width), field("height", &M::height),
                           field("watermark", &M::watermark), field("credit", &M::credit));
}

// The item's members in field order; fails on text that is not UTF-8,
// which no page or JSON file could carry.
Result<OrderedJson> media_export_to_json(const ExportMedia& m);

}  // namespace tk
