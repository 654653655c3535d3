/*
 * Checks that files and folders are made under a temporary name beside their destination and take
 * its place only at commit, so that a failure leaves what was there before. The pattern is create,
 * write, commit; leaving a block without commit stands for the failure, and the names left in the
 * folder are then compared whole, so a stray temporary file fails the test. Further tests cover
 * the one-call file_write, the texts for write errors, the removal of leftovers from earlier runs,
 * and files that never have a name.
 */
#include "lib/atomic_write.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

#include <fmt/format.h>

#include "support/temp_dir.h"

namespace tk {
namespace {

namespace fs = std::filesystem;

// Names directly inside the folder, without descending. Hidden ones are included, which matters
// because the temporary names start with a dot. Throws if the folder does not exist.
std::set<std::string> entries(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
}

// The id of a process that has ended and been reaped.
pid_t gone_pid() {
    const pid_t pid = fork();
    // _exit rather than exit, so the child neither runs the exit handlers nor flushes the output
    // buffers it inherited from the test program.
    if (pid == 0) _exit(0);
    int status = 0;
    // Without the wait the child would remain as a zombie, whose id the system still treats as an
    // existing process.
    waitpid(pid, &status, 0);
    return pid;
}

TEST(ReplacingFile, TheDestinationChangesOnlyAtCommit) {
    testing::TempDir dir;
    const auto dest = dir / "hasil.csv";
    testing::write_file(dest, "lama");
    {
        auto file = ReplacingFile::create(dest);
        ASSERT_TRUE(file) << file.error().text();
        ASSERT_TRUE(file->write_all("baru setengah"));
        EXPECT_EQ(testing::read_file(dest), "lama");
        // The temporary file lies in the destination's own folder, hence on the same file system;
        // a rename cannot replace a file atomically across two.
        EXPECT_EQ(file->temp_path().parent_path(), dir.path());
        EXPECT_TRUE(file->temp_path().filename().string().starts_with(".hasil.csv.tk-"));
    }
    // Dropped without commit: as if it had never been begun.
    EXPECT_EQ(testing::read_file(dest), "lama");
    // The whole listing is compared, so the dropped temporary file must be gone as well.
    EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"hasil.csv"}));

    auto file = ReplacingFile::create(dest);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write_all("baru"));
    ASSERT_TRUE(file->commit(true));
    EXPECT_EQ(testing::read_file(dest), "baru");
    EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"hasil.csv"}));

    // A library writing the reserved name itself.
    auto by_name = ReplacingFile::create(dest);
    ASSERT_TRUE(by_name);
    // The name stays reserved after the descriptor is closed, so something that opens files by
    // path can write it, and commit then takes whatever lies under that name.
    ASSERT_TRUE(by_name->close_descriptor());
    testing::write_file(by_name->temp_path(), "dari pustaka");
    ASSERT_TRUE(by_name->commit(true));
    EXPECT_EQ(testing::read_file(dest), "dari pustaka");
}

// A library writing the temporary name itself (SQLite's VACUUM INTO on a
// full disk) may fail with its journal beside it; dropping the file takes
// both.
TEST(ReplacingFile, DroppedItTakesWhatALibraryKeptBesideIt) {
    testing::TempDir dir;
    {
        auto file = ReplacingFile::create(dir / "salinan.sqlite");
        ASSERT_TRUE(file) << file.error().text();
        // The three suffixes SQLite adds to a database's name for its rollback journal,
        // write-ahead log and shared memory.
        for (const char* suffix : {"-journal", "-wal", "-shm"})
            testing::write_file(file->temp_path().string() + suffix, "sisa");
    }
    // The block has ended without commit, so the file and its three companions must all be gone.
    EXPECT_TRUE(entries(dir.path()).empty());
}

// A stored file (a picture of the media library) is never replaced, not even
// by a writer that lost the race for its name.
TEST(ReplacingFile, ANewFileTakesOnlyAFreeName) {
    testing::TempDir dir;
    testing::write_file(dir / "dipakai.jpg", "milik orang lain");
    // A taken name is not an error: commit_new succeeds with false and the stranger's content
    // stays. With a free name it returns true.
    const struct {
        const char* name;
        bool linked;
        const char* content;
    } cases[] = {{"dipakai.jpg", false, "milik orang lain"}, {"bebas.jpg", true, "baru"}};
    for (const auto& c : cases) {
        auto file = ReplacingFile::create(dir / c.name);
        ASSERT_TRUE(file) << file.error().text();
        ASSERT_TRUE(file->write_all("baru"));
        auto done = file->commit_new();
        ASSERT_TRUE(done) << done.error().text();
        EXPECT_EQ(*done, c.linked) << c.name;
        EXPECT_EQ(testing::read_file(dir / c.name), c.content);
    }
    // No temporary name remains in either case, also not where the new content found no place.
    EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"bebas.jpg", "dipakai.jpg"}));
}

