// A cancel of an online job reaches the request it is waiting on: the
// stand-in service holds its answer and never lets it go, yet every job
// ends with the cancellation, opens no request after it and leaves the
// project's tables as they were.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "app/app_state.h"
#include "commands/ipc.h"
#include "db/project_folder.h"
#include "lib/json.h"
#include "support/fake_web.h"
#include "support/project_fixture.h"
#include "support/scoped_home.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

// Every row of the tables an online job may write, as text.
std::string tables_text(const std::filesystem::path& project) {
    auto db = db_open(project / kDatabaseFileName);
    EXPECT_TRUE(db);
    if (!db) return {};
    std::string out;
    for (const char* table : {"taxon", "media", "media_link", "occurrence", "ws_cache", "change_log"}) {
        auto st = db->prepare(fmt::format("SELECT * FROM {} ORDER BY rowid", table));
        EXPECT_TRUE(st) << table;
        if (!st) continue;
        out += fmt::format("[{}]\n", table);
        while (st->step().value_or(false)) {
            for (int c = 0; c < st->column_count(); ++c) out += st->raw().getColumn(c).getString() + "|";
            out += "\n";
        }
    }
    return out;
}

struct OnlineJobRun {
    testing::TempDir dir;
    AppState st;
    std::mutex mutex;
    std::condition_variable wake;
    std::optional<Json> final_report;
    std::string before;

    OnlineJobRun() {
        st.emitter = [this](const std::string& event, const std::string& payload) {
            if (event != "job") return;
            auto j = json_parse(payload);
            if (!j || !j->value("finished", false)) return;
            std::lock_guard lock(mutex);
            final_report = *j;
            wake.notify_all();
        };
        auto opened = project_folder_open(testing::make_empty_project(dir.path() / "proyek.tanakora"));
        EXPECT_TRUE(opened) << opened.error().text();
        // One taxon: each job then has one request open at a time.
        EXPECT_TRUE(opened->connection.exec(
            "INSERT INTO taxon(id, scientific_name, rank, kingdom) VALUES(1, 'Ficus uji', 'species', 'Plantae')"));
        before = tables_text(dir.path() / "proyek.tanakora");
        EXPECT_TRUE(app_state_install_project(st, std::move(*opened)));
    }

    IpcAnswer call(const std::string& command, const std::string& args) {
        std::promise<IpcAnswer> answer;
        ipc_invoke(st, {command, args, [&](IpcAnswer a) { answer.set_value(std::move(a)); }});
        return answer.get_future().get();
    }

    Json wait_final() {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return final_report.has_value(); });
        return *final_report;
    }
};

TEST(OnlineCancel, ACancelAbortsTheHeldRequestAndWritesNothing) {
    testing::ScopedHome home;
    testing::FakeWeb web;
    // Every service the jobs ask holds its answer until the end of the test.
    web.otherwise(testing::FakeAnswer{.body = "{}", .held = true});
    auto routed = web.route_here();

    struct Case {
        const char* command;
        const char* args;
    };
    const std::vector<Case> cases = {
        {"classify_fill", R"({"taxonIds": [1], "overwrite": false})"},
        {"status_check", R"({"taxonIds": [1]})"},
        {"names_check", R"({"taxonIds": [1], "source": "gbif"})"},
        {"remote_fetch", R"({"taxonIds": [1], "opts": {"photoSources": ["inat"], "occSources": ["gbif"], )"
                         R"("photosPerTaxon": 1, "occMax": 5}})"},
    };
    // The jobs run side by side, each on a project of its own, so their
    // cancels run at once too.
    std::vector<std::unique_ptr<OnlineJobRun>> runs;
    for (size_t i = 0; i < cases.size(); ++i) runs.push_back(std::make_unique<OnlineJobRun>());
    std::vector<uint64_t> ids;
    for (size_t i = 0; i < cases.size(); ++i) {
        IpcAnswer started = runs[i]->call(cases[i].command, cases[i].args);
        ASSERT_TRUE(started.ok) << cases[i].command << ": " << started.body;
        ids.push_back(std::stoull(started.body));
        // This job is now waiting on the service.
        ASSERT_TRUE(web.wait_for_requests("/", i + 1)) << cases[i].command;
    }
    const size_t asked = web.requests().size();
    for (size_t i = 0; i < cases.size(); ++i) {
        IpcAnswer cancelled = runs[i]->call("job_cancel", fmt::format(R"({{"id": {}}})", ids[i]));
        EXPECT_TRUE(cancelled.ok) << cancelled.body;
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].command);
        const Json report = runs[i]->wait_final();
        EXPECT_EQ(report.value("error", Json()).dump(), R"("Dibatalkan oleh pengguna")") << report.dump();
        EXPECT_EQ(tables_text(runs[i]->dir.path() / "proyek.tanakora"), runs[i]->before);
    }
    EXPECT_EQ(web.requests().size(), asked) << "no request after the cancel";
    web.release_held();
}

}  // namespace
}  // namespace tk
