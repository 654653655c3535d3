/*
 * Tests two families of text functions: the utf8 ones, which know Unicode case, blanks and code
 * points, and the ascii ones, which change only A to Z and a to z and leave other bytes alone.
 * Lengths and prefixes count code points, while the place of an invalid byte is a byte offset.
 */
#include "lib/unicode.h"

#include <gtest/gtest.h>

using namespace tk;

TEST(Unicode, CaseMappingIsFullUnicode) {
    // `ß` becomes two letters in upper case, so 6 characters turn into 7 and the mapping cannot go
    // one for one.
    struct Case {
        const char* in;
        const char* lower;
        const char* upper;
    } cases[] = {
        {"Straße", "straße", "STRASSE"},
        {"ÉCLAIR", "éclair", "ÉCLAIR"},
        {"Rafflesia ARNOLDII", "rafflesia arnoldii", "RAFFLESIA ARNOLDII"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_lower(c.in), c.lower) << c.in;
        EXPECT_EQ(utf8_upper(c.in), c.upper) << c.in;
    }
}

TEST(Unicode, AsciiCaseTouchesOnlyAsciiLetters) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
        bool starts;  // a starts with b
    } cases[] = {
        {"Content-Type", "content-type", true, true},
        {"<BR/>", "<br", false, true},
        {"ÉCLAIR", "éclair", false, false},  // É and é differ in a byte outside ASCII, which is not folded
        {"@[", "`{", false, false},          // 0x20 apart like a letter pair, but not letters
        {"range", "ranges", false, false},
        {"ranges", "Range", false, true},
        {"", "", true, true},
        {"x", "", false, true},
        {"", "x", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " | " + c.b);
        EXPECT_EQ(ascii_iequals(c.a, c.b), c.equal);
        // Equality must hold in both directions, while the prefix test is one-sided.
        EXPECT_EQ(ascii_iequals(c.b, c.a), c.equal);
        EXPECT_EQ(ascii_istarts_with(c.a, c.b), c.starts);
    }
    EXPECT_EQ(ascii_lower("ÉCLAIR Ab-Z@["), "Éclair ab-z@[");
    EXPECT_EQ(ascii_upper("éclair ab-z`{"), "éCLAIR AB-Z`{");
}

TEST(Unicode, TrimRemovesUnicodeBlanksOnly) {
    EXPECT_EQ(utf8_trim("  a b \t\n"), "a b");
    EXPECT_EQ(utf8_trim("\u00A0\u2003Nepenthes\u3000"), "Nepenthes");
    EXPECT_EQ(utf8_trim("   "), "");
    EXPECT_EQ(utf8_trim("é"), "é");
}

TEST(Unicode, CountsCodePointsAndFindsInvalidBytes) {
    EXPECT_EQ(utf8_length("añ𝔸"), 3u);
    EXPECT_TRUE(utf8_valid("añ𝔸"));
    // 0xC3 opens a two-byte character whose second byte is absent, so the fault is reported at its
    // offset, 2.
    EXPECT_EQ(utf8_invalid_at("ab\xC3"), 2u);
    // Three code points here take 1 + 2 + 4 = 7 bytes.
    EXPECT_EQ(utf8_prefix("añ𝔸b", 3), "añ𝔸");
    EXPECT_EQ(utf8_capitalize_first("élan"), "Élan");
}
