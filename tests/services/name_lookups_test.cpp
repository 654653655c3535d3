/*
 * Runs the ChecklistBank, POWO, GBIF and WoRMS name look-ups against canned web answers and checks
 * the NameCheck they build. A test registers answers by request target, calls a look-up, then
 * compares fields and often counts the requests made, since the exact target is part of what is
 * tested. The fixture's routing must be alive during the call. The cache test passes a project
 * connection; the others pass null, so a question repeated in a loop meets the newly registered
 * answer. WoRMS returns a plain NameCheck, while the other three return a result that can hold an
 * error instead.
 */
#include <gtest/gtest.h>

#include <functional>

#include "services/checklistbank.h"
#include "services/gbif_worms.h"
#include "services/name_services_fixture.h"
#include "support/test_project.h"

namespace tk {
namespace {

using namespace tk::testing;

// Joins name and authorship with a bar so that one list comparison covers order, pairing and
// omissions. An entry without a name shows up as "|author" rather than vanishing.
std::vector<std::string> syn_names(const NameCheck& c) {
    std::vector<std::string> out;
    for (const auto& s : c.synonyms) out.push_back(s.name + "|" + s.authorship);
    return out;
}

// The time-out the slow answers meet; the quick ones around them must still
// come back within it.
constexpr int64_t kQuickMs = 2000;

class NameLookupTest : public ::testing::Test {
protected:
    // Must stay declared before scope: members are initialised in declaration order and scope's
    // initialiser calls web.route_here(). Destruction runs the other way, so the routing ends
    // while web still exists.
    FakeWeb web;
    std::unique_ptr<ScopedHttpClient> scope = web.route_here();
};

// ---- ChecklistBank -------------------------------------------------------

TEST_F(NameLookupTest, ChecklistBankAcceptedNameWithUsageAndSynonyms) {
    // The recorded target carries authorship=L. and rank=species, so the call below has to pass
    // both on in the query to get this answer.
    record_checklistbank(web, "3LR", kColMatchBenjamina);
    auto got = checklistbank_name_match(nullptr, "3LR", "Catalogue of Life", "Ficus benjamina", "L.", "species");
    ASSERT_TRUE(got) << got.error().text();
    const NameCheck& c = *got;
    EXPECT_TRUE(c.found);
    EXPECT_EQ(c.source, "Catalogue of Life");
    EXPECT_EQ(c.match_type, "exact");
    // The recorded name has a blank at both ends; the look-up trims it.
    EXPECT_EQ(c.matched_name, "Ficus benjamina");
    EXPECT_EQ(c.status, "accepted");
    EXPECT_EQ(c.accepted_name, "Ficus benjamina");
    EXPECT_EQ(c.accepted_authorship, "L.");
    EXPECT_EQ(c.rank, "species");
    // The higher ranks are picked out of the classification list by each entry's rank. The
    // recorded list also has a tribe, Ficeae, which has no place among the checked fields and must
    // not disturb its neighbours.
    EXPECT_EQ(c.kingdom, "Plantae");
    EXPECT_EQ(c.phylum, "Tracheophyta");
    EXPECT_EQ(c.class_, "Magnoliopsida");
    EXPECT_EQ(c.order, "Rosales");
    EXPECT_EQ(c.family, "Moraceae");
    EXPECT_EQ(c.genus, "Ficus");
    EXPECT_EQ(c.source_id, "4QHKG");
    EXPECT_EQ(c.url, "https://www.catalogueoflife.org/data/taxon/4QHKG");
    // Comes from the remarks of the second request, the one for the usage 4QHKG, not from the
    // match answer.
    EXPECT_EQ(c.distribution, "Asia tropis hingga Australia");
    EXPECT_EQ(c.ipni_id, "855497-1");  // the last ipni: identifier
    // Flat and grouped lists; nameless entries and every misapplied name skipped.
    EXPECT_EQ(syn_names(c), (std::vector<std::string>{"Ficus nitida|Thunb.", "Ficus comosa|Roxb.",
                                                       "Ficus retusa var. nitida|(Thunb.) Miq."}));
    EXPECT_EQ(c.verdict, "ok");
    // The message after << is evaluated only when the assertion fails, so front() is not called on
    // an empty list. The same holds for the got.error() messages after ASSERT_TRUE(got).
    EXPECT_TRUE(web.unmatched().empty()) << web.unmatched().front();
}

// For a synonym the first classification entry is the accepted name itself, not a higher rank. Its
// id, 4QHKG, then replaces the matched usage's SYN1 in source_id, in the page address and in both
// follow-up requests.
TEST_F(NameLookupTest, ChecklistBankSynonymTakesTheFirstClassificationEntry) {
    // Empty authorship and rank leave no parameters behind, so the target ends after the name.
    web.json("/api.checklistbank.org/dataset/3LR/match/nameusage?q=Ficus%20nitida", R"({
      "match": true, "type": "exact",
      "usage": {"id": "SYN1", "name": "Ficus nitida", "authorship": "Thunb.", "rank": "species",
                "status": "ambiguous synonym",
                "classification": [{"id": "4QHKG", "name": "Ficus benjamina", "authorship": "L.", "rank": "species"},
                                   {"id": "G", "name": "Ficus", "rank": "genus"}]}})");
    web.json("/api.checklistbank.org/dataset/3LR/nameusage/4QHKG", R"({"remarks": "r"})");
    auto got = checklistbank_name_match(nullptr, "3LR", "Catalogue of Life", "Ficus nitida", "", "");
    ASSERT_TRUE(got) << got.error().text();
    // The service's "ambiguous synonym" is folded into plain "synonym", the value that the verdict
    // is based on.
    EXPECT_EQ(got->status, "synonym");
    EXPECT_EQ(got->matched_name, "Ficus nitida");
    EXPECT_EQ(got->accepted_name, "Ficus benjamina");
    EXPECT_EQ(got->source_id, "4QHKG");
    // No link in the usage answer: the Catalogue of Life page of the accepted id.
    EXPECT_EQ(got->url, "https://www.catalogueoflife.org/data/taxon/4QHKG");
    EXPECT_EQ(got->verdict, "synonym");
    EXPECT_EQ(got->differences, std::vector<std::string>{"Nama ini sinonim dari Ficus benjamina L."});
    // No answer is registered for this target, yet the request is counted; the look-up succeeds
    // without its synonyms.
    EXPECT_EQ(web.count("/api.checklistbank.org/dataset/3LR/taxon/4QHKG/synonyms"), 1u);

