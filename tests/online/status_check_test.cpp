/*
 * Runs the conservation status check over taxa in a temporary project, with GBIF and the
 * downloadable status list played by a fake web. A run refreshes the list once per process, then
 * works through the taxa in chunks of eight, giving each its list statuses and asking GBIF about
 * species. Each test starts from a list dated 2020-01-01 and a cleared refresh flag. Results are
 * read from the returned JSON, the database, the progress updates and the number of requests,
 * which together show where a run stopped asking or ended.
 */
#include "online/status_check.h"

#include <gtest/gtest.h>

#include "status/status_fixture.h"
#include "support/fake_web.h"
#include "support/query_fixture.h"
#include "support/scoped_home.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

using namespace tk::testing;

struct RecordingSink : JobSink {
    std::vector<JobUpdate> got;
    void emit(const JobUpdate& u) override { got.push_back(u); }
};

// Host and path of the status list. A test that registers no answer for it makes the download
// fail, and the run carries on with the list it already has.
constexpr const char* kStatusTarget = "/data.tanakora.id/tanakora/status-konservasi.json";

class StatusCheckTest : public ::testing::Test {
protected:
    // The flag outlives a single test, so without the reset just the first run in the process
    // would try the download.
    void SetUp() override { status_data_refreshed_reset(); }

    // Sets the kingdom on each taxon, plants included, because match_target expects it in the
    // request. Without it the registered answers would not be found.
    int64_t taxon(const std::string& name, const std::string& rank = "species", const std::string& family = "") {
        const int64_t id = add_taxon(db(), {name, rank, family});
        set_taxon(db(), id, "kingdom = 'Animalia'");
        return id;
    }
    // The name is percent-encoded as in the real request: "Panthera tigris" becomes
    // "Panthera%20tigris".
    static std::string match_target(const std::string& name) {
        std::string encoded = percent_encode(name);
        return "/api.gbif.org/v1/species/match?name=" + encoded + "&kingdom=Animalia";
    }
    Result<OrderedJson> run(const std::vector<int64_t>& ids) { return status_check_run(db(), ids, ctx); }
    size_t gbif_requests() { return web.count("/api.gbif.org/"); }
    db::Connection& db() { return p.connection; }

    ScopedHome home;
    FakeWeb web;
    std::unique_ptr<ScopedHttpClient> route = web.route_here(800);
    ScopedStatusData data{status_loaded(status_doc("2020-01-01"))};
    TempDir dir;
    OpenProject p = make_project(dir);
    // Has to stand before ctx, whose initialiser takes it.
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    JobCtx ctx = job_ctx_new(kStatusCheckLabel, 3, sink);
};

TEST_F(StatusCheckTest, NineTaxaInTwoChunksCountListsAndCategories) {
    web.json(match_target("Panthera tigris"),
             R"({"matchType": "EXACT", "usageKey": 5219416, "rank": "SPECIES", "species": "Panthera tigris"})");
    web.json("/api.gbif.org/v1/species/5219416/iucnRedListCategory", R"({"code": "EN"})");
    // The ninth taxon falls into a second chunk. The four Ficus species in a row have no
    // registered answer, yet offline stays false and the ninth is still looked up, so such a reply
    // is not counted as an outage.
    std::vector<int64_t> ids{taxon("Panthera tigris"), taxon("Cairina scutulata"), taxon("Crocodylus porosus"),
                             taxon("Troides", "genus"), taxon("Ficus benjamina"), taxon("Ficus elastica"),
                             taxon("Ficus religiosa"), taxon("Ficus lyrata"), taxon("Nepenthes rafflesiana", "species")};
    auto got = run(ids);
    ASSERT_TRUE(got) << got.error().text();
    const auto& r = *got;
    EXPECT_EQ(r["checked"], 9);
    EXPECT_EQ(r["p106"], 3);
    EXPECT_EQ(r["cites"], 3);  // tigris, porosus and the genus Troides as a whole
    EXPECT_EQ(r["iucn"], 1);
    EXPECT_EQ(r["offline"], false);
    EXPECT_EQ(r["protected"], (OrderedJson{"Panthera tigris", "Cairina scutulata", "Nepenthes rafflesiana"}));
    EXPECT_EQ(r["data"]["versi"], "2020-01-01");
    EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM taxon_status").value(), 9);
    EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM taxon WHERE iucn_category = 'EN'").value(), 1);

    // The genus asks nothing; every species asks for its match once.
    EXPECT_EQ(web.count("/api.gbif.org/v1/species/match"), 8u);
    ASSERT_FALSE(sink->got.empty());
    // The total is 9 from the first update on; it is the length of the whole run, not of a chunk.
    for (const auto& u : sink->got) EXPECT_EQ(u.total, 9u);
    EXPECT_EQ(sink->got.back().done, 9u);
    EXPECT_EQ(sink->got.back().message, "Nepenthes rafflesiana");
}

// A list that names one taxon two hundred thousand times checks it once.
TEST_F(StatusCheckTest, ATaxonNamedManyTimesIsCheckedOnce) {
    const int64_t tiger = taxon("Panthera tigris");
    const int64_t fig = taxon("Ficus benjamina");
    // The list holds 199,999 entries for one taxon and a single one for the other. Checked and
    // total both come out as 2, so repeats are dropped before the progress total is set.
    std::vector<int64_t> ids(200000, tiger);
    ids[7] = fig;
    auto got = run(ids);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ((*got)["checked"], 2);
    EXPECT_EQ((*got)["protected"], (OrderedJson{"Panthera tigris"}));
    EXPECT_EQ(web.count("/api.gbif.org/v1/species/match"), 2u);
    ASSERT_FALSE(sink->got.empty());
    EXPECT_EQ(sink->got.back().done, 2u);
    EXPECT_EQ(sink->got.back().total, 2u);
}

