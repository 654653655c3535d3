/*
 * Pins down how connections, transactions, column reads and read snapshots behave on a real SQLite
 * file in a temporary folder. The transaction tests check one rule from several sides: whoever
 * began a transaction ends it, and anything nested inside only joins. Column reads must report a
 * wrong storage class instead of converting it. The snapshot test runs a table of cases through
 * one recursive walk, with a second connection to the same file acting as the outside writer and
 * as a witness of what was really committed. Faults armed with fault_inject have to be disarmed
 * before the connection is used further.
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

// Each call opens a connection of its own to the same t.sqlite, so calling it twice gives two
// independent views of one file. The check is an EXPECT because gtest's ASSERT macros need a
// function returning void.
db::Connection open_file(const TempDir& dir) {
    auto c = db::Connection::open((dir / "t.sqlite").string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 1000);
    EXPECT_TRUE(c);
    return std::move(*c);
}

int64_t count_rows(db::Connection& c) { return c.query_int("SELECT count(*) FROM t").value().value(); }

// Commits by itself when no transaction is open, and joins the open one otherwise. The snapshot
// test relies on both.
Status insert(db::Connection& c, std::string_view v) {
    return db::with_transaction(c, [&]() -> Status {
        TK_ASSIGN(auto st, c.prepare("INSERT INTO t(v) VALUES (?1)"));
        return st.bind(1, v).run();
    });
}

// One row of the ReadSnapshot test. The flags other_writes and writes_inside also serve as numbers
// there: each one that is set adds one row to the expected count.
struct SnapshotCase {
    const char* name;
    bool outer_write;    // the walk runs inside a db::Tx that has written a row
    // 1 is a single snapshot; 3 means levels 0, 1 and 2, of which only level 0 can own the
    // transaction.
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

TEST(Transaction, FailureInsideRollsEverythingBack) {
    TempDir dir;
    auto c = open_file(dir);
    ASSERT_TRUE(c.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT NOT NULL); INSERT INTO t(v) VALUES ('a')"));

    // Both statements succeed before the failure, so there is real work to undo. The row count
    // shows that the insert is gone; only reading v back shows that the update is gone too.
    auto r = db::with_transaction(c, [&]() -> Status {
        TK_TRY(c.exec("INSERT INTO t(v) VALUES ('b')"));
        TK_TRY(c.exec("UPDATE t SET v = 'changed'"));
        return fail("injected");
    });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "injected");
    EXPECT_FALSE(c.in_transaction());
    EXPECT_EQ(count_rows(c), 1);
    auto st = c.prepare("SELECT v FROM t").value();
    ASSERT_TRUE(st.step().value());
    EXPECT_EQ(st.text(0).value(), "a");
}

TEST(Transaction, EngineFailureMidwayRollsBack) {
    TempDir dir;
    auto c = open_file(dir);
    ASSERT_TRUE(c.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT NOT NULL)"));
    // The first insert has gone through when the second breaks the constraint, so a count of 0
    // proves that it was undone as well.
    auto r = db::with_transaction(c, [&]() -> Status {
        TK_TRY(c.exec("INSERT INTO t(v) VALUES ('b')"));
        auto st = c.prepare("INSERT INTO t(v) VALUES (?1)");
        TK_TRY(st);
        return st->bind(1, std::nullopt).run();  // NOT NULL violated
    });
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text().find("NOT NULL"), std::string::npos);
    EXPECT_EQ(count_rows(c), 0);
}

TEST(Transaction, NestedWriterJoinsAndOuterDecides) {
    TempDir dir;
    auto c = open_file(dir);
    ASSERT_TRUE(c.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)"));
    auto r = db::with_transaction(c, [&]() -> Status {
        TK_TRY(db::with_transaction(c, [&]() -> Status { return c.exec("INSERT INTO t(v) VALUES ('inner')"); }));
        EXPECT_TRUE(c.in_transaction());  // the inner writer did not commit
        return fail("outer fails later");
    });
    ASSERT_FALSE(r);
    EXPECT_EQ(count_rows(c), 0);

    // A dropped transaction that was never committed is rolled back.
    {
        auto tx = db::Tx::begin(c).value();
        EXPECT_TRUE(tx.owns());
        ASSERT_TRUE(c.exec("INSERT INTO t(v) VALUES ('x')"));
    }
    EXPECT_FALSE(c.in_transaction());
    EXPECT_EQ(count_rows(c), 0);

    // After two rollbacks the same connection must still be able to begin, write and commit.
    ASSERT_TRUE(db::with_transaction(c, [&]() -> Status { return c.exec("INSERT INTO t(v) VALUES ('ok')"); }));
    EXPECT_EQ(count_rows(c), 1);
}

// Inside a caller's transaction a writer's commit and rollback leave it
// open; its own are the only ones that end anything.
TEST(Transaction, CommitsAndRollsBackOnlyWhatItBegan) {
    TempDir dir;
    auto c = open_file(dir);
    ASSERT_TRUE(c.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)"));
    ASSERT_TRUE(c.exec("BEGIN IMMEDIATE; INSERT INTO t(v) VALUES ('a');"));
    {
        // Joining succeeds and so does its commit, yet the row 'a' stays uncommitted until the
        // caller's own ROLLBACK discards it.
        auto joined = db::Tx::begin(c).value();
        EXPECT_FALSE(joined.owns());
        ASSERT_TRUE(joined.commit());
        EXPECT_TRUE(c.in_transaction());
        auto again = db::Tx::begin(c).value();
        again.rollback();
        EXPECT_TRUE(c.in_transaction());
    }
    EXPECT_TRUE(c.in_transaction());
    ASSERT_TRUE(c.exec("ROLLBACK"));

    auto own = db::Tx::begin(c).value();
    ASSERT_TRUE(c.exec("INSERT INTO t(v) VALUES ('b')"));
    own.rollback();
    EXPECT_FALSE(c.in_transaction());
    // Zero covers both rows: 'a' went with the caller's ROLLBACK, 'b' with own's.
    EXPECT_EQ(count_rows(c), 0);
    own.rollback();  // nothing open any more: nothing happens
    ASSERT_TRUE(own.commit());

    auto kept = db::Tx::begin(c).value();
    ASSERT_TRUE(c.exec("INSERT INTO t(v) VALUES ('c')"));
    ASSERT_TRUE(kept.commit());
    EXPECT_FALSE(c.in_transaction());
    EXPECT_EQ(count_rows(c), 1);
}

TEST(ColumnReads, AreStrictAboutStorageClass) {
    TempDir dir;
    auto c = open_file(dir);
    // The columns have no declared type, so SQLite applies no affinity and keeps each value in the
    // class it was inserted with. With a TEXT or INTEGER column, '1' or 3 could be converted on
    // the way in and the mismatches below would vanish.
    ASSERT_TRUE(c.exec("CREATE TABLE r (needs_review, lon, name, opt)"));
    ASSERT_TRUE(c.exec("INSERT INTO r VALUES (2, 5, 'x', NULL), ('1', 'west', 3, 1.5)"));
    auto st = c.prepare("SELECT needs_review, lon, name, opt FROM r ORDER BY rowid").value();

    ASSERT_TRUE(st.step().value());
    EXPECT_EQ(st.boolean(0).value(), true);
    EXPECT_EQ(st.opt_real(1).value(), 5.0);  // an integer widens to real
    EXPECT_EQ(st.text(2).value(), "x");
    // The opt_ readers turn NULL into nullopt, while the plain int64 reader reports it as an
    // error. The index in the message counts from 0.
    EXPECT_EQ(st.opt_int64(3).value(), std::nullopt);
    EXPECT_EQ(st.opt_text(3).value(), std::nullopt);
    EXPECT_EQ(st.int64(3).error().text(), "Invalid column type Null at index: 3, name: opt");

    // The second row holds near misses: '1' looks like a number but is text, 3 is not turned into
    // "3", and 1.5 is not cut down to 1.
    ASSERT_TRUE(st.step().value());
    EXPECT_EQ(st.boolean(0).error().text(), "Invalid column type Text at index: 0, name: needs_review");
    EXPECT_EQ(st.opt_real(1).error().text(), "Invalid column type Text at index: 1, name: lon");
    EXPECT_EQ(st.text(2).error().text(), "Invalid column type Integer at index: 2, name: name");
    EXPECT_EQ(st.opt_int64(3).error().text(), "Invalid column type Real at index: 3, name: opt");
    EXPECT_FALSE(st.step().value());
}

TEST(ColumnReads, InvalidUtf8TextFails) {
    TempDir dir;
    auto c = open_file(dir);
    ASSERT_TRUE(c.exec("CREATE TABLE r (name TEXT)"));
    // The CAST relabels the bytes as text without checking them. 61 and 62 are 'a' and 'b'; FF
    // can't occur in UTF-8 and sits at offset 1, hence "byte 1" below.
    ASSERT_TRUE(c.exec("INSERT INTO r VALUES (CAST(X'61FF62' AS TEXT))"));
    auto st = c.prepare("SELECT name FROM r").value();
    ASSERT_TRUE(st.step().value());
    auto r = st.text(0);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text().find("byte 1"), std::string::npos);
}

TEST(Statements, BindsAreParametersNeverSql) {
    TempDir dir;
    auto c = open_file(dir);
    ASSERT_TRUE(c.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)"));
    // Pasted into the statement, the quote would close the literal and the DROP would run. Bound
    // as a parameter it is stored, and later matched, character for character.
    const std::string hostile = "x'); DROP TABLE t; --";
    ASSERT_TRUE(c.prepare("INSERT INTO t(v) VALUES (?1)").value().bind(1, hostile).run());
    auto st = c.prepare("SELECT v FROM t WHERE v = ?1").value();
    st.bind(1, hostile);
    ASSERT_TRUE(st.step().value());
    EXPECT_EQ(st.text(0).value(), hostile);
    // A bind past the parameter count is reported by the next step.
    auto bad = c.prepare("SELECT ?1").value();
    bad.bind(5, int64_t{1});
    EXPECT_FALSE(bad.step());
}

TEST(ReadSnapshot, HoldsOneStateAndEndsOnlyWhatItBegan) {
    for (const auto& k : kSnapshotCases) {
        SCOPED_TRACE(k.name);
        TempDir dir;
        auto c = open_file(dir);
        // In WAL mode another connection can commit while a read transaction is open here. With a
        // rollback journal the open read would hold up that commit.
        ASSERT_TRUE(c.exec("PRAGMA journal_mode = WAL; CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT);"));
        ASSERT_TRUE(c.exec("INSERT INTO t(v) VALUES ('a')"));
        auto other = open_file(dir);

        std::optional<db::Tx> outer;
        if (k.outer_write) {
            outer.emplace(db::Tx::begin(c).value());
            ASSERT_TRUE(c.exec("INSERT INTO t(v) VALUES ('outer')"));
        }
        // Counted after the outer write, so it is 2 in the outer_write cases and 1 in the others.
        const int64_t before = count_rows(c);

        // A lambda can't name itself, so it is passed in as self. The return type is spelled out
        // because the body calls itself.
        auto walk = [&](auto& self, int level) -> void {
            auto snapshot = db::ReadSnapshot::begin(c);
            ASSERT_TRUE(snapshot) << snapshot.error().text();
            EXPECT_EQ(snapshot->owns(), level == 0 && !k.outer_write);
            EXPECT_TRUE(c.in_transaction());
            // Only the deepest level reads and writes; the levels above just check that they are
            // still open afterwards.
            if (level + 1 < k.depth) {
                self(self, level + 1);
                EXPECT_TRUE(c.in_transaction()) << "an inner snapshot leaves the outer one open";
                return;
            }
            // This read also comes before the other connection's write, so the snapshot's view is
            // fixed by now at the latest.
            EXPECT_EQ(count_rows(c), before);
            if (k.writes_inside) {
                ASSERT_TRUE(insert(c, "inside"));
            }
            if (k.other_writes) {
                ASSERT_TRUE(other.exec("INSERT INTO t(v) VALUES ('other')"));
            }
            // The outside row must stay hidden while a joined write shows. In the first case the
            // file already holds 2 rows and the walk still counts 1; with a joined writer it
            // counts 1 + 1 = 2.
            EXPECT_EQ(count_rows(c), before + k.writes_inside) << "the walk sees one state of the file";
            // Armed last, so that the next statement to run is the COMMIT issued when the snapshot
            // goes out of scope.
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

        // Holds for the failed COMMIT and the exceptions too: a snapshot that owns its transaction
        // must not leave it open.
        EXPECT_EQ(c.in_transaction(), k.outer_write) << "only what the snapshot began is ended";
        if (outer) {
            ASSERT_TRUE(outer->commit());
        }
        // The outer row is already part of before and is not added again. The first case gives 1 +
        // 1 + 0 = 2.
        const int64_t after = before + k.other_writes + k.writes_inside;
        EXPECT_EQ(count_rows(c), after) << "once ended, the connection sees the new state";
        // The second connection sees committed rows only, so this shows that a joined write was
        // really stored when the snapshot ended.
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
    // Disarmed ahead of the assertions, because a failing ASSERT returns at once and would leave
    // the fault armed.
    db::fault_inject(c, -1);
    ASSERT_FALSE(failed);
    EXPECT_FALSE(failed.error().text().empty());
    EXPECT_FALSE(c.in_transaction());

    {
        // The failed begin must not spoil the connection: the next one owns its transaction and
        // ends it with the block.
        auto snapshot = db::ReadSnapshot::begin(c);
        ASSERT_TRUE(snapshot);
        EXPECT_TRUE(snapshot->owns());
        EXPECT_TRUE(c.in_transaction());
    }
    EXPECT_FALSE(c.in_transaction());
}
