// The one-pass matcher under the auto-linker: leftmost, then longest,
// never overlapping, first-added of equal patterns, bytes compared exactly.
#include "export/site/pattern_matcher.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace tk {
namespace {

// Every match of a scan from the start, as "start-end:pattern".
std::vector<std::string> scan(const PatternMatcher& m, std::string_view text) {
    std::vector<std::string> out;
    PatternMatcher::Match match;
    size_t from = 0;
    while (m.find(text, from, match)) {
        out.push_back(fmt::format("{}-{}:{}", match.start, match.end, match.pattern));
        from = match.end;
    }
    return out;
}

TEST(PatternMatcherTest, LeftmostLongestWithoutOverlap) {
    const PatternMatcher m({"he", "hers", "she", "his", "he", "", "é"});
    const struct {
        const char* text;
        std::vector<std::string> want;
    } cases[] = {
        {"ushers", {"1-4:2"}},      // "she" starts first; "hers" overlapping it is not reported
        {"hershe", {"0-4:1", "4-6:0"}},
        {"h", {}},
        {"HERS", {}},
        {"hehis", {"0-2:0", "2-5:3"}},  // of two equal patterns the first added
        {"caf\xc3\xa9", {"3-5:6"}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(scan(m, c.text), c.want) << c.text;
    EXPECT_TRUE(PatternMatcher({}).empty());
    EXPECT_TRUE(PatternMatcher({""}).empty());
}

TEST(PatternMatcherTest, ManyBranchesAtOneNode) {
    // Forty continuations of one prefix: the node's edges are searched, not walked.
    std::vector<std::string> patterns;
    for (int i = 0; i < 40; ++i) patterns.push_back(fmt::format("Ficus {}x", static_cast<char>('!' + i)));
    patterns.push_back("Ficus");
    const PatternMatcher m(patterns);
    for (int i = 0; i < 40; ++i) {
        const std::string text = fmt::format("a Ficus {}x.", static_cast<char>('!' + i));
        EXPECT_EQ(scan(m, text), std::vector<std::string>{fmt::format("2-10:{}", i)}) << text;
    }
    EXPECT_EQ(scan(m, "Ficus ~"), std::vector<std::string>{"0-5:40"});
}

}  // namespace
}  // namespace tk