TEST(ReplacingFile, RefusesWhatItCouldNeverReplace) {
    testing::TempDir dir;
    fs::create_directories(dir / "folder");
    // Refused at create, before the caller has produced any content that would then be lost.
    auto folder = ReplacingFile::create(dir / "folder");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().text(),
              "Gagal menulis " + (dir / "folder").string() + ": itu folder, bukan berkas: Is a directory");
    // A file's missing parent is not made for it, unlike the parents of a ReplacingFolder, and the
    // listing below shows that no folder appeared.
    auto missing = ReplacingFile::create(dir / "tidak-ada" / "x.csv");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "Gagal menulis " + (dir / "tidak-ada" / "x.csv").string() +
                                          ": berkas atau folder itu tidak ada: No such file or directory");
    EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"folder"}));
}

TEST(FileWrite, EveryModeWritesTheWholeFileAndAFailureLeavesTheOldOne) {
    testing::TempDir dir;
    const auto dest = dir / "hasil.txt";
    for (WriteMode how : {WriteMode::replacing, WriteMode::durable, WriteMode::in_place}) {
        // The old text is longer than the new on purpose: a write in place that did not cut the
        // file would leave the end of "lama dan panjang" after "baru".
        testing::write_file(dest, "lama dan panjang");
        ASSERT_TRUE(file_write(dest, "baru", how));
        EXPECT_EQ(testing::read_file(dest), "baru");
        EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"hasil.txt"}));

        // A folder in the way: the sentence names it, nothing else appears.
        fs::create_directories(dir / "folder");
        auto refused = file_write(dir / "folder", "x", how);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().text(),
                  "Gagal menulis " + (dir / "folder").string() + ": itu folder, bukan berkas: Is a directory");
        // fs::remove takes only an empty folder and throws otherwise, so anything written inside
        // it would show here. It has to go before the next mode starts, whose listing expects
        // hasil.txt alone.
        fs::remove(dir / "folder");
        EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"hasil.txt"}));
    }
}

TEST(FileWriteError, AFullDiskNamesTheDestinationTheUserChose) {
    const std::string full =
        "Ruang disk tidak cukup untuk menulis /data/situs sampai selesai; tidak ada yang disimpan di sana: "
        "No space left on device";
    struct Case {
        fs::path path;
        int err;
        std::string text;
    };
    // A path inside a temporary folder is led back to its destination: in
    // /data/.situs.tk-12-0.part/spesies/a.html the page below is dropped, then the leading dot and
    // ".tk-12-0.part", which leaves /data/situs. An extra ending such as ".Ab12Cd" does not
    // prevent this. With "tk-x" there is no number where one belongs, so that name is shown
    // unchanged.
    const Case cases[] = {
        {"/data/situs", ENOSPC, full},
        // A page inside the folder the site is made in stands for the site.
        {"/data/.situs.tk-12-0.part/spesies/a.html", ENOSPC, full},
        {"/data/.situs.tk-12-0.part", EDQUOT,
         "Ruang disk tidak cukup untuk menulis /data/situs sampai selesai; tidak ada yang disimpan di sana: "
         "Disk quota exceeded"},
        {"/data/.situs.tk-12-0.part.Ab12Cd", ENOSPC, full},
        // Names that only look alike are shown as they are.
        {"/data/.situs.tk-x-0.part", ENOSPC,
         "Ruang disk tidak cukup untuk menulis /data/.situs.tk-x-0.part sampai selesai; tidak ada yang disimpan di "
         "sana: No space left on device"},
        // Any other refusal names the destination too, the system's text kept.
        {"/data/situs", EACCES, "Gagal menulis /data/situs: tidak ada izin untuk itu: Permission denied"},
        {"/data/.situs.tk-12-0.part/spesies/a.html", EROFS,
         "Gagal menulis /data/situs: disknya hanya bisa dibaca: Read-only file system"},
    };
    for (const auto& c : cases) EXPECT_EQ(file_write_error(c.path, c.err).text(), c.text) << c.path;
}

