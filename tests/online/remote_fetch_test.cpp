/*
 * Runs the job that brings occurrence records and photos from GBIF and iNaturalist into a project,
 * against prepared answers instead of the network. A test registers its answers, calls run(), and
 * then looks at the stored rows, the requests made, the pauses taken and the updates sent. The
 * expectations describe a job that gathers all pages of one source for one taxon before storing
 * any of its records. A broken source is noted under "failed" and the run goes on, while a missing
 * taxon or a cancel ends it and keeps what earlier taxa brought. The last tests need no project
 * and cover option decoding and the mapping of single records.
 */
#include "online/remote_fetch.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "support/fake_web.h"
#include "support/media_files.h"
#include "support/query_fixture.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

using namespace tk::testing;
namespace fs = std::filesystem;

// The license part of a GBIF request: kLic is expected while allow_nc is false, kLicNc once it is
// true.
constexpr const char* kLic = "&license=CC0_1_0&license=CC_BY_4_0";
constexpr const char* kLicNc = "&license=CC0_1_0&license=CC_BY_4_0&license=CC_BY_NC_4_0";

// The request the job is expected to send, with the host as the first part of the path, the way
// the fake web is addressed. The offset moves in steps of the limit, 0, 300, 600, and the country
// is added only when one is given.
std::string gbif_target(const std::string& key, int offset, const std::string& licenses = kLicNc,
                        const std::string& country = "") {
    return fmt::format(
        "/api.gbif.org/v1/occurrence/search?taxonKey={}&hasCoordinate=true&hasGeospatialIssue=false"
        "&occurrenceStatus=PRESENT&limit=300&offset={}{}{}",
        key, offset, licenses, country.empty() ? "" : "&country=" + country);
}

// Pages start at 1 and hold 200, so a total of 250 means two of them. The nc argument has to agree
// with allow_nc in the options, since it changes the license list.
std::string inat_target(int64_t id, int page, bool nc = true) {
    return fmt::format(
        "/api.inaturalist.org/v1/observations?taxon_id={}&quality_grade=research&geo=true&geoprivacy=open"
        "&taxon_geoprivacy=open&license={}&per_page=200&page={}",
        id, nc ? "cc0,cc-by,cc-by-sa,cc-by-nc,cc-by-nc-sa" : "cc0,cc-by,cc-by-sa", page);
}

// A GBIF page of records with keys first..first+n-1.
std::string gbif_page(int64_t first, int n, bool end) {
    // All records sit at the same place and differ only in their key, so a test that stores
    // hundreds of them also shows that equal coordinates do not make a duplicate.
    Json results = Json::array();
    for (int i = 0; i < n; ++i)
        results.push_back({{"key", first + i}, {"decimalLatitude", -6.5}, {"decimalLongitude", 106.8},
                           {"basisOfRecord", "PRESERVED_SPECIMEN"}});
    return Json{{"results", results}, {"endOfRecords", end}}.dump();
}

// Keeps the updates of a run so that a test can look at their messages and totals afterwards.
struct RecordingSink : JobSink {
    std::vector<JobUpdate> got;
    void emit(const JobUpdate& u) override { got.push_back(u); }
};

