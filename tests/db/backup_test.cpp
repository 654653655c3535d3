/*
 * Tests how backups of a project are made, checked, reused and pruned, on real folders in
 * temporary directories. Most tests plant files with chosen names and times in the backup folder,
 * ask for a backup and compare the whole listing, so that a file wrongly deleted and one wrongly
 * left both show. Copies are opened again and queried to show they are complete databases. Some
 * tests step in while a copy runs, through the callback called between its steps, to stop it,
 * write to the project or kill the process.
 */
#include "db/backup.h"

#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <future>
#include <stop_token>

#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/backup_loop.h"
#include "lib/prefs.h"
#include "support/damaged_db.h"
#include "support/scoped_home.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

namespace fs = std::filesystem;
using testing::ScopedHome;
using testing::TempDir;
using testing::write_file;

// SQLite takes a file of zero bytes as an empty database, so opening the folder is what creates
// the tables. The title row gives the tests a value to look for in a copy.
OpenProject make_project(const fs::path& folder) {
    write_file(folder / "data.sqlite", "");
    auto p = project_folder_open(folder);
    EXPECT_TRUE(p) << p.error().text();
    EXPECT_TRUE(p->connection.exec("INSERT INTO setting(key, value) VALUES('project.title', 'Flora')"));
    // The dereferenced result is not a local variable, so it has to be moved out explicitly; the
    // caller then owns the open connection.
    return std::move(*p);
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted; lists compared with the
    // result must be in the same order.
    std::sort(out.begin(), out.end());
    return out;
}

// The shape of the name decides what pruning may delete, so near misses matter: a dash one place
// off at the same length, an underscore, a letter O among the digits, an extension in capitals.
TEST(Backup, OwnNamesOnly) {
    struct Case {
        const char* name;
        bool ours;
    };
    for (const auto& c : std::vector<Case>{
             {"backup-20250305-140709.sqlite", true},
             {"notes.sqlite", false},
             {".sqlite", false},
             {"backup-20250305-140709.SQLITE", false},
             {"backup-20250305-140709.sqlite.tmp", false},
             {"backup-2025030-1407090.sqlite", false},
             {"backup-20250305_140709.sqlite", false},
             {"backup-2025O305-140709.sqlite", false},
         })
        EXPECT_EQ(backup_file_name_is_ours(c.name), c.ours) << c.name;
}

TEST(Backup, CopyIsACompleteDatabaseAndPruningSparesOtherFiles) {
    TempDir dir;
    auto project = make_project(dir / "Flora.tanakora");
    const auto folder = dir / "Flora.tanakora" / "backup";
    for (const char* old : {"backup-20200101-000000.sqlite", "backup-20200102-000000.sqlite",
                            "backup-20200103-000000.sqlite", "backup-20200104-000000.sqlite"})
        write_file(folder / old, "lama");
    write_file(folder / "notes.sqlite", "catatan pengguna");
    write_file(folder / "zz.sqlite", "juga milik pengguna");
    write_file(folder / "backup-20190101-000000.SQLITE", "huruf besar");

    // Keeping 3 counts the new backup. With the four planted ones there are five, so the two
    // oldest go. The notes, zz.sqlite and the file with the extension in capitals are neither
    // counted nor deleted.
    auto made = backup_make(project, 3);
    ASSERT_TRUE(made) << made.error().text();
    EXPECT_EQ(made->parent_path(), folder);
    EXPECT_TRUE(backup_file_name_is_ours(made->filename().string()));
    EXPECT_EQ(names_in(folder),
              (std::vector<std::string>{"backup-20190101-000000.SQLITE", "backup-20200103-000000.sqlite",
                                        "backup-20200104-000000.sqlite", made->filename().string(), "notes.sqlite",
                                        "zz.sqlite"}));

    // The copy opens as a project database of its own.
    auto copy = db_open(*made);
    ASSERT_TRUE(copy);
    auto st = copy->prepare("SELECT value FROM setting WHERE key = 'project.title'").value();
    ASSERT_TRUE(st.step().value());
    EXPECT_EQ(st.text(0).value(), "Flora");
}

