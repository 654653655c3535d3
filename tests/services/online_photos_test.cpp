/*
 * Checks the photo look-ups against iNaturalist, GBIF and Wikimedia Commons, together with the
 * licence, JSON and text helpers that support such look-ups. Plain TEST cases hand values straight
 * to the helpers. The fixture cases prepare answers on a fake web server, call a look-up with a
 * project's database connection and compare the candidates that come back, so an answer must be
 * prepared before the call that needs it. The larger answers mix usable entries with ones that
 * must be dropped, which lets one call exercise filters, numbering and fallbacks together.
 */
#include "services/online_photos.h"

#include <gtest/gtest.h>

#include "repo/taxon_reads.h"
#include "support/fake_web.h"
#include "support/query_fixture.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

using namespace tk::testing;

// An empty optional stands for a refused licence. The flag decides the non-commercial forms:
// "cc-by-nc" gives "CC BY-NC 4.0" with it and a refusal without it, whereas a no-derivatives text
// is refused even when the flag is set.
TEST(LicenseNormalize, DisplayFormsAndRefusals) {
    struct Case {
        const char* given;
        bool allow_nc;
        std::optional<std::string> want;
    };
    // Case, hyphens, underscores, spaces and whole licence links must lead to the same display
    // forms. A Creative Commons text without a version gets 4.0, as "cc-by" shows, and a single
    // given version is kept, so "cc_by_sa_2_0" becomes "CC BY-SA 2.0". The row that lists four
    // versions expects 2.0, which is neither the first nor the last of them.
    const Case cases[] = {
        {"cc0", false, "CC0 1.0"},
        {"CC0", true, "CC0 1.0"},
        {"pd", false, "CC0 1.0"},
        {"Public domain", false, "Domain Publik"},
        {"Public Domain Mark 1.0", false, "Domain Publik"},
        {"Public domain and CC0", false, "Domain Publik"},
        {"https://creativecommons.org/publicdomain/zero/1.0/", false, "CC0 1.0"},
        {"cc-by", false, "CC BY 4.0"},
        {"CC BY 4.0 International", false, "CC BY 4.0"},
        {"CC_BY_4_0", false, "CC BY 4.0"},
        {"http://creativecommons.org/licenses/by-sa/3.0/", false, "CC BY-SA 3.0"},
        {"CC BY-SA 2.5", false, "CC BY-SA 2.5"},
        {"cc_by_sa_2_0", false, "CC BY-SA 2.0"},
        {"CC-BY-SA-3.0,2.5,2.0,1.0", false, "CC BY-SA 2.0"},
        {"cc-by-nc", true, "CC BY-NC 4.0"},
        {"CC_BY_NC_4_0", true, "CC BY-NC 4.0"},
        {"cc-by-nc-sa", true, "CC BY-NC-SA 4.0"},
        // Refused: non-commercial unless allowed, no-derivatives, all rights
        // reserved, empty and unknown texts.
        {"cc-by-nc", false, std::nullopt},
        {"cc-by-nc-sa", false, std::nullopt},
        {"CC BY-ND 4.0", true, std::nullopt},
        {"cc-by-nc-nd", true, std::nullopt},
        {"All rights reserved", true, std::nullopt},
        {"all_rights_reserved", true, std::nullopt},
        {"", true, std::nullopt},
        {"   ", true, std::nullopt},
        {"GFDL", true, std::nullopt},
        {"copyright", true, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(license_normalize(c.given, c.allow_nc), c.want) << c.given << " nc=" << c.allow_nc;
}

TEST(JsonPointerString, TextsAsTheyAreOthersAsJsonMissingAsEmpty) {
    // The document holds one value of each JSON kind a pointer may land on. 12345678901 does not
    // fit in 32 bits, so it would come out altered if numbers were squeezed through a 32-bit int.
    const Json doc = Json::parse(R"({"a": {"b": "teks", "n": 12345678901, "f": true, "z": null,
        "arr": [1, {"x": "y"}], "o": {"k": 1}}, "we/ird": {"t~": "ok"}})");
    // In a JSON pointer "~1" stands for "/" and "~0" for "~", so "/we~1ird/t~0" reaches the key
    // "we/ird" and then "t~". The "-" names the place after the last array element, which holds no
    // value. Index 7 of a two-element array, a step into a text ("/a/b/c") and a pointer without
    // its leading slash read as empty too, instead of throwing.
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b", "teks"},     {"/a/n", "12345678901"}, {"/a/f", "true"},         {"/a/z", ""},
        {"/a/missing", ""},   {"/a/arr/1/x", "y"},     {"/a/arr/7", ""},          {"/a/arr/-", ""},
        {"/a/o", R"({"k":1})"}, {"/we~1ird/t~0", "ok"}, {"no-slash", ""},         {"/a/b/c", ""},
    };
    for (const auto& [pointer, want] : cases) EXPECT_EQ(json_pointer_string(doc, pointer), want) << pointer;
    // A document that is itself a text has no members to step into.
    EXPECT_EQ(json_pointer_string(Json("x"), "/a"), "");
}

