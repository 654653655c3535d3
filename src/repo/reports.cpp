/*
 * Reads taxon and media rows for two reports, all of them as an integer and two texts.
 * triple_row_next does the row reading for both paths: report_names_load feeds it one fixed query,
 * and report_rows_query feeds it any SQL text and moves the result into ReportRow. The gap lists
 * are SQL texts built once and kept for the life of the process; quality_list_rows runs one of
 * them and tries again without the index hint if that fails.
 */
#include "repo/reports.h"


#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>
#include "names/rank_sets.h"

namespace tk {

namespace {

// The join drops the alternative names of a taxon in the trash, since alt_name is not tested for a
// trash mark of its own. UNION ALL keeps repeats, so a name stored both as scientific and as
// alternative comes out twice, once with each kind.
constexpr const char* kNamesSql =
    "SELECT t.id, t.scientific_name, 'nama ilmiah' FROM taxon t WHERE t.deleted_at IS NULL\n"
    "UNION ALL\n"
    "SELECT a.taxon_id, a.name, a.name_type FROM alt_name a JOIN taxon t ON t.id = a.taxon_id "
    "WHERE t.deleted_at IS NULL";

// The live names in their grouping order, each with its id, from the
// partial index alone: the full name index gives the same order but then
// reads every taxon's row for its trash mark.
constexpr std::string_view kLiveNameIndex = " INDEXED BY fast_taxon_live_name";

}  // namespace

Result<std::vector<IdTextText>> triple_row_next(db::Stmt& st) {
    return st.collect([&](const db::Stmt& q) -> Result<IdTextText> {
        IdTextText r;
        TK_ASSIGN(r.id, q.int64(0));
        TK_ASSIGN(r.first, q.text(1));
        TK_ASSIGN(r.second, q.text(2));
        return r;
    });
}

Result<std::vector<IdTextText>> report_names_load(db::Connection& conn) {
    TK_ASSIGN(auto st, conn.prepare(kNamesSql));
    return triple_row_next(st);
}

Result<std::vector<ReportRow>> report_rows_query(db::Connection& conn, std::string_view sql) {
    TK_ASSIGN(auto st, conn.prepare(sql));
    // SQLite reads an unbound parameter as NULL, so such a query would run and quietly give a
    // wrong or empty list; it is refused before the first row is read.
    if (int n = st.raw().getBindParameterCount(); n != 0)
        return fail(fmt::format("Kueri laporan tidak boleh memakai parameter ({} ditemukan)", n));
    TK_ASSIGN(auto rows, triple_row_next(st));
    std::vector<ReportRow> out;
    out.reserve(rows.size());
    for (auto& r : rows) out.push_back({r.id, std::move(r.first), std::move(r.second)});
    return out;
}

// The meaning of id and info depends on the list: mediaNoLicense gives media ids and the creator,
// the others give taxon ids. In duplicateNames, three live taxa 4, 9 and 12 whose names differ
// only in ASCII case become one row: id 4, the name of 4, and "3 entri".
const std::vector<QualityList>& quality_lists() {
    // Must stand before the lists, which copy it into their SQL when first built. nameProblems and
    // duplicateNames do without it, so they cover live taxa of every rank.
    static const std::string kBase = "t.deleted_at IS NULL AND " + rank_in_sql("t.rank");
    static const std::vector<QualityList> lists = {
        {"noMedia", "SELECT t.id, t.scientific_name, t.family FROM taxon t WHERE " + kBase +
                        " AND NOT EXISTS (SELECT 1 FROM media_link l WHERE l.taxon_id = t.id) ORDER BY 2 LIMIT 500"},
        {"noVernacular", "SELECT t.id, t.scientific_name, t.family FROM taxon t WHERE " + kBase +
                             " AND NOT EXISTS (SELECT 1 FROM alt_name a WHERE a.taxon_id = t.id AND a.name_type IN "
                             "('vernacular','local')) ORDER BY 2 LIMIT 500"},
        {"noAuthorship", "SELECT t.id, t.scientific_name, t.family FROM taxon t WHERE " + kBase +
                             " AND t.authorship = '' ORDER BY 2 LIMIT 500"},
        {"noFamily", "SELECT t.id, t.scientific_name, t.rank FROM taxon t WHERE " + kBase +
                         " AND t.family = '' ORDER BY 2 LIMIT 500"},
        {"nameProblems",
         "SELECT t.id, t.scientific_name, t.name_check_status || ' (' || t.name_check_source || ')' FROM taxon t "
         "WHERE t.deleted_at IS NULL AND t.name_check_status IN ('synonym','unknown') ORDER BY 2 LIMIT 500"},
        {"emptyContent", "SELECT t.id, t.scientific_name, t.family FROM taxon t WHERE " + kBase +
                             " AND NOT EXISTS (SELECT 1 FROM taxon_topic c WHERE c.taxon_id = t.id AND c.plain <> '') "
                             "ORDER BY 2 LIMIT 500"},
        {"mediaNoLicense",
         "SELECT m.id, m.original_name, m.creator FROM media m WHERE m.license = '' ORDER BY m.id DESC LIMIT 500"},
        {"duplicateNames",
         "SELECT g.first_id, (SELECT s.scientific_name FROM taxon s WHERE s.id = g.first_id), g.n || ' entri' "
         "FROM (SELECT MIN(t.id) AS first_id, COUNT(*) AS n FROM taxon t" +
             std::string(kLiveNameIndex) +
             " WHERE t.deleted_at IS NULL "
             "GROUP BY t.scientific_name COLLATE NOCASE HAVING COUNT(*) > 1) g LIMIT 500"},
    };
    return lists;
}

Result<std::vector<ReportRow>> quality_list_rows(db::Connection& conn, const QualityList& list) {
    auto rows = report_rows_query(conn, list.sql);
    // Whatever made the first run fail leads on to the hint test below, not just a missing index.
    if (rows) return rows;
    // A file without the index (made by an older build, not yet repaired)
    // answers the same list the slower way.
    const auto hint = list.sql.find(kLiveNameIndex);
    // Without a hint to take out, a second run would be the same query, so the first error is
    // returned.
    if (hint == std::string::npos) return rows;
    std::string plain = list.sql;
    // The hint begins with its own space, so cutting it leaves "FROM taxon t WHERE" correctly
    // spaced. If this run fails too, its error is the one reported.
    plain.erase(hint, kLiveNameIndex.size());
    return report_rows_query(conn, plain);
}

}  // namespace tk
