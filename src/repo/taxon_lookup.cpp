/*
 * Runs two fixed SELECTs over live taxa and turns their rows into records, passing the first error
 * from preparing or reading back to the caller.
 */
#include "repo/taxon_lookup.h"

#include "lib/text_form.h"
#include "lib/unicode.h"

namespace tk {

namespace {

constexpr int64_t kLookupMax = 20;
constexpr const char* kLookup =
    "SELECT id, scientific_name, rank FROM taxon WHERE deleted_at IS NULL AND scientific_name LIKE ?1 "
    "ORDER BY length(scientific_name), scientific_name LIMIT ?2";
// The constant 0 stands where a row's id would. Where spellings differ only in case, SQLite shows
// one of them, not a chosen one.
constexpr const char* kFamilies =
    "SELECT 0, family, COUNT(*) FROM taxon WHERE deleted_at IS NULL AND family <> '' "
    "GROUP BY family COLLATE NOCASE ORDER BY family COLLATE NOCASE";

}  // namespace

OrderedJson taxon_pick_to_json(const TaxonPick& p) { return record_to_json(p); }

Result<std::vector<TaxonPick>> taxon_lookup_query(db::Connection& conn, std::string_view text) {
    TK_ASSIGN(const std::string needle, search_text_prepare(text));
    TK_ASSIGN(auto st, conn.prepare_cached(kLookup));
    // "rosa" becomes "%rosa%", so it matches inside a name too; an empty needle gives "%%", which
    // matches every live taxon and leaves the 20 shortest names.
    st.bind(1, "%" + needle + "%").bind(2, kLookupMax);
    return st.collect([&](const db::Stmt& q) -> Result<TaxonPick> {
        // Column numbers follow the SELECT list of kLookup; change both together.
        TaxonPick p;
        TK_ASSIGN(p.id, q.int64(0));
        TK_ASSIGN(p.name, q.text(1));
        TK_ASSIGN(p.rank, q.text(2));
        return p;
    });
}

Result<std::vector<NamedCount>> families_load(db::Connection& conn) {
    TK_ASSIGN(auto st, conn.prepare(kFamilies));
    return rows_collect(st, named_count_row_next);
}

}  // namespace tk
