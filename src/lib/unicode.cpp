/*
 * Offers two kinds of text helpers: the ASCII ones change or compare single bytes, while the UTF-8
 * ones walk code points with ICU's macros or go through an icu::UnicodeString for case mapping.
 * The walkers share one convention: U8_NEXT moves the index past what it read and gives a negative
 * code point for an ill-formed sequence. Each function then decides whether to count, report, keep
 * or replace it. Indexes are byte offsets throughout, so a result can be cut with substr.
 */
#include "lib/unicode.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace tk {

namespace {

std::string to_utf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// ICU puts U+FFFD in place of ill-formed bytes here, so the case functions built on this do not
// give such bytes back.
icu::UnicodeString from_utf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// Tests the character that starts at i, or going backward the one that ends just before i, and
// moves i over it only when it is white space. Ill-formed bytes are not white space, so they stop
// a trim and are kept.
bool is_space_at(std::string_view text, int32_t& i, bool forward) {
    UChar32 c = 0;
    int32_t j = i;
    auto* s = reinterpret_cast<const uint8_t*>(text.data());
    auto n = static_cast<int32_t>(text.size());
    if (forward) {
        U8_NEXT(s, j, n, c);
    } else {
        U8_PREV(s, 0, j, c);
    }
    if (c < 0 || !u_isUWhiteSpace(c)) return false;
    i = j;
    return true;
}

}  // namespace

std::string utf8_trim(std::string_view text) {
    int32_t begin = 0;
    while (begin < static_cast<int32_t>(text.size()) && is_space_at(text, begin, true)) {
    }
    int32_t end = static_cast<int32_t>(text.size());
    // For a text of white space alone, begin already stands at the end, so this loop does not run
    // and the result is empty.
    while (end > begin && is_space_at(text, end, false)) {
    }
    return std::string(text.substr(begin, end - begin));
}

std::string utf8_lower(std::string_view text) { return to_utf8(from_utf8(text).toLower(icu::Locale::getRoot())); }

namespace {

char ascii_lower_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower_char(c);
    return out;
}

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    // Lowering ASCII letters never changes a length, so texts of different sizes cannot be equal.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower_char(a[i]) != ascii_lower_char(b[i])) return false;
    return true;
}

bool ascii_istarts_with(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && ascii_iequals(text.substr(0, prefix.size()), prefix);
}

std::string utf8_upper(std::string_view text) { return to_utf8(from_utf8(text).toUpper(icu::Locale::getRoot())); }

std::string utf8_fold(std::string_view text) { return to_utf8(from_utf8(text).foldCase()); }

size_t utf8_length(std::string_view text) {
    auto* s = reinterpret_cast<const uint8_t*>(text.data());
    auto n = static_cast<int32_t>(text.size());
    size_t count = 0;
    for (int32_t i = 0; i < n;) {
        UChar32 c;
        U8_NEXT(s, i, n, c);
        (void)c;
        ++count;
    }
    return count;
}

size_t utf8_invalid_at(std::string_view text) {
    auto* s = reinterpret_cast<const uint8_t*>(text.data());
    auto n = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < n;) {
        // U8_NEXT moves i even over a bad sequence, so its start is remembered for the answer.
        int32_t at = i;
        UChar32 c;
        U8_NEXT(s, i, n, c);
        if (c < 0) return static_cast<size_t>(at);
    }
    return std::string_view::npos;
}

bool utf8_valid(std::string_view text) { return utf8_invalid_at(text) == std::string_view::npos; }

std::string utf8_prefix(std::string_view text, size_t count) {
    auto* s = reinterpret_cast<const uint8_t*>(text.data());
    auto n = static_cast<int32_t>(text.size());
    int32_t i = 0;
    for (size_t k = 0; k < count && i < n; ++k) {
        UChar32 c;
        U8_NEXT(s, i, n, c);
        (void)c;
    }
    // i stands just after a whole code point, so the cut splits no character: "é1" with a count of
    // 1 gives the two bytes of "é". A count past the end gives the whole text.
    return std::string(text.substr(0, i));
}

std::string utf8_capitalize_first(std::string_view text) {
    if (text.empty()) return {};
    auto* s = reinterpret_cast<const uint8_t*>(text.data());
    auto n = static_cast<int32_t>(text.size());
    int32_t i = 0;
    UChar32 c;
    U8_NEXT(s, i, n, c);
    // Returned as it is, because utf8_upper would replace the bad bytes.
    if (c < 0) return std::string(text);
    // The first character may grow under full case mapping: "ßa" becomes "SSa".
    return utf8_upper(text.substr(0, i)) + std::string(text.substr(i));
}

std::string utf8_lossy(std::string_view bytes) {
    if (utf8_valid(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    int32_t len = static_cast<int32_t>(bytes.size());
    int32_t i = 0;
    while (i < len) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, len, c);
        if (c < 0)
            out += "\xEF\xBF\xBD";
        else
            out.append(bytes.data() + start, size_t(i - start));
    }
    return out;
}

// The high bits of the first byte tell the length of the sequence, and each later byte carries six
// bits of the value under the mark 0x80.
void utf8_append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // For U+20AC the top four bits are 2, giving 0xE2, and the two groups of six bits give
        // 0x82 and 0xAC.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace tk
