/*
 * Checks the database layout that opening a project folder produces, by reading it back from
 * SQLite's own catalog. The helpers flatten the catalog's answers into strings, so a whole table
 * can be compared with one line of expected text. Files that are newer, older or stripped of
 * indexes are prepared through db_open, which adds no layout of its own, and then opened as a
 * project. The last test deletes rows to see the declared foreign keys at work.
 */
#include "db/schema.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "db/project_folder.h"
#include "support/temp_dir.h"

using namespace tk;
using tk::testing::TempDir;
using tk::testing::write_file;

namespace {

// Starts from a zero-byte data.sqlite, because a folder without the file is refused. The returned
// project holds the open connection, so tests that go on to work on the file directly let it go
// out of scope first.
OpenProject open_empty(const TempDir& dir) {
    write_file(dir / "data.sqlite", "");
    auto r = project_folder_open(dir.path());
    EXPECT_TRUE(r) << r.error().text();
    return std::move(*r);
}

// Keeps only the first column, in the order the statement delivers its rows; a query without ORDER
// BY should therefore be compared as a set.
std::vector<std::string> strings(db::Connection& c, const std::string& sql) {
    std::vector<std::string> out;
    auto st = c.prepare(sql).value();
    while (st.step().value()) out.push_back(st.text(0).value());
    return out;
}

// "name TYPE [NN] [=default] [PK]" per column, in declaration order.
std::string columns_of(db::Connection& c, const std::string& table) {
    std::string out;
    auto st = c.prepare(fmt::format("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('{}')",
                                    table))
                  .value();
    while (st.step().value()) {
        if (!out.empty()) out += ", ";
        out += st.text(0).value() + " " + st.text(1).value();
        if (st.int64(2).value()) out += " NN";
        // dflt_value is the SQL text of the default, not its value, and NULL where there is none.
        // An empty-string default thus prints as ='' with its quotes, and a time default as
        // =datetime('now').
        if (auto d = st.opt_text(3).value()) out += " =" + *d;
        // pk is the column's place in the primary key, counted from 1, and 0 outside it. Any
        // non-zero place prints PK, so both columns of a two-column key carry the mark.
        if (st.int64(4).value()) out += " PK";
    }
    return out;
}

// Gives "column->table.column ACTION" per foreign key, or an empty string for a table without any.
// Sorting by the referring column makes the text independent of the order in which SQLite lists
// the keys. The quoted names are SQL keywords.
std::string foreign_keys_of(db::Connection& c, const std::string& table) {
    std::string out;
    auto st = c.prepare(fmt::format(
                            "SELECT \"from\", \"table\", \"to\", on_delete FROM pragma_foreign_key_list('{}') ORDER BY "
                            "\"from\"",
                            table))
                  .value();
    while (st.step().value()) {
        if (!out.empty()) out += ", ";
        out += st.text(0).value() + "->" + st.text(1).value() + "." + st.text(2).value() + " " + st.text(3).value();
    }
    return out;
}

}  // namespace

