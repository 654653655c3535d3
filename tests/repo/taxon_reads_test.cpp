/*
 * Checks the reads of a project database: taxa and their lineage, names, media, references,
 * occurrences and status, then topics, glossary, project title and the position-based row visitor.
 * Each test builds its own TestProject, seeds rows with raw SQL through p.exec, calls a loader on
 * that connection and compares what comes back. Most order checks reduce a result to its ids, with
 * rows seeded so that plain insertion order would give a different list. Later steps in a test
 * often change rows seeded earlier, so the statements depend on their order.
 */
#include "repo/taxon_reads.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "db/settings.h"
#include "repo/glossary.h"
#include "repo/topics.h"
#include "support/test_project.h"

using namespace tk;
using tk::testing::TestProject;

namespace {

// A failed load is recorded as a non-fatal test failure and yields an empty list. A caller that
// expects an empty lineage therefore still fails when the load itself went wrong.
std::vector<int64_t> lineage_ids(db::Connection& c, int64_t id) {
    auto l = lineage_load(c, id);
    EXPECT_TRUE(l) << l.error().text();
    std::vector<int64_t> out;
    if (l)
        for (const auto& e : *l) out.push_back(e.id);
    return out;
}

template <class T>
std::vector<int64_t> ids_of(const std::vector<T>& list) {
    std::vector<int64_t> out;
    for (const auto& x : list) out.push_back(x.id);
    return out;
}

}  // namespace

TEST(TaxonLoad, TrashedLoadsAndMissingFails) {
    TestProject p;
    p.exec("INSERT INTO taxon(id, scientific_name, deleted_at) VALUES (3, 'Ficus benjamina', datetime('now'))");
    auto t = taxon_load(p.conn(), 3);
    ASSERT_TRUE(t) << t.error().text();
    EXPECT_EQ(t->scientific_name, "Ficus benjamina");
    // Neither id has a row. The message carries no id here, unlike the one lineage_load gives for
    // a missing taxon.
    for (int64_t id : {0, 4}) {
        auto missing = taxon_load(p.conn(), id);
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error().text(), "Entitas tidak ditemukan");
    }
}

TEST(Lineage, RootFirstEndingWithParentTrashedIncluded) {
    TestProject p;
    p.exec("INSERT INTO taxon(id, parent_id, rank, scientific_name) VALUES "
           "(1, NULL, 'order', 'Malpighiales'), (2, 1, 'family', 'Rafflesiaceae'), "
           "(3, 2, 'genus', 'Rafflesia'), (4, 3, 'species', 'Rafflesia arnoldii')");
    // Trashes an ancestor in the middle of the chain. The lineage of 4 must still run 1, 2, 3;
    // skipping the trashed family would leave two entries, and stopping at it would lose the
    // order.
    p.exec("UPDATE taxon SET deleted_at = datetime('now') WHERE id = 2");
    // A root taxon succeeds with an empty list, while an id without a row, such as 99 below, is an
    // error.
    EXPECT_TRUE(lineage_ids(p.conn(), 1).empty());
    auto l = lineage_load(p.conn(), 4).value();
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0].name, "Malpighiales");
    EXPECT_EQ(l[0].rank, "order");
    EXPECT_EQ(l[1].name, "Rafflesiaceae");
    EXPECT_EQ(l[2].name, "Rafflesia");

    auto missing = lineage_load(p.conn(), 99);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "Entitas 99 tidak ditemukan");
}

TEST(Lineage, CycleAndLongChainStopAtFiftyOne) {
    TestProject p;
    p.exec("PRAGMA foreign_keys = OFF");
    p.exec("INSERT INTO taxon(id, parent_id, scientific_name) VALUES (1, 2, 'A'), (2, 1, 'B')");
    auto cycle = lineage_ids(p.conn(), 1);
    // The parents form a loop, so no NULL parent ever ends the walk; the cap on entries does.
    ASSERT_EQ(cycle.size(), 51u);
    // Walk from 1: 2, 1, 2, ... (51 entries); reversed, it starts with 2.
    for (size_t i = 0; i < cycle.size(); ++i) EXPECT_EQ(cycle[i], i % 2 == 0 ? 2 : 1) << i;

    // Chain 100 <- 101 <- ... <- 160: 160 has 60 ancestors.
    p.exec("INSERT INTO taxon(id, parent_id, scientific_name) VALUES (100, NULL, 'root')");
    for (int id = 101; id <= 160; ++id)
        p.exec(fmt::format("INSERT INTO taxon(id, parent_id, scientific_name) VALUES ({}, {}, 'n{}')", id, id - 1, id));
    auto chain = lineage_ids(p.conn(), 160);
    ASSERT_EQ(chain.size(), 51u);
    // The parents of 160 run 159, 158 and so on; 51 of them reach down to 109, so 100 to 108 are
    // cut. The first entry of a capped lineage is thus not the root.
    EXPECT_EQ(chain.front(), 109);  // the most distant of the 51 nearest
    EXPECT_EQ(chain.back(), 159);
}

