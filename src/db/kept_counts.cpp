#include "db/kept_counts.h"

#include <sqlite3.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>
#include "names/rank_sets.h"

namespace tk::db {

namespace {

constexpr const char* kTables =
    "CREATE TABLE IF NOT EXISTS kept_stats (\n"
    "  id INTEGER PRIMARY KEY CHECK (id = 1),\n"
    "  taxon_rows INTEGER NOT NULL DEFAULT 0, taxa INTEGER NOT NULL DEFAULT 0,\n"
    "  species INTEGER NOT NULL DEFAULT 0, trash INTEGER NOT NULL DEFAULT 0,\n"
    "  unchecked INTEGER NOT NULL DEFAULT 0, name_problems INTEGER NOT NULL DEFAULT 0,\n"
    "  review INTEGER NOT NULL DEFAULT 0, no_media INTEGER NOT NULL DEFAULT 0,\n"
    "  media_rows INTEGER NOT NULL DEFAULT 0, media_no_license INTEGER NOT NULL DEFAULT 0,\n"
    "  link_rows INTEGER NOT NULL DEFAULT 0, alt_rows INTEGER NOT NULL DEFAULT 0,\n"
    "  term_rows INTEGER NOT NULL DEFAULT 0, occ_rows INTEGER NOT NULL DEFAULT 0,\n"
    "  threatened INTEGER NOT NULL DEFAULT 0);\n"
    // Live species-level taxa per family text exactly as stored; the home
    // page folds case when it groups them, so every name it shows is the
    // family text of a real row.
    "CREATE TABLE IF NOT EXISTS kept_family (family TEXT PRIMARY KEY, n INTEGER NOT NULL) WITHOUT ROWID;\n"
    // The same taxa per family without regard to case, as the home page
    // groups them, under one spelling some row has; its index gives the
    // largest ten at once, where grouping every family costs a read of
    // thousands of rows per visit at a million taxa.
    "CREATE TABLE IF NOT EXISTS kept_family_fold (family TEXT PRIMARY KEY COLLATE NOCASE, n INTEGER NOT NULL) "
    "WITHOUT ROWID;\n"
    "CREATE INDEX IF NOT EXISTS kept_family_fold_top ON kept_family_fold(n, family);\n"
    // Per topic id, whether or not the topic still exists: all contents, the
    // non-empty ones, the non-empty ones of live species-level taxa, and the
    // non-empty ones of trashed taxa of any rank. The last has a default so
    // that an older version's recount, which names only the first three,
    // still fills the table (its triggers then differ from ours, and the
    // next open here counts again).
    "CREATE TABLE IF NOT EXISTS kept_topic (topic_id INTEGER PRIMARY KEY, rows INTEGER NOT NULL, "
    "filled INTEGER NOT NULL, filled_live INTEGER NOT NULL, filled_trash INTEGER NOT NULL DEFAULT 0);";

// A file from before the trash count or the threatened count has the
// tables without their columns.
struct AddedColumn {
    const char* table;
    const char* column;
};
constexpr AddedColumn kAddedColumns[] = {{"kept_topic", "filled_trash"}, {"kept_stats", "threatened"}};

// A condition as 0 or 1, with NULL counting as false the way WHERE reads it.
std::string one(const std::string& cond) { return "(CASE WHEN " + cond + " THEN 1 ELSE 0 END)"; }

std::string live(const char* r) { return fmt::format("{}.deleted_at IS NULL", r); }
std::string live_species(const char* r) {
    return fmt::format("({0}.deleted_at IS NULL AND {1})", r, rank_in_sql(fmt::format("{}.rank", r)));
}

// What one taxon row adds to the single-row counts.
std::vector<std::pair<const char*, std::string>> taxon_terms(const char* r) {
    return {
        {"taxa", live(r)},
        {"species", live_species(r)},
        {"trash", fmt::format("{}.deleted_at IS NOT NULL", r)},
        {"unchecked", fmt::format("{} AND {}.name_check_status = ''", live_species(r), r)},
        {"name_problems", fmt::format("{} AND {}.name_check_status IN ('synonym','unknown')", live(r), r)},
        {"review", fmt::format("{} AND {}.needs_review = 1", live(r), r)},
        {"threatened", fmt::format("{} AND {}.iucn_category IN ('CR','EN','VU')", live(r), r)},
        {"no_media",
         fmt::format("{0} AND NOT EXISTS (SELECT 1 FROM media_link m WHERE m.taxon_id = {1}.id)", live_species(r), r)},
    };
}

std::string taxon_stats_delta(int sign, const char* r) {
    std::string out = fmt::format("UPDATE kept_stats SET taxon_rows = taxon_rows {} 1", sign > 0 ? '+' : '-');
    for (const auto& [col, cond] : taxon_terms(r)) out += fmt::format(", {0} = {0} {1} {2}", col, sign > 0 ? '+' : '-', one(cond));
    return out + ";";
}

// Adds or removes a taxon's share of the family and topic counts; `unless`
// names the case where the other row already holds the same share.
std::string family_add(const char* r, const std::string& unless) {
    const std::string cond =
        fmt::format("{} AND {}.family <> ''{}", live_species(r), r, unless.empty() ? "" : " AND NOT (" + unless + ")");
    return fmt::format(
        "INSERT INTO kept_family(family, n) SELECT {0}.family, 1 WHERE {1} "
        "ON CONFLICT(family) DO UPDATE SET n = n + 1; "
        "INSERT INTO kept_family_fold(family, n) SELECT {0}.family, 1 WHERE {1} "
        "ON CONFLICT(family) DO UPDATE SET n = n + 1;",
        r, cond);
}
// When the folded group's spelling was the last row of its exact text, the
// group takes a spelling that is still there.
std::string family_remove(const char* r, const std::string& unless) {
    const std::string cond = fmt::format("{} AND {}.family <> ''{}", live_species(r), r,
                                         unless.empty() ? "" : " AND NOT (" + unless + ")");
    return fmt::format(
        "UPDATE kept_family SET n = n - 1 WHERE family = {0}.family AND {1}; "
        "DELETE FROM kept_family WHERE family = {0}.family AND n <= 0; "
        "UPDATE kept_family_fold SET n = n - 1 WHERE family = {0}.family AND {1}; "
        "DELETE FROM kept_family_fold WHERE family = {0}.family AND n <= 0; "
        "UPDATE kept_family_fold SET family = COALESCE((SELECT k.family FROM kept_family k WHERE "
        "k.family = {0}.family COLLATE NOCASE ORDER BY k.family LIMIT 1), family) WHERE family = "
        "{0}.family AND family COLLATE BINARY = {0}.family AND {1} AND NOT EXISTS (SELECT 1 FROM "
        "kept_family k WHERE k.family = {0}.family);",
        r, cond);
}
std::string trashed(const char* r) { return fmt::format("{}.deleted_at IS NOT NULL", r); }

// The two per-topic counts a taxon's own state decides, with the condition
// on the taxon row that puts its filled contents in each.
struct TopicShare {
    const char* column;
    std::string (*holds)(const char* r);
};
constexpr TopicShare kTopicShares[] = {{"filled_live", live_species}, {"filled_trash", trashed}};

// `other`, in an update, names the row on the other side: where it holds
// the same share under the same id, nothing moves.
std::string topic_pairs(int sign, const char* r, const char* other) {
    std::string out;
    for (const auto& share : kTopicShares) {
        const std::string unless =
            other ? fmt::format(" AND NOT ({} AND NEW.id = OLD.id)", share.holds(other)) : std::string();
        out += fmt::format(
            "UPDATE kept_topic SET {0} = {0} {1} 1 WHERE {2}{3} AND topic_id IN "
            "(SELECT topic_id FROM taxon_topic WHERE taxon_id = {4}.id AND plain <> '');",
            share.column, sign > 0 ? '+' : '-', share.holds(r), unless, r);
    }
    return out;
}

std::string content_share(const char* r, const TopicShare& share) {
    return one(fmt::format("{0}.plain <> '' AND EXISTS (SELECT 1 FROM taxon t WHERE t.id = {0}.taxon_id AND {1})", r,
                           share.holds("t")));
}
std::string content_add(const char* r) {
    return fmt::format(
        "INSERT INTO kept_topic(topic_id, rows, filled, filled_live, filled_trash) VALUES({0}.topic_id, "
        "1, {1}, {2}, {3}) ON CONFLICT(topic_id) DO UPDATE SET rows = rows + 1, filled = filled + "
        "excluded.filled, filled_live = filled_live + excluded.filled_live, filled_trash = "
        "filled_trash + excluded.filled_trash;",
        r, one(fmt::format("{}.plain <> ''", r)), content_share(r, kTopicShares[0]), content_share(r, kTopicShares[1]));
}
std::string content_remove(const char* r) {
    return fmt::format(
        "UPDATE kept_topic SET rows = rows - 1, filled = filled - {1}, filled_live = filled_live - {2}, "
        "filled_trash = filled_trash - {3} WHERE topic_id = {0}.topic_id;",
        r, one(fmt::format("{}.plain <> ''", r)), content_share(r, kTopicShares[0]), content_share(r, kTopicShares[1]));
}

std::string linked_live_species(const char* r) {
    return fmt::format("EXISTS (SELECT 1 FROM taxon t WHERE t.id = {}.taxon_id AND {})", r, live_species("t"));
}
// The link is its taxon's first one / the taxon has none left.
std::string link_first(const char* r) {
    return fmt::format("{0} AND NOT EXISTS (SELECT 1 FROM media_link m WHERE m.taxon_id = {1}.taxon_id AND m.id <> {1}.id)",
                       linked_live_species(r), r);
}
std::string link_last(const char* r) {
    return fmt::format("{0} AND NOT EXISTS (SELECT 1 FROM media_link m WHERE m.taxon_id = {1}.taxon_id)",
                       linked_live_species(r), r);
}

std::string row_count(const char* table, const char* col) {
    return fmt::format("CREATE TRIGGER kept_{0}_add AFTER INSERT ON {0} BEGIN UPDATE kept_stats SET {1} = {1} + 1; END",
                       table, col);
}
std::string row_uncount(const char* table, const char* col) {
    return fmt::format("CREATE TRIGGER kept_{0}_remove AFTER DELETE ON {0} BEGIN UPDATE kept_stats SET {1} = {1} - 1; END",
                       table, col);
}

struct Trigger {
    std::string name;
    std::string sql;
};

std::vector<Trigger> triggers() {
    std::vector<Trigger> out;
    auto add = [&](std::string name, std::string sql) { out.push_back({std::move(name), std::move(sql)}); };

    // A taxon takes its share before it goes: the contents and links that a
    // delete removes with it can no longer find it when their own triggers run.
    add("kept_taxon_add", "CREATE TRIGGER kept_taxon_add AFTER INSERT ON taxon BEGIN " + taxon_stats_delta(1, "NEW") +
                              " " + family_add("NEW", "") + " " + topic_pairs(1, "NEW", nullptr) + " END");
    add("kept_taxon_remove", "CREATE TRIGGER kept_taxon_remove BEFORE DELETE ON taxon BEGIN " +
                                 taxon_stats_delta(-1, "OLD") + " " + family_remove("OLD", "") + " " +
                                 topic_pairs(-1, "OLD", nullptr) + " END");
    {
        std::string set;
        const auto olds = taxon_terms("OLD");
        const auto news = taxon_terms("NEW");
        for (size_t i = 0; i < olds.size(); ++i) {
            if (i) set += ", ";
            set += fmt::format("{0} = {0} - {1} + {2}", olds[i].first, one(olds[i].second), one(news[i].second));
        }
        const std::string same_family = live_species("NEW") + " AND NEW.family = OLD.family";
        const std::string old_same = live_species("OLD") + " AND NEW.family = OLD.family";
        add("kept_taxon_change",
            "CREATE TRIGGER kept_taxon_change AFTER UPDATE OF id, rank, deleted_at, name_check_status, needs_review, "
            "family, iucn_category ON taxon WHEN OLD.id IS NOT NEW.id OR OLD.rank IS NOT NEW.rank OR "
            "OLD.deleted_at IS NOT NEW.deleted_at OR OLD.name_check_status IS NOT NEW.name_check_status OR "
            "OLD.needs_review IS NOT NEW.needs_review OR OLD.family IS NOT NEW.family OR OLD.iucn_category IS NOT "
            "NEW.iucn_category BEGIN UPDATE kept_stats SET " +
                set + "; " + family_remove("OLD", same_family) + " " + family_add("NEW", old_same) + " " +
                topic_pairs(-1, "OLD", "NEW") + " " + topic_pairs(1, "NEW", "OLD") + " END");
    }

    add("kept_taxon_topic_add",
        "CREATE TRIGGER kept_taxon_topic_add AFTER INSERT ON taxon_topic BEGIN " + content_add("NEW") + " END");
    add("kept_taxon_topic_remove",
        "CREATE TRIGGER kept_taxon_topic_remove AFTER DELETE ON taxon_topic BEGIN " + content_remove("OLD") + " END");
    add("kept_taxon_topic_change",
        "CREATE TRIGGER kept_taxon_topic_change AFTER UPDATE OF taxon_id, topic_id, plain ON taxon_topic WHEN "
        "OLD.taxon_id IS NOT NEW.taxon_id OR OLD.topic_id IS NOT NEW.topic_id OR (OLD.plain <> '') IS NOT "
        "(NEW.plain <> '') BEGIN " +
            content_remove("OLD") + " " + content_add("NEW") + " END");

    add("kept_media_add",
        "CREATE TRIGGER kept_media_add AFTER INSERT ON media BEGIN UPDATE kept_stats SET media_rows = media_rows + 1, "
        "media_no_license = media_no_license + " +
            one("NEW.license = ''") + "; END");
    add("kept_media_remove",
        "CREATE TRIGGER kept_media_remove AFTER DELETE ON media BEGIN UPDATE kept_stats SET media_rows = media_rows - "
        "1, media_no_license = media_no_license - " +
            one("OLD.license = ''") + "; END");
    add("kept_media_change",
        "CREATE TRIGGER kept_media_change AFTER UPDATE OF license ON media WHEN (OLD.license = '') IS NOT "
        "(NEW.license = '') BEGIN UPDATE kept_stats SET media_no_license = media_no_license - " +
            one("OLD.license = ''") + " + " + one("NEW.license = ''") + "; END");

    add("kept_media_link_add",
        "CREATE TRIGGER kept_media_link_add AFTER INSERT ON media_link BEGIN UPDATE kept_stats SET link_rows = "
        "link_rows + 1, no_media = no_media - " +
            one(link_first("NEW")) + "; END");
    add("kept_media_link_remove",
        "CREATE TRIGGER kept_media_link_remove AFTER DELETE ON media_link BEGIN UPDATE kept_stats SET link_rows = "
        "link_rows - 1, no_media = no_media + " +
            one(link_last("OLD")) + "; END");
    add("kept_media_link_change",
        "CREATE TRIGGER kept_media_link_change AFTER UPDATE OF taxon_id ON media_link WHEN OLD.taxon_id IS NOT "
        "NEW.taxon_id BEGIN UPDATE kept_stats SET no_media = no_media + " +
            one(link_last("OLD")) + " - " + one(link_first("NEW")) + "; END");

    for (auto [table, col] : {std::pair{"alt_name", "alt_rows"}, std::pair{"glossary_term", "term_rows"},
                              std::pair{"occurrence", "occ_rows"}}) {
        add(fmt::format("kept_{}_add", table), row_count(table, col));
        add(fmt::format("kept_{}_remove", table), row_uncount(table, col));
    }
    return out;
}

const std::vector<Trigger>& all_triggers() {
    static const std::vector<Trigger> list = triggers();
    return list;
}

Result<bool> triggers_in_place(Connection& conn) {
    TK_ASSIGN(auto st, conn.prepare("SELECT name, sql FROM sqlite_schema WHERE type = 'trigger' AND name LIKE "
                                    "'kept\\_%' ESCAPE '\\'"));
    std::map<std::string, std::string> found;
    for (;;) {
        TK_ASSIGN(bool row, st.step());
        if (!row) break;
        TK_ASSIGN(auto name, st.text(0));
        TK_ASSIGN(auto sql, st.opt_text(1));
        found[name] = sql.value_or("");
    }
    for (const auto& t : all_triggers()) {
        auto it = found.find(t.name);
        if (it == found.end() || it->second != t.sql) return false;
    }
    return true;
}

Result<bool> column_in_place(Connection& conn, const AddedColumn& c) {
    TK_ASSIGN(auto n, conn.query_int(fmt::format("SELECT COUNT(*) FROM pragma_table_info('{}') WHERE name = '{}'",
                                                 c.table, c.column)));
    return n.value_or(0) == 1;
}

Result<bool> columns_in_place(Connection& conn) {
    for (const auto& c : kAddedColumns) {
        TK_ASSIGN(bool there, column_in_place(conn, c));
        if (!there) return false;
    }
    return true;
}

Status columns_add(Connection& conn) {
    for (const auto& c : kAddedColumns) {
        TK_ASSIGN(bool there, column_in_place(conn, c));
        if (!there)
            TK_TRY(
                conn.exec(fmt::format("ALTER TABLE {} ADD COLUMN {} INTEGER NOT NULL DEFAULT 0", c.table, c.column)));
    }
    return {};
}

constexpr const char* kRowsAgree =
    "SELECT s.taxon_rows = (SELECT COUNT(*) FROM taxon) AND s.media_rows = (SELECT COUNT(*) FROM media) "
    "AND s.link_rows = (SELECT COUNT(*) FROM media_link) AND s.alt_rows = (SELECT COUNT(*) FROM alt_name) "
    "AND s.term_rows = (SELECT COUNT(*) FROM glossary_term) AND s.occ_rows = (SELECT COUNT(*) FROM occurrence) "
    "AND (SELECT COALESCE(SUM(rows), 0) FROM kept_topic) = (SELECT COUNT(*) FROM taxon_topic) "
    "AND (SELECT COALESCE(SUM(n), 0) FROM kept_family) = (SELECT COALESCE(SUM(n), 0) FROM kept_family_fold) "
    "FROM kept_stats s WHERE s.id = 1";

}  // namespace

namespace {

Status triggers_write(Connection& conn) {
    for (const auto& t : all_triggers()) {
        TK_TRY(conn.exec(fmt::format("DROP TRIGGER IF EXISTS {}", t.name)));
        TK_TRY(conn.exec(t.sql));
    }
    return {};
}

}  // namespace

Status kept_counts_ensure(Connection& conn) {
    TK_TRY(conn.exec(kTables));
    TK_ASSIGN(bool column, columns_in_place(conn));
    TK_ASSIGN(bool in_place, triggers_in_place(conn));
    if (column && in_place) return {};
    return with_transaction(conn, [&]() -> Status {
        TK_TRY(columns_add(conn));
        TK_TRY(triggers_write(conn));
        return kept_counts_recount(conn);
    });
}

Status kept_counts_pause(Connection& conn) {
    for (const auto& t : all_triggers()) TK_TRY(conn.exec(fmt::format("DROP TRIGGER IF EXISTS {}", t.name)));
    return {};
}

Status kept_counts_repair(Connection& conn) {
    return with_transaction(conn, [&]() -> Status {
        TK_TRY(conn.exec(kTables));
        TK_TRY(columns_add(conn));
        TK_ASSIGN(bool in_place, triggers_in_place(conn));
        if (!in_place) TK_TRY(triggers_write(conn));
        return kept_counts_recount(conn);
    });
}

namespace {

// The file's state as one connection sees it: its
// data version (which moves when another connection commits), its schema
// cookie (which moves when a trigger changes, on that connection too) and
// the rows the connection itself has changed (a REPLACE or a write with
// triggers off on this very connection moves no version at all).
struct FileState {
    int64_t data_version = 0;
    int64_t schema_version = 0;
    int64_t own_changes = 0;
    bool operator==(const FileState&) const = default;
};

// What a connection remembers: the state at which the kept counts last
// passed their check, and counts taken at one state. One entry per open
// connection that remembered anything; the entry goes when its connection
// closes (the engine drops the marker function then), so a later
// connection at the same address never inherits a verdict or a count.
struct Memo {
    std::optional<FileState> trusted;
    std::optional<FileState> counted_at;
    std::vector<std::pair<std::string, int64_t>> counts;  // oldest first
};
constexpr size_t kCountsRemembered = 16;

std::mutex memo_mutex;
std::unordered_map<sqlite3*, Memo> memo_at;

void memo_forget(void* handle) {
    std::lock_guard lock(memo_mutex);
    memo_at.erase(static_cast<sqlite3*>(handle));
}

void memo_marker(sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_null(ctx); }

std::optional<FileState> trusted_get(sqlite3* db) {
    std::lock_guard lock(memo_mutex);
    auto it = memo_at.find(db);
    return it == memo_at.end() ? std::nullopt : it->second.trusted;
}

// Changes the connection's entry, making it first when `create`.
template <class Change>
void memo_change(sqlite3* db, bool create, Change change) {
    {
        std::lock_guard lock(memo_mutex);
        auto it = memo_at.find(db);
        if (it != memo_at.end() || !create) {
            if (it != memo_at.end()) change(it->second);
            return;
        }
        change(memo_at[db]);
    }
    if (sqlite3_create_function_v2(db, "tk_connection_memo", 0, SQLITE_UTF8, db, memo_marker, nullptr, nullptr,
                                   memo_forget) != SQLITE_OK)
        memo_forget(db);  // without the marker the entry could outlive its connection
}

void trusted_set(sqlite3* db, std::optional<FileState> state) {
    memo_change(db, state.has_value(), [&](Memo& m) { m.trusted = state; });
}

// Read in the same snapshot as the check, so the state they name is the one
// the check saw.
Result<FileState> file_state(Connection& conn) {
    FileState state;
    TK_ASSIGN(auto data, conn.query_int("PRAGMA data_version"));
    TK_ASSIGN(auto schema, conn.query_int("PRAGMA schema_version"));
    state.data_version = data.value_or(0);
    state.schema_version = schema.value_or(0);
    state.own_changes = sqlite3_total_changes64(conn.handle());
    return state;
}

}  // namespace

Result<bool> kept_counts_valid(Connection& conn) {
    // Counting seven tables costs a read of every row at a million taxa, on
    // every home page and every assistant's call. The counts can only go
    // wrong past the triggers through a write (another connection's moves
    // the data version, this one's its count of changed rows) or a change of
    // the triggers (which moves the schema cookie). So a check that passed
    // holds while the file is only read.
    TK_ASSIGN(auto snapshot, ReadSnapshot::begin(conn));
    TK_ASSIGN(auto state, file_state(conn));
    if (trusted_get(conn.handle()) == state) return true;
    trusted_set(conn.handle(), std::nullopt);
    TK_ASSIGN(bool in_place, triggers_in_place(conn));
    if (!in_place) return false;
    TK_ASSIGN(bool column, columns_in_place(conn));
    if (!column) return false;
    TK_ASSIGN(auto agree, conn.query_int(kRowsAgree));
    if (agree.value_or(0) != 1) return false;
    trusted_set(conn.handle(), state);
    return true;
}

Result<int64_t> count_remembered(Connection& conn, const std::string& key,
                                 const std::function<Result<int64_t>()>& count) {
    // A rollback of the caller's own transaction would undo rows without
    // moving any of the marks, so only counts of committed data are kept.
    if (conn.in_transaction()) return count();
    TK_ASSIGN(auto snapshot, ReadSnapshot::begin(conn));
    TK_ASSIGN(auto state, file_state(conn));
    std::optional<int64_t> known;
    {
        std::lock_guard lock(memo_mutex);
        if (auto it = memo_at.find(conn.handle()); it != memo_at.end() && it->second.counted_at == state) {
            for (const auto& [k, n] : it->second.counts)
                if (k == key) known = n;
        }
    }
    if (known) return *known;
    TK_ASSIGN(int64_t n, count());
    memo_change(conn.handle(), true, [&](Memo& m) {
        if (m.counted_at != state) m.counts.clear();
        m.counted_at = state;
        if (m.counts.size() >= kCountsRemembered) m.counts.erase(m.counts.begin());
        m.counts.emplace_back(key, n);
    });
    return n;
}

Status kept_counts_recount(Connection& conn) {
    const std::string stats = fmt::format(
        "DELETE FROM kept_stats;"
        "INSERT INTO kept_stats(id, taxon_rows, taxa, species, trash, unchecked, name_problems, review, no_media, "
        "media_rows, media_no_license, link_rows, alt_rows, term_rows, occ_rows, threatened) SELECT 1, "
        "(SELECT COUNT(*) FROM taxon), (SELECT COUNT(*) FROM taxon WHERE deleted_at IS NULL), "
        "(SELECT COUNT(*) FROM taxon t WHERE {0}), (SELECT COUNT(*) FROM taxon WHERE deleted_at IS NOT NULL), "
        "(SELECT COUNT(*) FROM taxon t WHERE {0} AND t.name_check_status = ''), "
        "(SELECT COUNT(*) FROM taxon WHERE deleted_at IS NULL AND name_check_status IN ('synonym','unknown')), "
        "(SELECT COUNT(*) FROM taxon WHERE deleted_at IS NULL AND needs_review = 1), "
        "(SELECT COUNT(*) FROM taxon t WHERE {0} AND NOT EXISTS (SELECT 1 FROM media_link m WHERE m.taxon_id = t.id)), "
        "(SELECT COUNT(*) FROM media), (SELECT COUNT(*) FROM media WHERE license = ''), "
        "(SELECT COUNT(*) FROM media_link), (SELECT COUNT(*) FROM alt_name), (SELECT COUNT(*) FROM glossary_term), "
        "(SELECT COUNT(*) FROM occurrence), "
        "(SELECT COUNT(*) FROM taxon WHERE deleted_at IS NULL AND iucn_category IN ('CR','EN','VU'));"
        // The unary plus keeps the planner from choosing rows by rank and
        // reading every species row for its family: the family index holds
        // all three columns, and one pass over its entries answers.
        "DELETE FROM kept_family;"
        "INSERT INTO kept_family(family, n) SELECT family, COUNT(*) FROM taxon t WHERE +t.deleted_at IS NULL "
        "AND {1} AND t.family <> '' GROUP BY family;"
        "DELETE FROM kept_family_fold;"
        "INSERT INTO kept_family_fold(family, n) SELECT family, SUM(n) FROM kept_family WHERE n > 0 "
        "GROUP BY family COLLATE NOCASE;"
        "DELETE FROM kept_topic;"
        "INSERT INTO kept_topic(topic_id, rows, filled, filled_live, filled_trash) "
        "SELECT topic_id, COUNT(*), SUM(plain <> ''), 0, 0 FROM taxon_topic GROUP BY topic_id;"
        // Nearly every content belongs to a live species-level taxon: the
        // filled contents of the others (the trash, the higher ranks) are
        // few, found through the taxa's small index entries, and taken off.
        "UPDATE kept_topic SET filled_live = filled - COALESCE((SELECT f.c FROM (SELECT x.topic_id AS tid, "
        "COUNT(*) AS c FROM taxon_topic x WHERE x.plain <> '' AND x.taxon_id IN (SELECT id FROM taxon "
        "WHERE deleted_at IS NOT NULL UNION ALL SELECT id FROM taxon WHERE deleted_at IS NULL AND "
        "NOT COALESCE({2}, 0)) GROUP BY x.topic_id) AS f WHERE f.tid = kept_topic.topic_id), 0);"
        "UPDATE kept_topic SET filled_trash = COALESCE((SELECT f.c FROM (SELECT x.topic_id AS tid, COUNT(*) AS c "
        "FROM taxon_topic x WHERE x.plain <> '' AND x.taxon_id IN (SELECT id FROM taxon WHERE deleted_at IS NOT "
        "NULL) GROUP BY x.topic_id) AS f WHERE f.tid = kept_topic.topic_id), 0);",
        "t.deleted_at IS NULL AND " + rank_in_sql("t.rank"), rank_in_sql("+t.rank"), rank_in_sql("rank"));
    return with_transaction(conn, [&] { return conn.exec(stats); });
}

Result<KeptCounts> kept_counts_read(Connection& conn) {
    TK_ASSIGN(auto st, conn.prepare("SELECT taxa, species, trash, unchecked, name_problems, review, no_media, "
                                    "media_rows, media_no_license, alt_rows, term_rows, occ_rows, threatened "
                                    "FROM kept_stats WHERE id = 1"));
    TK_ASSIGN(bool row, st.step());
    if (!row) return fail("hitungan tersimpan tidak ditemukan");
    KeptCounts k;
    int64_t* fields[] = {&k.taxa,   &k.species,     &k.trash,     &k.unchecked,        &k.name_problems,
                         &k.review, &k.no_media,    &k.media,     &k.media_no_license, &k.alt_names,
                         &k.terms,  &k.occurrences, &k.threatened};
    for (int i = 0; i < static_cast<int>(std::size(fields)); ++i) {
        TK_ASSIGN(*fields[i], st.int64(i));
    }
    return k;
}

}  // namespace tk::db
