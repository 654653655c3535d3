#include "repo/taxon_query.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include "db/engine_error.h"
#include "db/kept_counts.h"
#include "db/query_support.h"
#include "db/record_row.h"
#include "lib/text_form.h"
#include "lib/unicode.h"
#include "names/rank_sets.h"
#include "repo/fts_row_check.h"
#include "repo/search_terms.h"

namespace tk {

namespace {

const std::string kSpeciesLevel = rank_in_sql("t.rank");

struct StatusRule {
    const char* key;
    std::string condition;
};

// The only status conditions that can reach the statement text.
const StatusRule kStatusRules[] = {
    {"incomplete",
     "(SELECT COUNT(*) FROM taxon_topic x WHERE x.taxon_id = t.id AND x.plain <> '') < "
     "(SELECT COUNT(*) FROM topic WHERE excluded = 0)"},
    {"nomedia", "NOT EXISTS (SELECT 1 FROM media_link m WHERE m.taxon_id = t.id)"},
    {"p106", "t.id IN (SELECT taxon_id FROM taxon_status WHERE p106_no IS NOT NULL)"},
    {"cites", "t.id IN (SELECT taxon_id FROM taxon_status WHERE cites_appendix <> '')"},
    {"threatened", "t.iucn_category IN ('CR','EN','VU')"},
    {"nostatus",
     kSpeciesLevel + " AND t.id NOT IN (SELECT taxon_id FROM taxon_status)"},
    {"unchecked", "t.name_check_status = ''"},
    {"changed", "t.name_check_status IN ('synonym','unknown','changed')"},
    {"review", "t.needs_review = 1"},
    {"excluded", "t.excluded = 1"},
};

// The per-row subqueries (common name, counts, thumbnail, children) are
// worked out only for the rows of the page: the page's ids are chosen first,
// by the filter and the order alone, so a text that matches tens of thousands
// of taxa sorts ids, not finished rows.
constexpr const char* kListColumns =
    "SELECT t.id, t.scientific_name, t.authorship, t.rank, t.family, "
    "COALESCE((SELECT name FROM alt_name a WHERE a.taxon_id = t.id AND a.name_type IN ('vernacular','local') "
    "ORDER BY a.sort_order, a.id LIMIT 1), ''), "
    "t.name_check_status, t.needs_review, t.excluded, "
    "(SELECT COUNT(*) FROM taxon_topic x WHERE x.taxon_id = t.id AND x.plain <> ''), "
    "(SELECT COUNT(*) FROM media_link m WHERE m.taxon_id = t.id), "
    "(SELECT md.id FROM media_link m JOIN media md ON md.id = m.media_id "
    "WHERE m.taxon_id = t.id AND md.media_type = 'image' ORDER BY m.is_primary DESC, m.sort_order, m.id LIMIT 1), "
    "(SELECT COUNT(*) FROM taxon c WHERE c.parent_id = t.id AND c.deleted_at IS NULL), "
    "t.iucn_category, s.p106_no IS NOT NULL, COALESCE(s.cites_appendix, '') "
    "FROM (SELECT t.id AS page_id FROM taxon t WHERE ";

}  // namespace

Result<TaxonQuery> taxon_query_from_json(const Json& value) {
    TaxonQuery q;
    if (value.is_null()) return q;
    JsonFields f(value, "TaxonQuery", NullField::absent);
    f.read("text", q.text);
    f.read("family", q.family);
    f.read("status", q.status);
    f.read("subsetId", q.subset_id);
    f.read("parentId", q.parent_id);
    f.read("rank", q.rank);
    f.read("rootsOnly", q.roots_only);
    f.read("speciesOnly", q.species_only);
    f.read("sort", q.sort);
    f.read("offset", q.offset);
    f.read("limit", q.limit);
    if (!f.ok()) return f.finish(std::move(q));
    TK_ASSIGN(q.text, search_text_prepare(q.text));
    return q;
}

Status read_json(const Json& value, TaxonQuery& out) {
    if (value.is_null()) return fail(fmt::format("diharapkan objek struct TaxonQuery, bukan {}", json_type_name(value)));
    TK_ASSIGN(out, taxon_query_from_json(value));
    return {};
}

TaxonWhere taxon_filter_build(const TaxonQuery& q) {
    TaxonWhere w;
    std::vector<std::string> conds;
    conds.emplace_back("t.deleted_at IS NULL");

    const std::string text = text_nfc(utf8_trim(q.text));
    if (!text.empty()) {
        if (utf8_length(text) < 3) {
            conds.emplace_back(
                "(t.scientific_name LIKE ? OR t.id IN (SELECT taxon_id FROM alt_name WHERE name LIKE ?))");
            w.values.emplace_back(text + "%");
            w.values.emplace_back(text + "%");
        } else {
            conds.emplace_back("t.id IN (SELECT rowid FROM search_index WHERE search_index MATCH ?)");
            w.fts_match = fts_quote_terms(split_white(text));
            w.values.emplace_back(w.fts_match);
        }
    }
    if (!q.rank.empty()) {
        conds.emplace_back("t.rank = ?");
        w.values.emplace_back(q.rank);
    } else if (q.species_only) {
        conds.emplace_back(kSpeciesLevel);
    }
    if (!q.family.empty()) {
        conds.emplace_back("t.family = ? COLLATE NOCASE");
        w.values.emplace_back(q.family);
    }
    if (q.subset_id) {
        conds.emplace_back("t.id IN (SELECT taxon_id FROM subset_member WHERE subset_id = ?)");
        w.values.emplace_back(*q.subset_id);
    }
    if (q.parent_id) {
        conds.emplace_back("t.parent_id = ?");
        w.values.emplace_back(*q.parent_id);
    } else if (q.roots_only) {
        // The children of trashed taxa stand at the root too. Both halves are
        // index searches, so the first level of a tree of a million taxa is
        // not found by testing every taxon's parent. A parent id that names
        // no row at all cannot be stored while foreign keys are on.
        conds.emplace_back(
            "(t.parent_id IS NULL OR t.parent_id IN (SELECT id FROM taxon WHERE deleted_at IS NOT NULL))");
    }
    for (const auto& rule : kStatusRules) {
        if (q.status == rule.key) {
            conds.emplace_back(rule.condition);
            break;
        }
    }
    w.text_only = !w.fts_match.empty() && conds.size() == 2;
    for (size_t i = 0; i < conds.size(); ++i) {
        if (i) w.sql += " AND ";
        w.sql += conds[i];
    }
    return w;
}

int taxon_where_bind(db::Stmt& st, const TaxonWhere& where, int first) {
    int index = first;
    for (const auto& v : where.values) {
        if (const auto* s = std::get_if<std::string>(&v)) {
            st.bind(index++, std::string_view(*s));
        } else {
            st.bind(index++, std::get<int64_t>(v));
        }
    }
    return index;
}

int64_t taxa_effective_limit(int64_t limit) {
    if (limit <= 0) return 200;
    if (limit >= 2000) return 2000;
    return limit;
}

int64_t taxa_effective_offset(int64_t offset) { return offset < 0 ? 0 : offset; }

const char* taxa_order_text(const std::string& sort) {
    if (sort == "custom") return "t.sort_order, t.scientific_name COLLATE NOCASE";
    if (sort == "family") return "t.family COLLATE NOCASE, t.scientific_name COLLATE NOCASE";
    if (sort == "updated") return "t.updated_at DESC";
    if (sort == "created") return "t.created_at DESC";
    return "t.scientific_name COLLATE NOCASE";
}

namespace {

constexpr std::string_view kFtsCondition = "t.id IN (SELECT rowid FROM search_index";
constexpr const char* kFtsSubquery = "(SELECT rowid FROM search_index WHERE search_index MATCH ?)";
constexpr const char* kIdsSubquery = "(SELECT value FROM json_each(?))";

// A text matching this many taxa is cheaper to page by walking the order's
// index and testing each taxon against the matches than by sorting them all.
constexpr int64_t kWalkOrderMatches = 2000;

// The live taxa in name order come from the partial index of live names,
// which holds nothing else: the planner, seeing two name indexes of equal
// figures, may take the full one and then seek every taxon's row for its
// trash mark, a random read per taxon that misses the cache on a large file
// (seconds for a page deep in a million taxa, where the partial index takes
// milliseconds). A file without that index is walked as the planner likes.
constexpr const char* kLiveNameIndex = " INDEXED BY fast_taxon_live_name";

bool name_order(const std::string& sort) {
    return std::string_view(taxa_order_text(sort)) == taxa_order_text("name");
}

// The statement walking the live taxa in the order of `sort`, through the
// live-name index where it gives that order.
Result<db::Stmt> live_walk_prepare(db::Connection& conn, const std::string& sort) {
    const char* order = taxa_order_text(sort);
    if (name_order(sort)) {
        auto indexed = conn.prepare_cached(
            fmt::format("SELECT t.id FROM taxon t{} WHERE t.deleted_at IS NULL ORDER BY {}", kLiveNameIndex, order));
        if (indexed) return indexed;
    }
    return conn.prepare_cached(fmt::format("SELECT t.id FROM taxon t WHERE t.deleted_at IS NULL ORDER BY {}", order));
}

}  // namespace

namespace {

constexpr const char* kLiveOnly = "t.deleted_at IS NULL";

// The list statement as the planner would choose its index.
std::string taxa_list_sql_planned(const TaxonWhere& where, const std::string& sort, bool walk_order) {
    const char* order = taxa_order_text(sort);
    std::string cond = where.sql;
    if (walk_order) {
        // The unary plus keeps the same test but stops it from choosing the
        // rows, so the planner walks the index that gives the order.
        if (auto at = cond.find(kFtsCondition); at != std::string::npos) cond.insert(at, "+");
    }
    return fmt::format("{}{} ORDER BY {} LIMIT ? OFFSET ?) AS page JOIN taxon t ON t.id = page.page_id "
                       "LEFT JOIN taxon_status s ON s.taxon_id = t.id ORDER BY {}",
                       kListColumns, cond, order, order);
}

}  // namespace

std::string taxa_list_sql(const TaxonWhere& where, const std::string& sort, bool walk_order) {
    std::string sql = taxa_list_sql_planned(where, sort, walk_order);
    // The whole list in name order: its page is counted off in the index of
    // live names (see kLiveNameIndex).
    if (where.sql == kLiveOnly && name_order(sort)) {
        const std::string_view from = "FROM (SELECT t.id AS page_id FROM taxon t";
        if (auto at = sql.find(from); at != std::string::npos) sql.insert(at + from.size(), kLiveNameIndex);
    }
    return sql;
}

std::string taxa_count_sql(const TaxonWhere& where) {
    // Counting the matches of a text alone needs only to know which of them
    // are live; the trash-mark index answers that from its small entries,
    // where the planner would read every matching taxon row.
    // The matches are read straight from the index, each looked up once in
    // the trash-mark index's small entries: no set of all matches is built
    // first, which cost more than finding them.
    if (where.text_only)
        return "SELECT COUNT(*) FROM search_index s CROSS JOIN taxon t INDEXED BY idx_taxon_deleted "
               "WHERE s.search_index MATCH ? AND t.deleted_at IS NULL AND t.id = s.rowid";
    return fmt::format("SELECT COUNT(*) FROM taxon t WHERE {}", where.sql);
}

OrderedJson to_json(const TaxonListRow& r) { return record_to_json(r); }

OrderedJson taxa_rows_to_json(const std::vector<TaxonListRow>& rows) {
    OrderedJson arr = OrderedJson::array();
    for (const auto& r : rows) arr.push_back(to_json(r));
    return arr;
}

Result<TaxonListRow> taxon_list_row_next(const db::Stmt& st) {
    return record_from_row<TaxonListRow>(st, 0, record_fields(std::type_identity<TaxonListRow>{}));
}

namespace {

// A text matching a large share of the project, alone: its page is found by
// walking the taxa in the list's order and testing each one, so the matches
// are never all collected. The walk gives up (and the statement with the
// matches does the work) when it has tested this many taxa per row wanted,
// a sign that the matches are too sparse for walking to pay.
constexpr int64_t kWalkTestsPerRow = 20;
constexpr int64_t kWalkMaxRows = 5000;

Result<std::optional<std::vector<int64_t>>> page_walk(db::Connection& conn, const TaxonQuery& query, int64_t offset,
                                                      int64_t limit) {
    const int64_t wanted = offset + limit;
    if (wanted > kWalkMaxRows) return std::optional<std::vector<int64_t>>{};
    FtsRowCheck check(conn, split_white(text_nfc(utf8_trim(query.text))), "");
    TK_ASSIGN(auto st, live_walk_prepare(conn, query.sort));
    int64_t budget = wanted * kWalkTestsPerRow;
    int64_t seen = 0;
    std::vector<int64_t> ids;
    while (seen < wanted) {
        TK_ASSIGN(bool row, st.step());
        if (!row) break;
        if (--budget < 0) return std::optional<std::vector<int64_t>>{};
        const int64_t tested = wanted * kWalkTestsPerRow - budget;
        if (tested >= 200 && seen * kWalkTestsPerRow < tested) return std::optional<std::vector<int64_t>>{};
        TK_ASSIGN(int64_t id, st.int64(0));
        TK_ASSIGN(bool hit, check.matches(id));
        if (!hit) continue;
        if (seen++ >= offset) ids.push_back(id);
    }
    return std::optional<std::vector<int64_t>>{std::move(ids)};
}

// The same page when the walk gave up because the matches are sparse where
// the order begins (a text that matches one genus, whose names sit together
// far down the alphabet): the matches are read from the index once into a
// mark per taxon id, and the name index is walked testing the marks, which
// costs a few nanoseconds a taxon instead of sorting every match.
Result<std::optional<std::vector<int64_t>>> page_walk_marked(db::Connection& conn, const std::string& fts_match,
                                                             int64_t offset, int64_t limit) {
    TK_ASSIGN(auto top, conn.query_int("SELECT MAX(id) FROM taxon"));
    const int64_t last = top.value_or(0);
    if (last <= 0 || last > 64 * 1024 * 1024) return std::optional<std::vector<int64_t>>{};
    std::vector<bool> marked(static_cast<size_t>(last) + 1);
    {
        TK_ASSIGN(auto st, conn.prepare("SELECT rowid FROM search_index WHERE search_index MATCH ?1"));
        st.bind(1, fts_match);
        TK_TRY(st.each_row([&](const db::Stmt& row) -> Status {
            TK_ASSIGN(int64_t id, row.int64(0));
            if (id > 0 && id <= last) marked[static_cast<size_t>(id)] = true;
            return {};
        }));
    }
    // Hundreds of thousands of index entries may pass before the page is
    // full: the engine is stepped directly, without a checked read per row.
    const std::string plain =
        fmt::format("SELECT t.id FROM taxon t WHERE t.deleted_at IS NULL ORDER BY {}", taxa_order_text("name"));
    const std::string indexed = fmt::format("SELECT t.id FROM taxon t{} WHERE t.deleted_at IS NULL ORDER BY {}",
                                            kLiveNameIndex, taxa_order_text("name"));
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(conn.handle(), indexed.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        raw = nullptr;
        if (const int rc = sqlite3_prepare_v2(conn.handle(), plain.c_str(), -1, &raw, nullptr); rc != SQLITE_OK) {
            sqlite3_finalize(raw);
            return fail(db::engine_failure(rc, sqlite3_errmsg(conn.handle())));
        }
    }
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owned(raw, sqlite3_finalize);
    const int64_t wanted = offset + limit;
    int64_t seen = 0;
    std::vector<int64_t> ids;
    while (seen < wanted) {
        const int rc = sqlite3_step(raw);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) return fail(db::engine_failure(rc, sqlite3_errmsg(conn.handle())));
        const int64_t id = sqlite3_column_int64(raw, 0);
        if (id <= 0 || id > last || !marked[static_cast<size_t>(id)]) continue;
        if (seen++ >= offset) ids.push_back(id);
    }
    return std::optional<std::vector<int64_t>>{std::move(ids)};
}

// The status filters a partial index lists the taxa of. Such a filter may
// match few taxa or none of a million, and the name walk that finds a page
// of a common filter quickly then reads every taxon looking for rows that
// are not there.
constexpr const char* kIndexedStatuses[] = {"review", "excluded", "threatened", "unchecked", "changed"};

// At most this many matches are read from the index and sorted: that costs
// less than a millisecond per thousand, where walking past the taxa that do
// not match costs seconds on a large project.
constexpr int64_t kFewMatches = 2000;

bool status_indexed(const std::string& status) {
    for (const char* key : kIndexedStatuses)
        if (status == key) return true;
    return false;
}

// Every match of a filter without text, read from whichever index its
// conditions choose (the status's partial index at worst), when there are
// no more than kFewMatches; none when there are more.
Result<std::optional<std::vector<int64_t>>> few_matches(db::Connection& conn, const TaxonWhere& where) {
    TK_ASSIGN(auto st, conn.prepare_cached(fmt::format("SELECT t.id FROM taxon t WHERE {} LIMIT ?", where.sql)));
    const int next = taxon_where_bind(st, where);
    st.bind(next, kFewMatches + 1);
    TK_ASSIGN(auto ids, st.collect(column_of<int64_t>(0)));
    if (static_cast<int64_t>(ids.size()) > kFewMatches) return std::optional<std::vector<int64_t>>{};
    return std::optional<std::vector<int64_t>>{std::move(ids)};
}

// The order of a page sorted from a set of ids, with the ties broken as the
// plain statement breaks them, so the page is the one it would have found:
// an index walked backwards (the time of the last change) meets equal keys
// by falling row id, any other walk or sort by rising row id.
std::string few_order_text(const std::string& sort) {
    const std::string order = taxa_order_text(sort);
    return order + (sort == "updated" ? ", t.id DESC" : ", t.id");
}

Result<std::vector<TaxonListRow>> list_rows(db::Stmt& st) { return st.collect(taxon_list_row_next); }

}  // namespace

