#include "repo/dashboard.h"

#include <map>

#include <fmt/format.h>

#include "repo/change_log_query.h"

namespace tk {

namespace {

struct NamedQuery {
    const char* key;
    const char* sql;
};

// In the order the object lists them.
constexpr NamedQuery kCounts[] = {
    {"taxa", "SELECT COUNT(*) FROM taxon WHERE deleted_at IS NULL"},
    {"species",
     "SELECT COUNT(*) FROM taxon WHERE deleted_at IS NULL AND rank IN ('species','subspecies','variety','form')"},
    {"topics", "SELECT COUNT(*) FROM topic WHERE excluded = 0"},
    // Filled contents: the sum of the topic fill below, which counts exactly
    // these rows one topic at a time; reading millions of contents twice
    // would double the cost of the whole page.
    {"filled", nullptr},
    {"media", "SELECT COUNT(*) FROM media"},
    {"mediaNoLicense", "SELECT COUNT(*) FROM media WHERE license = ''"},
    {"unchecked",
     "SELECT COUNT(*) FROM taxon WHERE deleted_at IS NULL AND name_check_status = '' "
     "AND rank IN ('species','subspecies','variety','form')"},
    {"nameProblems",
     "SELECT COUNT(*) FROM taxon WHERE deleted_at IS NULL AND name_check_status IN ('synonym','unknown')"},
    {"review", "SELECT COUNT(*) FROM taxon WHERE deleted_at IS NULL AND needs_review = 1"},
    {"noMedia",
     "SELECT COUNT(*) FROM taxon t WHERE deleted_at IS NULL AND rank IN ('species','subspecies','variety','form') "
     "AND NOT EXISTS (SELECT 1 FROM media_link m WHERE m.taxon_id = t.id)"},
    {"terms", "SELECT COUNT(*) FROM glossary_term"},
    {"altNames", "SELECT COUNT(*) FROM alt_name"},
    {"occurrences", "SELECT COUNT(*) FROM occurrence"},
    {"trash", "SELECT COUNT(*) FROM taxon WHERE deleted_at IS NOT NULL"},
};

constexpr const char* kByFamily =
    "SELECT family, COUNT(*) c FROM taxon WHERE deleted_at IS NULL AND family <> '' "
    "AND rank IN ('species','subspecies','variety','form') "
    "GROUP BY family COLLATE NOCASE ORDER BY c DESC LIMIT 10";

// The fill of every visible topic. Counting topic by topic jumps through the
// contents in topic order; one pass over the live species-level taxa, each
// followed by its own contents (stored next to each other), reads them in
// storage order and is several times faster on a large project.
constexpr const char* kTopics = "SELECT p.id, p.title FROM topic p WHERE p.excluded = 0 ORDER BY p.sort_order";
constexpr const char* kFillByTopic =
    "SELECT x.topic_id, COUNT(*) FROM taxon t CROSS JOIN taxon_topic x ON x.taxon_id = t.id "
    "WHERE t.deleted_at IS NULL AND t.rank IN ('species','subspecies','variety','form') AND x.plain <> '' "
    "GROUP BY x.topic_id";

Result<OrderedJson> topic_fill_query(db::Connection& conn) {
    std::map<int64_t, int64_t> fill;
    {
        TK_ASSIGN(auto st, conn.prepare(kFillByTopic));
        for (;;) {
            TK_ASSIGN(bool more, st.step());
            if (!more) break;
            TK_ASSIGN(int64_t topic, st.int64(0));
            TK_ASSIGN(int64_t count, st.int64(1));
            fill[topic] = count;
        }
    }
    TK_ASSIGN(auto st, conn.prepare(kTopics));
    OrderedJson arr = OrderedJson::array();
    for (;;) {
        TK_ASSIGN(bool more, st.step());
        if (!more) break;
        TK_ASSIGN(int64_t id, st.int64(0));
        TK_ASSIGN(auto title, st.text(1));
        OrderedJson item;
        item["name"] = std::move(title);
        auto it = fill.find(id);
        item["count"] = it == fill.end() ? int64_t{0} : it->second;
        arr.push_back(std::move(item));
    }
    return arr;
}

Result<OrderedJson> name_count_list(db::Connection& conn, const char* sql) {
    TK_ASSIGN(auto st, conn.prepare(sql));
    OrderedJson arr = OrderedJson::array();
    for (;;) {
        TK_ASSIGN(bool more, st.step());
        if (!more) break;
        OrderedJson item;
        TK_ASSIGN(auto name, st.text(0));
        TK_ASSIGN(auto count, st.int64(1));
        item["name"] = std::move(name);
        item["count"] = count;
        arr.push_back(std::move(item));
    }
    return arr;
}

}  // namespace

Result<int64_t> count_query(db::Connection& conn, const std::string& sql) {
    TK_ASSIGN(auto st, conn.prepare(sql));
    if (int n = st.raw().getBindParameterCount(); n != 0)
        return fail(fmt::format("pernyataan hitung tidak boleh memakai parameter ({} parameter)", n));
    TK_ASSIGN(bool row, st.step());
    if (!row) return fail("pernyataan hitung tidak menghasilkan baris");
    return st.int64(0);
}

Result<OrderedJson> dashboard_stats_query(db::Connection& conn) {
    int64_t values[std::size(kCounts)] = {};
    for (size_t i = 0; i < std::size(kCounts); ++i) {
        if (!kCounts[i].sql) continue;
        TK_ASSIGN(values[i], count_query(conn, kCounts[i].sql));
    }
    TK_ASSIGN(auto by_family, name_count_list(conn, kByFamily));
    TK_ASSIGN(auto topic_fill, topic_fill_query(conn));
    for (const auto& item : topic_fill) values[3] += item["count"].get<int64_t>();
    TK_ASSIGN(auto recent, change_log_query(conn, std::nullopt, 8));

    OrderedJson out;
    for (size_t i = 0; i < std::size(kCounts); ++i) {
        out[kCounts[i].key] = values[i];
        if (std::string_view(kCounts[i].key) == "filled") {
            const int64_t topics = values[2], species = values[1], filled = values[3];
            const int64_t cells = topics * species;
            out["completeness"] = cells < 1 ? 0.0 : static_cast<double>(filled) / static_cast<double>(cells);
        }
    }
    out["byFamily"] = std::move(by_family);
    out["topicFill"] = std::move(topic_fill);
    out["recent"] = change_log_to_json(recent);
    return out;
}

}  // namespace tk
