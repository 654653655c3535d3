/*
 * Tests the check that runs on a project's database when the project is opened, first called
 * directly and then through project_open, which runs it on a thread kept in AppState. A warning
 * found there reaches the interface as a "project" event and again in the answer to project_info.
 * Tests that open a project join check_thread before they look at the results, because the open
 * returns without waiting for the check. The last test holds a check halfway to show that closing
 * or switching projects stops it without making the next open wait.
 */
#include "app/project_check.h"

#include <atomic>
#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "commands/ipc.h"
#include "db/backup.h"
#include "app/app_state.h"
#include "lib/json.h"
#include "lib/prefs.h"
#include "app/project_ops.h"
#include "support/damaged_db.h"
#include "support/project_fixture.h"
#include "support/scoped_home.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

namespace fs = std::filesystem;
using testing::ScopedHome;
using testing::TempDir;

// A project with one sound backup, then its database damaged.
fs::path damaged_project_with_backup(const fs::path& folder) {
    testing::make_empty_project(folder);
    {
        // The inner block ends the life of this connection before the database is damaged, so the
        // damage is not done under an open project.
        auto p = project_folder_open(folder);
        EXPECT_TRUE(p);
        const auto backup = folder / "backup" / "backup-20200101-000000.sqlite";
        // VACUUM INTO writes a complete, sound copy of the database, which must happen before the
        // damage. It creates the file but not its folder, so the backup folder has to exist
        // already.
        EXPECT_TRUE(p->connection.exec("VACUUM INTO '" + backup.string() + "'"));
        // Old enough that opening the project takes a backup again.
        fs::last_write_time(backup, fs::file_time_type::clock::now() - std::chrono::hours(48));
    }
    testing::damage_project_database(folder);
    return folder;
}

TEST(ProjectCheck, SoundDatabaseGivesNoWarningDamagedOneNamesTheGoodBackup) {
    TempDir dir;
    EXPECT_EQ(project_check_run(testing::make_empty_project(dir / "Sehat.tanakora")), std::nullopt);

    const auto folder = damaged_project_with_backup(dir / "Rusak.tanakora");
    auto warning = project_check_run(folder);
    ASSERT_TRUE(warning);
    EXPECT_TRUE(warning->starts_with("Database proyek ini rusak")) << *warning;
    // The warning has to give the full path of the sound backup, so that the user can find the
    // file from the message alone.
    EXPECT_NE(warning->find((folder / "backup" / "backup-20200101-000000.sqlite").string()), std::string::npos)
        << *warning;
}

TEST(ProjectCheck, OpeningADamagedProjectWarnsTheInterfaceAndKeepsTheGoodBackup) {
    ScopedHome home;
    TempDir dir;
    Prefs prefs;
    prefs.backupKeep = 0;  // one copy: the damaged one must still not take its place
    // The preferences are saved before the project is opened, and ScopedHome keeps them out of the
    // real user's home.
    ASSERT_TRUE(prefs_save(prefs));
    const auto folder = damaged_project_with_backup(dir / "Rusak.tanakora");

    AppState st;
    std::mutex m;
    std::vector<std::pair<std::string, std::string>> events;
    // The emitter can be called from the check's thread, hence the lock around the list.
    st.emitter = [&](const std::string& name, const std::string& payload) {
        std::lock_guard lock(m);
        events.emplace_back(name, payload);
    };
    auto info = project_open(st, folder);
    ASSERT_TRUE(info) << "a damaged database still opens: " << info.error().text();
    // Once the thread is joined nothing adds events any more, so the lines below read the list
    // without the lock.
    st.check_thread.join();

    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "project");
    auto payload = json_parse(events[0].second).value();
    EXPECT_EQ(payload["path"], folder.string());
    const std::string warning = payload["warning"];
    EXPECT_NE(warning.find("backup-20200101-000000.sqlite"), std::string::npos) << warning;

    IpcAnswer answer;
    // The answer is read right after the dispatch, so this relies on project_info calling back
    // before ipc_dispatch returns.
    ipc_dispatch(st, IpcInvocation{"project_info", "{}", [&](IpcAnswer a) { answer = std::move(a); }});
    ASSERT_TRUE(answer.ok) << answer.body;
    // An interface that missed the event can still ask: project_info carries the very same text.
    EXPECT_EQ(json_parse(answer.body).value()["warning"], warning);

    // The backup on open found the copy damaged and left the good one alone.
    std::vector<std::string> ours, damaged;
    for (const auto& e : fs::directory_iterator(folder / "backup")) {
        const auto name = e.path().filename().string();
        if (backup_file_name_is_ours(name)) ours.push_back(name);
        if (backup_damaged_name_is_ours(name)) damaged.push_back(name);
    }
    // The sound copy must be the only file under a normal backup name; the copy of the damaged
    // database stands beside it under a name of its own kind.
    EXPECT_EQ(ours, std::vector<std::string>{"backup-20200101-000000.sqlite"});
    EXPECT_EQ(damaged.size(), 1u);
}

