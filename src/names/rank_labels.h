// How a taxon's rank is named and styled in every output: the documents,
// the species pages and the messages of the name check.
#pragma once

#include <string>
#include <string_view>

namespace tk {

// The Indonesian label of an English rank id ("species" gives "Spesies");
// any other id, matched exactly, is its own label.
std::string rank_display_label(std::string_view rank);

// Whether names of the rank are set in italics (genus and below).
bool rank_is_italic(std::string_view rank);

}  // namespace tk
