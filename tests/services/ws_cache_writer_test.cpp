/*
 * Runs web-service fetches through `ws_cache_get` while a `WsCacheWriter` does the storing,
 * against a fake web and a real project database. A `WsCacheWritesTo` scope sends the answers
 * fetched inside it to the writer, and `finish` is called before the rows are counted. The tests
 * cover concurrent fetchers, an answer asked for again while the database is locked, and a writer
 * whose file cannot be opened.
 */
#include "services/ws_cache_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "services/ws_cache.h"
#include "support/fake_web.h"
#include "support/test_project.h"

namespace tk {
namespace {

using testing::FakeAnswer;
using testing::FakeWeb;

std::string url_of(int n) { return fmt::format("https://api.example.org/v1/thing?n={}", n); }

class WsCacheWriterTest : public ::testing::Test {
protected:
    std::filesystem::path db_file() { return project.project().path / kDatabaseFileName; }

    FakeWeb web;
    // Declared after `web`, so it is destroyed first and the routing ends while the fake web still
    // exists.
    std::unique_ptr<ScopedHttpClient> scope = web.route_here();
    testing::TestProject project;
};

TEST_F(WsCacheWriterTest, EveryAnswerOfConcurrentFetchersLandsInTheFile) {
    web.otherwise(FakeAnswer{.body = R"({"ok": true})"});
    constexpr int kThreads = 4, kEach = 60;
    {
        WsCacheWriter writer(db_file());
        std::vector<std::jthread> threads;
        // `t` is captured by value because the loop changes it while earlier threads are still
        // running.
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                auto conn = db_open(db_file());
                ASSERT_TRUE(conn);
                WsCacheWritesTo to(writer);
                for (int i = 0; i < kEach; ++i) {
                    // The numbers never overlap: thread 2 asks for 120 to 179, and the four
                    // threads together ask for 0 to 239, so 240 distinct keys are expected below.
                    auto got = ws_cache_get(&*conn, url_of(t * kEach + i), kWsDaysNames);
                    ASSERT_TRUE(got) << got.error().text();
                    EXPECT_EQ((*got)["ok"], true);
                }
            });
        // Destroying a jthread joins it, so every fetch has ended before `finish` is called and
        // the commits are counted.
        threads.clear();
        ASSERT_TRUE(writer.finish());
        EXPECT_EQ(writer.committed(), static_cast<uint64_t>(kThreads * kEach));
    }
    EXPECT_EQ(project.count("SELECT COUNT(*) FROM ws_cache WHERE body = '{\"ok\": true}'"), kThreads * kEach);
    EXPECT_EQ(project.count("SELECT COUNT(DISTINCT key) FROM ws_cache"), kThreads * kEach);

    // Cached now: asking again costs no request.
    web.clear_requests();
    EXPECT_TRUE(ws_cache_get(&project.conn(), url_of(7), kWsDaysNames));
    EXPECT_EQ(web.requests().size(), 0u);
}

TEST_F(WsCacheWriterTest, AnAnswerNotYetCommittedIsServedWithoutASecondRequest) {
    web.json("/api.example.org/v1/thing?n=1", R"({"n": 1})");
    WsCacheWriter writer(db_file());
    // Another connection holds the write lock, so nothing can be committed
    // meanwhile.
    project.exec("BEGIN IMMEDIATE");
    {
        WsCacheWritesTo to(writer);
        auto reader = db_open(db_file());
        ASSERT_TRUE(reader);
        EXPECT_EQ((*ws_cache_get(&*reader, url_of(1), kWsDaysNames))["n"], 1);
        EXPECT_EQ((*ws_cache_get(&*reader, url_of(1), kWsDaysNames))["n"], 1);
    }
    EXPECT_EQ(web.count("/api.example.org/v1/thing"), 1u);
    project.exec("COMMIT");
    ASSERT_TRUE(writer.finish());
    EXPECT_EQ(project.count("SELECT COUNT(*) FROM ws_cache"), 1);
}

TEST_F(WsCacheWriterTest, AWriterThatCannotWriteCostsNoAnswer) {
    web.json("/api.example.org/v1/thing?n=2", R"({"n": 2})");
    // Nothing here creates the `tidak-ada` folder, so the fetch must still answer and only
    // `finish` reports the failure.
    WsCacheWriter writer(project.project().path / "tidak-ada" / "data.sqlite");
    {
        WsCacheWritesTo to(writer);
        auto got = ws_cache_get(&project.conn(), url_of(2), kWsDaysNames);
        ASSERT_TRUE(got);
        EXPECT_EQ((*got)["n"], 2);
    }
    EXPECT_FALSE(writer.finish());
    EXPECT_EQ(project.count("SELECT COUNT(*) FROM ws_cache"), 0);
    // Outside the scope the caller's connection stores again.
    ASSERT_TRUE(ws_cache_get(&project.conn(), url_of(2), kWsDaysNames));
    EXPECT_EQ(project.count("SELECT COUNT(*) FROM ws_cache"), 1);
}

}  // namespace
}  // namespace tk
