#include "db/change_log.h"

#include <gtest/gtest.h>

#include "db/project_folder.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

using tk::testing::TempDir;

class ChangeLogTest : public ::testing::Test {
protected:
    // The empty data.sqlite must exist before the folder is opened. The tests create no tables, so
    // opening the project has to supply the schema. A failed ASSERT here makes gtest skip the test
    // body, which keeps conn() from reaching into an empty project_.
    void SetUp() override {
        tk::testing::write_file(dir_ / "data.sqlite", "");
        auto p = project_folder_open(dir_.path());
        ASSERT_TRUE(p) << p.error().text();
        project_.emplace(std::move(*p));
    }
    db::Connection& conn() { return project_->connection; }
    // A failed ASSERT returns from this helper only; the test that called it is marked failed but
    // runs on.
    void exec(const std::string& sql) {
        auto r = conn().exec(sql);
        ASSERT_TRUE(r) << r.error().text() << "\n" << sql;
    }
    // The index row of a taxon as "names|content", or "-" when it has none.
    std::string index_row(int64_t id) {
        auto st = conn().prepare("SELECT names, content FROM search_index WHERE rowid = ?1").value();
        st.bind(1, id);
        std::string out = "-";
        int rows = 0;
        // Steps to the end instead of stopping at the first row, so that a duplicate would be
        // counted.
        while (st.step().value()) {
            out = st.text(0).value() + "|" + st.text(1).value();
            ++rows;
        }
        EXPECT_LE(rows, 1);
        return out;
    }

    // Declared before project_ and therefore destroyed after it: the connection goes before the
    // folder does.
    TempDir dir_;
    std::optional<OpenProject> project_;
};

TEST_F(ChangeLogTest, AddStoresEntryWithOrWithoutEntityId) {
    ASSERT_TRUE(change_log_add(conn(), log_action::kAdd, log_entity::kTaxon, 12, "Ficus benjamina"));
    ASSERT_TRUE(change_log_add(conn(), log_action::kClean, log_entity::kAltName, std::nullopt, "2 nama"));
    auto st = conn().prepare("SELECT action, entity, entity_id, summary, at FROM change_log ORDER BY id").value();
    ASSERT_TRUE(st.step().value());
    EXPECT_EQ(st.text(0).value(), "tambah");
    EXPECT_EQ(st.text(1).value(), "entitas");
    EXPECT_EQ(st.opt_int64(2).value(), 12);
    EXPECT_EQ(st.text(3).value(), "Ficus benjamina");
    EXPECT_FALSE(st.text(4).value().empty());
    ASSERT_TRUE(st.step().value());
    EXPECT_EQ(st.text(0).value(), "bersihkan");
    EXPECT_EQ(st.text(1).value(), "nama lain");
    EXPECT_TRUE(st.is_null(2));
}

TEST_F(ChangeLogTest, AddFailureReachesTheCaller) {
    // An edit stored without its log entry would be an edit nobody can trace,
    // so the failure is the caller's to roll its own work back.
    exec("PRAGMA query_only = 1");
    auto r = change_log_add(conn(), log_action::kEdit, log_entity::kTaxon, 1, "x");
    exec("PRAGMA query_only = 0");
    ASSERT_FALSE(r);
    EXPECT_EQ(conn().query_int("SELECT count(*) FROM change_log").value(), 0);
    // Inside a caller's transaction the entry shares its fate.
    exec("BEGIN IMMEDIATE");
    ASSERT_TRUE(change_log_add(conn(), log_action::kEdit, log_entity::kTaxon, 1, "x"));
    exec("ROLLBACK");
    EXPECT_EQ(conn().query_int("SELECT count(*) FROM change_log").value(), 0);
}

TEST_F(ChangeLogTest, RefreshBuildsNamesAndContent) {
    // Taxon 2 has empty fields on purpose, and only taxon 3 has alternative names and topics.
    exec("INSERT INTO taxon(id, scientific_name, authorship, family, genus) VALUES"
         "(1, 'Ficus benjamina', 'L.', 'Moraceae', 'Ficus'), (2, 'Ficus', '', '', ''),"
         "(3, 'Alstonia scholaris', '(L.) R.Br.', 'Apocynaceae', 'Alstonia');"
         "INSERT INTO alt_name(taxon_id, name) VALUES (3, 'Pulai'), (3, 'Kayu gabus');"
         "INSERT INTO topic(id, title) VALUES (1, 'Habitat'), (2, 'Manfaat');"
         "INSERT INTO taxon_topic(taxon_id, topic_id, html, plain) VALUES"
         "(3, 1, '<p>Hutan</p>', 'Hutan'), (3, 2, '<p>Obat</p>', 'Obat');");
    for (int64_t id : {1, 2, 3}) ASSERT_TRUE(search_index_refresh(conn(), id));
    // The four taxon fields are joined by single spaces, then comes one more space and the
    // alternative names. Empty fields keep their separators, so taxon 2 gives "Ficus" with 3 + 1 =
    // 4 spaces.
    EXPECT_EQ(index_row(1), "Ficus benjamina L. Moraceae Ficus |");
    EXPECT_EQ(index_row(2), "Ficus    |");
    EXPECT_EQ(index_row(3), "Alstonia scholaris (L.) R.Br. Apocynaceae Alstonia Pulai Kayu gabus|Hutan Obat");

    // A second refresh replaces the row rather than adding one.
    exec("UPDATE taxon SET authorship = 'Linn.' WHERE id = 1");
    ASSERT_TRUE(search_index_refresh(conn(), 1));
    EXPECT_EQ(index_row(1), "Ficus benjamina Linn. Moraceae Ficus |");
    EXPECT_EQ(conn().query_int("SELECT count(*) FROM search_index").value(), 3);
    // The trigram index finds the taxon by part of an alternative name.
    EXPECT_EQ(conn().query_int("SELECT rowid FROM search_index WHERE search_index MATCH 'gabus'").value(), 3);
}

TEST_F(ChangeLogTest, RefreshOfTrashedOrMissingTaxonLeavesNoRow) {
    // Both index rows are written by hand so that the refresh has something to remove: 1 belongs
    // to a trashed taxon, 9 to none at all. Removing them counts as success.
    exec("INSERT INTO taxon(id, scientific_name) VALUES (1, 'Ficus benjamina');"
         "INSERT INTO search_index(rowid, names, content) VALUES (1, 'lama', ''), (9, 'yatim', '');"
         "UPDATE taxon SET deleted_at = datetime('now') WHERE id = 1;");
    EXPECT_TRUE(search_index_refresh(conn(), 1));
    EXPECT_TRUE(search_index_refresh(conn(), 9));
    EXPECT_EQ(index_row(1), "-");
    EXPECT_EQ(index_row(9), "-");
}

TEST_F(ChangeLogTest, RefreshFailureReachesTheCaller) {
    exec("INSERT INTO taxon(id, scientific_name) VALUES (1, 'Ficus benjamina')");
    // Under query_only SQLite still reads but refuses writes, so the refresh fails on storing.
    exec("PRAGMA query_only = 1");
    EXPECT_FALSE(search_index_refresh(conn(), 1));
    exec("PRAGMA query_only = 0");
}

}  // namespace
}  // namespace tk
