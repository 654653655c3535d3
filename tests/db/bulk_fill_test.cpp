// Dropping the secondary indexes for a bulk fill and building them again must
// leave the file exactly as a fill with the indexes in place would: the same
// schema, the same planner statistics, and nothing lost on a rollback.
#include "db/bulk_fill.h"

#include <gtest/gtest.h>

#include "db/change_log.h"
#include "support/query_fixture.h"
#include "support/temp_dir.h"

using namespace tk;
using namespace tk::testing;

namespace {

std::string rows_of(db::Connection& c, const std::string& query) {
    auto st = c.prepare(query).value();
    std::string out;
    EXPECT_TRUE(st.each_row([&](const db::Stmt& row) -> Status {
        for (int i = 0; i < row.column_count(); ++i) {
            if (i) out += '|';
            out += row.is_null(i) ? std::string("∅") : const_cast<db::Stmt&>(row).raw().getColumn(i).getString();
        }
        out += '\n';
        return {};
    }));
    return out;
}

int64_t n_of(db::Connection& c, const std::string& query) { return c.query_int(query).value().value_or(-1); }

std::string schema(db::Connection& c) {
    return rows_of(c, "SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY name");
}
std::string stats(db::Connection& c) { return rows_of(c, "SELECT tbl, idx, stat FROM sqlite_stat1 ORDER BY tbl, idx"); }

TEST(BulkFill, IndexesComeBackAsTheyWereWithTheirStatistics) {
    TempDir dir;
    auto p = make_project(dir);
    auto& c = p.connection;
    const int64_t family = add_taxon(c, {"Moraceae", "family"});
    add_taxon(c, {"Ficus benjamina", "species", "Moraceae", family});
    // One index of the program's own whose name needs quoting, and a real
    // ANALYZE so every index has figures of its own.
    sql(c, "CREATE INDEX \"idx taxon \"\"notes\"\"\" ON taxon(notes)");
    sql(c, "ANALYZE");
    const std::string before_schema = schema(c), before_stats = stats(c);

    sql(c, "BEGIN IMMEDIATE");
    auto paused = db::taxa_fill_indexes_pause(c);
    ASSERT_TRUE(paused) << paused.error().text();
    EXPECT_NE(schema(c), before_schema);
    // The lookups a fill makes still have their indexes; the name is looked
    // up among live taxa, through their own index alone.
    for (const char* kept : {"fast_taxon_live_name", "idx_taxon_sort", "idx_alt_taxon", "fast_taxon_review"})
        EXPECT_EQ(n_of(c, fmt::format("SELECT COUNT(*) FROM sqlite_schema WHERE name = '{}'", kept)), 1)
            << kept;
    EXPECT_EQ(n_of(c, "SELECT COUNT(*) FROM sqlite_schema WHERE name = 'idx_taxon_name'"), 0);
    EXPECT_EQ(n_of(c, "SELECT COUNT(*) FROM sqlite_schema WHERE name = 'idx taxon \"notes\"'"), 0);
    for (int i = 0; i < 50; ++i) add_taxon(c, {fmt::format("Ficus sp{}", i), "species", "Moraceae", family});
    ASSERT_TRUE(db::bulk_indexes_restore(c, *paused));
    sql(c, "COMMIT");

    EXPECT_EQ(schema(c), before_schema);
    EXPECT_EQ(stats(c), before_stats);
    // Built again, the indexes hold the rows added while they were away.
    EXPECT_EQ(n_of(c, "SELECT COUNT(*) FROM taxon INDEXED BY idx_taxon_family WHERE family = 'Moraceae'"),
              51);
}

TEST(BulkFill, AFileWithoutTheLiveNameIndexKeepsThePlainOne) {
    TempDir dir;
    auto p = make_project(dir);
    auto& c = p.connection;
    sql(c, "DROP INDEX fast_taxon_live_name");
    sql(c, "BEGIN IMMEDIATE");
    auto paused = db::taxa_fill_indexes_pause(c);
    ASSERT_TRUE(paused) << paused.error().text();
    EXPECT_EQ(n_of(c, "SELECT COUNT(*) FROM sqlite_schema WHERE name = 'idx_taxon_name'"), 1);
    sql(c, "ROLLBACK");
}

TEST(BulkFill, ARollbackBringsTheIndexesBack) {
    TempDir dir;
    auto p = make_project(dir);
    auto& c = p.connection;
    const std::string before = schema(c);
    sql(c, "BEGIN IMMEDIATE");
    ASSERT_TRUE(db::taxa_fill_indexes_pause(c));
    sql(c, "ROLLBACK");
    EXPECT_EQ(schema(c), before);
}

TEST(BulkFill, OnlyInsideATransaction) {
    TempDir dir;
    auto p = make_project(dir);
    const std::string before = schema(p.connection);
    EXPECT_FALSE(db::taxa_fill_indexes_pause(p.connection));
    EXPECT_EQ(schema(p.connection), before);
}

// The rebuild makes the full-text table anew; what it holds and what a
// search finds must be what the row-by-row refresh gives.
TEST(SearchIndexRebuild, GivesTheRowsTheRefreshGives) {
    TempDir dir;
    auto p = make_project(dir);
    auto& c = p.connection;
    const int64_t a = add_taxon(c, {"Ficus benjamina", "species", "Moraceae"});
    const int64_t b = add_taxon(c, {"Begonia sebakensis", "species", "Begoniaceae"});
    const int64_t gone = add_taxon(c, {"Ficus elastica", "species", "Moraceae"});
    add_alt(c, a, "Beringin");
    add_content(c, b, add_topic(c, "Habitat"), "Tumbuhan hutan");
    trash_taxon(c, gone);
    for (int64_t id : {a, b, gone}) ASSERT_TRUE(search_index_refresh(c, id));
    const std::string refreshed = rows_of(c, "SELECT rowid, names, content FROM search_index ORDER BY rowid");
    const std::string definition = rows_of(c, "SELECT sql FROM sqlite_schema WHERE name = 'search_index'");

    ASSERT_TRUE(search_index_rebuild(c));
    EXPECT_EQ(rows_of(c, "SELECT rowid, names, content FROM search_index ORDER BY rowid"), refreshed);
    EXPECT_EQ(rows_of(c, "SELECT sql FROM sqlite_schema WHERE name = 'search_index'"), definition);
    EXPECT_EQ(rows_of(c, "SELECT rowid FROM search_index WHERE search_index MATCH '\"beringin\"'"),
              fmt::format("{}\n", a));
    // Later small writes go back to the default in-memory budget.
    EXPECT_EQ(rows_of(c, "SELECT v FROM search_index_config WHERE k = 'hashsize'"), "1048576\n");

    // Inside a caller's transaction a rollback restores the old table.
    sql(c, "BEGIN IMMEDIATE");
    sql(c, "UPDATE taxon SET scientific_name = 'Ficus lain' WHERE id = " + std::to_string(a));
    ASSERT_TRUE(search_index_rebuild(c));
    sql(c, "ROLLBACK");
    EXPECT_EQ(rows_of(c, "SELECT rowid, names, content FROM search_index ORDER BY rowid"), refreshed);
}

}  // namespace