TEST(Schema, ZeroByteFileGetsTheWholeVersionOneLayout) {
    TempDir dir;
    auto p = open_empty(dir);
    auto& c = p.connection;
    EXPECT_EQ(c.query_int("PRAGMA user_version").value(), 1);

    const std::map<std::string, std::string> tables = {
        {"setting", "key TEXT PK, value TEXT NN"},
        {"taxon",
         "id INTEGER PK, parent_id INTEGER, rank TEXT NN ='species', scientific_name TEXT NN, authorship TEXT NN "
         "='', genus TEXT NN ='', specific_epithet TEXT NN ='', infraspecific_epithet TEXT NN ='', kingdom TEXT NN "
         "='', phylum TEXT NN ='', class TEXT NN ='', order TEXT NN ='', family TEXT NN ='', taxonomic_status TEXT "
         "NN ='accepted', name_check_status TEXT NN ='', name_check_source TEXT NN ='', name_checked_at TEXT, "
         "powo_id TEXT NN ='', ipni_id TEXT NN ='', gbif_key TEXT NN ='', worms_id TEXT NN ='', col_id TEXT NN ='', "
         "iucn_category TEXT NN ='', author TEXT NN ='', description TEXT NN ='', notes TEXT NN ='', needs_review "
         "INTEGER NN =0, excluded INTEGER NN =0, sort_order INTEGER NN =0, created_at TEXT NN =datetime('now'), "
         "updated_at TEXT NN =datetime('now'), deleted_at TEXT"},
        {"alt_name",
         "id INTEGER PK, taxon_id INTEGER NN, name TEXT NN, name_type TEXT NN ='vernacular', language TEXT NN ='', "
         "region TEXT NN ='', authorship TEXT NN ='', source TEXT NN ='', sort_order INTEGER NN =0"},
        {"topic",
         "id INTEGER PK, title TEXT NN, group_name TEXT NN ='', field_type TEXT NN ='richtext', choices TEXT NN ='', "
         "dwc_term TEXT NN ='', color TEXT NN ='', hide_heading INTEGER NN =0, excluded INTEGER NN =0, sort_order "
         "INTEGER NN =0"},
        {"taxon_topic",
         "taxon_id INTEGER NN PK, topic_id INTEGER NN PK, html TEXT NN ='', plain TEXT NN ='', updated_at TEXT NN "
         "=datetime('now')"},
        {"content_history",
         "id INTEGER PK, taxon_id INTEGER NN, topic_id INTEGER NN, html TEXT NN, saved_at TEXT NN =datetime('now')"},
        {"deleted_topic",
         "id INTEGER PK, title TEXT NN, group_name TEXT NN ='', field_type TEXT NN ='richtext', choices TEXT NN ='', "
         "dwc_term TEXT NN ='', color TEXT NN ='', hide_heading INTEGER NN =0, excluded INTEGER NN =0, sort_order "
         "INTEGER NN =0, deleted_at TEXT NN =datetime('now')"},
        {"media_category", "id INTEGER PK, name TEXT NN, sort_order INTEGER NN =0"},
        {"media",
         "id INTEGER PK, category_id INTEGER, file_path TEXT NN, original_name TEXT NN ='', media_type TEXT NN "
         "='image', mime TEXT NN ='', sha256 TEXT NN ='', size_bytes INTEGER NN =0, width INTEGER NN =0, height "
         "INTEGER NN =0, caption TEXT NN ='', creator TEXT NN ='', license TEXT NN ='', rights_holder TEXT NN ='', "
         "source_url TEXT NN ='', taken_at TEXT NN ='', latitude REAL, longitude REAL, notes TEXT NN ='', watermark "
         "TEXT NN ='', needs_review INTEGER NN =0, excluded INTEGER NN =0, created_at TEXT NN =datetime('now')"},
        {"media_link",
         "id INTEGER PK, media_id INTEGER NN, taxon_id INTEGER, topic_id INTEGER, term_id INTEGER, caption_override "
         "TEXT, is_primary INTEGER NN =0, sort_order INTEGER NN =0"},
        {"glossary_set", "id INTEGER PK, name TEXT NN, sort_order INTEGER NN =0"},
        {"glossary_term",
         "id INTEGER PK, set_id INTEGER NN, term TEXT NN, definition TEXT NN ='', alias_of INTEGER, needs_review "
         "INTEGER NN =0, excluded INTEGER NN =0, no_link INTEGER NN =0"},
        {"subset", "id INTEGER PK, name TEXT NN, color TEXT NN =''"},
        {"subset_member", "subset_id INTEGER NN PK, taxon_id INTEGER NN PK"},
        {"reference", "id INTEGER PK, citation TEXT NN, doi TEXT NN ='', url TEXT NN ='', year TEXT NN =''"},
        {"taxon_reference", "taxon_id INTEGER NN PK, reference_id INTEGER NN PK"},
        {"occurrence",
         "id INTEGER PK, taxon_id INTEGER NN, basis_of_record TEXT NN ='HumanObservation', event_date TEXT NN ='', "
         "locality TEXT NN ='', province TEXT NN ='', country_code TEXT NN ='ID', latitude REAL, longitude REAL, "
         "recorded_by TEXT NN ='', catalog_number TEXT NN ='', remarks TEXT NN ='', source TEXT NN =''"},
        {"ws_cache", "key TEXT PK, body TEXT NN, fetched_at TEXT NN =datetime('now')"},
        {"change_log",
         "id INTEGER PK, at TEXT NN =datetime('now'), action TEXT NN, entity TEXT NN, entity_id INTEGER, summary "
         "TEXT NN =''"},
        {"taxon_status",
         "taxon_id INTEGER PK, p106_no INTEGER, p106_name TEXT NN ='', p106_local TEXT NN ='', p106_via TEXT NN ='', "
         "cites_appendix TEXT NN ='', cites_name TEXT NN ='', cites_via TEXT NN ='', iucn_source TEXT NN ='', "
         "data_version TEXT NN ='', checked_at TEXT NN =datetime('now')"},
    };
    std::set<std::string> expected_tables;
    for (const auto& [name, cols] : tables) {
        // The names are collected so that the check runs both ways: a missing table fails the
        // column comparison, an extra one fails the set comparison below.
        expected_tables.insert(name);
        EXPECT_EQ(columns_of(c, name), cols) << name;
    }
    // The kept counts of the home page are derived tables beside the layout.
    auto real_tables = strings(c,
                               "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'search_index%' "
                               "AND name NOT LIKE 'sqlite_%' AND name NOT LIKE 'kept_%'");
    // Compared as sets because the query has no ORDER BY. Its filters leave out the shadow tables
    // that FTS5 keeps beside search_index and SQLite's own tables, such as sqlite_stat1.
    EXPECT_EQ(std::set<std::string>(real_tables.begin(), real_tables.end()), expected_tables);

    // The full-text table, with the trigram tokenizer.
    auto fts = strings(c, "SELECT sql FROM sqlite_schema WHERE name = 'search_index'");
    ASSERT_EQ(fts.size(), 1u);
    EXPECT_NE(fts[0].find("fts5(names, content, tokenize = 'trigram')"), std::string::npos) << fts[0];
    ASSERT_TRUE(c.exec("INSERT INTO search_index(rowid, names, content) VALUES (7, 'Nepenthes rafflesiana', '')"));
    // "enthe" lies in the middle of "Nepenthes", so only a substring index finds it: the trigrams
    // ent, nth and the all occur in sequence. A tokenizer that splits into words would return no
    // row. The inner double quotes make it one FTS5 string.
    EXPECT_EQ(c.query_int("SELECT rowid FROM search_index WHERE search_index MATCH '\"enthe\"'").value(), 7);

    // Each index is rendered as name(columns). The order inside the brackets matters:
    // idx_hist(taxon_id,topic_id) can serve a lookup by taxon alone, but not one by topic alone.
    // The name filter keeps out the automatic indexes and the fast_ ones, which have their own
    // test below.
    auto indexes = strings(c,
                           "SELECT name || '(' || (SELECT group_concat(name, ',') FROM pragma_index_info(s.name)) || "
                           "')' FROM sqlite_schema s WHERE type = 'index' AND name LIKE 'idx_%' ORDER BY name");
    EXPECT_EQ(indexes, (std::vector<std::string>{
                           "idx_alt_name(name)", "idx_alt_taxon(taxon_id)", "idx_hist(taxon_id,topic_id)",
                           "idx_media_cat(category_id)", "idx_media_hash(sha256)", "idx_ml_media(media_id)",
                           "idx_ml_taxon(taxon_id,topic_id)", "idx_ml_term(term_id)", "idx_occ_taxon(taxon_id)",
                           "idx_sm_taxon(taxon_id)", "idx_status_p106(p106_no)", "idx_taxon_deleted(deleted_at)",
                           "idx_taxon_family(family)", "idx_taxon_name(scientific_name)", "idx_taxon_parent(parent_id)",
                           "idx_taxon_rank(rank)", "idx_taxon_sort(sort_order)", "idx_taxon_updated(updated_at)",
                           "idx_tt_topic(topic_id)"}));
    EXPECT_EQ(c.query_int("SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND name LIKE 'idx_%' AND sql "
                          "LIKE '%COLLATE NOCASE%'")
                  .value(),
              3);

    // The empty entry for content_history is deliberate data: without a foreign key its rows
    // outlive the topic or taxon they belong to, as the delete test below shows for a topic. SET
    // NULL marks the links whose row survives the loss of its target, such as a child taxon whose
    // parent goes.
    const std::map<std::string, std::string> fks = {
        {"taxon", "parent_id->taxon.id SET NULL"},
        {"alt_name", "taxon_id->taxon.id CASCADE"},
        {"taxon_topic", "taxon_id->taxon.id CASCADE, topic_id->topic.id CASCADE"},
        {"content_history", ""},
        {"media", "category_id->media_category.id SET NULL"},
        {"media_link",
         "media_id->media.id CASCADE, taxon_id->taxon.id CASCADE, term_id->glossary_term.id CASCADE, "
         "topic_id->topic.id CASCADE"},
        {"glossary_term", "alias_of->glossary_term.id SET NULL, set_id->glossary_set.id CASCADE"},
        {"subset_member", "subset_id->subset.id CASCADE, taxon_id->taxon.id CASCADE"},
        {"taxon_reference", "reference_id->reference.id CASCADE, taxon_id->taxon.id CASCADE"},
        {"occurrence", "taxon_id->taxon.id CASCADE"},
        {"taxon_status", "taxon_id->taxon.id CASCADE"},
    };
    for (const auto& [table, expected] : fks) EXPECT_EQ(foreign_keys_of(c, table), expected) << table;
}

