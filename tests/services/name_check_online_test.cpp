/*
 * Checks the online name check, which chooses a service, asks it and returns one NameCheck. A
 * known source in lower case is asked without a fall-back to GBIF; other values lead to the
 * automatic choice, which goes by the kingdom and the saved preferences and can fall back to GBIF.
 * The fixture supplies a scoped home for the preferences and a fake web for the services, and the
 * recorded targets show who was asked and in which order. Preferences have to be saved before the
 * check that depends on them. A failing service ends up as a result with the verdict error.
 */
#include "services/name_check_online.h"

#include <gtest/gtest.h>

#include "lib/prefs.h"
#include "services/name_services_fixture.h"
#include "support/scoped_home.h"

namespace tk {
namespace {

using namespace tk::testing;

// Routing puts the host first in the target, so counting by one of these prefixes gives the
// requests made to that service.
constexpr const char* kGbif = "/api.gbif.org/";
constexpr const char* kPowo = "/powo.science.kew.org/";
constexpr const char* kWorms = "/www.marinespecies.org/";
constexpr const char* kClb = "/api.checklistbank.org/";

class NameCheckOnlineTest : public ::testing::Test {
protected:
    // The check is not handed these values; it reads them from what is saved here. A failed save
    // ends only this helper, not the test that called it.
    void prefs(const std::string& plants, const std::string& animals) {
        Prefs p;
        p.nameSourcePlants = plants;
        p.nameSourceAnimals = animals;
        ASSERT_TRUE(prefs_save(p));
    }

