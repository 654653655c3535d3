// A large commit answers with its rows committed and its log copied into the
// database file afterwards: the file alone holds every row once the copies
// have ended, the connection's own auto-checkpoint is as it was, and with
// the auto-checkpoint switched off nothing is copied behind its back.
#include "db/wal_checkpoint.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "support/test_project.h"

namespace tk {
namespace {

using testing::TestProject;

// Rows of a table in a copy of the database file without its log: what
// reaches the file itself.
int64_t rows_in_file_alone(const std::filesystem::path& db_file, const std::filesystem::path& copy) {
    std::filesystem::copy_file(db_file, copy, std::filesystem::copy_options::overwrite_existing);
    auto c = db::Connection::open(copy.string(), SQLITE_OPEN_READWRITE, 0);
    EXPECT_TRUE(c);
    if (!c) return -1;
    auto n = c->query_int("SELECT COUNT(*) FROM filler");
    return n ? n->value_or(0) : -1;
}

TEST(WalCheckpointLater, ALargeCommitReachesTheFileAfterwardsAndTheConnectionKeepsItsSize) {
    struct Case {
        const char* name;
        int autocheckpoint;
        int rows;
        bool copied;  // the file alone has the rows once the copies ended
    };
    const Case cases[] = {
        {"large commit", 50, 400, true},
        {"commit below the size", 1000, 20, false},
        {"auto-checkpoint switched off", 0, 400, false},
    };
    for (const auto& c : cases) {
        TestProject p;
        const auto file = p.dir() / "data.sqlite";
        p.exec("CREATE TABLE filler(x BLOB)");
        p.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        p.exec("PRAGMA wal_autocheckpoint = " + std::to_string(c.autocheckpoint));
        {
            auto tx = db::Tx::begin(p.conn());
            ASSERT_TRUE(tx) << c.name;
            // About one page a row.
            for (int i = 0; i < c.rows; ++i) p.exec("INSERT INTO filler VALUES (randomblob(3000))");
            ASSERT_TRUE(db::tx_commit_checkpoint_later(*tx, p.conn())) << c.name;
        }
        EXPECT_FALSE(p.conn().in_transaction()) << c.name;
        // Committed: another connection sees every row at once.
        auto other = db::Connection::open(file.string(), SQLITE_OPEN_READONLY, 5000);
        ASSERT_TRUE(other) << c.name;
        EXPECT_EQ(other->query_int("SELECT COUNT(*) FROM filler").value().value_or(0), c.rows) << c.name;

        db::checkpoints_later_wait();
        EXPECT_EQ(rows_in_file_alone(file, p.dir() / "alone.sqlite"), c.copied ? c.rows : 0) << c.name;
        EXPECT_EQ(p.count("PRAGMA wal_autocheckpoint"), c.autocheckpoint) << c.name;
    }
}

TEST(WalCheckpointLater, TheNextLargeCommitIsCopiedAsBeforeAndAFailedOneChangesNothing) {
    TestProject p;
    const auto file = p.dir() / "data.sqlite";
    p.exec("CREATE TABLE filler(x BLOB)");
    p.exec("CREATE TABLE once(x UNIQUE)");
    p.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    p.exec("PRAGMA wal_autocheckpoint = 50");
    {
        // A commit that fails (a deferred key broken) rolls back, and the
        // connection's auto-checkpoint is back all the same.
        p.exec("PRAGMA foreign_keys = ON");
        p.exec("CREATE TABLE child(parent INTEGER REFERENCES once(x) DEFERRABLE INITIALLY DEFERRED)");
        auto tx = db::Tx::begin(p.conn());
        ASSERT_TRUE(tx);
        p.exec("INSERT INTO child VALUES (12345)");
        EXPECT_FALSE(db::tx_commit_checkpoint_later(*tx, p.conn()));
        EXPECT_FALSE(p.conn().in_transaction());
        EXPECT_EQ(p.count("SELECT COUNT(*) FROM child"), 0);
        EXPECT_EQ(p.count("PRAGMA wal_autocheckpoint"), 50);
    }
    // A plain large commit after it is copied by SQLite itself, inside it.
    p.exec("BEGIN");
    for (int i = 0; i < 300; ++i) p.exec("INSERT INTO filler VALUES (randomblob(3000))");
    p.exec("COMMIT");
    EXPECT_EQ(rows_in_file_alone(file, p.dir() / "alone.sqlite"), 300);
}

}  // namespace
}  // namespace tk
