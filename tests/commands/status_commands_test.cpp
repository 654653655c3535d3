#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "status/status_fixture.h"
#include "support/fake_web.h"
#include "support/ipc_project.h"

namespace tk {
namespace {

using namespace tk::testing;

// The tk-ipc child inherits the routing to the stand-in services.
class StatusCommands : public IpcProjectTest {
protected:
    // The last argument makes the value replace one already set outside the tests.
    void SetUp() override { setenv(kServicesBaseEnv, web.base().c_str(), 1); }
    void TearDown() override { unsetenv(kServicesBaseEnv); }
    FakeWeb web;
};

TEST_F(StatusCommands, InfoNeedsNoProjectAndUpdateDownloadsFromThePreference) {
    auto out = run("status_data_info {}\n");
    ASSERT_EQ(out.size(), 1u);
    const Json info = ok(out[0]);
    EXPECT_EQ(info["asal"], "bawaan");
    EXPECT_EQ(info["versi"], "2018-12-28");
    EXPECT_EQ(info["p106Jumlah"], 910);
    EXPECT_EQ(info["citesJumlah"], 16285);

    web.json("/status.contoh.id/s.json", status_doc("2030-01-01"));
    // The blanks round the address are deliberate: the download has to reach the path registered
    // above, and the later error message shows the address without them.
    ASSERT_EQ(run("prefs_set {\"p\": {\"statusUrl\": \" https://status.contoh.id/s.json \"}}\n"),
              std::vector<std::string>{"ok null"});
    out = run("status_data_update {}\n");
    ASSERT_EQ(out.size(), 1u);
    const Json updated = ok(out[0]);
    EXPECT_EQ(updated["diperbarui"], true);
    EXPECT_EQ(updated["asal"], "server");
    EXPECT_EQ(updated["versi"], "2030-01-01");
    EXPECT_EQ(read_file(home.app_dir() / "status-konservasi.json"), status_doc("2030-01-01"));

    // A later process starts from the stored copy.
    out = run("status_data_info {}\n");
    EXPECT_EQ(ok(out[0])["asal"], "server");

    // The good reply is replaced by a failure for the same path; the refusal must name both the
    // status and the address.
    web.on("/status.contoh.id/s.json", {404, "{}"});
    out = run("status_data_update {}\n");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], "err Server data status mengembalikan 404 Not Found (https://status.contoh.id/s.json)");
}

TEST_F(StatusCommands, CheckRunsAsAJobOnTheOpenProject) {
    EXPECT_EQ(run("status_check {\"taxonIds\": [1]}\n"), std::vector<std::string>{"err Belum ada proyek yang dibuka"});
    create_project(false);
    exec("INSERT INTO taxon(id, scientific_name, rank, family) VALUES (5, 'Varanus komodoensis', 'species', 'Varanidae'),"
         " (6, 'Ficus benjamina', 'species', 'Moraceae')");
    auto lines = call("status_check {\"taxonIds\": [5, 6]}\nstatus_check {\"taxonIds\": \"5\"}\n");
    Json final_event;
    bool started = false, refused = false;
    // Job events can stand between the answers, so lines are told apart by their prefix and not by
    // position.
    for (const auto& l : lines) {
        if (l.starts_with("ok ")) started = true;
        if (l.starts_with("err invalid args `taxonIds` for command `status_check`")) refused = true;
        if (l.starts_with("event job ")) {
            Json e = json_parse(l.substr(10)).value();
            EXPECT_EQ(e["label"], "Cek status konservasi");
            if (e["finished"] == true) final_event = e;
        }
    }
    EXPECT_TRUE(started);
    EXPECT_TRUE(refused);
    ASSERT_TRUE(final_event.is_object());
    EXPECT_TRUE(final_event["error"].is_null()) << final_event.dump();
    EXPECT_EQ(final_event["result"]["checked"], 2);
    EXPECT_EQ(final_event["result"]["p106"], 1);
    EXPECT_EQ(final_event["result"]["protected"], Json::array({"Varanus komodoensis"}));
    // Both taxa get a status row, including the one not found on the list.
    EXPECT_EQ(num("SELECT COUNT(*) FROM taxon_status"), 2);
    EXPECT_EQ(num("SELECT p106_no IS NOT NULL FROM taxon_status WHERE taxon_id = 5"), 1);
}

}  // namespace
}  // namespace tk
