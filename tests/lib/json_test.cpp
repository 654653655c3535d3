/*
 * Exercises parsing, typed number reads and dumping of JSON. Parsing returns a result that holds
 * either the value or an error whose Indonesian text is compared in full. Duplicate keys are
 * refused by default and accepted on request, while the depth limit holds in both modes tried
 * here. The ordered variant keeps keys as the document has them, which the dump then shows.
 */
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
        // The assertion must stop the test here, since the next line reads an error that exists
        // only when parsing failed.
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().text(), fmt::format("kunci `{}` muncul lebih dari sekali", c.dup));
    }
    // The same key in sibling objects is not a duplicate.
    EXPECT_TRUE(json_parse(R"([{"k":1},{"k":2}])"));
    // With last_wins the second pair replaces the first, so `a` reads 2 rather than 1.
    EXPECT_EQ(json_parse(R"({"a":1,"a":2})", DuplicateKeys::last_wins).value()["a"], 2);
}

TEST(Json, TellsIntegersFromFloats) {
    // How the number is written decides, not its value: 3.0 is whole yet neither integer read
    // accepts it. 18446744073709551615 is 2^64 - 1, the largest unsigned 64-bit value, so only the
    // unsigned read takes it, just as only the signed read takes -3. A number outside the range
    // gives nullopt instead of wrapping.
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

// Each fault of the parser reads as one Indonesian sentence with its place;
// none of the library's English reaches the reader.
TEST(Json, MalformedTextFailsWithPositionAndTheFaultInWords) {
    // Positions count from 1. Text that stops early is reported one past its end: `{"a":` has 5
    // characters, so the place is 6. A misspelt word is reported where it breaks off, so `tru` at
    // 7 to 9 gives 10, the closing brace.
    struct Case {
        std::string text, want;
    } cases[] = {
        {"", "JSON tidak valid pada posisi 1: teksnya berhenti sebelum JSON selesai (seharusnya sebuah nilai)"},
        {R"({"a":)", "JSON tidak valid pada posisi 6: teksnya berhenti sebelum JSON selesai (seharusnya sebuah nilai)"},
        {R"({"a" 1})", "JSON tidak valid pada posisi 6: ada angka yang tidak pada tempatnya (seharusnya `:`)"},
        {R"({1: 2})", "JSON tidak valid pada posisi 2: ada angka yang tidak pada tempatnya (seharusnya nama kunci "
                      "dalam tanda kutip)"},
        {R"({"a": 1} 2)", "JSON tidak valid pada posisi 10: ada teks lain sesudah nilai JSON"},
        {R"({"a": tru})", "JSON tidak valid pada posisi 10: ada kata yang bukan nilai JSON (yang dikenal hanya true, "
                          "false dan null)"},
        {R"({"a": "b)", "JSON tidak valid pada posisi 9: ada teks tanpa tanda kutip penutup"},
        {"[\"a\nb\"]", "JSON tidak valid pada posisi 4: ada karakter kendali di dalam teks yang harus ditulis "
                        "sebagai escape"},
        {R"([-])", "JSON tidak valid pada posisi 3: ada angka yang tidak lengkap"},
    };
    for (const auto& c : cases) {
        auto r = json_parse(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().text(), c.want) << c.text;
        // An empty chain shows that the library's own message was not attached as a cause either.
        EXPECT_TRUE(r.error().causes().empty()) << c.text;
    }
}

TEST(Json, CompactDumpKeepsUtf8AndOrder) {
    OrderedJson o;
    o["z"] = "Kantong semar — Nepenthes";
    o["a"] = nullptr;
    EXPECT_EQ(json_dump(o), R"({"z":"Kantong semar — Nepenthes","a":null})");
    // Bytes that are not UTF-8 are replaced instead of aborting the answer.
    Json bad = std::string("ab\xff");
    // The three bytes EF BF BD are U+FFFD, the replacement character, put where the single byte
    // 0xFF stood.
    EXPECT_EQ(json_dump(bad), "\"ab\xEF\xBF\xBD\"");
}

TEST(Json, OrderedParseKeepsDocumentOrder) {
    auto o = json_parse_ordered(R"({"b":1,"a":2})").value();
    EXPECT_EQ(json_dump(o), R"({"b":1,"a":2})");
}

// Nesting far beyond anything a document needs would otherwise overflow the
// stack in the recursive copy and dump of the parsed value.
TEST(Json, RefusesNestingBeyondTheLimit) {
    auto nest = [](size_t depth, const std::string& open, const std::string& close) {
        std::string s;
        for (size_t i = 0; i < depth; ++i) s += open;
        s += "1";
        for (size_t i = 0; i < depth; ++i) s += close;
        return s;
    };
    const std::string too_deep = fmt::format("JSON bersarang terlalu dalam (lebih dari {} tingkat)", kJsonMaxDepth);
    // Sizes derive from kJsonMaxDepth, so the cases move with it. Each mixed repetition opens two
    // levels: a limit of 100 would give 51 repetitions and 102 levels. The unclosed case must
    // report depth rather than early end of text. In the last case the brackets belong to a
    // string, and the escaped quote must not end it, or the braces behind it would count as
    // nesting.
    struct Case {
        const char* name;
        std::string text;
        bool ok;
    } cases[] = {
        {"arrays at the limit", nest(kJsonMaxDepth, "[", "]"), true},
        {"objects at the limit", nest(kJsonMaxDepth, "{\"a\":", "}"), true},
        {"arrays one past", nest(kJsonMaxDepth + 1, "[", "]"), false},
        {"mixed one past", nest((kJsonMaxDepth + 1) / 2 + 1, "[{\"k\":", "}]"), false},
        {"300000 arrays", nest(300000, "[", "]"), false},
        {"300000 unclosed", std::string(300000, '['), false},
        {"brackets inside texts", "[\"" + std::string(100000, '[') + "\\\"{{\"]", true},
    };
    for (const auto& c : cases) {
        auto plain = json_parse(c.text);
        auto ordered = json_parse_ordered(c.text, DuplicateKeys::last_wins);
        EXPECT_EQ(bool(plain), c.ok) << c.name;
        EXPECT_EQ(bool(ordered), c.ok) << c.name;
        // EXPECT_EQ lets the test go on after a mismatch, so the error is read only if the parse
        // really failed.
        if (!c.ok && !plain) {
            EXPECT_EQ(plain.error().text(), too_deep) << c.name;
        }
        if (!c.ok && !ordered) {
            EXPECT_EQ(ordered.error().text(), too_deep) << c.name;
        }
    }
}
