/*
 * Runs the name-checking and classification commands as text lines, with the outside name services
 * replaced by a local fake web server. A check or fill answers with a job id first and delivers
 * its outcome in a later "event job" line, which `final_event` picks out. The results of a check
 * are then handed back to the apply or add commands, and the tables are read to see what was
 * written. The last test shows that bad arguments and a missing project are refused without a job
 * starting.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "services/name_services_fixture.h"
#include "support/ipc_project.h"

namespace tk {
namespace {

using namespace tk::testing;

class NameCommands : public IpcProjectTest {
protected:
    void SetUp() override {
        // The recorded replies are loaded and the server's address is put into the environment
        // before any command line runs, so lookups find the fake web.
        record_gbif_elastica(web);
        env["TK_SERVICES_BASE"] = web.base();
        create_project(false);
        exec("INSERT INTO taxon(id, scientific_name, rank, genus) VALUES(1, 'Ficus elastica', 'species', 'Ficus'), "
             "(2, 'Ficus ignota', 'species', 'Ficus')");
    }

    // The final "job" event among the output lines.
    static Json final_event(const std::vector<std::string>& lines) {
        // Progress events share the same prefix, so only one with `finished` true counts. The
        // prefix is 10 characters long, which is where the JSON begins. Without such an event the
        // test fails and a null value is returned.
        for (const auto& l : lines) {
            if (!l.starts_with("event job ")) continue;
            Json e = Json::parse(l.substr(10));
            if (e["finished"] == true) return e;
        }
        ADD_FAILURE() << "no final job event";
        return Json();
    }

    FakeWeb web;
};

TEST_F(NameCommands, ACheckRunsAsAJobAndItsResultsCanBeApplied) {
    auto lines = call(R"(names_check {"taxonIds": [2, 1], "source": "gbif"})"
                      "\n");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "ok 1");
    Json done = final_event(lines);
    ASSERT_EQ(done["error"], nullptr) << done.dump();
    EXPECT_EQ(done["label"], "Cek nama ilmiah");
    const Json& results = done["result"];
    ASSERT_EQ(results.size(), 2u);
    // Results come in the order of the ids asked for, 2 and then 1, not in table order.
    EXPECT_EQ(results[0]["taxonId"], 2);
    EXPECT_EQ(results[0]["verdict"], "notfound");
    EXPECT_EQ(results[1]["taxonId"], 1);
    EXPECT_EQ(results[1]["verdict"], "update");
    // The check itself already stores a status on the taxon, before anything is applied.
    EXPECT_EQ(num("SELECT COUNT(*) FROM taxon WHERE name_check_status = 'changed' AND id = 1"), 1);

    const std::string apply = fmt::format(
        R"(names_apply {{"results": {}, "options": {{"rename": true, "fixAuthorship": true, "addSynonyms": true,
           "fillClassification": true, "overwriteClassification": false}}}})",
        results.dump());
    // The raw string above contains a line break, but a command ends at its newline, so the breaks
    // are removed. Those inside the JSON values are escaped by `dump` and are not affected.
    std::string one_line = apply;
    std::erase(one_line, '\n');
    EXPECT_EQ(call1(one_line), 2);
    EXPECT_EQ(num("SELECT COUNT(*) FROM taxon WHERE id = 1 AND authorship = 'Roxb. ex Hornem.' AND "
                  "family = 'Moraceae'"),
              1);
    EXPECT_EQ(num("SELECT COUNT(*) FROM alt_name WHERE taxon_id = 1 AND name_type = 'synonym'"), 2);

    // The pasted list: a new name is added, a known one is not.
    auto text = call(R"(names_check_text {"names": ["Ficus elastica", "  ", "Ficus elastica"], "source": "gbif"})" "\n");
    Json checked = final_event(text);
    // Three names give two results: the blank one is dropped, while the repeated name is kept.
    ASSERT_EQ(checked["result"].size(), 2u);
    EXPECT_EQ(checked["result"][0]["taxonId"], 1);
    // Turns a known result into a new name by clearing its taxon id. The other result still
    // carries id 1, so only one of the two is added.
    Json fresh = checked["result"][0];
    fresh["taxonId"] = 0;
    fresh["acceptedName"] = "Ficus elastica var. baru";
    EXPECT_EQ(call1(fmt::format(R"(names_add_new {{"results": [{}, {}]}})", fresh.dump(),
                                checked["result"][1].dump())),
              1);
    EXPECT_EQ(num("SELECT COUNT(*) FROM taxon WHERE scientific_name = 'Ficus elastica var. baru'"), 1);
}

TEST_F(NameCommands, ClassifyFillIsAJobOverTheGivenTaxa) {
    // Supplies the genus-level match. Both species then count as filled, including the one for
    // which the name check in the test above finds nothing.
    web.json("/api.gbif.org/v1/species/match?name=Ficus&rank=GENUS&strict=true&verbose=true",
             R"({"matchType": "EXACT", "kingdom": "Plantae", "family": "Moraceae", "genus": "Ficus"})");
    auto lines = call(R"(classify_fill {"taxonIds": [1, 2], "overwrite": false})" "\n");
    Json done = final_event(lines);
    EXPECT_EQ(done["label"], "Lengkapi klasifikasi");
    EXPECT_EQ(done["result"], Json::parse(R"({"filled": 2, "notFound": [], "unchanged": 0})")) << done.dump();
    // Each species must also have been given a parent, not just the family text.
    EXPECT_EQ(num("SELECT COUNT(*) FROM taxon WHERE rank = 'species' AND family = 'Moraceae' AND parent_id IS NOT NULL"), 2);
    // The genus was created under the new family.
    EXPECT_EQ(num("SELECT COUNT(*) FROM taxon g JOIN taxon f ON g.parent_id = f.id WHERE g.rank = 'genus' AND "
                  "g.scientific_name = 'Ficus' AND f.rank = 'family' AND f.scientific_name = 'Moraceae'"), 1);
}

TEST_F(NameCommands, BadArgumentsStartNothing) {
    struct Case {
        const char* line;
        const char* answer_start;
    } cases[] = {
        {R"(classify_fill {"taxonIds": [1]})", "err command classify_fill missing required key overwrite"},
        {R"(classify_fill {"taxonIds": [1], "overwrite": "ya"})", "err invalid args `overwrite`"},
        {R"(names_check {"taxonIds": "1", "source": "gbif"})", "err invalid args `taxonIds`"},
        {R"(names_check_text {"names": [1], "source": "gbif"})", "err invalid args `names`"},
        // An unknown source is refused before any row is asked, instead of
        // every row reading as offline.
        {R"(names_check {"taxonIds": [1], "source": "bing"})",
         "err invalid args `source` for command `names_check`: Sumber cek nama \"bing\" tidak dikenal; "
         "pilih auto, powo, gbif, worms atau col"},
        {R"(names_check_text {"names": ["Ficus"], "source": "GBIF"})",
         "err invalid args `source` for command `names_check_text`: Sumber cek nama \"GBIF\" tidak dikenal"},
        {R"(names_apply {"results": [{"taxonId": "satu"}], "options": {}})", "err invalid args `results`"},
        {R"(names_apply {"results": [], "options": 5})", "err invalid args `options`"},
        {R"(names_add_new {"results": {}})", "err invalid args `results`"},
    };
    std::string input;
    // All bad lines go through one run and must give exactly one output line each, in order. A job
    // that had started would add event lines and break the count.
    for (const auto& c : cases) input += std::string(c.line) + "\n";
    auto out = call(input);
    ASSERT_EQ(out.size(), std::size(cases));
    for (size_t i = 0; i < out.size(); ++i) EXPECT_TRUE(out[i].starts_with(cases[i].answer_start)) << out[i];

    // Run without an open project. The arguments are valid, and even empty lists are refused.
    auto closed = run(R"(names_check {"taxonIds": [1], "source": "auto"})" "\n"
                      R"(names_apply {"results": [], "options": {}})" "\n"
                      R"(classify_fill {"taxonIds": [], "overwrite": false})" "\n");
    EXPECT_EQ(closed, std::vector<std::string>(3, "err Belum ada proyek yang dibuka"));
}

}  // namespace
}  // namespace tk