    // Without a classification the accepted name is unknown.
    web.json("/api.checklistbank.org/dataset/2232/match/nameusage?q=Ficus%20nitida", R"({
      "match": true, "usage": {"id": "S2", "name": "Ficus nitida", "status": "misapplied", "classification": []}})");
    // With an empty classification there is no accepted id to move to, so the usage's own id S2 is
    // kept. The status "misapplied" still leads to the synonym wording.
    auto bare = checklistbank_name_match(nullptr, "2232", "POWO (WCVP)", "Ficus nitida", "", "");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->accepted_name, "");
    EXPECT_EQ(bare->source_id, "S2");
    // Nothing in the answer names a kingdom; for dataset 2232 the look-up supplies Plantae itself.
    EXPECT_EQ(bare->kingdom, "Plantae");
    // The page address built from an id belongs to the Catalogue of Life dataset 3LR; here a
    // missing link leaves the field empty.
    EXPECT_EQ(bare->url, "");
    // Accepted name and author are both empty, and the sentence ends without a trailing blank.
    EXPECT_EQ(bare->differences, std::vector<std::string>{"Nama ini sinonim dari"});
}

// Separates two outcomes: an answer that holds no usable match gives a NameCheck with found false,
// while a failed request or an unreadable answer gives an error.
TEST_F(NameLookupTest, ChecklistBankNotFoundAmbiguousAndFailures) {
    // One target serves the whole test; registering it again replaces the previous answer.
    const std::string target = "/api.checklistbank.org/dataset/3LR/match/nameusage?q=Ficus%20zzz";
    auto ask = [&] { return checklistbank_name_match(nullptr, "3LR", "Catalogue of Life", "Ficus zzz", "", ""); };
    // Types are checked strictly: the text "true" is not a match, and a usage that is text instead
    // of an object is no usage. A JSON null also counts as not found, whereas the array further
    // down is an error.
    for (const char* body : {R"({"match": false, "type": "none"})",
                             R"({"match": false, "type": "ambiguous", "alternatives": [{"name": "Ficus z"}]})",
                             R"({"match": "true", "usage": {"id": "X"}})", R"({"match": true, "usage": "X"})",
                             "null"}) {
        web.json(target, body);
        auto got = ask();
        ASSERT_TRUE(got) << body << ": " << got.error().text();
        EXPECT_FALSE(got->found) << body;
        EXPECT_EQ(got->verdict, "notfound") << body;
        EXPECT_EQ(got->differences, std::vector<std::string>{"Nama tidak ditemukan di sumber rujukan"});
    }
    // Status 404 means that the name is unknown, unlike status 500 below, which is a failure.
    web.json(target, "{}", 404);
    EXPECT_FALSE(ask()->found);

    struct Failure {
        FakeAnswer answer;
        std::string error;
    };
    FakeAnswer slow{200, "{}"};
    // Far beyond kQuickMs, so the request runs into the time-out after about 2 seconds instead of
    // waiting out the full 10.
    slow.delay_ms = 10000;
    const Failure failures[] = {
        {{500, "{}"}, "Layanan mengembalikan status 500 Internal Server Error"},
        {{200, R"({"match": tru)"}, "Respons JSON tidak valid"},
        {{200, R"([{"match": true}])"},
         "Jawaban ChecklistBank tidak dikenali: pencocokan nama harus berupa objek, bukan larik"},
        {slow, "Waktu koneksi habis — periksa internet Anda"},
    };
    for (const auto& f : failures) {
        web.on(target, f.answer);
        // Installs the short time-out for the slow answer alone and holds it until the iteration
        // ends, so it covers the ask() below. For the other answers quick is null and the
        // fixture's routing stays in use.
        auto quick = f.answer.delay_ms ? web.route_here(kQuickMs) : nullptr;
        auto got = ask();
        ASSERT_FALSE(got) << f.error;
        // Compares the beginning only, which leaves room for details after the message, such as
        // where the JSON broke off.
        EXPECT_TRUE(got.error().text().starts_with(f.error)) << got.error().text();
    }
}

