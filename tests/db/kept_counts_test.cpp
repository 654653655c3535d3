// The home page's kept counts against the counts taken from the tables, on a
// project changed every way the program changes one, and by another program.
#include "db/kept_counts.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>

#include "db/repair.h"
#include "lib/unicode.h"
#include "repo/contents.h"
#include "repo/dashboard.h"
#include "repo/glossary.h"
#include "repo/media_link_rows.h"
#include "repo/media_writes.h"
#include "repo/records.h"
#include "repo/taxon_reads.h"
#include "repo/taxon_extras.h"
#include "repo/taxon_trash.h"
#include "repo/taxon_writes.h"
#include "repo/topics.h"
#include "support/query_fixture.h"
#include "support/temp_dir.h"

using namespace tk;
using namespace tk::testing;

namespace {

// Spliced into the statements below as the right side of IN, so the parentheses belong to it. A
// genus, or a taxon with an empty rank, is not in it and stays out of the species figures.
constexpr const char* kSpecies = "('species','subspecies','variety','form')";

int64_t count(db::Connection& c, const std::string& sql) { return count_query(c, sql).value(); }

// The statistics as the plain statements over the tables give them.
OrderedJson counted(db::Connection& c) {
    // The keys must go in here in the same order as in answered(), since expect_same compares the
    // two dumped texts.
    OrderedJson out;
    out["taxa"] = count(c, "SELECT COUNT(*) FROM taxon WHERE deleted_at IS NULL");
    out["species"] = count(c, fmt::format("SELECT COUNT(*) FROM taxon WHERE deleted_at IS NULL AND rank IN {}", kSpecies));
    out["topics"] = count(c, "SELECT COUNT(*) FROM topic WHERE excluded = 0");
    // Counts contents, not taxa: a species with text in two shown topics adds 2. A row whose plain
    // text is empty adds nothing.
    out["filled"] = count(c, fmt::format("SELECT COUNT(*) FROM taxon_topic x JOIN taxon t ON t.id=x.taxon_id JOIN "
                                         "topic p ON p.id=x.topic_id WHERE t.deleted_at IS NULL AND p.excluded=0 AND "
                                         "t.rank IN {} AND x.plain <> ''",
                                         kSpecies));
    out["media"] = count(c, "SELECT COUNT(*) FROM media");
    out["mediaNoLicense"] = count(c, "SELECT COUNT(*) FROM media WHERE license = ''");
    // Limited to the species ranks, while nameProblems just below takes taxa of any rank: an
    // unchecked genus is not counted here, but one marked 'unknown' is counted there.
    out["unchecked"] = count(c, fmt::format("SELECT COUNT(*) FROM taxon WHERE deleted_at IS NULL AND "
                                            "name_check_status = '' AND rank IN {}",
                                            kSpecies));
    out["nameProblems"] = count(c, "SELECT COUNT(*) FROM taxon WHERE deleted_at IS NULL AND name_check_status IN "
                                   "('synonym','unknown')");
    out["review"] = count(c, "SELECT COUNT(*) FROM taxon WHERE deleted_at IS NULL AND needs_review = 1");
    // NOT EXISTS asks whether there is a link at all, so a species with two links leaves this
    // figure once and returns to it when the last link goes.
    out["noMedia"] = count(c, fmt::format("SELECT COUNT(*) FROM taxon t WHERE deleted_at IS NULL AND rank IN {} AND "
                                          "NOT EXISTS (SELECT 1 FROM media_link m WHERE m.taxon_id = t.id)",
                                          kSpecies));
    out["terms"] = count(c, "SELECT COUNT(*) FROM glossary_term");
    out["altNames"] = count(c, "SELECT COUNT(*) FROM alt_name");
    out["occurrences"] = count(c, "SELECT COUNT(*) FROM occurrence");
    out["trash"] = count(c, "SELECT COUNT(*) FROM taxon WHERE deleted_at IS NOT NULL");
    out["threatened"] =
        count(c, "SELECT COUNT(*) FROM taxon WHERE deleted_at IS NULL AND iucn_category IN ('CR','EN','VU')");

    // Families by their case-folded name: which spelling names a group is
    // the engine's choice.
    auto fam = c.prepare(fmt::format("SELECT lower(family), COUNT(*) c FROM taxon WHERE deleted_at IS NULL AND "
                                     "family <> '' AND rank IN {} GROUP BY family COLLATE NOCASE ORDER BY c DESC, 1",
                                     kSpecies))
                   .value();
    // Each entry is a pair of folded name and count, the largest count first and equal counts by
    // name. answered() has to rebuild exactly this order.
    OrderedJson families = OrderedJson::array();
    while (fam.step().value()) families.push_back({fam.text(0).value(), fam.int64(1).value()});
    out["byFamily"] = families;

    // The inner SELECT gives a shown topic without any text a 0 instead of dropping it, as a plain
    // join would.
    auto fill = c.prepare(fmt::format("SELECT p.title, (SELECT COUNT(*) FROM taxon_topic x JOIN taxon t ON "
                                      "t.id=x.taxon_id WHERE x.topic_id=p.id AND x.plain<>'' AND t.deleted_at IS NULL "
                                      "AND t.rank IN {}) FROM topic p WHERE p.excluded = 0 ORDER BY p.sort_order",
                                      kSpecies))
                    .value();
    OrderedJson topics = OrderedJson::array();
    while (fill.step().value()) topics.push_back({fill.text(0).value(), fill.int64(1).value()});
    out["topicFill"] = topics;

    // The topic list's count: contents with text of taxa outside the trash,
    // of any rank, for hidden topics too.
    auto listed = c.prepare(
                       "SELECT p.title, (SELECT COUNT(*) FROM taxon_topic x JOIN taxon t ON t.id = x.taxon_id "
                       "WHERE x.topic_id = p.id AND x.plain <> '' AND t.deleted_at IS NULL) FROM topic p "
                       "ORDER BY p.sort_order, p.id")
                      .value();
    OrderedJson list = OrderedJson::array();
    while (listed.step().value()) list.push_back({listed.text(0).value(), listed.int64(1).value()});
    out["topicList"] = list;
    return out;
}

// The dashboard's answer and the topic list's in the same shape.
OrderedJson answered(db::Connection& c) {
    // This look also brings the counts back into trust: expect_same expects them valid after it
    // even where they were not before. A test that wants to know their state must therefore ask
    // first.
    auto s = dashboard_stats_query(c);
    EXPECT_TRUE(s) << s.error().text();
    OrderedJson out;
    for (const char* key : {"taxa", "species", "topics", "filled", "media", "mediaNoLicense", "unchecked",
                            "nameProblems", "review", "noMedia", "terms", "altNames", "occurrences", "trash"})
        out[key] = (*s)[key];
    // Not on the home page; the list's total of the threatened takes it.
    out["threatened"] = db::kept_counts_read(c).value().threatened;
    // Holds the negated count before the name, so that a plain ascending sort gives the larger
    // count first and equal counts by name. Two families of 2 species each become (-2, fabaceae)
    // and (-2, moraceae), in that order, like the ORDER BY in counted().
    std::vector<std::pair<int64_t, std::string>> fams;
    for (const auto& f : (*s)["byFamily"]) {
        const std::string name = f["name"].get<std::string>();
        // The group's spelling is one a counted row has, exactly.
        auto real = c.prepare(fmt::format("SELECT COUNT(*) FROM taxon WHERE family = ?1 AND deleted_at IS NULL AND "
                                          "rank IN {}",
                                          kSpecies))
                        .value();
        real.bind(1, name);
        EXPECT_TRUE(real.step().value());
        EXPECT_GT(real.int64(0).value(), 0) << name;
        // The name is folded only after the exact spelling was looked up above; counted() folds
        // its side with lower(), so the spelling chosen for a group does not matter to the
        // comparison.
        fams.emplace_back(-f["count"].get<int64_t>(), utf8_lower(name));
    }
    std::sort(fams.begin(), fams.end());
    OrderedJson families = OrderedJson::array();
    // The second negation gives the count its own sign back.
    for (const auto& [n, name] : fams) families.push_back({name, -n});
    out["byFamily"] = families;
    OrderedJson topics = OrderedJson::array();
    for (const auto& t : (*s)["topicFill"]) topics.push_back({t["name"], t["count"]});
    out["topicFill"] = topics;
    auto loaded = topics_load(c);
    EXPECT_TRUE(loaded) << loaded.error().text();
    OrderedJson list = OrderedJson::array();
    // A failed load is already reported above; the empty list lets the function finish and show up
    // as a difference too.
    for (const Topic& t : loaded.value_or(std::vector<Topic>{})) list.push_back({t.title, t.filled_count});
    out["topicList"] = list;
    return out;
}

// After a change the kept counts give the counted answer; `kept` says
// whether they were still trusted before the dashboard looked.
void expect_same(db::Connection& c, const std::string& step, bool kept = true) {
    // Puts the step's name on each failure below, including those raised inside answered(), which
    // has no knowledge of the step.
    SCOPED_TRACE(step);
    // Has to come before answered(), which leaves the counts valid either way. Asked later, a
    // write the triggers missed would go unnoticed.
    EXPECT_EQ(db::kept_counts_valid(c).value(), kept);
    EXPECT_EQ(json_dump(answered(c)), json_dump(counted(c)));
    EXPECT_TRUE(db::kept_counts_valid(c).value());
}

// Goes through the program's own insert, so the triggers see what a user's new taxon gives them.
// The rank is not set here; the scientific name is all that tells the taxa apart in that respect.
int64_t insert(db::Connection& c, const std::string& name, const std::string& family, std::optional<int64_t> parent) {
    Taxon t;
    t.scientific_name = name;
    t.family = family;
    t.parent_id = parent;
    return taxon_record_insert(c, t, false).value();
}

// Another program writing the file through its own connection.
struct Outsider {
    // The raw handle, with none of the program's connection code around it. It is left open to the
    // tests because one of them switches triggers off through it.
    sqlite3* db = nullptr;
    explicit Outsider(const std::filesystem::path& file) { sqlite3_open(file.c_str(), &db); }
    ~Outsider() { sqlite3_close(db); }
    // Runs the statements of one text in order. The ASSERT leaves only this function on a failure;
    // the calling test goes on and its next comparison is made on whatever was written.
    void run(const std::string& sql) {
        char* err = nullptr;
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "") << "\n" << sql;
    }
};

