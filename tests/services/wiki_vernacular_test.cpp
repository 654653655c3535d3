/*
 * Checks the Wikipedia summary look-up and the collection of vernacular names from GBIF. A summary
 * is sought in the Indonesian Wikipedia first and in the English one when that answer cannot be
 * used, and a failure there ends in no summary without an error. Vernacular names take a longer
 * path: the taxon's GBIF key is found or read back, the names are fetched, filtered by language
 * and spelling, and added to the database, with errors reported as text. Fixture cases share a
 * fake web server and a fresh project, and prepare their answers before each call.
 */
#include "services/wiki_vernacular.h"

#include <gtest/gtest.h>

#include "repo/taxon_reads.h"
#include "support/fake_web.h"
#include "support/query_fixture.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

using namespace tk::testing;

constexpr const char* kIdTigris = "/id.wikipedia.org/api/rest_v1/page/summary/Panthera_tigris";
constexpr const char* kEnTigris = "/en.wikipedia.org/api/rest_v1/page/summary/Panthera_tigris";

// web comes before route and dir before p because the later member is built from the earlier one.
// The requests go to the fake server, with 800 milliseconds as their time limit.
class WikiVernacularTest : public ::testing::Test {
protected:
    FakeWeb web;
    std::unique_ptr<ScopedHttpClient> route = web.route_here(800);
    TempDir dir;
    OpenProject p = make_project(dir);
};

// The Indonesian answer is usable, so the English site must not be asked at all. The HTML is
// checked by what it contains and lacks, not by its exact text: harmless markup such as the bold
// tag stays, while the script element and the onerror attribute have to go.
TEST_F(WikiVernacularTest, IndonesianFirstWithItsFieldsAndTheHtmlCleaned) {
    web.json(kIdTigris, R"({"type": "standard", "title": "Harimau", "extract": "Harimau adalah kucing terbesar.",
        "extract_html": "<p>Harimau adalah <b>kucing</b> terbesar.<script>alert(1)</script><img src=x onerror=alert(2)></p>",
        "content_urls": {"desktop": {"page": "https://id.wikipedia.org/wiki/Harimau"}},
        "thumbnail": {"source": "https://upload.wikimedia.org/h.jpg"}})");
    auto got = wiki_summary_fetch(p.connection, "Panthera tigris");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->lang, "id");
    EXPECT_EQ(got->title, "Harimau");
    EXPECT_EQ(got->extract, "Harimau adalah kucing terbesar.");
    EXPECT_EQ(got->url, "https://id.wikipedia.org/wiki/Harimau");
    EXPECT_EQ(got->thumbnail, "https://upload.wikimedia.org/h.jpg");
    EXPECT_NE(got->extract_html.find("<b>kucing</b>"), std::string::npos) << got->extract_html;
    EXPECT_EQ(got->extract_html.find("script"), std::string::npos) << got->extract_html;
    EXPECT_EQ(got->extract_html.find("onerror"), std::string::npos) << got->extract_html;
    EXPECT_EQ(web.count("/en.wikipedia.org/"), 0u);
    EXPECT_EQ(json_dump(to_json(*got)).substr(0, 20), R"({"lang":"id","title")");
}

