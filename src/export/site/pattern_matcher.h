// Many exact byte patterns found in one pass: at each position the longest
// pattern that starts there wins, matches never overlap, and case matters.
// Of several equal patterns the first added is reported. Built once per
// export over every taxon name and glossary term, so the cost of a scan
// does not grow with the number of patterns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tk {

class PatternMatcher {
public:
    struct Match {
        size_t start = 0;
        size_t end = 0;       // one past the last byte
        uint32_t pattern = 0;  // position of the pattern in the build list
    };

    // Empty patterns are ignored (they would match everywhere).
    explicit PatternMatcher(const std::vector<std::string_view>& patterns);

    bool empty() const { return pattern_.size() <= 1; }
    // The leftmost-longest match starting at or after `from`; false when none.
    bool find(std::string_view text, size_t from, Match& match) const;

private:
    static constexpr uint32_t kNone = UINT32_MAX;
    uint32_t child(uint32_t node, unsigned char byte) const;

    // Node 0 is the root. The children of node n are the nodes from
    // first_child_[n] up to first_child_[n + 1], in order of their bytes.
    std::vector<uint32_t> first_child_;
    std::vector<uint32_t> pattern_;    // the pattern ending at the node, or kNone
    std::vector<unsigned char> byte_;  // the byte that leads to the node
    uint32_t root_[256];
};

}  // namespace tk