// One project is carried through all the steps, so each comparison also covers what the earlier
// writes left. Up to the REPLACE near the end the counts must be valid before the dashboard looks,
// which means that they followed the writes without a new count.
TEST(KeptCounts, AgreeWithTheTablesAfterEveryKindOfWrite) {
    TempDir dir;
    auto p = make_project(dir);
    auto& c = p.connection;
    int64_t t1 = add_topic(c, "Deskripsi", false, 1);
    int64_t t2 = add_topic(c, "Habitat", false, 2);
    // The hidden topic: text in it must stay out of filled and topicFill, yet appear in topicList.
    int64_t hidden = add_topic(c, "Catatan", true, 3);
    expect_same(c, "empty project");

    // taxa: a genus, species of every counted rank, families in two cases
    int64_t genus = insert(c, "Ficus", "Moraceae", std::nullopt);
    int64_t a = insert(c, "Ficus benjamina", "Moraceae", genus);
    // The family differs from the others only in case, so byFamily has to put it in one group with
    // Moraceae.
    int64_t b = insert(c, "Ficus elastica var. decora", "moraceae", genus);
    int64_t d = insert(c, "Abrus precatorius", "Fabaceae", std::nullopt);
    int64_t e = insert(c, "Abrus pulchellus subsp. cantoniensis", "Fabaceae", std::nullopt);
    expect_same(c, "inserted");

    // taxon edits: rank, family, name check, review mark, IUCN category
    {
        // Takes the taxon out of the species ranks and back in under another spelling of its
        // family. Nothing is compared in between, but an update that missed one direction would
        // leave species or the family's count off by one at the end.
        Taxon t = taxon_load(c, d).value();
        t.rank = "genus";
        ASSERT_TRUE(taxon_record_update(c, t, false));
        t.rank = "species";
        t.family = "FABACEAE";
        ASSERT_TRUE(taxon_record_update(c, t, false));
    }
    sql(c, fmt::format("UPDATE taxon SET name_check_status = 'synonym' WHERE id = {}", a));
    // A genus is marked on purpose: nameProblems and review count it although it is outside the
    // species ranks.
    sql(c, fmt::format("UPDATE taxon SET name_check_status = 'unknown', needs_review = 1 WHERE id = {}", genus));
    ASSERT_TRUE(taxa_flag_set(c, {b, e}, "review", true));
    sql(c, fmt::format("UPDATE taxon SET iucn_category = 'EN' WHERE id IN ({}, {}, {})", a, b, genus));
    // Moves b from a counted category to one that is not, so of the three marked above only a and
    // the genus remain threatened.
    sql(c, fmt::format("UPDATE taxon SET iucn_category = 'LC' WHERE id = {}", b));
    expect_same(c, "edited");

    // contents: written, rewritten, emptied (which removes the row), hidden topic
    ASSERT_TRUE(content_write(c, a, t1, "<p>Pohon besar</p>", true));
    ASSERT_TRUE(content_write(c, a, t2, "<p>Hutan</p>", true));
    ASSERT_TRUE(content_write(c, b, t1, "<p>Daun</p>", true));
    ASSERT_TRUE(content_write(c, d, t1, "<p>Polong</p>", true));
    ASSERT_TRUE(content_write(c, e, hidden, "<p>Catatan</p>", true));
    // Text of a genus counts in topicList and not in filled or topicFill.
    ASSERT_TRUE(content_write(c, genus, t1, "<p>Marga</p>", true));
    // Rewriting text that was already there must leave the counts as they are; adding 1 for each
    // write would show here.
    ASSERT_TRUE(content_write(c, a, t1, "<p>Pohon besar sekali</p>", true));
    ASSERT_TRUE(content_write(c, b, t1, "", true));
    // The row comes first without text and gets it in the next statement, so the filled count has
    // to rise on the update and not on the insert.
    sql(c, fmt::format("INSERT INTO taxon_topic(taxon_id, topic_id, html, plain) VALUES({}, {}, '<p></p>', '')", e, t2));
    sql(c, fmt::format("UPDATE taxon_topic SET plain = 'isi' WHERE taxon_id = {} AND topic_id = {}", e, t2));
    // Filled is now 4: a and d in Deskripsi, a and e in Habitat. Deskripsi shows 2 in topicFill
    // but 3 in topicList, which adds the genus, and Catatan shows its 1 in topicList alone.
    expect_same(c, "contents");

    // topics: hidden and shown again, one deleted with its contents
    sql(c, fmt::format("UPDATE topic SET excluded = 1 WHERE id = {}", t2));
    // One write to topic takes both Habitat texts out of filled, from 4 to 2, without any write to
    // taxon_topic, while topicList keeps them.
    expect_same(c, "topic hidden");
    sql(c, fmt::format("UPDATE topic SET excluded = 0 WHERE id = {}", t2));
    int64_t extra = add_topic(c, "Manfaat", false, 4);
    ASSERT_TRUE(content_write(c, a, extra, "<p>Obat</p>", true));
    // The topic has text of a at this point, so its contents have to leave the counts together
    // with it.
    ASSERT_TRUE(topic_delete_keep_history(c, extra));
    expect_same(c, "topic deleted");

    // media, licences and links
    MediaNewRow row;
    row.file_path = "a.jpg";
    row.media_type = "image";
    int64_t m1 = media_row_insert(c, row).value();
    row.file_path = "b.jpg";
    int64_t m2 = media_row_insert(c, row).value();
    sql(c, fmt::format("UPDATE media SET license = 'CC BY 4.0' WHERE id = {}", m1));
    int64_t l1 = media_link_add(c, m1, a, std::nullopt, std::nullopt).value();
    // A second link between the same medium and taxon, this time for a topic. It keeps a out of
    // noMedia when the first link is deleted below.
    media_link_add(c, m1, a, t1, std::nullopt).value();
    media_link_add(c, m2, b, std::nullopt, std::nullopt).value();
    expect_same(c, "media linked");
    ASSERT_TRUE(media_link_delete(c, l1));
    expect_same(c, "one of two links gone");
    // An update that changes the owner of a link works on two taxa at once: b has no link left and
    // joins noMedia, e leaves it.
    sql(c, fmt::format("UPDATE media_link SET taxon_id = {} WHERE media_id = {}", e, m2));
    expect_same(c, "link moved");
    ASSERT_TRUE(media_row_delete(c, m2));
    // Back to an empty licence, the reverse of the change above, so mediaNoLicense is followed
    // both down and up.
    sql(c, fmt::format("UPDATE media SET license = '' WHERE id = {}", m1));
    expect_same(c, "media deleted");

    // names, terms, occurrences
    AltName alt;
    alt.taxon_id = a;
    alt.name = "Beringin";
    alt.name_type = "vernacular";
    int64_t alt_id = alt_name_upsert(c, alt).value();
    // With id 0 the same struct stands for a new name, so Waringin is added beside Beringin rather
    // than written over it.
    alt.id = 0;
    alt.name = "Waringin";
    alt_name_upsert(c, alt).value();
    ASSERT_TRUE(alt_name_delete(c, alt_id));
    int64_t set = glossary_set_write(c, 0, "Umum").value();
    int64_t term = glossary_term_insert(c, set, "daun", "bagian tumbuhan").value();
    glossary_term_insert(c, set, "bunga", "").value();
    ASSERT_TRUE(glossary_term_delete(c, term));
    // Two rows in one statement. SQLite runs triggers for each row, so the count must go up by 2,
    // not by 1.
    sql(c, fmt::format("INSERT INTO occurrence(taxon_id) VALUES({0}), ({0})", a));
    expect_same(c, "names, terms, occurrences");

    // the trash: in, out, in again, purged with everything hanging on it
    ASSERT_TRUE(taxa_trash(c, {a, genus}));
    // The genus's text now leaves topicList, where it counted, while filled does not change for it
    // because it was never in that figure.
    expect_same(c, "trashed");
    ASSERT_TRUE(taxa_untrash(c, {genus}));
    expect_same(c, "restored");
    // Alternative names and occurrences are counted whatever the state of their taxon, so trashing
    // left them alone and only the purge takes those of the purged taxa off. The trash count has
    // to fall with them.
    ASSERT_TRUE(trash_purge(c));
    expect_same(c, "purged");
    glossary_set_write(c, 0, "Lain").value();  // the last set cannot go
    // The set still holds the term bunga, so terms has to follow a deletion that names the set and
    // not the term.
    ASSERT_TRUE(glossary_set_delete(c, set));
    expect_same(c, "glossary set deleted");

    // the repair that runs on every open, and a reopen
    ASSERT_TRUE(db_repair_run(c));
    expect_same(c, "repaired");
    {
        // A second connection to the same file while the first is still open: the counts must be
        // valid to it as well, not just to the connection that wrote them.
        auto again = project_folder_open(dir.path()).value();
        expect_same(again.connection, "reopened");
    }

    // Another program: ordinary writes run the triggers too.
    Outsider other(dir / "data.sqlite");
    other.run(fmt::format("INSERT INTO taxon(scientific_name, rank, family) VALUES('Ficus nova', 'species', "
                          "'Moraceae'); UPDATE taxon SET deleted_at = datetime('now') WHERE id = {};"
                          "INSERT INTO taxon_topic(taxon_id, topic_id, plain) VALUES({}, {}, 'x');",
                          b, e, t1));
    expect_same(c, "another program's writes");
    // A REPLACE deletes without the delete trigger, and a dropped trigger
    // misses its writes: both are seen and counted again.
    other.run(fmt::format("INSERT OR REPLACE INTO taxon(id, scientific_name, rank, family) VALUES({}, 'Abrus x', "
                          "'species', 'Fabaceae')",
                          d));
    // Valid before the look must be false here. The look counts again and restores trust, so the
    // false expected after the dropped trigger below is owed to that step alone.
    expect_same(c, "replaced", false);
    other.run("DROP TRIGGER kept_taxon_topic_add");
    // Taxon d has no row for Habitat yet, so this is a plain insert, and with its trigger gone no
    // kept count can follow it.
    other.run(fmt::format("INSERT INTO taxon_topic(taxon_id, topic_id, plain) VALUES({}, {}, 'y')", d, t2));
    expect_same(c, "trigger dropped", false);
}

