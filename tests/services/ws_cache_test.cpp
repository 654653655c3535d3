/*
 * Checks the cache that keeps JSON answers from web services in the project's ws_cache table. A
 * call looks for an entry under the full address, serves it while it is younger than the number of
 * days the caller passes, and otherwise asks the service and stores the answer. The tests change
 * the prepared answer between calls, so the value returned shows whether it came from the table or
 * from the fake server, and request and row counts confirm it. Failed answers must leave no row
 * behind.
 */
#include "services/ws_cache.h"

#include <gtest/gtest.h>

#include "support/fake_web.h"
#include "support/test_project.h"

namespace tk {
namespace {

using testing::FakeAnswer;
using testing::FakeWeb;

constexpr const char* kUrl = "https://api.example.org/v1/thing?name=Ficus%20elastica";
// The fake server sees the host as the first part of the path and no scheme. The cache must store
// the address as the caller wrote it, in the form of kUrl.
constexpr const char* kTarget = "/api.example.org/v1/thing?name=Ficus%20elastica";

// The leading "::" is needed: inside tk a plain "testing" means tk::testing, the project's own
// helpers, as in the TestProject member below.
class WsCacheTest : public ::testing::Test {
protected:
    int64_t rows() { return project.count("SELECT COUNT(*) FROM ws_cache"); }
    // This sets every row to the given offset from now, not from its former time, so repeated
    // calls do not add up.
    void age(const char* modifier) {
        project.exec(std::string("UPDATE ws_cache SET fetched_at = datetime('now', '") + modifier + "')");
    }

