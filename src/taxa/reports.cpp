/*
 * Builds two reports as JSON from the project's data. The name report lower-cases the project's
 * names once, then looks for equal names for each query and turns to edit distance only when there
 * are none. The quality report runs each gap list's query and gathers the rows under that list's
 * key.
 */
#include "taxa/reports.h"

#include <algorithm>
#include <map>

#include <unicode/utf8.h>

#include "lib/unicode.h"
#include "repo/reports.h"

namespace tk {

namespace {

constexpr size_t kMaxDistance = 6;

std::vector<UChar32> code_points(std::string_view s) {
    std::vector<UChar32> out;
    // The byte count is an upper bound, as a code point takes at least one byte.
    out.reserve(s.size());
    int32_t i = 0;
    const auto n = static_cast<int32_t>(s.size());
    while (i < n) {
        UChar32 c;
        U8_NEXT(s.data(), i, n, c);
        out.push_back(c);  // an invalid byte comes as a negative value, one per byte
    }
    return out;
}

// Keeps two rows of the edit table instead of all of it. For "ab" against "b" the rows run 0 1,
// then 1 1, then 2 1, and the last cell gives distance 1.
size_t levenshtein(const std::vector<UChar32>& a, const std::vector<UChar32>& b) {
    std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        cur[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t subst = prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, subst});
        }
        // After the swap the finished row is in prev, which is why the answer is read from there;
        // with an empty first text it is simply the length of the second.
        std::swap(prev, cur);
    }
    return prev[b.size()];
}

AdhocMatch name_match(const IdTextText& n, size_t distance = 0) {
    return AdhocMatch{static_cast<int64_t>(distance), n.id, n.first, n.second};
}

}  // namespace

size_t levenshtein_chars(std::string_view a, std::string_view b) {
    return levenshtein(code_points(a), code_points(b));
}

Result<OrderedJson> report_adhoc(db::Connection& conn, const std::vector<std::string>& names, uint64_t max_similar) {
    TK_ASSIGN(auto all, report_names_load(conn));
    const size_t limit = max_similar == 0 ? 1 : static_cast<size_t>(max_similar);

    // Prepared once for all queries; both lists share their index with the loaded names.
    std::vector<std::string> lowered;
    std::vector<std::vector<UChar32>> lowered_chars;
    lowered.reserve(all.size());
    lowered_chars.reserve(all.size());
    for (const auto& n : all) {
        lowered.push_back(utf8_lower(n.first));
        lowered_chars.push_back(code_points(lowered.back()));
    }

    OrderedJson out = OrderedJson::array();
    for (const auto& raw : names) {
        std::string query = utf8_trim(raw);
        if (query.empty()) continue;
        const std::string q = utf8_lower(query);

        OrderedJson exact = OrderedJson::array();
        for (size_t i = 0; i < all.size(); ++i)
            if (lowered[i] == q) exact.push_back(record_to_json(name_match(all[i]), adhoc_exact_fields()));

        OrderedJson similar = OrderedJson::array();
        if (exact.empty()) {
            const auto qc = code_points(q);
            std::vector<std::pair<size_t, size_t>> near;  // distance, list index
            for (size_t i = 0; i < all.size(); ++i) {
                const auto& nc = lowered_chars[i];
                // The smaller length is taken from the larger because the type is unsigned.
                // Lengths 12 and 5 give a gap of 7, above the limit of 6, so the costly comparison
                // is skipped.
                size_t gap = nc.size() > qc.size() ? nc.size() - qc.size() : qc.size() - nc.size();
                if (gap > kMaxDistance) continue;  // the distance is at least the length gap
                size_t d = levenshtein(qc, nc);
                if (d <= kMaxDistance) near.emplace_back(d, i);
            }
            // Names at equal distance stay in the order they were loaded. The cut to the limit
            // must come after the sort, or closer names could be lost.
            std::stable_sort(near.begin(), near.end(),
                             [](const auto& x, const auto& y) { return x.first < y.first; });
            if (near.size() > limit) near.resize(limit);
            for (const auto& [d, i] : near)
                similar.push_back(record_to_json(name_match(all[i], d), adhoc_similar_fields()));
        }
        out.push_back(record_to_json(AdhocEntry{std::move(exact), std::move(query), std::move(similar)},
                                     record_fields(std::type_identity<AdhocEntry>{})));
    }
    return out;
}

Result<OrderedJson> report_quality(db::Connection& conn) {
    // Written in key order: the lists run in their own order, the answer is alphabetical.
    std::map<std::string, OrderedJson> lists;
    // The map sorts by key as the lists come in; the loop below then copies that order into the
    // object.
    for (const auto& list : quality_lists()) {
        TK_ASSIGN(auto rows, quality_list_rows(conn, list));
        lists[list.key] = json_array_of(rows, [](const ReportRow& r) { return record_to_json(r); });
    }
    OrderedJson out = OrderedJson::object();
    for (auto& [key, arr] : lists) out[key] = std::move(arr);
    return out;
}

}  // namespace tk