TEST(CommonsTexts, FileNamesAndCleanedText) {
    // The "File:" prefix goes, even when doubled, and "/", "\" and ":" become "_", so that a title
    // can serve as one file name and not as a path.
    EXPECT_EQ(commons_file_name("File:A/B:C.jpg"), "A_B_C.jpg");
    EXPECT_EQ(commons_file_name("File:File:A/B.jpg"), "A_B.jpg");
    EXPECT_EQ(commons_file_name("Harimau\\x.png"), "Harimau_x.png");
    // Two paragraphs must not run together: a blank has to remain between "harimau" and "Sumatra"
    // once the tags are gone. Entities are decoded and the trailing blanks dropped.
    EXPECT_EQ(commons_text_clean("<p>Foto <b>harimau</b></p><p>Sumatra &amp; Jawa</p>  "), "Foto harimau Sumatra & Jawa");
    // commons_extmeta_value hands back the raw text with its markup, so cleaning is a separate
    // step. A number under "value", an entry that is not an object and a null in place of the
    // whole block each read as empty.
    const Json ext = Json::parse(R"({"Artist": {"value": "<a href='x'>Budi</a>"}, "Width": {"value": 5},
        "Bad": "flat"})");
    EXPECT_EQ(commons_extmeta_value(ext, "Artist"), "<a href='x'>Budi</a>");
    EXPECT_EQ(commons_extmeta_value(ext, "Width"), "");
    EXPECT_EQ(commons_extmeta_value(ext, "Bad"), "");
    EXPECT_EQ(commons_extmeta_value(Json(nullptr), "Artist"), "");
}

constexpr const char* kInatTaxa = "/api.inaturalist.org/v1/taxa?q=panthera%20tigris&per_page=10";
// This address and the next differ in photo_license alone: allowing non-commercial use adds
// cc-by-nc and cc-by-nc-sa to the list that is sent. The taxon_id in both is the one the name
// look-up has to pick from the taxa answer.
constexpr const char* kInatObsNc =
    "/api.inaturalist.org/v1/observations?taxon_id=41967&quality_grade=research&photos=true"
    "&photo_license=cc0,cc-by,cc-by-sa,cc-by-nc,cc-by-nc-sa&per_page=40&order_by=votes";
constexpr const char* kInatObs =
    "/api.inaturalist.org/v1/observations?taxon_id=41967&quality_grade=research&photos=true"
    "&photo_license=cc0,cc-by,cc-by-sa&per_page=40&order_by=votes";
// Of the five photos in observation 501, number 12 has no licence, 13 has no address and 14
// forbids derivatives, which leaves 11 and 15. The bare text between the observations must be
// passed over without ending the walk. With the three photos of 502 that makes five candidates, or
// four when non-commercial licences are not allowed.
constexpr const char* kInatObsAnswer = R"({"results": [
  {"id": 501, "place_guess": "Kerinci, Jambi", "observed_on": "2021-05-02",
   "user": {"name": "", "login": "budi_s"},
   "photos": [
     {"id": 11, "license_code": "cc-by-nc", "url": "https://inaturalist-open-data.s3.amazonaws.com/photos/11/square.jpg"},
     {"id": 12, "license_code": null, "url": "https://x/photos/12/square.jpg"},
     {"id": 13, "license_code": "cc0", "url": ""},
     {"id": 14, "license_code": "cc-by-nd", "url": "https://x/photos/14/square.jpg"},
     {"id": 15, "license_code": "cc0", "url": "https://x/photos/15/square.jpeg"}]},
  "not an observation",
  {"id": 502, "user": {"name": "Sari"}, "photos": [
     {"id": 21, "license_code": "cc-by", "url": "https://x/photos/21/square.png"},
     {"id": 22, "license_code": "cc-by-sa", "url": "https://x/photos/22/square.png"},
     {"id": 23, "license_code": "cc-by", "url": "https://x/photos/23/square.png"}]}]})";