    FakeWeb web;
    std::unique_ptr<ScopedHttpClient> scope = web.route_here();
    testing::TestProject project;
};

TEST_F(WsCacheTest, AFreshEntryIsServedWithoutARequestAndKeyedByTheOriginalAddress) {
    web.json(kTarget, R"({"n": 1})");
    auto first = ws_cache_get(&project.conn(), kUrl, 30);
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_EQ((*first)["n"], 1);
    // The body is stored exactly as received, with the blank after the colon. Parsing it and
    // writing it out again would lose that.
    EXPECT_EQ(project.count(std::string("SELECT COUNT(*) FROM ws_cache WHERE key = '") + kUrl +
                            "' AND body = '{\"n\": 1}'"),
              1);

    web.json(kTarget, R"({"n": 2})");
    auto second = ws_cache_get(&project.conn(), kUrl, 30);
    ASSERT_TRUE(second);
    EXPECT_EQ((*second)["n"], 1);
    EXPECT_EQ(web.count(kTarget), 1u);
    EXPECT_EQ(web.requests()[0].headers["accept"], "application/json");
}

// The lifetime belongs to the call and not to the entry: at 29 days the same row serves a 30-day
// caller and is too old for a 14-day one.
TEST_F(WsCacheTest, LifetimesAreStrictAndAnExpiredEntryIsRefetched) {
    web.json(kTarget, R"({"n": 1})");
    ASSERT_TRUE(ws_cache_get(&project.conn(), kUrl, 30));
    web.json(kTarget, R"({"n": 2})");

    age("-29 days");
    EXPECT_EQ((*ws_cache_get(&project.conn(), kUrl, 30))["n"], 1);
    EXPECT_EQ(web.count(kTarget), 1u);

    // The same entry is too old for a 14-day caller, and the answer
    // replaces it.
    EXPECT_EQ((*ws_cache_get(&project.conn(), kUrl, 14))["n"], 2);
    EXPECT_EQ(web.count(kTarget), 2u);
    EXPECT_EQ(rows(), 1);

    web.json(kTarget, R"({"n": 3})");
    // At exactly 30 days the entry has already expired, so the limit itself is excluded. The last
    // check shows that a refetch also renews the time; otherwise the entry would count as old
    // again at once.
    age("-30 days");
    EXPECT_EQ((*ws_cache_get(&project.conn(), kUrl, 30))["n"], 3);
    EXPECT_EQ(web.count(kTarget), 3u);
    EXPECT_EQ(project.count("SELECT COUNT(*) FROM ws_cache WHERE fetched_at > datetime('now', '-1 minute')"), 1);
}

// An entry whose body does not parse counts as absent. If it were reported as an error, the
// address would stay unusable until the entry expired.
TEST_F(WsCacheTest, ACachedBodyThatNoLongerParsesIsReplaced) {
    project.exec(std::string("INSERT INTO ws_cache(key, body) VALUES('") + kUrl + "', '{broken')");
    web.json(kTarget, R"({"n": 5})");
    auto got = ws_cache_get(&project.conn(), kUrl, 30);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ((*got)["n"], 5);
    EXPECT_EQ(project.count("SELECT COUNT(*) FROM ws_cache WHERE body = '{\"n\": 5}'"), 1);
}

TEST_F(WsCacheTest, FailedAnswersAreNeverStored) {
    struct Case {
        FakeAnswer answer;
        const char* error;  // empty: JSON null
    };
    // The fields are status, body and content type. The page comes with status 200 and leading
    // blanks, so neither the status nor the first character gives it away. The 500 has a valid
    // JSON body, which must not be taken for an answer.
    FakeAnswer not_found{404, "{}"};
    FakeAnswer html{200, "\n\n  <html><body>Pemeliharaan</body></html>", "text/html"};
    FakeAnswer server{500, R"({"error":"x"})"};
    FakeAnswer unavailable{503, ""};
    FakeAnswer odd_status{599, "{}"};
    FakeAnswer empty{200, ""};
    FakeAnswer broken{200, R"({"results": [1, 2)"};
    // A 404 is a success holding JSON null, meaning the service has no such thing. Positions in
    // the messages count from 1 and point just past the end: the broken text is 17 characters
    // long, hence 18, and the empty one gives 1.
    const Case cases[] = {
        {not_found, ""},
        {html, "Layanan sedang tidak tersedia (respons bukan JSON)"},
        {server, "Layanan mengembalikan status 500 Internal Server Error"},
        {unavailable, "Layanan mengembalikan status 503 Service Unavailable"},
        {odd_status, "Layanan mengembalikan status 599 <unknown status code>"},
        // The parser's fault in words, without its English.
        {empty, "Respons JSON tidak valid pada posisi 1: teksnya berhenti sebelum JSON selesai (seharusnya sebuah "
                "nilai)"},
        {broken, "Respons JSON tidak valid pada posisi 18: teksnya berhenti sebelum JSON selesai (seharusnya `]`)"},
    };
    for (const auto& c : cases) {
        web.clear_requests();
        web.on(kTarget, c.answer);
        // Two rounds show whether anything was remembered. A cached failure would make the second
        // one answer without a request, and the count would stay at 1.
        for (int round = 0; round < 2; ++round) {
            auto got = ws_cache_get(&project.conn(), kUrl, 30);
            if (c.error[0] == '\0') {
                ASSERT_TRUE(got) << got.error().text();
                EXPECT_TRUE(got->is_null());
            } else {
                ASSERT_FALSE(got) << c.answer.status;
                EXPECT_EQ(got.error().text(), c.error);
            }
        }
        // Nothing stored, so the second call asked again.
        EXPECT_EQ(web.count(kTarget), 2u) << c.answer.status;
        EXPECT_EQ(rows(), 0) << c.answer.status;
    }
}

TEST_F(WsCacheTest, TransportFailuresUseTheirMessages) {
    FakeAnswer slow{200, "{}"};
    slow.delay_ms = 10000;
    web.on(kTarget, slow);
    // The 2000 millisecond limit is far below the 10000 the server waits, so the call times out.
    // The client lives inside the lambda so that the short limit ends with it and does not affect
    // the request below.
    auto timed_out = [&] {
        auto quick = web.route_here(2000);
        return ws_cache_get(&project.conn(), kUrl, 30);
    }();
    ASSERT_FALSE(timed_out);
    EXPECT_EQ(timed_out.error().text(), "Waktu koneksi habis — periksa internet Anda");

    FakeAnswer cut{200, R"({"n": 1)"};
    cut.truncate = true;
    web.on(kTarget, cut);
    auto broken = ws_cache_get(&project.conn(), kUrl, 30);
    ASSERT_FALSE(broken);
    // The client's own words, not the "cannot reach" text.
    EXPECT_EQ(broken.error().text().find("Gagal menghubungi"), std::string::npos) << broken.error().text();
    EXPECT_FALSE(broken.error().text().empty());
    EXPECT_EQ(rows(), 0);
}

// A null connection is allowed and switches the cache off for reading as well as writing, so the
// same address is asked twice.
TEST_F(WsCacheTest, WithoutAConnectionEveryCallAsks) {
    web.json(kTarget, R"({"n": 1})");
    ASSERT_TRUE(ws_cache_get(nullptr, kUrl, 30));
    ASSERT_TRUE(ws_cache_get(nullptr, kUrl, 30));
    EXPECT_EQ(web.count(kTarget), 2u);
    EXPECT_EQ(rows(), 0);
}

// The table is read before the service is asked, and a database error ends the call there. It is
// not treated as a missing entry, unlike a body that fails to parse.
TEST_F(WsCacheTest, ABrokenCacheTableFailsWithoutAsking) {
    project.exec("DROP TABLE ws_cache");
    web.json(kTarget, R"({"n": 1})");
    auto got = ws_cache_get(&project.conn(), kUrl, 30);
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().text().find("ws_cache"), std::string::npos) << got.error().text();
    EXPECT_EQ(web.count(kTarget), 0u);
}

TEST_F(WsCacheTest, ClearRemovesEveryEntryAndCountsThem) {
    auto empty = ws_cache_clear(project.conn());
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, 0);
    // Clearing reports how many rows it removed, 3 here and 0 for the empty table above, and it
    // does so whatever the bodies contain.
    project.exec("INSERT INTO ws_cache(key, body) VALUES('a', '1'), ('b', '2'), ('c', '3')");
    auto cleared = ws_cache_clear(project.conn());
    ASSERT_TRUE(cleared);
    EXPECT_EQ(*cleared, 3);
    EXPECT_EQ(rows(), 0);
}

}  // namespace
}  // namespace tk
