// The repairs run by every open, tested through the real open of a project
// folder holding each kind of broken data.
#include "db/repair.h"

#include <gtest/gtest.h>

#include "db/project_folder.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

using tk::testing::TempDir;

std::string rows(db::Connection& c, const std::string& sql) {
    std::string out;
    auto st = c.prepare(sql).value();
    while (st.step().value()) {
        for (int i = 0; i < st.column_count(); ++i) {
            if (i) out += '|';
            if (st.is_null(i))
                out += "NULL";
            else if (st.column_type(i) == 1 /* SQLITE_INTEGER */)
                out += std::to_string(st.int64(i).value());
            else
                out += st.text(i).value();
        }
        out += '\n';
    }
    return out;
}

// Everything a repair may touch, for "nothing changed" comparisons.
std::string snapshot(db::Connection& c) {
    return rows(c, "SELECT * FROM taxon ORDER BY id") + rows(c, "SELECT * FROM alt_name ORDER BY id") +
           rows(c, "SELECT * FROM content_history ORDER BY id") + rows(c, "SELECT * FROM deleted_topic ORDER BY id") +
           rows(c, "SELECT * FROM change_log ORDER BY id") +
           rows(c, "SELECT rowid, names, content FROM search_index ORDER BY rowid");
}

size_t backup_count(const TempDir& dir) {
    size_t n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir / "backup", ec))
        if (e.path().extension() == ".sqlite") ++n;
    return n;
}

class RepairTest : public ::testing::Test {
protected:
    void SetUp() override {
        tk::testing::write_file(dir_ / "data.sqlite", "");
        auto p = open();
        ASSERT_TRUE(p) << p.error().text();
    }
    Result<OpenProject> open() { return project_folder_open(dir_.path()); }
    // Writes straight into the file, as an older version would have left it.
    void seed(const std::string& sql) {
        auto c = db_open(dir_ / "data.sqlite");
        ASSERT_TRUE(c);
        auto r = c->exec(sql);
        ASSERT_TRUE(r) << r.error().text();
    }
    OpenProject reopen() {
        auto p = open();
        EXPECT_TRUE(p) << p.error().text();
        return std::move(*p);
    }
    TempDir dir_;
};

TEST_F(RepairTest, CleanProjectOpensWithoutAnyWrite) {
    seed("INSERT INTO taxon(id, scientific_name, rank) VALUES (1, 'Ficus benjamina', 'species'), (2, 'Ficus', 'genus');"
         "INSERT INTO alt_name(taxon_id, name, name_type, source) VALUES (1, 'Beringin', 'vernacular', ''),"
         "(1, 'Ficus nitida', 'synonym', 'GBIF');"
         "INSERT INTO topic(id, title) VALUES (1, 'Habitat');"
         "INSERT INTO content_history(taxon_id, topic_id, html) VALUES (1, 1, '<p>a</p>');");
    auto before = [&] { auto c = db_open(dir_ / "data.sqlite"); return snapshot(*c); }();
    auto p = reopen();
    EXPECT_EQ(snapshot(p.connection), before);
    EXPECT_EQ(p.connection.query_int("SELECT count(*) FROM change_log").value(), 0);
    EXPECT_EQ(backup_count(dir_), 0u);
}

// Old names the parser now reads differently (an author particle, a marker
// without its point) are judged as they were stored: read today, the first
// would repeat its taxon's name and the second its twin, and both would go.
TEST_F(RepairTest, StoredNamesStayAsTheParserReadThemWhenStored) {
    seed(
        "INSERT INTO taxon(id, scientific_name, rank) VALUES (1, 'Tremoctopus violaceus', 'species'),"
        "(2, 'Ficus benjamina', 'species');"
        "INSERT INTO alt_name(taxon_id, name, authorship, name_type, source) VALUES"
        "(1, 'Tremoctopus violaceus delle Chiaje, 1830', '', 'synonym', 'WoRMS (nama sebelumnya)'),"
        "(2, 'Ficus benjamina var nuda', '', 'synonym', 'GBIF (nama sebelumnya)'),"
        "(2, 'Ficus benjamina var. nuda', '', 'synonym', 'POWO');");
    auto before = [&] {
        auto c = db_open(dir_ / "data.sqlite");
        return snapshot(*c);
    }();
    auto p = reopen();
    EXPECT_EQ(snapshot(p.connection), before);
    EXPECT_EQ(backup_count(dir_), 0u);
}

