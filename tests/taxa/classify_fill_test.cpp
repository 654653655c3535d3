#include "taxa/classify_fill.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "repo/taxon_reads.h"
#include "repo/taxon_writes.h"
#include "support/fake_web.h"
#include "support/test_project.h"

namespace tk {
namespace {

using namespace tk::testing;

// The beginning shared by all match requests, so counting it covers every name, rank and kingdom
// asked for.
constexpr const char* kMatch = "/api.gbif.org/v1/species/match?name=";
constexpr const char* kFicusGenus = "/api.gbif.org/v1/species/match?name=Ficus&rank=GENUS&strict=true&verbose=true";
// The kingdom comes with blanks around it while the tests expect `Plantae` to be stored, so the
// value has to be trimmed on the way.
constexpr const char* kFicusAnswer = R"({"matchType": "EXACT", "rank": "GENUS", "status": "ACCEPTED",
  "kingdom": " Plantae ", "phylum": "Tracheophyta", "class": "Magnoliopsida", "order": "Rosales",
  "family": "Moraceae", "genus": "Ficus"})";

// The members are destroyed in reverse order, so the HTTP client's routing in `scope` ends before
// the web server it points to.
class ClassifyFillTest : public ::testing::Test {
protected:
    int64_t add(const std::string& name, const std::string& rank = "", const std::string& kingdom = "",
                const std::string& phylum = "") {
        Taxon t;
        t.scientific_name = name;
        t.rank = rank;
        t.kingdom = kingdom;
        t.phylum = phylum;
        auto id = taxon_record_insert(p.conn(), t, false);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and can't be used in a
        // function that returns one. A failed insert yields id 0.
        EXPECT_TRUE(id) << name;
        return id.value_or(0);
    }

    Taxon load(int64_t id) { return taxon_load(p.conn(), id).value(); }

    // Every run of a test shares `ctx`, so a cancel flag set once also stops the runs after it.
    Result<OrderedJson> run(const std::vector<int64_t>& ids, bool overwrite = false) {
        return classify_fill_run(p.conn(), ids, overwrite, ctx);
    }

    FakeWeb web;
    std::unique_ptr<ScopedHttpClient> scope = web.route_here(2000);
    TestProject p;
    JobCtx ctx = job_ctx_new(kClassifyFillLabel, 1, std::make_shared<SilentJobSink>());
};

// Follows two species of one genus through three runs: the first fills them and creates their
// ancestors, the second finds nothing to change, the third needs no request at all.
TEST_F(ClassifyFillTest, SpeciesOfOneGenusAreFilledAndHungUnderANewGenusAndFamily) {
    web.json(kFicusGenus, kFicusAnswer);
    // Once filled, the species carry their kingdom, and the match is asked within it.
    web.json(std::string(kFicusGenus) + "&kingdom=Plantae", kFicusAnswer);
    const int64_t elastica = add("Ficus elastica");
    const int64_t benjamina = add("Ficus benjamina", "", "", "Lama");
    p.exec("UPDATE taxon SET genus = '' WHERE id = " + std::to_string(benjamina));  // taken from the name
    auto out = run({elastica, benjamina});
    ASSERT_TRUE(out) << out.error().message();
    // Both count as filled: benjamina keeps its own phylum but still receives the other empty
    // levels.
    EXPECT_EQ(out->dump(), R"({"filled":2,"notFound":[],"unchanged":0})");
    EXPECT_EQ(web.count(kMatch), 1u);  // one strict match for the genus

    Taxon e = load(elastica);
    EXPECT_EQ(e.kingdom, "Plantae");
    EXPECT_EQ(e.phylum, "Tracheophyta");
    EXPECT_EQ(e.class_, "Magnoliopsida");
    EXPECT_EQ(e.order, "Rosales");
    EXPECT_EQ(e.family, "Moraceae");
    EXPECT_EQ(e.genus, "Ficus");
    EXPECT_EQ(load(benjamina).phylum, "Lama");  // a filled field is kept

    // The lineage runs from the highest ancestor down and leaves out the taxon itself: family
    // first, then genus.
    auto lineage = lineage_load(p.conn(), elastica).value();
    ASSERT_EQ(lineage.size(), 2u);
    EXPECT_EQ(lineage[0].name, "Moraceae");
    EXPECT_EQ(lineage[0].rank, "family");
    EXPECT_EQ(lineage[1].name, "Ficus");
    // Both species hang under the same genus record, not under one copy each.
    EXPECT_EQ(load(benjamina).parent_id, e.parent_id);
    // The new ancestors took the ranks above their own.
    Taxon genus = load(lineage[1].id);
    EXPECT_EQ(genus.family, "Moraceae");
    EXPECT_EQ(genus.kingdom, "Plantae");
    Taxon family = load(lineage[0].id);
    EXPECT_EQ(family.order, "Rosales");
    // An ancestor also carries its own name at its own level.
    EXPECT_EQ(family.family, "Moraceae");

    // A second run: nothing to change, and the species already have a parent;
    // one strict match within the kingdom now known.
    auto again = run({elastica, benjamina});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->dump(), R"({"filled":0,"notFound":[],"unchanged":2})");
    // The count runs on from the first run: one request without a kingdom plus one with it makes
    // 2.
    EXPECT_EQ(web.count(kMatch), 2u);
    // A third run is answered from the project's cache.
    ASSERT_TRUE(run({elastica, benjamina}));
    EXPECT_EQ(web.count(kMatch), 2u);
    // After three runs there is still a single genus record, so existing ancestors are reused.
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM taxon WHERE scientific_name = 'Ficus'"), 1);
}

