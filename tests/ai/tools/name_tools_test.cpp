// The assistant's name-check and classification tools run the real services
// against stand-in answers: statuses stored, results applied, ranks filled.
#include "services/name_services_fixture.h"
#include "tools_fixture.h"

namespace tk {
namespace {

using namespace tk::testing;

// Sets up three species for the name tools: one the recorded answers know, one they do not, and
// one already checked.
class NameTools : public ToolsTest {
protected:
    void SetUp() override {
        record_gbif_elastica(web);
        exec("INSERT INTO taxon(id, scientific_name, rank, genus) VALUES(1, 'Ficus elastica', 'species', 'Ficus'), "
             "(2, 'Ficus ignota', 'species', 'Ficus'), (3, 'Ficus lama', 'species', 'Ficus')");
        // A stored status takes this species out of the default selection, which covers only names
        // never checked.
        exec("UPDATE taxon SET name_check_status = 'valid' WHERE id = 3");
    }

    FakeWeb web;
    // Must be declared after the web, because members are built in this order and destroyed in
    // reverse. The routing therefore ends before the web it points to is gone.
    std::unique_ptr<ScopedHttpClient> scope = web.route_here();
};

// Follows one path through both tools: checking stores a status only, and applying then changes
// the taxa whose result differs.
TEST_F(NameTools, CheckRecordsStatusesAndApplyingChangesOnlyWhatDiffers) {
    Json out = run("cek_nama", Json{{"sumber", "gbif"}});
    // Without ids: the species never checked, in name order.
    EXPECT_EQ(out["dicek"], 2);
    EXPECT_EQ(out["belum_dicek_karena_batas"], 0);
    // Counts the results by verdict, and the counts add up to the number checked.
    EXPECT_EQ(out["ringkasan"], Json::parse(R"({"notfound": 1, "update": 1})"));
    ASSERT_EQ(out["hasil"].size(), 2u);
    EXPECT_EQ(out["hasil"][0]["entitas_id"], 1);
    EXPECT_EQ(out["hasil"][0]["author_diterima"], "Roxb. ex Hornem.");
    EXPECT_EQ(out["hasil"][0]["jumlah_sinonim_di_sumber"], 2);
    std::vector<std::string> keys;
    for (const auto& [k, v] : out["hasil"][0].items()) keys.push_back(k);
    // The exact set of keys, in sorted order. A new output key has to be added here.
    EXPECT_EQ(keys, (std::vector<std::string>{"author", "author_diterima", "entitas_id", "famili", "galat",
                                              "jumlah_sinonim_di_sumber", "nama", "nama_diterima", "perbedaan",
                                              "status_di_sumber", "sumber", "tautan", "verdict"}));
    EXPECT_EQ(out["hasil"][1]["verdict"], "notfound");
    // The stored status uses other words than the verdict: "update" is kept as "changed" and
    // "notfound" as "unknown".
    EXPECT_EQ(count("SELECT COUNT(*) FROM taxon WHERE id = 1 AND name_check_status = 'changed'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM taxon WHERE id = 2 AND name_check_status = 'unknown'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM taxon WHERE authorship <> ''"), 0);  // nothing renamed or fixed

    // Given ids are checked even if they have a status. Of these three the limit of 2 lets two
    // through, and the third is reported as left over.
    Json limited = run("cek_nama", Json{{"entitas_ids", {3, 1, 2}}, {"batas", 2}, {"sumber", "gbif"}});
    EXPECT_EQ(limited["dicek"], 2);
    EXPECT_EQ(limited["belum_dicek_karena_batas"], 1);

    Json applied = run("terapkan_cek_nama", Json{{"entitas_ids", {1, 2}}, {"sumber", "gbif"}});
    EXPECT_EQ(applied["diterapkan"], 1);
    EXPECT_EQ(applied["entitas"][0]["entitas_id"], 1);
    // A taxon with nothing to apply is listed with its verdict instead of failing the call.
    EXPECT_EQ(applied["tidak_berubah"], Json::parse(R"([{"entitas_id": 2, "verdict": "notfound"}])"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM taxon WHERE id = 1 AND authorship = 'Roxb. ex Hornem.' AND "
                    "family = 'Moraceae'"),
              1);
    // The same number that the check reported as synonyms at the source.
    EXPECT_EQ(count("SELECT COUNT(*) FROM alt_name WHERE taxon_id = 1 AND name_type = 'synonym'"), 2);
    // Applying again adds no second copy of the synonyms.
    run("terapkan_cek_nama", Json{{"entitas_ids", {1}}, {"sumber", "gbif"}});
    EXPECT_EQ(count("SELECT COUNT(*) FROM alt_name WHERE taxon_id = 1 AND name_type = 'synonym'"), 2);
}

TEST_F(NameTools, ClassificationFillAnswersTheRunsResult) {
    // A single answer for the genus serves both species, since they share it.
    web.json("/api.gbif.org/v1/species/match?name=Ficus&rank=GENUS&strict=true&verbose=true",
             R"({"matchType": "EXACT", "kingdom": "Plantae", "family": "Moraceae", "genus": "Ficus"})");
    Json out = run("lengkapi_klasifikasi", Json{{"entitas_ids", {1, 2}}});
    EXPECT_EQ(out, Json::parse(R"({"filled": 2, "notFound": [], "unchanged": 0})")) << last_text;
    // A parent id shows that the species were linked into the tree, not just given a kingdom.
    EXPECT_EQ(count("SELECT COUNT(*) FROM taxon WHERE id IN (1, 2) AND kingdom = 'Plantae' AND parent_id > 0"), 2);

    // Without ids every live taxon is taken: the new genus and family too.
    Json all = run("lengkapi_klasifikasi");
    // Three species from the setup plus the genus and the family the first call created make 5.
    // Each taxon falls under exactly one of the three results.
    EXPECT_EQ(all["filled"].get<int>() + all["unchanged"].get<int>() + all["notFound"].size(), 5);
}

TEST_F(NameTools, AStoppedJobFailsTheToolAndStoresNothing) {
    // Supplies the job for each tool run in this scope. Setting the cancel flag before handing it
    // over makes the tool meet a stopped job from its start.
    ToolJobScope jobs([](std::string_view label) {
        JobCtx ctx = job_ctx_new(std::string(label), 7, std::make_shared<SilentJobSink>());
        ctx.cancel->store(true);
        return ctx;
    });
    EXPECT_EQ(fails("cek_nama", Json{{"entitas_ids", {1}}, {"sumber", "gbif"}}), "Dibatalkan oleh pengguna");
    EXPECT_EQ(fails("lengkapi_klasifikasi", Json{{"entitas_ids", {1}}}), "Dibatalkan oleh pengguna");
    // Both runs must have asked for a job through the scope, one for each tool.
    auto started = jobs.take_started();
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0].label, "Cek nama");
    EXPECT_EQ(started[1].label, "Klasifikasi");
    // Species 1 and 2 are still unchecked, and species 3 had its status from the setup.
    EXPECT_EQ(count("SELECT COUNT(*) FROM taxon WHERE name_check_status = ''"), 2);
}

}  // namespace
}  // namespace tk
