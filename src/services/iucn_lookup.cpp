/*
 * Finds a taxon's Red List category with two GBIF requests in sequence: the first matches the
 * name, the second asks for the category of the resulting key. The outcome type tells a skipped
 * look-up, a failed request, a missing key and an answered one apart.
 */
#include "services/iucn_lookup.h"

#include <fmt/format.h>

#include "lib/unicode.h"
#include "services/http_client.h"
#include "services/service_hosts.h"
#include "services/ws_cache.h"
#include "names/rank_sets.h"

namespace tk {

namespace {

// Gives null for a value that is not an object as well as for a missing key, so the helpers below
// can be used on an answer of any shape.
const Json* member(const Json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

std::optional<std::string> text_member(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<std::string> int_member(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (!v) return std::nullopt;
    auto i = json_as_int(*v);
    if (!i) return std::nullopt;
    return std::to_string(*i);
}

}  // namespace

IucnOutcome iucn_category_lookup(const Taxon& taxon) {
    if (!rank_is_species_level(taxon.rank)) return IucnNotApplicable{};
    std::string url = fmt::format("{}/v1/species/match?name={}", kGbifApi, percent_encode(taxon.scientific_name));
    if (!taxon.kingdom.empty()) url += "&kingdom=" + percent_encode(taxon.kingdom);
    auto match = ws_cache_get(nullptr, url, 0);
    if (!match) return IucnFailed{};

    // The match request has already been made at this point even when a key is stored, because
    // matched_name comes from it. A failure there therefore ends the look-up for taxa with a
    // stored key too.
    const std::string stored = utf8_trim(taxon.gbif_key);
    std::string key;
    std::string matched_name;
    const auto match_type = text_member(*match, "matchType");
    // A match that reaches only a higher rank (or none) can still use the
    // key the taxon already has.
    key = stored;
    if (match_type && *match_type != "HIGHERRANK" && *match_type != "NONE") {
        // The accepted usage goes before the matched one, so a synonym is looked up under its
        // accepted taxon.
        if (key.empty()) key = int_member(*match, "acceptedUsageKey").value_or("");
        if (key.empty()) key = int_member(*match, "usageKey").value_or("");
        if (text_member(*match, "rank") == "SPECIES" && text_member(*match, "species"))
            matched_name = *text_member(*match, "species");
        else
            matched_name = text_member(*match, "canonicalName").value_or("");
    }
    if (key.empty()) return IucnNotFound{};

    auto category = ws_cache_get(nullptr, fmt::format("{}/v1/species/{}/iucnRedListCategory", kGbifApi,
                                                      url_path_segment(key)),
                                 0);
    if (!category) return IucnFailed{};
    IucnFound found;
    found.matched_name = std::move(matched_name);
    // Stays empty when the answer has no text under "code"; the outcome is still IucnFound, so
    // callers must test category before using it.
    found.category = text_member(*category, "code");
    return found;
}

}  // namespace tk
