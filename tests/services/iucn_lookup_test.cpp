/*
 * Checks the lookup of a taxon's Red List category at GBIF. For a taxon of species level the
 * lookup asks the name match first and then requests the category with a key, either the one
 * stored in the taxon or one from the match. No usable key, no category and a failing service lead
 * to different outcomes, which describe turns into short texts for comparison. The requests
 * counted by the fake web show that a category is asked for only when there is a key, and that a
 * repeated lookup asks again.
 */
#include "services/iucn_lookup.h"

#include <gtest/gtest.h>

#include "support/fake_web.h"

namespace tk {
namespace {

using namespace tk::testing;

// Both the name and the kingdom are part of the target, so this fits only a taxon that keeps the
// kingdom set by species.
constexpr const char* kMatchTigris = "/api.gbif.org/v1/species/match?name=Panthera%20tigris&kingdom=Animalia";

Taxon species(std::string name, std::string gbif_key = "", std::string rank = "species") {
    Taxon t;
    t.id = 1;
    t.scientific_name = std::move(name);
    t.kingdom = "Animalia";
    t.rank = std::move(rank);
    t.gbif_key = std::move(gbif_key);
    return t;
}

// Once the other three outcomes are ruled out, std::get throws if the value is not an IucnFound.
// An empty matched name leaves two blanks in the text, as in "found  / VU".
std::string describe(const IucnOutcome& o) {
    if (std::holds_alternative<IucnNotApplicable>(o)) return "not applicable";
    if (std::holds_alternative<IucnFailed>(o)) return "failed";
    if (std::holds_alternative<IucnNotFound>(o)) return "not found";
    const auto& f = std::get<IucnFound>(o);
    return "found " + f.matched_name + " / " + f.category.value_or("(none)");
}

TEST(IucnLookup, ChoosesTheKeyAndReadsTheCategory) {
    struct Case {
        const char* what;
        std::string stored_key;
        std::string match;  // answer of the name match; empty: 404
        std::string category_target;  // empty: no category request expected
        FakeAnswer category;
        std::string expected;
    };
    // A stored key comes first, trimmed, and is used even when the match is only of a higher rank.
    // Otherwise the match has to be EXACT or FUZZY, and acceptedUsageKey goes before usageKey;
    // only integers count, so "x" is passed over for 42 and 1.5 gives no key. The name shown is
    // the species for rank SPECIES and the canonical name for a subspecies. A category answer of
    // 404 means no category, while a 503 fails the whole lookup.
    const Case cases[] = {
        {"exact match, accepted key", "",
         R"({"matchType": "EXACT", "usageKey": 1, "acceptedUsageKey": 5219416, "rank": "SPECIES", "species": "Panthera tigris", "canonicalName": "x"})",
         "/api.gbif.org/v1/species/5219416/iucnRedListCategory", {200, R"({"category": "ENDANGERED", "code": "EN"})"},
         "found Panthera tigris / EN"},
        {"fuzzy match, usage key, subspecies name", "",
         R"({"matchType": "FUZZY", "usageKey": 42, "acceptedUsageKey": "x", "rank": "SUBSPECIES", "species": "Panthera tigris", "canonicalName": "Panthera tigris sumatrae"})",
         "/api.gbif.org/v1/species/42/iucnRedListCategory", {200, R"({"code": "CR"})"},
         "found Panthera tigris sumatrae / CR"},
        {"stored key wins over the match", " 777 ", R"({"matchType": "EXACT", "usageKey": 1, "rank": "SPECIES"})",
         "/api.gbif.org/v1/species/777/iucnRedListCategory", {200, R"({"code": "VU"})"}, "found  / VU"},
        {"higher rank without a stored key", "", R"({"matchType": "HIGHERRANK", "usageKey": 9})", "", {}, "not found"},
        {"higher rank with a stored key", "888", R"({"matchType": "HIGHERRANK", "usageKey": 9})",
         "/api.gbif.org/v1/species/888/iucnRedListCategory", {200, R"({"code": "LC"})"}, "found  / LC"},
        {"no match answer at all", "", "", "", {}, "not found"},
        {"match type not a text", "", R"({"matchType": 3, "usageKey": 9})", "", {}, "not found"},
        {"exact match without integer keys", "", R"({"matchType": "EXACT", "usageKey": 1.5})", "", {}, "not found"},
        {"category 404", "", R"({"matchType": "EXACT", "usageKey": 5})", "/api.gbif.org/v1/species/5/iucnRedListCategory",
         {404, "{}"}, "found  / (none)"},
        {"category of the wrong shape", "", R"({"matchType": "EXACT", "usageKey": 5, "canonicalName": "P t"})",
         "/api.gbif.org/v1/species/5/iucnRedListCategory", {200, R"({"code": 12})"}, "found P t / (none)"},
        {"category service down", "", R"({"matchType": "EXACT", "usageKey": 5})",
         "/api.gbif.org/v1/species/5/iucnRedListCategory", {503, "{}"}, "failed"},
        {"match answer not JSON", "", "<html>sibuk</html>", "", {}, "failed"},
    };
    for (const auto& c : cases) {
        // A new fake web for each case starts the counts at zero and drops the answers of the case
        // before.
        FakeWeb web;
        auto route = web.route_here();
        if (!c.match.empty()) web.on(kMatchTigris, {200, c.match});
        if (!c.category_target.empty()) web.on(c.category_target, c.category);
        EXPECT_EQ(describe(iucn_category_lookup(species("Panthera tigris", c.stored_key))), c.expected) << c.what;
        // The match is asked even when a stored key will decide, as it also supplies the matched
        // name.
        EXPECT_EQ(web.count(kMatchTigris), 1u) << c.what;
        // The shorter prefix covers the match request as well, so that is subtracted and the
        // category requests remain.
        EXPECT_EQ(web.count("/api.gbif.org/v1/species/") - web.count("/api.gbif.org/v1/species/match"),
                  c.category_target.empty() ? 0u : 1u)
            << c.what;
    }
}

TEST(IucnLookup, AsksOnlyForSpeciesLevelAndNeverCaches) {
    FakeWeb web;
    auto route = web.route_here();
    // The rank is compared with its case: "Species" is turned away like a genus or an empty rank.
    for (const char* rank : {"genus", "family", "Species", ""})
        EXPECT_EQ(describe(iucn_category_lookup(species("Panthera", "", rank))), "not applicable") << rank;
    EXPECT_TRUE(web.requests().empty());

    web.json("/api.gbif.org/v1/species/match?name=%20Ficus%20%20benjamina", R"({"matchType": "EXACT", "usageKey": 3})");
    web.json("/api.gbif.org/v1/species/3/iucnRedListCategory", R"({"code": "LC"})");
    // Ranks below the species count too, here a variety and further down a form.
    Taxon fig = species(" Ficus  benjamina", "", "variety");
    fig.kingdom.clear();  // no kingdom key then; the name is sent untrimmed
    for (int i = 0; i < 2; ++i) EXPECT_EQ(describe(iucn_category_lookup(fig)), "found  / LC");
    EXPECT_EQ(web.count("/api.gbif.org/v1/species/3/iucnRedListCategory"), 2u);
    // The message after the check is built only when the check fails, so front is not called on an
    // empty list.
    EXPECT_TRUE(web.unmatched().empty()) << web.unmatched().front();

    // A stored key cannot reach another path of the service.
    web.json("/api.gbif.org/v1/species/match?name=Ficus", R"({"matchType": "EXACT"})");
    // The slashes, the question mark and the equals sign are encoded, which keeps the whole key
    // inside one path segment.
    Taxon odd = species("Ficus", "1/../../x?y=", "form");
    odd.kingdom.clear();
    iucn_category_lookup(odd);
    EXPECT_EQ(web.count("/api.gbif.org/v1/species/1%2F..%2F..%2Fx%3Fy%3D/iucnRedListCategory"), 1u);
}

}  // namespace
}  // namespace tk