TEST(ReplacingFolder, ANewSiteAppearsWholeOrNotAtAll) {
    testing::TempDir dir;
    // Neither "baru" nor "dalam" exists yet, so create has to make both, and a dropped site has to
    // take them away again.
    const auto dest = dir / "baru" / "dalam" / "situs";
    {
        auto site = ReplacingFolder::create(dest);
        ASSERT_TRUE(site) << site.error().text();
        testing::write_file(site->path() / "spesies" / "a.html", "a");
        // The pages are written under site->path(), and the destination does not appear before
        // commit.
        EXPECT_FALSE(fs::exists(dest));
    }
    // Failed: not even the parents it made are left.
    EXPECT_TRUE(entries(dir.path()).empty());

    auto site = ReplacingFolder::create(dest);
    ASSERT_TRUE(site);
    testing::write_file(site->path() / "spesies" / "a.html", "a");
    ASSERT_TRUE(site->commit());
    EXPECT_EQ(testing::read_file(dest / "spesies" / "a.html"), "a");
    // Only the site itself is in its parent, so the temporary folder was moved and not copied and
    // left behind.
    EXPECT_EQ(entries(dest.parent_path()), (std::set<std::string>{"situs"}));
}

TEST(ReplacingFolder, IntoAnExistingFolderItReplacesOnlyWhatItWrote) {
    testing::TempDir dir;
    const auto dest = dir / "situs";
    // Three kinds of old file: one the new site writes again, one page it no longer has, and one
    // that was never part of a site. Only the first may change.
    testing::write_file(dest / "index.html", "lama");
    testing::write_file(dest / "spesies" / "lama.html", "halaman lama");
    testing::write_file(dest / "catatan.txt", "milik pengguna");
    {
        auto failed = ReplacingFolder::create(dest);
        ASSERT_TRUE(failed);
        testing::write_file(failed->path() / "index.html", "setengah");
    }
    EXPECT_EQ(testing::read_file(dest / "index.html"), "lama");

    // With a slash at the end, the last component of a std::filesystem path is empty, so the
    // folder's name has to be found in spite of it for the temporary name beside it.
    auto site = ReplacingFolder::create(dest.string() + "/");
    ASSERT_TRUE(site) << site.error().text();
    testing::write_file(site->path() / "index.html", "baru");
    testing::write_file(site->path() / "spesies" / "baru.html", "halaman baru");
    // Left empty to show that commit also brings over folders that hold no file.
    fs::create_directories(site->path() / "media");
    ASSERT_TRUE(site->commit());
    EXPECT_EQ(testing::read_file(dest / "index.html"), "baru");
    EXPECT_EQ(testing::read_file(dest / "spesies" / "baru.html"), "halaman baru");
    // The default commit merges: a page missing from the new site stays where it was.
    EXPECT_EQ(testing::read_file(dest / "spesies" / "lama.html"), "halaman lama");
    EXPECT_EQ(testing::read_file(dest / "catatan.txt"), "milik pengguna");
    EXPECT_TRUE(fs::is_directory(dest / "media"));
    EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"situs"}));

    testing::write_file(dir / "berkas", "x");
    // An ordinary file at the destination is refused at create, so no site is built for a place it
    // could never take.
    auto on_file = ReplacingFolder::create(dir / "berkas");
    ASSERT_FALSE(on_file);
    EXPECT_EQ(on_file.error().text(), "Gagal menulis " + (dir / "berkas").string() +
                                          ": salah satu bagian jalurnya bukan folder: Not a directory");
}

// A package installed again: the old version's files must not linger.
TEST(ReplacingFolder, AWholeCommitTakesTheOldFoldersPlace) {
    testing::TempDir dir;
    const auto dest = dir / "hutan";
    testing::write_file(dest / "base.html", "lama");
    testing::write_file(dest / "sheet.html", "lama");
    auto again = ReplacingFolder::create(dest);
    ASSERT_TRUE(again) << again.error().text();
    testing::write_file(again->path() / "base.html", "baru");
    // Unlike the default merge, this removes what the new folder lacks: sheet.html was not written
    // again and must be gone.
    ASSERT_TRUE(again->commit(FolderCommit::whole));
    EXPECT_EQ(entries(dest), (std::set<std::string>{"base.html"}));
    EXPECT_EQ(testing::read_file(dest / "base.html"), "baru");
    EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"hutan"}));
}

