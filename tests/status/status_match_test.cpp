/*
 * Exercises taxon_status_match against a project database, with status data loaded from a test
 * document of known version. The fixture tests insert taxa, run the match with an IUCN outcome and
 * compare the returned status, the reloaded taxon and the change_log rows. The taxon's names and
 * family decide the P106 and CITES fields, while the outcome decides the category and its journal
 * entry. The last test builds its own project, because it drops a table.
 */
#include "status/status_match.h"

#include <gtest/gtest.h>

#include "repo/taxon_reads.h"
#include "status/status_fixture.h"
#include "support/query_fixture.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

using namespace tk::testing;

// Member order matters: p is built from dir, so dir must be declared first, and since destruction
// runs in reverse the project goes away before the folder object does.
class StatusMatchTest : public ::testing::Test {
protected:
    // The parameters run name, family, rank, but the braces below run name, rank, family. Both are
    // strings, so swapping them would still compile.
    int64_t taxon(const std::string& name, const std::string& family = "", const std::string& rank = "species") {
        return add_taxon(db(), {name, rank, family});
    }
    Taxon load(int64_t id) { return taxon_load(db(), id).value(); }
    // Loads the taxon again on each call, so it sees changes made by set_taxon or an earlier
    // match. A failed match is recorded as a test failure and yields a default result, which lets
    // the test run on.
    StatusMatchResult match(int64_t id, const IucnOutcome& outcome = IucnNotApplicable{}) {
        auto r = taxon_status_match(db(), load(id), outcome);
        EXPECT_TRUE(r) << r.error().text();
        return r ? *r : StatusMatchResult{};
    }
    // Gives -1 when the query returns no value, which cannot be mistaken for an empty journal.
    int64_t log_count() { return db().query_int("SELECT COUNT(*) FROM change_log").value().value_or(-1); }
    std::string last_log() {
        auto st = db().prepare("SELECT summary FROM change_log ORDER BY id DESC LIMIT 1").value();
        return st.step().value() ? st.text(0).value() : "";
    }
    db::Connection& db() { return p.connection; }

    TempDir dir;
    OpenProject p = make_project(dir);
    // The version given here is the one that the data_version checks expect.
    ScopedStatusData data{status_loaded(status_doc("2020-01-01"))};
};

TEST(StatusNameKey, JoinsWordsWithSingleSpacesInLowerCase) {
    // Tabs, runs of spaces and the non-breaking space all count as separators, and those at either
    // end are dropped.
    EXPECT_EQ(status_name_key("  Panthera \t tigris\u00a0SUMATRAE "), "panthera tigris sumatrae");
    // Lower-casing must reach beyond ASCII: É becomes é and Ö becomes ö.
    EXPECT_EQ(status_name_key("ÉLAPHE  Ödön"), "élaphe ödön");
    EXPECT_EQ(status_name_key(" \n"), "");
}