TEST_F(WikiVernacularTest, UnusableIndonesianAnswersFallBackToEnglishThenToNone) {
    // The raw string needs its own delimiter "j", because the text contains a bracket followed by
    // a quote, which would end a plain one early. There is no "type" in this answer, and it must
    // still be accepted.
    const std::string en = R"j({"title": "Tiger", "extract": "The tiger is the largest cat.",
        "content_urls": {"desktop": {"page": "javascript:alert(1)"}}})j";
    struct Case {
        const char* name;
        FakeAnswer id;
    };
    // Each of these Indonesian answers is unusable for a different reason: the kind of page, an
    // extract that is empty, absent or not a text, a body of the wrong shape, or an error status.
    // All must lead to the same English result, a server error included.
    const Case cases[] = {
        {"disambiguation", {.body = R"({"type": "disambiguation", "extract": "Harimau bisa berarti:"})"}},
        {"empty extract", {.body = R"({"type": "standard", "title": "Harimau", "extract": ""})"}},
        {"extract not text", {.body = R"({"extract": ["x"]})"}},
        {"empty object", {.body = "{}"}},
        {"array", {.body = "[]"}},
        {"not json", {.body = "<html>", .content_type = "text/html"}},
        {"404", {.status = 404, .body = R"({"type": "not_found"})"}},
        {"503", {.status = 503, .body = "{}"}},
    };
    for (const auto& c : cases) {
        TempDir fresh;  // no cached answers between cases
        OpenProject q = make_project(fresh);
        web.on(kIdTigris, c.id);
        web.json(kEnTigris, en);
        auto got = wiki_summary_fetch(q.connection, "Panthera tigris");
        ASSERT_TRUE(got) << c.name;
        EXPECT_EQ(got->lang, "en") << c.name;
        EXPECT_EQ(got->extract, "The tiger is the largest cat.") << c.name;
        EXPECT_EQ(got->url, "") << c.name;  // not an address the editor allows

        // The English answer is now a disambiguation page too, so no source is left. A second new
        // project is needed, as the first one may still hold the good English answer from the call
        // above.
        web.json(kEnTigris, R"({"type": "disambiguation", "extract": "Tiger may refer to"})");
        TempDir again;
        OpenProject r = make_project(again);
        EXPECT_FALSE(wiki_summary_fetch(r.connection, "Panthera tigris")) << c.name;
    }
}

TEST_F(WikiVernacularTest, OfflineGivesNoSummaryWithoutFailing) {
    // This client replaces the fixture's route for the rest of the test and points at port 1 of
    // the local machine, where a connection is expected to fail. It must stay alive until both
    // calls are done.
    auto scope = std::make_unique<ScopedHttpClient>(HttpClientOptions{"t", 300, "http://127.0.0.1:1"});
    EXPECT_FALSE(wiki_summary_fetch(p.connection, "Panthera tigris"));
    const int64_t id = add_taxon(p.connection, {"Panthera tigris"});
    // With the key already on the taxon no match request is needed, so the failure comes from
    // fetching the names themselves. Unlike the summary, this call reports being offline as an
    // error with a text for the user.
    set_taxon(p.connection, id, "gbif_key = '5219416'");
    auto offline = vernacular_names_fetch(p.connection, id);
    ASSERT_FALSE(offline);
    EXPECT_EQ(offline.error().text(), "Tidak dapat terhubung ke server (offline?)");
}

TEST(VernacularLanguage, FiveLanguagesByExactCode) {
    // Blanks around a code are trimmed but case counts, so " ind " is accepted and "IND" is not.
    // "jv" is what "jav" turns into, yet it is not accepted as input itself. Two and three letter
    // codes are thus not interchangeable throughout.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"id", "id"},  {"ind", "id"}, {" ind ", "id"}, {"IND", std::nullopt}, {"ms", "ms"},
        {"msa", "ms"}, {"zlm", "ms"}, {"en", "en"},    {"eng", "en"},         {"jav", "jv"},
        {"sun", "su"}, {"jv", std::nullopt}, {"", std::nullopt}, {"fra", std::nullopt},
    };
    for (const auto& [given, want] : cases) EXPECT_EQ(vernacular_language(given), want) << given;
}