TEST(ProjectCheck, SoundProjectInfoHasNoWarning) {
    ScopedHome home;
    TempDir dir;
    AppState st;
    ASSERT_TRUE(project_open(st, testing::make_empty_project(dir / "Sehat.tanakora")));
    st.check_thread.join();
    IpcAnswer answer;
    ipc_dispatch(st, IpcInvocation{"project_info", "{}", [&](IpcAnswer a) { answer = std::move(a); }});
    ASSERT_TRUE(answer.ok) << answer.body;
    // For a sound database the key is left out altogether, not sent as null or as empty text.
    EXPECT_FALSE(json_parse(answer.body).value().contains("warning")) << answer.body;
}

TEST(ProjectCheck, ClosingDuringTheCheckLetsTheNextOpenAnswerWithoutWaitingForIt) {
    ScopedHome home;
    TempDir dir;
    Prefs prefs;
    prefs.backupOnOpen = false;
    ASSERT_TRUE(prefs_save(prefs));
    // Damaged, so a check that went on past its stop would leave a warning.
    const auto first = damaged_project_with_backup(dir / "Besar.tanakora");
    const auto next = testing::make_empty_project(dir / "Berikut.tanakora");

    // Switching straight to another project and closing first are two ways to stop a check, and
    // both must behave the same.
    for (const bool close_first : {false, true}) {
        SCOPED_TRACE(close_first ? "closed, then another opened" : "switched to another");
        AppState st;
        std::atomic<int> events = 0;
        st.emitter = [&](const std::string&, const std::string&) { ++events; };
        // The first check is held until the test lets it go, which it does
        // only once the next project has answered: an open that waited for
        // the check would wait here for the hold's minute to pass.
        std::promise<void> entered, release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<int> checks = 0;
        std::atomic<bool> held_to_the_end = true;
        // Only the first check is held, since checks++ gives 0 just once; the next project's check
        // passes straight through. Without that guard the second set_value would throw. The wait
        // is limited to a minute so that a faulty open fails the test instead of hanging it.
        st.check_hold = [&] {
            if (checks++ != 0) return;
            entered.set_value();
            if (released.wait_for(std::chrono::minutes(1)) != std::future_status::ready) held_to_the_end = false;
        };

        ASSERT_TRUE(project_open(st, first));
        // Waits until the first check is really under way. Otherwise the switch could come before
        // the check had started and the test would prove nothing.
        entered.get_future().wait();
        if (close_first) ASSERT_TRUE(project_close(st));
        auto opened = project_open(st, next);
        // The release comes before the ASSERT on purpose: leaving the test early would otherwise
        // leave the held check waiting out its minute.
        release.set_value();
        ASSERT_TRUE(opened) << opened.error().text();
        EXPECT_TRUE(held_to_the_end) << "the open waited for the check of the project before";

        st.check_thread.join();
        // Stopped checks are moved aside with their threads. They are joined before the counters
        // are read, and before the locals that the hold and the emitter refer to go out of scope.
        for (auto& stopped : st.checks_stopped) stopped.thread.join();
        EXPECT_EQ(checks, 2) << "the next project is checked";
        EXPECT_EQ(events, 0) << "the stopped check reports nothing";
        // The first project is damaged, so having no warning here means that its check was stopped
        // and did not run to its end.
        EXPECT_EQ(project_warning_get(st, first), std::nullopt);
        EXPECT_EQ(project_warning_get(st, next), std::nullopt);
    }

    // The stopped check is made again on the next open.
    AppState st;
    // This fresh state has no hold and nothing interrupts it, so the same project now gives its
    // warning. That shows the silence above came from the stop and not from the database.
    ASSERT_TRUE(project_open(st, first));
    st.check_thread.join();
    EXPECT_NE(project_warning_get(st, first), std::nullopt);
}

}  // namespace
}  // namespace tk
