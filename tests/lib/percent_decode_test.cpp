#include "lib/percent_decode.h"

#include <gtest/gtest.h>

namespace tk {
namespace {

TEST(PercentDecode, EscapesDecodeAndMalformedOnesStayAsWritten) {
    struct Case {
        std::string_view in;
        std::string_view want;
    } cases[] = {
        {"a%20b", "a b"},
        {"%2e%2E", ".."},
        {"%41", "A"},            // an escape that ends the text
        {"x%C3%A9", "x\xC3\xA9"},
        {"a%zzb", "a%zzb"},      // not hex
        {"a%2", "a%2"},          // cut short
        {"%", "%"},
        {"100%", "100%"},
        {"%%41", "%A"},
        {"%00", std::string_view("\0", 1)},
    };
    for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace tk
