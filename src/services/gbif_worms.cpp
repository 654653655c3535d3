/*
 * Checks one name against GBIF or WoRMS and fills a NameCheck with match, accepted name,
 * classification and synonyms. GBIF's match answer supplies mainly keys, which are followed to the
 * usage record, the accepted record and the synonym list; a WoRMS record already contains the
 * accepted name, so only the synonyms need a second request. In both, the synonyms asked for are
 * those of the accepted name, and name_check_verdict runs after the last field is filled.
 */
#include "services/gbif_worms.h"

#include <fmt/format.h>

#include "lib/unicode.h"
#include "services/answer_fields.h"
#include "services/http_client.h"
#include "services/name_verdict.h"
#include "services/service_hosts.h"
#include "services/ws_cache.h"

namespace tk {

namespace {

// The several GBIF synonym statuses become one "synonym". Unlike "doubtful", which is kept, a
// status not listed here becomes "unknown".
std::string gbif_status(const std::string& status) {
    if (status == "ACCEPTED") return "accepted";
    if (status == "SYNONYM" || status == "HETEROTYPIC_SYNONYM" || status == "HOMOTYPIC_SYNONYM" ||
        status == "PROPARTE_SYNONYM")
        return "synonym";
    if (status == "DOUBTFUL") return "doubtful";
    return "unknown";
}

// Overwrites all six fields; a rank the record lacks ends up empty.
void classification_take(NameCheck& c, const Json* record) {
    c.kingdom = answer_text(record, "kingdom");
    c.phylum = answer_text(record, "phylum");
    c.class_ = answer_text(record, "class");
    c.order = answer_text(record, "order");
    c.family = answer_text(record, "family");
    c.genus = answer_text(record, "genus");
}

}  // namespace

Result<NameCheck> gbif_name_match(db::Connection* conn, std::string_view name, std::string_view authorship,
                                  std::string_view kingdom) {
    // Name and author travel as one text. The trim removes the space left at the end when no
    // authorship is given.
    const std::string text = utf8_trim(fmt::format("{} {}", name, authorship));
    std::string url = fmt::format("{}/v1/species/match?name={}", kGbifApi, query_param_encode(text));
    if (!kingdom.empty()) url += "&kingdom=" + query_param_encode(kingdom);
    TK_ASSIGN(Json match, ws_cache_get(conn, url, kWsDaysNames));
    // Null is let through and ends as "not found", since it has no matchType; a list or a plain
    // value is reported as a failure.
    if (!match.is_null() && !match.is_object())
        return fail(fmt::format("Jawaban GBIF tidak dikenali: pencocokan nama harus berupa objek, bukan {}",
                                json_type_name(match)));

    NameCheck c;
    c.query = std::string(name);
    c.query_authorship = std::string(authorship);
    c.source = kGbifLabel;
    const std::string match_type = answer_text(&match, "matchType");
    // HIGHERRANK means that only a parent taxon was recognised, which says nothing about the name
    // itself, so it is treated like no match.
    if (match_type.empty() || match_type == "NONE" || match_type == "HIGHERRANK") return name_check_verdict(std::move(c));

    c.found = true;
    c.match_type = utf8_lower(match_type);
    c.matched_name = answer_text(&match, "canonicalName");
    c.status = gbif_status(answer_text(&match, "status"));
    const int64_t usage_key = answer_int(&match, "usageKey").value_or(0);
    // GBIF sends acceptedUsageKey only when the match is not itself accepted. Usage 100 alone
    // gives 100 for both keys; usage 100 with accepted usage 200 sends the later requests to 200.
    const int64_t accepted_key = answer_int(&match, "acceptedUsageKey").value_or(usage_key);

    const std::string species = fmt::format("{}/v1/species/", kGbifApi);
    auto usage = ws_cache_get(conn, fmt::format("{}{}", species, usage_key), kWsDaysNames);
    if (usage) c.matched_authorship = answer_text(&*usage, "authorship");
    // An accepted name is its own accepted usage: one record serves both.
    auto accepted = accepted_key == usage_key ? usage
                                              : ws_cache_get(conn, fmt::format("{}{}", species, accepted_key),
                                                             kWsDaysNames);
    // Rank and classification come from the accepted record, so for a synonym they describe the
    // accepted name. If that record cannot be fetched, these fields stay empty and the match still
    // stands.
    if (accepted) {
        c.accepted_name = answer_text(&*accepted, "canonicalName");
        c.accepted_authorship = answer_text(&*accepted, "authorship");
        c.rank = utf8_lower(answer_text(&*accepted, "rank"));
        classification_take(c, &*accepted);
    }
    c.source_id = std::to_string(accepted_key);
    c.url = fmt::format("{}/species/{}", kGbifWeb, accepted_key);
    // One page is read, so at most 100 synonyms are listed.
    if (auto syns = ws_cache_get(conn, fmt::format("{}{}/synonyms?limit=100", species, accepted_key), kWsDaysNames)) {
        const Json* results = answer_member(&*syns, "results");
        if (results && results->is_array()) {
            for (const auto& r : *results) {
                std::string syn = answer_text(&r, "canonicalName");
                if (!syn.empty()) c.synonyms.push_back(Syn{std::move(syn), answer_text(&r, "authorship")});
            }
        }
    }
    return name_check_verdict(std::move(c));
}

// Returns no Result: a failed request gives the same empty check as a name that WoRMS does not
// know.
NameCheck worms_name_match(db::Connection* conn, std::string_view name, std::string_view authorship) {
    // The encoded %5B%5D is "[]", as the service takes a list of names; here it gets one. With
    // marine_only=false, species from outside the sea are found too.
    const std::string url = fmt::format("{}/rest/AphiaRecordsByMatchNames?scientificnames%5B%5D={}&marine_only=false",
                                        kWormsApi, query_param_encode(name));
    auto answer = ws_cache_get(conn, url, kWsDaysNames);

    NameCheck c;
    c.query = std::string(name);
    c.query_authorship = std::string(authorship);
    c.source = kWormsLabel;
    // The answer holds one inner list for each name asked. With a single name that is [[r1, r2]],
    // and r1, the first record, is used; each level is checked before front() because calling it
    // on an empty list is undefined.
    if (!answer || !answer->is_array() || answer->empty() || !answer->front().is_array() ||
        answer->front().empty())
        return name_check_verdict(std::move(c));

    const Json* record = &answer->front().front();
    c.found = true;
    c.matched_name = answer_text(record, "scientificname");
    c.matched_authorship = answer_text(record, "authority");
    c.match_type = answer_text(record, "match_type");
    const std::string status = answer_text(record, "status");
    // "unaccepted" is the word WoRMS uses where the other services say synonym. Its other statuses
    // are kept as they come.
    c.status = status == "unaccepted" ? "synonym" : status;
    c.accepted_name = answer_text(record, "valid_name");
    c.accepted_authorship = answer_text(record, "valid_authority");
    c.rank = utf8_lower(answer_text(record, "rank"));
    classification_take(c, record);
    // Zero stands for a missing id and stops the synonym request below. For an unaccepted name
    // this is the id of the valid one, so the page and the synonyms belong to the accepted name.
    const int64_t aphia_id = answer_int(record, "valid_AphiaID").value_or(0);
    c.source_id = std::to_string(aphia_id);
    c.url = fmt::format("{}/aphia.php?p=taxdetails&id={}", kWormsWeb, aphia_id);
    if (aphia_id != 0) {
        auto syns = ws_cache_get(conn, fmt::format("{}/rest/AphiaSynonymsByAphiaID/{}", kWormsApi, aphia_id),
                                 kWsDaysNames);
        if (syns && syns->is_array()) {
            for (const auto& s : *syns)
                c.synonyms.push_back(Syn{answer_text(&s, "scientificname"), answer_text(&s, "authority")});
        }
    }
    return name_check_verdict(std::move(c));
}

}  // namespace tk
