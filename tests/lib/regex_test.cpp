/*
 * Covers compiling, searching, replacing, escaping and template expansion of regular expressions.
 * Searches return a result that can fail, for instance at the backtracking limit, and hold matches
 * as byte offsets into the searched text. The text must therefore stay at hand to cut out a match
 * or expand a template.
 */
#include "lib/regex.h"

#include <gtest/gtest.h>

namespace tk {
namespace {

// The result is dereferenced without a check, so this helper suits only searches that succeed.
// Keeping it in a local also keeps the matches alive during the loop.
std::vector<std::string> matched(const Regex& re, std::string_view s) {
    std::vector<std::string> out;
    auto all = re.find_all(s);
    for (const auto& m : *all) out.emplace_back(s.substr(m.begin, m.end - m.begin));
    return out;
}

TEST(Regex, ClassesAndCaseAreUnicodeAware) {
    EXPECT_EQ(*Regex::fixed(R"(\s+)").replace_all("a\u00a0\u2003b\tc", " "), "a b c");
    EXPECT_EQ(matched(Regex::fixed(R"(\b\w+\b)"), "kayu Ébène-nyà"), (std::vector<std::string>{"kayu", "Ébène", "nyà"}));
    EXPECT_TRUE(*Regex::fixed("ÉLÈNE", {.caseless = true}).search("hélène"));
    EXPECT_FALSE(*Regex::fixed("a.b").search("a\nb"));
    EXPECT_TRUE(*Regex::fixed("a.b", {.dotall = true}).search("a\nb"));
}

TEST(Regex, BadPatternFailsWithEngineText) {
    auto r = Regex::compile("(a");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text().find("missing closing parenthesis"), std::string::npos) << r.error().text();
}

TEST(Regex, EmptyMatchesAdvanceByWholeCharacters) {
    // One empty match before each character and one at the end; never a
    // match inside a two-byte character.
    auto all = *Regex::fixed("x*").find_all("aé");
    // `a` is byte 0 and `é` bytes 1 and 2, so the empty matches sit at 0, 1 and 3.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].begin, 1u);
    EXPECT_EQ(all[2].begin, 3u);
    // Empty before `b`, then `aa`, then empty before `c` and at the end: four dashes.
    EXPECT_EQ(*Regex::fixed("a*").replace_all("baac", "-"), "-b--c-");
}

TEST(Regex, BrokenUtf8IsSearchedNotRefused) {
    // The literal is split because `c` and `d` are hex digits and would be read into the `\xff`
    // escape.
    std::string s = "ab\xff" "cd";
    EXPECT_EQ(*Regex::fixed("cd").count(s), 1u);
    EXPECT_EQ(*Regex::fixed(R"(\w+)").replace_all(s, "w"), "w\xff" "w");
}

TEST(Regex, RunawayBacktrackingHitsTheLimit) {
    std::string text(40, 'a');
    text += 'b';
    // The final `b` rules out a match, and the ways to divide the run of `a` double with each
    // letter. The search must report failure, not "no match".
    auto r = Regex::fixed("(a+)+$").search(text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), kRegexTooComplex);
}

TEST(Regex, LongRepetitionsOfGroupsStillMatch) {
    std::string text;
    for (int i = 0; i < 200'000; ++i) text += i % 2 ? "b" : "a";
    auto m = Regex::fixed("(a|b)*").find(text);
    ASSERT_TRUE(m) << m.error().text();
    // Comparing the end shows that all 200,000 repetitions were taken, not just a part.
    EXPECT_EQ((*m)->end, text.size());
}

TEST(Regex, EscapedTextMatchesItselfOnly) {
    for (std::string text : {"a.b", "(x|y)*", "$5 [e] {2} ^\\", "a b\tc#d"}) {
        auto re = Regex::fixed(regex_escape(text));
        EXPECT_EQ(*re.count(text + " " + text), 2u) << text;
    }
    EXPECT_FALSE(*Regex::fixed(regex_escape("a.b")).search("axb"));
}

TEST(Regex, TemplateExpansion) {
    auto re = Regex::fixed(R"((?<genus>[A-Z]\w+) (\w+)(x)?)");
    struct Case {
        const char* templ;
        const char* want;
    };
    const Case cases[] = {
        {"$2 $1", "benjamina Ficus"},
        {"${genus}!", "Ficus!"},
        {"$genus", "Ficus"},
        {"$5", ""},          // no such group
        {"$$5", "$5"},
        {"$3", ""},          // group that did not take part
        {"$1x", ""},         // the name runs on: group "1x" does not exist
        {"${1}x", "Ficusx"},
        {"a$", "a$"},
        {"$-", "$-"},
        {"${}", "${}"},
        {"tanpa", "tanpa"},
    };
    std::string s = "Ficus benjamina";
    // The first star opens the result, the second the optional match inside it.
    auto m = **re.find(s);
    for (const auto& c : cases) EXPECT_EQ(regex_template_expand(re, s, m, c.templ), c.want) << c.templ;
    EXPECT_EQ(*re.replace_all_template("Ficus benjamina, Ficus elastica", "$2"), "benjamina, elastica");
}

}  // namespace
}  // namespace tk
