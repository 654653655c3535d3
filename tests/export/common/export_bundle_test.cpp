/*
 * Checks how an export picks taxa, loads one taxon with its sections, media and relations, and
 * words titles and credits. The database tests start from the same filled project, add rows where
 * a case needs them, then go through two helpers that unwrap results. Selection yields ids in name
 * order unless ids are listed, and loading takes one id with the topics read beforehand. The
 * options act at both stages: excluded taxa are dropped while selecting, excluded topics and media
 * while loading.
 */
#include <gtest/gtest.h>

#include "export/common/export_bundle.h"
#include "repo/topics.h"
#include "support/export_fixture.h"

namespace tk {
namespace {

using testing::TestProject;

// GoogleTest builds a new fixture object for each test, so rows one test inserts never reach
// another.
class ExportBundle : public ::testing::Test {
protected:
    void SetUp() override { testing::export_fixture_fill(p); }

    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. A failed selection therefore comes back as an empty list, with the test
    // already marked failed.
    std::vector<int64_t> select(const ExportOptions& o) {
        auto ids = export_taxa_select(p.project(), o);
        EXPECT_TRUE(ids) << ids.error().text();
        return ids ? *ids : std::vector<int64_t>{};
    }

    // Topics are read again on every call, so a test may change them between two loads.
    ExportEntity load(int64_t id, const ExportOptions& o) {
        auto topics = topics_load(p.conn());
        EXPECT_TRUE(topics);
        auto e = export_entity_load(p.project(), id, o, *topics);
        EXPECT_TRUE(e) << e.error().text();
        return e ? *e : ExportEntity{};
    }