TEST(AltNamesLoad, VernacularLocalSynonymThenEverythingElse) {
    TestProject p;
    p.exec("INSERT INTO taxon(id, scientific_name) VALUES (1, 'Ficus')");
    // The name type outranks sort_order: vernacular names with 9 come before the synonym with 0.
    // Types outside the three named ones share the last group, so 'misapplied' and 'other' are not
    // ranked against each other by type.
    p.exec("INSERT INTO alt_name(id, taxon_id, name, name_type, sort_order) VALUES "
           "(1, 1, 'B', 'synonym', 0), (2, 1, 'A', 'misapplied', 0), (3, 1, 'C', 'local', 5), "
           "(4, 1, 'D', 'vernacular', 9), (5, 1, 'E', 'other', 0), (6, 1, 'F', 'vernacular', 9)");
    auto names = alt_names_load(p.conn(), 1).value();
    EXPECT_EQ(ids_of(names), (std::vector<int64_t>{4, 6, 3, 1, 2, 5}));
}

TEST(MediaLinks, TargetsAndOrder) {
    TestProject p;
    p.exec("INSERT INTO taxon(id, scientific_name) VALUES (1, 'Ficus'), (2, 'Other')");
    p.exec("INSERT INTO topic(id, title) VALUES (3, 'Habitat'), (7, 'Morfologi')");
    p.exec("INSERT INTO glossary_set(id, name) VALUES (1, 'Umum')");
    p.exec("INSERT INTO glossary_term(id, set_id, term) VALUES (5, 1, 'daun')");
    p.exec("INSERT INTO media(id, file_path) VALUES (1, 'a.jpg'), (2, 'b.jpg')");
    // Links 10 to 12 hang on taxon 1 itself, 13 to 15 on taxon 1 within a topic, 16 on a term
    // alone and 17 on another taxon. Each target must pick out its own group.
    p.exec("INSERT INTO media_link(id, media_id, taxon_id, topic_id, term_id, is_primary, sort_order) VALUES "
           "(10, 1, 1, NULL, NULL, 0, 0), (11, 2, 1, NULL, NULL, 1, 0), (12, 1, 1, NULL, NULL, 0, 0), "
           "(13, 1, 1, 7, NULL, 0, 0), (14, 2, 1, 3, NULL, 0, 0), (15, 1, 1, 3, NULL, 0, -1), "
           "(16, 1, NULL, NULL, 5, 0, 0), (17, 2, 2, NULL, NULL, 0, 0)");
    auto load = [&](LinkTarget t) { return ids_of(media_links_load(p.conn(), t).value()); };
    // The primary link 11 leads although its id is higher than 10; the topic links of the same
    // taxon stay out.
    EXPECT_EQ(load({1, std::nullopt, std::nullopt}), (std::vector<int64_t>{11, 10, 12}));
    // Sort order -1 puts 15 ahead of 14.
    EXPECT_EQ(load({1, 3, std::nullopt}), (std::vector<int64_t>{15, 14}));
    // A term target reads only the term's links, whatever else it carries.
    EXPECT_EQ(load({1, 3, 5}), (std::vector<int64_t>{16}));
    // A target with nothing set matches no link, rather than all of them.
    EXPECT_TRUE(load({std::nullopt, std::nullopt, std::nullopt}).empty());

    auto all = media_links_load(p.conn(), {1, std::nullopt, std::nullopt}).value();
    ASSERT_TRUE(all[0].media);
    EXPECT_EQ(all[0].media->file_path, "b.jpg");
    // Usage counts links across the whole project, not just those loaded: media 2 is used by 11,
    // 14 and 17, the last on another taxon.
    EXPECT_EQ(all[0].media->usage_count, 3);

    auto flat = ids_of(taxon_media_load(p.conn(), 1).value());
    // Links 10 to 15 belong to taxon 1; the term link 16 and the other taxon's 17 are left out.
    ASSERT_EQ(flat.size(), 6u);
    EXPECT_EQ(std::vector<int64_t>(flat.begin(), flat.begin() + 3), (std::vector<int64_t>{11, 10, 12}));
    // Topic groups follow, each whole and in its own order.
    std::vector<int64_t> rest(flat.begin() + 3, flat.end());
    // Either topic may come first, but 15 must precede 14 and 13 must not fall between them.
    EXPECT_TRUE(rest == (std::vector<int64_t>{13, 15, 14}) || rest == (std::vector<int64_t>{15, 14, 13}));
}

