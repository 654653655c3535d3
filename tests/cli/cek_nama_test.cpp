// `tanakora cek-nama` run as a user runs it, against stand-in services.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "db/project_folder.h"
#include "lib/json.h"
#include "lib/regex.h"
#include "services/name_services_fixture.h"
#include "support/build_paths.h"
#include "support/process.h"
#include "support/project_fixture.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace tk {
namespace {

using namespace tk::testing;

class CekNamaTest : public ::testing::Test {
protected:
    CliRun tanakora(const std::vector<std::string>& args, const std::string& services_base) {
        return run_tanakora(dir.path(), args, "", {{"TK_SERVICES_BASE", services_base}});
    }

    TempDir dir;
};

TEST_F(CekNamaTest, PrintsTheCheckAsIndentedJsonInFieldOrder) {
    FakeWeb web;
    record_powo_benjamina(web);
    // The name in two words, with its authorship: the automatic choice for
    // a plant (no kingdom) asks POWO for the name alone.
    auto r = tanakora({"cek-nama", "auto", "Ficus", "benjamina", "L."}, web.base());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_TRUE(r.out.ends_with("}\n"));
    // An order-keeping parse is needed here, since the key list below is compared in sequence; the
    // later tests read single fields and use the plain parse.
    auto parsed = json_parse_ordered(r.out);
    ASSERT_TRUE(parsed) << r.out;
    std::vector<std::string> keys;
    for (auto it = parsed->begin(); it != parsed->end(); ++it) keys.push_back(it.key());
    // The whole list is compared, so adding, dropping or moving a field fails this test.
    EXPECT_EQ(keys, (std::vector<std::string>{"taxonId", "query", "queryAuthorship", "source", "found", "matchedName",
                                              "matchedAuthorship", "status", "acceptedName", "acceptedAuthorship",
                                              "rank", "kingdom", "phylum", "class", "order", "family", "genus",
                                              "sourceId", "url", "ipniId", "synonyms", "distribution", "matchType",
                                              "differences", "verdict", "error"}));
    EXPECT_EQ((*parsed)["taxonId"], 0);
    // Three separate arguments went in: the words are joined, then "L." is split off as the
    // authorship and the first two remain as the query.
    EXPECT_EQ((*parsed)["query"], "Ficus benjamina");
    EXPECT_EQ((*parsed)["queryAuthorship"], "L.");
    EXPECT_EQ((*parsed)["source"], "POWO");
    EXPECT_EQ((*parsed)["found"], true);
    EXPECT_EQ((*parsed)["verdict"], "ok");
    EXPECT_EQ((*parsed)["synonyms"][0]["name"], "Ficus nitida");
    // Indentation is lost in parsing, so the raw text is searched for a line with two leading
    // spaces.
    EXPECT_NE(r.out.find("\n  \"query\": \"Ficus benjamina\",\n"), std::string::npos) << r.out;
    EXPECT_EQ(web.requests().front().target, kPowoSearchBenjamina);
    EXPECT_EQ(web.requests().front().headers["user-agent"], "Tanakora/0.2.0 (basis data biodiversitas)");
}

TEST_F(CekNamaTest, AFailingServiceIsReportedInsideTheResultAndInTheStatus) {
    FakeWeb web;
    // The body is valid JSON, so the failure can come only from the status 500.
    web.on("/api.gbif.org/v1/species/match?name=Panthera%20tigris", {500, "{}"});
    auto r = tanakora({"cek-nama", "gbif", "Panthera tigris"}, web.base());
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Galat: Layanan mengembalikan status 500 Internal Server Error\n");
    auto parsed = json_parse(r.out);
    ASSERT_TRUE(parsed) << r.out;
    // On failure the source stays as typed, "gbif", whereas the successful checks report a service
    // name such as "POWO" or "WoRMS".
    EXPECT_EQ((*parsed)["source"], "gbif");
    EXPECT_EQ((*parsed)["verdict"], "error");
    EXPECT_EQ((*parsed)["error"], "Layanan mengembalikan status 500 Internal Server Error");
}

TEST_F(CekNamaTest, WorksAgainstTheStandAloneStandInAndLogsItsRequests) {
    Json routes = Json::array();
    // One route gives its body as parsed JSON and the next as unparsed text.
    routes.push_back({{"target", kWormsMatchCervicornis}, {"body", json_parse(kWormsCervicornis).value()}});
    routes.push_back({{"target", "/www.marinespecies.org/rest/AphiaSynonymsByAphiaID/206989"},
                      {"body", kWormsCervicornisSynonyms}});
    write_file(dir.path() / "routes.json", json_dump(routes));
    const fs::path log = dir.path() / "requests.log";
    std::string base;
    {
        ChildProcess fake(tk::testing::fakeweb_exe(), {(dir.path() / "routes.json").string(), "--log", log.string()});
        base = fake.read_line();
        ASSERT_TRUE(base.starts_with("http://127.0.0.1:")) << base;
        auto r = tanakora({"cek-nama", "worms", "Acropora", "cervicornis"}, base);
        ASSERT_EQ(r.code, 0) << r.err;
        auto parsed = json_parse(r.out);
        ASSERT_TRUE(parsed) << r.out;
        EXPECT_EQ((*parsed)["source"], "WoRMS");
        EXPECT_EQ((*parsed)["sourceId"], "206989");
        EXPECT_EQ((*parsed)["synonyms"].size(), 2u);
        // The log is written within moments of the request.
        for (int i = 0; i < 100 && split_lines(read_file(log)).size() < 2; ++i) usleep(20000);
    }
    auto lines = split_lines(read_file(log));
    // This must stop the test on a mismatch, because the first line is indexed next.
    ASSERT_EQ(lines.size(), 2u);
    auto first = json_parse(lines[0]);
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)["method"], "GET");
    EXPECT_EQ((*first)["target"], kWormsMatchCervicornis);
    EXPECT_EQ((*first)["headers"]["accept"], "application/json");
}

