#include "repo/link_targets.h"

namespace tk {
namespace {

constexpr const char* kTaxaSql = "SELECT id, scientific_name, rank FROM taxon WHERE deleted_at IS NULL";
// An alias opens its main term's entry, and the glossary page writes that
// entry under the main term's own set, wherever the alias is kept.
constexpr const char* kTermsSql =
    "SELECT g.term, COALESCE(a.term, g.term), COALESCE(a.definition, g.definition), COALESCE(a.set_id, g.set_id) "
    "FROM glossary_term g LEFT JOIN glossary_term a ON a.id = g.alias_of WHERE g.excluded = 0 AND g.no_link = 0";

}  // namespace

Result<std::vector<LinkTaxonRow>> link_taxa_load(db::Connection& conn) {
    TK_ASSIGN(auto st, conn.prepare(kTaxaSql));
    return st.collect([](const db::Stmt& row) -> Result<LinkTaxonRow> {
        LinkTaxonRow r;
        TK_ASSIGN(r.id, row.int64(0));
        TK_ASSIGN(r.scientific_name, row.text(1));
        TK_ASSIGN(r.rank, row.text(2));
        return r;
    });
}

Result<std::vector<LinkTermRow>> link_terms_load(db::Connection& conn) {
    TK_ASSIGN(auto st, conn.prepare(kTermsSql));
    return st.collect([](const db::Stmt& row) -> Result<LinkTermRow> {
        LinkTermRow r;
        TK_ASSIGN(r.term, row.text(0));
        TK_ASSIGN(r.main_term, row.text(1));
        TK_ASSIGN(r.definition, row.text(2));
        TK_ASSIGN(r.set_id, row.int64(3));
        return r;
    });
}

}  // namespace tk