TEST_F(RepairTest, HistoryOfDeletedTopicsMovesToDeletedTopics) {
    // Topic 7 "Morfologi" was deleted at 10:00 and its id taken over by
    // "Habitat"; topic 9 vanished without a log entry.
    seed("INSERT INTO taxon(id, scientific_name) VALUES (1, 'Ficus benjamina');"
         "INSERT INTO topic(id, title) VALUES (7, 'Habitat');"
         "INSERT INTO change_log(at, action, entity, entity_id, summary) VALUES"
         "('2024-01-01 10:00:00', 'hapus', 'topik', 7, 'Morfologi');"
         "INSERT INTO content_history(id, taxon_id, topic_id, html, saved_at) VALUES"
         "(1, 1, 7, 'daun', '2023-12-31 09:00:00'), (2, 1, 7, 'akar', '2024-01-01 10:00:00'),"
         "(3, 1, 7, 'hutan', '2024-02-01 08:00:00'), (4, 1, 9, 'x', '2024-03-01 08:00:00'),"
         "(5, 1, 9, 'y', '2024-03-02 08:00:00'), (6, 1, -4, 'lama', '2020-01-01 00:00:00');");
    auto p = reopen();
    auto& c = p.connection;
    auto morf = c.query_int("SELECT id FROM deleted_topic WHERE title = 'Morfologi'").value();
    auto gone = c.query_int("SELECT id FROM deleted_topic WHERE title = 'Topik terhapus #9'").value();
    ASSERT_TRUE(morf && gone);
    EXPECT_EQ(rows(c, "SELECT deleted_at FROM deleted_topic WHERE title = 'Morfologi'"), "2024-01-01 10:00:00\n");
    EXPECT_EQ(rows(c, "SELECT id, topic_id FROM content_history ORDER BY id"),
              fmt::format("1|{0}\n2|{0}\n3|7\n4|{1}\n5|{1}\n6|-4\n", -*morf, -*gone));
    // Pass 1 writes no log entry of its own.
    EXPECT_EQ(c.query_int("SELECT count(*) FROM change_log").value(), 1);
    // Topic 7's own history keeps the pass looking on every open; it moves
    // nothing more.
    auto again = snapshot(c);
    auto p2 = reopen();
    EXPECT_EQ(snapshot(p2.connection), again);
    EXPECT_EQ(backup_count(dir_), 0u);
}

// Each kind of broken name, repaired on the first open; a second open
// changes nothing and takes no second backup.
TEST_F(RepairTest, BrokenNamesAreRepairedOnceWithABackupFirst) {
    seed(
        // Genus-only taxa: the older old name of this genus restores it; the
        // newer one of another genus starting with the same letters does not.
        "INSERT INTO taxon(id, scientific_name, rank, genus, name_check_status, name_check_source) VALUES"
        "(1, 'Ficus', 'species', 'Ficus', 'changed', 'GBIF'),"
        "(2, 'Panthera', 'subspecies', '', '', ''),"
        "(3, 'Alstonia scholaris', 'species', 'Alstonia', '', '');"
        "INSERT INTO taxon(id, scientific_name, rank, deleted_at) VALUES (4, 'Nepenthes', 'species', '2024-01-01');"
        "INSERT INTO alt_name(id, taxon_id, name, authorship, name_type, source) VALUES"
        "(10, 1, 'Ficus benjamina', 'L.', 'synonym', 'GBIF (nama sebelumnya)'),"
        "(11, 1, 'Ficusella minor', '', 'synonym', 'GBIF (NAMA SEBELUMNYA)'),"
        "(12, 2, 'Panthera tigris ssp. sondaica Temminck, 1844', '', 'synonym', 'WoRMS (nama sebelumnya)'),"
        "(13, 4, 'Nepenthes gracilis', 'Korth.', 'synonym', 'GBIF (nama sebelumnya)'),"
        // Alternative names of Alstonia scholaris.
        "(20, 3, '<b>Pulai</b>', '', 'vernacular', ''),"
        "(21, 3, '<i>Pule</i>', '', 'vernacular', ''),"
        "(22, 3, 'PULE', '', 'vernacular', ''),"
        "(23, 3, 'alstonia   Scholaris', '', 'synonym', 'POWO (nama sebelumnya)'),"
        "(24, 3, 'Pohon &lt;besar&gt;', '', 'vernacular', ''),"
        "(25, 3, '<i>Echites scholaris</i>', 'L.', 'synonym', 'IPNI'),"
        "(26, 3, 'Kayu&nbsp;gabus', 'Wall. &amp; Griff.', 'local', ''),"
        "(27, 3, '<br>', '', 'vernacular', ''),"
        "(28, 3, 'Lame & co', '', 'vernacular', '');"
        "INSERT INTO search_index(rowid, names, content) VALUES (1, 'Ficus', '');");
    const std::string broken = [&] { auto c = db_open(dir_ / "data.sqlite"); return snapshot(*c); }();

    auto p = reopen();
    auto& c = p.connection;
    EXPECT_EQ(rows(c, "SELECT id, scientific_name, authorship, genus, specific_epithet, infraspecific_epithet, rank, "
                      "name_check_status, name_check_source FROM taxon ORDER BY id"),
              "1|Ficus benjamina|L.|Ficus|benjamina||species||\n"
              "2|Panthera tigris subsp. sondaica|Temminck, 1844|Panthera|tigris|sondaica|subspecies||\n"
              "3|Alstonia scholaris||Alstonia|||species||\n"
              "4|Nepenthes|||||species||\n");
    EXPECT_EQ(rows(c, "SELECT id, name, authorship FROM alt_name ORDER BY id"),
              "11|Ficusella minor|\n"
              "13|Nepenthes gracilis|Korth.\n"
              "20|Pulai|\n"
              "22|PULE|\n"
              "24|Pohon &lt;besar&gt;|\n"
              "25|Echites scholaris|L.\n"
              "26|Kayu gabus|Wall. & Griff.\n"
              "28|Lame & co|\n");
    EXPECT_EQ(rows(c, "SELECT action, entity, entity_id, summary FROM change_log ORDER BY id"),
              "pulihkan nama|entitas|1|Ficus → Ficus benjamina (nama genus dari cek nama lama)\n"
              "pulihkan nama|entitas|2|Panthera → Panthera tigris subsp. sondaica (nama genus dari cek nama lama)\n"
              "bersihkan|nama lain|NULL|3 sinonim ganda dihapus, 3 nama dibersihkan dari HTML\n");
    // The restored taxa are findable under their full names at once.
    EXPECT_EQ(rows(c, "SELECT rowid, names FROM search_index ORDER BY rowid"),
              "1|Ficus benjamina L.  Ficus Ficusella minor\n"
              "2|Panthera tigris subsp. sondaica Temminck, 1844  Panthera \n");

    // The copy taken before the first change holds the names as they were.
    ASSERT_EQ(backup_count(dir_), 1u);
    for (const auto& e : std::filesystem::directory_iterator(dir_ / "backup")) {
        EXPECT_TRUE(e.path().filename().string().starts_with("backup-"));
        auto b = db::Connection::open(e.path().string(), 1 /* SQLITE_OPEN_READONLY */, 1000);
        ASSERT_TRUE(b);
        EXPECT_EQ(snapshot(*b), broken);
    }

    const std::string repaired = snapshot(c);
    auto p2 = reopen();
    EXPECT_EQ(snapshot(p2.connection), repaired);
    EXPECT_EQ(backup_count(dir_), 1u);
}

