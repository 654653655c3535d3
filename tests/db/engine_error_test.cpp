#include "db/engine_error.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "db/project_folder.h"
#include "db/write_wait.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

// A sentence that says all the engine's text says stands alone; the others
// keep that text as their cause for the diagnosis.
TEST(EngineError, EachEngineTextBecomesASentence) {
    struct Case {
        int code;
        const char* engine;
        const char* starts;  // null: the engine's text stands alone
        bool cause = false;  // the engine's text follows as the cause
    };
    const Case cases[] = {
        {SQLITE_BUSY, "database is locked", "Proyek sedang dipakai oleh proses lain"},
        {SQLITE_BUSY_SNAPSHOT, "database is locked", "Proyek sedang dipakai oleh proses lain"},
        {SQLITE_LOCKED, "database table is locked", "Proyek sedang dipakai oleh proses lain"},
        {SQLITE_FULL, "database or disk is full", "Disk penuh"},
        {SQLITE_CONSTRAINT, "constraint failed", "Perubahan ditolak", true},
        {SQLITE_CONSTRAINT_FOREIGNKEY, "FOREIGN KEY constraint failed", "Data yang dirujuk tidak ada"},
        {SQLITE_CONSTRAINT_UNIQUE, "UNIQUE constraint failed: subset.name", "Data yang sama sudah ada", true},
        {SQLITE_ERROR, "LIKE or GLOB pattern too complex", "Pola pencarian terlalu panjang", true},
        {SQLITE_NOTADB, "file is not a database", "Berkas ini bukan database Tanakora", true},
        {SQLITE_CORRUPT, "database disk image is malformed", "Berkas database proyek rusak", true},
        {SQLITE_IOERR_WRITE, "disk I/O error", "Gagal membaca atau menulis berkas proyek", true},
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
        EXPECT_EQ(e.causes(), c.cause ? std::vector<std::string>{c.engine} : std::vector<std::string>{}) << c.engine;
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
    EXPECT_TRUE(r.error().causes().empty()) << r.error().text();
}

// Two jobs of one window: the second waits for the first's write instead of
// failing, and a thread that may not wait that long is told it is this
// program's own work, not another process, that holds the project.
TEST(EngineError, AWriterOfThisProcessIsWaitedForOnAJobThreadAndNamedElsewhere) {
    testing::TempDir dir;
    testing::write_file(dir / "data.sqlite", "");
    auto holder = project_folder_open(dir.path()).value();
    auto tx = db::Tx::begin(holder.connection);
    ASSERT_TRUE(tx);

    auto impatient = db::Connection::open((dir / "data.sqlite").string(), SQLITE_OPEN_READWRITE, 50).value();
    auto refused = impatient.exec("BEGIN IMMEDIATE");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message().starts_with("Proyek sedang ditulis oleh pekerjaan lain di Tanakora ini"))
        << refused.error().text();

    const uint64_t waits_before = db::write_wait_turns();
    std::promise<Status> got;
    std::thread job([&] {
        db::write_wait_patient_here();
        auto conn = db::Connection::open((dir / "data.sqlite").string(), SQLITE_OPEN_READWRITE, 50).value();
        got.set_value(conn.exec("BEGIN IMMEDIATE; CREATE TABLE t(x); COMMIT"));
    });
    // Well past the job's own 50 ms time-out, counted in the wait's turns
    // rather than in time.
    while (db::write_wait_turns() < waits_before + 20) std::this_thread::yield();
    ASSERT_TRUE(tx->commit());
    auto written = got.get_future().get();
    job.join();
    EXPECT_TRUE(written) << written.error().text();
}

}  // namespace
}  // namespace tk