    ScopedHome home;
    // Has to come before scope, whose initialiser calls it.
    FakeWeb web;
    std::unique_ptr<ScopedHttpClient> scope = web.route_here();
};

TEST_F(NameCheckOnlineTest, AnExplicitSourceIsAskedAloneWithoutFallBack) {
    record_gbif_elastica(web);
    NameCheck g = name_check_online(nullptr, "gbif", "Ficus elastica", "", "", "");
    EXPECT_EQ(g.source, "GBIF");
    EXPECT_TRUE(g.found);
    EXPECT_EQ(g.taxon_id, 0);

    // POWO without the name: the vascular-plant checklist answers, GBIF is not asked.
    web.clear_requests();
    // An empty result list is what sends the check on to dataset 2232 at ChecklistBank, and the
    // source then reads POWO (WCVP).
    web.json("/powo.science.kew.org/api/2/search?q=Ficus%20benjamina", R"({"results": []})");
    record_checklistbank(web, "2232", kWcvpMatchBenjamina);
    NameCheck p = name_check_online(nullptr, "powo", "Ficus benjamina", "", "", "");
    EXPECT_EQ(p.source, "POWO (WCVP)");
    EXPECT_EQ(web.count(kGbif), 0u);

    // WoRMS not knowing the name is the answer.
    web.clear_requests();
    // Nothing is registered for WoRMS. The check takes the fake web's answer for an unknown target
    // as a name not found, not as an error.
    NameCheck w = name_check_online(nullptr, "worms", "Ficus benjamina", "", "", "Plantae");
    EXPECT_EQ(w.source, "WoRMS");
    EXPECT_EQ(w.verdict, "notfound");
    EXPECT_EQ(web.count(kGbif), 0u);

    // The Catalogue of Life gets the ranks that narrow a match, and only those.
    record_checklistbank(web, "3LR", kColMatchBenjamina);
    NameCheck col = name_check_online(nullptr, "col", "Ficus benjamina", "L.", "species", "");
    EXPECT_EQ(col.source, "Catalogue of Life");
    EXPECT_TRUE(col.found);
    web.clear_requests();
    // An order does not narrow a match, so this rank must be missing from the request.
    name_check_online(nullptr, "col", "Ficus benjamina", "L.", "order", "");
    EXPECT_EQ(web.count("/api.checklistbank.org/dataset/3LR/match/nameusage?q=Ficus%20benjamina&authorship=L."), 1u);
    // The count above goes by prefix and would accept a rank after the authorship; comparing the
    // whole target rules that out.
    EXPECT_EQ(web.requests().front().target,
              "/api.checklistbank.org/dataset/3LR/match/nameusage?q=Ficus%20benjamina&authorship=L.");
}

TEST_F(NameCheckOnlineTest, TheAutomaticChoiceFollowsKingdomAndPreferences) {
    struct Case {
        const char* source;
        const char* kingdom;
        const char* plants;
        const char* animals;
        const char* first;  // the service asked first
    };
    // Plantae, Plants and tumbuhan, in capitals too, take the plant preference; Animalia and Fungi
    // take the animal one. A preference that is empty or unknown leads to POWO, as does the empty
    // kingdom in the first case. POWO in capitals with Animalia goes to GBIF, since the source is
    // then ignored.
    const Case cases[] = {
        {"auto", "", "powo", "gbif", kPowo},
        {"POWO", "Animalia", "powo", "gbif", kGbif},  // upper case is no explicit source
        {"auto", "PLANTAE", "worms", "gbif", kWorms},
        {"", "tumbuhan", "col", "gbif", kClb},
        {"apa saja", "Plants", "gbif", "powo", kGbif},
        {"auto", "Animalia", "powo", "worms", kWorms},
        {"auto", "Fungi", "gbif", "col", kClb},
        {"auto", "Animalia", "powo", "tidak dikenal", kPowo},
        {"auto", "Plantae", "", "gbif", kPowo},
    };
    for (const auto& c : cases) {
        prefs(c.plants, c.animals);
        web.clear_requests();
        name_check_online(nullptr, c.source, "Ficus zzz", "", "", c.kingdom);
        // Only the first request is compared, because a name registered nowhere can set off the
        // fall-back and add more.
        auto seen = web.requests();
        ASSERT_FALSE(seen.empty());
        EXPECT_TRUE(seen.front().target.starts_with(c.first))
            << c.source << "/" << c.kingdom << ": " << seen.front().target;
    }
}

TEST_F(NameCheckOnlineTest, GbifIsTheFallBackOfEveryAutomaticCheck) {
    // WoRMS finds nothing: GBIF is asked with the kingdom.
    prefs("worms", "gbif");
    web.json("/api.gbif.org/v1/species/match?name=Ficus%20elastica&kingdom=Plantae", kGbifElasticaMatch);
    web.json("/api.gbif.org/v1/species/5361866", kGbifElasticaRecord);
    NameCheck c = name_check_online(nullptr, "auto", "Ficus elastica", "", "", "Plantae");
    EXPECT_EQ(c.source, "GBIF");
    EXPECT_TRUE(c.found);
    EXPECT_EQ(web.count(kWorms), 1u);

    // POWO and the checklist both down: GBIF's answer is used.
    prefs("powo", "gbif");
    // POWO has two steps, its own search and the checklist, and both have to fail before GBIF gets
    // its turn.
    web.on("/powo.science.kew.org/api/2/search?q=Ficus%20elastica", {500, "{}"});
    web.on("/api.checklistbank.org/dataset/2232/match/nameusage?q=Ficus%20elastica", {502, "{}"});
    record_gbif_elastica(web);
    NameCheck p = name_check_online(nullptr, "auto", "Ficus elastica", "", "", "");
    EXPECT_EQ(p.source, "GBIF");
    EXPECT_TRUE(p.found);
    // The failures of the services asked earlier leave no trace once GBIF has answered.
    EXPECT_EQ(p.error, "");

    // GBIF preferred and not finding the name: that is final.
    web.clear_requests();
    web.json("/api.gbif.org/v1/species/match?name=Ficus%20zzz&kingdom=Animalia", R"({"matchType": "NONE"})");
    NameCheck n = name_check_online(nullptr, "auto", "Ficus zzz", "", "", "Animalia");
    EXPECT_EQ(n.verdict, "notfound");
    // GBIF was already the first choice, so there is nothing to fall back to and one request is
    // all.
    EXPECT_EQ(web.count(kGbif), 1u);
}

TEST_F(NameCheckOnlineTest, AFailedCheckBecomesAnErrorResult) {
    // GBIF preferred and failing: asked twice, then the error.
    web.on("/api.gbif.org/v1/species/match", {500, "{}"});
    // The check splits the query itself: the author and year go to query_authorship and the bare
    // name to query, while the request carries both.
    NameCheck c = name_check_online(nullptr, "auto", "Panthera tigris Linnaeus, 1758", "", "", "Animalia");
    EXPECT_EQ(web.count("/api.gbif.org/v1/species/match?name=Panthera%20tigris"), 2u);
    EXPECT_EQ(c.query, "Panthera tigris");
    EXPECT_EQ(c.query_authorship, "Linnaeus, 1758");
    EXPECT_EQ(web.requests().front().target,
              "/api.gbif.org/v1/species/match?name=Panthera%20tigris%20Linnaeus%2C%201758&kingdom=Animalia");
    // No service gave an answer, so the source stays as the caller wrote it. For the same reason
    // it reads gbif in lower case further down, where an answered check says GBIF.
    EXPECT_EQ(c.source, "auto");
    EXPECT_FALSE(c.found);
    EXPECT_EQ(c.verdict, "error");
    EXPECT_EQ(c.error, "Layanan mengembalikan status 500 Internal Server Error");
    EXPECT_TRUE(c.differences.empty());
    EXPECT_EQ(c.matched_name, "");

    FakeAnswer slow{200, "{}"};
    slow.delay_ms = 10000;
    // This longer target takes precedence over the 500 registered above for the same path.
    web.on("/api.gbif.org/v1/species/match?name=Ficus%20elastica", slow);
    // Replaces the long-lived route of the fixture until the end of the test; 2000 ms runs out
    // well before the delay of 10000 ms.
    auto quick = web.route_here(2000);
    NameCheck t = name_check_online(nullptr, "gbif", "Ficus elastica", "", "", "");
    EXPECT_EQ(t.source, "gbif");
    EXPECT_EQ(t.error, "Waktu koneksi habis — periksa internet Anda");
}

TEST_F(NameCheckOnlineTest, TheAuthorshipArgumentReplacesTheOneInTheQuery) {
    web.json("/api.gbif.org/v1/species/match?name=Ficus%20elastica%20Roxb.", R"({"matchType": "NONE"})");
    web.json("/api.gbif.org/v1/species/match?name=Ficus%20elastica%20Hornem.", R"({"matchType": "NONE"})");
    // The tags are stripped before the name is split, and an authorship of blanks counts as none,
    // so Roxb. from the query is kept.
    NameCheck from_query = name_check_online(nullptr, "gbif", "<i>Ficus elastica</i> Roxb.", "  ", "", "");
    EXPECT_EQ(from_query.query, "Ficus elastica");
    EXPECT_EQ(from_query.query_authorship, "Roxb.");
    // The argument is trimmed and also replaces the author in the request. If Roxb. were sent
    // along with Hornem., the target would fit neither entry and show up as unmatched.
    NameCheck replaced = name_check_online(nullptr, "gbif", "Ficus elastica Roxb.", " Hornem. ", "", "");
    EXPECT_EQ(replaced.query_authorship, "Hornem.");
    EXPECT_TRUE(web.unmatched().empty()) << web.unmatched().front();
}

TEST_F(NameCheckOnlineTest, AMatchOfAHigherRankIsRefused) {
    struct Case {
        const char* query;
        const char* record;  // the accepted record GBIF gives
        bool found;
        std::vector<std::string> differences;
    };
    // What counts is the accepted record, not the match. A name of two words that ends at a family
    // or genus is refused, and the message names the rank, or says only that it is higher when the
    // record has none. A genus that was asked for as a genus stays found.
    const Case cases[] = {
        {"Ficus zzz", R"({"canonicalName": "Moraceae", "rank": "FAMILY"})", false,
         {"Hanya cocok di tingkat famili (Moraceae); nama ini tidak ditemukan di GBIF"}},
        {"Ficus zzz", R"({"canonicalName": "Ficus"})", false,
         {"Hanya cocok di tingkat lebih tinggi (Ficus); nama ini tidak ditemukan di GBIF"}},
        {"Ficus zzz", R"({"canonicalName": "Ficus", "rank": "GENUS"})", false,
         {"Hanya cocok di tingkat genus (Ficus); nama ini tidak ditemukan di GBIF"}},
        // A genus asked for and found as a genus stays found.
        {"Ficus", R"({"canonicalName": "Ficus", "rank": "GENUS"})", true, {}},
        {"Ficus zzz", R"({"canonicalName": "Ficus zzz", "rank": "SPECIES"})", true, {}},
    };
    for (const auto& c : cases) {
        std::string encoded = c.query;
        // Replaces the first blank only, which is enough because the queries here have two words
        // at most.
        if (auto blank = encoded.find(' '); blank != std::string::npos) encoded.replace(blank, 1, "%20");
        web.json("/api.gbif.org/v1/species/match?name=" + encoded,
                 R"({"usageKey": 2984, "canonicalName": "Ficus zzz", "matchType": "FUZZY", "status": "ACCEPTED"})");
        // The match is the same for each case; registering this target again swaps in the record
        // that decides the outcome.
        web.json("/api.gbif.org/v1/species/2984", c.record);
        NameCheck r = name_check_online(nullptr, "gbif", c.query, "", "", "");
        EXPECT_EQ(r.found, c.found) << c.query << " " << c.record;
        EXPECT_EQ(r.differences, c.differences) << c.record;
        // A refusal keeps the query and the source but leaves the identifier, the rank and the
        // synonyms empty, so nothing of the wrong taxon reaches the caller.
        if (!c.found) {
            EXPECT_EQ(r.verdict, "notfound");
            EXPECT_EQ(r.source, "GBIF");
            EXPECT_EQ(r.query, c.query);
            EXPECT_EQ(r.source_id, "");
            EXPECT_EQ(r.rank, "");
            EXPECT_TRUE(r.synonyms.empty());
        }
    }
}

}  // namespace
}  // namespace tk