// The match decides success. The two later requests fail here in different ways, one with broken
// JSON and one with status 500, and each costs only the fields it would have filled.
TEST_F(NameLookupTest, ChecklistBankFollowUpFailuresLeaveTheirFieldsEmpty) {
    web.json(kColMatchBenjamina, kClbUsageBenjamina);
    web.json("/api.checklistbank.org/dataset/3LR/nameusage/4QHKG", "{nope");
    web.json("/api.checklistbank.org/dataset/3LR/taxon/4QHKG/synonyms", R"({"homotypic": "x"})", 500);
    auto got = checklistbank_name_match(nullptr, "3LR", "Catalogue of Life", "Ficus benjamina", "L.", "species");
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_TRUE(got->found);
    EXPECT_EQ(got->distribution, "");
    EXPECT_EQ(got->ipni_id, "");
    EXPECT_TRUE(got->synonyms.empty());
    // The usage answer that holds the link was unreadable, so the address is built from the
    // matched id.
    EXPECT_EQ(got->url, "https://www.catalogueoflife.org/data/taxon/4QHKG");
}

// An id from the answer becomes part of the next request's path, so it has to be percent-encoded
// as a single segment: "../../evil?x=1" turns into "..%2F..%2Fevil%3Fx%3D1". Left raw, its slashes
// and question mark would change both path and query.
TEST_F(NameLookupTest, ChecklistBankIdsFromAnAnswerCannotReshapeTheRequest) {
    web.json("/api.checklistbank.org/dataset/3LR/match/nameusage?q=Ficus%20x", R"({
      "match": true, "usage": {"id": "../../evil?x=1", "name": "Ficus x", "status": "accepted"}})");
    auto got = checklistbank_name_match(nullptr, "3LR", "Catalogue of Life", "Ficus x", "", "");
    ASSERT_TRUE(got);
    EXPECT_EQ(web.count("/api.checklistbank.org/dataset/3LR/nameusage/..%2F..%2Fevil%3Fx%3D1"), 1u);
    EXPECT_EQ(web.count("/api.checklistbank.org/evil"), 0u);
}

