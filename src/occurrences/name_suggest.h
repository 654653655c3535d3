// Suggestions for the names an occurrence import could not place: the
// project's live name most like a skipped one. A small project is searched
// whole; a large one through an index of three-letter pieces, so that each
// suggestion costs about the same whether the project holds a thousand
// names or a million, and an import of many unknown names still ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tk {

// Jaro-Winkler similarity a suggestion must reach.
inline constexpr double kSuggestAtLeast = 0.95;

class NameSuggester {
public:
    // Above this many names the index is used; at or below it every name is
    // compared, which is then as quick.
    static constexpr size_t kWholeSearchUpTo = 4096;

    explicit NameSuggester(std::vector<std::string> names);

    // The closest name by Jaro-Winkler similarity of the lower-cased texts
    // (at least kSuggestAtLeast; among equal scores the later one), in its
    // stored letter case; none when nothing is close enough. Through the
    // index the search looks at a bounded set of candidates: those sharing
    // the most of the name's rarest pieces, of a length that could reach
    // the score at all.
    std::optional<std::string> suggest(const std::string& skipped) const;

private:
    std::vector<std::string> names_;
    std::vector<std::string> lower_;
    std::vector<uint32_t> lengths_;  // in code points
    std::unordered_map<uint32_t, std::vector<uint32_t>> postings_;
};

}  // namespace tk
