/*
 * Judges a cell by its first character, sparing signed numbers, and adds or strips the guarding
 * apostrophe. Both directions use the same test, so unguarding strips only what guarding could
 * have added.
 */
#include "lib/csv_guard.h"

#include <algorithm>

namespace tk {

namespace {

// One decimal number: a sign, digits with at most one point, an exponent.
bool number_token(std::string_view t) {
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t digits = 0, points = 0;
    for (; i < t.size(); ++i) {
        if (t[i] >= '0' && t[i] <= '9') ++digits;
        else if (t[i] == '.' && ++points == 1) continue;
        else break;
    }
    // A second point ends the loop with points at 2, so "1.2.3" is refused here, as is a lone
    // sign.
    if (digits == 0 || points > 1) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        const size_t from = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
        if (i == from) return false;
    }
    return i == t.size();
}

// Numbers separated by blanks, commas or semicolons ("-6.2, 106.8", a
// decimal comma "-6,5"): what numbers and coordinates look like. A
// spreadsheet runs none of these.
bool numbers_only(std::string_view cell) {
    bool any = false;
    for (size_t i = 0; i <= cell.size();) {
        // After the last separator the search gives npos, which min turns into the cell's size; i
        // then becomes size + 1 and the loop ends.
        const size_t end = std::min(cell.find_first_of(" ,;", i), cell.size());
        const std::string_view token = cell.substr(i, end - i);
        if (!token.empty()) {
            if (!number_token(token)) return false;
            any = true;
        }
        i = end + 1;
    }
    return any;
}

}  // namespace

bool csv_cell_is_formula(std::string_view cell) {
    if (cell.empty()) return false;
    switch (cell.front()) {
        case '=':
        case '@':
        case '\t':
        case '\r': return true;
        case '+':
        // "-6,5" splits into "-6" and "5" and passes as numbers; "-A1" does not, so it counts as a
        // formula.
        case '-': return !numbers_only(cell);
        default: return false;
    }
}

std::string csv_cell_safe(std::string_view cell) {
    if (!csv_cell_is_formula(cell)) return std::string(cell);
    return "'" + std::string(cell);
}

std::string_view csv_cell_unguard(std::string_view cell) {
    if (cell.size() < 2 || cell[0] != '\'') return cell;
    const std::string_view rest = cell.substr(1);
    const char c = rest[0];
    // Tab and carriage return are absent here, so cells guarded for those keep their apostrophe.
    // So does "'-5", since "-5" is never guarded.
    if ((c == '=' || c == '+' || c == '-' || c == '@') && csv_cell_is_formula(rest)) return rest;
    return cell;
}

}  // namespace tk
