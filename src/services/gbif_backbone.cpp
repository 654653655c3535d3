/*
 * Asks GBIF for a strict match and reduces the answer to six classification names. A direct match
 * is used as it stands; failing that, the alternatives are tried, and exactly one of them must
 * pass gbif_alternative_pick. No candidate or several give an empty optional, which keeps an
 * ambiguous name from receiving a wrong classification.
 */
#include "services/gbif_backbone.h"

#include <fmt/format.h>

#include "lib/unicode.h"
#include "services/answer_fields.h"
#include "services/http_client.h"
#include "services/service_hosts.h"
#include "services/ws_cache.h"

namespace tk {

namespace {

BackboneMatch backbone_of(const Json* record) {
    return BackboneMatch{answer_text(record, "kingdom"), answer_text(record, "phylum"),
                         answer_text(record, "class"),   answer_text(record, "order"),
                         answer_text(record, "family"),  answer_text(record, "genus")};
}

}  // namespace

bool gbif_alternative_pick(const Json& alternative, std::string_view query_name, std::string_view query_rank) {
    if (answer_text(&alternative, "status") != "ACCEPTED") return false;
    // GBIF's canonicalName carries no author, so the query must be the bare name: "Quercus robur
    // L." would not equal "Quercus robur".
    if (!ascii_iequals(answer_text(&alternative, "canonicalName"), utf8_trim(query_name))) return false;
    if (query_rank.empty()) return true;
    const std::string rank = answer_text(&alternative, "rank");
    // An alternative that states no rank cannot satisfy a query that asks for one.
    return !rank.empty() && ascii_iequals(rank, query_rank);
}

Result<std::optional<BackboneMatch>> gbif_strict_match(db::Connection* conn, std::string_view name,
                                                       std::string_view rank, std::string_view kingdom) {
    // With a rank, verbose=true is added so that GBIF lists the alternatives searched below. The
    // rank goes out in capitals, as GBIF spells it: "genus" becomes "GENUS".
    std::string url = rank.empty()
                          ? fmt::format("{}/v1/species/match?name={}&strict=true", kGbifApi, query_param_encode(name))
                          : fmt::format("{}/v1/species/match?name={}&rank={}&strict=true&verbose=true", kGbifApi,
                                        query_param_encode(name), query_param_encode(utf8_upper(rank)));
    if (!kingdom.empty()) url += "&kingdom=" + query_param_encode(kingdom);
    TK_ASSIGN(Json answer, ws_cache_get(conn, url, kWsDaysBackboneStrict));

    const std::string match_type = answer_text(&answer, "matchType");
    // HIGHERRANK means that GBIF recognised only a parent, such as the genus of an unknown
    // species, so it does not count as a match of this name.
    if (!match_type.empty() && match_type != "NONE" && match_type != "HIGHERRANK") return backbone_of(&answer);

    const Json* alternatives = answer_member(&answer, "alternatives");
    if (!alternatives || !alternatives->is_array()) return std::nullopt;
    const Json* picked = nullptr;
    for (const auto& alt : *alternatives) {
        if (!gbif_alternative_pick(alt, name, rank)) continue;
        if (picked) return std::nullopt;  // two candidates: the backbone cannot say which one is meant
        picked = &alt;
    }
    if (!picked) return std::nullopt;
    return backbone_of(picked);
}

}  // namespace tk