// ---- POWO ----------------------------------------------------------------

TEST_F(NameLookupTest, PowoTakesTheFirstResultOfTheSameNameAndAsksTheChecklistForSynonyms) {
    // The first recorded result is Ficus nitida, which has to be passed over. The second, "ficus
    // Benjamina", equals the query once case and doubled blanks are ignored.
    record_powo_benjamina(web);
    auto got = powo_name_search(nullptr, "Ficus benjamina", "L.", "species");
    ASSERT_TRUE(got) << got.error().text();
    const NameCheck& c = *got;
    EXPECT_EQ(c.source, "POWO");
    EXPECT_TRUE(c.found);
    // The comparison is loose, but the stored name keeps POWO's own spelling.
    EXPECT_EQ(c.matched_name, "ficus  Benjamina");
    EXPECT_EQ(c.status, "accepted");
    EXPECT_EQ(c.accepted_authorship, "L.");
    EXPECT_EQ(c.family, "Moraceae");
    EXPECT_EQ(c.kingdom, "Plantae");
    EXPECT_EQ(c.rank, "species");
    // The record has no genus field; this is the first word of the name, with its lower case kept.
    EXPECT_EQ(c.genus, "ficus");
    EXPECT_EQ(c.url, "https://powo.science.kew.org/taxon/urn:lsid:ipni.org:names:855497-1");
    // The part of fqId after its last colon: "urn:lsid:ipni.org:names:855497-1" gives 855497-1.
    // The page address above uses the whole fqId.
    EXPECT_EQ(c.ipni_id, "855497-1");
    // The checklist's answer does hold an id, a phylum and a match type, but they are not taken
    // over. It contributes the distribution and the synonyms.
    EXPECT_EQ(c.source_id, "");
    EXPECT_EQ(c.phylum, "");
    EXPECT_EQ(c.match_type, "");
    EXPECT_EQ(c.distribution, "Asia tropis hingga Australia");
    EXPECT_EQ(c.synonyms.size(), 3u);
    // The accepted spelling differs only in case and blanks: nothing to change.
    EXPECT_EQ(c.verdict, "ok");
    // The checklist was asked for the accepted name alone.
    EXPECT_EQ(web.count("/api.checklistbank.org/dataset/2232/match/nameusage?q=ficus%20%20Benjamina"), 1u);
}

// The synonymOf object supplies the accepted name along with its fqId, so address and IPNI id lead
// to 855497-1 and not to the synonym's own 1111-1.
TEST_F(NameLookupTest, PowoSynonymPointsAtItsAcceptedName) {
    web.json("/powo.science.kew.org/api/2/search?q=Ficus%20nitida", R"({"results": [
      {"accepted": false, "author": "Thunb.", "kingdom": "Plantae", "name": "Ficus nitida", "rank": "Species",
       "family": "Moraceae", "fqId": "urn:lsid:ipni.org:names:1111-1",
       "synonymOf": {"name": "Ficus benjamina", "author": "L.", "fqId": "urn:lsid:ipni.org:names:855497-1"}}]})");
    // Registered for Ficus benjamina although the query is Ficus nitida: the checklist is asked
    // about the accepted name, and the three synonyms below depend on that.
    record_checklistbank(web, "2232", kWcvpMatchBenjamina);
    auto got = powo_name_search(nullptr, "Ficus nitida", "", "");
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(got->status, "synonym");
    EXPECT_EQ(got->matched_name, "Ficus nitida");
    EXPECT_EQ(got->matched_authorship, "Thunb.");
    EXPECT_EQ(got->accepted_name, "Ficus benjamina");
    EXPECT_EQ(got->url, "https://powo.science.kew.org/taxon/urn:lsid:ipni.org:names:855497-1");
    EXPECT_EQ(got->ipni_id, "855497-1");
    EXPECT_EQ(got->genus, "Ficus");
    EXPECT_EQ(got->verdict, "synonym");
    EXPECT_EQ(got->synonyms.size(), 3u);
}

