#include "names/rank_labels.h"

#include <array>
#include <utility>

namespace tk {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kLabels{{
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

constexpr std::array<std::string_view, 6> kItalic{"genus", "species", "variety", "subspecies", "subvariety", "form"};

}  // namespace

std::string rank_display_label(std::string_view rank) {
    for (const auto& [id, label] : kLabels)
        if (id == rank) return std::string(label);
    return std::string(rank);
}

bool rank_is_italic(std::string_view rank) {
    for (auto id : kItalic)
        if (id == rank) return true;
    return false;
}

}  // namespace tk