TEST_F(RepairTest, NoBackupNoRewrite) {
    seed("INSERT INTO taxon(id, scientific_name) VALUES (1, 'Ficus');"
         "INSERT INTO alt_name(taxon_id, name, name_type, source) VALUES"
         "(1, 'Ficus benjamina', 'synonym', 'GBIF (nama sebelumnya)'), (1, '<b>Beringin</b>', 'vernacular', '');");
    // A file where the backup folder belongs: no copy can be made.
    std::filesystem::remove_all(dir_ / "backup");
    tk::testing::write_file(dir_ / "backup", "");
    {
        auto p = reopen();
        EXPECT_EQ(rows(p.connection, "SELECT scientific_name FROM taxon"), "Ficus\n");
        EXPECT_EQ(p.connection.query_int("SELECT count(*) FROM alt_name").value(), 2);
    }
    std::filesystem::remove(dir_ / "backup");
    auto p = reopen();
    EXPECT_EQ(rows(p.connection, "SELECT scientific_name FROM taxon"), "Ficus benjamina\n");
    EXPECT_EQ(rows(p.connection, "SELECT name FROM alt_name"), "Beringin\n");
    EXPECT_EQ(backup_count(dir_), 1u);
}

TEST_F(RepairTest, FailingPassFailsTheOpenAndKeepsEarlierPasses) {
    seed("INSERT INTO taxon(id, scientific_name) VALUES (1, 'Ficus');"
         "INSERT INTO alt_name(taxon_id, name, name_type, source) VALUES"
         "(1, 'Ficus benjamina', 'synonym', 'GBIF (nama sebelumnya)'), (1, '<b>Beringin</b>', 'vernacular', '');"
         "CREATE TRIGGER lock_alt BEFORE UPDATE ON alt_name BEGIN SELECT RAISE(ABORT, 'terkunci'); END;"
         "PRAGMA user_version = 0;");
    auto p = open();
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().message(), "Gagal membersihkan nama lain");
    EXPECT_NE(p.error().text().find("terkunci"), std::string::npos) << p.error().text();

    auto c = db_open(dir_ / "data.sqlite");
    ASSERT_TRUE(c);
    EXPECT_EQ(rows(*c, "SELECT scientific_name FROM taxon"), "Ficus benjamina\n");
    EXPECT_EQ(rows(*c, "SELECT name FROM alt_name"), "<b>Beringin</b>\n");
    EXPECT_EQ(c->query_int("PRAGMA user_version").value(), 0);
    EXPECT_FALSE(c->in_transaction());
}

}  // namespace
}  // namespace tk