Result<std::vector<TaxonListRow>> taxa_list_query(db::Connection& conn, const TaxonQuery& query) {
    TaxonWhere where = taxon_filter_build(query);
    if (where.fts_match.empty() && status_indexed(query.status)) {
        TK_ASSIGN(auto few, few_matches(conn, where));
        if (few) {
            const std::string order = few_order_text(query.sort);
            TK_ASSIGN(auto st, conn.prepare_cached(fmt::format(
                                   "{}t.id IN (SELECT value FROM json_each(?)) ORDER BY {} LIMIT ? OFFSET ?) AS page "
                                   "JOIN taxon t ON t.id = page.page_id LEFT JOIN taxon_status s ON s.taxon_id = t.id "
                                   "ORDER BY {}",
                                   kListColumns, order, order)));
            st.bind(1, json_dump(Json(*few)))
                .bind(2, taxa_effective_limit(query.limit))
                .bind(3, taxa_effective_offset(query.offset));
            return list_rows(st);
        }
    }
    bool walk_order = false;
    if (!where.fts_match.empty()) {
        // Reading the matches costs what counting them costs: one pass
        // decides whether to walk and, for a text with few matches, gives
        // the set itself, so the page does not search the index again.
        TK_ASSIGN(auto probe, conn.prepare_cached("SELECT rowid FROM search_index WHERE search_index MATCH ?1 LIMIT ?2"));
        probe.bind(1, where.fts_match).bind(2, kWalkOrderMatches);
        TK_ASSIGN(auto matches, probe.collect(column_of<int64_t>(0)));
        walk_order = static_cast<int64_t>(matches.size()) >= kWalkOrderMatches;
        if (auto at = where.sql.find(kFtsSubquery); !walk_order && at != std::string::npos) {
            where.sql.replace(at, std::string_view(kFtsSubquery).size(), kIdsSubquery);
            for (auto& v : where.values)
                if (const auto* text = std::get_if<std::string>(&v); text && *text == where.fts_match) {
                    v = json_dump(Json(matches));
                    break;
                }
        }
    }
    const int64_t limit = taxa_effective_limit(query.limit), offset = taxa_effective_offset(query.offset);
    if (walk_order && where.text_only) {
        TK_ASSIGN(auto ids, page_walk(conn, query, offset, limit));
        // Only the name order has an index of live taxa to walk.
        if (!ids && offset + limit <= kWalkMaxRows &&
            std::string_view(taxa_order_text(query.sort)) == taxa_order_text("name")) {
            TK_ASSIGN(ids, page_walk_marked(conn, where.fts_match, offset, limit));
        }
        if (ids) {
            TaxonWhere chosen;
            chosen.sql = "t.deleted_at IS NULL AND t.id IN (SELECT value FROM json_each(?))";
            chosen.values.emplace_back(json_dump(Json(*ids)));
            TK_ASSIGN(auto st, conn.prepare_cached(taxa_list_sql(chosen, query.sort, false)));
            int next = taxon_where_bind(st, chosen);
            st.bind(next, static_cast<int64_t>(ids->size())).bind(next + 1, int64_t{0});
            return list_rows(st);
        }
    }
    // Paging repeats the same text, so the statement is kept for reuse.
    auto prepared = conn.prepare_cached(taxa_list_sql(where, query.sort, walk_order));
    if (!prepared && where.sql == kLiveOnly) prepared = conn.prepare_cached(taxa_list_sql_planned(where, query.sort, false));
    TK_ASSIGN(auto st, std::move(prepared));
    int next = taxon_where_bind(st, where);
    st.bind(next, limit);
    st.bind(next + 1, offset);
    return list_rows(st);
}

