#include "export/site/pattern_matcher.h"

#include <algorithm>
#include <map>

namespace tk {

PatternMatcher::PatternMatcher(const std::vector<std::string>& patterns) {
    // Built as a map trie first, then laid out flat with sorted edges: the
    // flat form keeps a scan in a few cache lines per position.
    struct Build {
        std::map<unsigned char, uint32_t> next;
        uint32_t pattern = kNone;
    };
    std::vector<Build> build(1);
    for (uint32_t p = 0; p < patterns.size(); ++p) {
        const std::string& text = patterns[p];
        if (text.empty()) continue;
        uint32_t at = 0;
        for (unsigned char c : text) {
            auto it = build[at].next.find(c);
            if (it == build[at].next.end()) {
                build.push_back({});
                const auto fresh = static_cast<uint32_t>(build.size() - 1);
                build[at].next.emplace(c, fresh);
                at = fresh;
            } else {
                at = it->second;
            }
        }
        if (build[at].pattern == kNone) build[at].pattern = p;
    }
    nodes_.resize(build.size());
    for (size_t i = 0; i < build.size(); ++i) {
        nodes_[i].first_edge = static_cast<uint32_t>(edges_.size());
        nodes_[i].edge_count = static_cast<uint32_t>(build[i].next.size());
        nodes_[i].pattern = build[i].pattern;
        for (const auto& [byte, node] : build[i].next) edges_.push_back({byte, node});
    }
    std::fill(std::begin(root_), std::end(root_), kNone);
    for (const auto& [byte, node] : build[0].next) root_[byte] = node;
}

uint32_t PatternMatcher::child(uint32_t node, unsigned char byte) const {
    const Node& n = nodes_[node];
    const Edge* begin = edges_.data() + n.first_edge;
    const Edge* end = begin + n.edge_count;
    if (n.edge_count <= 8) {
        for (const Edge* e = begin; e != end; ++e)
            if (e->byte == byte) return e->node;
        return kNone;
    }
    const Edge* e = std::lower_bound(begin, end, byte, [](const Edge& a, unsigned char b) { return a.byte < b; });
    return e != end && e->byte == byte ? e->node : kNone;
}

bool PatternMatcher::find(std::string_view text, size_t from, Match& match) const {
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t start = from; start < text.size(); ++start) {
        uint32_t node = root_[data[start]];
        if (node == kNone) continue;
        size_t best_end = 0;
        uint32_t best = kNone;
        for (size_t i = start + 1;; ++i) {
            if (nodes_[node].pattern != kNone) best_end = i, best = nodes_[node].pattern;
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
