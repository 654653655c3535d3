// The one description of an export: which format, where to, which taxa and
// the switches the writers read. The export screen, the quick export of the
// taxon view, the assistant and the command line all build this record, so
// an export means the same thing whoever asked for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "lib/error.h"
#include "lib/json.h"
#include "lib/record_fields.h"

namespace tk {

// What every format answers when the selection holds no taxon.
inline constexpr const char* kExportNothingSelected = "Tidak ada entitas untuk diekspor";

// Which taxa are exported. Explicit ids, when present and not empty, are the
// whole selection; otherwise the other fields filter a search.
struct TaxonQueryOpt {
    std::string text;
    std::string rank;
    std::string family;
    std::optional<int64_t> subset_id;
    std::string status;
    std::optional<std::vector<int64_t>> ids;
};

struct ExportOptions {
    std::string format = "html";
    std::string dest;
    TaxonQueryOpt query;
    bool include_excluded = false;
    bool skip_review = false;
    bool species_only = true;
    bool include_media = true;
    bool include_glossary = true;
    bool include_occurrences = true;
    std::string template_id = "modern";  // key "template"
    std::string title;
    std::string subtitle;
    std::string author;
    bool combine = true;
    bool single = false;
    uint32_t image_max = 1600;
    std::string watermark;
    bool compress_audio = true;
    bool auto_link = true;
    std::string accent = "#c85a12";
    std::string paper = "a4";
    std::string publisher;
    std::string license = "CC-BY 4.0";
    std::string language = "id";
};

// Written and read in this order, the JSON keys camelCase.
constexpr auto record_fields(std::type_identity<TaxonQueryOpt>) {
    return std::make_tuple(field("text", &TaxonQueryOpt::text), field("rank", &TaxonQueryOpt::rank),
                           field("family", &TaxonQueryOpt::family), field("subsetId", &TaxonQueryOpt::subset_id),
                           field("status", &TaxonQueryOpt::status), field("ids", &TaxonQueryOpt::ids));
}

constexpr auto record_fields(std::type_identity<ExportOptions>) {
    using O = ExportOptions;
    return std::make_tuple(
        field("format", &O::format), field("dest", &O::dest), field("query", &O::query),
        field("includeExcluded", &O::include_excluded), field("skipReview", &O::skip_review),
        field("speciesOnly", &O::species_only), field("includeMedia", &O::include_media),
        field("includeGlossary", &O::include_glossary), field("includeOccurrences", &O::include_occurrences),
        field("template", &O::template_id), field("title", &O::title), field("subtitle", &O::subtitle),
        field("author", &O::author), field("combine", &O::combine), field("single", &O::single),
        field("imageMax", &O::image_max), field("watermark", &O::watermark), field("compressAudio", &O::compress_audio),
        field("autoLink", &O::auto_link), field("accent", &O::accent), field("paper", &O::paper),
        field("publisher", &O::publisher), field("license", &O::license), field("language", &O::language));
}

// Every field at its default (format "html", template "modern", ...).
ExportOptions export_options_default();

// Reads the JSON form (camelCase keys). Missing keys keep their defaults,
// unknown keys are ignored; null is refused except for `subsetId` and `ids`.
// Failures name the record: "struct ExportOptions: kolom `format`: ...".
Result<ExportOptions> export_options_deserialize(const Json& value);
Result<TaxonQueryOpt> taxon_query_opt_deserialize(const Json& value);

// The reader hook for IPC arguments (`args.record<ExportOptions>("options")`).
Status read_json(const Json& value, ExportOptions& out);
Status read_json(const Json& value, TaxonQueryOpt& out);

// The JSON form, keys in field order.
OrderedJson export_options_to_json(const ExportOptions& o);

// The job label of an export: "Ekspor " and the format upper-cased with the
// full Unicode case mapping ("pdf" gives "Ekspor PDF").
std::string export_job_label(const std::string& format);

}  // namespace tk