// Names are compared without regard to case, and the first spelling wins even across languages:
// "harimau Sumatera" is dropped although it is marked as Malay and the first one as Indonesian.
// French is not among the languages kept, and entries with an empty, numeric or absent name are
// skipped. That leaves four names in the order of the answer.
TEST(VernacularCollect, OnePerSpellingWithItsSource) {
    const Json answer = Json::parse(R"({"results": [
      {"vernacularName": " Harimau sumatera ", "language": "ind", "source": "Catalogue of Life"},
      {"vernacularName": "harimau Sumatera", "language": "msa", "source": "x"},
      {"vernacularName": "Tiger", "language": "eng"},
      {"vernacularName": "Macan", "language": "jav", "source": "   "},
      {"vernacularName": "Maung", "language": "sun", "source": 12},
      {"vernacularName": "Tigre", "language": "fra"},
      {"vernacularName": "TIGER", "language": "IND"},
      {"vernacularName": "", "language": "ind"},
      {"vernacularName": 5, "language": "ind"},
      {"language": "ind"},
      "bukan objek"]})");
    auto got = vernacular_names_collect(9, answer);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].name, "Harimau sumatera");
    EXPECT_EQ(got[0].language, "id");
    EXPECT_EQ(got[0].source, "GBIF: Catalogue of Life");
    EXPECT_EQ(got[0].name_type, "vernacular");
    EXPECT_EQ(got[0].taxon_id, 9);
    EXPECT_EQ(got[1].name, "Tiger");
    // A source that is absent, blank or not a text leaves plain "GBIF", without a dangling colon.
    EXPECT_EQ(got[1].source, "GBIF");
    EXPECT_EQ(got[2].language, "jv");
    EXPECT_EQ(got[2].source, "GBIF");
    EXPECT_EQ(got[3].language, "su");
    EXPECT_EQ(got[3].source, "GBIF");
    // The collector itself never fails on these shapes, it returns no names. Reporting a malformed
    // answer is left to vernacular_names_fetch, as the end of the next test shows.
    for (const char* odd : {R"({"results": "x"})", "[]", "null", "{}"})
        EXPECT_TRUE(vernacular_names_collect(9, Json::parse(odd)).empty()) << odd;
}

// The result is the number of names added, not the number received. The second call therefore
// gives 0 for the same two names, and it skips the match request because the first call stored the
// key.
TEST_F(WikiVernacularTest, VernacularNamesAreAddedOnceAndTheKeyStored) {
    const int64_t id = add_taxon(p.connection, {"Panthera tigris"});
    web.json("/api.gbif.org/v1/species/match?name=Panthera%20tigris",
             R"({"usageKey": 5219416, "canonicalName": "Panthera tigris", "rank": "SPECIES", "status": "ACCEPTED",
                 "matchType": "EXACT"})");
    web.json("/api.gbif.org/v1/species/5219416", R"({"key": 5219416, "canonicalName": "Panthera tigris"})");
    web.json("/api.gbif.org/v1/species/5219416/synonyms?limit=100", R"({"results": []})");
    web.json("/api.gbif.org/v1/species/5219416/vernacularNames?limit=200", R"({"results": [
      {"vernacularName": "Harimau", "language": "ind"}, {"vernacularName": "Tiger", "language": "eng"}]})");
    auto first = vernacular_names_fetch(p.connection, id);
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_EQ(*first, 2);
    EXPECT_EQ(taxon_load(p.connection, id)->gbif_key, "5219416");
    web.clear_requests();
    auto second = vernacular_names_fetch(p.connection, id);
    ASSERT_TRUE(second) << second.error().text();
    EXPECT_EQ(*second, 0);
    EXPECT_EQ(web.count("/api.gbif.org/v1/species/match"), 0u);
    EXPECT_EQ(p.connection.query_int("SELECT COUNT(*) FROM alt_name WHERE taxon_id = " + std::to_string(id))->value_or(0), 2);

    // Here, unlike in gbif_taxon_key, a name without a match is an error, since there is no key to
    // fetch names with. A taxon id that does not exist gets a message of its own.
    const int64_t unknown = add_taxon(p.connection, {"Nihil nusquam"});
    web.json("/api.gbif.org/v1/species/match?name=Nihil%20nusquam", R"({"matchType": "NONE"})");
    auto none = vernacular_names_fetch(p.connection, unknown);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text(), "Nama ini tidak ditemukan di GBIF");
    auto missing = vernacular_names_fetch(p.connection, 99999);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "Entitas tidak ditemukan");

    // The stored key 42 leads straight to the names, so that address is the one that needs an
    // answer. A bare text is valid JSON of the wrong shape and must be reported with GBIF's name,
    // not taken as an empty list.
    const int64_t odd = add_taxon(p.connection, {"Felis catus"});
    set_taxon(p.connection, odd, "gbif_key = '42'");
    web.json("/api.gbif.org/v1/species/42/vernacularNames?limit=200", R"("teks")");
    auto malformed = vernacular_names_fetch(p.connection, odd);
    ASSERT_FALSE(malformed);
    EXPECT_NE(malformed.error().text().find("GBIF"), std::string::npos) << malformed.error().text();
}

}  // namespace
}  // namespace tk
