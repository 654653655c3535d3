#include "export/site/pattern_matcher.h"

#include <algorithm>
#include <string>
#include <utility>

namespace tk {

namespace {

// The first sixteen bytes of a pattern as two numbers that order as the
// bytes do (a shorter pattern padded with zero bytes, which never orders it
// after a longer one it begins), so most comparisons of the sort touch no
// pattern at all.
struct SortKey {
    uint64_t high = 0;
    uint64_t low = 0;
    uint32_t pattern = 0;
};

SortKey sort_key(std::string_view text, uint32_t pattern) {
    SortKey k;
    k.pattern = pattern;
    for (size_t i = 0; i < 16; ++i) {
        const uint64_t byte = i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
        (i < 8 ? k.high : k.low) |= byte << (8 * (7 - i % 8));
    }
    return k;
}

}  // namespace

PatternMatcher::PatternMatcher(const std::vector<std::string_view>& patterns) {
    // The trie is laid out level by level straight from the sorted patterns:
    // the patterns below a node are one run of the sorted list, so no node
    // ever needs a map of its own. A trie of maps cost about a hundred bytes
    // a node, hundreds of megabytes at a few hundred thousand names, where
    // this form keeps nine.
    std::vector<SortKey> keys;
    keys.reserve(patterns.size());
    for (uint32_t p = 0; p < patterns.size(); ++p)
        if (!patterns[p].empty()) keys.push_back(sort_key(patterns[p], p));
    // Of equal patterns the first added comes first.
    std::sort(keys.begin(), keys.end(), [&](const SortKey& a, const SortKey& b) {
        if (a.high != b.high) return a.high < b.high;
        if (a.low != b.low) return a.low < b.low;
        if (const int c = patterns[a.pattern].compare(patterns[b.pattern]); c != 0) return c < 0;
        return a.pattern < b.pattern;
    });
    // Each level reads one byte of every pattern still below it; from a copy
    // in sorted order those reads go through memory in order, where the
    // patterns' own places (a run's texts) lie anywhere.
    std::string bytes;
    size_t total = 0;
    for (const SortKey& k : keys) total += patterns[k.pattern].size();
    bytes.reserve(total);
    for (const SortKey& k : keys) bytes.append(patterns[k.pattern]);
    std::vector<std::string_view> sorted;
    std::vector<uint32_t> order;
    sorted.reserve(keys.size());
    order.reserve(keys.size());
    for (size_t at = 0; const SortKey& k : keys) {
        const size_t size = patterns[k.pattern].size();
        sorted.emplace_back(bytes.data() + at, size);
        order.push_back(k.pattern);
        at += size;
    }
    keys = {};

    struct Run {
        size_t begin;
        size_t end;
    };
    pattern_.push_back(kNone);
    byte_.push_back(0);
    std::vector<Run> level{{0, order.size()}};
    std::vector<Run> next;
    for (size_t depth = 0; !level.empty(); ++depth) {
        // The nodes of a level are numbered in the order of their runs, so
        // node `first + k` owns level[k], and the children a node makes
        // follow those of the node before it.
        const auto first = static_cast<uint32_t>(first_child_.size());
        next.clear();
        for (size_t k = 0; k < level.size(); ++k) {
            const uint32_t node = first + static_cast<uint32_t>(k);
            first_child_.push_back(static_cast<uint32_t>(pattern_.size()));
            size_t at = level[k].begin;
            const size_t end = level[k].end;
            // The patterns that end here sort before those that go on.
            if (at < end && sorted[at].size() == depth) pattern_[node] = order[at];
            while (at < end && sorted[at].size() == depth) ++at;
            while (at < end) {
                const unsigned char c = static_cast<unsigned char>(sorted[at][depth]);
                size_t stop = at + 1;
                while (stop < end && static_cast<unsigned char>(sorted[stop][depth]) == c) ++stop;
                pattern_.push_back(kNone);
                byte_.push_back(c);
                next.push_back({at, stop});
                at = stop;
            }
        }
        std::swap(level, next);
    }
    first_child_.push_back(static_cast<uint32_t>(pattern_.size()));
    pattern_.shrink_to_fit();
    byte_.shrink_to_fit();
    first_child_.shrink_to_fit();

    std::fill(std::begin(root_), std::end(root_), kNone);
    for (uint32_t c = first_child_[0]; c < first_child_[1]; ++c) root_[byte_[c]] = c;
}

uint32_t PatternMatcher::child(uint32_t node, unsigned char byte) const {
    const unsigned char* begin = byte_.data() + first_child_[node];
    const unsigned char* end = byte_.data() + first_child_[node + 1];
    const unsigned char* e;
    if (end - begin <= 8) {
        e = std::find(begin, end, byte);
    } else {
        e = std::lower_bound(begin, end, byte);
    }
    return e != end && *e == byte ? static_cast<uint32_t>(e - byte_.data()) : kNone;
}

bool PatternMatcher::find(std::string_view text, size_t from, Match& match) const {
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t start = from; start < text.size(); ++start) {
        uint32_t node = root_[data[start]];
        if (node == kNone) continue;
        size_t best_end = 0;
        uint32_t best = kNone;
        for (size_t i = start + 1;; ++i) {
            if (pattern_[node] != kNone) best_end = i, best = pattern_[node];
            if (i >= text.size()) break;
            node = child(node, data[i]);
            if (node == kNone) break;
        }
        if (best != kNone) {
            match = {start, best_end, best};
            return true;
        }
    }
    return false;
}

}  // namespace tk
