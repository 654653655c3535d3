/*
 * Pins the JSON form of name checks and of the options for applying them. Writing is strict, with
 * every key present in a fixed order, while reading fills in what is missing and ignores what it
 * does not know. A value of the wrong type still fails, so a malformed answer is not mistaken for
 * an empty one.
 */
#include "repo/name_check.h"

#include <gtest/gtest.h>

using namespace tk;

namespace {

// Fields left unset are still written, so a reader can count on all the keys being there. Walking
// the object yields the order of writing, which the comparison relies on.
TEST(NameCheckJson, EveryKeyWrittenInOrderAndReadBack) {
    NameCheck c;
    c.taxon_id = 7;
    c.query = "Ficus benjamina";
    c.source = "GBIF";
    c.found = true;
    c.class_ = "Magnoliopsida";
    c.synonyms = {{"Ficus nitida", "Thunb."}};
    c.differences = {"Author belum diisi: L."};
    c.verdict = "update";
    auto j = name_check_to_json(c);
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "taxonId", "query", "queryAuthorship", "source", "found", "matchedName", "matchedAuthorship",
                        "status", "acceptedName", "acceptedAuthorship", "rank", "kingdom", "phylum", "class", "order",
                        "family", "genus", "sourceId", "url", "ipniId", "synonyms", "distribution", "matchType",
                        "differences", "verdict", "error"}));
    auto back = name_check_from_json(Json::parse(json_dump(j))).value();
    // Compares the JSON of both sides, so a field that is written but not read back shows up as a
    // difference.
    EXPECT_EQ(name_check_to_json(back), j);
    EXPECT_EQ(json_dump(name_checks_to_json({})), "[]");
}

// Missing keys fall back to empty values and the unknown "extra" is passed over.
TEST(NameCheckJson, LenientReading) {
    auto c = name_check_from_json(Json::parse(R"({"taxonId":3,"query":"Ficus","found":true,"extra":[1]})")).value();
    EXPECT_EQ(c.taxon_id, 3);
    EXPECT_TRUE(c.found);
    EXPECT_EQ(c.source, "");
    EXPECT_TRUE(c.synonyms.empty());
    EXPECT_EQ(c.verdict, "");

    // A synonym may be a pair, an array with just the name, or an object; an authorship that is
    // left out becomes empty.
    auto syn = name_check_from_json(
                   Json::parse(R"({"synonyms":[["Ficus nitida","Thunb."],["Ficus retusa"],{"name":"Ficus x"}]})"))
                   .value();
    ASSERT_EQ(syn.synonyms.size(), 3u);
    EXPECT_EQ(syn.synonyms[0].authorship, "Thunb.");
    EXPECT_EQ(syn.synonyms[1].name, "Ficus retusa");
    EXPECT_EQ(syn.synonyms[1].authorship, "");
    EXPECT_EQ(syn.synonyms[2].authorship, "");

    // Types are not converted: "3" is no number and 1 is no boolean.
    for (const char* bad : {R"({"taxonId":"3"})", R"({"found":1})", R"({"synonyms":"Ficus"})", R"({"synonyms":[5]})",
                            R"([])"}) {
        EXPECT_FALSE(name_check_from_json(Json::parse(bad))) << bad;
    }
    EXPECT_FALSE(name_checks_from_json(Json::parse(R"({"taxonId":1})")));
    // An empty object counts as a check with defaults, so the list keeps both entries.
    EXPECT_EQ(name_checks_from_json(Json::parse(R"([{"taxonId":1},{}])")).value().size(), 2u);
}

TEST(ApplyOptionsJson, ObjectOrArray) {
    auto none = apply_options_from_json(Json::parse("{}")).value();
    EXPECT_FALSE(none.rename || none.fix_authorship || none.add_synonyms || none.fill_classification ||
                 none.overwrite_classification);
    auto some = apply_options_from_json(Json::parse(R"({"addSynonyms":true,"fillClassification":true})")).value();
    EXPECT_TRUE(some.add_synonyms && some.fill_classification);
    EXPECT_FALSE(some.rename);
    // Array entries stand for the options in the order of the written keys. [true,false,true] sets
    // rename and add_synonyms, and the two that are not given stay false.
    auto arr = apply_options_from_json(Json::parse("[true,false,true]")).value();
    EXPECT_TRUE(arr.rename && arr.add_synonyms);
    EXPECT_FALSE(arr.fix_authorship || arr.fill_classification);
    EXPECT_EQ(json_dump(apply_options_to_json(arr)),
              R"({"rename":true,"fixAuthorship":false,"addSynonyms":true,"fillClassification":false,)"
              R"("overwriteClassification":false})");
    // Five flags is the limit, so a sixth is an error and is not dropped.
    for (const char* bad : {R"({"rename":"ya"})", "[true,1]", "[true,true,true,true,true,true]", "5"})
        EXPECT_FALSE(apply_options_from_json(Json::parse(bad))) << bad;
}

}  // namespace
