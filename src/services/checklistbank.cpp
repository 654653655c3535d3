/*
 * Fills a NameCheck for one scientific name from a ChecklistBank dataset, or from POWO with
 * ChecklistBank as the fallback. The match answer decides whether the name was found and yields
 * status, classification and an id; that id then drives two further requests for page, remarks and
 * synonyms. The POWO search reads most fields from its own hit and borrows synonyms and
 * distribution from a ChecklistBank match of the accepted name. Results go through
 * name_check_verdict last, once their fields are filled.
 */
#include "services/checklistbank.h"

#include <fmt/format.h>

#include "lib/unicode.h"
#include "names/scientific_name.h"
#include "services/answer_fields.h"
#include "services/http_client.h"
#include "services/name_verdict.h"
#include "services/service_hosts.h"
#include "services/ws_cache.h"

namespace tk {

namespace {

// Points at the field of `c` that holds this rank, so the caller can write through it. Ranks
// without a field, such as "subfamily", give null and are skipped.
std::string* classification_slot(NameCheck& c, const std::string& rank) {
    if (rank == "kingdom") return &c.kingdom;
    if (rank == "phylum") return &c.phylum;
    if (rank == "class") return &c.class_;
    if (rank == "order") return &c.order;
    if (rank == "family") return &c.family;
    if (rank == "genus") return &c.genus;
    return nullptr;
}

// Folds the service's finer statuses into the few the code below compares with: "misapplied"
// becomes "synonym", an empty text "unknown". A status not listed passes through unchanged.
std::string usage_status(const std::string& status) {
    if (status == "accepted" || status == "provisionally accepted") return "accepted";
    if (status == "synonym" || status == "misapplied" || status == "ambiguous synonym") return "synonym";
    if (status.empty()) return "unknown";
    return status;
}

// The texts sit one level down, in the entry's "name" object. When that is missing, both reads
// give empty text and the entry is dropped.
void synonym_append(NameCheck& c, const Json& entry) {
    const Json* name = answer_member(&entry, "name");
    std::string text = answer_text(name, "scientificName");
    if (text.empty()) return;
    c.synonyms.push_back(Syn{std::move(text), answer_text(name, "authorship")});
}

// Flat lists of name objects, or lists of groups of them. Misapplied names
// are never synonyms, whichever of the two forms carries them.
void synonyms_read(NameCheck& c, const Json& answer) {
    for (const char* key : {"homotypic", "heterotypic"}) {
        const Json* list = answer_member(&answer, key);
        if (!list || !list->is_array()) continue;
        for (const auto& item : *list) {
            // Both forms end in one flat list: [[a, b], [c]] and [a, b, c] each add a, b, c in
            // that order.
            if (item.is_array()) {
                for (const auto& entry : item) synonym_append(c, entry);
            } else {
                synonym_append(c, item);
            }
        }
    }
}

void name_usage_read(NameCheck& c, const Json& answer) {
    // Assigns even when the answer lacks the key, so a default for the page address can only be
    // set after this call.
    c.url = answer_text(&answer, "link");
    c.distribution = answer_text(&answer, "remarks");
    const Json* ids = answer_member(answer_member(&answer, "name"), "identifier");
    if (!ids || !ids->is_array()) return;
    for (const auto& id : *ids) {
        if (!id.is_string()) continue;
        const std::string& text = id.get_ref<const std::string&>();
        // The prefix is five characters long, so "ipni:123-1" gives "123-1". The loop goes on
        // after a hit: of several such identifiers the last one stays.
        if (text.size() > 4 && text.starts_with("ipni:")) c.ipni_id = text.substr(5);
    }
}

}  // namespace

Result<NameCheck> checklistbank_name_match(db::Connection* conn, std::string_view dataset, std::string_view label,
                                           std::string_view name, std::string_view authorship,
                                           std::string_view rank) {
    const std::string base = fmt::format("{}/dataset/{}", kChecklistBankApi, url_path_segment(dataset));
    std::string url = fmt::format("{}/match/nameusage?q={}", base, query_param_encode(name));
    if (!authorship.empty()) url += "&authorship=" + query_param_encode(authorship);
    if (!rank.empty()) url += "&rank=" + query_param_encode(rank);
    TK_ASSIGN(Json answer, ws_cache_get(conn, url, kWsDaysNames));
    // A null answer passes and ends as "not found" below. Another type, such as a list, fails
    // instead, so an unknown answer is not mistaken for a name without a match.
    if (!answer.is_null() && !answer.is_object())
        return fail(fmt::format("Jawaban ChecklistBank tidak dikenali: pencocokan nama harus berupa objek, bukan {}",
                                json_type_name(answer)));

    NameCheck c;
    c.query = std::string(name);
    c.query_authorship = std::string(authorship);
    c.source = std::string(label);
    const Json* usage = answer_member(&answer, "usage");
    // A match flag without a usage object counts as not found too. The query and source are set
    // before this, so even an empty result says what was asked and where.
    if (!answer_true(&answer, "match") || !usage || !usage->is_object()) return name_check_verdict(std::move(c));

    c.found = true;
    c.match_type = answer_text(&answer, "type");
    c.matched_name = answer_text(usage, "name");
    c.matched_authorship = answer_text(usage, "authorship");
    c.rank = answer_text(usage, "rank");
    std::string id = answer_text(usage, "id");
    c.status = usage_status(answer_text(usage, "status"));

    const Json* classification = answer_member(usage, "classification");
    const bool has_classification = classification && classification->is_array() && !classification->empty();
    // For a synonym the first classification entry is read as its accepted name, and the id moves
    // to that entry, so the follow-ups below ask about the accepted name. Without a classification
    // the accepted name stays empty and the id remains the synonym's own.
    if (c.status == "synonym") {
        if (has_classification) {
            const Json& accepted = classification->front();
            c.accepted_name = answer_text(&accepted, "name");
            c.accepted_authorship = answer_text(&accepted, "authorship");
            id = answer_text(&accepted, "id");
        }
    } else {
        // Each status other than "synonym", "unknown" included, makes the matched name its own
        // accepted name.
        c.accepted_name = c.matched_name;
        c.accepted_authorship = c.matched_authorship;
    }
    if (has_classification) {
        for (const auto& entry : *classification) {
            if (std::string* slot = classification_slot(c, answer_text(&entry, "rank"))) *slot = answer_text(&entry, "name");
        }
    }
    // This dataset holds only vascular plants, so the kingdom is known even when the
    // classification does not list it. A kingdom that was given is kept.
    if (dataset == kWcvpDataset && c.kingdom.empty()) c.kingdom = "Plantae";
    c.source_id = id;

    // The follow-ups need an id to ask about; without one there is nothing
    // more to learn.
    if (!id.empty()) {
        const std::string segment = url_path_segment(id);
        if (auto usage_answer = ws_cache_get(conn, fmt::format("{}/nameusage/{}", base, segment), kWsDaysNames))
            name_usage_read(c, *usage_answer);
        // Must come after name_usage_read, which overwrites the address; here it fills in only
        // when the record gave no link or could not be fetched.
        if (dataset == kColDataset && c.url.empty()) c.url = fmt::format("{}/data/taxon/{}", kColWeb, segment);
        if (auto syn_answer = ws_cache_get(conn, fmt::format("{}/taxon/{}/synonyms", base, segment), kWsDaysNames))
            synonyms_read(c, *syn_answer);
    }
    return name_check_verdict(std::move(c));
}

Result<NameCheck> powo_name_search(db::Connection* conn, std::string_view name, std::string_view authorship,
                                   std::string_view rank) {
    const std::string url = fmt::format("{}/api/2/search?q={}", kPowoApi, query_param_encode(name));
    auto answer = ws_cache_get(conn, url, kWsDaysNames);
    // Points into `answer`, which therefore has to live until the last field is read from the hit.
    const Json* hit = nullptr;
    if (answer) {
        // Both sides go through name_compare_key, so the comparison is between normalised keys and
        // not the raw spellings. The first result with an equal key wins; authorship and rank play
        // no part in the choice.
        const std::string wanted = name_compare_key(name);
        const Json* results = answer_member(&*answer, "results");
        if (results && results->is_array()) {
            for (const auto& r : *results) {
                if (name_compare_key(answer_text(&r, "name")) == wanted) {
                    hit = &r;
                    break;
                }
            }
        }
    }
    // Reached after a failed request as well as after a search without a hit. Authorship and rank,
    // unused so far, are passed on to narrow this match.
    if (!hit) return checklistbank_name_match(conn, kWcvpDataset, kWcvpLabel, name, authorship, rank);

    NameCheck c;
    c.query = std::string(name);
    c.query_authorship = std::string(authorship);
    c.source = kPowoLabel;
    c.found = true;
    c.matched_name = answer_text(hit, "name");
    c.matched_authorship = answer_text(hit, "author");
    c.family = answer_text(hit, "family");
    c.kingdom = answer_text(hit, "kingdom");
    c.rank = utf8_lower(answer_text(hit, "rank"));
    std::string fq_id = answer_text(hit, "fqId");
    const Json* synonym_of = answer_member(hit, "synonymOf");
    // The accepted flag is tested first, so it outweighs a synonymOf object in the same result.
    // With neither, the status is "unknown" and the accepted name stays empty.
    if (answer_true(hit, "accepted")) {
        c.status = "accepted";
        c.accepted_name = c.matched_name;
        c.accepted_authorship = c.matched_authorship;
    } else if (synonym_of && synonym_of->is_object()) {
        c.status = "synonym";
        c.accepted_name = answer_text(synonym_of, "name");
        c.accepted_authorship = answer_text(synonym_of, "author");
        // From here on the page address and the IPNI id describe the accepted name, while
        // matched_name still holds the synonym that was found.
        fq_id = answer_text(synonym_of, "fqId");
    } else {
        c.status = "unknown";
    }
    c.url = fmt::format("{}/taxon/{}", kPowoWeb, url_path_segment(fq_id));
    // The IPNI id is the part after the last colon: "ipni:names:123-1" gives "123-1". An id
    // without a colon is taken whole.
    const auto colon = fq_id.rfind(':');
    c.ipni_id = colon == std::string::npos ? fq_id : fq_id.substr(colon + 1);
    // The genus is the first word of the accepted name: "Quercus robur" gives "Quercus". A single
    // word is taken whole, and an empty name gives an empty genus.
    c.genus = c.accepted_name.substr(0, c.accepted_name.find(' '));

    // The vascular-plant checklist knows the synonyms and the distribution
    // remark of the accepted name; an unknown status has no name to ask for.
    if (!c.accepted_name.empty()) {
        // Only two lists of facts are taken over; status, names and ids stay as POWO gave them. If
        // this look-up fails, the POWO result is still returned, without synonyms and
        // distribution.
        if (auto wcvp = checklistbank_name_match(conn, kWcvpDataset, kPowoLabel, c.accepted_name, "", "")) {
            c.synonyms = std::move(wcvp->synonyms);
            c.distribution = std::move(wcvp->distribution);
        }
    }
    return name_check_verdict(std::move(c));
}

}  // namespace tk