TEST(Schema, NewerDatabaseIsRefusedAndLeftUnwritten) {
    TempDir dir;
    {
        auto c = db_open(dir / "data.sqlite").value();
        // One above the version 1 that a current file carries. The block closes the connection
        // before the project open.
        ASSERT_TRUE(c.exec("PRAGMA user_version = 2"));
    }
    auto r = project_folder_open(dir.path());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Proyek ini dibuat dengan versi Tanakora yang lebih baru. Perbarui aplikasi Anda.");
    // Read through db_open because a project open would only be refused again. No entry in
    // sqlite_schema means that the version was checked before any table was created.
    auto c = db_open(dir / "data.sqlite").value();
    EXPECT_EQ(c.query_int("SELECT count(*) FROM sqlite_schema").value(), 0);
    EXPECT_EQ(c.query_int("PRAGMA user_version").value(), 2);
}

TEST(Schema, ReopeningACurrentFileChangesNothing) {
    TempDir dir;
    { open_empty(dir); }
    // SQLite raises schema_version with every change to the schema, so an equal number shows that
    // the second open neither created nor dropped anything, not even an index it put back at once.
    // The lambda closes its connection before that open.
    auto before = [&] {
        auto c = db_open(dir / "data.sqlite").value();
        return c.query_int("PRAGMA schema_version").value().value();
    }();
    auto again = project_folder_open(dir.path()).value();
    EXPECT_EQ(again.connection.query_int("PRAGMA schema_version").value().value(), before);
    EXPECT_EQ(again.connection.query_int("PRAGMA user_version").value(), 1);
}

