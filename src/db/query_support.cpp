#include "db/query_support.h"

#include "db/kept_counts.h"

namespace tk::db {

namespace {

// One per status filter whose condition is a plain column test, and rank and
// family with the trash mark: the count of such a filter, and the dashboard's
// species and family counts, then read only small index entries.
constexpr const char* kIndexes =
    "CREATE INDEX IF NOT EXISTS fast_taxon_rank ON taxon(rank, deleted_at);\n"
    "CREATE INDEX IF NOT EXISTS fast_taxon_family ON taxon(family COLLATE NOCASE, rank, deleted_at);\n"
    "CREATE INDEX IF NOT EXISTS fast_taxon_problem ON taxon(deleted_at) "
    "WHERE name_check_status IN ('synonym','unknown');\n"
    "CREATE INDEX IF NOT EXISTS fast_taxon_review ON taxon(deleted_at) WHERE needs_review = 1;\n"
    "CREATE INDEX IF NOT EXISTS fast_taxon_excluded ON taxon(deleted_at) WHERE excluded = 1;\n"
    "CREATE INDEX IF NOT EXISTS fast_taxon_threatened ON taxon(deleted_at) "
    "WHERE iucn_category IN ('CR','EN','VU');\n"
    "CREATE INDEX IF NOT EXISTS fast_taxon_unchecked ON taxon(deleted_at, rank) WHERE name_check_status = '';\n"
    "CREATE INDEX IF NOT EXISTS fast_taxon_changed ON taxon(deleted_at) "
    "WHERE name_check_status IN ('synonym','unknown','changed');\n"
    // The live taxa by name: a deep page skips its rows in the index alone.
    "CREATE INDEX IF NOT EXISTS fast_taxon_live_name ON taxon(scientific_name COLLATE NOCASE) "
    "WHERE deleted_at IS NULL;\n"
    // The global search's order of taxon hits, for texts that match so many
    // taxa that walking the order beats sorting the matches.
    "CREATE INDEX IF NOT EXISTS fast_taxon_name_length ON taxon(length(scientific_name), "
    "scientific_name COLLATE NOCASE) WHERE deleted_at IS NULL;\n"
    // The filled count of a topic from index entries alone.
    "CREATE INDEX IF NOT EXISTS fast_content_filled ON taxon_topic(topic_id) WHERE plain <> '';\n"
    // The occurrence import asks for every row whether the taxon already has
    // that record; walking all of a taxon's records instead makes a large
    // import slower the more records each taxon has.
    "CREATE INDEX IF NOT EXISTS fast_occ_duplicate ON occurrence(taxon_id, catalog_number, event_date, locality, "
    "latitude, longitude);\n"
    // A term is refused when its set has it in another letter case; the
    // table's own unique index compares exactly, so without this one every
    // save walks the whole set, and a glossary import of n terms n times.
    "CREATE INDEX IF NOT EXISTS fast_glossary_term_nocase ON glossary_term(set_id, term COLLATE NOCASE);";

// The search index holds rows for live taxa only (the program removes a
// taxon's row when it goes to the trash and never writes one for a taxon in
// it), so counting a text's matches needs no look at the taxa. These
// triggers keep that true under any program that deletes a taxon, trashes
// it or changes its id; a file that lacked them may hold rows of taxa that
// are gone, which are removed once when the triggers are made.
constexpr const char* kSearchGuardGone =
    "CREATE TRIGGER search_guard_gone AFTER DELETE ON taxon BEGIN "
    "DELETE FROM search_index WHERE rowid = old.id; END";
constexpr const char* kSearchGuardChange =
    "CREATE TRIGGER search_guard_change AFTER UPDATE OF id, deleted_at ON taxon "
    "WHEN new.deleted_at IS NOT NULL OR new.id <> old.id BEGIN "
    "DELETE FROM search_index WHERE rowid = old.id; END";
// The sizes table holds one small row per indexed taxon, far quicker to
// read than the index's own rows; an index made without it is read itself.
constexpr const char* kSearchRowsNotLive =
    "DELETE FROM search_index WHERE rowid IN (SELECT id FROM search_index_docsize "
    "EXCEPT SELECT id FROM taxon WHERE deleted_at IS NULL)";
constexpr const char* kSearchRowsNotLiveSlow =
    "DELETE FROM search_index WHERE rowid IN (SELECT rowid FROM search_index "
    "EXCEPT SELECT id FROM taxon WHERE deleted_at IS NULL)";
constexpr const char* kSearchGuardsPresent =
    "SELECT COUNT(*) FROM sqlite_schema WHERE type = 'trigger' AND tbl_name = 'taxon' AND "
    "((name = 'search_guard_gone' AND sql = ?1) OR (name = 'search_guard_change' AND sql = ?2))";

Result<bool> search_guards_present(Connection& conn) {
    TK_ASSIGN(auto st, conn.prepare_cached(kSearchGuardsPresent));
    st.bind(1, kSearchGuardGone).bind(2, kSearchGuardChange);
    TK_ASSIGN(bool row, st.step());
    if (!row) return false;
    TK_ASSIGN(int64_t n, st.int64(0));
    return n == 2;
}

Status search_guards_ensure(Connection& conn) {
    TK_ASSIGN(bool present, search_guards_present(conn));
    if (present) return {};
    return with_transaction(conn, [&]() -> Status {
        TK_TRY(conn.exec("DROP TRIGGER IF EXISTS search_guard_gone; DROP TRIGGER IF EXISTS search_guard_change"));
        TK_TRY(conn.exec(kSearchGuardGone));
        TK_TRY(conn.exec(kSearchGuardChange));
        TK_ASSIGN(auto sizes, conn.query_int("SELECT COUNT(*) FROM sqlite_schema WHERE name = 'search_index_docsize'"));
        return conn.exec(sizes.value_or(0) != 0 ? kSearchRowsNotLive : kSearchRowsNotLiveSlow);
    });
}

// Without statistics the planner takes "deleted_at IS NULL" for a selective
// test and answers the first page of a million taxa by sorting all of them.
// These figures tell it the truth about the shape of any project: nearly
// every taxon is live, ranks and statuses are shared by many, families and
// parents by few. They are written only while the file has no statistics of
// its own for the table (none, or only these), so a real ANALYZE always wins;
// an index added later gets its figure too.
constexpr const char* kBaselineMark = "1000000 1000000";
constexpr const char* kBaseline =
    "INSERT INTO sqlite_stat1(tbl, idx, stat) SELECT 'taxon', column1, column2 FROM (VALUES "
    "('idx_taxon_deleted', '1000000 1000000'), "
    "('idx_taxon_rank', '1000000 200000'), "
    "('fast_taxon_rank', '1000000 200000 200000'), "
    "('fast_taxon_family', '1000000 200 200 200'), "
    "('fast_taxon_problem', '500000 500000'), "
    "('idx_taxon_family', '1000000 200'), "
    "('idx_taxon_parent', '1000000 12'), "
    "('idx_taxon_name', '1000000 1'), "
    "('fast_taxon_review', '500000 500000'), "
    "('fast_taxon_excluded', '500000 500000'), "
    "('fast_taxon_threatened', '500000 500000'), "
    "('fast_taxon_unchecked', '500000 500000 200000'), "
    "('fast_taxon_changed', '500000 500000'), "
    "('fast_taxon_live_name', '1000000 1'), "
    "('fast_taxon_name_length', '1000000 20000 1')) AS v "
    "WHERE NOT EXISTS (SELECT 1 FROM sqlite_stat1 s WHERE s.tbl = 'taxon' AND s.idx = v.column1)";

// Past this many taxa in the trash the check above costs more than looking
// at the taxa of the matches.
constexpr int64_t kTrashLookupMax = 2000;

}  // namespace

Result<bool> search_rows_live_only(Connection& conn) {
    TK_ASSIGN(bool present, search_guards_present(conn));
    if (!present) return false;
    // A taxon trashed while the triggers were switched off keeps its row;
    // the few in the trash are looked up one by one.
    TK_ASSIGN(auto st, conn.prepare_cached(
                           "SELECT COUNT(*), COALESCE(SUM(EXISTS (SELECT 1 FROM search_index_docsize d "
                           "WHERE d.id = x.id)), 0) FROM (SELECT id FROM taxon INDEXED BY idx_taxon_deleted "
                           "WHERE deleted_at IS NOT NULL LIMIT ?1) AS x"));
    st.bind(1, kTrashLookupMax + 1);
    TK_ASSIGN(bool row, st.step());
    if (!row) return false;
    TK_ASSIGN(int64_t trashed, st.int64(0));
    TK_ASSIGN(int64_t with_rows, st.int64(1));
    return trashed <= kTrashLookupMax && with_rows == 0;
}

Status query_support_ensure(Connection& conn) {
    TK_TRY(conn.exec(kIndexes));
    TK_TRY(search_guards_ensure(conn));
    TK_TRY(kept_counts_ensure(conn));
    TK_ASSIGN(auto has_stats, conn.query_int("SELECT COUNT(*) FROM sqlite_schema WHERE name = 'sqlite_stat1'"));
    // The statistics table can only be made by ANALYZE; the settings table is
    // the cheapest one to analyse.
    if (has_stats.value_or(0) == 0) TK_TRY(conn.exec("ANALYZE setting"));
    TK_ASSIGN(auto st, conn.prepare("SELECT COUNT(*), COALESCE(SUM(idx = 'idx_taxon_deleted' AND stat = ?1), 0) "
                                    "FROM sqlite_stat1 WHERE tbl = 'taxon'"));
    st.bind(1, kBaselineMark);
    TK_ASSIGN(bool row, st.step());
    if (!row) return {};
    TK_ASSIGN(int64_t taxon_rows, st.int64(0));
    TK_ASSIGN(int64_t ours, st.int64(1));
    TK_TRY(st.reset());
    if (taxon_rows != 0 && ours == 0) return {};
    TK_ASSIGN(auto before, conn.query_int("SELECT COUNT(*) FROM sqlite_stat1"));
    TK_TRY(conn.exec(kBaseline));
    TK_ASSIGN(auto after, conn.query_int("SELECT COUNT(*) FROM sqlite_stat1"));
    if (after != before) TK_TRY(conn.exec("ANALYZE sqlite_schema"));
    return {};
}

}  // namespace tk::db
