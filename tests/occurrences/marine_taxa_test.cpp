// Marine taxa: the built-in groups, the user's marks as stored, and the load
// of the records the occurrence check examines.
#include <gtest/gtest.h>

#include "db/settings.h"
#include "occurrences/marine_taxa.h"
#include "support/test_project.h"

namespace tk {
namespace {

using testing::TestProject;

// Checks how a taxon comes to count as marine, either by its taxonomic group or by the user's own
// mark. Groups are tried from phylum down to genus and the first hit supplies the reason, so
// Anthozoa wins over Delphinidae in the same row. Names are trimmed and compared whole, ignoring
// case. Marks live in one JSON setting that is read, changed and written back as a whole, and the
// last test loads records together with the reasons found for their taxa.
TEST(MarineTaxa, GroupsFromPhylumDown) {
    struct Case {
        const char *phylum, *cls, *order, *family, *genus, *reason;
    } cases[] = {
        {" cnidaria ", "", "", "", "", "filum Cnidaria"},
        {"", "Anthozoa", "", "Delphinidae", "", "kelas Anthozoa"},
        {"", "", "", "Delphinidae ", "", "famili Delphinidae"},
        {"", "", "", "Delphinid", "", ""},
        {"", "", "", "Delphinidae spp.", "", ""},
        {"", "", "CETACEA", "", "", "ordo Cetacea"},
        {"", "", "", "", "Halophila", "genus Halophila"},
        {"Chordata", "Mammalia", "Carnivora", "Felidae", "Panthera", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(marine_group_reason(c.phylum, c.cls, c.order, c.family, c.genus), c.reason);
}

TEST(MarineTaxa, MarksAreReadLeniently) {
    TestProject p;
    struct Case {
        const char* stored;
        std::map<int64_t, bool> marks;
    } cases[] = {
        {R"({"5":true,"x":false,"+7":false})", {{5, true}, {7, false}}},
        {R"( { "3" : true , "3" : false } )", {{3, false}}},
        {R"({"-2":true,"":true,"+":true,"+-4":true,"99999999999999999999":true," 1":true})", {{-2, true}}},
        {"bukan json", {}},
        {"[true]", {}},
        {R"({"1":1})", {}},
        {R"({"1":true} x)", {}},
    };
    // A key that is not a whole integer, or overflows 64 bits, loses only its own entry, and a
    // repeated key takes its last value. Text that is not one JSON object yields no marks at all.
    for (const auto& c : cases) {
        ASSERT_TRUE(setting_set(p.conn(), kMarineSettingKey, c.stored));
        EXPECT_EQ(marine_flags_load(p.conn()), c.marks) << c.stored;
    }
}

TEST(MarineTaxa, MarkingRewritesTheWholeSetting) {
    TestProject p;
    auto stored = [&] { return setting_get(p.conn(), kMarineSettingKey)->value_or("(tidak ada)"); };
    EXPECT_TRUE(marine_flags_load(p.conn()).empty());
    p.exec("INSERT INTO taxon(id, scientific_name) VALUES (3, 'Conus textile'), (8, 'Ficus'), (9, 'Tridacna gigas')");
    ASSERT_TRUE(setting_set(p.conn(), kMarineSettingKey, R"({"5":true,"x":false,"+7":false})"));
    ASSERT_TRUE(marine_flag_set(p.conn(), 9, true));
    // The rewrite also tidies: "x" is dropped, "+7" becomes "7" and the keys come out in ascending
    // order. Mark 5 survives although no such taxon exists.
    EXPECT_EQ(stored(), R"({"5":true,"7":false,"9":true})");
    // The mark of a taxon that is gone can still be taken away; none is set for one.
    ASSERT_TRUE(marine_flag_set(p.conn(), 5, std::nullopt));
    // Taking away a mark that was never set succeeds and changes nothing.
    ASSERT_TRUE(marine_flag_set(p.conn(), 8, std::nullopt));
    EXPECT_EQ(stored(), R"({"7":false,"9":true})");
    auto gone = marine_flag_set(p.conn(), 5, true);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().text(), "Entitas 5 tidak ditemukan; tanda laut tidak diubah");
    EXPECT_EQ(stored(), R"({"7":false,"9":true})");
    ASSERT_TRUE(setting_set(p.conn(), kMarineSettingKey, "rusak"));
    // Unreadable text counts as no marks, so the new mark replaces it and becomes the only entry.
    ASSERT_TRUE(marine_flag_set(p.conn(), 3, false));
    EXPECT_EQ(stored(), R"({"3":false})");
    ASSERT_TRUE(marine_flag_set(p.conn(), 3, std::nullopt));
    EXPECT_EQ(stored(), "{}");
}

TEST(MarineTaxa, RecordsLoadSkipsTheTrashAndCountsMissingCoordinates) {
    TestProject p;
    p.exec(R"(
      INSERT INTO taxon(id, scientific_name, class, deleted_at) VALUES
        (1, 'Zebra laut', 'Actinopterygii', NULL), (2, 'Anggrek', '', NULL), (3, 'Terbuang', '', 'x'),
        (4, 'Karang', 'Anthozoa', NULL);
      INSERT INTO occurrence(id, taxon_id, latitude, longitude, country_code) VALUES
        (1, 1, 1.5, 2, 'ID'), (2, 2, -6, 106, ''), (3, 2, NULL, 106, ''), (4, 2, -6, NULL, ''),
        (5, 3, 1, 1, ''), (6, 4, NULL, NULL, '');
    )");
    auto r = qc_records_load(p.conn());
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_EQ(r->records.size(), 2u);
    // Occurrence 1 belongs to Zebra laut, yet Anggrek is expected first: the order follows the
    // names, not the ids.
    EXPECT_EQ(r->records[0].scientific_name, "Anggrek");
    EXPECT_FALSE(r->records[0].marine);
    EXPECT_TRUE(r->records[1].marine);
    // Occurrences 3, 4 and 6 lack at least one coordinate. Occurrence 5 belongs to the deleted
    // taxon and is in neither count.
    EXPECT_EQ(r->no_coords, 3u);
    // Taxon 4 has a reason although its only record has no coordinates. The size is tested before
    // the lookups, since operator[] on a standard map would add a missing key.
    EXPECT_EQ(r->marine_reasons.size(), 2u);
    EXPECT_EQ(r->marine_reasons[4], "kelas Anthozoa");
    EXPECT_EQ(r->marine_reasons[1], "kelas Actinopterygii");
}

}  // namespace
}  // namespace tk
