// Stopping the assistant reaches the work it left running: a name check held
// at the stand-in service stops at its requests, stores nothing and answers
// the cancellation as its failure; a provider answer that comes a byte at a
// time ends with the stop, not with the transport's time-out; a tool that
// asks a service outside any job stops at its request too.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <thread>

#include "app/app_state.h"
#include "commands/ai_commands.h"
#include "commands/args.h"
#include "db/project_folder.h"
#include "lib/prefs.h"
#include "support/fake_web.h"
#include "support/project_fixture.h"
#include "support/scoped_home.h"
#include "support/temp_dir.h"
#include "taxa/name_checks.h"

namespace tk {
namespace {

TEST(AiToolCancel, StoppingTheAssistantStopsARunningNameCheckAtItsRequests) {
    testing::TempDir dir;
    AppState st;
    st.emitter = [](const std::string&, const std::string&) {};
    auto opened = project_folder_open(testing::make_empty_project(dir.path() / "proyek.tanakora"));
    ASSERT_TRUE(opened) << opened.error().text();
    for (int i = 1; i <= 13; ++i)
        ASSERT_TRUE(opened->connection.exec(
            fmt::format("INSERT INTO taxon(id, scientific_name, rank) VALUES({}, 'Ficus uji{}', 'species')", i, i)));
    ASSERT_TRUE(app_state_install_project(st, std::move(*opened)));

    testing::FakeWeb web;
    web.otherwise(testing::FakeAnswer{.body = R"({"matchType": "NONE"})", .held = true});
    auto routed = web.route_here();
    CommandResult result = fail("");
    std::jthread tool([&] {
        auto args = Args::parse("ai_tool", R"({"name": "cek_nama", "input": {"sumber": "gbif"}})");
        result = args ? cmd_ai_tool(st, *args) : CommandResult(fail(args.error()));
    });
    // Every worker of the check is waiting on the service.
    ASSERT_TRUE(web.wait_for_requests("/api.gbif.org/", kNameCheckWorkers));
    const size_t asked = web.requests().size();
    auto none = Args::parse("ai_cancel", "{}");
    ASSERT_TRUE(none);
    ASSERT_TRUE(cmd_ai_cancel(st, *none));
    web.release_held();
    tool.join();

    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ((*result)["isError"], true);
    EXPECT_EQ((*result)["output"], "Galat: Dibatalkan oleh pengguna");
    EXPECT_EQ(web.requests().size(), asked) << "no request after the stop";
    auto db = db_open(dir.path() / "proyek.tanakora" / kDatabaseFileName);
    ASSERT_TRUE(db);
    EXPECT_EQ(db->query_int("SELECT COUNT(*) FROM taxon WHERE name_check_status <> ''").value(), 0);
}

// The status tool asks the service itself, under no job of its own: the
// stop reaches its request all the same.
TEST(AiToolCancel, StoppingTheAssistantEndsAStatusCheckAtItsRequestAndStoresNothing) {
    testing::TempDir dir;
    AppState st;
    st.emitter = [](const std::string&, const std::string&) {};
    auto opened = project_folder_open(testing::make_empty_project(dir.path() / "proyek.tanakora"));
    ASSERT_TRUE(opened) << opened.error().text();
    ASSERT_TRUE(opened->connection.exec(
        "INSERT INTO taxon(id, scientific_name, rank) VALUES(1, 'Panthera tigris', 'species')"));
    ASSERT_TRUE(app_state_install_project(st, std::move(*opened)));

    testing::FakeWeb web;
    // Never released: only the stop can end the request.
    web.otherwise(testing::FakeAnswer{.body = R"({"matchType": "NONE"})", .held = true});
    auto routed = web.route_here();
    CommandResult result = fail("");
    std::jthread tool([&] {
        auto args = Args::parse("ai_tool", R"({"name": "cek_status_konservasi", "input": {"id": 1}})");
        result = args ? cmd_ai_tool(st, *args) : CommandResult(fail(args.error()));
    });
    ASSERT_TRUE(web.wait_for_requests("/api.gbif.org/v1/species/match", 1));
    auto none = Args::parse("ai_cancel", "{}");
    ASSERT_TRUE(none);
    ASSERT_TRUE(cmd_ai_cancel(st, *none));
    tool.join();
    web.release_held();

    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ((*result)["isError"], true);
    EXPECT_EQ((*result)["output"], "Galat: Dibatalkan oleh pengguna");
    EXPECT_EQ(web.count("/api.gbif.org/"), 1u) << "no request after the stop";
    auto db = db_open(dir.path() / "proyek.tanakora" / kDatabaseFileName);
    ASSERT_TRUE(db);
    EXPECT_EQ(db->query_int("SELECT COUNT(*) FROM taxon_status").value(), 0);
    EXPECT_EQ(db->query_int("SELECT COUNT(*) FROM taxon WHERE iucn_category <> ''").value(), 0);
    std::lock_guard lock(st.ai_cancels_mutex);
    EXPECT_TRUE(st.ai_cancels.empty()) << "the call takes its flag with it";
}

TEST(AiToolCancel, StoppingTheAssistantEndsAProviderAnswerInFlight) {
    testing::ScopedHome home;
    testing::TempDir dir;
    AppState st;
    st.emitter = [](const std::string&, const std::string&) {};
    auto opened = project_folder_open(testing::make_empty_project(dir.path() / "proyek.tanakora"));
    ASSERT_TRUE(opened) << opened.error().text();
    ASSERT_TRUE(app_state_install_project(st, std::move(*opened)));

    testing::FakeWeb web;
    Prefs prefs = prefs_load();
    prefs.aiProvider = "local";
    prefs.aiModelLocal = "qwen";
    prefs.aiLocalUrl = fmt::format("127.0.0.1:{}", web.port());
    ASSERT_TRUE(prefs_save(prefs));
    // The stand-in never finishes this answer by itself.
    web.on("/v1/chat/completions",
           {.body = R"({"choices":[{"message":{"content":")" + std::string(4096, 'a') + R"("}}]})", .trickle = true});

    CommandResult result = fail("");
    std::jthread step([&] {
        auto args = Args::parse("ai_step", R"({"messages": [{"role": "user", "text": "hai"}]})");
        result = args ? cmd_ai_step(st, *args) : CommandResult(fail(args.error()));
    });
    EXPECT_TRUE(web.wait_for_streams(1));
    web.trickle(2);
    auto none = Args::parse("ai_cancel", "{}");
    ASSERT_TRUE(none);
    ASSERT_TRUE(cmd_ai_cancel(st, *none));
    step.join();

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "Dibatalkan oleh pengguna");
    std::lock_guard lock(st.ai_cancels_mutex);
    EXPECT_TRUE(st.ai_cancels.empty()) << "the step takes its flag with it";
}

}  // namespace
}  // namespace tk
