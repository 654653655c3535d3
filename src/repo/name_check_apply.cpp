#include "repo/name_check_apply.h"

#include <fmt/format.h>

#include "db/change_log.h"
#include "html/html_text.h"
#include "names/scientific_name.h"
#include "repo/records.h"
#include "repo/search_terms.h"
#include "repo/taxon_extras.h"
#include "repo/taxon_reads.h"
#include "repo/taxon_writes.h"

namespace tk {

namespace {

Status add_synonym(db::Connection& conn, int64_t taxon_id, std::string name, std::string authorship,
                   std::string source) {
    AltName a;
    a.taxon_id = taxon_id;
    a.name = std::move(name);
    a.name_type = "synonym";
    a.authorship = std::move(authorship);
    a.source = std::move(source);
    // An existing name of the same type is kept as it is (the upsert gives 0).
    TK_TRY(alt_name_upsert(conn, std::move(a)));
    return {};
}

bool blank(const std::string& s) { return split_white(s).empty(); }

// A stored name is the accepted one when it is written alike, or when it
// holds no authorship and only what its canonical form leaves out (a
// subgenus: "Aedes (Stegomyia) aegypti" is "Aedes aegypti").
bool same_name(const std::string& stored, const std::string& accepted) {
    const std::string key = name_compare_key(accepted);
    if (name_compare_key(stored) == key) return true;
    auto [name, authorship] = name_authorship_split(stored);
    return blank(authorship) && name_compare_key(name) == key;
}

}  // namespace

Status name_check_apply(db::Connection& conn, const NameCheck& check, const ApplyOptions& opt) {
    if (check.taxon_id == 0) return {};
    TK_ASSIGN(Taxon t, taxon_load(conn, check.taxon_id));
    const Taxon stored = t;
    const std::string old_name = t.scientific_name;
    const std::string old_authorship = t.authorship;

    if (check.found) {
        bool renamed = false;
        if (opt.rename && !check.accepted_name.empty()) {
            auto [name_part, authorship_part] = name_authorship_split(old_name);
            const size_t accepted_words = split_white(check.accepted_name).size();
            const size_t old_words = split_white(name_part).size();
            // A name of two or more words never shrinks to one word.
            const bool too_short = accepted_words < std::min<size_t>(old_words, 2);
            const bool same = same_name(old_name, check.accepted_name);
            if (!too_short && !same) {
                if (name_compare_key(name_part) != name_compare_key(check.accepted_name)) {
                    TK_TRY(add_synonym(conn, t.id, name_part, blank(old_authorship) ? authorship_part : old_authorship,
                                       fmt::format("{} (nama sebelumnya)", check.source)));
                }
                t.scientific_name = check.accepted_name;
                t.authorship = check.accepted_authorship;
                // Emptied so that the update's normalisation fills them from the new name.
                t.genus.clear();
                t.specific_epithet.clear();
                t.infraspecific_epithet.clear();
                // An accepted name in another genus takes the taxon there,
                // as a rename in the editor does.
                TK_TRY(taxon_parent_follow_genus(conn, t, stored));
                renamed = true;
            }
        }
        if (!renamed && opt.fix_authorship && !check.accepted_authorship.empty() &&
            same_name(t.scientific_name, check.accepted_name)) {
            t.authorship = check.accepted_authorship;
        }
        if (opt.fill_classification) {
            const std::pair<std::string*, const std::string*> ranks[] = {
                {&t.kingdom, &check.kingdom}, {&t.phylum, &check.phylum}, {&t.class_, &check.class_},
                {&t.order, &check.order},     {&t.family, &check.family},
            };
            for (auto [mine, theirs] : ranks)
                if (!theirs->empty() && (opt.overwrite_classification || mine->empty())) *mine = *theirs;
        }
        if (check.source == kGbifLabel) {
            t.gbif_key = check.source_id;
        } else if (check.source == kWormsLabel) {
            t.worms_id = check.source_id;
        } else if (check.source == kColLabel) {
            t.col_id = check.source_id;
        } else if (!check.ipni_id.empty()) {
            t.ipni_id = check.ipni_id;
            t.powo_id = fmt::format("urn:lsid:{}:names:{}", kIpniLsidAuthority, check.ipni_id);
        }
        if (opt.add_synonyms) {
            const std::string current = name_compare_key(t.scientific_name);
            for (const auto& syn : check.synonyms) {
                if (name_compare_key(syn.name) == current) continue;
                TK_TRY(add_synonym(conn, t.id, syn.name, syn.authorship, check.source));
            }
        }
    }

    std::string outcome;
    if (!check.found) {
        outcome = "unknown";
    } else if (check.status == "synonym") {
        outcome = opt.rename ? "changed" : "synonym";
    } else {
        outcome = check.verdict == "update" && (opt.rename || opt.fix_authorship) ? "changed" : "valid";
    }

    // Also when nothing changed: the update moves updated_at and logs the edit.
    TK_TRY(taxon_record_update(conn, t, false));
    TK_TRY(taxon_load(conn, check.taxon_id));

    TK_ASSIGN(auto st, conn.prepare("UPDATE taxon SET name_check_status = ?2, name_check_source = ?3, "
                                    "name_checked_at = datetime('now') WHERE id = ?1"));
    st.bind(1, check.taxon_id).bind(2, outcome == "changed" ? std::string("valid") : outcome).bind(3, check.source);
    TK_TRY(st.run());

    if (outcome == "changed") {
        TK_TRY(change_log_add(conn, log_action::kNameCheck, log_entity::kTaxon, check.taxon_id,
                       fmt::format("{} → {} ({})", old_name, check.accepted_name, check.source)));
    }
    return {};
}

}  // namespace tk
