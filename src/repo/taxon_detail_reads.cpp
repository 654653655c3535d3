/*
 * Looks up a taxon's subset ids and counts its live children through cached statements. An unknown
 * taxon gives an empty list or 0, not an error.
 */
#include "repo/taxon_detail_reads.h"

#include <fmt/format.h>

#include "repo/records.h"

namespace tk {

Result<std::vector<int64_t>> taxon_subset_ids_load(db::Connection& conn, int64_t taxon_id) {
    TK_ASSIGN(auto st, conn.prepare_cached("SELECT subset_id FROM subset_member WHERE taxon_id=?1"));
    st.bind(1, taxon_id);
    return st.collect([](const db::Stmt& q) { return q.int64(0); });
}

Result<int64_t> taxon_live_child_count(db::Connection& conn, int64_t taxon_id) {
    TK_ASSIGN(auto st, conn.prepare_cached("SELECT COUNT(*) FROM taxon WHERE parent_id = ?1 AND deleted_at IS NULL"));
    st.bind(1, taxon_id);
    TK_ASSIGN(bool row, st.step());
    // COUNT(*) yields a row even for no children, so a missing row is a failure, not zero.
    if (!row) return fail(fmt::format("Jumlah anak entitas {} tidak terbaca", taxon_id));
    return st.int64(0);
}

}  // namespace tk
