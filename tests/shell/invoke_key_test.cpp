/*
 * Checks the Z85 encoder against fixed byte vectors, then the form, freshness and comparison of
 * generated invoke keys.
 */
#include "shell/invoke_key.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tk;

// Each 4 bytes become 5 characters. 0xFFFFFFFF divided by 85^4 gives 82, the index of '%'. Three
// bytes form no whole group and are refused.
TEST(InvokeKey, Z85MatchesKnownVectors) {
    struct Case {
        std::vector<uint8_t> bytes;
        const char* text;
    } cases[] = {
        {{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B}, "HelloWorld"},
        {{0, 0, 0, 0}, "00000"},
        {{0xFF, 0xFF, 0xFF, 0xFF}, "%nSc0"},
        {{}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(z85_encode(c.bytes).value(), c.text);
    std::vector<uint8_t> odd{1, 2, 3};
    EXPECT_FALSE(z85_encode(odd));
}

// Twenty characters stand for 16 bytes.
TEST(InvokeKey, FreshKeysAreTwentyZ85CharactersAndDiffer) {
    const std::string alphabet =
        "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
    std::string a = invoke_key_make().value(), b = invoke_key_make().value();
    EXPECT_EQ(a.size(), 20u);
    EXPECT_EQ(a.find_first_not_of(alphabet), std::string::npos) << a;
    EXPECT_NE(a, b);
    EXPECT_TRUE(invoke_key_equal(a, a));
    EXPECT_FALSE(invoke_key_equal(a, b));
    EXPECT_FALSE(invoke_key_equal(a, a.substr(0, 19)));
}