// Tells a file left alone from one written anew under the same name, which can happen because
// names are only exact to the second.
uint64_t inode_of(const fs::path& file) {
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
    return static_cast<uint64_t>(info.st_ino);
}

// A backup asked for before an import copies the project only when the copy
// it made last no longer holds the project as it stands.
TEST(Backup, AskedAgainItCopiesOnlyWhenTheLastOneNoLongerHoldsTheProject) {
    constexpr const char* kTitle = "SELECT value FROM setting WHERE key = 'project.title'";
    struct Case {
        const char* name;
        // Runs after the first backup and before the second request; it gets the project and the
        // path of the first backup.
        std::function<void(OpenProject&, const fs::path& backup)> between;
        bool copies;
        // A query run on the backup answered second; its first value must equal holds.
        const char* probe;
        const char* holds;
    };
    const std::vector<Case> cases{
        {"nothing changed", [](OpenProject&, const fs::path&) {}, false, kTitle, "Flora"},
        {"a row of this connection",
         [](OpenProject& p, const fs::path&) {
             ASSERT_TRUE(p.connection.exec("UPDATE setting SET value = 'Fauna' WHERE key = 'project.title'"));
         },
         true, kTitle, "Fauna"},
        {"a table added",
         [](OpenProject& p, const fs::path&) { ASSERT_TRUE(p.connection.exec("CREATE TABLE catatan(isi TEXT)")); },
         true, "SELECT name FROM sqlite_schema WHERE name = 'catatan'", "catatan"},
        {"a write of another connection",
         [](OpenProject& p, const fs::path&) {
             // A count of changes kept by the project's own connection would not show this write,
             // so it has to be noticed in another way.
             auto other = db_open(p.path / "data.sqlite");
             ASSERT_TRUE(other);
             ASSERT_TRUE(other->exec("UPDATE setting SET value = 'Fauna' WHERE key = 'project.title'"));
         },
         true, kTitle, "Fauna"},
        {"the backup removed", [](OpenProject&, const fs::path& backup) { fs::remove(backup); }, true, kTitle, "Flora"},
        {"the backup overwritten, its size and time kept",
         [](OpenProject&, const fs::path& backup) {
             // Size and time are put back after the overwriting, so a comparison of these two
             // alone would take a file full of x's for the good backup.
             const auto size = fs::file_size(backup);
             const auto time = fs::last_write_time(backup);
             write_file(backup, std::string(size, 'x'));
             fs::last_write_time(backup, time);
         },
         true, kTitle, "Flora"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto project = make_project(dir / "P.tanakora");
        auto first = backup_ensure(project, 5);
        ASSERT_TRUE(first) << first.error().text();
        const uint64_t first_inode = inode_of(*first);
        c.between(project, *first);
        auto second = backup_ensure(project, 5);
        ASSERT_TRUE(second) << second.error().text();
        // Only the case without a copy compares names and inodes. A new copy made within the same
        // second may have the first one's name, so the other cases are judged by what the file
        // holds.
        if (!c.copies) {
            EXPECT_EQ(names_in(dir / "P.tanakora" / "backup").size(), 1u);
            EXPECT_EQ(*second, *first);
            EXPECT_EQ(inode_of(*second), first_inode) << "the file made first is the one answered";
        }
        auto copy = db_open(*second);
        ASSERT_TRUE(copy);
        auto check = copy->prepare("PRAGMA quick_check").value();
        ASSERT_TRUE(check.step().value());
        EXPECT_EQ(check.text(0).value(), "ok");
        auto st = copy->prepare(c.probe).value();
        ASSERT_TRUE(st.step().value());
        EXPECT_EQ(st.text(0).value(), c.holds);
    }
}

TEST(Backup, KeepOfZeroKeepsTheNewestOne) {
    TempDir dir;
    auto project = make_project(dir / "P.tanakora");
    const auto folder = dir / "P.tanakora" / "backup";
    write_file(folder / "backup-20200101-000000.sqlite", "lama");
    // A keep of 0 is treated as 1: the old backup goes, the one just made stays.
    auto made = backup_make(project, 0);
    ASSERT_TRUE(made);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{made->filename().string()});

    // A second backup in the same second replaces the first under its name.
    auto again = backup_make(project, 5);
    ASSERT_TRUE(again);
    // One file if both backups fall in the same second, two if the clock moved on between them.
    EXPECT_LE(names_in(folder).size(), 2u);
}

