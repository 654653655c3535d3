// Descriptive material for one taxon from outside: the summary of its
// Wikipedia article (the Indonesian edition first, then the English one),
// and the vernacular names GBIF lists in the languages the project handles.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "db/connection.h"
#include "lib/error.h"
#include "lib/json.h"
#include "lib/record_fields.h"
#include "repo/records.h"

namespace tk {

#ifndef TK_WIKIPEDIA_DOMAIN
#define TK_WIKIPEDIA_DOMAIN "wikipedia.org"
#endif
// An edition lives at https://{lang}.{kWikipediaDomain}.
inline constexpr const char* kWikipediaDomain = TK_WIKIPEDIA_DOMAIN;

// Keys in this order: lang, title, extract, extractHtml, url, thumbnail.
struct WikiSummary {
    std::string lang;
    std::string title;
    std::string extract;
    // Already reduced to the editor's allow-list: it comes from outside and
    // ends up inside a topic.
    std::string extract_html;
    std::string url;
    std::string thumbnail;
};

constexpr auto record_fields(std::type_identity<WikiSummary>) {
    using W = WikiSummary;
    return std::make_tuple(field("lang", &W::lang), field("title", &W::title), field("extract", &W::extract),
                           field("extractHtml", &W::extract_html), field("url", &W::url),
                           field("thumbnail", &W::thumbnail));
}

OrderedJson to_json(const WikiSummary& w);

// The summary of the first edition whose answer is an article with an
// extract; none when neither has one, a failing service included.
std::optional<WikiSummary> wiki_summary_fetch(db::Connection& conn, std::string_view name);

// The stored two-letter code for a GBIF language value (trimmed, exact
// case), or none for the languages the project does not keep.
std::optional<std::string> vernacular_language(std::string_view gbif_language);

// The taxon's vernacular names from GBIF, one per spelling (ASCII case
// ignored, the first language wins), ready to insert.
std::vector<AltName> vernacular_names_collect(int64_t taxon_id, const Json& answer);

// Adds the taxon's GBIF vernacular names it does not have yet; answers how
// many were added. Finds and stores the GBIF key first when the taxon has
// none ("Nama ini tidak ditemukan di GBIF" when GBIF does not know it).
Result<int64_t> vernacular_names_fetch(db::Connection& conn, int64_t taxon_id);

}  // namespace tk