// Members are built in declaration order and destroyed in reverse. So web must stand before route,
// whose initializer calls it, and dir before p, which is made from it; the project is then gone
// before its directory object.
class OnlinePhotosTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The subspecies stands first, so simply taking the first result would give 41968. The
        // look-up has to compare names to arrive at 41967.
        web.json(kInatTaxa, R"({"results": [{"id": 41968, "name": "Panthera tigris sumatrae"},
                                           {"id": 41967, "name": "Panthera Tigris"}]})");
    }
    FakeWeb web;
    std::unique_ptr<ScopedHttpClient> route = web.route_here();
    TempDir dir;
    OpenProject p = make_project(dir);
};

// The name is trimmed for the request and compared without regard to case: " panthera tigris "
// asks for "panthera%20tigris" and matches "Panthera Tigris". Candidates follow the order of the
// observations and, within each, the order of its photos.
TEST_F(OnlinePhotosTest, InatChoosesTheExactNameAndBuildsCreditedCandidates) {
    web.json(kInatObsNc, kInatObsAnswer);
    auto id = inat_taxon_id(p.connection, " panthera tigris ");
    ASSERT_TRUE(id) << id.error().text();
    EXPECT_EQ(*id, 41967);

    auto got = inat_photo_candidates(p.connection, "panthera tigris", true, 60);
    ASSERT_TRUE(got) << got.error().text();
    ASSERT_EQ(got->size(), 5u);
    const RemotePhoto& first = (*got)[0];
    EXPECT_EQ(first.source, "inat");
    EXPECT_EQ(first.id, "11");
    // The answer carries the "square" address. The size word in it is swapped for "medium" to get
    // the thumbnail and for "large" to get the full picture, and the medium one doubles as the
    // fallback.
    EXPECT_EQ(first.thumb_url, "https://inaturalist-open-data.s3.amazonaws.com/photos/11/medium.jpg");
    EXPECT_EQ(first.url, "https://inaturalist-open-data.s3.amazonaws.com/photos/11/large.jpg");
    EXPECT_EQ(first.fallback_url, first.thumb_url);
    EXPECT_EQ(first.page_url, "https://www.inaturalist.org/photos/11");
    EXPECT_EQ(first.license, "CC BY-NC 4.0");
    // The user's name is empty here, so the login takes its place. Observation 502 has a name,
    // "Sari", and that is used directly.
    EXPECT_EQ(first.artist, "budi_s");
    EXPECT_EQ(first.credit, "budi_s");
    // The taxon appears as the caller wrote it, in lower case. Place and date are added when the
    // observation has them; 502 has neither, and its description ends right after the number with
    // no stray comma or brackets.
    EXPECT_EQ(first.description, "panthera tigris — observasi iNaturalist #501, Kerinci, Jambi (2021-05-02)");
    EXPECT_EQ(first.file_name, "inat_11.jpg");
    EXPECT_EQ((*got)[1].id, "15");
    EXPECT_EQ((*got)[1].license, "CC0 1.0");
    EXPECT_EQ((*got)[2].description, "panthera tigris — observasi iNaturalist #502");
    EXPECT_EQ((*got)[2].artist, "Sari");
    EXPECT_EQ((*got)[3].license, "CC BY-SA 4.0");

    // The JSON form keeps its declared key order.
    EXPECT_EQ(json_dump(to_json(first)).substr(0, 32), R"({"source":"inat","id":"11","thum)");
}

// The limit counts accepted photos, not those looked at. Photos 11 to 14 are passed over, 15 and
// 21 fill the two places, and 22 and 23 are left out although their licences would do.
TEST_F(OnlinePhotosTest, InatStopsAtTheLimitAndSkipsNonCommercialWhenNotAllowed) {
    web.json(kInatObs, kInatObsAnswer);
    auto got = inat_photo_candidates(p.connection, "panthera tigris", false, 2);
    ASSERT_TRUE(got) << got.error().text();
    ASSERT_EQ(got->size(), 2u);
    EXPECT_EQ((*got)[0].id, "15");  // photo 11 is CC BY-NC although the service sent it
    EXPECT_EQ((*got)[1].id, "21");
}

