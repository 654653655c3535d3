#include "repo/taxon_canonical.h"

#include <gtest/gtest.h>

#include "support/test_project.h"

using namespace tk;
using tk::testing::TestProject;

namespace {

TEST(TaxonCanonicalIndex, FindsATaxonStoredInAnotherFormByItsCanonicalName) {
    TestProject p;
    p.exec(
        "INSERT INTO taxon(id, scientific_name, deleted_at) VALUES "
        "(1, 'Aedes (Stegomyia) aegypti', NULL), (2, 'Aedes aegypti', NULL), "
        "(3, 'Ficus benjamina var nuda', NULL), (4, 'Ficus sp. 1', NULL), "
        "(5, 'Anopheles (Cellia) stephensi', datetime('now')), (6, 'Culex (Culex) pipiens', NULL), "
        "(7, 'Culex (Barraudius) pipiens', NULL), (8, 'Aedes (Stegomyia)', NULL)");
    struct Case {
        const char* lookup;
        int64_t want;  // 0: none
    } cases[] = {
        {"Aedes aegypti", 1},  // the stored canonical name is found elsewhere, by name
        {"  ficus BENJAMINA var. nuda ", 3},
        // A morphospecies is no genus, and a trashed taxon is no match.
        {"Ficus", 0},
        {"Anopheles stephensi", 0},
        // Two subgenera written to one canonical name: the first taxon.
        {"Culex pipiens", 6},
        // A subgenus alone is its own canonical name, found by name.
        {"Aedes (Stegomyia)", 0},
        {"Aedes", 0},
        {"", 0},
    };
    TaxonCanonicalIndex index(p.conn());
    for (const auto& c : cases) {
        auto got = index.find(c.lookup);
        ASSERT_TRUE(got) << got.error().text();
        EXPECT_EQ(got->value_or(0), c.want) << c.lookup;
    }
}

}  // namespace
