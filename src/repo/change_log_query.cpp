#include "repo/change_log_query.h"

namespace tk {

Result<ChangeLogEntry> change_log_row_next(const db::Stmt& st) {
    ChangeLogEntry e;
    TK_ASSIGN(e.id, st.int64(0));
    TK_ASSIGN(e.at, st.text(1));
    TK_ASSIGN(e.action, st.text(2));
    TK_ASSIGN(e.entity, st.text(3));
    TK_ASSIGN(e.entity_id, st.opt_int64(4));
    TK_ASSIGN(e.summary, st.text(5));
    return e;
}

Result<std::vector<ChangeLogEntry>> change_log_query(db::Connection& conn, std::optional<int64_t> taxon_id,
                                                     int64_t limit) {
    // Media and occurrence entries may carry a taxon's id too; a taxon's
    // history shows only its own edits and those of its contents.
    TK_ASSIGN(auto st, conn.prepare_cached("SELECT id, at, action, CASE entity WHEN 'takson' THEN 'entitas' ELSE entity END, "
                                    "entity_id, summary FROM change_log "
                                    "WHERE ?1 IS NULL OR (entity_id = ?1 AND entity IN ('entitas','takson','isi')) "
                                    "ORDER BY id DESC LIMIT ?2"));
    st.bind(1, taxon_id).bind(2, limit);
    return st.collect([](const db::Stmt& q) { return change_log_row_next(q); });
}

OrderedJson change_log_to_json(const std::vector<ChangeLogEntry>& entries) { return field_json(entries); }

}  // namespace tk