TEST(Schema, ListIndexesDroppedByAnotherToolAreMadeAgain) {
    // Another program may tidy a project file down to the version-1 layout:
    // drop the extra indexes, or the planner statistics with them.
    const char* drop_indexes =
        "DROP INDEX fast_taxon_rank; DROP INDEX fast_taxon_family; DROP INDEX fast_taxon_problem;"
        "DROP INDEX fast_taxon_review; DROP INDEX fast_taxon_excluded; DROP INDEX fast_taxon_threatened;"
        "DROP INDEX fast_taxon_unchecked; DROP INDEX fast_taxon_changed; DROP INDEX fast_taxon_live_name;"
        "DROP INDEX fast_taxon_name_length; DROP INDEX fast_content_filled; DROP INDEX fast_occ_duplicate;"
        "DROP INDEX fast_glossary_term_nocase; DROP INDEX fast_alt_old_name; DROP INDEX fast_alt_dirty;";
    // The second case is more than the first: dropping an index already removes its own rows from
    // sqlite_stat1, while dropping the table loses the figures of the remaining indexes too.
    struct Case {
        const char* what;
        std::string sql;
    } cases[] = {
        {"indexes", drop_indexes},
        {"indexes and statistics", std::string(drop_indexes) + "DROP TABLE sqlite_stat1;"},
    };
    // An unescaped underscore in LIKE matches any character. The doubled backslashes reach SQL as
    // single ones, so the pattern asks for a literal "fast_".
    const std::string fast = "SELECT name FROM sqlite_schema WHERE type = 'index' AND name LIKE 'fast\\_%' ESCAPE '\\' "
                             "ORDER BY name";
    const std::string stats = "SELECT idx || '=' || stat FROM sqlite_stat1 WHERE tbl = 'taxon' ORDER BY idx";
    for (const auto& k : cases) {
        TempDir dir;
        std::vector<std::string> indexes, figures;
        {
            auto p = open_empty(dir);
            // An insert does not update sqlite_stat1, so the figures read below are the ones the
            // first open left. The rows themselves serve the review count at the end.
            ASSERT_TRUE(p.connection.exec("INSERT INTO taxon(scientific_name, needs_review) VALUES ('Ficus', 1), ('Abrus', 0)"));
            indexes = strings(p.connection, fast);
            figures = strings(p.connection, stats);
        }
        // Equals the number of DROP INDEX statements above. A further fast_ index changes this
        // count and needs its own DROP, or the check for an empty list below fails.
        ASSERT_EQ(indexes.size(), 15u);
        {
            auto c = db_open(dir / "data.sqlite").value();
            ASSERT_TRUE(c.exec(k.sql)) << k.what;
            // Makes sure that db_open itself puts nothing back, so whatever is found later comes
            // from the project open.
            ASSERT_TRUE(strings(c, fast).empty()) << k.what;
        }
        auto r = project_folder_open(dir.path());
        ASSERT_TRUE(r) << k.what << ": " << r.error().text();
        auto& c = r->connection;
        // Only names are compared here; that the rebuilt indexes agree with the rows is left to
        // the integrity check below.
        EXPECT_EQ(strings(c, fast), indexes) << k.what;
        EXPECT_EQ(strings(c, stats), figures) << k.what;
        EXPECT_EQ(c.query_int("PRAGMA user_version").value(), 1) << k.what;
        // One of the two rows, 'Ficus', is marked for review, so 1 shows that the rows survived
        // and that the query still answers correctly with the indexes rebuilt.
        EXPECT_EQ(c.query_int("SELECT count(*) FROM taxon WHERE deleted_at IS NULL AND needs_review = 1").value(), 1)
            << k.what;
        // A sound database answers with the single row "ok"; otherwise each problem found, such as
        // a row missing from an index, comes as a row of its own.
        EXPECT_EQ(strings(c, "PRAGMA integrity_check"), std::vector<std::string>{"ok"}) << k.what;
    }
}