// Fixture with an open project, three taxa and a fake web. The order of the members matters,
// because they are initialised as declared: route is made from web, p from dir, and ctx from sink.
class RemoteFetchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Tests address these by index: taxa[0] is the tiger, taxa[1] the Rafflesia, taxa[2] the
        // Komodo dragon.
        for (const char* name : {"Panthera tigris", "Rafflesia arnoldii", "Varanus komodoensis"})
            taxa.push_back(add_taxon(db(), {name}));
        // With a gbif_key stored, the job goes straight to the occurrence search and needs no
        // species lookup.
        set_taxon(db(), taxa[0], "gbif_key = '100'");
        set_taxon(db(), taxa[1], "gbif_key = '200'");
        set_taxon(db(), taxa[2], "gbif_key = '300'");
        // iNaturalist knows only the Komodo dragon here, as id 9. For the other two the lookup
        // finds nothing, which gives no records and no entry under "failed".
        web.json("/api.inaturalist.org/v1/taxa?q=Varanus%20komodoensis&per_page=10",
                 R"({"results": [{"id": 9, "name": "Varanus komodoensis"}]})");
        web.json("/api.inaturalist.org/v1/taxa?q=Panthera%20tigris&per_page=10", R"({"results": []})");
        web.json("/api.inaturalist.org/v1/taxa?q=Rafflesia%20arnoldii&per_page=10", R"({"results": []})");
    }
    db::Connection& db() { return p.connection; }
    // The last argument takes the place of the real wait: it notes the length in milliseconds and
    // then calls on_pause if one is set. Tests therefore lose no time and can act in the middle of
    // a pause.
    Result<OrderedJson> run(const std::vector<int64_t>& ids, const RemoteFetchOpts& o) {
        return remote_fetch_run(p, ids, o, ctx, [this](std::chrono::milliseconds d) {
            pauses.push_back(d.count());
            if (on_pause) on_pause();
        });
    }
    // A result without a value reads as -1, which no COUNT can give, so it cannot pass for zero
    // rows.
    int64_t count(const std::string& sql) { return db().query_int(sql).value().value_or(-1); }
    int64_t occ_of(int64_t taxon) { return count(fmt::format("SELECT COUNT(*) FROM occurrence WHERE taxon_id = {}", taxon)); }

    FakeWeb web;
    std::unique_ptr<ScopedHttpClient> route = web.route_here();
    TempDir dir;
    OpenProject p = make_project(dir);
    std::vector<int64_t> taxa;
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    JobCtx ctx = job_ctx_new(kRemoteFetchLabel, 1, sink);
    std::vector<int64_t> pauses;
    std::function<void()> on_pause;
};

TEST_F(RemoteFetchTest, ThreeTaxaPagedAndNothingStoredTwice) {
    // Tiger: 500 wanted, two full pages, the first 500 kept.
    web.json(gbif_target("100", 0), gbif_page(1, 300, false));
    // This page does not claim to be the last, but 600 records cover the 500 wanted, so no third
    // page is asked for.
    web.json(gbif_target("100", 300), gbif_page(301, 300, false));
    // Rafflesia: one page, endOfRecords true; one record without both
    // coordinates and a key given twice.
    web.json(gbif_target("200", 0),
             R"({"endOfRecords": true, "results": [
                 {"key": 7001, "decimalLatitude": 1.5, "decimalLongitude": 101.2},
                 {"key": 7002, "decimalLatitude": 1.5},
                 {"key": 7003, "decimalLatitude": "1.5", "decimalLongitude": 101.2},
                 {"key": 7001, "decimalLatitude": 1.5, "decimalLongitude": 101.2}]})");
    // Komodo: no GBIF records, two iNaturalist pages (250 in all); an obscured
    // one and one without a location are never stored.
    web.json(gbif_target("300", 0), R"({"endOfRecords": true, "results": []})");
    // The total of 250 against 200 per page is what leads to the second request; the page itself
    // holds only three records.
    web.json(inat_target(9, 1), R"({"total_results": 250, "results": [
                 {"id": 1, "location": "-8.55, 119.49", "observed_on": "2024-05-01", "user": {"login": "ana"}},
                 {"id": 2, "location": "-8.5,119.4", "obscured": true},
                 {"id": 3, "location": ""}]})");
    // The unreadable x is passed over and the two numbers after it make the pair, so id 4 is
    // stored.
    web.json(inat_target(9, 2), R"({"total_results": 250, "results": [{"id": 4, "location": "x, -8.6, 119.5"}]})");

    RemoteFetchOpts o;
    o.occ_sources = {"gbif", "inat"};
    o.occ_max = 500;
    o.allow_nc = true;
    auto r = run(taxa, o);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ((*r)["photos"], 0);
    // The tiger gives 500 of its 600. Rafflesia gives one: 7002 has no longitude, 7003 has its
    // latitude as text, and 7001 counts once. The Komodo dragon gives ids 1 and 4.
    EXPECT_EQ((*r)["occurrences"], 500 + 1 + 2);
    EXPECT_EQ((*r)["failed"], OrderedJson::array()) << r->dump();
    EXPECT_EQ(occ_of(taxa[0]), 500);
    EXPECT_EQ(occ_of(taxa[1]), 1);
    EXPECT_EQ(occ_of(taxa[2]), 2);
    EXPECT_EQ(web.count("/api.gbif.org/v1/occurrence/search?taxonKey=100&"), 2u);
    EXPECT_EQ(web.count("/api.gbif.org/v1/occurrence/search?taxonKey=200&"), 1u);
    EXPECT_EQ(pauses, std::vector<int64_t>{1100});  // between the two iNaturalist pages only
    // The cut falls inside the second page: keys 301 to 500 of it are stored, 501 and later are
    // not.
    EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM occurrence WHERE taxon_id = {} AND source = 'GBIF:500'", taxa[0])), 1);
    EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM occurrence WHERE taxon_id = {} AND source = 'GBIF:501'", taxa[0])), 0);
    // Each request found a prepared answer, so the job asked for nothing beyond the addresses set
    // up here.
    EXPECT_EQ(web.unmatched(), std::vector<std::string>{});
    // One progress report per taxon, named.
    ASSERT_GE(sink->got.size(), 1u);
    EXPECT_EQ(sink->got[0].message, "Panthera tigris");

    // Again, from the cache: nothing new.
    web.clear_requests();
    auto again = run(taxa, o);
    ASSERT_TRUE(again) << again.error().text();
    // Two things are shown together: no search request means the answers came from the cache, and
    // the unchanged 503 means that records already stored are recognised.
    EXPECT_EQ((*again)["occurrences"], 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM occurrence"), 503);
    EXPECT_EQ(web.count("/api.gbif.org/v1/occurrence/search"), 0u);
}