TEST_F(CekNamaTest, AnEmptyNameIsRefusedAndTooFewArgumentsShowTheUsage) {
    FakeWeb web;
    // Blanks and an empty tag pass the argument count but leave no name, so the status is 1, while
    // a missing name below gives 2.
    auto empty = tanakora({"cek-nama", "auto", "  ", "<i></i>"}, web.base());
    EXPECT_EQ(empty.code, 1);
    EXPECT_EQ(empty.out, "");
    EXPECT_EQ(empty.err, "Galat: Nama ilmiah yang akan dicek kosong\n");
    // The refusal comes before any service is asked.
    EXPECT_TRUE(web.requests().empty());

    auto usage = tanakora({"cek-nama", "auto"}, web.base());
    EXPECT_EQ(usage.code, 2);
    EXPECT_NE(usage.err.find("cek-nama <sumber> \"<nama>\""), std::string::npos);
}

// `klasifikasi` shares the run of the desktop's classification fill.
TEST_F(CekNamaTest, KlasifikasiFillsEveryLiveTaxonAndPrintsItsCount) {
    FakeWeb web;
    // Only the genus Ficus gets an answer, so Shorea ends up in the notFound list.
    web.json("/api.gbif.org/v1/species/match?name=Ficus&rank=GENUS&strict=true&verbose=true",
             R"({"matchType": "EXACT", "kingdom": "Plantae", "family": "Moraceae", "genus": "Ficus"})");
    const auto folder = make_empty_project(dir.path() / "p.tanakora");
    {
        auto conn = db_open(folder / "data.sqlite").value();
        ASSERT_TRUE(conn.exec("INSERT INTO taxon(scientific_name, rank, genus) VALUES('Ficus elastica', 'species', "
                              "'Ficus'), ('Shorea leprosula', 'species', 'Shorea')"));
        // This deleted row shares the answered genus; if the run took it in, the report would
        // count 3 taxa instead of 2.
        ASSERT_TRUE(conn.exec("INSERT INTO taxon(scientific_name, rank, genus, deleted_at) "
                              "VALUES('Ficus lama', 'species', 'Ficus', datetime('now'))"));
    }
    auto r = tanakora({"klasifikasi", folder.string()}, web.base());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.err.ends_with("\n")) << r.err;
    // A pattern is used because the elapsed time varies; its anchors still fix everything else in
    // the output.
    auto shape = Regex::compile(R"re(^2 takson diproses dalam \d+\.\d dtk: )re"
                                R"re(\{"filled":1,"notFound":\["Shorea leprosula \(Shorea\)"\],"unchanged":0\}\n$)re");
    ASSERT_TRUE(shape);
    // A search that itself fails counts as no match.
    EXPECT_TRUE(shape->search(r.out).value_or(false)) << r.out;
    auto conn = db_open(folder / "data.sqlite").value();
    // One taxon was filled, yet three live rows carry the family, because the run also adds rows
    // for the higher ranks.
    EXPECT_EQ(conn.query_int("SELECT COUNT(*) FROM taxon WHERE family = 'Moraceae' AND deleted_at IS NULL")
                  .value()
                  .value_or(0),
              3);  // the species, its new genus, and the family's own row
}

}  // namespace
}  // namespace tk
