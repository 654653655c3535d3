/*
 * Checks writing a taxon's text for a topic, deleting a topic while keeping its texts, and
 * rebuilding the search index, all against a real test database. The fixture holds three taxa with
 * an old, fixed time stamp and one topic with id 5. Most tests write through the repository
 * functions and then count rows with SQL, so they see the side effects as well: kept versions, the
 * taxon's stamp, index rows and the change log. Time is simulated by rewriting the stamps of saved
 * versions instead of waiting.
 */
#include "repo/contents.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "db/change_log.h"
#include "repo/topics.h"
#include "support/test_project.h"

using namespace tk;
using tk::testing::TestProject;

namespace {

struct ContentFixture : ::testing::Test {
    TestProject p;
    void SetUp() override {
        p.exec("INSERT INTO taxon(id, scientific_name, updated_at) VALUES (1, 'Rafflesia arnoldii', "
               "'2000-01-01 00:00:00'), (2, 'Ficus', '2000-01-01 00:00:00'), (3, 'Nepenthes', '2000-01-01 00:00:00')");
        p.exec("INSERT INTO topic(id, title) VALUES (5, 'Habitat')");
    }
    // The ASSERT inside ends just this helper when a write fails; the calling test is marked as
    // failed but goes on.
    void write(const std::string& html, int64_t taxon = 1) {
        auto r = content_write(p.conn(), taxon, 5, html, true);
        ASSERT_TRUE(r) << r.error().text();
    }
    int64_t versions() { return p.count("SELECT COUNT(*) FROM content_history WHERE taxon_id=1 AND topic_id=5"); }
    std::string stored_html() {
        auto st = p.conn().prepare("SELECT html FROM taxon_topic WHERE taxon_id=1 AND topic_id=5").value();
        return st.step().value() ? st.text(0).value() : std::string("<none>");
    }
    // Moves every saved version back in time, as if saved that long ago.
    void age_versions(int minutes) {
        // Sets the age counted from now and does not add to an earlier one: 11 and then 9 leaves
        // all versions nine minutes old.
        p.exec(fmt::format("UPDATE content_history SET saved_at = datetime('now','-{} minutes')", minutes));
    }
    // Compares with the stamp from SetUp, so a test that has already written must put that exact
    // value back before asking.
    bool taxon_touched() { return p.count("SELECT COUNT(*) FROM taxon WHERE id=1 AND updated_at <> '2000-01-01 00:00:00'") == 1; }
};

}  // namespace

TEST_F(ContentFixture, TenMinuteVersionRule) {
    write("<p>satu</p>");
    EXPECT_EQ(versions(), 0);  // the first save has nothing to keep

    write("<p>dua</p>");
    EXPECT_EQ(versions(), 1);
    write("<p>tiga</p>");  // inside ten minutes: the version from before the run stays the only one
    EXPECT_EQ(versions(), 1);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM content_history WHERE html='<p>satu</p>'"), 1);

    // With the newest version eleven minutes old, the next write keeps the text it replaces,
    // "tiga". The texts in between, here "dua", are never kept.
    age_versions(11);
    write("<p>empat</p>");
    EXPECT_EQ(versions(), 2);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM content_history WHERE html='<p>tiga</p>'"), 1);

    // Nine minutes is still inside the window, so "empat" is replaced without a version of its
    // own.
    age_versions(9);
    write("<p>lima</p>");
    EXPECT_EQ(versions(), 2);
    EXPECT_EQ(stored_html(), "<p>lima</p>");
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM taxon_topic WHERE plain='lima'"), 1);
}

TEST_F(ContentFixture, SameTextWritesNothing) {
    write("<p>sama</p>");
    // Resets the stamp and empties the index, so that a write which did go through would leave a
    // trace in either. The repeated text differs only in the white space around it and counts as
    // the same.
    p.exec("UPDATE taxon SET updated_at='2000-01-01 00:00:00'");
    p.exec("DELETE FROM search_index");
    write("  <p>sama</p>\n");
    EXPECT_FALSE(taxon_touched());
    EXPECT_EQ(versions(), 0);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM search_index"), 0);
}

TEST_F(ContentFixture, EmptyContentRemovesTheRowButAnImageIsContent) {
    for (const char* empty : {"   ", "<p></p><p> </p>", "<p>&nbsp;</p>", "<b></b>"}) {
        write("<p>isi</p>");
        // Ages the version kept by the previous round, so the ten-minute rule lets this removal
        // keep one too. Writing "isi" adds none, as there is no row at that point; four rounds
        // therefore give four versions.
        age_versions(11);
        write(empty);
        EXPECT_EQ(stored_html(), "<none>") << empty;
    }
    EXPECT_EQ(versions(), 4);  // each removal kept the text it removed

    write("<p><img src=\"tk-media://1\"></p>");
    EXPECT_EQ(stored_html(), "<p><img src=\"tk-media://1\"></p>");
    // The picture gives no plain text, so an empty plain column alone does not make the content
    // empty.
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM taxon_topic WHERE taxon_id=1 AND plain=''"), 1);
}

TEST_F(ContentFixture, EmptyWriteWithoutRowStillStampsTheTaxon) {
    write("<p></p>", 1);
    EXPECT_TRUE(taxon_touched());
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM taxon_topic"), 0);
}

