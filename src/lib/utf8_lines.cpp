/*
 * Checks UTF-8 across pieces: add joins the held-back tail to the new piece, check judges the
 * complete part, and finish judges what remains. After the first fault, further input is ignored.
 */
#include "lib/utf8_lines.h"

#include <algorithm>

#include "lib/unicode.h"

namespace tk {

void Utf8LineCheck::check(std::string_view complete) {
    if (bad_line_ != 0) return;
    if (size_t bad = utf8_invalid_at(complete); bad != std::string_view::npos) {
        bad_line_ = lines_before_ + 1 + static_cast<size_t>(std::count(complete.begin(), complete.begin() + bad, '\n'));
        return;
    }
    lines_before_ += static_cast<size_t>(std::count(complete.begin(), complete.end(), '\n'));
}

void Utf8LineCheck::add(std::string_view piece) {
    if (bad_line_ != 0) return;
    std::string joined;
    if (!carry_.empty()) {
        joined = carry_;
        joined.append(piece);
        piece = joined;
    }
    // The last character may go on in the next piece.
    size_t cut = piece.size();
    // For a piece ending in E2 82, k = 2 finds a lead byte that needs three bytes, so both wait in
    // carry_.
    for (size_t k = 1; k <= 3 && k <= piece.size(); ++k) {
        const auto b = static_cast<unsigned char>(piece[piece.size() - k]);
        if ((b & 0xC0) == 0x80) continue;
        const size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        if (k < len) cut = piece.size() - k;
        break;
    }
    check(piece.substr(0, cut));
    carry_.assign(piece.substr(cut));
}

bool Utf8LineCheck::finish() {
    // A character still cut short here can no longer be completed, so it counts as a fault.
    check(carry_);
    carry_.clear();
    return bad_line_ == 0;
}

}  // namespace tk
