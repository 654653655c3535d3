/*
 * Creates projects in temporary folders and reads the results back through SQL on the connection
 * that creation returns. The first tests cover the parts, namely the folder name and the time
 * text, then a new project's defaults, the refusal of an existing one and the clean-up after a
 * failure. The last two fill a fresh project with the sample data and compare its taxa, names,
 * texts, subsets and search index with fixed figures, then make the filling fail and look for
 * leftovers. The sample tests need a created project first, as filling works on its default rows.
 */
#include "db/project_create.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "app/sample_project.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// A query without a value gives -1, which no COUNT can return, so it fails the comparison instead
// of passing for 0.
int64_t count(db::Connection& c, const std::string& sql) { return c.query_int(sql).value().value_or(-1); }

// Gives the first column of the first row. The marker keeps a missing row apart from a row with
// empty text.
std::string text_of(db::Connection& c, const std::string& sql) {
    auto st = c.prepare(sql).value();
    if (!st.step().value()) return "<tidak ada>";
    return st.text(0).value();
}

// An accepted extension is matched with its case, so .TANAKORA gets a second one. A name that is
// just .tanakora counts as having none, another ending such as .2024 is kept and added to, and a
// trailing slash is dropped first.
TEST(ProjectCreate, FolderNameGetsTheExtensionWhenItHasNone) {
    struct Case {
        const char* chosen;
        const char* folder;
    };
    for (const auto& c : std::vector<Case>{
             {"/d/Flora", "/d/Flora.tanakora"},
             {"/d/Flora.tanakora", "/d/Flora.tanakora"},
             {"/d/Fauna.kelvora", "/d/Fauna.kelvora"},
             {"/d/Flora.TANAKORA", "/d/Flora.TANAKORA.tanakora"},
             {"/d/.tanakora", "/d/.tanakora.tanakora"},
             {"/d/Data.2024", "/d/Data.2024.tanakora"},
             {"/d/Flora/", "/d/Flora.tanakora"},
         })
        EXPECT_EQ(project_folder_path_for(c.chosen).string(), c.folder) << c.chosen;
}

TEST(ProjectCreate, CreationTimeIsRfc3339WithTheLocalOffset) {
    const char* old = std::getenv("TZ");
    // Copied at once, because setenv may invalidate the text getenv points to. Later on the old
    // pointer serves only to tell whether TZ was set.
    const std::string saved = old ? old : "";
    setenv("TZ", "Asia/Jakarta", 1);
    // Makes the C library take up the changed TZ; the conversion to local time need not read the
    // variable again by itself.
    tzset();
    struct Case {
        // The fraction is written in groups of three digits, as many as needed: none for 0, then
        // 3, 6 or 9. 481203000 gives .481203 and one nanosecond more gives all nine.
        long nsec;
        const char* text;
    };
    for (const auto& c : std::vector<Case>{
             {0, "2025-03-05T14:07:09+07:00"},
             {481000000, "2025-03-05T14:07:09.481+07:00"},
             {481203000, "2025-03-05T14:07:09.481203+07:00"},
             {481203001, "2025-03-05T14:07:09.481203001+07:00"},
         })
        EXPECT_EQ(rfc3339_local(timespec{1741158429, c.nsec}), c.text);
    setenv("TZ", "America/St_Johns", 1);  // a negative offset with minutes
    tzset();
    // The same instant is 07:07:09 UTC; three and a half hours less is 03:37:09. The minutes of
    // the offset have to carry the sign with the hours.
    EXPECT_EQ(rfc3339_local(timespec{1741158429, 0}), "2025-03-05T03:37:09-03:30");
    // An unset TZ is not the same as an empty one, so it is removed again rather than set to the
    // empty copy.
    if (old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

TEST(ProjectCreate, NewProjectHasItsDefaults) {
    TempDir dir;
    auto p = project_folder_create(dir / "Flora Jawa", "Flora Jawa");
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(p->path, dir / "Flora Jawa.tanakora");
    for (const char* sub : {"media", "thumbs", "backup", "cache"}) EXPECT_TRUE(fs::is_directory(p->path / sub)) << sub;
    auto& c = p->connection;
    EXPECT_EQ(text_of(c, "SELECT value FROM setting WHERE key = 'project.title'"), "Flora Jawa");
    EXPECT_FALSE(text_of(c, "SELECT value FROM setting WHERE key = 'project.created'").empty());
    // The inner SELECT fixes the order by id, so the text also shows that the topics were inserted
    // in their sort order, from 0 to 7.
    EXPECT_EQ(text_of(c, "SELECT group_concat(title || '/' || group_name || '/' || dwc_term || '/' || sort_order, ';') "
                         "FROM (SELECT * FROM topic ORDER BY id)"),
              "Deskripsi/Morfologi/description/0;Ciri Pembeda/Morfologi/diagnostic/1;Habitat/Ekologi/habitat/2;"
              "Sebaran/Ekologi/distribution/3;Fenologi/Ekologi/biology/4;Manfaat/Pemanfaatan/use/5;"
              "Status Konservasi/Konservasi/conservation/6;Catatan/Lainnya/general/7");
    EXPECT_EQ(text_of(c, "SELECT group_concat(name) FROM glossary_set"), "Umum");
    EXPECT_EQ(text_of(c, "SELECT group_concat(name) FROM media_category"), "Umum");

    // Clearing the topics must leave the other defaults, such as the glossary set, in place.
    ASSERT_TRUE(project_topics_clear(c));
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM topic"), 0);
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM glossary_set"), 1);
}

TEST(ProjectCreate, ExistingProjectIsRefusedAndAnEmptyFolderIsUsed) {
    TempDir dir;
    // The file is not even a database: its presence alone makes the folder a project, and the
    // refusal must leave its content as it was.
    write_file(dir / "Ada.tanakora" / "data.sqlite", "isi lama");
    auto refused = project_folder_create(dir / "Ada", "Ada");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "Proyek sudah ada di lokasi tersebut");
    EXPECT_EQ(testing::read_file(dir / "Ada.tanakora" / "data.sqlite"), "isi lama");

    // Without a data.sqlite the folder may be used even when it holds other files, and those must
    // survive.
    write_file(dir / "Kosong.tanakora" / "catatan.txt", "milik pengguna");
    auto used = project_folder_create(dir / "Kosong.tanakora", "Kosong");
    ASSERT_TRUE(used) << used.error().text();
    EXPECT_TRUE(fs::exists(dir / "Kosong.tanakora" / "catatan.txt"));

    // A plain file in the place of a parent folder, so the folder cannot be made and the system's
    // reason ends up last in the message.
    write_file(dir / "berkas", "bukan folder");
    auto blocked = project_folder_create(dir / "berkas" / "P", "P");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().text(), "Gagal membuat folder proyek: Gagal membuat folder " +
                                          (dir / "berkas" / "P.tanakora").string() +
                                          ": salah satu bagian jalurnya bukan folder: Not a directory");
}