TEST(Schema, OlderFileGainsWhatIsMissingAndKeepsItsData) {
    TempDir dir;
    {
        auto c = db_open(dir / "data.sqlite").value();
        // user_version is not set here and so stays at SQLite's default of 0, which marks the file
        // as older than version 1.
        ASSERT_TRUE(c.exec("CREATE TABLE setting (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                           "INSERT INTO setting VALUES ('project.title', 'Lama')"));
    }
    auto p = project_folder_open(dir.path()).value();
    EXPECT_EQ(p.connection.query_int("PRAGMA user_version").value(), 1);
    // The setting table exists already, so the open has to add the missing tables around it; a
    // count of 0 would mean it had been made anew.
    EXPECT_EQ(p.connection.query_int("SELECT count(*) FROM setting").value(), 1);
    EXPECT_EQ(p.connection.query_int("SELECT count(*) FROM sqlite_schema WHERE name = 'taxon'").value(), 1);
}

TEST(Schema, DeletesCascadeAsDeclared) {
    TempDir dir;
    auto p = open_empty(dir);
    auto& c = p.connection;
    // The two media links differ in one point: the first names topic 1, the second has a NULL
    // topic. That difference decides which of them survives the topic's deletion. The cascades
    // work only because the project open has switched foreign keys on.
    ASSERT_TRUE(c.exec(R"SQL(
        INSERT INTO taxon(id, scientific_name, rank) VALUES (1, 'Nepenthes', 'genus');
        INSERT INTO taxon(id, parent_id, scientific_name) VALUES (2, 1, 'Nepenthes rafflesiana');
        INSERT INTO topic(id, title) VALUES (1, 'Habitat');
        INSERT INTO taxon_topic(taxon_id, topic_id, html) VALUES (2, 1, '<p>x</p>');
        INSERT INTO content_history(taxon_id, topic_id, html) VALUES (2, 1, '<p>old</p>');
        INSERT INTO alt_name(taxon_id, name) VALUES (2, 'kantong semar');
        INSERT INTO media(id, file_path) VALUES (1, 'a.jpg');
        INSERT INTO media_link(media_id, taxon_id, topic_id) VALUES (1, 2, 1);
        INSERT INTO media_link(media_id, taxon_id) VALUES (1, 2);
    )SQL"));
    // Takes the taxon's text and the first media link with it. The second link stays because a
    // NULL key refers to nothing, and the history stays because it declares no foreign key.
    ASSERT_TRUE(c.exec("DELETE FROM topic WHERE id = 1"));
    EXPECT_EQ(c.query_int("SELECT count(*) FROM taxon_topic").value(), 0);
    EXPECT_EQ(c.query_int("SELECT count(*) FROM media_link").value(), 1);
    EXPECT_EQ(c.query_int("SELECT count(*) FROM content_history").value(), 1);

    ASSERT_TRUE(c.exec("DELETE FROM taxon WHERE id = 1"));
    // The child is kept and loses only its parent: query_int gives nullopt for an SQL NULL.
    EXPECT_EQ(c.query_int("SELECT parent_id FROM taxon WHERE id = 2").value(), std::nullopt);
    // Now the alternative name and the remaining media link go, both through their taxon_id.
    ASSERT_TRUE(c.exec("DELETE FROM taxon WHERE id = 2"));
    EXPECT_EQ(c.query_int("SELECT count(*) FROM alt_name").value(), 0);
    EXPECT_EQ(c.query_int("SELECT count(*) FROM media_link").value(), 0);

    ASSERT_TRUE(c.exec("INSERT INTO subset(name) VALUES ('Endemik')"));
    // The column text for subset cannot show a UNIQUE constraint, so a repeated name is tried and
    // has to be refused.
    EXPECT_FALSE(c.exec("INSERT INTO subset(name) VALUES ('Endemik')"));
}