TEST(KeptCounts, AFileWithoutThemGetsThemOnOpen) {
    TempDir dir;
    {
        // The inner scope closes the project, so that the open further down meets the file as it
        // was left.
        auto p = make_project(dir);
        auto& c = p.connection;
        int64_t topic = add_topic(c, "Deskripsi");
        int64_t sp = add_taxon(c, {"Ficus benjamina", "species", "Moraceae"});
        add_content(c, sp, topic, "Pohon");
        // as a version without kept counts leaves the file
        sql(c, "DROP TABLE kept_stats; DROP TABLE kept_family; DROP TABLE kept_topic");
        // The names are all read before the first DROP, so the schema does not change under the
        // SELECT that is listing it.
        auto st = c.prepare("SELECT name FROM sqlite_schema WHERE type = 'trigger' AND name LIKE 'kept%'").value();
        std::vector<std::string> names;
        while (st.step().value()) names.push_back(st.text(0).value());
        for (const auto& n : names) sql(c, "DROP TRIGGER " + n);
        // Written when neither tables nor triggers exist. Counts carried over from before would
        // give one species; the open has to count the tables and find two.
        add_taxon(c, {"Ficus elastica", "species", "Moraceae"});
    }
    auto p = project_folder_open(dir.path()).value();
    // Asked before answered() runs, which shows that the open itself built the counts and not the
    // dashboard's first look.
    EXPECT_TRUE(db::kept_counts_valid(p.connection).value());
    EXPECT_EQ(json_dump(answered(p.connection)), json_dump(counted(p.connection)));
    // Gaining the tables must leave the file's version number at 1.
    EXPECT_EQ(count(p.connection, "PRAGMA user_version"), 1);
}

