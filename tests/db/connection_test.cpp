#include "db/connection.h"

#include <sqlite3.h>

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

}  // namespace

TEST(Transaction, FailureInsideRollsEverythingBack) {
    TempDir dir;
    auto c = open_file(dir);
    ASSERT_TRUE(c.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT NOT NULL); INSERT INTO t(v) VALUES ('a')"));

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
    ASSERT_TRUE(c.exec("CREATE TABLE r (needs_review, lon, name, opt)"));
    ASSERT_TRUE(c.exec("INSERT INTO r VALUES (2, 5, 'x', NULL), ('1', 'west', 3, 1.5)"));
    auto st = c.prepare("SELECT needs_review, lon, name, opt FROM r ORDER BY rowid").value();

    ASSERT_TRUE(st.step().value());
    EXPECT_EQ(st.boolean(0).value(), true);
    EXPECT_EQ(st.opt_real(1).value(), 5.0);  // an integer widens to real
    EXPECT_EQ(st.text(2).value(), "x");
    EXPECT_EQ(st.opt_int64(3).value(), std::nullopt);
    EXPECT_EQ(st.opt_text(3).value(), std::nullopt);
    EXPECT_EQ(st.int64(3).error().text(), "Invalid column type Null at index: 3, name: opt");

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