// Any of the listed POWO outcomes, from a wrong name to a time-out, hands the original query to
// the checklist. The source then reads "POWO (WCVP)", which tells a fallback from a direct POWO
// answer.
TEST_F(NameLookupTest, PowoFallsBackToTheChecklistWhateverWentWrong) {
    record_checklistbank(web, "2232", kWcvpMatchBenjamina);
    // Carries a perfectly good body, so the delay alone is what causes the fallback.
    FakeAnswer slow{200, kPowoBenjamina};
    slow.delay_ms = 10000;
    const FakeAnswer answers[] = {
        {200, R"({"results": [{"name": "Ficus benjaminae", "accepted": true}]})"},  // no result of that name
        {200, R"({"totalResults": 0})"},                                            // no results array
        {200, R"({"results": "Ficus benjamina"})"},
        {200, "[]"},
        {500, "{}"},
        {200, R"({"results": [)"},
        {404, ""},
        slow,
    };
    for (const auto& a : answers) {
        // Resets the request log so that the count at the end of the iteration covers one look-up.
        web.clear_requests();
        web.on(kPowoSearchBenjamina, a);
        // The short time-out also applies to the checklist request that follows, which answers
        // without delay and so still succeeds.
        auto quick = a.delay_ms ? web.route_here(kQuickMs) : nullptr;
        auto got = powo_name_search(nullptr, "Ficus benjamina", "", "");
        ASSERT_TRUE(got) << a.body << ": " << got.error().text();
        EXPECT_EQ(got->source, "POWO (WCVP)") << a.body;
        EXPECT_TRUE(got->found) << a.body;
        EXPECT_EQ(got->kingdom, "Plantae");
        EXPECT_EQ(web.count(kWcvpMatchBenjamina), 1u) << a.body;
    }
    // Both down: the checklist's failure is the answer.
    web.on(kPowoSearchBenjamina, {500, "{}"});
    // A status different from POWO's 500 shows which of the two failures is reported.
    web.on(kWcvpMatchBenjamina, {503, "{}"});
    auto down = powo_name_search(nullptr, "Ficus benjamina", "", "");
    ASSERT_FALSE(down);
    EXPECT_EQ(down.error().text(), "Layanan mengembalikan status 503 Service Unavailable");
}

// ---- GBIF ----------------------------------------------------------------

TEST_F(NameLookupTest, GbifAcceptedNameWithItsRecordAndSynonyms) {
    // The author is appended to the name, "Ficus elastica Roxb.", and the kingdom goes into its
    // own parameter.
    record_gbif_elastica(web, "/api.gbif.org/v1/species/match?name=Ficus%20elastica%20Roxb.&kingdom=Plantae");
    auto got = gbif_name_match(nullptr, "Ficus elastica", "Roxb.", "Plantae");
    ASSERT_TRUE(got) << got.error().text();
    const NameCheck& c = *got;
    EXPECT_EQ(c.source, "GBIF");
    EXPECT_TRUE(c.found);
    EXPECT_EQ(c.match_type, "exact");
    EXPECT_EQ(c.matched_name, "Ficus elastica");
    EXPECT_EQ(c.matched_authorship, "Roxb. ex Hornem.");
    EXPECT_EQ(c.status, "accepted");
    EXPECT_EQ(c.accepted_name, "Ficus elastica");
    EXPECT_EQ(c.rank, "species");
    EXPECT_EQ(c.phylum, "Tracheophyta");
    EXPECT_EQ(c.genus, "Ficus");
    EXPECT_EQ(c.source_id, "5361866");
    EXPECT_EQ(c.url, "https://www.gbif.org/species/5361866");
    // The recorded list has three entries; the one with an empty name is dropped.
    EXPECT_EQ(syn_names(c), (std::vector<std::string>{"Ficus clusiifolia|Summerh.", "Visiania elastica|(Roxb.) Gasp."}));
    EXPECT_EQ(c.verdict, "update");
    // "Roxb." and "Roxb. ex Hornem." differ by more than case or blanks, so the verdict becomes
    // "update" although the name itself is exact.
    EXPECT_EQ(c.differences, std::vector<std::string>{"Author berbeda: Roxb. → Roxb. ex Hornem."});
    EXPECT_TRUE(web.unmatched().empty());
}

