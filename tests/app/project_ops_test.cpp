/*
 * Tests the operations behind opening, creating, closing and describing a project. Most go through
 * an AppState, which holds the current project, its root and the thread that works on after an
 * open. Tests that touch preferences set up a ScopedHome first, because project_open also updates
 * the stored list of recent projects. Where a test looks at backups it joins that thread before
 * counting. Several tests make a step fail and then check that the earlier state is still whole.
 */
#include "app/project_ops.h"

#include <gtest/gtest.h>

#include "db/project_create.h"
#include "db/settings.h"
#include "app/app_state.h"
#include "lib/prefs.h"
#include "support/scoped_home.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

namespace fs = std::filesystem;
using testing::ScopedHome;
using testing::TempDir;
using testing::write_file;

// A project folder made the way the interface makes one, but not opened.
fs::path make_project(const fs::path& chosen) {
    auto p = project_folder_create(chosen, path_file_stem(chosen));
    EXPECT_TRUE(p) << p.error().text();
    // Returns the path the created project reports and not the chosen one, since creating can
    // change the folder's name: the last test asks for "Kosong" and gets "Kosong.tanakora". The
    // project itself is closed when p goes out of scope.
    return p->path;
}

size_t backups_in(const fs::path& project) {
    size_t n = 0;
    // Each comparison adds 0 or 1. The iterator throws if there is no backup folder, so call this
    // only where one exists.
    for (const auto& e : fs::directory_iterator(project / "backup")) n += e.path().extension() == ".sqlite";
    return n;
}

TEST(ProjectOps, FileStem) {
    struct Case {
        const char* path;
        const char* stem;
    };
    // Only the last ending is dropped, so "Data.2024.tanakora" keeps its "2024". A trailing slash
    // is ignored, a leading dot does not start an ending, and ".." stays whole.
    for (const auto& c : std::vector<Case>{{"/d/Flora.tanakora", "Flora"},
                                           {"/d/Data.2024.tanakora", "Data.2024"},
                                           {"/d/Flora.tanakora/", "Flora"},
                                           {"/d/.tanakora", ".tanakora"},
                                           {"/d/Tanpa titik", "Tanpa titik"},
                                           {"/d/..", ".."},
                                           {"/", ""}})
        EXPECT_EQ(path_file_stem(c.path), c.stem) << c.path;
}