TEST_F(OnlinePhotosTest, InatUnknownNamesAndMalformedAnswers) {
    // The prepared answers are, in order, an empty list, an object without "results", an id that
    // is not a whole number, a top-level array, a text that breaks off, and a 404. The id 1.5 must
    // not be cut down to 1, even though the name beside it matches.
    web.json("/api.inaturalist.org/v1/taxa?q=Nihil&per_page=10", R"({"results": []})");
    web.json("/api.inaturalist.org/v1/taxa?q=Nulla&per_page=10", R"({"total_results": 0})");
    web.json("/api.inaturalist.org/v1/taxa?q=Fractus&per_page=10", R"({"results": [{"id": 1.5, "name": "Fractus"}]})");
    web.json("/api.inaturalist.org/v1/taxa?q=Lista&per_page=10", R"([1, 2])");
    web.json("/api.inaturalist.org/v1/taxa?q=Rusak&per_page=10", R"({"results": [)");
    web.on("/api.inaturalist.org/v1/taxa?q=Hilang&per_page=10", FakeAnswer{.status = 404, .body = "{}"});
    // A taxon the service does not know is an ordinary outcome: the call succeeds with an empty
    // list, which callers can tell apart from a failure.
    for (const char* name : {"Nihil", "Nulla", "Fractus", "Hilang"}) {
        auto got = inat_photo_candidates(p.connection, name, true, 60);
        ASSERT_TRUE(got) << name << ": " << got.error().text();
        EXPECT_TRUE(got->empty()) << name;
    }
    // A top-level array is valid JSON but not the expected shape, so the error must name the
    // service. The broken text of the next call fails as JSON, and there some message is enough.
    auto listed = inat_photo_candidates(p.connection, "Lista", true, 60);
    ASSERT_FALSE(listed);
    EXPECT_NE(listed.error().text().find("iNaturalist"), std::string::npos) << listed.error().text();
    auto broken = inat_photo_candidates(p.connection, "Rusak", true, 60);
    ASSERT_FALSE(broken);
    EXPECT_FALSE(broken.error().text().empty());
    // Only the taxon look-ups were asked: nothing to search observations for.
    EXPECT_EQ(web.count("/api.inaturalist.org/v1/observations"), 0u);
}

// Here too the two addresses differ by the licence filter: allowing non-commercial use repeats the
// license parameter a third time, with CC_BY_NC_4_0.
constexpr const char* kGbifOccNc =
    "/api.gbif.org/v1/occurrence/search?taxonKey=5219416&mediaType=StillImage&limit=60"
    "&license=CC0_1_0&license=CC_BY_4_0&license=CC_BY_NC_4_0";
constexpr const char* kGbifOcc =
    "/api.gbif.org/v1/occurrence/search?taxonKey=5219416&mediaType=StillImage&limit=60"
    "&license=CC0_1_0&license=CC_BY_4_0";
// In occurrence 1001 the sound, the ftp address and the entries with a null or absent type must be
// dropped. Entry 6 shows that a licence on the medium beats the one on its occurrence: it is
// refused although the occurrence is CC BY. Occurrence 1002 has a text where the media list
// belongs and must not stop the walk from reaching 1003.
constexpr const char* kGbifOccAnswer = R"({"results": [
  {"key": 1001, "datasetName": "Koleksi MZB", "locality": "Way Kambas", "recordedBy": "Andi",
   "license": "http://creativecommons.org/licenses/by/4.0/legalcode",
   "media": [
     {"type": "Sound", "identifier": "https://a/sound.mp3"},
     {"type": "StillImage", "identifier": "https://a/1.jpg"},
     {"type": "StillImage", "identifier": "ftp://a/2.jpg", "license": "cc0"},
     {"type": "StillImage", "identifier": "https://a/3.jpg", "license": "http://creativecommons.org/licenses/by-nc/4.0/",
      "creator": "Rina", "rightsHolder": "Museum"},
     {"type": null, "identifier": "https://a/4.jpg"},
     {"identifier": "https://a/5.jpg"},
     {"type": "StillImage", "identifier": "https://a/6.jpg", "license": "All rights reserved"}]},
  {"key": 1002, "media": "none"},
  {"key": 1003, "license": "CC0_1_0", "media": [{"type": "StillImage", "identifier": "http://b/1.jpg",
   "rightsHolder": "Dewi"}]}]})";