// The counterpart of the kept phylum above: with the overwrite flag, a value that differs from the
// answer is replaced.
TEST_F(ClassifyFillTest, OverwriteReplacesFilledFields) {
    web.json(kFicusGenus, kFicusAnswer);
    const int64_t id = add("Ficus benjamina", "", "", "Lama");
    ASSERT_TRUE(run({id}, true));
    EXPECT_EQ(load(id).phylum, "Tracheophyta");
}

// The answer for the family also names a family and a genus, which must not be copied into a
// record of family rank. The kingdom has no level above it, so it counts as unchanged.
TEST_F(ClassifyFillTest, HigherRanksAreQueriedAsThemselvesAndOnlyFillAbove) {
    web.json("/api.gbif.org/v1/species/match?name=Moraceae&rank=FAMILY&strict=true&verbose=true",
             R"({"matchType": "EXACT", "kingdom": "Plantae", "order": "Rosales", "family": "Moraceae",
                 "genus": "Ficus"})");
    const int64_t family = add("Moraceae", "family");
    const int64_t kingdom = add("Plantae", "kingdom");
    // Taken after the insert, which may already have put something in the genus field; the run is
    // compared with this state, not with an empty one.
    const Taxon before = load(family);
    auto out = run({family, kingdom});
    ASSERT_TRUE(out);
    EXPECT_EQ(out->dump(), R"({"filled":1,"notFound":[],"unchanged":1})");
    Taxon f = load(family);
    EXPECT_EQ(f.order, "Rosales");
    EXPECT_EQ(f.family, "Moraceae");
    // The family's own level and the genus below it are left as they were
    // (the record's normalisation fills the genus from the name itself).
    EXPECT_EQ(f.genus, before.genus);
    EXPECT_NE(f.genus, "Ficus");
    EXPECT_EQ(web.count(kMatch), 1u);  // the kingdom asks nothing
}

