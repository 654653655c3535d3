/*
 * Fetches descriptive material for a taxon along two separate paths, both reading JSON through
 * ws_cache_get. The summary path tries one language edition after another and treats every
 * unusable answer as a reason to move on, so it has no error to report. The vernacular path
 * resolves the GBIF key, requests the name list, lets vernacular_names_collect filter it without
 * touching the database, then stores the remaining names one by one and passes failures to the
 * caller.
 */
#include "services/wiki_vernacular.h"

#include <algorithm>

#include <fmt/format.h>

#include "html/html_sanitize.h"
#include "lib/unicode.h"
#include "repo/taxon_extras.h"
#include "repo/taxon_reads.h"
#include "repo/taxon_writes.h"
#include "services/gbif_worms.h"
#include "services/http_client.h"
#include "services/online_photos.h"
#include "services/service_hosts.h"
#include "services/ws_cache.h"

namespace tk {

namespace {

// A missing member or a parent that is not an object makes at() throw; the catch turns that into
// an empty string, so callers can probe nested paths such as /content_urls/desktop/page without
// checking each level.
std::string text_at(const Json& j, std::string_view pointer) {
    // Only texts count: a number or object where a text belongs is empty.
    try {
        const Json& v = j.at(Json::json_pointer(std::string(pointer)));
        return v.is_string() ? v.get<std::string>() : std::string();
    } catch (...) {
        return {};
    }
}

}  // namespace

OrderedJson to_json(const WikiSummary& w) { return record_to_json(w); }

std::optional<WikiSummary> wiki_summary_fetch(db::Connection& conn, std::string_view name) {
    std::string title(name);
    for (auto& c : title)
        if (c == ' ') c = '_';
    title = query_param_encode(title);
    for (const char* lang : {"id", "en"}) {
        const std::string url =
            fmt::format("https://{}.{}/api/rest_v1/page/summary/{}", lang, kWikipediaDomain, title);
        auto answer = ws_cache_get(&conn, url, kWsDaysWikipedia);
        // A failed request, the null that stands for a 404 and an empty object all lead to the
        // next edition, and to none after English.
        if (!answer || !answer->is_object() || answer->empty()) continue;
        const Json& a = *answer;
        if (auto type = a.find("type"); type != a.end() && type->is_string() && *type == "disambiguation") continue;
        const std::string extract = text_at(a, "/extract");
        if (extract.empty()) continue;
        WikiSummary w;
        w.lang = lang;
        w.title = text_at(a, "/title");
        w.extract = extract;
        w.extract_html = html_sanitize(text_at(a, "/extract_html"));
        w.url = text_at(a, "/content_urls/desktop/page");
        w.thumbnail = text_at(a, "/thumbnail/source");
        // A link the page would open must be one the editor allows too.
        if (!w.url.empty() && !html_url_allowed(w.url)) w.url.clear();
        if (!w.thumbnail.empty() && !html_url_allowed(w.thumbnail)) w.thumbnail.clear();
        return w;
    }
    return std::nullopt;
}

std::optional<std::string> vernacular_language(std::string_view gbif_language) {
    const std::string l = utf8_trim(gbif_language);
    if (l == "id" || l == "ind") return "id";
    if (l == "ms" || l == "msa" || l == "zlm") return "ms";
    if (l == "en" || l == "eng") return "en";
    // Javanese and Sundanese are recognised by their three-letter codes only; "jv" or "su" as
    // input gives none.
    if (l == "jav") return "jv";
    if (l == "sun") return "su";
    return std::nullopt;
}

std::vector<AltName> vernacular_names_collect(int64_t taxon_id, const Json& answer) {
    std::vector<AltName> out;
    if (!answer.is_object()) return out;
    auto results = answer.find("results");
    if (results == answer.end() || !results->is_array()) return out;
    std::vector<std::string> seen;
    for (const auto& r : *results) {
        auto language = vernacular_language(text_at(r, "/language"));
        if (!language) continue;
        const std::string name = utf8_trim(text_at(r, "/vernacularName"));
        if (name.empty()) continue;
        // The lowered text serves only for comparison and the stored name keeps its spelling:
        // after "Kucing", a later "kucing" is dropped. Entries in unkept languages never get this
        // far, so they cannot block a kept one.
        const std::string key = ascii_lower(name);
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
        seen.push_back(key);
        // With no source given the text is "GBIF: ", six characters, and the loop below cuts the
        // last two to leave "GBIF".
        std::string source = fmt::format("GBIF: {}", utf8_trim(text_at(r, "/source")));
        while (source.ends_with(": ")) source.resize(source.size() - 2);
        AltName a;
        a.taxon_id = taxon_id;
        a.name = name;
        a.name_type = "vernacular";
        a.language = *language;
        a.source = source;
        out.push_back(std::move(a));
    }
    return out;
}

Result<int64_t> vernacular_names_fetch(db::Connection& conn, int64_t taxon_id) {
    TK_ASSIGN(Taxon taxon, taxon_load(conn, taxon_id));
    TK_ASSIGN(auto found, gbif_taxon_key(conn, taxon));
    if (!found) return fail("Nama ini tidak ditemukan di GBIF");
    const std::string key = *found;
    const std::string url =
        fmt::format("{}/v1/species/{}/vernacularNames?limit=200", kGbifApi, url_path_segment(key));
    TK_ASSIGN(Json answer, ws_cache_get(&conn, url, kWsDaysNames));
    // Null is let through because it is how a 404 arrives; the collector then yields no names and
    // the result is 0.
    if (!answer.is_null() && !answer.is_object())
        return fail(fmt::format("Jawaban GBIF tidak dikenali: daftar nama umum harus berupa objek, bukan {}",
                                json_type_name(answer)));
    int64_t added = 0;
    for (auto& name : vernacular_names_collect(taxon_id, answer)) {
        TK_ASSIGN(int64_t id, alt_name_upsert(conn, std::move(name)));
        if (id > 0) ++added;
    }
    return added;
}

}  // namespace tk
