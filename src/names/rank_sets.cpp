/*
 * Sorts ranks into groups by exact scans of fixed lists, and turns such a list into a condition
 * for a query text.
 */
#include "names/rank_sets.h"

#include <algorithm>
#include <array>

namespace tk {

bool rank_is_species_level(std::string_view rank) {
    return std::ranges::find(kSpeciesLevelRanks, rank) != kSpeciesLevelRanks.end();
}

bool rank_is_above_genus(std::string_view rank) {
    static constexpr std::array<std::string_view, 27> kAboveGenus{
        "domain",      "superkingdom", "kingdom",    "subkingdom",  "infrakingdom", "superphylum", "phylum",
        "subphylum",   "infraphylum",  "division",   "subdivision", "superclass",   "class",       "subclass",
        "infraclass",  "superorder",   "order",      "suborder",    "infraorder",   "parvorder",   "superfamily",
        "family",      "subfamily",    "supertribe", "tribe",       "subtribe",     "cohort"};
    return std::ranges::find(kAboveGenus, rank) != kAboveGenus.end();
}

// The column text goes in as given, without quotes, so it must already be valid in the query. An
// empty `ranks` leaves nothing between the parentheses.
std::string rank_in_sql(std::string_view column, std::span<const std::string_view> ranks) {
    // The ranks are the fixed ids above, never outside text: quoting them
    // needs no escaping.
    std::string out(column);
    out += " IN (";
    for (size_t i = 0; i < ranks.size(); ++i) {
        // The comma goes before each item but the first: two ranks give ('species','form').
        if (i > 0) out += ',';
        out += '\'';
        out += ranks[i];
        out += '\'';
    }
    out += ')';
    return out;
}

}  // namespace tk
