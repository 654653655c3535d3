#include "db/engine_error.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include "db/project_folder.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

TEST(EngineError, EachEngineTextBecomesASentenceWithTheTextAsCause) {
    struct Case {
        int code;
        const char* engine;
        const char* starts;  // null: the engine's text stands alone
    };
    const Case cases[] = {
        {SQLITE_BUSY, "database is locked", "Proyek sedang dipakai oleh proses lain"},
        {SQLITE_BUSY_SNAPSHOT, "database is locked", "Proyek sedang dipakai oleh proses lain"},
        {SQLITE_LOCKED, "database table is locked", "Proyek sedang dipakai oleh proses lain"},
        {SQLITE_FULL, "database or disk is full", "Disk penuh"},
        {SQLITE_CONSTRAINT, "constraint failed", "Perubahan ditolak"},
        {SQLITE_CONSTRAINT_FOREIGNKEY, "FOREIGN KEY constraint failed", "Data yang dirujuk tidak ada"},
        {SQLITE_CONSTRAINT_UNIQUE, "UNIQUE constraint failed: subset.name", "Data yang sama sudah ada"},
        {SQLITE_ERROR, "LIKE or GLOB pattern too complex", "Pola pencarian terlalu panjang"},
        {SQLITE_NOTADB, "file is not a database", "Berkas ini bukan database Tanakora"},
        {SQLITE_CORRUPT, "database disk image is malformed", "Berkas database proyek rusak"},
        {SQLITE_IOERR_WRITE, "disk I/O error", "Gagal membaca atau menulis berkas proyek"},
        {SQLITE_READONLY, "attempt to write a readonly database", "Berkas proyek hanya bisa dibaca"},
        {SQLITE_CANTOPEN, "unable to open database file", "Berkas database tidak bisa dibuka"},
        {SQLITE_CONSTRAINT_TRIGGER, "ditolak", nullptr},
        {SQLITE_ERROR, "no such table: x", nullptr},
    };
    for (const auto& c : cases) {
        const Error e = db::engine_failure(c.code, c.engine);
        if (!c.starts) {
            EXPECT_EQ(e.text(), c.engine);
            continue;
        }
        EXPECT_TRUE(e.message().starts_with(c.starts)) << c.engine << " -> " << e.message();
        EXPECT_EQ(e.causes(), std::vector<std::string>{c.engine}) << c.engine;
    }
}

TEST(EngineError, ALockedProjectSaysAnotherProcessHoldsIt) {
    testing::TempDir dir;
    testing::write_file(dir / "data.sqlite", "");
    auto holder = project_folder_open(dir.path()).value();
    auto other = db::Connection::open((dir / "data.sqlite").string(), SQLITE_OPEN_READWRITE, 50).value();
    ASSERT_TRUE(holder.connection.exec("BEGIN IMMEDIATE"));
    auto r = other.exec("BEGIN IMMEDIATE");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().starts_with("Proyek sedang dipakai oleh proses lain")) << r.error().text();
    EXPECT_EQ(r.error().causes(), std::vector<std::string>{"database is locked"});
}

}  // namespace
}  // namespace tk