// Two keys are in play. The record of usageKey 7 supplies the matched author, which the match
// answer lacks, and the record of acceptedUsageKey 5361866 supplies the accepted name, the id and
// the synonyms.
TEST_F(NameLookupTest, GbifSynonymsFollowTheAcceptedKeyOrTheUsageKey) {
    web.json("/api.gbif.org/v1/species/match?name=Ficus%20nitida",
             R"({"usageKey": 7, "acceptedUsageKey": 5361866, "canonicalName": "Ficus nitida",
                 "status": "HETEROTYPIC_SYNONYM", "matchType": "FUZZY"})");
    web.json("/api.gbif.org/v1/species/7", R"({"canonicalName": "Ficus nitida", "authorship": "Thunb."})");
    web.json("/api.gbif.org/v1/species/5361866", kGbifElasticaRecord);
    auto syn = gbif_name_match(nullptr, "Ficus nitida", "", "");
    ASSERT_TRUE(syn) << syn.error().text();
    // HETEROTYPIC_SYNONYM and, further down, PROPARTE_SYNONYM both become "synonym".
    EXPECT_EQ(syn->status, "synonym");
    EXPECT_EQ(syn->match_type, "fuzzy");
    EXPECT_EQ(syn->matched_authorship, "Thunb.");
    EXPECT_EQ(syn->accepted_name, "Ficus elastica");
    EXPECT_EQ(syn->source_id, "5361866");
    EXPECT_EQ(syn->differences, std::vector<std::string>{"Nama ini sinonim dari Ficus elastica Roxb. ex Hornem."});
    EXPECT_EQ(web.count("/api.gbif.org/v1/species/5361866/synonyms?limit=100"), 1u);

    // A pro parte synonym without an accepted key: everything from the usage key.
    web.json("/api.gbif.org/v1/species/match?name=Ficus%20retusa",
             R"({"usageKey": 9, "acceptedUsageKey": 1.5, "canonicalName": "Ficus retusa",
                 "status": "PROPARTE_SYNONYM", "matchType": "EXACT"})");
    // The accepted key 1.5 is not a whole number and is ignored like a missing one, so usageKey 9
    // takes its place for the id, the address and the synonyms.
    auto pp = gbif_name_match(nullptr, "Ficus retusa", "", "");
    ASSERT_TRUE(pp);
    EXPECT_EQ(pp->status, "synonym");
    EXPECT_EQ(pp->verdict, "synonym");
    EXPECT_EQ(pp->source_id, "9");
    EXPECT_EQ(pp->url, "https://www.gbif.org/species/9");
    EXPECT_EQ(web.count("/api.gbif.org/v1/species/9/synonyms?limit=100"), 1u);
    // One request serves the usage and the accepted record; the other is the synonyms.
    EXPECT_EQ(web.count("/api.gbif.org/v1/species/9"), 2u);
}

TEST_F(NameLookupTest, GbifNotFoundHigherRankAndAmbiguous) {
    const std::string target = "/api.gbif.org/v1/species/match?name=Ficus%20zzz";
    // HIGHERRANK does bring a usageKey, but it belongs to the genus Ficus and not to the species
    // asked for, so it counts as not found. A matchType that is a number, an empty object and null
    // end the same way.
    for (const char* body : {R"({"matchType": "NONE", "confidence": 100})",
                             R"({"matchType": "NONE", "note": "Multiple equal matches for Ficus zzz"})",
                             R"({"usageKey": 2984, "canonicalName": "Ficus", "rank": "GENUS", "matchType": "HIGHERRANK"})",
                             R"({"matchType": 3})", "{}", "null"}) {
        web.json(target, body);
        auto got = gbif_name_match(nullptr, "Ficus zzz", "", "");
        ASSERT_TRUE(got) << body;
        EXPECT_FALSE(got->found) << body;
        // Even a match type that the service did send is cleared when nothing was found.
        EXPECT_EQ(got->match_type, "") << body;
        EXPECT_EQ(got->source_id, "") << body;
        EXPECT_EQ(got->verdict, "notfound") << body;
    }
    // The genus key must not start a follow-up request.
    EXPECT_EQ(web.count("/api.gbif.org/v1/species/2984"), 0u);
}

