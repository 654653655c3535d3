/*
 * Stores the outcome of a status check for one taxon and reads the other names it can be matched
 * by. The writes go to two tables, taxon_status and taxon, in separate calls; neither opens a
 * transaction, so a caller that needs both or none must supply one.
 */
#include "repo/taxon_status_writes.h"

namespace tk {

namespace {

constexpr const char* kCandidatesSql =
    "SELECT name FROM alt_name WHERE taxon_id = ?1 AND name_type IN ('synonym','misapplied')";

// `excluded` is SQLite's name for the row the INSERT tried to add, so a conflict overwrites the
// old row with the new values.
constexpr const char* kUpsertSql =
    "INSERT INTO taxon_status (taxon_id, p106_no, p106_name, p106_local, p106_via, cites_appendix, cites_name, "
    "cites_via, iucn_source, data_version, checked_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, datetime('now')) "
    "ON CONFLICT(taxon_id) DO UPDATE SET p106_no = excluded.p106_no, p106_name = excluded.p106_name, "
    "p106_local = excluded.p106_local, p106_via = excluded.p106_via, cites_appendix = excluded.cites_appendix, "
    "cites_name = excluded.cites_name, cites_via = excluded.cites_via, iucn_source = excluded.iucn_source, "
    "data_version = excluded.data_version, checked_at = excluded.checked_at";

constexpr const char* kIucnSetSql = "UPDATE taxon SET iucn_category = ?1, updated_at = datetime('now') WHERE id = ?2";

}  // namespace

Result<std::vector<std::string>> taxon_status_candidate_names(db::Connection& conn, int64_t taxon_id) {
    TK_ASSIGN(auto st, conn.prepare_cached(kCandidatesSql));
    st.bind(1, taxon_id);
    std::vector<std::string> out;
    TK_TRY(st.each_row([&](const db::Stmt& row) -> Status {
        // A name that cannot be read is passed over here; returning its error would end the whole
        // list.
        if (auto name = row.text(0)) out.push_back(std::move(*name));
        return {};
    }));
    return out;
}

Status taxon_status_upsert(db::Connection& conn, int64_t taxon_id, const TaxonStatus& s) {
    TK_ASSIGN(auto st, conn.prepare_cached(kUpsertSql));
    // The numbers follow the column list of kUpsertSql, so a new column means changing both
    // together.
    st.bind(1, taxon_id).bind(2, s.p106_no).bind(3, s.p106_name).bind(4, s.p106_local).bind(5, s.p106_via);
    st.bind(6, s.cites_appendix).bind(7, s.cites_name).bind(8, s.cites_via).bind(9, s.iucn_source);
    st.bind(10, s.data_version);
    return st.run();
}

Status taxon_iucn_category_set(db::Connection& conn, int64_t taxon_id, std::string_view category) {
    TK_ASSIGN(auto st, conn.prepare_cached(kIucnSetSql));
    st.bind(1, category).bind(2, taxon_id);
    return st.run();
}

}  // namespace tk