TEST_F(RemoteFetchTest, SmallLimitsAndEmptyRuns) {
    web.json(gbif_target("100", 0, kLic), gbif_page(1, 3, false));
    RemoteFetchOpts o;
    o.occ_sources = {"anything"};  // any key but "inat" means GBIF
    o.occ_max = 0;                 // counts as 1
    auto r = run({taxa[0]}, o);
    ASSERT_TRUE(r) << r.error().text();
    // Three records are offered and more are announced, but the limit of 1 keeps one and ends the
    // paging.
    EXPECT_EQ((*r)["occurrences"], 1);
    EXPECT_EQ(web.count("/api.gbif.org/"), 1u);

    auto none = run({}, o);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->dump(), R"({"failed":[],"occurrences":0,"photos":0})");

    // A taxon without a GBIF key that GBIF does not know: no records, no entry.
    const int64_t unknown = add_taxon(db(), {"Nomen ignotum"});
    web.json("/api.gbif.org/v1/species/match", R"({"matchType": "NONE"})");
    auto nokey = run({unknown}, o);
    ASSERT_TRUE(nokey) << nokey.error().text();
    EXPECT_EQ((*nokey)["failed"], OrderedJson::array());
}

// A taxon named two hundred thousand times in the list is fetched for once.
TEST_F(RemoteFetchTest, ATaxonNamedManyTimesIsFetchedOnce) {
    web.json(gbif_target("100", 0, kLic), gbif_page(1, 3, true));
    RemoteFetchOpts o;
    o.occ_sources = {"gbif"};
    o.occ_max = 10;
    auto r = run(std::vector<int64_t>(200000, taxa[0]), o);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ((*r)["occurrences"], 3);
    EXPECT_EQ(web.count("/api.gbif.org/"), 1u);
    ASSERT_FALSE(sink->got.empty());
    // The total counts different taxa and not the 200000 entries of the list.
    EXPECT_EQ(sink->got.back().total, 1u);
}

