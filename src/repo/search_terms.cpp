/*
 * Turns UTF-8 text into code points, search terms and full-text queries, and finds folded terms
 * inside a text. A query is made by cutting the text with split_white, then quoting the terms with
 * fts_quote_terms, which fts_column_query also uses. FoldedText decodes with chars_collect and
 * keeps two parallel arrays, the folded code points and the index each came from. Its spans count
 * code points of original(), not bytes, so a piece is cut there and encoded with utf8_from_chars.
 */
#include "repo/search_terms.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace tk {

std::vector<char32_t> chars_collect(std::string_view text) {
    std::vector<char32_t> out;
    // A code point takes at least one byte, so the byte count is enough room.
    out.reserve(text.size());
    auto* s = reinterpret_cast<const uint8_t*>(text.data());
    auto n = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < n;) {
        UChar32 c;
        U8_NEXT(s, i, n, c);
        // U8_NEXT moves i forward itself and gives a negative value for malformed bytes; these
        // become U+FFFD, so bad input still yields a text.
        out.push_back(c < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(c));
    }
    return out;
}

std::string utf8_from_chars(const char32_t* begin, const char32_t* end) {
    std::string out;
    out.reserve(static_cast<size_t>(end - begin));
    for (const char32_t* p = begin; p != end; ++p) {
        uint8_t buf[U8_MAX_LENGTH];
        int32_t len = 0;
        UBool err = false;
        U8_APPEND(buf, len, U8_MAX_LENGTH, static_cast<UChar32>(*p), err);
        // Surrogates and values above 0x10FFFF have no UTF-8 form; U+FFFD is written in their
        // place.
        if (err) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(len));
        }
    }
    return out;
}

std::vector<std::string> split_white(std::string_view text) {
    std::vector<std::string> out;
    auto* s = reinterpret_cast<const uint8_t*>(text.data());
    auto n = static_cast<int32_t>(text.size());
    // Byte offset where the open piece began, or -1 between pieces. For " ab  c" the piece opened
    // at 1 is closed at 3 as "ab", and the one opened at 5 is closed after the loop.
    int32_t start = -1;
    for (int32_t i = 0; i < n;) {
        int32_t at = i;
        UChar32 c;
        U8_NEXT(s, i, n, c);
        // Malformed bytes count as non-space and stay inside their term.
        bool space = c >= 0 && u_isUWhiteSpace(c);
        if (space) {
            if (start >= 0) out.emplace_back(text.substr(start, at - start));
            start = -1;
        } else if (start < 0) {
            start = at;
        }
    }
    if (start >= 0) out.emplace_back(text.substr(start));
    return out;
}

std::string fts_quote_terms(const std::vector<std::string>& terms) {
    std::string out;
    for (const auto& term : terms) {
        std::string bare;
        for (char ch : term)
            if (ch != '"') bare += ch;
        // Tested after the quotes are gone: the terms fi"cus and a lone quote give just "ficus",
        // with no stray space.
        if (bare.empty()) continue;
        if (!out.empty()) out += ' ';
        out += '"';
        out += bare;
        out += '"';
    }
    // With no term left (the text held only quotes) the empty phrase keeps
    // the query valid and matches nothing.
    if (out.empty()) out = "\"\"";
    return out;
}

// In FTS5 syntax the parentheses make the column filter cover all the phrases; without them it
// would bind to the first one only. The column name goes in as given, so it must be a plain column
// name and not user text.
std::string fts_column_query(std::string_view column, const std::vector<std::string>& terms) {
    std::string out = "{";
    out += column;
    out += "} : (";
    out += fts_quote_terms(terms);
    out += ")";
    return out;
}

namespace {

void append_folded(char32_t c, std::u32string& out) {
    icu::UnicodeString one(static_cast<UChar32>(c));
    one.foldCase();
    for (int32_t i = 0; i < one.length();) {
        UChar32 f = one.char32At(i);
        out.push_back(static_cast<char32_t>(f));
        // ICU strings are UTF-16, so a code point above U+FFFF takes two units and the step must
        // follow its length.
        i += U16_LENGTH(f);
    }
}

}  // namespace

// For "aßb" the folded copy is "assb" and origin_ is 0, 1, 1, 2. The two must keep equal length,
// as find() uses positions in one as indexes into the other.
FoldedText::FoldedText(std::string_view text) : original_(chars_collect(text)) {
    folded_.reserve(original_.size());
    origin_.reserve(original_.size());
    for (size_t i = 0; i < original_.size(); ++i) {
        size_t before = folded_.size();
        append_folded(original_[i], folded_);
        for (size_t k = before; k < folded_.size(); ++k) origin_.push_back(i);
    }
}

std::u32string FoldedText::fold(std::string_view text) {
    std::u32string out;
    for (char32_t c : chars_collect(text)) append_folded(c, out);
    return out;
}

// An empty term counts as contained here, while find() gives no span for it.
bool FoldedText::contains(const std::u32string& folded_term) const {
    return folded_.find(folded_term) != std::u32string::npos;
}

std::optional<FoldedText::Span> FoldedText::find(const std::u32string& folded_term) const {
    // An empty term would match at 0 and make the last index below wrap around.
    if (folded_term.empty()) return std::nullopt;
    size_t at = folded_.find(folded_term);
    if (at == std::u32string::npos) return std::nullopt;
    // A match may start or end inside the expansion of one original code
    // point; the span then covers that whole code point.
    size_t last = at + folded_term.size() - 1;
    // In "aßb" the term "sb" matches folded positions 2 to 3, which map back to the span [1, 3),
    // that is "ßb".
    return Span{origin_[at], origin_[last] + 1};
}

}  // namespace tk