TEST(ReplacingLeftovers, OnlyTheNamesOfProcessesThatAreGoneAreRemoved) {
    testing::TempDir dir;
    // One id that is surely not running and one that surely is. The parent serves as the living
    // one because it is a process other than this one, which has its own cases.
    const pid_t gone = gone_pid();
    const pid_t alive = getppid();
    struct Case {
        std::string name;
        bool removed;
    };
    // A name counts as a leftover only if it has the destination's name, a numeric process id and
    // the ".part" ending; "tk-abc" and ".tmp" fail this and stay. The counter ties a journal to
    // its file: this process has a -0.part, so the journal of 0 is kept, but there is no -5.part,
    // so the journal of 5 goes.
    const Case cases[] = {
        {fmt::format(".hasil.csv.tk-{}-0.part", gone), true},
        {fmt::format(".hasil.csv.tk-{}-3.part", gone), true},
        // What libzip and SQLite put beside the name they were given.
        {fmt::format(".hasil.csv.tk-{}-1.part.Xy12Zq", gone), true},
        {fmt::format(".hasil.csv.tk-{}-2.part-journal", gone), true},
        {fmt::format("hasil.csv.tanakora-{}.part", gone), true},
        // A run still going, or this very process, keeps its file, and the
        // journal beside it while the file is there.
        {fmt::format(".hasil.csv.tk-{}-0.part", alive), false},
        {fmt::format(".hasil.csv.tk-{}-0.part", getpid()), false},
        {fmt::format(".hasil.csv.tk-{}-0.part-journal", getpid()), false},
        // A journal whose file is gone was left by a write that failed,
        // whichever process it was: nothing reads it again.
        {fmt::format(".hasil.csv.tk-{}-5.part-journal", getpid()), true},
        {fmt::format(".hasil.csv.tk-{}-6.part-wal", alive), true},
        {fmt::format(".hasil.csv.tk-{}-6.part-shm", alive), true},
        // Another destination's, and the user's own files.
        {fmt::format(".lain.csv.tk-{}-0.part", gone), false},
        {"hasil.csv", false},
        {".hasil.csv.tk-abc-0.part", false},
        {fmt::format(".hasil.csv.tk-{}-0.tmp", gone), false},
    };
    // All the files are created before the one removal, since whether a journal is kept depends on
    // another case's file lying beside it.
    for (const auto& c : cases) testing::write_file(dir / c.name, "x");
    // A leftover may also be a folder, as from a site that was being built, and it has to go with
    // everything inside it.
    fs::create_directories(dir / fmt::format(".hasil.csv.tk-{}-9.part", gone) / "spesies");

    replacing_leftovers_remove(dir.path(), "hasil.csv");
    const auto left = entries(dir.path());
    // The left side is true when the name is gone, to match the meaning of "removed".
    for (const auto& c : cases) EXPECT_EQ(!left.contains(c.name), c.removed) << c.name;
    EXPECT_FALSE(left.contains(fmt::format(".hasil.csv.tk-{}-9.part", gone)));

    // With no name, every destination's leftovers inside a folder go.
    replacing_leftovers_remove(dir.path(), "");
    // The first call kept this file because it belongs to another destination; the empty name
    // lifts that limit but still spares the user's hasil.csv.
    EXPECT_FALSE(entries(dir.path()).contains(fmt::format(".lain.csv.tk-{}-0.part", gone)));
    EXPECT_TRUE(entries(dir.path()).contains("hasil.csv"));
}

TEST(UnnamedFile, LeavesNothingInItsFolder) {
    testing::TempDir dir;
    auto fd = unnamed_file_open(dir.path());
    ASSERT_TRUE(fd) << fd.error().text();
    ASSERT_EQ(write(*fd, "abc", 3), 3);
    // Checked while the descriptor is open and holds data, so the file has no name even during use
    // and nothing needs removing after a crash.
    EXPECT_TRUE(entries(dir.path()).empty());
    char back[3];
    // pread reads from offset 0 regardless of the file position, which the write left at 3; a
    // plain read would find the end of the file.
    ASSERT_EQ(pread(*fd, back, 3, 0), 3);
    EXPECT_EQ(std::string(back, 3), "abc");
    // The caller owns the descriptor, and closing it is what frees the file's space.
    close(*fd);
    EXPECT_FALSE(unnamed_file_open(dir / "tidak-ada"));
}

}  // namespace
}  // namespace tk
