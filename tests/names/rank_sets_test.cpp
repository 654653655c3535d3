#include "names/rank_sets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ui_copy.h"

namespace tk {
namespace {

TEST(RankSets, SpeciesLevelIsTheFourRanksWithPagesOfTheirOwn) {
    for (std::string_view rank : {"species", "subspecies", "variety", "form"})
        EXPECT_TRUE(rank_is_species_level(rank)) << rank;
    // A subvariety has an epithet but no species-level feature; case counts.
    for (std::string_view rank : {"subvariety", "genus", "family", "", "Species"})
        EXPECT_FALSE(rank_is_species_level(rank)) << rank;
    EXPECT_EQ(rank_in_sql("t.rank"), "t.rank IN ('species','subspecies','variety','form')");
    EXPECT_EQ(rank_in_sql("rank", kEpithetRanks), "rank IN ('species','subspecies','variety','form','subvariety')");
}

// The interface decides by its own copy of the set which taxa offer a
// status check and are called "spesies".
TEST(RankSets, TheInterfaceCopyHoldsTheSameRanks) {
    const std::string list =
        testing::ui_literal("ui/src/lib/workspace.ts", R"re(SPECIES_LEVEL_RANKS[^=]*= new Set\(\[([^\]]*)\]\))re");
    ASSERT_FALSE(list.empty()) << "SPECIES_LEVEL_RANKS not found in workspace.ts";
    EXPECT_EQ(testing::ui_quoted(list), std::vector<std::string>(kSpeciesLevelRanks.begin(), kSpeciesLevelRanks.end()));
}

}  // namespace
}  // namespace tk
