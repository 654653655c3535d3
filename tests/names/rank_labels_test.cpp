/*
 * Checks the display label and the italic setting of taxonomic ranks, then compares both C++ lists
 * with the copies in the interface's TypeScript sources. A change to either side alone makes the
 * second test fail.
 */
#include "names/rank_labels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ui_copy.h"

namespace tk {
namespace {

TEST(RankLabels, LabelsAndItalicsMatchTheWholeIdExactly) {
    // An id without an entry comes back unchanged, which is why "Species" and " genus" map to
    // themselves: neither case nor blanks are normalised.
    const std::pair<const char*, const char*> labels[] = {
        {"kingdom", "Kerajaan"}, {"phylum", "Filum/Divisi"}, {"class", "Kelas"},     {"order", "Ordo"},
        {"family", "Famili"},    {"subfamily", "Subfamili"}, {"tribe", "Tribus"},    {"genus", "Genus"},
        {"species", "Spesies"},  {"subspecies", "Subspesies"}, {"variety", "Varietas"}, {"form", "Forma"},
        {"Species", "Species"},  {"division", "division"},   {"", ""},               {" genus", " genus"},
    };
    for (auto [id, label] : labels) EXPECT_EQ(rank_display_label(id), label) << id;

    for (const char* id : {"genus", "species", "variety", "subspecies", "subvariety", "form"})
        EXPECT_TRUE(rank_is_italic(id)) << id;
    for (const char* id : {"Genus", "tribe", "subfamily", "family", "", "kingdom"}) EXPECT_FALSE(rank_is_italic(id)) << id;
    // A subvariety is set in italics but has no label of its own, so the two lists do not cover
    // the same ranks.
    EXPECT_EQ(rank_display_label("subvariety"), "subvariety");
}

// The interface labels the rank choosers and sets names in italics with its
// own copies of the two lists.
TEST(RankLabels, TheInterfaceCopiesHoldTheSameLists) {
    const std::string ranks =
        testing::ui_literal("ui/src/lib/workspace.ts", R"re(export const RANKS\b[^=]*= \[((?:.|\n)*?)\];)re");
    ASSERT_FALSE(ranks.empty()) << "RANKS not found in workspace.ts";
    std::vector<std::string> core;
    // Flattens the pairs to id, label, id, label, the order in which the quoted strings stand in
    // RANKS.
    for (const auto& [id, label] : kRankLabels) {
        core.emplace_back(id);
        core.emplace_back(label);
    }
    EXPECT_EQ(testing::ui_quoted(ranks), core);

    const std::string italic =
        testing::ui_literal("ui/src/lib/format.ts", R"re(ITALIC_RANKS = new Set\(\[([^\]]*)\]\))re");
    ASSERT_FALSE(italic.empty()) << "ITALIC_RANKS not found in format.ts";
    // Compares vectors, so order counts as well as content.
    EXPECT_EQ(testing::ui_quoted(italic), std::vector<std::string>(kItalicRanks.begin(), kItalicRanks.end()));
}

}  // namespace
}  // namespace tk
