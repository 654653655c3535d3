#include "lib/json.h"

#include <gtest/gtest.h>

using namespace tk;

TEST(Json, RefusesDuplicateKeysAtAnyDepth) {
    struct Case {
        const char* text;
        const char* dup;
    } cases[] = {
        {R"({"a":1,"a":2})", "a"},
        {R"({"q":{"text":"x","text":"y"}})", "text"},
        {R"([{"k":1},{"k":2,"k":3}])", "k"},
    };
    for (const auto& c : cases) {
        auto r = json_parse(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().text(), fmt::format("kunci `{}` muncul lebih dari sekali", c.dup));
    }
    // The same key in sibling objects is not a duplicate.
    EXPECT_TRUE(json_parse(R"([{"k":1},{"k":2}])"));
    EXPECT_EQ(json_parse(R"({"a":1,"a":2})", DuplicateKeys::last_wins).value()["a"], 2);
}

TEST(Json, TellsIntegersFromFloats) {
    auto v = json_parse(R"({"i":3,"n":-3,"f":3.0,"big":18446744073709551615})").value();
    EXPECT_EQ(json_as_int(v["i"]), 3);
    EXPECT_EQ(json_as_uint(v["i"]), 3u);
    EXPECT_EQ(json_as_int(v["n"]), -3);
    EXPECT_EQ(json_as_uint(v["n"]), std::nullopt);
    EXPECT_EQ(json_as_int(v["f"]), std::nullopt);
    EXPECT_EQ(json_as_uint(v["f"]), std::nullopt);
    EXPECT_EQ(json_as_uint(v["big"]), 18446744073709551615ull);
    EXPECT_EQ(json_as_int(v["big"]), std::nullopt);
}

TEST(Json, MalformedTextFailsWithPosition) {
    auto r = json_parse("{\"a\":");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text().find("JSON tidak valid"), std::string::npos);
}

TEST(Json, CompactDumpKeepsUtf8AndOrder) {
    OrderedJson o;
    o["z"] = "Kantong semar — Nepenthes";
    o["a"] = nullptr;
    EXPECT_EQ(json_dump(o), R"({"z":"Kantong semar — Nepenthes","a":null})");
    // Bytes that are not UTF-8 are replaced instead of aborting the answer.
    Json bad = std::string("ab\xff");
    EXPECT_EQ(json_dump(bad), "\"ab\xEF\xBF\xBD\"");
}

TEST(Json, OrderedParseKeepsDocumentOrder) {
    auto o = json_parse_ordered(R"({"b":1,"a":2})").value();
    EXPECT_EQ(json_dump(o), R"({"b":1,"a":2})");
}