TEST(ReferencesAndOccurrences, OrderAndStrictRows) {
    TestProject p;
    p.exec("INSERT INTO taxon(id, scientific_name) VALUES (1, 'Ficus'), (2, 'Other')");
    p.exec("INSERT INTO reference(id, citation) VALUES (1, 'beta'), (2, 'Alpha'), (3, 'alpha'), (4, 'unlinked')");
    p.exec("INSERT INTO taxon_reference(taxon_id, reference_id) VALUES (1, 1), (1, 2), (1, 3), (2, 4)");
    EXPECT_EQ(ids_of(references_load(p.conn(), 1).value()), (std::vector<int64_t>{2, 3, 1}));

    p.exec("INSERT INTO occurrence(id, taxon_id, event_date, latitude) VALUES "
           "(1, 1, '2021-05-01', -6.2), (2, 1, '2023-01-10', NULL), (3, 1, '', NULL), (4, 1, '2023-01-10', NULL)");
    auto occ = occurrences_load(p.conn(), 1).value();
    // Newest date first, and on equal dates the higher id first, so 4 precedes 2. The empty date
    // sorts last.
    EXPECT_EQ(ids_of(occ), (std::vector<int64_t>{4, 2, 1, 3}));
    EXPECT_EQ(occ[2].latitude, -6.2);
    EXPECT_EQ(occ[0].country_code, "ID");

    // SQLite lets a numeric column hold text it cannot convert. One such row fails the whole read,
    // although the other three are sound, and the message depends on the column's position in the
    // select.
    p.exec("UPDATE occurrence SET longitude = 'east' WHERE id = 3");
    auto bad = occurrences_load(p.conn(), 1);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "Invalid column type Text at index: 8, name: longitude");
}

TEST(TaxonStatusLoad, AbsentWithoutRow) {
    TestProject p;
    p.exec("INSERT INTO taxon(id, scientific_name) VALUES (1, 'Ficus'), (2, 'Other')");
    p.exec("INSERT INTO taxon_status(taxon_id, cites_appendix) VALUES (1, 'II')");
    auto s = taxon_status_load(p.conn(), 1).value();
    // The outer result tells whether the read worked, the inner optional whether a row exists.
    // Taxon 2 below has none and still loads without an error.
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->p106_no);
    EXPECT_EQ(s->cites_appendix, "II");
    EXPECT_TRUE(taxon_status_to_json(*s)["p106No"].is_null());
    EXPECT_FALSE(taxon_status_load(p.conn(), 2).value());
}