// An alternative fits when it is accepted and has the name and rank asked for, in any letter case:
// `NEPENTHES` with rank `genus` passes. Of the three in the second case, one has the wrong rank
// and one is doubtful, which leaves exactly one. The same alternative given twice is ambiguous,
// and an object in place of the list counts as no alternative.
TEST_F(ClassifyFillTest, AlternativesOfAnUnsureAnswerCountOnlyWhenExactlyOneFits) {
    const std::string target = "/api.gbif.org/v1/species/match?name=Nepenthes&rank=GENUS&strict=true&verbose=true";
    const std::string one = R"({"status": "ACCEPTED", "canonicalName": "NEPENTHES", "rank": "genus",
        "kingdom": "Plantae", "family": "Nepenthaceae"})";
    const std::string other_rank = R"({"status": "ACCEPTED", "canonicalName": "Nepenthes", "rank": "FAMILY",
        "kingdom": "Animalia"})";
    const std::string doubtful = R"({"status": "DOUBTFUL", "canonicalName": "Nepenthes", "rank": "GENUS"})";
    struct Case {
        std::string alternatives;
        bool found;
    } cases[] = {
        {"[" + one + "]", true},
        {"[" + one + "," + other_rank + "," + doubtful + "]", true},
        {"[" + one + "," + one + "]", false},
        {"[]", false},
        {"{}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alternatives);
        // A new project for each case, because answers are cached in the project and the address
        // is the same every time; a shared one could replay the previous case's answer.
        TestProject fresh;
        Taxon t;
        t.scientific_name = "Nepenthes rafflesiana";
        const int64_t id = taxon_record_insert(fresh.conn(), t, false).value();
        web.json(target, R"({"matchType": "HIGHERRANK", "alternatives": )" + c.alternatives + "}");
        auto out = classify_fill_run(fresh.conn(), {id}, false, ctx);
        ASSERT_TRUE(out);
        const Taxon after = taxon_load(fresh.conn(), id).value();
        if (c.found) {
            EXPECT_EQ(after.family, "Nepenthaceae");
            EXPECT_EQ((*out)["filled"], 1);
        } else {
            // The name-only retry of the species found nothing either.
            EXPECT_EQ((*out)["notFound"], OrderedJson::array({"Nepenthes rafflesiana (Nepenthes)"}));
            EXPECT_EQ(after.family, "");
        }
    }
    // Three of the five cases find nothing, and each of them retries with the full species name
    // and no rank.
    EXPECT_GE(web.count("/api.gbif.org/v1/species/match?name=Nepenthes%20rafflesiana&strict=true"), 3u);
}

// The first request has no kingdom and gets no match. The project holds two taxa of Plantae and
// one of Animalia, so the second request is made within Plantae.
TEST_F(ClassifyFillTest, ATaxonWithoutKingdomIsRetriedInTheProjectsUsualKingdom) {
    web.json("/api.gbif.org/v1/species/match?name=Shorea&rank=GENUS&strict=true&verbose=true",
             R"({"matchType": "NONE"})");
    web.json("/api.gbif.org/v1/species/match?name=Shorea&rank=GENUS&strict=true&verbose=true&kingdom=Plantae",
             R"({"matchType": "EXACT", "kingdom": "Plantae", "family": "Dipterocarpaceae", "genus": "Shorea"})");
    add("Ficus elastica", "", "Plantae");
    add("Ficus benjamina", "", "Plantae");
    add("Panthera tigris", "", "Animalia");
    const int64_t id = add("Shorea leprosula");
    // Only the new taxon is passed in; the other three just supply the kingdoms to count.
    auto out = run({id});
    ASSERT_TRUE(out);
    EXPECT_EQ((*out)["filled"], 1);
    EXPECT_EQ(load(id).family, "Dipterocarpaceae");
    EXPECT_EQ(load(id).kingdom, "Plantae");
}

// A service that answers with an error doesn't fail the run: the taxa are listed as not found, in
// the order of the ids, each with the name that was asked for in brackets.
TEST_F(ClassifyFillTest, WithoutTheServiceEveryTaxonIsReportedAndTheIndexStillRebuilt) {
    web.otherwise(FakeAnswer{.status = 503, .body = "sibuk"});
    const int64_t a = add("Ficus elastica");
    const int64_t b = add("Dendrobium");  // a genus without rank given: parsed as a genus
    // Emptied first, so the two rows counted after the run can only come from a rebuild.
    p.exec("DELETE FROM search_index");
    auto out = run({a, b});
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(out->dump(), R"j({"filled":0,"notFound":["Ficus elastica (Ficus)","Dendrobium (Dendrobium)"],"unchanged":0})j");
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM search_index"), 2);

    auto empty = run({});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->dump(), R"({"filled":0,"notFound":[],"unchanged":0})");

    // One id without a taxon fails the whole run, even next to a valid one.
    auto missing = run({a, 777});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Entitas tidak ditemukan");

    // Comes last because the flag stays set in the shared context.
    ctx.cancel->store(true);
    auto stopped = run({a});
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().message(), "Dibatalkan oleh pengguna");
}