// The second number of an id is the position in the media array, counted from 0 with dropped
// entries included. The sound at 0 makes the first picture "1001-1", and the ftp entry at 2 makes
// the next one "1001-3". An id therefore does not shift when the licence filter changes.
TEST_F(OnlinePhotosTest, GbifMediaWithLicencesCreditsAndNumbering) {
    web.json(kGbifOccNc, kGbifOccAnswer);
    auto got = gbif_photo_candidates(p.connection, "5219416", "Panthera tigris", true, 60);
    ASSERT_TRUE(got) << got.error().text();
    ASSERT_EQ(got->size(), 3u);
    const RemotePhoto& a = (*got)[0];
    EXPECT_EQ(a.source, "gbif");
    EXPECT_EQ(a.id, "1001-1");
    EXPECT_EQ(a.file_name, "gbif_1001_1.jpg");
    // MD5 of "https://a/1.jpg".
    EXPECT_EQ(a.thumb_url,
              "https://api.gbif.org/v1/image/cache/500x/occurrence/1001/media/6cbf80fdf77033949cc021541dd69e6a");
    EXPECT_EQ(a.url,
              "https://api.gbif.org/v1/image/cache/1200x/occurrence/1001/media/6cbf80fdf77033949cc021541dd69e6a");
    EXPECT_EQ(a.page_url, "https://www.gbif.org/occurrence/1001");
    // The two addresses above lead to GBIF's image cache, at widths 500 and 1200, and are built
    // from the occurrence key and the hash. The publisher's own address stays available as the
    // fallback.
    EXPECT_EQ(a.fallback_url, "https://a/1.jpg");
    EXPECT_EQ(a.license, "CC BY 4.0");  // the occurrence's licence
    EXPECT_EQ(a.artist, "Andi");        // no creator, no rights holder: the recorder
    EXPECT_EQ(a.credit, "Koleksi MZB"); // and the dataset
    EXPECT_EQ(a.description, "Panthera tigris — okurensi GBIF #1001, Way Kambas");
    const RemotePhoto& b = (*got)[1];
    EXPECT_EQ(b.id, "1001-3");
    EXPECT_EQ(b.license, "CC BY-NC 4.0");
    // Andi recorded this occurrence as well, but a creator on the medium comes first for the
    // artist, and a rights holder comes before the dataset name for the credit.
    EXPECT_EQ(b.artist, "Rina");
    EXPECT_EQ(b.credit, "Museum");
    const RemotePhoto& c = (*got)[2];
    EXPECT_EQ(c.id, "1003-0");
    EXPECT_EQ(c.license, "CC0 1.0");
    // With no creator given, the rights holder serves as both artist and credit.
    EXPECT_EQ(c.artist, "Dewi");
    EXPECT_EQ(c.credit, "Dewi");
    EXPECT_EQ(c.description, "Panthera tigris — okurensi GBIF #1003");
}

TEST_F(OnlinePhotosTest, GbifWithoutNonCommercialAndMalformedAnswers) {
    web.json(kGbifOcc, kGbifOccAnswer);
    auto got = gbif_photo_candidates(p.connection, "5219416", "Panthera tigris", false, 60);
    ASSERT_TRUE(got) << got.error().text();
    // Picture 1001-3 is CC BY-NC and falls away here although the answer still contains it, so the
    // filter works on the answer too and not just through the request. The remaining ids are the
    // same as before.
    ASSERT_EQ(got->size(), 2u);
    EXPECT_EQ((*got)[0].id, "1001-1");
    EXPECT_EQ((*got)[1].id, "1003-0");

    // A bare text parses as JSON, so this failure has to come from checking the shape of the
    // answer, and the message must name GBIF. The status 500 below fails before any shape matters.
    web.json("/api.gbif.org/v1/occurrence/search?taxonKey=1&mediaType=StillImage&limit=60"
             "&license=CC0_1_0&license=CC_BY_4_0",
             R"("teks")");
    auto odd = gbif_photo_candidates(p.connection, "1", "X", false, 60);
    ASSERT_FALSE(odd);
    EXPECT_NE(odd.error().text().find("GBIF"), std::string::npos) << odd.error().text();
    web.on("/api.gbif.org/v1/occurrence/search?taxonKey=2&mediaType=StillImage&limit=60"
           "&license=CC0_1_0&license=CC_BY_4_0",
           FakeAnswer{.status = 500, .body = "oops", .content_type = "text/plain"});
    EXPECT_FALSE(gbif_photo_candidates(p.connection, "2", "X", false, 60));
}

