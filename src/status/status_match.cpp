/*
 * Looks one taxon up under its scientific name and its other known names, first in the
 * protected-species list and then in the CITES listings, and stores the outcome as its status row.
 * Both look-ups walk the same ordered candidate list, starting with exact names and turning to
 * wider ones when no candidate hits. The data copy is taken once, so both results and the stored
 * version come from the same document. The IUCN category comes from the caller's look-up outcome
 * and is written in the same transaction as the row.
 */
#include "status/status_match.h"

#include <fmt/format.h>

#include "db/change_log.h"
#include "lib/unicode.h"
#include "repo/search_terms.h"
#include "repo/taxon_reads.h"
#include "repo/taxon_status_writes.h"
#include "status/status_data.h"

namespace tk {

namespace {

// "genus species" of a name of more than two words, else none.
std::optional<std::string> binomial_of(std::string_view name) {
    // Names of two words give none because the exact pass has already tried them: "Panthera tigris
    // sumatrae" yields "Panthera tigris", "Panthera tigris" yields nothing.
    auto words = split_white(name);
    if (words.size() <= 2) return std::nullopt;
    return words[0] + " " + words[1];
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += sep;
        out += p;
    }
    return out;
}

const P106Entry* p106_at(const StatusData& d, std::string_view name) {
    // The position is used without a range check, since status_data_parse refuses a document whose
    // index points past the list.
    auto it = d.p106_indeks.find(status_name_key(name));
    return it == d.p106_indeks.end() ? nullptr : &d.p106[it->second];
}

const CitesListing* cites_at(const StatusData& d, const std::string& key) {
    auto it = d.cites.find(key);
    return it == d.cites.end() ? nullptr : &it->second;
}

void p106_match(const StatusData& d, const std::vector<std::string>& candidates, TaxonStatus& s) {
    const P106Entry* hit = nullptr;
    // Every candidate is tried in full before any is shortened, so a synonym listed exactly wins
    // over the binomial of the scientific name.
    for (const auto& c : candidates) {
        if ((hit = p106_at(d, c))) {
            s.p106_via = c;
            break;
        }
    }
    if (!hit) {
        for (const auto& c : candidates) {
            auto binomial = binomial_of(c);
            if (binomial && (hit = p106_at(d, *binomial))) {
                s.p106_via = *binomial;
                break;
            }
        }
    }
    if (!hit) return;
    s.p106_no = hit->no;
    s.p106_name = hit->nama;
    s.p106_local = hit->nama_indonesia;
}

void cites_match(const StatusData& d, const std::vector<std::string>& candidates, std::string_view family,
                 TaxonStatus& s) {
    // Each pass runs only while `hit` is null, from narrowest to widest. For "Panthera leo
    // persica" in Felidae the keys are "panthera leo persica", "panthera leo", "panthera spp." and
    // "felidae spp."; `via` records which pass hit.
    const CitesListing* hit = nullptr;
    const char* via = "";
    for (const auto& c : candidates)
        if ((hit = cites_at(d, status_name_key(c)))) {
            via = "spesies";
            break;
        }
    if (!hit)
        for (const auto& c : candidates)
            if (auto binomial = binomial_of(c); binomial && (hit = cites_at(d, status_name_key(*binomial)))) {
                via = "spesies induk";
                break;
            }
    if (!hit)
        for (const auto& c : candidates) {
            auto words = split_white(c);
            if (!words.empty() && (hit = cites_at(d, utf8_lower(words[0]) + " spp."))) {
                via = "genus";
                break;
            }
        }
    if (!hit) {
        const std::string fam = utf8_trim(family);
        if (!fam.empty() && (hit = cites_at(d, status_name_key(fam) + " spp."))) via = "famili";
    }
    if (!hit) return;
    // Appendices "I" and "II" are stored as "I/II".
    s.cites_appendix = join(hit->semua, "/");
    s.cites_name = hit->nama;
    s.cites_via = via;
}

}  // namespace

std::string status_name_key(std::string_view text) { return utf8_lower(join(split_white(text), " ")); }

Result<StatusMatchResult> taxon_status_match(db::Connection& conn, const Taxon& taxon, const IucnOutcome& outcome) {
    const std::shared_ptr<const StatusData> data = status_data_current();
    const IucnFound* found = std::get_if<IucnFound>(&outcome);

    std::vector<std::string> candidates{taxon.scientific_name};
    TK_ASSIGN(auto others, taxon_status_candidate_names(conn, taxon.id));
    candidates.insert(candidates.end(), others.begin(), others.end());
    if (found && !found->matched_name.empty()) {
        const std::string key = status_name_key(found->matched_name);
        bool known = false;
        // Keys are compared, not spellings, so a name differing only in case or spacing is not
        // added twice. Coming last, the backbone's name decides a pass only when the taxon's own
        // names miss in it.
        for (const auto& c : candidates) known = known || status_name_key(c) == key;
        if (!known) candidates.push_back(found->matched_name);
    }

    TaxonStatus s;
    p106_match(*data, candidates, s);
    cites_match(*data, candidates, taxon.family, s);
    s.data_version = data->meta.versi;

    std::optional<std::string> category;
    // "NE" does not replace a category the taxon already has: with "VU" stored, `category` stays
    // empty and the taxon's category is left alone.
    if (found && found->category && !(*found->category == "NE" && !taxon.iucn_category.empty()))
        category = found->category;

    StatusMatchResult out;
    out.lookup_failed = std::holds_alternative<IucnFailed>(outcome);
    TK_TRY(db::with_transaction(conn, [&]() -> Status {
        if (category) {
            s.iucn_source = "GBIF";
            if (*category != taxon.iucn_category) {
                TK_TRY(taxon_iucn_category_set(conn, taxon.id, *category));
                const std::string old = taxon.iucn_category.empty() ? "—" : taxon.iucn_category;
                // The journal entry is a courtesy: the category stands without it.
                (void)change_log_add(conn, log_action::kEdit, log_entity::kTaxon, taxon.id,
                                     fmt::format("{}: IUCN {} → {}", taxon.scientific_name, old, *category));
            }
        } else {
            // `s` is built afresh on each run, so the earlier source must be carried over before
            // the upsert, or the kept category would be written without it.
            TK_ASSIGN(auto previous, taxon_status_load(conn, taxon.id));
            if (previous) s.iucn_source = previous->iucn_source;
        }
        TK_TRY(taxon_status_upsert(conn, taxon.id, s));
        TK_ASSIGN(auto stored, taxon_status_load(conn, taxon.id));
        if (!stored) return fail("Status konservasi tidak tersimpan");
        out.status = std::move(*stored);
        return {};
    }));
    // Moved only now, because the transaction body still reads `category`.
    out.iucn_category = std::move(category);
    return out;
}

OrderedJson status_match_to_json(const StatusMatchResult& r) { return record_to_json(r); }

}  // namespace tk