TEST_F(RemoteFetchTest, BrokenAnswersAreNotedPerSourceAndTheRunGoesOn) {
    struct Case {
        const char* what;
        FakeAnswer third_page;
        const char* expected_part;
    };
    // The first two cases fix only the taxon and source in front of the message. The third also
    // expects the job's own wording, since [1, 2] is valid JSON and must be refused for its shape.
    const Case cases[] = {
        {"server error", {500, "{}"}, "Panthera tigris (okurensi gbif): "},
        {"not JSON", {200, "<html>busy</html>"}, "Panthera tigris (okurensi gbif): "},
        {"JSON but no object", {200, "[1, 2]"}, "bukan objek JSON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own project and fake web, because records stored in one case would
        // otherwise count in the next.
        TempDir d;
        OpenProject fresh = make_project(d);
        const int64_t tiger = add_taxon(fresh.connection, {"Panthera tigris"});
        const int64_t other = add_taxon(fresh.connection, {"Rafflesia arnoldii"});
        set_taxon(fresh.connection, tiger, "gbif_key = '100'");
        set_taxon(fresh.connection, other, "gbif_key = '200'");
        FakeWeb w;
        auto routed = w.route_here();
        w.json(gbif_target("100", 0, kLic), gbif_page(1, 300, false));
        w.json(gbif_target("100", 300, kLic), gbif_page(301, 300, false));
        w.on(gbif_target("100", 600, kLic), c.third_page);
        w.json(gbif_target("200", 0, kLic), gbif_page(9000, 2, true));
        RemoteFetchOpts o;
        o.occ_sources = {"gbif"};
        // 5000 wanted at 300 a page takes the job past its two good pages to offset 600, where the
        // broken answer waits.
        o.occ_max = 5000;
        auto r = remote_fetch_run(fresh, {tiger, other}, o, ctx, [](auto) {});
        ASSERT_TRUE(r) << r.error().text();
        ASSERT_EQ((*r)["failed"].size(), 1u) << r->dump();
        const std::string entry = (*r)["failed"][0];
        EXPECT_TRUE(entry.starts_with("Panthera tigris (okurensi gbif): ")) << entry;
        EXPECT_NE(entry.find(c.expected_part), std::string::npos) << entry;
        // The 2 belong to the other taxon. The 600 tiger records of the good pages are dropped
        // along with the broken third, so a source stores its whole haul for a taxon or none of
        // it.
        EXPECT_EQ((*r)["occurrences"], 2);
        EXPECT_EQ(fresh.connection.query_int(fmt::format("SELECT COUNT(*) FROM occurrence WHERE taxon_id={}", tiger))
                      .value(),
                  0);
    }
}

// The unknown id stands between two good ones, so a single run shows both sides: the 2 records
// before it stay, and the taxon after it is never asked for.
TEST_F(RemoteFetchTest, AMissingTaxonEndsTheRunKeepingEarlierWork) {
    web.json(gbif_target("100", 0, kLic), gbif_page(1, 2, true));
    RemoteFetchOpts o;
    o.occ_sources = {"gbif"};
    o.occ_max = 10;
    auto r = run({taxa[0], 999999, taxa[1]}, o);
    ASSERT_FALSE(r);
    EXPECT_EQ(occ_of(taxa[0]), 2);
    EXPECT_EQ(web.count("/api.gbif.org/v1/occurrence/search?taxonKey=200"), 0u);
}

TEST_F(RemoteFetchTest, CancelStopsAtTheNextCheckpoint) {
    // Set before the start: nothing is asked.
    ctx.cancel->store(true);
    RemoteFetchOpts o;
    o.occ_sources = {"gbif"};
    auto r = run(taxa, o);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Dibatalkan oleh pengguna");
    EXPECT_EQ(web.requests().size(), 0u);

    // Set during the pause between iNaturalist pages: no page is asked for
    // after it, nothing that source brought is stored, and the next source
    // is never asked.
    ctx.cancel->store(false);
    // One record against 2 wanted, with a total of 400, leaves the job unfinished after the first
    // page, so it has to enter the pause where the cancel is set.
    web.json(inat_target(9, 1), R"({"total_results": 400, "results": [{"id": 1, "location": "-8.5,119.4"}]})");
    web.json(inat_target(9, 2), R"({"total_results": 400, "results": [{"id": 2, "location": "-8.6,119.5"}]})");
    on_pause = [this] { ctx.cancel->store(true); };
    // gbif stands second, so a missing GBIF request proves that the cancel also ended the list of
    // sources.
    o.occ_sources = {"inat", "gbif"};
    o.occ_max = 2;
    o.allow_nc = true;
    r = run({taxa[2]}, o);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Dibatalkan oleh pengguna");
    // The record of the first page was gathered but not stored, which is why the message above
    // names no stored count.
    EXPECT_EQ(occ_of(taxa[2]), 0);
    EXPECT_EQ(web.count(inat_target(9, 2)), 0u);
    EXPECT_EQ(web.count("/api.gbif.org/v1/occurrence/search"), 0u);
}

// Each taxon's records are stored as they come: a cancel after some are
// in keeps them and says how many, not that nothing happened.
TEST_F(RemoteFetchTest, ACancelAfterSomeRecordsSaysHowManyWereStored) {
    web.json(gbif_target("100", 0, kLic), gbif_page(1, 2, true));
    // A held answer keeps the job waiting inside the second taxon's request until release_held()
    // is called.
    web.on(gbif_target("200", 0, kLic), FakeAnswer{.body = gbif_page(3, 2, true), .held = true});
    RemoteFetchOpts o;
    o.occ_sources = {"gbif"};
    o.occ_max = 10;
    // Starts as a failure, so a job that never assigned its result could not look like a success.
    // The thread writes r, and it is read only after join().
    Result<OrderedJson> r = fail("");
    std::thread job([&] { r = run(taxa, o); });
    // Once the second taxon's request has arrived, the first taxon is already stored, so the
    // cancel cannot come too early.
    ASSERT_TRUE(web.wait_for_requests("/api.gbif.org/v1/occurrence/search?taxonKey=200", 1));
    ctx.cancel->store(true);  // while the second taxon's records are held
    // The held answer is released only after this line, so the job must end without ever receiving
    // it.
    job.join();
    web.release_held();

    ASSERT_FALSE(r);
    // The 2 are the first taxon's records; what the second one was still waiting for is not
    // counted.
    EXPECT_EQ(r.error().text(), "Dibatalkan oleh pengguna. Sudah tersimpan sebelumnya: 2 okurensi.");
    EXPECT_EQ(occ_of(taxa[0]), 2);
    EXPECT_EQ(occ_of(taxa[1]), 0);
    EXPECT_EQ(web.count("/api.gbif.org/v1/occurrence/search?taxonKey=300"), 0u);
}

TEST_F(RemoteFetchTest, CountryIsTwoLettersAndNarrowsGbifOnly) {
    web.json(gbif_target("300", 0, kLicNc, "ID"), gbif_page(1, 1, true));
    web.json(inat_target(9, 1), R"({"total_results": 1, "results": [{"id": 5, "location": "-8.5,119.4"}]})");
    RemoteFetchOpts o;
    o.occ_sources = {"gbif", "inat"};
    o.country = "ID";
    o.occ_max = 10;
    o.allow_nc = true;
    auto r = run({taxa[2]}, o);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ((*r)["occurrences"], 2) << r->dump();
    // Both sources ran in one job: the GBIF address prepared above carries the country, and no
    // iNaturalist observation request may.
    for (const auto& req : web.requests())
        if (req.path.starts_with("/api.inaturalist.org/v1/observations"))
            EXPECT_EQ(req.query.find("country"), std::string::npos);

    // Anything but two ASCII letters is refused before a request is made,
    // whoever built the options.
    for (const char* bad : {"IDN", "I", "I&", "1D", "\xc3\x89S", "ID&x=1"}) {
        // The form is checked by bytes: \xc3\x89 is a single letter in UTF-8 but two bytes outside
        // ASCII. I& has the right length and still fails, because & would split the query.
        SCOPED_TRACE(bad);
        web.clear_requests();
        RemoteFetchOpts b = o;
        b.country = bad;
        auto refused = run({taxa[2]}, b);
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().text().find("Kode negara"), std::string::npos);
        EXPECT_EQ(web.requests().size(), 0u);
    }
}