TEST(TopicsLoad, FilledCountSkipsTrashedTaxaAndEmptyText) {
    TestProject p;
    p.exec("INSERT INTO taxon(id, scientific_name, deleted_at) VALUES (1, 'A', NULL), (2, 'B', datetime('now')), "
           "(3, 'C', NULL)");
    p.exec("INSERT INTO topic(id, title, sort_order, excluded) VALUES (1, 'Habitat', 2, 0), (2, 'Foto', 1, 1), "
           "(3, 'Catatan', 2, 0)");
    // Topic 1 has text from three taxa, but taxon 2 is trashed, which leaves 2. Topic 2 gets 0:
    // one entry belongs to the trashed taxon, and the other holds just an image, so its plain text
    // is empty.
    p.exec("INSERT INTO taxon_topic(taxon_id, topic_id, html, plain) VALUES "
           "(1, 1, '<p>x</p>', 'x'), (2, 1, '<p>y</p>', 'y'), (3, 1, '<p>z</p>', 'z'), "
           "(2, 2, '<p>y</p>', 'y'), (1, 2, '<img src=a>', '')");
    auto topics = topics_load(p.conn()).value();
    // Topics 1 and 3 tie on sort_order and keep id order; by title, 'Catatan' would come before
    // 'Habitat'.
    EXPECT_EQ(ids_of(topics), (std::vector<int64_t>{2, 1, 3}));
    EXPECT_EQ(topics[0].filled_count, 0);
    EXPECT_TRUE(topics[0].excluded);
    EXPECT_EQ(topics[1].filled_count, 2);
    EXPECT_EQ(topics[2].filled_count, 0);

    // Read from the kept figures and, once they cannot be trusted, counted
    // from the tables: both give the same counts as taxa move to the trash
    // and back and contents are emptied.
    p.exec("UPDATE taxon SET deleted_at = datetime('now') WHERE id = 3");
    EXPECT_EQ(topics_load(p.conn()).value()[1].filled_count, 1);
    // Restoring taxon 2 raises both topics, topic 1 to 2 and topic 2 to 1. Emptying taxon 1's text
    // then brings topic 1 back to 1.
    p.exec("UPDATE taxon SET deleted_at = NULL WHERE id = 2");
    p.exec("UPDATE taxon_topic SET plain = '' WHERE taxon_id = 1 AND topic_id = 1");
    EXPECT_EQ(topics_load(p.conn()).value()[1].filled_count, 1);
    EXPECT_EQ(topics_load(p.conn()).value()[0].filled_count, 1);
    // With the kept rows gone, the same two counts must come from the tables.
    p.exec("DELETE FROM kept_topic");
    EXPECT_EQ(topics_load(p.conn()).value()[1].filled_count, 1);
    EXPECT_EQ(topics_load(p.conn()).value()[0].filled_count, 1);
}

TEST(GlossaryReads, SetsCountsAndTermFilters) {
    TestProject p;
    p.exec("INSERT INTO glossary_set(id, name, sort_order) VALUES (1, 'Zoologi', 0), (2, 'Botani', 0), "
           "(3, 'Awal', 1)");
    p.exec("INSERT INTO glossary_term(id, set_id, term, alias_of, excluded) VALUES "
           "(1, 1, 'Daun', NULL, 0), (2, 2, 'helai daun', 1, 1), (3, 2, 'akar', NULL, 0), (4, 2, 'Batang', NULL, 0)");
    auto sets = glossary_sets_load(p.conn()).value();
    // Sets sort by sort_order, then by name: Botani and Zoologi share 0, and Awal comes last with
    // 1.
    EXPECT_EQ(ids_of(sets), (std::vector<int64_t>{2, 1, 3}));
    // The count includes the excluded term 2.
    EXPECT_EQ(sets[0].count, 3);
    EXPECT_EQ(sets[2].count, 0);

    auto terms = [&](std::optional<int64_t> set, const char* text) {
        return ids_of(glossary_terms_load(p.conn(), set, text).value());
    };
    // Terms sort without regard to case; a bytewise sort would put 'Batang' and 'Daun' before
    // 'akar'.
    EXPECT_EQ(terms(std::nullopt, ""), (std::vector<int64_t>{3, 4, 1, 2}));
    // The search text is trimmed, ignores case and matches anywhere in the term.
    EXPECT_EQ(terms(std::nullopt, "  DAUN \t"), (std::vector<int64_t>{1, 2}));
    // The text acts as a LIKE pattern: '%' matches every term of the set, and the underscore in
    // 't_ng' stands for the second 'a' of 'Batang'.
    EXPECT_EQ(terms(2, "%"), (std::vector<int64_t>{3, 4, 2}));
    EXPECT_EQ(terms(2, "t_ng"), (std::vector<int64_t>{4}));

    auto alias = glossary_terms_load(p.conn(), 2, "helai").value();
    ASSERT_EQ(alias.size(), 1u);
    EXPECT_EQ(alias[0].alias_term, "Daun");  // the target lives in another set
    // The alias outlives its target and then reads as an ordinary term, with both alias fields
    // empty.
    p.exec("DELETE FROM glossary_term WHERE id = 1");
    alias = glossary_terms_load(p.conn(), 2, "helai").value();
    EXPECT_FALSE(alias[0].alias_of);
    EXPECT_FALSE(alias[0].alias_term);
}

