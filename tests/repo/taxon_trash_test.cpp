// The trash writers inside a caller's transaction: a bulk operation that runs
// them and then fails must take their changes and their log entries back.
#include "repo/taxon_trash.h"

#include <gtest/gtest.h>

#include "support/test_project.h"

using namespace tk;
using tk::testing::TestProject;

TEST(TaxonTrash, WritersJoinTheCallersTransaction) {
    TestProject p;
    // Taxon 2 hangs under the taxon that is trashed and purged, so the parent_id check at the end
    // shows whether that link survived the rollback.
    p.exec("INSERT INTO taxon(id, scientific_name) VALUES(1, 'Ficus'), (2, 'Ficus benjamina')");
    p.exec("UPDATE taxon SET parent_id = 1 WHERE id = 2");
    p.exec("INSERT INTO content_history(taxon_id, topic_id, html) VALUES(1, 1, '<p>x</p>')");

    ASSERT_TRUE(p.conn().exec("BEGIN IMMEDIATE"));
    auto trashed = taxa_trash(p.conn(), {1});
    ASSERT_TRUE(trashed) << trashed.error().text();
    EXPECT_EQ(*trashed, 1);
    EXPECT_TRUE(taxa_flag_set(p.conn(), {2}, "review", true));
    // The purge runs on the same connection inside the open transaction, so it already sees the
    // uncommitted trashing of taxon 1 and removes that one row.
    auto purged = trash_purge(p.conn());
    ASSERT_TRUE(purged) << purged.error().text();
    EXPECT_EQ(*purged, 1);
    EXPECT_TRUE(p.conn().in_transaction()) << "a joined writer neither commits nor rolls back";
    ASSERT_TRUE(p.conn().exec("ROLLBACK"));

    // These are the values from the setup: two live taxa, the old parent link, no review flag, one
    // history row and an empty log.
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM taxon WHERE deleted_at IS NULL"), 2);
    EXPECT_EQ(p.count("SELECT parent_id FROM taxon WHERE id = 2"), 1);
    EXPECT_EQ(p.count("SELECT needs_review FROM taxon WHERE id = 2"), 0);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM content_history"), 1);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM change_log"), 0);
}