TEST_F(OnlinePhotosTest, GbifKeyIsMatchedOnceAndStoredOnTheTaxon) {
    // The first taxon has an author and a kingdom, and both go into the match request: the author
    // is appended to the name, with brackets and comma percent-encoded. The second has neither, so
    // its request carries the bare name and no kingdom parameter.
    const int64_t id = add_taxon(p.connection, {"Panthera tigris", "species", "", std::nullopt, "(Linnaeus, 1758)"});
    set_taxon(p.connection, id, "kingdom = 'Animalia'");
    const int64_t unknown = add_taxon(p.connection, {"Nihil nusquam"});
    web.json("/api.gbif.org/v1/species/match?name=Panthera%20tigris%20%28Linnaeus%2C%201758%29&kingdom=Animalia",
             R"({"usageKey": 5219416, "canonicalName": "Panthera tigris", "rank": "SPECIES", "status": "ACCEPTED",
                 "matchType": "EXACT", "kingdom": "Animalia"})");
    web.json("/api.gbif.org/v1/species/5219416", R"({"key": 5219416, "canonicalName": "Panthera tigris"})");
    web.json("/api.gbif.org/v1/species/5219416/synonyms?limit=100", R"({"results": []})");
    web.json("/api.gbif.org/v1/species/match?name=Nihil%20nusquam", R"({"matchType": "NONE"})");

    auto taxon = taxon_load(p.connection, id);
    ASSERT_TRUE(taxon);
    auto key = gbif_taxon_key(p.connection, *taxon);
    ASSERT_TRUE(key) << key.error().text();
    EXPECT_EQ(*key, "5219416");
    // The key is written to the object passed in as well as to the database, so a caller can go on
    // using its loaded taxon without reading it again. The reload below checks the database side.
    EXPECT_EQ(taxon->gbif_key, "5219416");
    auto stored = taxon_load(p.connection, id);
    EXPECT_EQ(stored->gbif_key, "5219416");
    auto logged = p.connection.query_int("SELECT COUNT(*) FROM change_log WHERE action = 'ubah'");
    EXPECT_EQ(logged->value_or(0), 1);

    // The request list is emptied first so that the count covers the second call alone. That call
    // must answer from the stored key without asking GBIF.
    web.clear_requests();
    auto again = gbif_taxon_key(p.connection, *stored);
    EXPECT_EQ(again.value(), "5219416");
    EXPECT_EQ(web.count("/api.gbif.org/"), 0u);

    auto none = taxon_load(p.connection, unknown);
    auto missing = gbif_taxon_key(p.connection, *none);
    ASSERT_TRUE(missing) << missing.error().text();
    // Two layers are checked: the call itself succeeded, and the optional inside it is empty
    // because GBIF has no match. A name without a match is not an error at this level.
    EXPECT_FALSE(missing->has_value());
}

// The phrase is sent in quotes (%22) and restricted to bitmap files, and namespace 6 is the one
// for files. The limit of 30 is the number passed to commons_image_search below, and
// commons_photo_candidates has to ask for the same address.
constexpr const char* kCommonsTigris =
    "/commons.wikimedia.org/w/api.php?action=query&format=json&generator=search&gsrnamespace=6&gsrlimit=30"
    "&gsrsearch=%22Panthera%20tigris%22%20filetype%3Abitmap&prop=imageinfo&iiprop=url|extmetadata|size|mime"
    "&iiurlwidth=500";
