/*
 * Walks the occurrences of taxa that aren't deleted and hands them to a callback one by one, so
 * the full set is never held here. Each row of a single joined query is copied into a fresh
 * `QcRow`, whose ownership passes to the callback.
 */
#include "repo/occurrence_qc_rows.h"

namespace tk {

namespace {

// `qc_rows_each` reads these columns by index, 0 to 13, so both must change together. "order" is
// quoted because it is an SQL keyword.
constexpr const char* kQcRowsSql =
    "SELECT o.id, o.taxon_id, t.scientific_name, o.latitude, o.longitude, o.country_code, o.locality, "
    "o.event_date, o.source, t.phylum, t.class, t.\"order\", t.family, t.genus "
    "FROM occurrence o JOIN taxon t ON t.id = o.taxon_id "
    "WHERE t.deleted_at IS NULL "
    "ORDER BY t.scientific_name, o.id";

// Only NULL becomes empty text; a failed read is still passed on.
Result<std::string> text_or_empty(const db::Stmt& st, int i) {
    TK_ASSIGN(std::optional<std::string> v, st.opt_text(i));
    return v ? std::move(*v) : std::string();
}

}  // namespace

Status qc_rows_each(db::Connection& conn, const std::function<Status(QcRow&&)>& each) {
    TK_ASSIGN(auto st, conn.prepare(kQcRowsSql));
    return st.each_row([&](const db::Stmt& s) -> Status {
        QcRow r;
        TK_ASSIGN(r.occurrence_id, s.int64(0));
        TK_ASSIGN(r.taxon_id, s.int64(1));
        TK_ASSIGN(r.scientific_name, s.text(2));
        TK_ASSIGN(r.latitude, s.opt_real(3));
        TK_ASSIGN(r.longitude, s.opt_real(4));
        TK_ASSIGN(r.country_code, text_or_empty(s, 5));
        TK_ASSIGN(r.locality, text_or_empty(s, 6));
        TK_ASSIGN(r.event_date, text_or_empty(s, 7));
        TK_ASSIGN(r.source, text_or_empty(s, 8));
        TK_ASSIGN(r.phylum, s.text(9));
        TK_ASSIGN(r.class_name, s.text(10));
        TK_ASSIGN(r.order, s.text(11));
        TK_ASSIGN(r.family, s.text(12));
        TK_ASSIGN(r.genus, s.text(13));
        return each(std::move(r));
    });
}

}  // namespace tk