// A file written by a version whose topic counts had no trash column: the
// table is there without it, with that version's triggers (here: none) or
// with this version's (a file that went back and forth). Either way the
// counts are not trusted until the open adds the column and counts again.
TEST(KeptCounts, AFileFromBeforeTheTrashCountGetsItOnOpen) {
    for (bool triggers_kept : {false, true}) {
        SCOPED_TRACE(triggers_kept ? "triggers as now" : "triggers gone");
        TempDir dir;
        {
            auto p = make_project(dir);
            auto& c = p.connection;
            const int64_t topic = add_topic(c, "Deskripsi");
            const int64_t genus = add_taxon(c, {"Ficus", "genus", "Moraceae"});
            const int64_t sp = add_taxon(c, {"Ficus benjamina", "species", "Moraceae", genus});
            const int64_t gone = add_taxon(c, {"Ficus lyrata", "species", "Moraceae", genus});
            for (int64_t id : {genus, sp, gone}) add_content(c, id, topic, "Pohon");
            // Of three texts in the topic two now belong to the trash and one, that of the
            // species, stays live. The species is outside the trash although its parent is in it.
            trash_taxon(c, gone);
            trash_taxon(c, genus);
            if (!triggers_kept) {
                auto st =
                    c.prepare("SELECT name FROM sqlite_schema WHERE type = 'trigger' AND name LIKE 'kept%'").value();
                std::vector<std::string> names;
                while (st.step().value()) names.push_back(st.text(0).value());
                for (const auto& n : names) sql(c, "DROP TRIGGER " + n);
            }
            // Takes the filled_trash column away by rebuilding the table. CREATE TABLE AS does not
            // carry the primary key over, hence the detour through old_topic into a table declared
            // in full; the final SELECT * relies on both having the same column order.
            sql(c,
                "CREATE TABLE old_topic AS SELECT topic_id, rows, filled, filled_live FROM kept_topic;"
                "DROP TABLE kept_topic; CREATE TABLE kept_topic (topic_id INTEGER PRIMARY KEY, rows INTEGER NOT "
                "NULL, filled INTEGER NOT NULL, filled_live INTEGER NOT NULL);"
                "INSERT INTO kept_topic SELECT * FROM old_topic; DROP TABLE old_topic");
            // Checked before the file is closed: the missing column alone must cost the counts
            // their trust, also in the round where the triggers are still there.
            EXPECT_FALSE(db::kept_counts_valid(c).value());
        }
        auto p = project_folder_open(dir.path()).value();
        auto& c = p.connection;
        EXPECT_TRUE(db::kept_counts_valid(c).value());
        EXPECT_EQ(count(c, "SELECT COUNT(*) FROM pragma_table_info('kept_topic') WHERE name = 'filled_trash'"), 1);
        EXPECT_EQ(json_dump(answered(c)), json_dump(counted(c)));
        // Three texts less two in the trash. A count that left the trash in would give 3.
        EXPECT_EQ(topics_load(c).value().at(0).filled_count, 1);
    }
}

}  // namespace

