// `tanakora status` run as a user runs it, against a stand-in GBIF.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/json.h"
#include "support/fake_web.h"
#include "support/process.h"
#include "support/project_fixture.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace tk {
namespace {

using namespace tk::testing;

// Runs the program against a local web server whose answers each test sets, so no result depends
// on the real services.
class StatusVerbTest : public ::testing::Test {
protected:
    // The environment variable sends the program's service requests to the fake server; its base
    // address is read anew for each run.
    CliRun tanakora(const std::vector<std::string>& args) {
        return run_tanakora(dir.path(), args, "", {{"TK_SERVICES_BASE", web.base()}});
    }

    // "{n} takson dicek dalam {s} dtk: {json}" split into n and the JSON.
    std::pair<int, Json> parse_line(const std::string& out) {
        const auto words_end = out.find(" takson dicek dalam ");
        const auto json_at = out.find(" dtk: ");
        EXPECT_NE(words_end, std::string::npos) << out;
        EXPECT_NE(json_at, std::string::npos) << out;
        EXPECT_TRUE(out.ends_with("}\n")) << out;
        // 20 is the length of " takson dicek dalam " and 6 that of " dtk: ", blanks included.
        // Changing either text means changing these numbers.
        const std::string seconds = out.substr(words_end + 20, json_at - words_end - 20);
        // For "0.4" the size is 3 and the point is at 1, which leaves 2: the point and one digit.
        EXPECT_EQ(seconds.size() - seconds.find('.'), 2u) << seconds;  // one decimal
        auto parsed = json_parse(out.substr(json_at + 6));
        EXPECT_TRUE(parsed) << out;
        return {std::stoi(out.substr(0, words_end)), parsed ? *parsed : Json()};
    }

    TempDir dir;
    FakeWeb web;
};

TEST_F(StatusVerbTest, ChecksEverySpeciesOfTheSampleProject) {
    // Only this species gets a match. Its usageKey reappears in the address of the second answer,
    // so the category is found only if the program carries the key over.
    web.json("/api.gbif.org/v1/species/match?name=Varanus%20komodoensis&kingdom=Animalia",
             R"({"matchType": "EXACT", "usageKey": 2469986, "rank": "SPECIES", "species": "Varanus komodoensis"})");
    web.json("/api.gbif.org/v1/species/2469986/iucnRedListCategory", R"({"code": "EN"})");
    const std::string place = (dir.path() / "contoh").string();
    ASSERT_EQ(tanakora({"contoh", place}).code, 0);
    auto r = tanakora({"status", place + ".tanakora"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The number in words and "checked" in the JSON must agree.
    auto [count, result] = parse_line(r.out);
    EXPECT_EQ(result["checked"], count);
    EXPECT_GT(count, 0);
    // Compact, keys in byte order, nested objects too.
    EXPECT_TRUE(r.out.find(R"(: {"checked":)") != std::string::npos) << r.out;
    EXPECT_NE(r.out.find(R"("data":{"asal":"bawaan","citesBerlaku":"21 April 2017","citesJumlah":16285,)"),
              std::string::npos)
        << r.out;
    const auto& prot = result["protected"];
    for (const char* name : {"Rafflesia arnoldii", "Varanus komodoensis", "Rhinoceros sondaicus"})
        EXPECT_NE(std::find(prot.begin(), prot.end(), name), prot.end()) << name;
    EXPECT_GE(result["cites"].get<int>(), 3);
    EXPECT_EQ(result["offline"], false);  // 404s are answers, not failures
    // One, because a single species was given a category above.
    EXPECT_EQ(result["iucn"], 1);
    // Progress went to standard error, labelled, and ended with a line feed.
    EXPECT_NE(r.err.find("\rStatus konservasi: "), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with("\n"));
}

TEST_F(StatusVerbTest, EmptyProjectAndBrokenProject) {
    const auto project = make_empty_project(dir.path() / "kosong.tanakora");
    // Every request would now fail with 503, yet an empty project has no species to ask about and
    // still ends with code 0.
    web.otherwise({503, "{}"});
    auto r = tanakora({"status", project.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    auto [count, result] = parse_line(r.out);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(result["checked"], 0);
    EXPECT_TRUE(result["protected"].empty());

    // A project that cannot be opened gives 1, while a missing argument gives 2.
    auto missing = tanakora({"status", (dir.path() / "tidak-ada").string()});
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(missing.err.starts_with("Galat: ")) << missing.err;
    EXPECT_EQ(tanakora({"status"}).code, 2);
}

}  // namespace
}  // namespace tk