TEST_F(StatusMatchTest, FindsEntriesByNameSynonymBinomialAndGroup) {
    struct Case {
        const char* what;
        std::string name;
        std::string family;
        std::vector<std::string> synonyms;  // alternative names of type synonym
        std::optional<int64_t> p106_no;
        std::string p106_via;
        std::string cites_appendix;
        std::string cites_name;
        std::string cites_via;
    };
    // The p106_via column keeps the taxon's or synonym's own spelling, not the key: " PANTHERA
    // tigris" comes back with its spaces. The cites_via column names the level that matched
    // instead, so Troides helena gives "genus" with the listing "Troides spp.".
    const Case cases[] = {
        {"accepted name", "Panthera tigris", "Felidae", {}, 11, "Panthera tigris", "I", "Panthera tigris", "spesies"},
        {"other spacing and case", " PANTHERA   tigris", "", {}, 11, " PANTHERA   tigris", "I", "Panthera tigris",
         "spesies"},
        {"synonym as written", "Asarcornis indica", "", {"Cairina  Scutulata"}, 12, "Cairina  Scutulata", "", "", ""},
        {"subspecies through its species", "Panthera tigris sumatrae", "", {}, 11, "Panthera tigris", "I",
         "Panthera tigris", "spesies induk"},
        {"two appendices", "Crocodylus porosus", "Crocodylidae", {}, std::nullopt, "", "I/II", "Crocodylus porosus",
         "spesies"},
        {"genus listed as a whole", "Troides helena", "Papilionidae", {}, std::nullopt, "", "II", "Troides spp.",
         "genus"},
        {"family listed as a whole", "Nepenthes gracilis", "  Nepenthaceae ", {}, std::nullopt, "", "II",
         "Nepenthaceae spp.", "famili"},
        {"nothing", "Ficus benjamina", "Moraceae", {}, std::nullopt, "", "", "", ""},
    };
    for (const auto& c : cases) {
        const int64_t id = taxon(c.name, c.family);
        for (const auto& s : c.synonyms) add_alt(db(), id, s, "synonym");
        // If vernacular names counted, the "nothing" case would get number 11 from this row.
        add_alt(db(), id, "Panthera tigris", "vernacular");  // never a candidate
        const auto r = match(id);
        EXPECT_EQ(r.status.p106_no, c.p106_no) << c.what;
        EXPECT_EQ(r.status.p106_via, c.p106_via) << c.what;
        EXPECT_EQ(r.status.cites_appendix, c.cites_appendix) << c.what;
        EXPECT_EQ(r.status.cites_name, c.cites_name) << c.what;
        EXPECT_EQ(r.status.cites_via, c.cites_via) << c.what;
        // The version is recorded even when no name matches.
        EXPECT_EQ(r.status.data_version, "2020-01-01") << c.what;
        EXPECT_FALSE(r.status.checked_at.empty()) << c.what;
    }
    const auto tiger = match(taxon("Panthera tigris"));
    EXPECT_EQ(tiger.status.p106_name, "Panthera tigris");
    EXPECT_EQ(tiger.status.p106_local, "Harimau");
}

TEST_F(StatusMatchTest, FamilyListingComesOnlyFromTheTaxonsOwnFamily) {
    const int64_t family = taxon("Felidae", "", "family");
    // The parent row is named Felidae, but the taxon's own family text is empty, so the family
    // listing must not apply yet.
    const int64_t cat = add_taxon(db(), {"Felis silvestris", "species", "", family});
    EXPECT_EQ(match(cat).status.cites_via, "");
    // Only the text field changes here. Its lower case shows that the family is compared by key as
    // well.
    set_taxon(db(), cat, "family = 'felidae'");
    EXPECT_EQ(match(cat).status.cites_via, "famili");
}

TEST_F(StatusMatchTest, BackboneNameIsTheLastCandidate) {
    const int64_t id = taxon("Felis tigris");
    auto r = match(id, IucnFound{"Panthera  tigris", std::nullopt});
    // The taxon's own name gives no P106 match, so number 11 can only come from the name in the
    // outcome, whose double space is kept in p106_via.
    EXPECT_EQ(r.status.p106_no, 11);
    EXPECT_EQ(r.status.p106_via, "Panthera  tigris");
    // Not added again when a listed name already has its key.
    const int64_t other = taxon("Cairina scutulata");
    r = match(other, IucnFound{"cairina SCUTULATA", std::nullopt});
    EXPECT_EQ(r.status.p106_via, "Cairina scutulata");
}

TEST_F(StatusMatchTest, IucnCategoryIsStoredWithItsJournalEntry) {
    const int64_t id = taxon("Panthera tigris");
    auto r = match(id, IucnFound{"Panthera tigris", "EN"});
    EXPECT_EQ(r.iucn_category, "EN");
    EXPECT_EQ(r.status.iucn_source, "GBIF");
    EXPECT_EQ(load(id).iucn_category, "EN");
    // The dash stands for the empty category that the taxon had before.
    EXPECT_EQ(last_log(),
              "Panthera tigris: IUCN — → EN");

    // The same category again: no write to the taxon, no entry.
    const int64_t before = log_count();
    // The source is still reported as GBIF although nothing is written to the journal.
    r = match(id, IucnFound{"", "EN"});
    EXPECT_EQ(r.status.iucn_source, "GBIF");
    EXPECT_EQ(log_count(), before);

    // A change names both categories.
    match(id, IucnFound{"", "CR"});
    EXPECT_EQ(last_log(),
              "Panthera tigris: IUCN EN → CR");
}

