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

std::vector<std::string_view> views(const std::vector<std::string>& patterns) {
    return {patterns.begin(), patterns.end()};
}

TEST(PatternMatcherTest, ManyBranchesAtOneNode) {
    // Forty continuations of one prefix: the node's edges are searched, not walked.
    std::vector<std::string> patterns;
    for (int i = 0; i < 40; ++i) patterns.push_back(fmt::format("Ficus {}x", static_cast<char>('!' + i)));
    patterns.push_back("Ficus");
    const PatternMatcher m(views(patterns));
    for (int i = 0; i < 40; ++i) {
        const std::string text = fmt::format("a Ficus {}x.", static_cast<char>('!' + i));
        EXPECT_EQ(scan(m, text), std::vector<std::string>{fmt::format("2-10:{}", i)}) << text;
    }
    EXPECT_EQ(scan(m, "Ficus ~"), std::vector<std::string>{"0-5:40"});
}

// The leftmost-longest answer by trying every pattern at every position.
std::vector<std::string> scan_plainly(const std::vector<std::string>& patterns, std::string_view text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t best_len = 0;
        size_t best = 0;
        for (size_t p = 0; p < patterns.size(); ++p) {
            const auto& pat = patterns[p];
            if (pat.size() > best_len && text.substr(start).starts_with(pat)) best_len = pat.size(), best = p;
        }
        if (best_len == 0) {
            ++start;
            continue;
        }
        out.push_back(fmt::format("{}-{}:{}", start, start + best_len, best));
        start += best_len;
    }
    return out;
}

TEST(PatternMatcherTest, AgreesWithAPlainScanOverSharedPrefixes) {
    // Names sharing genera and prefixes of each other, repeats, and bytes on
    // both sides of 0x80 below one node, more of them than a node walks.
    const std::string high[] = {"\xc3\xa9", "\xc3\xbc", "\xe2\x80\x93", "~", "A", "a", "\x7f", "\x80", "\xff", "0"};
    std::vector<std::string> patterns;
    for (const char* genus : {"Ficus", "Fic", "Ficaria", "F.", "Ficus benjamina"}) {
        patterns.emplace_back(genus);
        for (const auto& h : high) patterns.push_back(fmt::format("{} {}x", genus, h));
    }
    patterns.emplace_back("Ficus \xc3\xa9x");  // a repeat: the first keeps the matches
    // Longer than the sort's sixteen-byte keys: ties broken past them, a
    // repeat, and a zero byte where a shorter pattern ends.
    patterns.emplace_back("Ficus benjamina \xc3\xa9x");
    patterns.emplace_back(std::string("Ficus benjamina\0", 16));
    patterns.emplace_back("Ficus benjamina var. nuda");
    patterns.emplace_back("Ficus benjamina var. comosa");
    std::string text;
    for (const auto& p : patterns) text += p + "|" + p.substr(0, p.size() / 2) + " ";
    text += "Ficus benjamina \xc3\xa9x Ficaria~ F. \xffx Ficus benjamina var. nuda ";
    text += std::string("Ficus benjamina\0 Ficus benjamina var.", 37);
    const PatternMatcher m(views(patterns));
    EXPECT_EQ(scan(m, text), scan_plainly(patterns, text));
}

}  // namespace
}  // namespace tk
