/*
 * Carries the export options between JSON and the structs, in both directions. Reading fills a
 * local copy, asks the field reader for its status and only then replaces the caller's value; the
 * deserialize functions wrap this in a Result. Writing lists the same keys by hand. An option
 * therefore appears in both read_json and export_options_to_json, and its key must be spelled the
 * same in each for a round trip to keep it.
 */
#include "export/export_options.h"

#include <fmt/format.h>

#include "lib/unicode.h"

namespace tk {

ExportOptions export_options_default() { return ExportOptions{}; }

Status read_json(const Json& value, TaxonQueryOpt& out) {
    // Fields are read into a local value, so a failure leaves out exactly as it was and never half
    // filled.
    TaxonQueryOpt q;
    JsonFields f(value, "TaxonQueryOpt");
    f.read("text", q.text)
        .read("rank", q.rank)
        .read("family", q.family)
        .read("subsetId", q.subset_id)
        .read("status", q.status)
        .read("ids", q.ids);
    // The chained reads above return no error of their own; this is the one place where a bad
    // field stops the function.
    TK_TRY(f.status());
    out = std::move(q);
    return {};
}

Result<TaxonQueryOpt> taxon_query_opt_deserialize(const Json& value) {
    TaxonQueryOpt q;
    TK_TRY(read_json(value, q));
    return q;
}

Status read_json(const Json& value, ExportOptions& out) {
    // Starts from the defaults and not from what out holds, so no setting of an earlier value
    // slips into the new one.
    ExportOptions o = export_options_default();
    JsonFields f(value, "ExportOptions");
    // Keys are camelCase while members are snake_case. "template" is read into template_id because
    // the word is reserved in C++.
    f.read("format", o.format)
        .read("dest", o.dest)
        .read("query", o.query)
        .read("includeExcluded", o.include_excluded)
        .read("skipReview", o.skip_review)
        .read("speciesOnly", o.species_only)
        .read("includeMedia", o.include_media)
        .read("includeGlossary", o.include_glossary)
        .read("includeOccurrences", o.include_occurrences)
        .read("template", o.template_id)
        .read("title", o.title)
        .read("subtitle", o.subtitle)
        .read("author", o.author)
        .read("combine", o.combine)
        .read("single", o.single)
        .read("imageMax", o.image_max)
        .read("watermark", o.watermark)
        .read("compressAudio", o.compress_audio)
        .read("autoLink", o.auto_link)
        .read("accent", o.accent)
        .read("paper", o.paper)
        .read("publisher", o.publisher)
        .read("license", o.license)
        .read("language", o.language);
    TK_TRY(f.status());
    out = std::move(o);
    return {};
}

Result<ExportOptions> export_options_deserialize(const Json& value) {
    ExportOptions o;
    TK_TRY(read_json(value, o));
    return o;
}

// Members are written in a fixed order, the one of read_json, with the query as a nested object.
OrderedJson export_options_to_json(const ExportOptions& o) {
    OrderedJson q = OrderedJson::object();
    q["text"] = o.query.text;
    q["rank"] = o.query.rank;
    q["family"] = o.query.family;
    // An unset subset is written as null, so the key is present in either case.
    q["subsetId"] = o.query.subset_id ? OrderedJson(*o.query.subset_id) : OrderedJson(nullptr);
    q["status"] = o.query.status;
    // Null and an empty list stay distinct here: ids that are not set become null, while a list
    // without entries becomes [].
    q["ids"] = o.query.ids ? OrderedJson(*o.query.ids) : OrderedJson(nullptr);
    OrderedJson j = OrderedJson::object();
    j["format"] = o.format;
    j["dest"] = o.dest;
    j["query"] = std::move(q);
    j["includeExcluded"] = o.include_excluded;
    j["skipReview"] = o.skip_review;
    j["speciesOnly"] = o.species_only;
    j["includeMedia"] = o.include_media;
    j["includeGlossary"] = o.include_glossary;
    j["includeOccurrences"] = o.include_occurrences;
    j["template"] = o.template_id;
    j["title"] = o.title;
    j["subtitle"] = o.subtitle;
    j["author"] = o.author;
    j["combine"] = o.combine;
    j["single"] = o.single;
    j["imageMax"] = o.image_max;
    j["watermark"] = o.watermark;
    j["compressAudio"] = o.compress_audio;
    j["autoLink"] = o.auto_link;
    j["accent"] = o.accent;
    j["paper"] = o.paper;
    j["publisher"] = o.publisher;
    j["license"] = o.license;
    j["language"] = o.language;
    return j;
}

// The id is shown in capitals: "dwca" gives "Ekspor DWCA".
std::string export_job_label(const std::string& format) { return fmt::format("Ekspor {}", utf8_upper(format)); }

}  // namespace tk