TEST_F(ContentFixture, MissingTopicFailsOnTheForeignKey) {
    // The taxon exists and the topic does not, so the error can come only from the topic
    // reference.
    auto r = content_write(p.conn(), 1, 99, "<p>x</p>", false);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text().find("Data yang dirujuk tidak ada"), std::string::npos) << r.error().text();
}

TEST_F(ContentFixture, TopicDeleteKeepsRestorableHistory) {
    p.exec("INSERT INTO topic(id, title, group_name, dwc_term, sort_order) VALUES (6, 'Sebaran', 'Ekologi', "
           "'distribution', 4)");
    p.exec("INSERT INTO taxon_topic(taxon_id, topic_id, html, plain) VALUES (1, 6, '<p>a</p>', 'a'), "
           "(2, 6, '<p>b</p>', 'b'), (3, 6, '<p>c</p>', 'c')");
    // Two older versions belong to the topic to be deleted; the third belongs to topic 5 and must
    // stay where it is.
    p.exec("INSERT INTO content_history(taxon_id, topic_id, html) VALUES (1, 6, '<p>a0</p>'), (2, 6, '<p>b0</p>'), "
           "(1, 5, '<p>other topic</p>')");
    p.exec("INSERT INTO media(id, file_path) VALUES (1, 'a.jpg')");
    p.exec("INSERT INTO media_link(media_id, taxon_id, topic_id) VALUES (1, 1, 6), (1, 1, NULL)");

    ASSERT_TRUE(topic_delete_keep_history(p.conn(), 6));
    EXPECT_FALSE(p.conn().in_transaction());
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM deleted_topic"), 1);
    int64_t d = p.count("SELECT id FROM deleted_topic WHERE title='Sebaran' AND group_name='Ekologi' AND "
                        "dwc_term='distribution' AND sort_order=4");
    // The three current texts and the two older versions make 5. They are filed under the negative
    // id of the deleted_topic row, so with id 1 they sit under -1, apart from the ids of live
    // topics.
    EXPECT_EQ(p.count(fmt::format("SELECT COUNT(*) FROM content_history WHERE topic_id={}", -d)), 5);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM content_history WHERE topic_id=5"), 1);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM taxon_topic WHERE topic_id=6"), 0);
    // The link to the deleted topic is gone; the one without a topic, which ties the picture to
    // the taxon itself, remains.
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM media_link"), 1);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM change_log WHERE action='hapus' AND entity='topik' AND entity_id=6 "
                      "AND summary='Sebaran'"),
              1);

    // A topic that does not exist fails and leaves nothing behind.
    auto missing = topic_delete_keep_history(p.conn(), 6);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "Topik 6 tidak ditemukan");
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM deleted_topic"), 1);
    EXPECT_FALSE(p.conn().in_transaction());
}

TEST_F(ContentFixture, TopicDeleteFailingMidwayRollsBackEverything) {
    p.exec("INSERT INTO taxon_topic(taxon_id, topic_id, html, plain) VALUES (1, 5, '<p>a</p>', 'a')");
    // A trigger makes the last step (the topic's own delete) fail.
    p.exec("CREATE TEMP TRIGGER no_delete BEFORE DELETE ON topic BEGIN SELECT RAISE(ABORT, 'dilarang'); END");
    auto r = topic_delete_keep_history(p.conn(), 5);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "dilarang");
    EXPECT_FALSE(p.conn().in_transaction());
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM deleted_topic"), 0);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM content_history"), 0);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM taxon_topic"), 1);
}

TEST_F(ContentFixture, TopicDeleteJoinsTheCallersTransaction) {
    ASSERT_TRUE(p.conn().exec("BEGIN IMMEDIATE"));
    ASSERT_TRUE(topic_delete_keep_history(p.conn(), 5));
    EXPECT_TRUE(p.conn().in_transaction());  // not committed on the caller's behalf
    // Succeeds only while the caller's transaction is still open, and bringing the topic back
    // shows that the delete was part of it.
    ASSERT_TRUE(p.conn().exec("ROLLBACK"));
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM topic"), 1);
}

TEST_F(ContentFixture, SearchIndexRebuildHasOneRowPerLiveTaxon) {
    p.exec("INSERT INTO alt_name(taxon_id, name) VALUES (1, 'padma raksasa'), (1, 'bunga bangkai')");
    write("<p>hutan hujan</p>");
    p.exec("UPDATE taxon SET deleted_at = datetime('now') WHERE id = 3");
    // One row for a taxon marked as deleted and one for an id that has no taxon. The rebuild must
    // drop both, leaving the rows of taxa 1 and 2.
    p.exec("INSERT INTO search_index(rowid, names, content) VALUES (3, 'stale', ''), (99, 'ghost', '')");
    ASSERT_TRUE(search_index_rebuild(p.conn()));
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM search_index"), 2);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM search_index WHERE rowid IN (1, 2)"), 2);
    // The word occurs just in an alternative name, so a hit shows that those names are indexed
    // along with the scientific one.
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM search_index WHERE search_index MATCH '\"raksasa\"' AND rowid = 1"), 1);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM search_index WHERE content MATCH '\"hujan\"'"), 1);
}

