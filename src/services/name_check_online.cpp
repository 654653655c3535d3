/*
 * Runs one name through a look-up service and always hands back a NameCheck. The query is split
 * into name and authorship, a service is chosen by the caller's word or by kingdom and
 * preferences, and its answer is then tested for a match that is too coarse. Errors from the
 * services end up in the verdict and error fields, so callers need no separate failure path.
 */
#include "services/name_check_online.h"

#include <fmt/format.h>

#include "names/rank_labels.h"
#include "html/html_text.h"
#include "lib/prefs.h"
#include "lib/unicode.h"
#include "services/checklistbank.h"
#include "services/gbif_worms.h"
#include "services/name_verdict.h"

namespace tk {

namespace {

enum class Service { col, worms, powo, gbif };

// Only these ranks narrow a look-up; others would make the services miss.
std::string rank_passed_on(std::string_view rank) {
    for (const char* r : {"species", "subspecies", "variety", "form", "genus", "family"})
        if (rank == r) return std::string(rank);
    return {};
}

// The services take different hints: rank reaches only Catalogue of Life and POWO, kingdom only
// GBIF, and WoRMS gets neither. The gbif case leaves the switch so that the function ends in a
// return on every path.
Result<NameCheck> look_up(db::Connection* conn, Service s, const std::string& name, const std::string& authorship,
                          const std::string& rank, std::string_view kingdom) {
    switch (s) {
        case Service::col:
            return checklistbank_name_match(conn, kColDataset, kColLabel, name, authorship, rank);
        case Service::worms:
            return worms_name_match(conn, name, authorship);
        case Service::powo:
            return powo_name_search(conn, name, authorship, rank);
        case Service::gbif:
            break;
    }
    return gbif_name_match(conn, name, authorship, kingdom);
}

std::optional<Service> explicit_service(std::string_view source) {
    if (source == "col") return Service::col;
    if (source == "worms") return Service::worms;
    if (source == "powo") return Service::powo;
    if (source == "gbif") return Service::gbif;
    return std::nullopt;
}

// Unlike explicit_service this always gives an answer: any other preference text, an empty one
// included, means POWO.
Service preferred_service(const std::string& pref) {
    if (pref == "col") return Service::col;
    if (pref == "gbif") return Service::gbif;
    if (pref == "worms") return Service::worms;
    return Service::powo;
}

// Counts runs of characters between ASCII blanks, so "Aus  bus" with two spaces is still 2 and an
// empty text is 0.
size_t word_count(std::string_view text) {
    size_t words = 0;
    bool in_word = false;
    for (char ch : text) {
        const bool blank = ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v';
        if (!blank && !in_word) ++words;
        in_word = !blank;
    }
    return words;
}

}  // namespace

// Stricter than name_check_online, which treats an unknown word as "auto"; a mistyped source goes
// unnoticed unless this is called first.
Status name_check_source_check(std::string_view source) {
    if (source == "auto" || explicit_service(source)) return {};
    return fail(fmt::format("Sumber cek nama \"{}\" tidak dikenal; pilih auto, powo, gbif, worms atau col", source));
}

NameCheck name_check_online(db::Connection* conn, std::string_view source, std::string_view query,
                            std::string_view authorship, std::string_view rank, std::string_view kingdom) {
    auto [name, split_authorship] = name_authorship_split(query);
    const std::string author =
        utf8_trim(authorship).empty() ? split_authorship : name_text_clean(authorship);
    const std::string narrowed = rank_passed_on(rank);

    // A placeholder only, as a Result needs some value; both branches below overwrite it.
    Result<NameCheck> outcome = fail("");
    // A service asked for by name gets no fall-back: its failure or "not found" is the final
    // answer.
    if (auto chosen = explicit_service(source)) {
        outcome = look_up(conn, *chosen, name, author, narrowed, kingdom);
    } else {
        const Prefs prefs = prefs_load();
        // A missing kingdom counts as plants, so it follows the plant preference.
        const std::string k = utf8_lower(kingdom);
        const bool plants = k.empty() || k == "plantae" || k == "plants" || k == "tumbuhan";
        const std::string& pref = plants ? prefs.nameSourcePlants : prefs.nameSourceAnimals;
        outcome = look_up(conn, preferred_service(pref), name, author, narrowed, kingdom);
        // GBIF is asked again after its own failure (a passing outage), but
        // its "not found" is final.
        if (!outcome || (!outcome->found && pref != "gbif")) outcome = gbif_name_match(conn, name, author, kingdom);
    }

    if (!outcome) {
        NameCheck c;
        c.query = name;
        c.query_authorship = author;
        // Holds the word the caller asked with, which can be "auto", because no service has
        // answered.
        c.source = std::string(source);
        c.verdict = "error";
        c.error = outcome.error().text();
        return c;
    }

    NameCheck c = std::move(*outcome);
    if (c.found) {
        const std::string& target = c.accepted_name.empty() ? c.matched_name : c.accepted_name;
        // A query of two or more words matched to a single word means the service only knew the
        // genus or something higher. "Aus bus" answered with "Aus" is refused, while the query
        // "Aus" with the same answer passes.
        if (word_count(c.query) >= 2 && word_count(target) <= 1) {
            const std::string rank_word = c.rank.empty() ? "lebih tinggi" : utf8_lower(rank_display_label(c.rank));
            std::string message = fmt::format("Hanya cocok di tingkat {} ({}); nama ini tidak ditemukan di {}",
                                              rank_word, target, c.source);
            NameCheck refused;
            refused.taxon_id = c.taxon_id;
            refused.query = c.query;
            refused.query_authorship = c.query_authorship;
            refused.source = c.source;
            // The coarse match's names, key and classification are left out of `refused`, so
            // nobody can apply them to the taxon. The verdict must be set before differences is
            // assigned, because name_check_verdict appends its general message and the assignment
            // replaces it with the precise one.
            refused = name_check_verdict(std::move(refused));
            refused.differences = {std::move(message)};
            return refused;
        }
    }
    return c;
}

}  // namespace tk