// The pages come as an object keyed by page id, so the order of relevance lies in "index" and not
// in their position. Pages 14 to 17 must be dropped: GFDL, a non-commercial licence, an SVG
// despite its CC0, and a page without imageinfo. The width on page 18 is 2^63, one more than a
// signed 64-bit integer can hold.
constexpr const char* kCommonsAnswer = R"({"query": {"pages": {
  "11": {"title": "File:Harimau.jpg", "index": 1, "imageinfo": [{"mime": "image/jpeg", "width": 800, "height": 600,
    "url": "https://upload.wikimedia.org/h.jpg", "thumburl": "https://upload.wikimedia.org/t/500px-h.jpg",
    "descriptionurl": "https://commons.wikimedia.org/wiki/File:Harimau.jpg",
    "extmetadata": {"LicenseShortName": {"value": "CC BY-SA 4.0"}, "ImageDescription": {"value": "Kucing besar"}}}]},
  "12": {"title": "File:Panthera_tigris_01.jpg", "index": 0, "imageinfo": [{"mime": "image/jpeg",
    "width": 4000, "height": 3000,
    "url": "https://upload.wikimedia.org/wikipedia/commons/a/ab/Panthera_tigris_01.jpg?x=1",
    "thumburl": "https://upload.wikimedia.org/wikipedia/commons/thumb/a/ab/Panthera_tigris_01.jpg/500px-Panthera_tigris_01.jpg",
    "descriptionurl": "https://commons.wikimedia.org/wiki/File:Panthera_tigris_01.jpg",
    "extmetadata": {"LicenseShortName": {"value": "CC BY-SA 3.0"},
      "Artist": {"value": "<a href=\"//commons.wikimedia.org/wiki/User:Budi\">Budi</a>"},
      "Credit": {"value": "<span>Karya sendiri</span>"},
      "ImageDescription": {"value": "<p>Harimau sumatra</p>"}}}]},
  "13": {"title": "File:Panthera tigris PD.png", "index": 2, "imageinfo": [{"mime": "image/png", "width": 1000,
    "height": "besar", "url": "https://upload.wikimedia.org/p.png?y", "thumburl": "https://upload.wikimedia.org/500px-p.png",
    "descriptionurl": "d", "extmetadata": {"LicenseShortName": {"value": "PD-US"}}}]},
  "14": {"title": "File:Panthera tigris gfdl.jpg", "index": 3, "imageinfo": [{"mime": "image/jpeg",
    "extmetadata": {"LicenseShortName": {"value": "GFDL"}}}]},
  "15": {"title": "File:Panthera tigris nc.jpg", "index": 4, "imageinfo": [{"mime": "image/jpeg",
    "extmetadata": {"LicenseShortName": {"value": "CC BY-NC 2.0"}}}]},
  "16": {"title": "File:Panthera tigris.svg", "index": 5, "imageinfo": [{"mime": "image/svg+xml",
    "extmetadata": {"LicenseShortName": {"value": "CC0"}}}]},
  "17": {"title": "File:Panthera tigris tanpa info.jpg", "index": 6},
  "18": {"title": "File:Panthera tigris cc0.jpg", "imageinfo": [{"mime": "image/jpeg", "width": 9223372036854775808,
    "url": "https://upload.wikimedia.org/c.jpg", "extmetadata": {"LicenseShortName": {"value": "CC0"}}}]}}}})";

// Four of the eight pages remain. Artist, credit and description arrive as HTML and come out as
// plain text, while a size that is not a usable number, such as "besar", becomes 0 without costing
// the page its place.
TEST_F(OnlinePhotosTest, CommonsSearchRanksFiltersAndCleans) {
    web.json(kCommonsTigris, kCommonsAnswer);
    auto got = commons_image_search(p.connection, "Panthera tigris", 30);
    ASSERT_TRUE(got) << got.error().text();
    std::vector<std::string> titles;
    for (const auto& c : *got) titles.push_back(c.title);
    // By the search's index (a page without one counts as 0, after the
    // page ranked 0 since the sort is stable over the answer's order).
    EXPECT_EQ(titles, (std::vector<std::string>{"File:Panthera_tigris_01.jpg", "File:Panthera tigris cc0.jpg",
                                                "File:Harimau.jpg", "File:Panthera tigris PD.png"}));
    const CommonsImage& top = (*got)[0];
    EXPECT_EQ(top.license, "CC BY-SA 3.0");
    EXPECT_EQ(top.artist, "Budi");
    EXPECT_EQ(top.credit, "Karya sendiri");
    EXPECT_EQ(top.description, "Harimau sumatra");
    EXPECT_EQ(top.width, 4000);
    EXPECT_EQ(top.height, 3000);
    EXPECT_EQ((*got)[1].width, 0);  // out of the signed range
    EXPECT_EQ((*got)[3].height, 0);
    EXPECT_EQ((*got)[3].license, "PD-US");
}

// Underscores in a title count as blanks when it is compared with the taxon, so
// "File:Panthera_tigris_01.jpg" qualifies. For that 4000-pixel picture the 500px in the thumbnail
// address is replaced by 1280px, and the original without its "?x=1" becomes the fallback.
TEST_F(OnlinePhotosTest, CommonsCandidatesNameTheTaxonAndPickTheRendering) {
    web.json(kCommonsTigris, kCommonsAnswer);
    auto got = commons_photo_candidates(p.connection, "Panthera tigris", false);
    ASSERT_TRUE(got) << got.error().text();
    ASSERT_EQ(got->size(), 3u);  // File:Harimau.jpg does not name the taxon
    const RemotePhoto& big = (*got)[0];
    EXPECT_EQ(big.source, "commons");
    EXPECT_EQ(big.id, "File:Panthera_tigris_01.jpg");
    EXPECT_EQ(big.url,
              "https://upload.wikimedia.org/wikipedia/commons/thumb/a/ab/Panthera_tigris_01.jpg/1280px-Panthera_tigris_01.jpg");
    EXPECT_EQ(big.fallback_url, "https://upload.wikimedia.org/wikipedia/commons/a/ab/Panthera_tigris_01.jpg");
    EXPECT_EQ(big.license, "CC BY-SA 3.0");
    EXPECT_EQ(big.artist, "Budi");
    // The page's own credit, "Karya sendiri", says nothing about who made the picture, and the
    // candidate carries the artist instead.
    EXPECT_EQ(big.credit, "Budi");
    EXPECT_EQ(big.file_name, "Panthera_tigris_01.jpg");
    const RemotePhoto& pd = (*got)[2];
    // This picture is 1000 pixels wide, less than the 1280px rendering, so the original is used
    // directly. Its query part is removed, and there is no second address to fall back on.
    EXPECT_EQ(pd.url, "https://upload.wikimedia.org/p.png");
    EXPECT_EQ(pd.fallback_url, "");
    EXPECT_EQ(pd.license, "PD-US");  // not a form the filter knows: kept as Commons gives it
    EXPECT_EQ(pd.file_name, "Panthera tigris PD.png");
}

