#include "repo/dashboard.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/connection.h"
#include "db/kept_counts.h"
#include "db/record_row.h"
#include "names/rank_sets.h"
#include "repo/change_log_query.h"

namespace tk {

namespace {

struct NamedQuery {
    const char* key;
    std::string sql;
};

const std::string kSpeciesLevel = rank_in_sql("rank");
const std::string kSpeciesLevelT = rank_in_sql("t.rank");

// In the order the object lists them.
const NamedQuery kCounts[] = {
    {"taxa", "SELECT COUNT(*) FROM taxon WHERE deleted_at IS NULL"},
    {"species",
     "SELECT COUNT(*) FROM taxon WHERE deleted_at IS NULL AND " + kSpeciesLevel},
    {"topics", "SELECT COUNT(*) FROM topic WHERE excluded = 0"},
    // Filled contents: the sum of the topic fill below, which counts exactly
    // these rows one topic at a time; reading millions of contents twice
    // would double the cost of the whole page.
    {"filled", ""},
    {"media", "SELECT COUNT(*) FROM media"},
    {"mediaNoLicense", "SELECT COUNT(*) FROM media WHERE license = ''"},
    {"unchecked",
     "SELECT COUNT(*) FROM taxon WHERE deleted_at IS NULL AND name_check_status = '' AND " + kSpeciesLevel},
    {"nameProblems",
     "SELECT COUNT(*) FROM taxon WHERE deleted_at IS NULL AND name_check_status IN ('synonym','unknown')"},
    {"review", "SELECT COUNT(*) FROM taxon WHERE deleted_at IS NULL AND needs_review = 1"},
    {"noMedia",
     "SELECT COUNT(*) FROM taxon t WHERE deleted_at IS NULL AND " + kSpeciesLevel +
         " AND NOT EXISTS (SELECT 1 FROM media_link m WHERE m.taxon_id = t.id)"},
    {"terms", "SELECT COUNT(*) FROM glossary_term"},
    {"altNames", "SELECT COUNT(*) FROM alt_name"},
    {"occurrences", "SELECT COUNT(*) FROM occurrence"},
    {"trash", "SELECT COUNT(*) FROM taxon WHERE deleted_at IS NOT NULL"},
};

const std::string kByFamily =
    "SELECT family, COUNT(*) c FROM taxon WHERE deleted_at IS NULL AND family <> '' AND " + kSpeciesLevel +
    " GROUP BY family COLLATE NOCASE ORDER BY c DESC LIMIT 10";

// The fill of every visible topic. Counting topic by topic jumps through the
// contents in topic order; one pass over the live species-level taxa, each
// followed by its own contents (stored next to each other), reads them in
// storage order and is several times faster on a large project.
constexpr const char* kTopics = "SELECT p.id, p.title FROM topic p WHERE p.excluded = 0 ORDER BY p.sort_order";
const std::string kFillByTopic =
    "SELECT x.topic_id, COUNT(*) FROM taxon t CROSS JOIN taxon_topic x ON x.taxon_id = t.id "
    "WHERE t.deleted_at IS NULL AND " + kSpeciesLevelT + " AND x.plain <> '' GROUP BY x.topic_id";

// An item of the families and of the topic fill, as the page lists them.
struct NameCount {
    std::string name;
    int64_t count = 0;
};

constexpr auto kNameCountFields = std::make_tuple(field("name", &NameCount::name), field("count", &NameCount::count));

struct TopicRow {
    int64_t id = 0;
    std::string title;
};

struct TopicCount {
    int64_t topic_id = 0;
    int64_t count = 0;
};

OrderedJson name_counts_to_json(const std::vector<NameCount>& items) {
    OrderedJson arr = OrderedJson::array();
    for (const auto& item : items) arr.push_back(record_to_json(item, kNameCountFields));
    return arr;
}

Result<OrderedJson> topic_fill_query(db::Connection& conn) {
    std::map<int64_t, int64_t> fill;
    {
        TK_ASSIGN(auto st, conn.prepare(kFillByTopic));
        TK_ASSIGN(auto counts,
                  st.collect(record_reader<TopicCount>(row_columns(&TopicCount::topic_id, &TopicCount::count))));
        for (const auto& c : counts) fill[c.topic_id] = c.count;
    }
    TK_ASSIGN(auto st, conn.prepare(kTopics));
    TK_ASSIGN(auto topics, st.collect(record_reader<TopicRow>(row_columns(&TopicRow::id, &TopicRow::title))));
    std::vector<NameCount> items;
    items.reserve(topics.size());
    for (auto& t : topics) {
        auto it = fill.find(t.id);
        items.push_back({std::move(t.title), it == fill.end() ? int64_t{0} : it->second});
    }
    return name_counts_to_json(items);
}

Result<OrderedJson> name_count_list(db::Connection& conn, const std::string& sql) {
    TK_ASSIGN(auto st, conn.prepare(sql));
    TK_ASSIGN(auto items, st.collect(record_reader<NameCount>(kNameCountFields)));
    return name_counts_to_json(items);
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

namespace {

struct Figures {
    int64_t values[std::size(kCounts)] = {};
    OrderedJson by_family;
    OrderedJson topic_fill;
};

// Every figure counted from the tables themselves.
Result<Figures> figures_counted(db::Connection& conn) {
    Figures f;
    for (size_t i = 0; i < std::size(kCounts); ++i) {
        if (kCounts[i].sql.empty()) continue;
        TK_ASSIGN(f.values[i], count_query(conn, kCounts[i].sql));
    }
    TK_ASSIGN(f.by_family, name_count_list(conn, kByFamily));
    TK_ASSIGN(f.topic_fill, topic_fill_query(conn));
    for (const auto& item : f.topic_fill) f.values[3] += item["count"].get<int64_t>();
    return f;
}

// Equal counts in falling name order, as grouping every family gave them.
constexpr const char* kKeptByFamily =
    "SELECT family, n FROM kept_family_fold WHERE n > 0 ORDER BY n DESC, family DESC LIMIT 10";
constexpr const char* kKeptTopicFill =
    "SELECT p.title, COALESCE(f.filled_live, 0) FROM topic p LEFT JOIN kept_topic f ON f.topic_id = p.id "
    "WHERE p.excluded = 0 ORDER BY p.sort_order";

// The same figures from the kept counts; none when they cannot be trusted.
Result<std::optional<Figures>> figures_kept(db::Connection& conn) {
    auto valid = db::kept_counts_valid(conn);
    if (!valid || !*valid) return std::optional<Figures>{};
    TK_ASSIGN(auto k, db::kept_counts_read(conn));
    Figures f;
    const int64_t kept[] = {k.taxa,    k.species,   0,       0,       k.media,     k.media_no_license, k.unchecked,
                            k.name_problems, k.review, k.no_media, k.terms, k.alt_names, k.occurrences, k.trash};
    static_assert(std::size(kept) == std::size(kCounts));
    std::copy(std::begin(kept), std::end(kept), f.values);
    TK_ASSIGN(f.values[2], count_query(conn, kCounts[2].sql));
    TK_ASSIGN(f.by_family, name_count_list(conn, kKeptByFamily));
    TK_ASSIGN(f.topic_fill, name_count_list(conn, kKeptTopicFill));
    for (const auto& item : f.topic_fill) f.values[3] += item["count"].get<int64_t>();
    return std::optional<Figures>{std::move(f)};
}

// Reads the kept counts in one snapshot, so a writer in between cannot pair
// the check with figures it did not check.
Result<std::optional<Figures>> figures_kept_snapshot(db::Connection& conn) {
    TK_ASSIGN(auto snapshot, db::ReadSnapshot::begin(conn));
    return figures_kept(conn);
}

Result<Figures> figures(db::Connection& conn) {
    TK_ASSIGN(auto kept, figures_kept_snapshot(conn));
    if (kept) return std::move(*kept);
    // Another program changed the file past the triggers: count once, keep
    // the result, and answer from it. A file that cannot be written (or a
    // caller's open transaction) gets the counted answer instead.
    if (!conn.in_transaction() && db::kept_counts_repair(conn)) {
        TK_ASSIGN(auto again, figures_kept_snapshot(conn));
        if (again) return std::move(*again);
    }
    return figures_counted(conn);
}

}  // namespace

Result<OrderedJson> dashboard_stats_query(db::Connection& conn) {
    TK_ASSIGN(auto f, figures(conn));
    TK_ASSIGN(auto recent, change_log_query(conn, std::nullopt, 8));

    OrderedJson out;
    for (size_t i = 0; i < std::size(kCounts); ++i) {
        out[kCounts[i].key] = f.values[i];
        if (std::string_view(kCounts[i].key) == "filled") {
            const int64_t topics = f.values[2], species = f.values[1], filled = f.values[3];
            const int64_t cells = topics * species;
            out["completeness"] = cells < 1 ? 0.0 : static_cast<double>(filled) / static_cast<double>(cells);
        }
    }
    out["byFamily"] = std::move(f.by_family);
    out["topicFill"] = std::move(f.topic_fill);
    out["recent"] = change_log_to_json(recent);
    return out;
}

}  // namespace tk
