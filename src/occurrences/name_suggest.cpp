#include "occurrences/name_suggest.h"

#include <algorithm>

#include "lib/unicode.h"
#include "names/scientific_name.h"
#include "occurrences/occ_fields.h"

namespace tk {

namespace {

// How much of the index one suggestion may read: the rarest pieces of the
// name first, each list read up to a cap, and a few dozen names compared.
constexpr size_t kPiecesRead = 12;
constexpr size_t kPostingRead = 4096;
constexpr size_t kCandidates = 64;

// Jaro-Winkler at least 0.95 needs a Jaro of at least 0.9167 (with the
// whole prefix bonus), which two texts whose lengths differ by more than a
// quarter cannot reach: (1 + shorter/longer + 1) / 3 caps it.
constexpr double kLengthRatioAtLeast = 0.749;  // a hair under, for the rounding

size_t code_point_count(std::string_view s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// The text's three-byte pieces, with two blanks before it so that its start
// (where the similarity's bonus lies) makes pieces of its own.
std::vector<uint32_t> pieces(std::string_view lower) {
    std::string padded = "  ";
    padded += lower;
    std::vector<uint32_t> out;
    for (size_t i = 0; i + 3 <= padded.size(); ++i)
        out.push_back(uint32_t(uint8_t(padded[i])) << 16 | uint32_t(uint8_t(padded[i + 1])) << 8 |
                      uint32_t(uint8_t(padded[i + 2])));
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

bool lengths_can_match(uint32_t a, uint32_t b) {
    const uint32_t shorter = std::min(a, b), longer = std::max(a, b);
    return longer == 0 || static_cast<double>(shorter) >= kLengthRatioAtLeast * static_cast<double>(longer);
}

}  // namespace

NameSuggester::NameSuggester(std::vector<std::string> names) : names_(std::move(names)) {
    lower_.reserve(names_.size());
    lengths_.reserve(names_.size());
    for (const auto& n : names_) {
        lower_.push_back(utf8_lower(n));
        lengths_.push_back(static_cast<uint32_t>(code_point_count(lower_.back())));
    }
    if (names_.size() <= kWholeSearchUpTo) return;
    for (uint32_t i = 0; i < lower_.size(); ++i)
        for (uint32_t piece : pieces(lower_[i])) postings_[piece].push_back(i);
}

std::optional<std::string> NameSuggester::suggest(const std::string& skipped) const {
    const ParsedName parsed = scientific_name_parse(skipped);
    const std::string probe = utf8_lower(parsed.canonical.empty() ? skipped : parsed.canonical);
    const uint32_t probe_length = static_cast<uint32_t>(code_point_count(probe));

    std::vector<uint32_t> candidates;
    if (postings_.empty()) {
        candidates.resize(names_.size());
        for (uint32_t i = 0; i < candidates.size(); ++i) candidates[i] = i;
    } else {
        std::vector<const std::vector<uint32_t>*> lists;
        for (uint32_t piece : pieces(probe))
            if (auto it = postings_.find(piece); it != postings_.end()) lists.push_back(&it->second);
        std::sort(lists.begin(), lists.end(), [](const auto* a, const auto* b) { return a->size() < b->size(); });
        if (lists.size() > kPiecesRead) lists.resize(kPiecesRead);
        std::unordered_map<uint32_t, uint32_t> shared;
        for (const auto* list : lists) {
            const size_t n = std::min(list->size(), kPostingRead);
            for (size_t k = 0; k < n; ++k)
                if (lengths_can_match(probe_length, lengths_[(*list)[k]])) ++shared[(*list)[k]];
        }
        std::vector<std::pair<uint32_t, uint32_t>> ranked(shared.begin(), shared.end());
        const size_t keep = std::min(ranked.size(), kCandidates);
        std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(keep), ranked.end(),
                          [](const auto& a, const auto& b) {
                              return a.second != b.second ? a.second > b.second : a.first < b.first;
                          });
        for (size_t k = 0; k < keep; ++k) candidates.push_back(ranked[k].first);
        // In the names' own order, so that equal scores end as the whole
        // search ends them.
        std::sort(candidates.begin(), candidates.end());
    }

    std::optional<uint32_t> best;
    double best_score = kSuggestAtLeast;
    for (uint32_t i : candidates) {
        if (!lengths_can_match(probe_length, lengths_[i])) continue;
        const double score = jaro_winkler(probe, lower_[i]);
        if (score < best_score) continue;
        best_score = score;
        best = i;
    }
    if (!best) return std::nullopt;
    return names_[*best];
}

}  // namespace tk
