// The few text operations the taxon filter and the global search share: how
// a user's search text becomes terms, full-text queries and LIKE patterns,
// and how a term is found inside a text without losing track of positions.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tk {

// Splits at runs of Unicode white space; no empty pieces.
std::vector<std::string> split_white(std::string_view text);

// The terms for the trigram index: double quotes are removed from each term
// and the term is wrapped in double quotes, so nothing the user types can
// change the query's syntax. Terms that held only quotes are dropped; when
// none is left the result is the empty phrase, which matches nothing.
std::string fts_quote_terms(const std::vector<std::string>& terms);

// A full-text query limited to one column: "{col} : ("a" "b")".
std::string fts_column_query(std::string_view column, const std::vector<std::string>& terms);

// The text's code points, for arithmetic counted in characters.
std::vector<char32_t> chars_collect(std::string_view text);

// A text prepared for case-insensitive searching that keeps a way back to the
// original: every code point of the original is case-folded on its own, and
// each code point of the folded copy remembers which original code point it
// came from. Case mapping can change lengths ("İ" folds to two code points,
// "ß" to "ss", "ﬁ" to "fi"), so positions found in the folded copy are
// only ever used after mapping them back.
class FoldedText {
public:
    explicit FoldedText(std::string_view text);

    // Case-folds a term the same way.
    static std::u32string fold(std::string_view text);

    bool contains(const std::u32string& folded_term) const;
    // Original code-point span [begin, end) of the first occurrence.
    struct Span {
        size_t begin;
        size_t end;
    };
    std::optional<Span> find(const std::u32string& folded_term) const;

    const std::vector<char32_t>& original() const { return original_; }

private:
    std::vector<char32_t> original_;
    std::u32string folded_;
    std::vector<size_t> origin_;  // folded index -> original index
};

// Encodes code points back to UTF-8.
std::string utf8_from_chars(const char32_t* begin, const char32_t* end);

}  // namespace tk