TEST_F(NameLookupTest, GbifFailuresOfTheMatchFailTheLookUpAndOfFollowUpsDoNot) {
    const std::string target = "/api.gbif.org/v1/species/match?name=Ficus%20elastica";
    FakeAnswer slow{200, kGbifElasticaMatch};
    slow.delay_ms = 10000;
    // The third value of an answer is its content type: an HTML page gets the "service
    // unavailable" message instead of the one for invalid JSON.
    const std::pair<FakeAnswer, std::string> failures[] = {
        {{500, "{}"}, "Layanan mengembalikan status 500 Internal Server Error"},
        {{200, "{\"usageKey\": 5361866,"}, "Respons JSON tidak valid"},
        {{200, "\"EXACT\""}, "Jawaban GBIF tidak dikenali: pencocokan nama harus berupa objek, bukan teks"},
        {{200, "<!DOCTYPE html><p>down</p>", "text/html"}, "Layanan sedang tidak tersedia (respons bukan JSON)"},
        {slow, "Waktu koneksi habis — periksa internet Anda"},
    };
    for (const auto& [answer, error] : failures) {
        web.on(target, answer);
        auto quick = answer.delay_ms ? web.route_here(kQuickMs) : nullptr;
        auto got = gbif_name_match(nullptr, "Ficus elastica", "", "");
        ASSERT_FALSE(got) << error;
        EXPECT_TRUE(got.error().text().starts_with(error)) << got.error().text();
    }

    // From here the match succeeds and the follow-ups go wrong: the record with status 500, the
    // synonyms with an object where a list belongs.
    web.json(target, kGbifElasticaMatch);
    web.json("/api.gbif.org/v1/species/5361866", "{}", 500);
    web.json("/api.gbif.org/v1/species/5361866/synonyms?limit=100", R"({"results": {"a": 1}})");
    auto partial = gbif_name_match(nullptr, "Ficus elastica", "", "");
    ASSERT_TRUE(partial) << partial.error().text();
    EXPECT_TRUE(partial->found);
    // The match answer does name Ficus elastica and Plantae, but accepted name and kingdom are
    // read from the record, so both stay empty without it.
    EXPECT_EQ(partial->accepted_name, "");
    EXPECT_EQ(partial->kingdom, "");
    EXPECT_TRUE(partial->synonyms.empty());
    EXPECT_EQ(partial->source_id, "5361866");
    // With neither an accepted name nor an author to compare, the verdict has no finding to
    // report.
    EXPECT_EQ(partial->verdict, "ok");
}

TEST_F(NameLookupTest, GbifAnswersAreCachedUnderTheirOwnAddresses) {
    TestProject project;
    record_gbif_elastica(web);
    // Fills the cache through the project's connection; the second look-up has to use the same
    // one.
    ASSERT_TRUE(gbif_name_match(&project.conn(), "Ficus elastica", "", ""));
    const size_t asked = web.requests().size();
    auto again = gbif_name_match(&project.conn(), "Ficus elastica", "", "");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->accepted_authorship, "Roxb. ex Hornem.");
    // An unchanged total means that the match, the record and the synonyms were all served from
    // the cache, not just the match.
    EXPECT_EQ(web.requests().size(), asked);
    // The cache key is the full https address, whereas the fake web's targets start with a slash
    // and the host name.
    EXPECT_EQ(project.count("SELECT COUNT(*) FROM ws_cache WHERE key = "
                            "'https://api.gbif.org/v1/species/match?name=Ficus%20elastica'"),
              1);
}

// ---- WoRMS ---------------------------------------------------------------

