#include "names/rank_sets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/regex.h"
#include "support/build_paths.h"
#include "support/temp_dir.h"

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
    const std::string ts = testing::read_file(testing::source_dir() / "ui/src/lib/workspace.ts");
    auto set = Regex::compile(R"re(SPECIES_LEVEL_RANKS[^=]*= new Set\(\[([^\]]*)\]\))re");
    ASSERT_TRUE(set);
    auto found = set->find(ts);
    ASSERT_TRUE(found && *found) << "SPECIES_LEVEL_RANKS not found in workspace.ts";
    const std::string_view list = (*found)->group(ts, 1);
    auto item = Regex::compile(R"re('([a-z]+)')re");
    ASSERT_TRUE(item);
    std::vector<std::string> ranks;
    // Held by name: a loop over the temporary's value() would walk a vector
    // that died with the temporary before the first match was read.
    const auto items = item->find_all(list);
    ASSERT_TRUE(items);
    for (const auto& m : *items) ranks.emplace_back(m.group(list, 1));
    EXPECT_EQ(ranks, std::vector<std::string>(kSpeciesLevelRanks.begin(), kSpeciesLevelRanks.end()));
}

}  // namespace
}  // namespace tk