// The set is ranked by when each backup was made, not by the clock reading
// in its name: a clock once set ahead leaves future-dated names (and file
// times) behind, and those must neither outlive the backups made after the
// clock was put right nor push out the one just written.
TEST(Backup, PruningKeepsTheNewestByTimeMadeWhateverTheNamesSay) {
    using std::chrono::hours;
    struct Old {
        const char* name;
        fs::file_time_type::duration age;  // negative: dated in the future
    };
    // In each case the backup made by the test is the newest, and the planted files compete for
    // the places left, keep minus one.
    struct Case {
        const char* what;
        std::vector<Old> old;
        uint64_t keep;
        std::vector<std::string> kept;  // besides the new backup
    };
    // In the first case keep 3 leaves two places, and the files dated 2020 take them before those
    // dated in the future. In the third the ages are 72, 1 and 2 hours, so the one named 2099 goes
    // although its name is the latest.
    const std::vector<Case> cases = {
        {"names and times from a clock set ahead",
         {{"backup-20990101-000000.sqlite", -hours(24 * 300)},
          {"backup-20990102-000000.sqlite", -hours(24 * 301)},
          {"backup-20200101-000000.sqlite", hours(48)},
          {"backup-20200102-000000.sqlite", hours(24)}},
         3,
         {"backup-20200101-000000.sqlite", "backup-20200102-000000.sqlite"}},
        {"every old one from the future, keep one",
         {{"backup-20990101-000000.sqlite", -hours(24)}, {"backup-20990102-000000.sqlite", -hours(48)}},
         1,
         {}},
        {"names that lie, times that do not",
         {{"backup-20990101-000000.sqlite", hours(72)},
          {"backup-20100101-000000.sqlite", hours(1)},
          {"backup-20150101-000000.sqlite", hours(2)}},
         3,
         {"backup-20100101-000000.sqlite", "backup-20150101-000000.sqlite"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        auto project = make_project(dir / "P.tanakora");
        const auto folder = dir / "P.tanakora" / "backup";
        const auto now = fs::file_time_type::clock::now();
        for (const auto& o : c.old) {
            write_file(folder / o.name, "lama");
            // Taking away a negative age moves the time forward: an age of minus 24 hours is
            // tomorrow.
            fs::last_write_time(folder / o.name, now - o.age);
        }
        auto made = backup_make(project, c.keep);
        ASSERT_TRUE(made) << made.error().text();
        ASSERT_TRUE(fs::exists(*made)) << "the answer names the backup just deleted";
        std::vector<std::string> want = c.kept;
        want.push_back(made->filename().string());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(names_in(folder), want);
    }
}

TEST(Backup, FolderThatIsAFileIsTheSystemError) {
    TempDir dir;
    auto project = make_project(dir / "P.tanakora");
    // Opening the project may have made the folder already, and a file cannot be written under the
    // name of a directory.
    fs::remove_all(dir / "P.tanakora" / "backup");
    write_file(dir / "P.tanakora" / "backup", "bukan folder");
    auto made = backup_make(project, 3);
    ASSERT_FALSE(made);
    EXPECT_TRUE(made.error().message().starts_with("Folder cadangan ")) << made.error().text();
    EXPECT_EQ(made.error().causes(), std::vector<std::string>{"Not a directory"});
}

TEST(Backup, DamagedCopyNeverPushesAGoodOneOut) {
    TempDir dir;
    const auto project_dir = dir / "P.tanakora";
    const auto folder = project_dir / "backup";
    {
        // The inner block closes the connection before the database file is damaged from outside.
        auto project = make_project(project_dir);
        auto good = backup_make(project, 1);
        ASSERT_TRUE(good) << good.error().text();
        // An old name keeps the later backup from landing on the same name and gives the checks a
        // fixed path.
        fs::rename(*good, folder / "backup-20200101-000000.sqlite");
    }
    testing::damage_project_database(project_dir);
    // A damaged file still opens: nothing on the way in reads the bad page.
    auto project = project_folder_open(project_dir);
    ASSERT_TRUE(project) << project.error().text();

    // With keep 1 there is room for a single backup, so if the damaged copy were counted, the good
    // one would be pruned.
    auto made = backup_make(*project, 1);
    ASSERT_FALSE(made) << "a damaged copy is no backup";
    EXPECT_TRUE(made.error().message().starts_with("Database proyek rusak")) << made.error().text();
    // The error names the last good backup, so the user learns what to go back to.
    EXPECT_NE(made.error().text().find((folder / "backup-20200101-000000.sqlite").string()), std::string::npos)
        << made.error().text();
    auto names = names_in(folder);
    ASSERT_EQ(names.size(), 2u) << fmt::format("{}", fmt::join(names, ", "));
    EXPECT_EQ(names[0], "backup-20200101-000000.sqlite");
    // The damaged copy is kept under a name of another shape. It does not pass as a backup, so
    // pruning and the search for the newest good one pass over it.
    EXPECT_TRUE(backup_damaged_name_is_ours(names[1])) << names[1];
    EXPECT_FALSE(backup_file_name_is_ours(names[1]));
    EXPECT_EQ(backup_newest_good(project_dir), folder / "backup-20200101-000000.sqlite");
}

TEST(Backup, StaleTemporariesOfOursGoWithTheNextBackup) {
    TempDir dir;
    auto project = make_project(dir / "P.tanakora");
    const auto folder = dir / "P.tanakora" / "backup";
    // 999999999 is above any pid the kernel hands out: that backup is dead.
    const std::string stale = ".backup-20200101-000000.sqlite.999999999.tmp";
    // The parent process is alive for as long as this test runs, so a temporary with its pid
    // belongs to a copy that may still be running and must stay.
    const std::string live = fmt::format(".backup-20200101-000000.sqlite.{}.tmp", ::getppid());
    // A killed copy in WAL mode leaves the engine's files beside its
    // temporary, and so does one this process gave up, once the temporary
    // itself is gone; so may a backup pruned while it was being checked.
    const std::string gave_up = fmt::format(".backup-20200101-000001.sqlite.{}.tmp", ::getpid());
    // The same under the names this version gives its temporaries; an
    // earlier version's are still cleared.
    const std::string stale_now = ".backup-20200101-000002.sqlite.tk-999999999-0.part";
    const std::string live_now = fmt::format(".backup-20200101-000002.sqlite.tk-{}-0.part", ::getppid());
    // Besides temporaries of a dead pid, these are side files whose main file does not exist:
    // those of this process's own temporary and those of the backup from 2019.
    const std::vector<std::string> gone = {stale,
                                           stale + "-journal",
                                           stale + "-wal",
                                           stale + "-shm",
                                           gave_up + "-journal",
                                           gave_up + "-wal",
                                           stale_now,
                                           stale_now + "-journal",
                                           "backup-20190101-000000.sqlite-wal",
                                           "backup-20190101-000000.sqlite-shm"};
    // The names without a number of ours differ in one part each: no backup at the start, no
    // leading dot, or a side file of some other database.
    const std::vector<std::string> kept = {live,
                                           live + "-wal",
                                           live_now,
                                           ".catatan.999999999.tmp",
                                           ".catatan.999999999.tmp-wal",
                                           "backup-20200101-000000.sqlite.999999999.tmp",
                                           "catatan.sqlite-wal"};
    for (const auto& n : gone) write_file(folder / n, "sisa");
    for (const auto& n : kept) write_file(folder / n, "sisa");
    auto made = backup_make(project, 5);
    ASSERT_TRUE(made) << made.error().text();
    std::vector<std::string> want = kept;
    want.push_back(made->filename().string());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names_in(folder), want);
}

// A pruned backup takes the engine's files beside it along.
TEST(Backup, PruningTakesABackupsSideFilesWithIt) {
    TempDir dir;
    auto project = make_project(dir / "P.tanakora");
    const auto folder = dir / "P.tanakora" / "backup";
    for (const char* n : {"backup-20200101-000000.sqlite", "backup-20200101-000000.sqlite-wal",
                          "backup-20200101-000000.sqlite-shm"})
        write_file(folder / n, "lama");
    // Keep 1 leaves room for the new backup alone; side files left behind would show in the
    // listing.
    auto made = backup_make(project, 1);
    ASSERT_TRUE(made) << made.error().text();
    EXPECT_EQ(names_in(folder), std::vector<std::string>{made->filename().string()});
}

// Enough pages that the copy takes several steps, so something can happen
// between them.
void fill_pages(db::Connection& c) {
    // 1500 rows of 3000 bytes make about 4.5 MB.
    ASSERT_TRUE(c.exec("CREATE TABLE isian(b BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                       "WHERE i < 1500) INSERT INTO isian SELECT zeroblob(3000) FROM n"));
}

int64_t count_in(const fs::path& file, const std::string& sql) {
    // Opened read-only, so that looking at a backup cannot change it. A query without a value
    // gives -1, which no count can equal.
    auto c = db::Connection::open(file.string(), SQLITE_OPEN_READONLY, 1000).value();
    return c.query_int(sql).value().value_or(-1);
}

TEST(Backup, FailedCopyLeavesNoFileAndPrunesNothing) {
    TempDir dir;
    auto project = make_project(dir / "P.tanakora");
    fill_pages(project.connection);
    const auto folder = dir / "P.tanakora" / "backup";
    write_file(folder / "backup-20200101-000000.sqlite", "lama");
    write_file(folder / "backup-20200102-000000.sqlite", "lama");

    // Stopped after its first step, with part of the copy written, by its
    // caller or by a close in the middle of the copy.
    std::stop_source mid;
    // The two ways to stop a copy: the callback answers false, or the stop token is triggered.
    struct Case {
        const char* what;
        std::function<bool()> between;
        std::stop_token stop;
    };
    for (const auto& c : std::vector<Case>{
             {"between steps", [] { return false; }, {}},
             {"stop mid-copy",
              [&] {
                  // The callback asks for the stop but answers true, so it is the token alone that
                  // ends the copy.
                  mid.request_stop();
                  return true;
              },
              mid.get_token()},
         }) {
        // Keep 1 with two old backups in the folder: a pruning that ran in spite of the failure
        // would delete at least one of them.
        auto made = backup_make_of(project.connection, dir / "P.tanakora", 1, c.between, c.stop);
        ASSERT_FALSE(made) << c.what;
        EXPECT_EQ(made.error().text(), "Cadangan tidak dibuat: Pencadangan dihentikan sebelum selesai") << c.what;
        EXPECT_EQ(names_in(folder),
                  (std::vector<std::string>{"backup-20200101-000000.sqlite", "backup-20200102-000000.sqlite"}))
            << c.what;
    }

    // A small file is copied in one step, so the stop reaches its check: a
    // stopped check is no sign of a damaged copy.
    auto small = make_project(dir / "Q.tanakora");
    std::stop_source closed;
    // Requested before the copy begins, so that it is already set whenever it is looked at.
    closed.request_stop();
    auto made = backup_make_of(small.connection, dir / "Q.tanakora", 1, {}, closed.get_token());
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().text(), "Cadangan tidak dibuat: Pencadangan dihentikan sebelum selesai");
    EXPECT_TRUE(fs::is_empty(dir / "Q.tanakora" / "backup"));
}

TEST(Backup, BehindTheOpenAWriteWaitsForNothingAndTheCopyIsOneState) {
    TempDir dir;
    const auto project_dir = dir / "P.tanakora";
    auto project = make_project(project_dir);
    fill_pages(project.connection);
    int steps = 0;
    Status written;
    auto made = backup_make_behind(project_dir, 5, [&] {
        // Writes once, after the first step, when part of the pages is copied and the rest is not.
        if (steps++ == 0) {
            // No busy wait to hide behind: a write that had to wait for the
            // copy would fail at once.
            sqlite3_busy_timeout(project.connection.handle(), 0);
            // The result is stored and tested after the copy: an ASSERT cannot be used here
            // because the callback has to return a bool.
            written = project.connection.exec(
                "UPDATE setting SET value = 'Fauna' WHERE key = 'project.title'; DELETE FROM isian WHERE rowid > 100");
        }
        return true;
    });
    ASSERT_TRUE(made) << made.error().text();
    ASSERT_GT(steps, 1) << "the copy ran in one step; nothing was written during it";
    EXPECT_TRUE(written) << written.error().text();
    // The deletion left rows 1 to 100 in the project itself, while the copy below still has all
    // 1500.
    EXPECT_EQ(count_in(project_dir / "data.sqlite", "SELECT COUNT(*) FROM isian"), 100);

    // The copy holds the project as it was when the copy began, whole.
    EXPECT_EQ(count_in(*made, "SELECT COUNT(*) FROM isian"), 1500);
    EXPECT_EQ(count_in(*made, "SELECT COUNT(*) FROM setting WHERE key = 'project.title' AND value = 'Flora'"), 1);
    auto copy = db::Connection::open(made->string(), SQLITE_OPEN_READONLY, 1000).value();
    auto check = copy.prepare("PRAGMA integrity_check").value();
    ASSERT_TRUE(check.step().value());
    EXPECT_EQ(check.text(0).value(), "ok");
}

TEST(Backup, AKillDuringTheCopyLeavesNoFileUnderABackupName) {
    TempDir dir;
    const auto project_dir = dir / "P.tanakora";
    const auto folder = project_dir / "backup";
    {
        auto project = make_project(project_dir);
        fill_pages(project.connection);
    }  // closed: the child opens the file afresh, as another process would
    // The child reports through mid_copy that it has reached the callback. Nothing is ever written
    // to never, so reading from it holds the child there.
    int mid_copy[2], never[2];
    ASSERT_EQ(pipe(mid_copy), 0);
    ASSERT_EQ(pipe(never), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(mid_copy[0]);
        close(never[1]);
        (void)backup_make_behind(project_dir, 5, [&] {
            char c = 'x';
            (void)!write(mid_copy[1], &c, 1);
            (void)!read(never[0], &c, 1);  // held here until killed
            return true;
        });
        // Leaves without running destructors: the child has its own copy of dir, and destroying it
        // would delete the folder the parent still needs.
        _exit(0);
    }
    // With the parent's writing end closed, a child that ends early makes the read below return 0
    // instead of waiting for ever. The parent keeps never[1] open until the kill, as closing it
    // would wake the child.
    close(mid_copy[1]);
    close(never[0]);
    char c = 0;
    ASSERT_EQ(read(mid_copy[0], &c, 1), 1) << "the copy never reached its second step";
    kill(child, SIGKILL);
    int status = 0;
    // Collecting the child also releases its pid. Until then a killed process still occupies it.
    waitpid(child, &status, 0);
    close(mid_copy[0]);
    close(never[1]);
    // Ended by the signal and not by _exit, so the copy did not run to its end.
    ASSERT_TRUE(WIFSIGNALED(status));

    auto left = names_in(folder);
    EXPECT_FALSE(left.empty()) << "the killed copy left nothing: it was not mid-copy";
    for (const auto& n : left) {
        EXPECT_FALSE(backup_file_name_is_ours(n)) << n;
        // What a copy leaves when it is cut off carries the temporary name with the leading dot,
        // so it cannot be taken for a finished backup.
        EXPECT_TRUE(n.starts_with(".backup-")) << n;
    }
    // The next backup clears what the killed one left.
    auto made = backup_make_behind(project_dir, 5);
    ASSERT_TRUE(made) << made.error().text();
    EXPECT_EQ(names_in(folder), std::vector<std::string>{made->filename().string()});
}

TEST(Backup, PeriodicTickOnlyTriesTheLock) {
    ScopedHome home;
    TempDir dir;
    AppState st;
    EXPECT_FALSE(backup_periodic_tick(st)) << "no project open";

    st.project.emplace(make_project(dir / "P.tanakora"));
    const auto folder = dir / "P.tanakora" / "backup";
    {
        std::lock_guard held(st.project_mutex);
        // The tick runs on a thread of its own, because trying a plain mutex that the same thread
        // holds is undefined. The lock is held until get returns, so a tick that waited for it
        // would hang the test.
        EXPECT_FALSE(std::async(std::launch::async, [&] { return backup_periodic_tick(st); }).get())
            << "a busy project skips its turn";
    }
    EXPECT_TRUE(fs::is_empty(folder));

    // The lock is free again, so the same call now makes its backup.
    EXPECT_TRUE(backup_periodic_tick(st));
    EXPECT_EQ(names_in(folder).size(), 1u);
}

TEST(Backup, PeriodIsAtLeastFiveMinutes) {
    // Intervals under 5 are raised to 5, larger ones are used as they are.
    for (auto [interval, period] : std::vector<std::pair<uint64_t, uint64_t>>{{0, 5}, {1, 5}, {5, 5}, {6, 6}, {60, 60}})
        EXPECT_EQ(backup_period_minutes(interval), period) << interval;
}

TEST(Backup, DueOnOpen) {
    using namespace std::chrono;
    // One reading of the clock serves for the file times and for the call, so a backup of exactly
    // 30 minutes is not pushed over the limit by the time the test takes.
    const auto now = fs::file_time_type::clock::now();
    struct Case {
        const char* name;
        std::optional<minutes> newest_age;  // none: empty folder
        uint64_t interval;
        bool due;
    };
    // The limit itself counts as due. An interval of 0 does not make a backup of 29 minutes due,
    // so there is a lower bound, while an interval of 90 is respected in full. A time in the
    // future says nothing about the real age and counts as due.
    const std::vector<Case> cases = {
        {"empty folder", std::nullopt, 30, true},
        {"29 minutes, interval 0", minutes(29), 0, false},
        {"29 minutes, interval 30", minutes(29), 30, false},
        {"30 minutes, interval 30", minutes(30), 30, true},
        {"60 minutes, interval 90", minutes(60), 90, false},
        {"90 minutes, interval 90", minutes(90), 90, true},
        {"in the future", minutes(-10), 30, true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        fs::create_directories(dir / "backup");
        if (c.newest_age) {
            // The older file would be due in every case, so the cases that are not due show that
            // the newest one decides. Neither name has the shape of a backup, and still their
            // times count.
            write_file(dir / "backup" / "older.txt", "");
            fs::last_write_time(dir / "backup" / "older.txt", now - hours(48));
            write_file(dir / "backup" / "newest.bin", "");
            fs::last_write_time(dir / "backup" / "newest.bin", now - *c.newest_age);
        }
        EXPECT_EQ(backup_due_on_open(dir.path(), c.interval, now), c.due) << c.name;
    }
    TempDir missing;
    EXPECT_TRUE(backup_due_on_open(missing.path(), 30, now)) << "no backup folder";
}

}  // namespace
}  // namespace tk