namespace {

// The recount takes the contents of the trash and of the higher ranks off
// the filled count instead of reading every content, and counts families
// from the family index's entries: both must give the plain statements'
// figures, with contents of every kind of taxon.
TEST(KeptCounts, RecountGivesThePlainFigures) {
    TempDir dir;
    auto p = make_project(dir);
    auto& c = p.connection;
    const int64_t deskripsi = add_topic(c, "Deskripsi"), habitat = add_topic(c, "Habitat");
    const int64_t genus = add_taxon(c, {"Ficus", "genus", "Moraceae"});
    const int64_t a = add_taxon(c, {"Ficus benjamina", "species", "Moraceae", genus});
    const int64_t b = add_taxon(c, {"Ficus elastica", "variety", "moraceae", genus});
    const int64_t gone = add_taxon(c, {"Ficus lyrata", "species", "Moraceae", genus});
    // An empty rank is neither a species rank nor a higher one, so the recount must not take the
    // taxon for a species merely because it is not a genus.
    const int64_t odd = add_taxon(c, {"Ficus aneh", "", "Moraceae", genus});
    // In the trash and of a higher rank at once: its text must be taken off the live count once,
    // not twice.
    const int64_t gone_genus = add_taxon(c, {"Ficus lama", "genus", "Moraceae"});
    for (int64_t id : {genus, a, b, gone, odd, gone_genus}) add_content(c, id, deskripsi, "Pohon");
    add_content(c, a, habitat, "");  // an image alone: a row without text
    add_content(c, gone, habitat, "Hutan");
    add_content(c, gone_genus, habitat, "");
    add_content(c, genus, habitat, "Hutan");
    trash_taxon(c, gone);
    trash_taxon(c, gone_genus);
    // The fixture's writes already passed through the triggers. Without this call the comparison
    // below would test those instead of the recount.
    ASSERT_TRUE(db::kept_counts_recount(c));

    // Turns a result into text, a bar after each cell and a line break after each row, so whole
    // tables compare at once. Both queries need the same ORDER BY for that.
    auto table = [&](const std::string& query) {
        auto st = c.prepare(query).value();
        std::string out;
        while (st.step().value()) {
            for (int i = 0; i < st.column_count(); ++i) out += st.raw().getColumn(i).getString() + "|";
            out += "\n";
        }
        return out;
    };
    // Deskripsi has 6 rows, all with text: 2 in the trash, and genus and odd outside the species
    // ranks, which leaves 2 live. Habitat has 4 rows, 2 with text, 1 of them in the trash and none
    // live, since the other is the genus's.
    EXPECT_EQ(table("SELECT topic_id, rows, filled, filled_live, filled_trash FROM kept_topic ORDER BY topic_id"),
              table(fmt::format("SELECT x.topic_id, COUNT(*), SUM(x.plain <> ''), SUM(x.plain <> '' AND "
                                "t.deleted_at IS NULL AND t.rank IN {}), SUM(x.plain <> '' AND t.deleted_at IS NOT "
                                "NULL) FROM taxon_topic x JOIN taxon t ON t.id = x.taxon_id GROUP BY x.topic_id "
                                "ORDER BY x.topic_id",
                                kSpecies)));
    // No COLLATE here, unlike in counted(): the families group by the column's own collation.
    EXPECT_EQ(table("SELECT family, n FROM kept_family ORDER BY family"),
              table(fmt::format("SELECT family, COUNT(*) FROM taxon WHERE deleted_at IS NULL AND rank IN {} AND "
                                "family <> '' GROUP BY family ORDER BY family",
                                kSpecies)));
}

}  // namespace

