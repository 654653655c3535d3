// Stopping the assistant reaches the work it left running: a name check held
// at the stand-in service stops at its requests, stores nothing and answers
// the cancellation as its failure; a provider answer that comes a byte at a
// time ends with the stop, not with the transport's time-out; a tool that
// asks a service outside any job stops at its request too.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <thread>
#include <vector>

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

// A window with a project of the given taxa, whose services hold every
// answer until the test lets them go: only the stop can end a request.
class HeldAssistant : public ::testing::Test {
protected:
    void open(const std::vector<std::string>& names) {
        st.emitter = [](const std::string&, const std::string&) {};
        auto opened = project_folder_open(testing::make_empty_project(dir.path() / "proyek.tanakora"));
        ASSERT_TRUE(opened) << opened.error().text();
        for (size_t i = 0; i < names.size(); ++i)
            ASSERT_TRUE(opened->connection.exec(fmt::format(
                "INSERT INTO taxon(id, scientific_name, rank) VALUES({}, '{}', 'species')", i + 1, names[i])));
        ASSERT_TRUE(app_state_install_project(st, std::move(*opened)));
        web.otherwise(testing::FakeAnswer{.body = R"({"matchType": "NONE"})", .held = true});
    }
    // Runs the tool on a thread of its own, its answer in `result`.
    std::jthread tool(std::string call) {
        return std::jthread([this, call = std::move(call)] {
            auto args = Args::parse("ai_tool", call);
            result = args ? cmd_ai_tool(st, *args) : CommandResult(fail(args.error()));
        });
    }
    void stop() {
        auto none = Args::parse("ai_cancel", "{}");
        ASSERT_TRUE(none);
        ASSERT_TRUE(cmd_ai_cancel(st, *none));
    }
    int64_t count(const std::string& sql) {
        auto db = db_open(dir.path() / "proyek.tanakora" / kDatabaseFileName);
        return db ? db->query_int(sql).value().value_or(-1) : -1;
    }

    testing::TempDir dir;
    AppState st;
    testing::FakeWeb web;
    std::unique_ptr<ScopedHttpClient> routed = web.route_here();
    CommandResult result = fail("");
};

TEST_F(HeldAssistant, StoppingTheAssistantStopsARunningNameCheckAtItsRequests) {
    std::vector<std::string> names;
    for (int i = 1; i <= 13; ++i) names.push_back(fmt::format("Ficus uji{}", i));
    open(names);
    std::jthread running = tool(R"({"name": "cek_nama", "input": {"sumber": "gbif"}})");
    // Every worker of the check is waiting on the service.
    ASSERT_TRUE(web.wait_for_requests("/api.gbif.org/", kNameCheckWorkers));
    const size_t asked = web.requests().size();
    stop();
    web.release_held();
    running.join();

    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ((*result)["isError"], true);
    EXPECT_EQ((*result)["output"], "Galat: Dibatalkan oleh pengguna");
    EXPECT_EQ(web.requests().size(), asked) << "no request after the stop";
    EXPECT_EQ(count("SELECT COUNT(*) FROM taxon WHERE name_check_status <> ''"), 0);
}

// The status tool asks the service itself, under no job of its own: the
// stop reaches its request all the same.
TEST_F(HeldAssistant, StoppingTheAssistantEndsAStatusCheckAtItsRequestAndStoresNothing) {
    open({"Panthera tigris"});
    std::jthread running = tool(R"({"name": "cek_status_konservasi", "input": {"id": 1}})");
    ASSERT_TRUE(web.wait_for_requests("/api.gbif.org/v1/species/match", 1));
    stop();
    running.join();  // with the answer still held
    web.release_held();

    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ((*result)["isError"], true);
    EXPECT_EQ((*result)["output"], "Galat: Dibatalkan oleh pengguna");
    EXPECT_EQ(web.count("/api.gbif.org/"), 1u) << "no request after the stop";
    EXPECT_EQ(count("SELECT COUNT(*) FROM taxon_status"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM taxon WHERE iucn_category <> ''"), 0);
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