namespace {

std::string status_condition(std::string_view key) {
    for (const auto& rule : kStatusRules)
        if (rule.key == key) return rule.condition;
    return {};
}

// The filters whose total the kept counts hold (db/kept_counts.h), by the
// statement text the filter builds: the whole list, the species, those
// marked for review, the threatened, the species never checked or without
// media, and the species of one family. None for any other filter, or while the counts
// cannot be trusted; the caller counts then.
Result<std::optional<int64_t>> kept_total(db::Connection& conn, const TaxonWhere& where) {
    const std::string live = kLiveOnly, species = live + " AND " + kSpeciesLevel;
    enum class Kept { none, taxa, species, review, threatened, unchecked, no_media, family };
    Kept which = Kept::none;
    if (where.values.empty()) {
        if (where.sql == live) which = Kept::taxa;
        else if (where.sql == species) which = Kept::species;
        else if (where.sql == live + " AND " + status_condition("review")) which = Kept::review;
        else if (where.sql == live + " AND " + status_condition("threatened")) which = Kept::threatened;
        else if (where.sql == species + " AND " + status_condition("unchecked")) which = Kept::unchecked;
        else if (where.sql == species + " AND " + status_condition("nomedia")) which = Kept::no_media;
    } else if (where.values.size() == 1 && where.sql == species + " AND t.family = ? COLLATE NOCASE") {
        which = Kept::family;
    }
    if (which == Kept::none) return std::optional<int64_t>{};
    TK_ASSIGN(auto snapshot, db::ReadSnapshot::begin(conn));
    auto valid = db::kept_counts_valid(conn);
    if (!valid || !*valid) return std::optional<int64_t>{};
    if (which == Kept::family) {
        TK_ASSIGN(auto st,
                  conn.prepare_cached("SELECT COALESCE(SUM(n), 0) FROM kept_family WHERE family = ? COLLATE NOCASE"));
        taxon_where_bind(st, where);
        TK_ASSIGN(bool row, st.step());
        if (!row) return std::optional<int64_t>(0);
        TK_ASSIGN(int64_t n, st.int64(0));
        return std::optional<int64_t>(n);
    }
    TK_ASSIGN(auto k, db::kept_counts_read(conn));
    switch (which) {
        case Kept::taxa: return std::optional<int64_t>(k.taxa);
        case Kept::species: return std::optional<int64_t>(k.species);
        case Kept::review: return std::optional<int64_t>(k.review);
        case Kept::threatened: return std::optional<int64_t>(k.threatened);
        case Kept::unchecked: return std::optional<int64_t>(k.unchecked);
        case Kept::no_media: return std::optional<int64_t>(k.no_media);
        default: return std::optional<int64_t>{};
    }
}

Result<int64_t> taxa_count_uncached(db::Connection& conn, const TaxonWhere& where) {
    if (where.text_only) {
        // With a row for live taxa only, the index's own count is the answer
        // and no match needs a look at its taxon. A check that cannot be
        // made is a reason to look, not a failure.
        if (auto live = db::search_rows_live_only(conn); live && *live) {
            TK_ASSIGN(auto st, conn.prepare_cached("SELECT COUNT(*) FROM search_index WHERE search_index MATCH ?1"));
            st.bind(1, where.fts_match);
            TK_ASSIGN(bool row, st.step());
            if (!row) return int64_t{0};
            return st.int64(0);
        }
    }
    TK_ASSIGN(auto st, conn.prepare(taxa_count_sql(where)));
    taxon_where_bind(st, where);
    TK_ASSIGN(bool row, st.step());
    if (!row) return int64_t{0};
    return st.int64(0);
}

}  // namespace