TEST_F(StatusMatchTest, WithoutANewCategoryTheEarlierSourceStays) {
    const int64_t id = taxon("Panthera tigris");
    // Sets the starting point for the cases below: category VU with source GBIF.
    match(id, IucnFound{"", "VU"});
    struct Case {
        const char* what;
        IucnOutcome outcome;
        bool failed;
    };
    const Case cases[] = {
        {"not evaluated over a category", IucnFound{"", "NE"}, false},
        {"found without category", IucnFound{"", std::nullopt}, false},
        {"failed", IucnFailed{}, true},
        {"not applicable", IucnNotApplicable{}, false},
        {"not found", IucnNotFound{}, false},
    };
    // The cases share one taxon, so each relies on the one before having left VU in place.
    for (const auto& c : cases) {
        const int64_t before = log_count();
        const auto r = match(id, c.outcome);
        // The result carries a category only when a new one was stored; the old VU is read from
        // the taxon instead.
        EXPECT_FALSE(r.iucn_category) << c.what;
        EXPECT_EQ(r.lookup_failed, c.failed) << c.what;
        EXPECT_EQ(r.status.iucn_source, "GBIF") << c.what;
        EXPECT_EQ(load(id).iucn_category, "VU") << c.what;
        EXPECT_EQ(log_count(), before) << c.what;
    }
    // "NE" is taken when the taxon has no category yet.
    const int64_t fresh = taxon("Ficus benjamina");
    EXPECT_EQ(match(fresh, IucnFound{"", "NE"}).iucn_category, "NE");
    // A first row without a category has no source.
    EXPECT_EQ(match(taxon("Ficus elastica"), IucnFailed{}).status.iucn_source, "");
}

TEST_F(StatusMatchTest, ARecheckClearsMatchesThatNoLongerHold) {
    const int64_t id = taxon("Panthera tigris");
    // Without a first match there would be nothing to clear, and the checks below would prove
    // nothing.
    ASSERT_EQ(match(id).status.p106_no, 11);
    set_taxon(db(), id, "scientific_name = 'Ficus benjamina'");
    const auto r = match(id);
    EXPECT_FALSE(r.status.p106_no);
    EXPECT_EQ(r.status.p106_name, "");
    EXPECT_EQ(r.status.cites_appendix, "");
    // The recheck must replace the taxon's row, not add a second one.
    EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM taxon_status").value().value_or(-1), 1);
    // A missing number is stored as NULL, not as 0.
    EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM taxon_status WHERE p106_no IS NULL").value().value_or(-1), 1);
}

TEST_F(StatusMatchTest, UsesTheDataTakenAtTheStart) {
    const int64_t id = taxon("Panthera tigris");
    {
        // Takes the place of the fixture's data until the block ends; the match after the block
        // sees the 2020 version again.
        ScopedStatusData newer(status_loaded(status_doc("2030-01-01"), kStatusOriginServer));
        EXPECT_EQ(match(id).status.data_version, "2030-01-01");
    }
    EXPECT_EQ(match(id).status.data_version, "2020-01-01");
}

}  // namespace
}  // namespace tk

namespace tk {
namespace {

using namespace tk::testing;

// One taxon's status is stored whole or not at all: a new category is not
// left behind when its status row cannot be written.
TEST(StatusMatchFailure, AFailedRowWriteKeepsTheOldCategory) {
    TempDir dir;
    OpenProject p = make_project(dir);
    ScopedStatusData data{status_loaded(status_doc())};
    const int64_t id = add_taxon(p.connection, {"Panthera tigris", "species", ""});
    // Makes the status row impossible to write, while the taxon and change_log tables still work.
    sql(p.connection, "DROP TABLE taxon_status");
    auto r = taxon_status_match(p.connection, taxon_load(p.connection, id).value(), IucnFound{"", "EN"});
    ASSERT_FALSE(r);
    EXPECT_EQ(taxon_load(p.connection, id).value().iucn_category, "");
    // Counts only entries that mention IUCN, so other journal entries cannot affect the result.
    EXPECT_EQ(p.connection.query_int("SELECT COUNT(*) FROM change_log WHERE summary LIKE '%IUCN%'").value(), 0);
}

}  // namespace
}  // namespace tk
