// The plans that keep the taxa list fast on a million taxa. Without them the
// answers stay right but the first page sorts the whole table, so this is
// where a planner regression shows.
#include <gtest/gtest.h>

#include "db/query_support.h"
#include "repo/taxon_query.h"
#include "support/query_fixture.h"
#include "support/temp_dir.h"

using namespace tk;
using namespace tk::testing;

namespace {

std::string plan_of(db::Connection& c, const std::string& sql, const TaxonWhere& w, bool paged) {
    auto st = c.prepare("EXPLAIN QUERY PLAN " + sql).value();
    int next = taxon_where_bind(st, w);
    if (paged) st.bind(next, int64_t{100}).bind(next + 1, int64_t{0});
    std::string out;
    while (st.step().value()) out += st.text(3).value() + "\n";
    return out;
}

TEST(TaxaQueryPlan, PagesWalkAnIndexAndCountsReadOnlyMatches) {
    TempDir dir;
    auto p = make_project(dir);
    auto& c = p.connection;
    struct Case {
        const char* what;
        TaxonQuery q;
        const char* list_uses;
        const char* count_uses;
    };
    TaxonQuery plain, family, review, parent, threatened, species, text, text_family;
    text.text = "ficus";
    text_family.text = "ficus";
    text_family.family = "Moraceae";
    family.family = "Moraceae";
    review.status = "review";
    parent.parent_id = 3;
    threatened.status = "threatened";
    species.species_only = true;
    const Case cases[] = {
        {"unfiltered", plain, "SCAN t USING INDEX fast_taxon_live_name", "COVERING INDEX idx_taxon_deleted"},
        {"family", family, "USING INDEX idx_taxon_family", "COVERING INDEX fast_taxon_family"},
        {"review", review, "SCAN t USING INDEX fast_taxon_live_name", "USING INDEX fast_taxon_review"},
        {"threatened", threatened, "SCAN t USING INDEX fast_taxon_live_name", "USING INDEX fast_taxon_threatened"},
        {"parent", parent, "USING INDEX idx_taxon_parent", "USING INDEX idx_taxon_parent"},
        {"species level", species, "SCAN t USING INDEX fast_taxon_live_name", "COVERING INDEX fast_taxon_rank"},
        {"text", text, "search_index", "COVERING INDEX idx_taxon_deleted (deleted_at=? AND rowid=?)"},
        {"text and family", text_family, "search_index", "COVERING INDEX fast_taxon_family"},
    };
    for (const auto& k : cases) {
        auto w = taxon_filter_build(k.q);
        auto list = plan_of(c, taxa_list_sql(w, k.q.sort), w, true);
        EXPECT_NE(list.find(k.list_uses), std::string::npos) << k.what << "\n" << list;
        auto count = plan_of(c, taxa_count_sql(w), w, false);
        EXPECT_NE(count.find(k.count_uses), std::string::npos) << k.what << "\n" << count;
    }
    // sorted by time: the time index gives the order
    TaxonQuery updated;
    updated.sort = "updated";
    auto w = taxon_filter_build(updated);
    auto list = plan_of(c, taxa_list_sql(w, updated.sort), w, true);
    EXPECT_NE(list.find("idx_taxon_updated"), std::string::npos) << list;
}

TEST(TaxaQueryPlan, TheWholeListIsPagedInTheLiveNameIndexWhateverItsAge) {
    // A bulk fill drops the full name index and builds it again; the newer
    // of two indexes with equal figures is the one the planner then takes,
    // and the full one makes it read every taxon's row for its trash mark.
    TempDir dir;
    auto p = make_project(dir);
    auto& c = p.connection;
    ASSERT_TRUE(c.exec("DROP INDEX idx_taxon_name; CREATE INDEX idx_taxon_name ON taxon(scientific_name COLLATE NOCASE)"));
    auto w = taxon_filter_build(TaxonQuery{});
    auto list = plan_of(c, taxa_list_sql(w, ""), w, true);
    EXPECT_NE(list.find("SCAN t USING INDEX fast_taxon_live_name"), std::string::npos) << list;
    EXPECT_EQ(list.find("idx_taxon_name"), std::string::npos) << list;
    // A file without the live-name index (dropped by another program) still
    // pages, in the same order.
    ASSERT_TRUE(c.exec("INSERT INTO taxon(id, scientific_name) VALUES (1, 'Shorea'), (2, 'ficus'), (3, 'Aglaia')"));
    ASSERT_TRUE(c.exec("DROP INDEX fast_taxon_live_name"));
    TaxonQuery q;
    q.limit = 2;
    auto rows = taxa_list_query(c, q);
    ASSERT_TRUE(rows) << rows.error().text();
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].scientific_name, "Aglaia");
    EXPECT_EQ((*rows)[1].scientific_name, "ficus");
}

TEST(QuerySupport, RealStatisticsAreKeptAndAReopenChangesNothing) {
    TempDir dir;
    {
        auto p = make_project(dir);
        auto& c = p.connection;
        sql(c, "INSERT INTO taxon(scientific_name) VALUES('Ficus'), ('Abrus')");
        sql(c, "ANALYZE");
    }
    auto stats = [&] {
        auto c = db_open(dir / "data.sqlite").value();
        auto st = c.prepare("SELECT idx || '=' || stat FROM sqlite_stat1 WHERE tbl = 'taxon' ORDER BY idx").value();
        std::string out;
        while (st.step().value()) out += st.text(0).value() + ";";
        return out;
    };
    auto before = stats();
    EXPECT_NE(before.find("idx_taxon_deleted=2 2;"), std::string::npos) << before;
    auto again = project_folder_open(dir.path()).value();
    EXPECT_EQ(stats(), before);
    EXPECT_TRUE(db::query_support_ensure(again.connection));
    EXPECT_EQ(stats(), before);
}

}  // namespace