TEST(ProjectTitle, SettingWinsEvenEmptyElseFolderStem) {
    struct Case {
        const char* folder;
        const char* title;
    };
    // Just the last extension is dropped, a leading dot does not start one, and a trailing slash
    // is ignored.
    const Case cases[] = {
        {"Flora Jawa.tanakora", "Flora Jawa"},
        {"a.b.tanakora", "a.b"},
        {".hidden", ".hidden"},
        {"plain", "plain"},
        {"Hutan.tanakora/", "Hutan"},
    };
    TestProject p;
    for (const auto& c : cases) {
        // The title comes from the path alone. The database opened here has no title setting, so
        // the folder name decides.
        OpenProject other{std::filesystem::path(p.dir().path() / c.folder), db_open(p.dir() / "x.sqlite").value()};
        EXPECT_EQ(project_title_get(other), c.title) << c.folder;
    }
    OpenProject root{std::filesystem::path("/"), db_open(p.dir() / "x.sqlite").value()};
    EXPECT_EQ(project_title_get(root), "");

    // A stored empty title still wins: the presence of the row counts, not its text.
    p.exec("INSERT INTO setting(key, value) VALUES ('project.title', '')");
    EXPECT_EQ(project_title_get(p.project()), "");
    p.exec("UPDATE setting SET value = 'Burung Sulawesi' WHERE key = 'project.title'");
    EXPECT_EQ(project_title_get(p.project()), "Burung Sulawesi");
    EXPECT_FALSE(setting_get(p.conn(), "missing").value());
}

TEST(TaxonRowsVisit, SeekAndWalkVisitTheSamePositions) {
    // Enough taxa that a selection of most of them is read in one walk of
    // the table, and a handful by a seek each; both must answer alike.
    TestProject p;
    p.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
        "INSERT INTO taxon(id, scientific_name, deleted_at) "
        "SELECT i, 'Ficus t' || i, CASE WHEN i % 7 = 0 THEN datetime('now') END FROM n");
    auto visited = [&](const std::vector<int64_t>& ids) {
        // Slots are indexed by position in ids, not by taxon id. A slot left at "-" was never
        // visited, and a second visit to the same position fails the read. A repeated id fills one
        // slot for each time it is listed.
        std::vector<std::string> out(ids.size(), "-");
        auto done = taxon_rows_visit(p.conn(), "scientific_name", ids, [&](size_t i, const db::Stmt& row) -> Status {
            TK_ASSIGN(auto id, row.int64(0));
            TK_ASSIGN(auto name, row.text(1));
            if (out[i] != "-") return fail("twice");
            out[i] = fmt::format("{}:{}", id, name);
            return {};
        });
        EXPECT_TRUE(done) << done.error().text();
        return out;
    };
    // A few ids: repeats, a trashed taxon (7) and one that names no row.
    EXPECT_EQ(visited({9, 7, 9, 4000}), (std::vector<std::string>{"9:Ficus t9", "7:Ficus t7", "9:Ficus t9", "-"}));
    std::vector<int64_t> most;
    // Descending ids run against the table's order, so a walk must map each row back to its
    // position: position 0 holds 3000 and position 2999 holds 1. The repeat of 42 lands at 3000,
    // and 5000, which has no row, at 3001.
    for (int64_t id = 3000; id >= 1; --id) most.push_back(id);
    most.push_back(42);
    most.push_back(5000);
    const auto walked = visited(most);
    for (size_t i = 0; i < 3000; ++i) EXPECT_EQ(walked[i], fmt::format("{}:Ficus t{}", 3000 - i, 3000 - i));
    EXPECT_EQ(walked[3000], "42:Ficus t42");
    EXPECT_EQ(walked[3001], "-");
    EXPECT_TRUE(visited({}).empty());

    // The visitor's failure ends the read, on both ways of reading.
    for (const auto& ids : {std::vector<int64_t>{1, 2}, most}) {
        size_t calls = 0;
        auto failed = taxon_rows_visit(p.conn(), "rank", ids, [&](size_t, const db::Stmt&) -> Status {
            ++calls;
            return fail("berhenti");
        });
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().text(), "berhenti");
        // One call, though more ids match: the visitor's own error comes back unchanged and no
        // further row is offered.
        EXPECT_EQ(calls, 1u);
    }
}
