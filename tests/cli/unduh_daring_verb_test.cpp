// `tanakora unduh-daring` run as a user runs it, against stand-in services.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/project_folder.h"
#include "lib/json.h"
#include "support/fake_web.h"
#include "support/process.h"
#include "support/project_fixture.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

using namespace tk::testing;

// Every test gets its own temporary folder, fake web service and project. The command runs as a
// separate process, so a test sees only its exit code, its two output streams, the requests that
// reached the fake and the rows left in data.sqlite.
class UnduhDaringVerbTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto c = db_open(project / "data.sqlite");
        ASSERT_TRUE(c) << c.error().text();
        ASSERT_TRUE(c->exec("INSERT INTO taxon (scientific_name, rank, gbif_key) VALUES ('Varanus komodoensis', "
                            "'species', '2469986')"));
        // No photo candidate anywhere; two GBIF records, one of them twice.
        web.json("/api.inaturalist.org/v1/taxa", R"({"results": []})");
        web.json("/commons.wikimedia.org/w/api.php", R"({"batchcomplete": ""})");
        // The query string is spelled out in full, so this entry pins the licence filter as well
        // as the path. It answers the photo search with no results, which is why the tests expect
        // zero photos.
        web.json("/api.gbif.org/v1/occurrence/search?taxonKey=2469986&mediaType=StillImage&limit=60"
                 "&license=CC0_1_0&license=CC_BY_4_0&license=CC_BY_NC_4_0",
                 R"({"results": []})");
        // Key 11 comes twice and key 12 once, so three results must end as two stored occurrences.
        // With endOfRecords true, the page at offset 0 is the only one prepared.
        web.json("/api.gbif.org/v1/occurrence/search?taxonKey=2469986&hasCoordinate=true&hasGeospatialIssue=false"
                 "&occurrenceStatus=PRESENT&limit=300&offset=0&license=CC0_1_0&license=CC_BY_4_0"
                 "&license=CC_BY_NC_4_0",
                 R"({"endOfRecords": true, "results": [
                     {"key": 11, "decimalLatitude": -8.55, "decimalLongitude": 119.49},
                     {"key": 12, "decimalLatitude": -8.6, "decimalLongitude": 119.5},
                     {"key": 11, "decimalLatitude": -8.55, "decimalLongitude": 119.49}]})");
    }
    CliRun tanakora(const std::vector<std::string>& args) {
        // The variable sends the child process to the fake service instead of the real hosts.
        return run_tanakora(dir.path(), args, "", {{"TK_SERVICES_BASE", web.base()}});
    }
    int64_t occurrences() {
        // A new connection reads what the finished process left in the file. The fallback of -1
        // cannot be mistaken for a real count.
        auto c = db_open(project / "data.sqlite");
        return c->query_int("SELECT COUNT(*) FROM occurrence").value().value_or(-1);
    }

    TempDir dir;
    FakeWeb web;
    // The initializer uses dir, so dir has to stay declared above this member.
    std::filesystem::path project = make_empty_project(dir.path() / "uji.tanakora");
};

TEST_F(UnduhDaringVerbTest, FetchesForNamedTaxaAndWarnsOfUnknownNames) {
    // The stored name is written "Varanus komodoensis", so this spelling checks that case does not
    // matter in the lookup. The second name matches no taxon and must cost only a warning: the
    // exit code stays 0.
    auto r = tanakora({"unduh-daring", project.string(), "varanus KOMODOENSIS", "Nomen ignotum"});
    ASSERT_EQ(r.code, 0) << r.err;
    // Standard output carries the JSON line and nothing else; warnings and progress are looked for
    // on standard error.
    EXPECT_EQ(r.out, "{\"failed\":[],\"occurrences\":2,\"photos\":0}\n");
    EXPECT_NE(r.err.find("Tidak ditemukan: Nomen ignotum\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Unduh daring"), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with("\n"));
    EXPECT_EQ(occurrences(), 2);
    EXPECT_EQ(web.unmatched(), std::vector<std::string>{});

    // The same name twice and again later: nothing is stored twice.
    r = tanakora({"unduh-daring", project.string(), "Varanus komodoensis", "Varanus komodoensis"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The summary counts newly stored records, hence 0 here while the table still holds 2.
    EXPECT_EQ(r.out, "{\"failed\":[],\"occurrences\":0,\"photos\":0}\n");
    EXPECT_EQ(occurrences(), 2);
}

TEST_F(UnduhDaringVerbTest, OnlyUnknownNamesAndBadProjects) {
    auto r = tanakora({"unduh-daring", project.string(), "Nomen ignotum", "Alius"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "{\"failed\":[],\"occurrences\":0,\"photos\":0}\n");
    EXPECT_NE(r.err.find("Tidak ditemukan: Nomen ignotum\nTidak ditemukan: Alius\n"), std::string::npos) << r.err;
    // With no taxon found there is nothing to ask for, so the services must not be contacted.
    EXPECT_EQ(web.requests().size(), 0u);

    r = tanakora({"unduh-daring", (dir.path() / "bukan-proyek").string(), "Varanus komodoensis"});
    // A folder that is no project fails with 1, while wrong usage further down gives 2.
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("Galat: "), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());

    // A project folder and no name is a usage error.
    r = tanakora({"unduh-daring", project.string()});
    EXPECT_EQ(r.code, 2);
}

}  // namespace
}  // namespace tk