namespace {

// The check passes once and is then taken as it stands until the file
// changes under the connection: every write that slips past the triggers
// must still be seen after a check that passed, by the dashboard too.
TEST(KeptCounts, AWritePastTheTriggersIsSeenAfterACheckThatPassed) {
    struct Case {
        const char* name;
        bool outside;  // by another connection, else by this one
        // Looked at only when outside is true.
        bool triggers_off;
        const char* sql;
    };
    const Case cases[] = {
        {"a REPLACE by another connection", true, false,
         "INSERT OR REPLACE INTO taxon(id, scientific_name, rank, family) "
         "SELECT id, 'Ficus ganti', 'species', 'Moraceae' FROM taxon WHERE scientific_name = 'Ficus benjamina'"},
        {"another connection with triggers off", true, true,
         "INSERT INTO taxon(scientific_name, rank, family) VALUES('Ficus diam', 'species', 'Moraceae');"
         "DELETE FROM media_link"},
        {"a trigger dropped on this connection", false, false,
         "DROP TRIGGER kept_taxon_topic_add; INSERT INTO taxon_topic(taxon_id, topic_id, plain) "
         "SELECT id, (SELECT MIN(id) FROM topic), 'x' FROM taxon WHERE scientific_name = 'Ficus elastica'"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        TempDir dir;
        auto p = make_project(dir);
        auto& c = p.connection;
        int64_t topic = add_topic(c, "Deskripsi");
        int64_t a = add_taxon(c, {"Ficus benjamina", "species", "Moraceae"});
        add_taxon(c, {"Ficus elastica", "species", "Moraceae"});
        add_content(c, a, topic, "Pohon");
        // Gives benjamina a medium, so that the DELETE FROM media_link in the second case really
        // changes noMedia.
        sql(c, fmt::format("INSERT INTO media(file_path, media_type) VALUES('a.jpg', 'image');"
                           "INSERT INTO media_link(media_id, taxon_id) VALUES(last_insert_rowid(), {})",
                           a));
        // The check, the dashboard and the check again all pass before the write, so a remembered
        // pass is in place that the write must overturn.
        ASSERT_TRUE(db::kept_counts_valid(c).value());
        ASSERT_EQ(json_dump(answered(c)), json_dump(counted(c)));
        ASSERT_TRUE(db::kept_counts_valid(c).value());

        if (k.outside) {
            Outsider other(dir / "data.sqlite");
            int was = 0;
            // The switch belongs to the one connection; the triggers stay in the file and the
            // project's own connection keeps running them.
            if (k.triggers_off) sqlite3_db_config(other.db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, &was);
            other.run(k.sql);
        } else {
            // The write comes from the connection that did the checking, so watching for changes
            // by other connections would not be enough to notice it.
            sql(c, k.sql);
        }
        expect_same(c, "after the write", false);
    }
}

}  // namespace