TEST_F(StatusCheckTest, ThreeFailuresInARowStopTheLookups) {
    // Replies 503 to whatever has no answer of its own, which here includes the status list.
    web.otherwise({503, "{}"});
    std::vector<int64_t> ids;
    for (int i = 0; i < 8; ++i) ids.push_back(taxon(fmt::format("Ficus sp{}", i)));
    ids.push_back(taxon("Panthera tigris"));
    ids.push_back(taxon("Crocodylus porosus"));
    // The last taxon already has a category, and it must survive: a lookup that failed or was
    // skipped does not clear what is stored.
    set_taxon(db(), ids.back(), "iucn_category = 'LC'");
    auto got = run(ids);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ((*got)["offline"], true);
    EXPECT_EQ((*got)["iucn"], 0);
    // Only the first chunk asked; the rest still got their list statuses.
    EXPECT_EQ(web.count("/api.gbif.org/v1/species/match"), 8u);
    EXPECT_EQ((*got)["p106"], 1);
    EXPECT_EQ((*got)["cites"], 2);
    EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM taxon WHERE iucn_category = 'LC'").value(), 1);
}

TEST_F(StatusCheckTest, AnAnswerOrAHigherTaxonBetweenFailuresResetsTheCount) {
    web.otherwise({503, "{}"});
    web.json(match_target("Ficus ok"), R"({"matchType": "NONE"})");
    web.json(match_target("Ficus g"), R"({"matchType": "NONE"})");
    // The failures run a, b, then the genus resets the count; c, d, then an answer resets it; e, f
    // end the chunk. The count never passes 2. Seven species here and one in the second chunk make
    // the 8 requests.
    const std::vector<int64_t> first{taxon("Ficus a"), taxon("Ficus b"), taxon("Ficus", "genus"), taxon("Ficus c"),
                                     taxon("Ficus d"), taxon("Ficus ok"), taxon("Ficus e"), taxon("Ficus f")};
    std::vector<int64_t> ids = first;
    ids.push_back(taxon("Ficus g"));
    auto got = run(ids);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ((*got)["offline"], false);
    EXPECT_EQ(web.count("/api.gbif.org/v1/species/match"), 8u);  // the second chunk still asked
}

TEST_F(StatusCheckTest, EmptyListStillRefreshesTheDataOncePerProcess) {
    auto got = run({});
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(json_dump(*got),
              R"({"checked":0,"cites":0,"data":)" + json_dump(status_data_summary()) +
                  R"(,"iucn":0,"offline":false,"p106":0,"protected":[]})");
    EXPECT_EQ(web.count(kStatusTarget), 1u);  // failed (404), and that is ignored
    // The failed attempt counts as done, so a second run does not ask for the list again.
    ASSERT_TRUE(run({taxon("Panthera tigris")}));
    EXPECT_EQ(web.count(kStatusTarget), 1u);
    EXPECT_TRUE(status_data_refreshed());
}

TEST_F(StatusCheckTest, FirstRunTakesANewerDownloadedList) {
    web.json(kStatusTarget, status_doc("2024-04-04"));
    auto got = run({taxon("Panthera tigris")});
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ((*got)["data"]["versi"], "2024-04-04");
    EXPECT_EQ((*got)["data"]["asal"], "server");
    auto st = db().prepare("SELECT data_version FROM taxon_status").value();
    ASSERT_TRUE(st.step().value());
    // The row carries the new version, so the list was replaced before this taxon was checked.
    EXPECT_EQ(st.text(0).value(), "2024-04-04");
}

TEST_F(StatusCheckTest, MissingTaxonAndCancelEndTheRun) {
    const int64_t a = taxon("Panthera tigris");
    auto got = run({a, 999});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(), "Entitas tidak ditemukan");

    std::vector<int64_t> ids;
    for (int i = 0; i < 10; ++i) ids.push_back(taxon(fmt::format("Ficus t{}", i)));
    struct CancelAfter : JobSink {
        std::shared_ptr<std::atomic<bool>> flag;
        void emit(const JobUpdate& u) override {
            // Raises the flag at the first finished taxon, in the middle of the first chunk of
            // eight.
            if (u.done == 1) flag->store(true);
        }
    };
    auto cancel = std::make_shared<CancelAfter>();
    JobCtx c = job_ctx_new(kStatusCheckLabel, 4, cancel);
    // The flag is created along with the job context, so the sink can only be given it afterwards.
    cancel->flag = c.cancel;
    // Clears rows the failed run above may have left, so the count at the end belongs to this run
    // alone.
    sql(db(), "DELETE FROM taxon_status");
    got = status_check_run(db(), ids, c);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(),
              "Dibatalkan oleh pengguna. Sudah tersimpan sebelumnya: 8 takson diperiksa status konservasinya.");
    // The chunk under way was finished and kept; the next never began.
    EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM taxon_status").value(), 8);
}

}  // namespace
}  // namespace tk
