/*
 * Opens project folders made in temporary directories and checks the answer: either a path with a
 * live SQLite connection, or an error whose Indonesian text and causes are compared literally. The
 * starting point is mostly a data.sqlite of zero bytes, which an open turns into a new project
 * unless backups lie beside it. Refusals must leave the folder as it was, and accepted folders
 * must come back with their subfolders and connection settings in place.
 */
#include "db/project_folder.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

using namespace tk;
using tk::testing::TempDir;
using tk::testing::write_file;
namespace fs = std::filesystem;

namespace {
// Takes a statement that yields a row: the single step lands on it, and column 0 is read as text.
std::string pragma_text(db::Connection& c, const char* sql) {
    auto st = c.prepare(sql).value();
    EXPECT_TRUE(st.step().value());
    return st.text(0).value();
}
}  // namespace

TEST(ProjectFolder, FolderWithoutDatabaseIsRefusedUntouched) {
    TempDir dir;
    auto r = project_folder_open(dir.path());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Bukan proyek Tanakora yang valid (data.sqlite tidak ditemukan)");
    // The refusal has to come before anything is created, so neither a new data.sqlite nor a
    // subfolder may appear.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(ProjectFolder, OpenCreatesSubfoldersAndSetsPragmas) {
    TempDir dir;
    write_file(dir / "data.sqlite", "");
    auto r = project_folder_open(dir.path());
    ASSERT_TRUE(r) << r.error().text();
    for (const char* sub : {"media", "thumbs", "backup", "cache"}) EXPECT_TRUE(fs::is_directory(dir / sub)) << sub;
    EXPECT_EQ(r->path, dir.path());
    auto& c = r->connection;
    EXPECT_EQ(pragma_text(c, "PRAGMA journal_mode"), "wal");
    // SQLite keeps this switch per connection and not in the file, so every open has to set it; ON
    // DELETE clauses do nothing without it.
    EXPECT_EQ(c.query_int("PRAGMA foreign_keys").value(), 1);
    // The wait for the write lock is the program's own handler
    // (db/write_wait), which the engine's pragma does not see.
    EXPECT_EQ(c.query_int("PRAGMA busy_timeout").value(), 0);
    EXPECT_EQ(c.query_int("PRAGMA synchronous").value(), 1);  // NORMAL
    EXPECT_EQ(c.query_int("PRAGMA temp_store").value(), 2);   // MEMORY
    // A negative value counts KiB instead of pages: 32000 KiB, whatever the page size.
    EXPECT_EQ(c.query_int("PRAGMA cache_size").value(), -32000);
}

TEST(ProjectFolder, AFileWhereASubfolderShouldBeDoesNotStopTheOpen) {
    TempDir dir;
    write_file(dir / "data.sqlite", "");
    write_file(dir / "media", "not a folder");
    ASSERT_TRUE(project_folder_open(dir.path()));
    EXPECT_TRUE(fs::is_regular_file(dir / "media"));
    for (const char* sub : {"thumbs", "backup", "cache"}) EXPECT_TRUE(fs::is_directory(dir / sub)) << sub;
}

TEST(ProjectFolder, DatabaseThatIsAFolderFailsToOpen) {
    TempDir dir;
    fs::create_directories(dir / "data.sqlite");
    auto r = project_folder_open(dir.path());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), fmt::format("Gagal membuka {}", (dir / "data.sqlite").string()));
    EXPECT_FALSE(r.error().causes().empty());
}

TEST(ProjectFolder, NotADatabaseSaysSoWithTheEnginesErrorAsCause) {
    TempDir dir;
    // The file must not be empty, since zero bytes pass as a new project. 4096 times 'x' lacks the
    // SQLite header, which the engine reports only once it reads the file.
    write_file(dir / "data.sqlite", std::string(4096, 'x'));
    auto r = project_folder_open(dir.path());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().starts_with("Berkas ini bukan database Tanakora")) << r.error().text();
    EXPECT_EQ(r.error().causes(), std::vector<std::string>{"file is not a database"});
}

TEST(ProjectFolder, EmptyDatabaseBesideGoodBackupsIsNotOpened) {
    TempDir dir;
    write_file(dir / "data.sqlite", "");
    {
        // The block closes this connection before the file is truncated under it.
        auto made = project_folder_open(dir.path());
        ASSERT_TRUE(made) << made.error().text();
        ASSERT_TRUE(made->connection.exec("VACUUM INTO '" + (dir / "backup" / "backup-20200101-000000.sqlite").string() + "'"));
    }
    // The database is lost (a full disk truncated it); its backups are not.
    fs::resize_file(dir / "data.sqlite", 0);
    // A leftover WAL could still hold pages of the lost database. If closing the connection
    // already deleted it, remove just returns false.
    fs::remove(dir / "data.sqlite-wal");
    auto r = project_folder_open(dir.path());
    ASSERT_FALSE(r) << "opening would have made it a new, empty project";
    EXPECT_TRUE(r.error().message().starts_with("data.sqlite kosong (0 byte)")) << r.error().text();
    EXPECT_NE(r.error().text().find("backup-20200101-000000.sqlite"), std::string::npos) << r.error().text();
    EXPECT_EQ(fs::file_size(dir / "data.sqlite"), 0u);

    // Without backups an empty file is simply a new project.
    fs::remove_all(dir / "backup");
    EXPECT_TRUE(project_folder_open(dir.path()));
}

TEST(ProjectFolder, AFolderNamedLikeAUriIsStillAFolder) {
    TempDir dir;
    // With URI parsing this would open an in-memory database and lose every write.
    fs::path weird = dir / "file:proj?mode=memory";
    write_file(weird / "data.sqlite", "");
    auto old = fs::current_path();
    // SQLite reads a name as a URI only if it begins with "file:", so the folder is opened by its
    // bare relative name; an absolute path would not exercise this.
    fs::current_path(dir.path());
    {
        auto r = project_folder_open("file:proj?mode=memory");
        ASSERT_TRUE(r) << r.error().text();
        ASSERT_TRUE(r->connection.exec("INSERT INTO setting(key, value) VALUES ('project.title', 'Uji')"));
    }
    fs::current_path(old);
    // Reopened by its full path: finding the row proves that the insert reached the disk.
    auto again = project_folder_open(weird).value();
    EXPECT_EQ(again.connection.query_int("SELECT count(*) FROM setting").value(), 1);
}

TEST(ProjectFolder, TwoConnectionsReadWhileOneWrites) {
    TempDir dir;
    write_file(dir / "data.sqlite", "");
    auto a = project_folder_open(dir.path()).value();
    auto b = project_folder_open(dir.path()).value();
    auto tx = db::Tx::begin(a.connection).value();
    ASSERT_TRUE(a.connection.exec("INSERT INTO setting(key, value) VALUES ('k', 'v')"));
    // In WAL mode the open write does not block b, which still reads the last commit. Outside a
    // transaction each statement sees the newest commit, so the same query gives 1 afterwards.
    EXPECT_EQ(b.connection.query_int("SELECT count(*) FROM setting").value(), 0);
    ASSERT_TRUE(tx.commit());
    EXPECT_EQ(b.connection.query_int("SELECT count(*) FROM setting").value(), 1);
}