TEST(ProjectCreate, FailureAfterTheDatabaseFileLeavesNoneBehind) {
    TempDir dir;
    const auto folder = dir / "P.tanakora";
    // The engine can make neither journal, so the first write fails.
    write_file(folder / "data.sqlite-wal" / "x", "");
    // Writing a file x below it makes the journal's name a directory, as with the -wal name above,
    // so the engine cannot create a file there.
    write_file(folder / "data.sqlite-journal" / "x", "");
    auto failed = project_folder_create(folder, "P");
    ASSERT_FALSE(failed);
    // A leftover data.sqlite would turn the retry below into a refusal, since the folder would
    // pass for an existing project.
    EXPECT_FALSE(fs::exists(folder / "data.sqlite"));

    fs::remove_all(folder / "data.sqlite-wal");
    fs::remove_all(folder / "data.sqlite-journal");
    auto retried = project_folder_create(folder, "P");
    ASSERT_TRUE(retried) << retried.error().text();
}

TEST(SampleProject, FillsTheTwelveSpeciesWithTheirHierarchyAndExtras) {
    TempDir dir;
    auto p = project_folder_create(dir / "Contoh", "Judul lain");
    ASSERT_TRUE(p);
    auto& c = p->connection;
    // Read before the filling, which replaces the title but must keep the time of creation.
    const auto created = text_of(c, "SELECT value FROM setting WHERE key = 'project.created'");
    auto filled = project_sample_fill(c);
    ASSERT_TRUE(filled) << filled.error().text();

    EXPECT_EQ(text_of(c, "SELECT value FROM setting WHERE key = 'project.title'"), "Contoh: Flora & Fauna Indonesia");
    EXPECT_EQ(text_of(c, "SELECT value FROM setting WHERE key = 'project.created'"), created);
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM taxon"), 39);
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM alt_name WHERE name_type = 'vernacular' AND language = 'id'"), 15);
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM alt_name WHERE name_type = 'local' AND region <> ''"), 8);
    // The 15 vernacular and 8 local names above add up to 23, so there is no name of another type,
    // language or without a region.
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM alt_name"), 23);
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM taxon_topic"), 40);
    // Looks for offenders and expects none: the html is wrapped in a paragraph and the plain text
    // has no tag left in it.
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM taxon_topic WHERE html NOT LIKE '<p>%</p>' OR plain LIKE '%<%'"), 0);
    // One log entry for each of the 39 taxa, and below one index row for each.
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM change_log WHERE action = 'tambah' AND entity = 'entitas'"), 39);
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM search_index"), 39);

    // Insertion order is sort order: kingdom, family, genus, (species), taxon.
    EXPECT_EQ(text_of(c, "SELECT group_concat(scientific_name || ':' || rank, ';') FROM "
                         "(SELECT * FROM taxon WHERE sort_order < 8 ORDER BY sort_order)"),
              "Plantae:kingdom;Rafflesiaceae:family;Rafflesia:genus;Rafflesia arnoldii:species;"
              "Araceae:family;Amorphophallus:genus;Amorphophallus titanum:species;Nepenthaceae:family");
    EXPECT_EQ(text_of(c, "SELECT p.scientific_name || '/' || p.rank || '/' || g.scientific_name || '/' || t.rank "
                         "FROM taxon t JOIN taxon p ON p.id = t.parent_id JOIN taxon g ON g.id = p.parent_id "
                         "WHERE t.scientific_name = 'Panthera tigris sumatrae'"),
              "Panthera tigris/species/Panthera/subspecies");
    // The tiger from the query above is the one sample entry whose parent is a species; the others
    // with this author that have a parent hang directly under a genus.
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM taxon t JOIN taxon p ON p.id = t.parent_id "
                       "WHERE t.author = 'Tim Tanakora' AND p.rank <> 'genus'"),
              1);
    EXPECT_EQ(text_of(c, "SELECT kingdom || '/' || phylum || '/' || class || '/' || \"order\" || '/' || family || '/' "
                         "|| genus || '/' || specific_epithet || '/' || authorship FROM taxon "
                         "WHERE scientific_name = 'Pongo abelii'"),
              "Animalia/Chordata/Mammalia/Primates/Hominidae/Pongo/abelii/Lesson, 1827");
    EXPECT_EQ(text_of(c, "SELECT group_concat(scientific_name || '=' || iucn_category, ';') FROM "
                         "(SELECT * FROM taxon WHERE iucn_category <> '' ORDER BY sort_order)"),
              "Amorphophallus titanum=EN;Nepenthes ampullaria=LC;Santalum album=VU;Varanus komodoensis=EN;"
              "Pongo abelii=CR;Rhinoceros sondaicus=CR");

    // Sorted by the taxon's place and not by when it joined the subset, so the expected lists
    // follow the order of the taxa.
    auto members = [&](const char* subset) {
        return text_of(c, fmt::format("SELECT group_concat(name, ';') FROM (SELECT t.scientific_name AS name "
                                      "FROM subset_member m JOIN subset s ON s.id = m.subset_id "
                                      "JOIN taxon t ON t.id = m.taxon_id WHERE s.name = '{}' ORDER BY t.sort_order)",
                                      subset));
    };
    EXPECT_EQ(members("Endemik Indonesia"), "Rafflesia arnoldii;Amorphophallus titanum;Varanus komodoensis;Pongo abelii");
    EXPECT_EQ(members("Dilindungi"), "Rafflesia arnoldii;Varanus komodoensis;Panthera tigris sumatrae");
    EXPECT_EQ(text_of(c, "SELECT color FROM subset WHERE name = 'Dilindungi'"), "#2563eb");

    // Not a count this time: the helper returns the citation's length in characters, or -1 if no
    // reference fits the conditions.
    EXPECT_EQ(count(c, "SELECT length(citation) FROM reference WHERE year = '2001' AND doi = '' AND url = ''"), 94);
    EXPECT_EQ(text_of(c, "SELECT t.scientific_name FROM taxon_reference r JOIN taxon t ON t.id = r.taxon_id"),
              "Rafflesia arnoldii");
    EXPECT_EQ(text_of(c, "SELECT group_concat(term, ';') FROM (SELECT term FROM glossary_term ORDER BY id)"), "Holoparasit;Endemik;Epifit;Arboreal");
    EXPECT_EQ(text_of(c, "SELECT definition FROM glossary_term WHERE term = 'Arboreal'"),
              "<p>Hidup atau beraktivitas sebagian besar di pepohonan.</p>");

    // The rebuilt index finds taxa by local name and by content.
    EXPECT_EQ(text_of(c, "SELECT t.scientific_name FROM search_index s JOIN taxon t ON t.id = s.rowid "
                         "WHERE search_index MATCH '\"Inyiak\"'"),
              "Panthera tigris sumatrae");
    // The column filter limits the match to the content column, so a hit by name cannot stand in
    // for it. The join relies on the index's rowid being the taxon's id.
    EXPECT_EQ(text_of(c, "SELECT t.scientific_name FROM search_index s JOIN taxon t ON t.id = s.rowid "
                         "WHERE search_index MATCH 'content:\"Tetrastigma\"'"),
              "Rafflesia arnoldii");
}

TEST(SampleProject, AFailureRollsEverythingBack) {
    TempDir dir;
    auto p = project_folder_create(dir / "Contoh", "Judul asli");
    ASSERT_TRUE(p);
    auto& c = p->connection;
    // Takes away the default set and so makes the filling fail, which then has to undo the title,
    // the taxa and the log entries alike.
    ASSERT_TRUE(c.exec("DELETE FROM glossary_set"));
    auto filled = project_sample_fill(c);
    ASSERT_FALSE(filled);
    // The transaction must be ended as well as undone, or the next one on this connection could
    // not begin.
    EXPECT_FALSE(c.in_transaction());
    EXPECT_EQ(text_of(c, "SELECT value FROM setting WHERE key = 'project.title'"), "Judul asli");
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM taxon"), 0);
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM change_log"), 0);
}

}  // namespace
}  // namespace tk
