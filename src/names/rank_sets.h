// The named sets of ranks that queries, checks and outputs select taxa by.
// Each set is written here once; SQL reads it through `rank_in_sql`, the
// interface keeps a copy that a test compares with these lists.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace tk {

// "Species level": the species and the ranks below it that carry their own
// pages, statistics and conservation status. A subvariety is left out: it is
// parsed and written in italics, but counted with no species-level feature.
inline constexpr std::array<std::string_view, 4> kSpeciesLevelRanks{"species", "subspecies", "variety", "form"};

// Ranks whose names have an epithet after the genus, so that a name of one
// word at such a rank has been cut short.
inline constexpr std::array<std::string_view, 5> kEpithetRanks{"species", "subspecies", "variety", "form",
                                                               "subvariety"};

bool rank_is_species_level(std::string_view rank);

// Ranks above the genus. A name of such a rank has no genus and no epithet,
// though its one word reads like a genus; a rank not listed here (the genus,
// what lies below it, or a word the lists do not know) keeps them.
bool rank_is_above_genus(std::string_view rank);

// "{column} IN ('species','subspecies','variety','form')": the condition
// that `column` holds one of `ranks`, for a query text.
std::string rank_in_sql(std::string_view column, std::span<const std::string_view> ranks = kSpeciesLevelRanks);

}  // namespace tk