Result<int64_t> taxa_count_query(db::Connection& conn, const TaxonQuery& query) {
    TaxonWhere where = taxon_filter_build(query);
    TK_ASSIGN(auto kept, kept_total(conn, where));
    if (kept) return *kept;
    // The filter's statement and values name its matches.
    std::string key = where.sql;
    for (const auto& v : where.values) {
        key += '\x1f';
        if (const auto* text = std::get_if<std::string>(&v)) key += "s" + *text;
        else key += "i" + std::to_string(std::get<int64_t>(v));
    }
    return db::count_remembered(conn, key, [&] { return taxa_count_uncached(conn, where); });
}

Result<std::vector<int64_t>> taxon_ids_search(db::Connection& conn, const TaxonQuery& query) {
    TaxonWhere where = taxon_filter_build(query);
    // Every live taxon by name is the partial index of live names alone (see
    // kLiveNameIndex); the planner's full name index would seek each row.
    if (where.sql == kLiveOnly) {
        if (auto walk = live_walk_prepare(conn, "name")) return walk->collect(column_of<int64_t>(0));
    }
    TK_ASSIGN(auto st, conn.prepare(fmt::format(
                           "SELECT t.id FROM taxon t WHERE {} ORDER BY t.scientific_name COLLATE NOCASE", where.sql)));
    taxon_where_bind(st, where);
    return st.collect(column_of<int64_t>(0));
}

}  // namespace tk
