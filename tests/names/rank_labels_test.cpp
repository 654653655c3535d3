#include "names/rank_labels.h"

#include <gtest/gtest.h>

namespace tk {
namespace {

TEST(RankLabels, LabelsAndItalicsMatchTheWholeIdExactly) {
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
    EXPECT_EQ(rank_display_label("subvariety"), "subvariety");
}

}  // namespace
}  // namespace tk