TEST_F(OnlinePhotosTest, CommonsEmptyAndMalformedAnswers) {
    // The names used below are single plain words, so they can be placed between the two halves
    // without any encoding. The limit in the address is 24 because that is what these calls pass.
    const std::string base =
        "/commons.wikimedia.org/w/api.php?action=query&format=json&generator=search&gsrnamespace=6&gsrlimit=24"
        "&gsrsearch=%22";
    const std::string tail = "%22%20filetype%3Abitmap&prop=imageinfo&iiprop=url|extmetadata|size|mime&iiurlwidth=500";
    web.json(base + "Nihil" + tail, R"({"batchcomplete": ""})");
    web.json(base + "Datar" + tail, R"({"query": {"pages": [1, 2]}})");
    web.json(base + "Larik" + tail, R"([])");
    web.json(base + "Rusak" + tail, "<html>bukan json</html>");
    // An answer without "query" is how a search with no hits looks here, and a list in place of
    // the pages object is treated the same way: success with nothing found.
    for (const char* name : {"Nihil", "Datar"}) {
        auto got = commons_image_search(p.connection, name, 24);
        ASSERT_TRUE(got) << name << ": " << got.error().text();
        EXPECT_TRUE(got->empty()) << name;
    }
    auto listed = commons_image_search(p.connection, "Larik", 24);
    ASSERT_FALSE(listed);
    EXPECT_NE(listed.error().text().find("Wikimedia Commons"), std::string::npos) << listed.error().text();
    EXPECT_FALSE(commons_image_search(p.connection, "Rusak", 24));
    // This confirms that the prepared addresses were the ones asked for. Otherwise the failures
    // above might come from a mistyped address and not from the malformed bodies.
    EXPECT_TRUE(web.unmatched().empty());
}

// Reading is lenient about absent and unknown keys but strict about types: "x" is ignored, while a
// number under "artist" is refused with an error that names the key. An array in place of the
// object is refused as well.
TEST(RemotePhotoJson, MissingKeysReadEmptyWrongTypesAreRefused) {
    auto empty = remote_photo_from_json(Json::object());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->url, "");
    auto some = remote_photo_from_json(Json::parse(R"({"url": "https://a/b.jpg", "fileName": "b.jpg", "x": 1})"));
    ASSERT_TRUE(some);
    EXPECT_EQ(some->url, "https://a/b.jpg");
    EXPECT_EQ(some->file_name, "b.jpg");
    auto wrong = remote_photo_from_json(Json::parse(R"({"artist": 5})"));
    ASSERT_FALSE(wrong);
    EXPECT_NE(wrong.error().text().find("artist"), std::string::npos);
    EXPECT_FALSE(remote_photo_from_json(Json::parse("[]")));

    // What the dialog sends back is what it was given, key for key.
    const RemotePhoto full{"gbif", "7", "t", "u", "p", "CC BY 4.0", "A", "C", "D", "f.jpg", "fb"};
    const std::string text = json_dump(to_json(full));
    EXPECT_EQ(text, R"({"source":"gbif","id":"7","thumbUrl":"t","url":"u","pageUrl":"p","license":"CC BY 4.0",)"
                    R"("artist":"A","credit":"C","description":"D","fileName":"f.jpg","fallbackUrl":"fb"})");
    auto back = remote_photo_from_json(Json::parse(text));
    ASSERT_TRUE(back);
    EXPECT_EQ(json_dump(to_json(*back)), text);
}

}  // namespace
}  // namespace tk
