#include "db/change_log.h"

namespace tk {

namespace {

constexpr const char* kChangeLogInsert =
    "INSERT INTO change_log(action, entity, entity_id, summary) VALUES(?1, ?2, ?3, ?4)";
constexpr const char* kSearchIndexDelete = "DELETE FROM search_index WHERE rowid = ?1";
constexpr const char* kTaxonDeletedAt = "SELECT deleted_at FROM taxon WHERE id = ?1";
// The one composition of a search-index row, for the taxa a condition on
// `t` picks. Both columns are built by the engine in one statement; the four
// taxon fields are always present, even empty, so names holds at least four
// blanks.
#define TK_SEARCH_INDEX_COMPOSE_                                                                \
    "INSERT INTO search_index(rowid, names, content) "                                         \
    "SELECT t.id, "                                                                            \
    "t.scientific_name || ' ' || t.authorship || ' ' || t.family || ' ' || t.genus || ' ' || " \
    "COALESCE((SELECT group_concat(name, ' ') FROM alt_name WHERE taxon_id = t.id), ''), "     \
    "COALESCE((SELECT group_concat(plain, ' ') FROM taxon_topic WHERE taxon_id = t.id), '') "  \
    "FROM taxon t WHERE "
constexpr const char* kSearchIndexInsert = TK_SEARCH_INDEX_COMPOSE_ "t.id = ?1";
constexpr const char* kSearchIndexRebuild =
    "DELETE FROM search_index;" TK_SEARCH_INDEX_COMPOSE_ "t.deleted_at IS NULL;";
#undef TK_SEARCH_INDEX_COMPOSE_

}  // namespace

void change_log_add(db::Connection& conn, std::string_view action, std::string_view entity,
                    std::optional<int64_t> entity_id, std::string_view summary) {
    auto st = conn.prepare(kChangeLogInsert);
    if (!st) return;
    st->bind(1, action).bind(2, entity).bind(3, entity_id).bind(4, summary);
    (void)st->run();
}

Status search_index_refresh(db::Connection& conn, int64_t taxon_id) {
    {
        TK_ASSIGN(auto del, conn.prepare(kSearchIndexDelete));
        TK_TRY(del.bind(1, taxon_id).run());
    }
    {
        TK_ASSIGN(auto look, conn.prepare(kTaxonDeletedAt));
        look.bind(1, taxon_id);
        TK_ASSIGN(bool found, look.step());
        if (!found) return {};
        if (!look.is_null(0)) return {};
    }
    TK_ASSIGN(auto ins, conn.prepare(kSearchIndexInsert));
    return ins.bind(1, taxon_id).run();
}

Status search_index_rebuild(db::Connection& conn) { return conn.exec(kSearchIndexRebuild); }

void transaction_rollback(db::Connection& conn, bool began) {
    if (began) (void)conn.exec("ROLLBACK");
}

}  // namespace tk