TEST(ProjectOps, StartupArgumentNamesAProjectFolder) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> found;
    };
    // The first argument with a project ending wins, and .kelvora counts as one too. It is
    // returned exactly as given, even with its trailing slashes. The ending is case-sensitive, so
    // "Flora.TANAKORA" is not found.
    const std::vector<Case> cases = {
        {{"--verbose", "/d/Flora.tanakora"}, "/d/Flora.tanakora"},
        {{"/d/Lama.kelvora//", "/d/Baru.tanakora"}, "/d/Lama.kelvora//"},
        {{"/d/Flora.TANAKORA", "/d/catatan.txt"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(startup_project_find(c.args), c.found);
}

TEST(ProjectOps, InfoTitleComesFromTheSettingEvenWhenEmpty) {
    TempDir dir;
    auto p = project_folder_create(dir / "Flora Jawa", "Judul");
    ASSERT_TRUE(p);
    EXPECT_EQ(project_info_build(*p).title, "Judul");
    // Each key is stored with "project." in front of it. A key the info does not know, such as
    // warna, is stored all the same but stays out of the JSON sent to the interface.
    auto info = project_settings_write(*p, {{"title", ""}, {"author", "  Ani  "}, {"warna", "hijau"}});
    ASSERT_TRUE(info);
    EXPECT_EQ(info->title, "");
    EXPECT_EQ(info->author, "  Ani  ") << "stored unchanged";
    EXPECT_EQ(setting_get(p->connection, "project.warna").value(), "hijau");
    EXPECT_EQ(to_ordered_json(*info).dump().find("hijau"), std::string::npos);
    // Comparing the whole text pins the order of the keys as well as their values.
    EXPECT_EQ(to_ordered_json(*info).dump(),
              fmt::format(R"({{"path":"{}","title":"","author":"  Ani  ","description":"","publisher":"",)"
                          R"("license":"","created":"{}"}})",
                          info->path, info->created));

    // An empty title is a choice and stays empty; only a title that is missing altogether is
    // replaced by the folder's stem.
    ASSERT_TRUE(p->connection.exec("DELETE FROM setting WHERE key = 'project.title'"));
    EXPECT_EQ(project_info_build(*p).title, "Flora Jawa");
    // A value of the wrong storage class cannot be read, so the stem stands in.
    ASSERT_TRUE(p->connection.exec("INSERT INTO setting(key, value) VALUES('project.title', x'00ff')"));
    EXPECT_EQ(project_info_build(*p).title, "Flora Jawa");
}

TEST(ProjectOps, SettingsAreWrittenAllOrNothing) {
    TempDir dir;
    auto p = project_folder_create(dir / "P", "Lama");
    ASSERT_TRUE(p);
    // The trigger refuses only the key zz, so the title in the same call could be written by
    // itself. That makes the old title below proof that the whole call was rolled back.
    ASSERT_TRUE(p->connection.exec("CREATE TRIGGER tolak BEFORE INSERT ON setting WHEN NEW.key = 'project.zz' "
                                   "BEGIN SELECT RAISE(ABORT, 'ditolak'); END"));
    auto r = project_settings_write(*p, {{"title", "Baru"}, {"zz", "x"}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "ditolak");
    EXPECT_EQ(project_info_build(*p).title, "Lama");
    // The failed write must also end its transaction, or the next one on this connection could not
    // begin.
    EXPECT_FALSE(p->connection.in_transaction());
}

TEST(ProjectOps, RecentListKeepsTwelveMostRecentFirst) {
    ScopedHome home;
    TempDir dir;
    AppState st;
    std::vector<fs::path> projects;
    Prefs quiet;
    quiet.backupOnOpen = false;  // thirteen backups would only slow the test
    ASSERT_TRUE(prefs_save(quiet));
    for (int i = 0; i < 13; ++i) projects.push_back(make_project(dir / fmt::format("P{:02}", i)));
    // Thirteen opens for twelve places: P12 ends up at the front, P01 at the back, and P00 drops
    // out.
    for (const auto& p : projects) ASSERT_TRUE(project_open(st, p));
    auto recent = prefs_load().recent;
    ASSERT_EQ(recent.size(), 12u);
    EXPECT_EQ(recent.front(), projects[12].string());
    EXPECT_EQ(recent.back(), projects[1].string()) << "the oldest drops out";

    // Reopening moves to the front without a duplicate; a picked data.sqlite
    // stands for its folder; a trailing slash is another text.
    ASSERT_TRUE(project_open(st, projects[5] / "data.sqlite"));
    recent = prefs_load().recent;
    // P05 was in the list already, so opening it again moves its entry and pushes no other one
    // out.
    EXPECT_EQ(recent.size(), 12u);
    EXPECT_EQ(recent.front(), projects[5].string());
    EXPECT_EQ(std::count(recent.begin(), recent.end(), projects[5].string()), 1);
    EXPECT_EQ(st.project_root, projects[5]);
    ASSERT_TRUE(project_open(st, projects[5].string() + "/"));
    // Entries are compared as text, so the path with the slash becomes a second entry and the one
    // without it moves to second place.
    EXPECT_EQ(prefs_load().recent.front(), projects[5].string() + "/");
    EXPECT_EQ(prefs_load().recent[1], projects[5].string());
}

TEST(ProjectOps, RecentEntriesDescribeTheirFolder) {
    ScopedHome home;
    TempDir dir;
    const auto kept = make_project(dir / "Ada");
    const auto gone = make_project(dir / "Hilang");
    Prefs p;
    p.recent = {kept.string(), gone.string()};
    ASSERT_TRUE(prefs_save(p));
    // The folder is deleted only after the list was saved, which leaves an entry pointing at
    // nothing.
    fs::remove_all(gone);

    auto list = recent_projects_list();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "Ada");
    EXPECT_TRUE(list[0].exists);
    ASSERT_TRUE(list[0].modified);
    // The time depends on the run, so only its shape is checked: 16 characters with a dash after
    // the day.
    EXPECT_EQ(list[0].modified->size(), std::string("05-03-2025 14:07").size());
    EXPECT_EQ((*list[0].modified)[2], '-');
    EXPECT_FALSE(list[1].exists);
    EXPECT_EQ(list[1].modified, std::nullopt);
    // A missing folder keeps its "modified" key with the value null, so each entry has the same
    // keys.
    EXPECT_EQ(to_ordered_json(list[1]).dump(), fmt::format(R"({{"path":"{}","name":"Hilang","exists":false,"modified":null}})", gone.string()));

    ASSERT_TRUE(recent_remove(gone.string()));
    // Removing a path that is not in the list succeeds and changes nothing.
    ASSERT_TRUE(recent_remove("/tidak/ada"));
    EXPECT_EQ(prefs_load().recent, std::vector<std::string>{kept.string()});
}

TEST(ProjectOps, BackupOnOpenFollowsThePreferences) {
    ScopedHome home;
    TempDir dir;
    AppState st;
    const auto project = make_project(dir / "P");
    // The backup is made behind the open, on the check's thread.
    auto open_and_settle = [&](const fs::path& folder) {
        // ASSERT leaves only the lambda here, not the test. It still keeps a failed open from
        // reaching the join.
        ASSERT_TRUE(project_open(st, folder));
        // Without the join the count could be taken before the backup is written.
        st.check_thread.join();
    };

    Prefs off;
    off.backupOnOpen = false;
    ASSERT_TRUE(prefs_save(off));
    open_and_settle(project);
    EXPECT_EQ(backups_in(project), 0u);

    // Default preferences have the backup on open switched on.
    ASSERT_TRUE(prefs_save(Prefs{}));
    open_and_settle(project);
    EXPECT_EQ(backups_in(project), 1u) << "an empty backup folder gives a backup";
    open_and_settle(project);
    // The count stays at 1 because the backup from the open just before is still recent; the check
    // tests in project_check_test.cpp make theirs 48 hours old to get a new one.
    EXPECT_EQ(backups_in(project), 1u) << "a fresh backup is not repeated";

    // Removes the folder itself and not only its files, so the next open has to create it again
    // before it can write the backup.
    fs::remove_all(project / "backup");
    open_and_settle(project);
    EXPECT_EQ(backups_in(project), 1u) << "a missing folder gives a backup";
}

TEST(ProjectOps, OpenAndCreateFailuresKeepTheCurrentProject) {
    ScopedHome home;
    TempDir dir;
    AppState st;
    const auto project = make_project(dir / "P");
    ASSERT_TRUE(project_open(st, project));

    // The folder has the right ending but no data.sqlite, so the name alone does not make it a
    // project.
    fs::create_directories(dir / "Kosong.tanakora");
    auto r = project_open(st, dir / "Kosong.tanakora");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Bukan proyek Tanakora yang valid (data.sqlite tidak ditemukan)");
    // The failed open must not have closed the current project on its way.
    EXPECT_EQ(st.project_root, project);

    // Creating over an existing project is refused, even when it is the one that is open now.
    auto again = project_create_body(st, project, "P", false, false);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text(), "Proyek sudah ada di lokasi tersebut");
    EXPECT_EQ(st.project_root, project);

    ASSERT_TRUE(project_close(st));
    EXPECT_FALSE(st.project);
    EXPECT_FALSE(st.project_root);
    ASSERT_TRUE(project_close(st)) << "closing twice is no failure";
}

TEST(ProjectOps, CreateWithBlankColumnsOrSample) {
    ScopedHome home;
    TempDir dir;
    AppState st;
    // The last two arguments ask for the sample and for blank columns. Blank leaves out the
    // topics, yet one glossary set is still made.
    auto blank = project_create_body(st, dir / "Kosong", "Kosong", false, true);
    ASSERT_TRUE(blank) << blank.error().text();
    EXPECT_EQ(blank->path, (dir / "Kosong.tanakora").string());
    EXPECT_EQ(st.project->connection.query_int("SELECT COUNT(*) FROM topic").value(), 0);
    EXPECT_EQ(st.project->connection.query_int("SELECT COUNT(*) FROM glossary_set").value(), 1);

    // With both flags set the sample wins: it has its 8 topics although blank columns were asked
    // for.
    auto sample = project_create_body(st, dir / "Contoh", "Contoh", true, true);
    ASSERT_TRUE(sample) << sample.error().text();
    // The sample brings its own title and description, which replace the "Contoh" passed in.
    EXPECT_EQ(sample->title, "Contoh: Flora & Fauna Indonesia");
    EXPECT_EQ(sample->description, "Proyek contoh Tanakora berisi beberapa spesies khas Indonesia.");
    EXPECT_EQ(st.project->connection.query_int("SELECT COUNT(*) FROM topic").value(), 8);
    EXPECT_EQ(st.project->connection.query_int("SELECT COUNT(*) FROM taxon").value(), 39);
    // Creating a project also puts it at the front of the recent list, under the folder name with
    // its ending added.
    EXPECT_EQ(prefs_load().recent.front(), (dir / "Contoh.tanakora").string());
}

}  // namespace
}  // namespace tk
