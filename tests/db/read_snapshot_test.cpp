/*
 * Checks the scope guard that holds a connection's reads to one state of a WAL database. A table
 * of cases drives a recursive walk that nests snapshots on one connection, lets a second
 * connection or a joining writer add a row, and may end in an exception or a failing COMMIT. After
 * the walk the first connection must be back in the transaction state it had before, and both
 * connections must count the same rows. A second test makes the start of a snapshot fail.
 */
#include "db/connection.h"

#include <sqlite3.h>

#include <optional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

using namespace tk;
using tk::testing::TempDir;

namespace {

db::Connection open_file(const TempDir& dir) {
    auto c = db::Connection::open((dir / "t.sqlite").string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 1000);
    EXPECT_TRUE(c);
    return std::move(*c);
}

int64_t count_rows(db::Connection& c) { return c.query_int("SELECT count(*) FROM t").value().value(); }

// Runs both inside an open snapshot, where SQLite would refuse a second plain BEGIN, and on an
// idle connection, as the "later" insert does.
Status insert(db::Connection& c, std::string_view v) {
    return db::with_transaction(c, [&]() -> Status {
        TK_ASSIGN(auto st, c.prepare("INSERT INTO t(v) VALUES (?1)"));
        return st.bind(1, v).run();
    });
}

// The flags also serve as numbers: other_writes and writes_inside each add 0 or 1 to the expected
// row counts.
struct SnapshotCase {
    const char* name;
    bool outer_write;    // the walk runs inside a db::Tx that has written a row
    int depth;           // snapshots nested inside each other
    bool other_writes;   // another connection commits a row during the walk
    bool writes_inside;  // a writer joins the snapshot
    bool throws;         // the walk ends with an exception
    bool end_fails;      // the snapshot's own COMMIT fails
};

// Writers that would wait on each other's lock are never put in one row: a
// joined write or an outer one holds the file's write lock until it ends.
const SnapshotCase kSnapshotCases[] = {
    {"alone, while another connection writes", false, 1, true, false, false, false},
    {"nested three deep", false, 3, true, false, false, false},
    {"inside a write transaction, which still commits", true, 2, false, false, false, false},
    {"an exception inside", false, 2, true, false, true, false},
    {"an exception inside a write transaction", true, 1, false, false, true, false},
    {"a writer joining it keeps its write", false, 1, false, true, false, false},
    {"its COMMIT failing", false, 1, true, false, false, true},
};

}  // namespace

TEST(ReadSnapshot, HoldsOneStateAndEndsOnlyWhatItBegan) {
    for (const auto& k : kSnapshotCases) {
        SCOPED_TRACE(k.name);
        TempDir dir;
        auto c = open_file(dir);
        ASSERT_TRUE(c.exec("PRAGMA journal_mode = WAL; CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT);"));
        ASSERT_TRUE(c.exec("INSERT INTO t(v) VALUES ('a')"));
        auto other = open_file(dir);

        // Lives outside the if so that the write transaction stays open across the whole walk.
        std::optional<db::Tx> outer;
        if (k.outer_write) {
            outer.emplace(db::Tx::begin(c).value());
            ASSERT_TRUE(c.exec("INSERT INTO t(v) VALUES ('outer')"));
        }
        // Counted on c after the outer insert, so it includes that uncommitted row: 2 with an
        // outer write, 1 without.
        const int64_t before = count_rows(c);

        // A lambda cannot name itself, so it receives itself as an argument. The return type must
        // be void because ASSERT_TRUE returns from the function it stands in.
        auto walk = [&](auto& self, int level) -> void {
            auto snapshot = db::ReadSnapshot::begin(c);
            ASSERT_TRUE(snapshot) << snapshot.error().text();
            // With depth 3 and no outer write, level 0 owns the transaction and levels 1 and 2
            // only join it; under an outer write no level owns it.
            EXPECT_EQ(snapshot->owns(), level == 0 && !k.outer_write);
            EXPECT_TRUE(c.in_transaction());
            if (level + 1 < k.depth) {
                self(self, level + 1);
                EXPECT_TRUE(c.in_transaction()) << "an inner snapshot leaves the outer one open";
                return;
            }
            // This read also fixes the state: a deferred transaction picks its snapshot at the
            // first read, so it must come before the other connection's insert.
            EXPECT_EQ(count_rows(c), before);
            if (k.writes_inside) {
                ASSERT_TRUE(insert(c, "inside"));
            }
            if (k.other_writes) {
                ASSERT_TRUE(other.exec("INSERT INTO t(v) VALUES ('other')"));
            }
            EXPECT_EQ(count_rows(c), before + k.writes_inside) << "the walk sees one state of the file";
            // Armed as the last act of the walk, so that the next statement on c is the COMMIT
            // issued when the snapshot goes out of scope.
            if (k.end_fails) db::fault_inject(c, 0);
            if (k.throws) throw std::runtime_error("walk failed");
        };
        bool threw = false;
        try {
            walk(walk, 0);
        } catch (const std::runtime_error&) {
            threw = true;
        }
        EXPECT_EQ(threw, k.throws);
        if (k.end_fails) {
            EXPECT_FALSE(db::fault_pending()) << "the COMMIT was the statement that failed";
            db::fault_inject(c, -1);
        }

        // This holds for the failed COMMIT too: the snapshot may not leave its transaction open
        // behind it.
        EXPECT_EQ(c.in_transaction(), k.outer_write) << "only what the snapshot began is ended";
        if (outer) {
            ASSERT_TRUE(outer->commit());
        }
        // The first case goes from 1 to 2 through the other connection's row; the outer write case
        // stays at 2, its row being counted in before.
        const int64_t after = before + k.other_writes + k.writes_inside;
        EXPECT_EQ(count_rows(c), after) << "once ended, the connection sees the new state";
        EXPECT_EQ(count_rows(other), after);

        ASSERT_TRUE(insert(c, "later")) << "the connection still takes writes";
        EXPECT_FALSE(c.in_transaction());
        EXPECT_EQ(count_rows(other), after + 1);
    }
}

TEST(ReadSnapshot, ABeginThatFailsIsAnsweredAndLeavesNothingOpen) {
    TempDir dir;
    auto c = open_file(dir);
    ASSERT_TRUE(c.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)"));
    db::fault_inject(c, 0);
    auto failed = db::ReadSnapshot::begin(c);
    db::fault_inject(c, -1);
    ASSERT_FALSE(failed);
    EXPECT_FALSE(failed.error().text().empty());
    EXPECT_FALSE(c.in_transaction());

    {
        // The same connection must be able to begin again after the failed attempt.
        auto snapshot = db::ReadSnapshot::begin(c);
        ASSERT_TRUE(snapshot);
        EXPECT_TRUE(snapshot->owns());
        EXPECT_TRUE(c.in_transaction());
    }
    EXPECT_FALSE(c.in_transaction());
}
