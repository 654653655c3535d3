/*
 * Both functions scan a short constant array and compare exactly, so an id in another letter case
 * matches nothing.
 */
#include "names/rank_labels.h"

#include <algorithm>

namespace tk {

std::string rank_display_label(std::string_view rank) {
    for (const auto& [id, label] : kRankLabels)
        if (id == rank) return std::string(label);
    return std::string(rank);
}

bool rank_is_italic(std::string_view rank) { return std::ranges::find(kItalicRanks, rank) != kItalicRanks.end(); }

}  // namespace tk