// Makes a real JPEG of 24 by 16 pixels and serves its bytes. The seed goes into both the picture
// and the file name, so each address with its own seed gets its own image; fmt prints the uint8_t
// as a number, as in src-11.jpg.
FakeAnswer image_answer(const TempDir& dir, uint8_t seed) {
    const fs::path f = dir / fmt::format("src-{}.jpg", seed);
    make_jpeg(f, 24, 16, seed);
    FakeAnswer a;
    a.body = read_file(f);
    a.content_type = "image/jpeg";
    return a;
}

// One observation holding all the photos, with ids from 500 upwards and a license that the photo
// request allows.
std::string inat_photos_page(const std::vector<std::string>& urls) {
    Json photos = Json::array();
    for (size_t i = 0; i < urls.size(); ++i)
        photos.push_back({{"id", 500 + i}, {"url", urls[i]}, {"license_code", "cc-by"}});
    return Json{{"results", Json::array({Json{{"id", 42}, {"user", {{"login", "ana"}}}, {"photos", photos}}})}}.dump();
}

TEST_F(RemoteFetchTest, PhotosFillUpToTheWantedNumberAcrossSources) {
    TempDir sources;
    // Two image links already (one of them on a topic of the taxon) and a
    // document that does not count.
    sql(db(), "INSERT INTO media (file_path, original_name, media_type) VALUES ('a.jpg', 'a.jpg', 'image'), "
              "('b.jpg', 'b.jpg', 'image'), ('c.pdf', 'c.pdf', 'document')");
    const int64_t topic = add_topic(db(), "Deskripsi");
    // The ids 1, 2 and 3 rest on the media table being empty before the INSERT above.
    sql(db(), fmt::format("INSERT INTO media_link (media_id, taxon_id, topic_id, sort_order) VALUES "
                          "(1, {0}, NULL, 0), (2, {0}, {1}, 0), (3, {0}, NULL, 1)",
                          taxa[2], topic));
    // iNaturalist offers five; four are wanted, one of them fails.
    web.json("/api.inaturalist.org/v1/observations?taxon_id=9&quality_grade=research&photos=true"
             "&photo_license=cc0,cc-by,cc-by-sa&per_page=40&order_by=votes",
             inat_photos_page({"https://img.example.org/1/square.jpg", "https://img.example.org/2/square.jpg",
                               "https://img.example.org/gone/square.jpg", "https://img.example.org/3/square.jpg",
                               "https://img.example.org/4/square.jpg"}));
    // The page lists square.jpg but the answers are for large.jpg, because the job swaps the size
    // in the link. The gone photo has no answer and is the one that fails.
    for (int i = 1; i <= 4; ++i) web.on(fmt::format("/img.example.org/{}/large.jpg", i), image_answer(sources, i));
    // GBIF then gives the one still missing, of two it offers.
    web.json("/api.gbif.org/v1/occurrence/search?taxonKey=300&mediaType=StillImage&limit=60" + std::string(kLic),
             R"({"results": [
                 {"key": 61, "license": "CC_BY_4_0", "media": [{"type": "StillImage", "identifier": "https://img.example.org/g1.jpg"}]},
                 {"key": 62, "license": "CC_BY_4_0", "media": [{"type": "StillImage", "identifier": "https://img.example.org/g2.jpg"}]}]})");
    web.on("/img.example.org/g1.jpg", image_answer(sources, 11));
    web.on("/img.example.org/g2.jpg", image_answer(sources, 12));

    RemoteFetchOpts o;
    o.photo_sources = {"inat", "gbif"};
    o.photos_per_taxon = 6;
    auto r = run({taxa[2]}, o);
    ASSERT_TRUE(r) << r.error().text();
    // 6 wanted less 2 present leaves 4. Only the first four iNaturalist candidates are tried, and
    // with gone failing they give 3. Its fifth photo is not used as a substitute; g1 from GBIF
    // fills the last place.
    EXPECT_EQ((*r)["photos"], 4) << r->dump();
    ASSERT_EQ((*r)["failed"].size(), 1u) << r->dump();
    EXPECT_TRUE(std::string((*r)["failed"][0]).starts_with("Varanus komodoensis (inat): ")) << r->dump();
    EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM media_link l JOIN media m ON m.id = l.media_id "
                                "WHERE l.taxon_id = {} AND m.media_type = 'image'", taxa[2])),
              6);
    EXPECT_EQ(web.count("/img.example.org/g2.jpg"), 0u);
    // Half a second after each candidate tried, saved or not.
    EXPECT_EQ(std::count(pauses.begin(), pauses.end(), 500), 5);

    // Full now: no photo source is asked at all; occurrences still run.
    web.clear_requests();
    web.json(gbif_target("300", 0, kLic), gbif_page(1, 1, true));
    o.occ_sources = {"gbif"};
    auto full = run({taxa[2]}, o);
    ASSERT_TRUE(full) << full.error().text();
    EXPECT_EQ((*full)["photos"], 0);
    EXPECT_EQ((*full)["occurrences"], 1);
    EXPECT_EQ(web.count("/api.inaturalist.org/"), 0u);
    // mediaType tells the photo request from the occurrence request, which goes to the same GBIF
    // address with the same taxonKey.
    EXPECT_EQ(web.count("/api.gbif.org/v1/occurrence/search?taxonKey=300&mediaType"), 0u);
}

