#include "db/change_log.h"

#include <string>

#include "lib/json.h"
#include "db/search_row_sql.h"

namespace tk {

namespace {

constexpr const char* kChangeLogInsert =
    "INSERT INTO change_log(action, entity, entity_id, summary) VALUES(?1, ?2, ?3, ?4)";
constexpr const char* kSearchIndexDelete = "DELETE FROM search_index WHERE rowid = ?1";
constexpr const char* kTaxonDeletedAt = "SELECT deleted_at FROM taxon WHERE id = ?1";
#define TK_SEARCH_INDEX_COMPOSE_ \
    "INSERT INTO search_index(rowid, names, content) SELECT " TK_SEARCH_ROW_COLUMNS "FROM taxon t WHERE "
constexpr const char* kSearchIndexInsert = TK_SEARCH_INDEX_COMPOSE_ "t.id = ?1";
constexpr const char* kSearchIndexFill = TK_SEARCH_INDEX_COMPOSE_ "t.deleted_at IS NULL;";
constexpr const char* kSearchIndexNewerInsert = TK_SEARCH_INDEX_COMPOSE_ "t.id > ?1 AND t.deleted_at IS NULL";
#undef TK_SEARCH_INDEX_COMPOSE_

// The ids travel as one JSON array, so a batch is one statement.
constexpr const char* kChangeLogInsertTaxa =
    "INSERT INTO change_log(action, entity, entity_id, summary) "
    "SELECT ?1, 'entitas', t.id, t.scientific_name FROM json_each(?2) j JOIN taxon t ON t.id = j.value "
    "ORDER BY j.key";
constexpr const char* kSearchIndexInsertTaxa =
    "INSERT INTO search_index(rowid, names, content) SELECT " TK_SEARCH_ROW_COLUMNS
    "FROM json_each(?1) j JOIN taxon t ON t.id = j.value WHERE t.deleted_at IS NULL ORDER BY j.key";

}  // namespace

Status change_log_add_taxa(db::Connection& conn, std::string_view action, const std::vector<int64_t>& taxon_ids) {
    if (taxon_ids.empty()) return {};
    TK_ASSIGN(auto st, conn.prepare(kChangeLogInsertTaxa));
    return st.bind(1, action).bind(2, json_dump(Json(taxon_ids))).run();
}

Status search_index_add_taxa(db::Connection& conn, const std::vector<int64_t>& taxon_ids) {
    if (taxon_ids.empty()) return {};
    TK_ASSIGN(auto st, conn.prepare(kSearchIndexInsertTaxa));
    return st.bind(1, json_dump(Json(taxon_ids))).run();
}

Status change_log_add(db::Connection& conn, std::string_view action, std::string_view entity,
                      std::optional<int64_t> entity_id, std::string_view summary) {
    TK_ASSIGN(auto st, conn.prepare_cached(kChangeLogInsert));
    st.bind(1, action).bind(2, entity).bind(3, entity_id).bind(4, summary);
    return st.run();
}

Status search_index_refresh(db::Connection& conn, int64_t taxon_id) {
    {
        TK_ASSIGN(auto del, conn.prepare_cached(kSearchIndexDelete));
        TK_TRY(del.bind(1, taxon_id).run());
    }
    {
        TK_ASSIGN(auto look, conn.prepare_cached(kTaxonDeletedAt));
        look.bind(1, taxon_id);
        TK_ASSIGN(bool found, look.step());
        if (!found) return {};
        if (!look.is_null(0)) return {};
    }
    TK_ASSIGN(auto ins, conn.prepare_cached(kSearchIndexInsert));
    return ins.bind(1, taxon_id).run();
}

namespace {

Status search_index_build(db::Connection& conn) {
    // Emptying the index row by row costs about as much as filling it; a
    // table made anew from its own stored definition starts empty at once.
    // A definition that cannot be read or dropped (a statement of this
    // connection still reading the index) is emptied the slow way.
    bool emptied = false;
    {
        TK_ASSIGN(auto st, conn.prepare("SELECT sql FROM sqlite_schema WHERE name = 'search_index' AND type = 'table'"));
        TK_ASSIGN(bool row, st.step());
        std::string create;
        if (row) {
            TK_ASSIGN(auto sql, st.opt_text(0));
            create = sql.value_or("");
        }
        TK_TRY(st.reset());
        if (create.starts_with("CREATE VIRTUAL TABLE") && conn.exec("DROP TABLE search_index")) {
            TK_TRY(conn.exec(create));
            emptied = true;
        }
    }
    // The engine keeps new entries in memory and writes them out as a
    // segment whenever this much has gathered; with the default of 1 MB a
    // million taxa make thousands of small segments that are merged again
    // and again, several times the cost of the entries themselves. One
    // large setting for the build, a final merge into one segment (the
    // searches read one list per term instead of one per segment), and the
    // default back for the small writes that follow.
    TK_TRY(conn.exec(db::kSearchBuildBufferLarge));
    if (!emptied) TK_TRY(conn.exec("DELETE FROM search_index"));
    TK_TRY(conn.exec(kSearchIndexFill));
    TK_TRY(conn.exec(db::kSearchBuildMerge));
    return conn.exec(db::kSearchBuildBufferDefault);
}

}  // namespace

Status search_index_rebuild(db::Connection& conn) {
    return db::with_transaction(conn, [&]() -> Status { return search_index_build(conn); });
}

Status search_index_refresh_since(db::Connection& conn, int64_t last_id_before, const std::vector<int64_t>& changed) {
    // Each half on its own, so the full-text table is searched by rowid and
    // never scanned.
    for (int64_t id : changed) {
        if (id > last_id_before) continue;
        TK_ASSIGN(auto del, conn.prepare_cached(kSearchIndexDelete));
        TK_TRY(del.bind(1, id).run());
    }
    {
        TK_ASSIGN(auto del, conn.prepare("DELETE FROM search_index WHERE rowid > ?1"));
        TK_TRY(del.bind(1, last_id_before).run());
    }
    std::vector<int64_t> older;
    for (int64_t id : changed)
        if (id <= last_id_before) older.push_back(id);
    TK_TRY(search_index_add_taxa(conn, older));
    TK_ASSIGN(auto ins, conn.prepare(kSearchIndexNewerInsert));
    return ins.bind(1, last_id_before).run();
}

}  // namespace tk