// Taxa are saved one by one, so a cancel part-way keeps those already done
// and must say so rather than suggest that nothing happened.
TEST_F(ClassifyFillTest, ACancelPartWaySaysHowManyTaxaWereFilledAndKeepsThem) {
    web.json(kFicusGenus, kFicusAnswer);
    const std::string shorea = "/api.gbif.org/v1/species/match?name=Shorea&rank=GENUS&strict=true&verbose=true";
    // The answer is held back, which keeps the job waiting on its third taxon while the test sets
    // the cancel flag.
    web.on(shorea, FakeAnswer{.body = R"({"matchType": "NONE"})", .held = true});
    const int64_t elastica = add("Ficus elastica");
    const int64_t benjamina = add("Ficus benjamina");
    const int64_t leprosula = add("Shorea leprosula");

    // A placeholder, since the result needs a value before the thread assigns the real one.
    Result<OrderedJson> out = fail("");
    std::thread job([&] { out = run({elastica, benjamina, leprosula}); });
    ASSERT_TRUE(web.wait_for_requests(shorea, 1));
    ctx.cancel->store(true);  // while the third taxon's answer is held
    // The answer is released only after the join, so the job has to end without it. The join also
    // makes it safe to read `out` here.
    job.join();
    web.release_held();

    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().text(),
              "Dibatalkan oleh pengguna. Sudah tersimpan sebelumnya: 2 takson dilengkapi klasifikasinya.");
    EXPECT_EQ(load(elastica).family, "Moraceae");
    EXPECT_EQ(load(benjamina).family, "Moraceae");
    EXPECT_EQ(load(leprosula).family, "");
    // The count covers the retries too, as their addresses begin the same way.
    EXPECT_EQ(web.count("/api.gbif.org/v1/species/match?name=Shorea"), 1u) << "no request after the cancel";
}

// Levels at or below the taxon's rank stay empty, so a genus gets its family but no genus, and a
// kingdom gets nothing and reports no change. The family that starts with `Fungi` keeps it, yet
// reports a change because phylum, class and order were empty.
TEST(ClassificationFillFields, FillsOnlyLevelsAboveTheTaxonsOwnRank) {
    const BackboneMatch m{"Plantae", "Tracheophyta", "Magnoliopsida", "Rosales", "Moraceae", "Ficus"};
    struct Case {
        const char* rank;
        bool overwrite;
        const char* kingdom_before;
        bool changed;
        const char* family;
        const char* genus;
    } cases[] = {
        {"species", false, "", true, "Moraceae", "Ficus"},
        {"variety", false, "", true, "Moraceae", "Ficus"},
        {"genus", false, "", true, "Moraceae", ""},
        {"family", false, "", true, "", ""},
        {"kingdom", false, "", false, "", ""},
        {"family", false, "Fungi", true, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rank);
        Taxon t;
        t.rank = c.rank;
        t.kingdom = c.kingdom_before;
        EXPECT_EQ(classification_fill_fields(c.overwrite, t, m), c.changed);
        EXPECT_EQ(t.family, c.family);
        EXPECT_EQ(t.genus, c.genus);
        // Checked only where the kingdom started out empty; in the `Fungi` case the old value
        // stays.
        if (std::string(c.kingdom_before).empty() && c.changed) EXPECT_EQ(t.kingdom, "Plantae");
    }
    Taxon full;
    full.rank = "species";
    full.kingdom = "Fungi";
    // With overwrite, the differing kingdom is replaced although it was already filled.
    EXPECT_TRUE(classification_fill_fields(true, full, m));
    EXPECT_EQ(full.kingdom, "Plantae");
    EXPECT_FALSE(classification_fill_fields(true, full, m));  // nothing differs any more
}

}  // namespace
}  // namespace tk