TEST(RemoteFetchOptsTest, DecodingDefaultsAndRefusals) {
    // No key is required: those left out become empty lists, 0 and false.
    auto d = json_value_as<RemoteFetchOpts>(Json::object());
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->photo_sources.empty());
    EXPECT_EQ(d->photos_per_taxon, 0u);
    EXPECT_EQ(d->occ_max, 0u);
    EXPECT_FALSE(d->allow_nc);

    auto full = json_value_as<RemoteFetchOpts>(json_parse(R"({"photoSources": ["gbif", "inat"], "occSources": ["inat"],
        "country": "id", "photosPerTaxon": 6, "occMax": 300, "allowNc": true})").value());
    ASSERT_TRUE(full) << full.error().text();
    EXPECT_EQ(full->photo_sources, (std::vector<std::string>{"gbif", "inat"}));
    // Small letters are accepted and kept as given; decoding does not change the case.
    EXPECT_EQ(full->country, "id");
    EXPECT_EQ(full->photos_per_taxon, 6u);
    EXPECT_TRUE(full->allow_nc);

    // Each pair holds a refused text and the word its error must contain: the key at fault, or the
    // type's name when the value as a whole is not an object. Counts must be whole numbers and not
    // negative.
    const std::pair<const char*, const char*> bad[] = {
        {R"({"photosPerTaxon": -1})", "photosPerTaxon"},
        {R"({"occMax": 2.5})", "occMax"},
        {R"({"allowNc": "ya"})", "allowNc"},
        {R"({"photoSources": "inat"})", "photoSources"},
        {R"({"country": "IDN"})", "country"},
        {R"({"country": 62})", "country"},
        {R"([])", "RemoteFetchOpts"},
    };
    for (const auto& [text, key] : bad) {
        SCOPED_TRACE(text);
        auto r = json_value_as<RemoteFetchOpts>(json_parse(text).value());
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().text().find(key), std::string::npos) << r.error().text();
    }
}

