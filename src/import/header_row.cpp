#include "import/header_row.h"

#include <cctype>

#include "lib/unicode.h"
#include "names/rank_sets.h"
#include "names/scientific_name.h"

namespace tk {

namespace {

// Digits with at most one decimal point or comma and an optional sign:
// "12", "-7,25", "106.8".
bool reads_as_number(std::string_view s) {
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) s.remove_prefix(1);
    bool digit = false, point = false;
    for (char c : s) {
        if (c >= '0' && c <= '9') digit = true;
        else if ((c == '.' || c == ',') && !point) point = true;
        else return false;
    }
    return digit;
}

// "Genus epithet" as names are written: a capital, then small letters only
// in the epithet.
bool reads_as_species_name(const std::string& s) {
    const ParsedName p = scientific_name_parse(s);
    if (p.specific_epithet.empty() || !rank_is_species_level(p.rank)) return false;
    if (p.genus.empty() || !std::isupper(static_cast<unsigned char>(p.genus.front()))) return false;
    for (char c : p.specific_epithet)
        if (!(std::islower(static_cast<unsigned char>(c)) || c == '-')) return false;
    return true;
}

}  // namespace

bool header_row_is_data(const std::vector<std::string>& cells) {
    for (const auto& cell : cells) {
        const std::string text = utf8_trim(cell);
        if (text.empty()) continue;
        if (reads_as_number(text) || reads_as_species_name(text)) return true;
    }
    return false;
}

}  // namespace tk