    TestProject p;
};

TEST_F(ExportBundle, SelectionFollowsTheSwitches) {
    struct Case {
        const char* what;
        std::optional<std::vector<int64_t>> ids;
        bool include_excluded, skip_review, species_only;
        std::vector<int64_t> expected;
    } cases[] = {
        // Listed ids are taken as they are: repeats, a genus, a trashed taxon.
        {"listed", std::vector<int64_t>{4, 1, 4, 5}, false, true, true, {4, 1, 4, 5}},
        {"empty list searches", std::vector<int64_t>{}, false, false, true, {2, 4}},
        {"defaults keep a form, drop the genus and the excluded", std::nullopt, false, false, true, {2, 4}},
        {"everything live", std::nullopt, true, false, false, {1, 2, 3, 4}},
        {"review left out", std::nullopt, true, true, false, {1, 2, 3}},
        {"excluded dropped whatever review says", std::nullopt, false, false, false, {1, 2, 4}},
    };
    for (const auto& c : cases) {
        ExportOptions o;
        // Both nullopt and an empty list lead to a search. Only a list with entries bypasses the
        // switches, as the first case shows by keeping genus 1 and trashed taxon 5 with
        // species_only and skip_review on.
        o.query.ids = c.ids;
        o.include_excluded = c.include_excluded;
        o.skip_review = c.skip_review;
        o.species_only = c.species_only;
        EXPECT_EQ(select(o), c.expected) << c.what;
    }
    // A filter that matches nothing is a successful, empty selection, not an error.
    ExportOptions family;
    family.query.family = "nothing like it";
    EXPECT_TRUE(select(family).empty());
}

TEST_F(ExportBundle, ALargeSelectionKeepsTheSameTaxaInNameOrder) {
    // Thousands of taxa are filtered from one walk of the table, not a seek
    // each; the kept ids and their order must be those of the filter.
    p.exec(
        "WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM n WHERE i < 4099) "
        "INSERT INTO taxon(id, scientific_name, rank, excluded, needs_review, deleted_at) "
        "SELECT i, printf('Zz%05d', 5000 - i), CASE WHEN i % 5 = 0 THEN 'genus' ELSE 'species' END, "
        "i % 3 = 0, i % 4 = 0, CASE WHEN i % 11 = 0 THEN datetime('now') END FROM n");
    ExportOptions o;
    o.skip_review = true;
    const std::vector<int64_t> kept = select(o);
    std::vector<int64_t> want;
    // Names count down as ids go up: id 4099 is Zz00901 and id 101 is Zz04899. Name order is
    // therefore descending id.
    for (int64_t id = 4099; id >= 100; --id) {
        // One test per reason to drop a row: genus, excluded, needing review, trashed. Only
        // skip_review was set above, so the first two rest on the option defaults.
        if (id % 5 != 0 && id % 3 != 0 && id % 4 != 0 && id % 11 != 0) want.push_back(id);
    }
    // The fixture's own kept species sort before the generated names.
    ASSERT_GE(kept.size(), want.size());
    // Compares the tail only; the size check before it keeps the iterator from running past the
    // beginning.
    EXPECT_EQ(std::vector<int64_t>(kept.end() - static_cast<std::ptrdiff_t>(want.size()), kept.end()), want);
    // The one extra is taxon 2: 1 is a genus, 3 is excluded, 4 awaits review and 5 is trashed.
    EXPECT_EQ(kept.size() - want.size(), 1u);
}

TEST_F(ExportBundle, TitleIsTrimmedOrTheProjectTitle) {
    EXPECT_EQ(export_title(p.project(), "  Buku  "), "Buku");
    // A title of nothing but whitespace counts as none.
    EXPECT_EQ(export_title(p.project(), " \t"), "Flora Uji");
}

TEST_F(ExportBundle, SectionsFollowTopicsContentAndMedia) {
    ExportOptions o;
    auto e = load(2, o);
    ASSERT_EQ(e.sections.size(), 2u);  // the excluded topic gives none
    EXPECT_EQ(e.sections[0].topic_id, 1);
    EXPECT_EQ(e.sections[0].group, "Morfologi");
    EXPECT_EQ(e.sections[0].dwc_term, "description");
    EXPECT_EQ(e.sections[0].plain, "Bunga besar, merah");
    EXPECT_TRUE(e.sections[0].media.empty());
    EXPECT_EQ(e.sections[1].topic_id, 2);
    EXPECT_TRUE(e.sections[1].hide_heading);
    ASSERT_EQ(e.sections[1].media.size(), 1u);
    EXPECT_EQ(e.sections[1].media[0].caption, "Suara kumbang");
    EXPECT_EQ(e.sections[1].media[0].credit, "Rekaman: Citra");
    // The excluded media item is left out of the taxon's own list.
    ASSERT_EQ(e.media.size(), 1u);
    EXPECT_EQ(e.media[0].file_name, "raff.jpg");
    EXPECT_EQ(e.media[0].abs, p.dir().path() / "media" / "img/raff.jpg");
    EXPECT_EQ(e.media[0].credit, "Foto: Budi · \u00A9 LIPI · CC-BY");
    EXPECT_EQ(e.slug, "rafflesia_arnoldii");
    ASSERT_EQ(e.lineage.size(), 1u);
    EXPECT_EQ(e.lineage[0].name, "Rafflesia");
    EXPECT_EQ(e.vernacular.size(), 3u);
    ASSERT_EQ(e.synonyms.size(), 1u);
    EXPECT_EQ(e.synonyms[0].name, "Rafflesia titan");
    // More than the vernacular names and synonyms together (3 + 1), so the full list also keeps a
    // name that is in neither.
    EXPECT_EQ(e.alt_names.size(), 5u);
    EXPECT_EQ(e.occurrences.size(), 2u);
    ASSERT_TRUE(e.status);
    EXPECT_EQ(e.status->p106_no, 12);

    // The same switch that admits excluded taxa to a selection brings back the excluded topic and
    // media item here.
    o.include_excluded = true;
    auto all = load(2, o);
    ASSERT_EQ(all.sections.size(), 3u);
    EXPECT_EQ(all.sections[2].title, "Catatan");
    EXPECT_EQ(all.media.size(), 2u);

    ExportOptions bare;
    bare.include_media = false;
    bare.include_occurrences = false;
    auto none = load(2, bare);
    EXPECT_TRUE(none.media.empty());
    EXPECT_TRUE(none.occurrences.empty());
    // Leaving media out empties the second section's list but does not remove the section.
    ASSERT_EQ(none.sections.size(), 2u);
    EXPECT_TRUE(none.sections[1].media.empty());
}

TEST_F(ExportBundle, AnImageAloneMakesASectionAndAnEmptyOverrideWins) {
    // Taxon 4 gets no section from text, so this link is the sole reason for one. The override is
    // an empty string, not NULL, and so replaces the item's own caption with nothing.
    p.exec("INSERT INTO media_link(media_id, taxon_id, topic_id, caption_override) VALUES (1, 4, 1, '')");
    ExportOptions o;
    auto e = load(4, o);
    ASSERT_EQ(e.sections.size(), 1u);
    EXPECT_EQ(e.sections[0].html, "");
    EXPECT_EQ(e.sections[0].plain, "");
    ASSERT_EQ(e.sections[0].media.size(), 1u);
    EXPECT_EQ(e.sections[0].media[0].caption, "");

    // With media left out, nothing is left to justify the section.
    o.include_media = false;
    EXPECT_TRUE(load(4, o).sections.empty());
}

TEST_F(ExportBundle, ChildrenAreLiveAndInByteOrder) {
    p.exec("INSERT INTO taxon(id, parent_id, rank, scientific_name) VALUES (6, 1, 'species', 'rafflesia minor')");
    // Default options drop excluded taxa from a selection, yet the excluded Rafflesia keithii is
    // still listed among the children.
    auto e = load(1, ExportOptions{});
    std::vector<std::string> names;
    for (const auto& c : e.children) names.push_back(c.name);
    // Upper case sorts before lower case; the trashed child is absent.
    EXPECT_EQ(names, (std::vector<std::string>{"Rafflesia arnoldii", "Rafflesia keithii", "Rafflesia patma f. alba",
                                               "rafflesia minor"}));
    EXPECT_TRUE(e.lineage.empty());
    EXPECT_FALSE(e.status);
}

TEST_F(ExportBundle, AnIdThatNamesNoTaxonFailsTheLoad) {
    auto topics = topics_load(p.conn());
    auto e = export_entity_load(p.project(), 999, ExportOptions{}, *topics);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().text(), "Entitas tidak ditemukan");
}

// Needs no project, since the credit is built from the Media fields alone.
TEST(ExportMediaCredit, JoinsThePartsThatArePresent) {
    struct Case {
        const char* type;
        const char* creator;
        const char* holder;
        const char* license;
        const char* credit;
    } cases[] = {
        {"audio", "Ani", "Museum", "CC0", "Rekaman: Ani · \u00A9 Museum · CC0"},
        {"video", "Ani", "", "", "Video: Ani"},
        {"document", "Ani", "", "", "Oleh: Ani"},
        {"other", "Ani", "", "", "Foto: Ani"},
        {"image", "", "", "CC-BY", "CC-BY"},
        {"image", "", "", "", ""},
    };
    // The label depends on the media type, with Foto also used for "other", and belongs to the
    // creator: an image with only a licence gives a bare "CC-BY". Absent parts leave no separator
    // behind.
    for (const auto& c : cases) {
        Media m;
        m.media_type = c.type;
        m.creator = c.creator;
        m.rights_holder = c.holder;
        m.license = c.license;
        EXPECT_EQ(export_media_credit(m), c.credit) << c.type << " " << c.creator;
    }
}

}  // namespace
}  // namespace tk