TEST(RemoteFetchMapTest, GbifAndInaturalistFields) {
    auto g = gbif_occurrence_map(json_parse(R"({"key": 123, "decimalLatitude": -6.2, "decimalLongitude": 106.8,
        "basisOfRecord": "HUMAN_OBSERVATION", "eventDate": "2021-03-04T10:00:00", "locality": "Bogor",
        "stateProvince": "Jawa Barat", "countryCode": "ID", "recordedBy": "Sari", "institutionCode": "MZB",
        "datasetName": "Koleksi", "license": "http://creativecommons.org/licenses/by-nc/4.0/legalcode"})").value(), 5);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->taxon_id, 5);
    EXPECT_EQ(g->id, 0);
    EXPECT_EQ(g->source, "GBIF:123");
    EXPECT_EQ(g->catalog_number, "123");  // none given: the key
    EXPECT_EQ(g->basis_of_record, "HumanObservation");
    // The time after the T is cut off and only the date is kept.
    EXPECT_EQ(g->event_date, "2021-03-04");
    EXPECT_EQ(g->province, "Jawa Barat");
    // Institution, dataset and license are joined with a middle dot, and the license link is
    // turned into its short name and version.
    EXPECT_EQ(g->remarks, "MZB · Koleksi · CC BY-NC 4.0");
    // A missing longitude, or a value that is not an object, gives no record at all instead of a
    // partly filled one.
    EXPECT_FALSE(gbif_occurrence_map(json_parse(R"({"key": 1, "decimalLatitude": 1})").value(), 5));
    EXPECT_FALSE(gbif_occurrence_map(Json("teks"), 5));

    // Underscores split the words, and each keeps a capital first letter with the rest made small.
    // Empty parts vanish, so __A becomes A and an empty text stays empty.
    const std::pair<const char*, const char*> bases[] = {
        {"PRESERVED_SPECIMEN", "PreservedSpecimen"}, {"MATERIAL_SAMPLE", "MaterialSample"}, {"", ""},
        {"OCCURRENCE", "Occurrence"}, {"__A", "A"}};
    for (const auto& [in, out] : bases) EXPECT_EQ(gbif_basis_rewrite(in), out) << in;

    // Covers blanks around both numbers of the location, and an observer whose name is empty, so
    // that the login budi is used instead.
    auto i = inat_occurrence_map(json_parse(R"({"id": 77, "location": " -8.5 , 119.4 ", "observed_on": "2024-01-02",
        "place_guess": "Pulau Komodo", "user": {"name": "", "login": "budi"}, "license_code": "cc-by"})").value(), 3);
    ASSERT_TRUE(i);
    EXPECT_EQ(i->source, "iNaturalist:77");
    EXPECT_DOUBLE_EQ(*i->latitude, -8.5);
    EXPECT_DOUBLE_EQ(*i->longitude, 119.4);
    EXPECT_EQ(i->recorded_by, "budi");
    EXPECT_EQ(i->catalog_number, "77");
    EXPECT_EQ(i->remarks, "iNaturalist research grade · CC BY 4.0");
    auto nolic = inat_occurrence_map(json_parse(R"({"id": 8, "location": "1,2", "license_code": null})").value(), 3);
    ASSERT_TRUE(nolic);
    // The separator stays when the license is null, so the remark ends in it.
    EXPECT_EQ(nolic->remarks, "iNaturalist research grade · ");
    // Each of these gives no record: 1.5 is a single number, a,b holds none, the obscured one is
    // dropped although its numbers are readable, and the last has no location.
    for (const char* loc : {R"({"id": 1, "location": "1.5"})", R"({"id": 1, "location": "a,b"})",
                            R"({"id": 1, "location": "1,2", "obscured": true})", R"({"id": 1})"})
        EXPECT_FALSE(inat_occurrence_map(json_parse(loc).value(), 3)) << loc;
}

}  // namespace
}  // namespace tk