TEST_F(NameLookupTest, WormsAcceptedAndUnacceptedRecords) {
    record_worms_cervicornis(web);
    // No error check comes first because this look-up returns the NameCheck directly.
    NameCheck c = worms_name_match(nullptr, "Acropora cervicornis", "(Lamarck, 1816)");
    EXPECT_TRUE(c.found);
    EXPECT_EQ(c.source, "WoRMS");
    EXPECT_EQ(c.status, "accepted");
    EXPECT_EQ(c.match_type, "exact");
    EXPECT_EQ(c.rank, "species");
    EXPECT_EQ(c.kingdom, "Animalia");
    EXPECT_EQ(c.family, "Acroporidae");
    EXPECT_EQ(c.source_id, "206989");
    EXPECT_EQ(c.url, "https://www.marinespecies.org/aphia.php?p=taxdetails&id=206989");
    // A synonym without a name is kept here, unlike in the ChecklistBank and GBIF lists, and
    // appears as "|tanpa nama".
    EXPECT_EQ(syn_names(c), (std::vector<std::string>{"Madrepora cervicornis|Lamarck, 1816", "|tanpa nama"}));
    EXPECT_EQ(c.verdict, "ok");

    // Several records (an ambiguous match): the first one is used.
    web.json("/www.marinespecies.org/rest/AphiaRecordsByMatchNames?scientificnames%5B%5D=Madrepora%20cervicornis"
             "&marine_only=false",
             R"j([[{"scientificname": "Madrepora cervicornis", "authority": "Lamarck, 1816", "status": "unaccepted",
                   "valid_AphiaID": 206989, "valid_name": "Acropora cervicornis",
                   "valid_authority": "(Lamarck, 1816)", "match_type": "near_1"},
                  {"scientificname": "Madrepora cervicornis", "status": "uncertain", "valid_AphiaID": 1}]])j");
    // The second record says "uncertain" and points to id 1; neither may show in the result.
    NameCheck syn = worms_name_match(nullptr, "Madrepora cervicornis", "");
    // The service's word "unaccepted" is translated to "synonym", while a match type such as
    // near_1 passes through unchanged.
    EXPECT_EQ(syn.status, "synonym");
    EXPECT_EQ(syn.match_type, "near_1");
    EXPECT_EQ(syn.verdict, "synonym");
    EXPECT_EQ(syn.differences, std::vector<std::string>{"Nama ini sinonim dari Acropora cervicornis (Lamarck, 1816)"});

    web.json("/www.marinespecies.org/rest/AphiaRecordsByMatchNames?scientificnames%5B%5D=Acropora%20palmata"
             "&marine_only=false",
             R"([[{"scientificname": "Acropora palmata", "status": "uncertain", "valid_name": "Acropora palmata",
                   "valid_AphiaID": "206991"}]])");
    NameCheck uncertain = worms_name_match(nullptr, "Acropora palmata", "");
    EXPECT_EQ(uncertain.status, "uncertain");
    // "uncertain" is kept as the status but is not among those that raise the doubtful-status
    // finding.
    EXPECT_EQ(uncertain.verdict, "ok");
    EXPECT_EQ(uncertain.source_id, "0");  // an id given as text is no id
}

// A time-out, a server error and an empty answer all end as "notfound" with an empty error field,
// so a caller sees no difference between them.
TEST_F(NameLookupTest, WormsReportsEveryFailureAsNotFound) {
    FakeAnswer slow{200, kWormsCervicornis};
    slow.delay_ms = 10000;
    // Covers a 204 without a body, lists that are empty at either level, an object where the outer
    // list belongs, an object where an inner list belongs, a server error, cut-off JSON and a
    // time-out.
    const FakeAnswer answers[] = {
        {204, "", ""}, {200, "[]"}, {200, "[[]]"}, {200, R"({"scientificname": "x"})"}, {200, "[{}]"},
        {500, "{}"},   {200, "[[{"}, slow,
    };
    for (const auto& a : answers) {
        web.on(kWormsMatchCervicornis, a);
        auto quick = a.delay_ms ? web.route_here(kQuickMs) : nullptr;
        NameCheck c = worms_name_match(nullptr, "Acropora cervicornis", "");
        EXPECT_FALSE(c.found) << a.status << " " << a.body;
        EXPECT_EQ(c.verdict, "notfound") << a.body;
        EXPECT_EQ(c.error, "");
    }
}

}  // namespace
}  // namespace tk
