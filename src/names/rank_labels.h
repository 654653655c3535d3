// How a taxon's rank is named and styled in every output: the documents,
// the species pages and the messages of the name check. The interface keeps
// copies of both lists for its own screens; a test holds them to these.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace tk {

// The ranks people choose from, top down, with their Indonesian labels.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kRankLabels{{
    {"kingdom", "Kerajaan"},
    {"phylum", "Filum/Divisi"},
    {"class", "Kelas"},
    {"order", "Ordo"},
    {"family", "Famili"},
    {"subfamily", "Subfamili"},
    {"tribe", "Tribus"},
    {"genus", "Genus"},
    {"species", "Spesies"},
    {"subspecies", "Subspesies"},
    {"variety", "Varietas"},
    {"form", "Forma"},
}};

// The genus and the ranks below it, whose names are set in italics.
inline constexpr std::array<std::string_view, 6> kItalicRanks{"genus",   "species", "subspecies",
                                                              "variety", "form",    "subvariety"};

// The Indonesian label of an English rank id ("species" gives "Spesies");
// any other id, matched exactly, is its own label.
std::string rank_display_label(std::string_view rank);

// Whether names of the rank are set in italics (genus and below).
bool rank_is_italic(std::string_view rank);

}  // namespace tk
