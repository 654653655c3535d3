/*
 * Checks how a taxon record is cleaned, stored, changed and looked up, each test against its own
 * fresh project database. Normalizing edits the record in place and fills blanks from the name and
 * the parent; inserting and updating then write the row, and unless the quiet flag is set an
 * insert also adds a log entry and a search index row. Setup and checks mostly go through raw SQL,
 * so the stored columns are seen independently of the writers under test. The remaining tests
 * cover the refusal of parent loops, the creation of missing family and genus rows, and the name
 * lookups.
 */
#include "repo/taxon_writes.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "repo/taxon_reads.h"
#include "support/test_project.h"

using namespace tk;
using tk::testing::TestProject;

namespace {

// Only the name is set; the other fields keep their defaults, which is what lets normalizing treat
// them as blanks to fill.
Taxon named(const char* name) {
    Taxon t;
    t.scientific_name = name;
    return t;
}

}  // namespace

// Each case feeds one record through normalizing and compares the derived fields. Typed values win
// over derived ones, and derived ones come from the words of the name or from the parent.
TEST(TaxonNormalize, FillsWhatTheNameAndParentGive) {
    struct Case {
        const char* label;
        Taxon in;
        // Hangs the record under the family row 50 before normalizing, so that inheritance can be
        // checked.
        bool under_family;
        // expected
        const char* name;
        const char* genus;
        const char* epithet;
        const char* rank;
        const char* family;
    };
    // Builds a named record and lets the lambda preset one field, for the cases where a typed
    // value must survive or steer the result.
    auto with = [](const char* name, auto edit) {
        Taxon t = named(name);
        edit(t);
        return t;
    };
    // The words of the cleaned name decide the blanks. "Nepenthes mirabilis var. echinostoma"
    // gives genus Nepenthes, epithet mirabilis and, through "var.", rank variety. A lower-case
    // first word, as in "incertae sedis", yields neither genus nor epithet, yet the rank still
    // becomes species.
    const Case cases[] = {
        {"markup is removed", named("<i>Rafflesia</i>   arnoldii"), false, "Rafflesia arnoldii", "Rafflesia",
         "arnoldii", "species", ""},
        {"entities decoded", named("Ficus&nbsp;benjamina"), false, "Ficus benjamina", "Ficus", "benjamina", "species",
         ""},
        {"lower-case start", named("incertae sedis"), false, "incertae sedis", "", "", "species", ""},
        {"typed genus kept", with("Rafflesia arnoldii", [](Taxon& t) { t.genus = "Ficus"; }), false,
         "Rafflesia arnoldii", "Ficus", "arnoldii", "species", ""},
        {"typed rank kept", with("Rafflesia", [](Taxon& t) { t.rank = "section"; }), false, "Rafflesia", "Rafflesia",
         "", "section", ""},
        {"one word is a genus", named("Rafflesia"), false, "Rafflesia", "Rafflesia", "", "genus", ""},
        // A name above the genus reads like a genus, and is none.
        {"family gets its own name, no genus", with("Rafflesiaceae", [](Taxon& t) { t.rank = "family"; }), false,
         "Rafflesiaceae", "", "", "family", "Rafflesiaceae"},
        {"kingdom has no genus", with("Animalia", [](Taxon& t) { t.rank = "kingdom"; }), false, "Animalia", "", "",
         "kingdom", ""},
        {"tribe has no genus", with("Rafflesieae", [](Taxon& t) { t.rank = "tribe"; }), false, "Rafflesieae", "", "",
         "tribe", ""},
        {"an unknown rank keeps the genus", with("Ficus", [](Taxon& t) { t.rank = "cultivar group"; }), false, "Ficus",
         "Ficus", "", "cultivar group", ""},
        {"inherits from a family parent", named("Rafflesia arnoldii"), true, "Rafflesia arnoldii", "Rafflesia",
         "arnoldii", "species", "Rafflesiaceae"},
        {"own family beats the parent", with("Rafflesia arnoldii", [](Taxon& t) { t.family = "Apocynaceae"; }), true,
         "Rafflesia arnoldii", "Rafflesia", "arnoldii", "species", "Apocynaceae"},
        {"infraspecific", named("Nepenthes mirabilis var. echinostoma"), false, "Nepenthes mirabilis var. echinostoma",
         "Nepenthes", "mirabilis", "variety", ""},
    };
    TestProject p;
    // The row leaves its own family column unset, so a child that ends up with family
    // Rafflesiaceae must have got it from this row's rank and scientific name.
    p.exec("INSERT INTO taxon(id, rank, scientific_name, kingdom, phylum, class, \"order\") VALUES "
           "(50, 'family', 'Rafflesiaceae', 'Plantae', 'Tracheophyta', 'Magnoliopsida', 'Malpighiales')");
    for (const auto& c : cases) {
        // Normalizing changes its argument, so each case works on a copy and the table stays
        // const.
        Taxon t = c.in;
        if (c.under_family) t.parent_id = 50;
        auto r = taxon_record_normalize(p.conn(), t);
        ASSERT_TRUE(r) << c.label << ": " << r.error().text();
        EXPECT_EQ(t.scientific_name, c.name) << c.label;
        EXPECT_EQ(t.genus, c.genus) << c.label;
        EXPECT_EQ(t.specific_epithet, c.epithet) << c.label;
        EXPECT_EQ(t.rank, c.rank) << c.label;
        EXPECT_EQ(t.family, c.family) << c.label;
        EXPECT_EQ(t.taxonomic_status, "accepted") << c.label;
        if (c.under_family) {
            EXPECT_EQ(t.kingdom, "Plantae");
            EXPECT_EQ(t.class_, "Magnoliopsida");
            EXPECT_EQ(t.order, "Malpighiales");
        } else {
            // Without a parent the kingdom stays blank, even for Animalia with rank kingdom: only
            // the family rank copies the name into its own column.
            EXPECT_EQ(t.kingdom, "") << c.label;
        }
    }
}

// Normalizing succeeds with a missing parent and simply inherits nothing. The refusal comes at the
// insert, where the error must name the missing id 999 and no row may remain.
TEST(TaxonNormalize, ParentThatCannotBeReadIsPassedOverAndTheForeignKeyRefuses) {
    TestProject p;
    Taxon t = named("Ficus benjamina");
    t.parent_id = 999;
    ASSERT_TRUE(taxon_record_normalize(p.conn(), t));
    EXPECT_EQ(t.family, "");
    auto ins = taxon_record_insert(p.conn(), t, false);
    ASSERT_FALSE(ins);
    EXPECT_EQ(ins.error().text(), "Entitas induk 999 tidak ditemukan (mungkin sudah dihapus); entitas tidak disimpan");
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM taxon"), 0);
}

TEST(TaxonInsert, SortOrderIdentifiersLogAndIndex) {
    TestProject p;
    Taxon first = named("Rafflesia arnoldii");
    // The two identifiers and the IUCN category are set here only to show that an insert drops
    // them; the author, an ordinary field, is stored. The update test below shows the path that
    // does write them.
    first.gbif_key = "123";
    first.powo_id = "p";
    first.iucn_category = "EN";
    first.author = "Dewi";
    auto id1 = taxon_record_insert(p.conn(), first, false);
    ASSERT_TRUE(id1) << id1.error().text();
    auto t1 = taxon_load(p.conn(), *id1).value();
    EXPECT_EQ(t1.sort_order, 0);
    EXPECT_EQ(t1.gbif_key, "");
    EXPECT_EQ(t1.powo_id, "");
    EXPECT_EQ(t1.iucn_category, "");
    EXPECT_EQ(t1.author, "Dewi");
    EXPECT_EQ(p.count(fmt::format("SELECT COUNT(*) FROM change_log WHERE action='tambah' AND entity='entitas' "
                                  "AND entity_id={} AND summary='Rafflesia arnoldii'",
                                  *id1)),
              1);
    // The index row shares its rowid with the taxon id, so a taxon's entry can be found directly.
    EXPECT_EQ(p.count(fmt::format("SELECT COUNT(*) FROM search_index WHERE rowid={}", *id1)), 1);

    // Trashed rows still count for the next order number.
    p.exec("UPDATE taxon SET deleted_at = datetime('now')");
    // The only other row has order 0 and is in the trash, yet the new one gets 1. Leaving trashed
    // rows out of the count would give it 0 again, the same place as the trashed row.
    auto id2 = taxon_record_insert(p.conn(), named("Ficus"), true);
    ASSERT_TRUE(id2);
    EXPECT_EQ(taxon_load(p.conn(), *id2).value().sort_order, 1);
    // Quiet: no log row, no index row.
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM change_log"), 1);
    EXPECT_EQ(p.count(fmt::format("SELECT COUNT(*) FROM search_index WHERE rowid={}", *id2)), 0);

    // The required-name check has to look at the cleaned name: the second text is empty once its
    // tags are gone, the third once the entity is decoded and the blanks are trimmed.
    for (const char* empty : {"", "<i></i>", "  &nbsp; "}) {
        auto bad = taxon_record_insert(p.conn(), named(empty), false);
        ASSERT_FALSE(bad) << empty;
        EXPECT_EQ(bad.error().text(), "Nama ilmiah wajib diisi");
    }
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM taxon"), 2);
}

TEST(TaxonUpdate, WritesIdentifiersKeepsCheckColumnsAndOrder) {
    TestProject p;
    int64_t id = taxon_record_insert(p.conn(), named("Ficus benjamina"), true).value();
    // Raw SQL sets columns that an update must leave alone. The old updated_at makes a refreshed
    // time visible without waiting for the clock to move on.
    p.exec(fmt::format("UPDATE taxon SET name_check_status='valid', name_check_source='GBIF', sort_order=7, "
                       "created_at='2020-01-01 00:00:00', updated_at='2020-01-01 00:00:00' WHERE id={}",
                       id));
    Taxon t = taxon_load(p.conn(), id).value();
    t.gbif_key = "5";
    t.iucn_category = "LC";
    // This value and the sort order below are changed in the record on purpose; the checks after
    // the update expect the stored "valid" and 7, so neither is taken from the caller.
    t.name_check_status = "changed";
    t.sort_order = 99;
    t.notes = "dicek";
    ASSERT_TRUE(taxon_record_update(p.conn(), t, false));
    Taxon after = taxon_load(p.conn(), id).value();
    EXPECT_EQ(after.gbif_key, "5");
    EXPECT_EQ(after.iucn_category, "LC");
    EXPECT_EQ(after.notes, "dicek");
    EXPECT_EQ(after.name_check_status, "valid");
    EXPECT_EQ(after.sort_order, 7);
    EXPECT_EQ(after.created_at, "2020-01-01 00:00:00");
    EXPECT_NE(after.updated_at, "2020-01-01 00:00:00");
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM change_log WHERE action='ubah' AND entity='entitas'"), 1);
}

// The check climbs from the chosen parent through parent_id and refuses when it meets the taxon
// being saved. For taxon 1 under 5 it goes 5, 4, 3, 2, 1 and stops there.
TEST(TaxonUpdate, ParentCannotBeTheTaxonOrAnyDescendant) {
    TestProject p;
    // 1 <- 2 <- 3 <- ... <- 8, the last one trashed: trashed taxa are walked too.
    p.exec("INSERT INTO taxon(id, parent_id, scientific_name) VALUES (1, NULL, 'Root')");
    for (int id = 2; id <= 8; ++id)
        p.exec(fmt::format("INSERT INTO taxon(id, parent_id, scientific_name) VALUES ({}, {}, 'T{}')", id, id - 1, id));
    p.exec("UPDATE taxon SET deleted_at = datetime('now') WHERE id = 8");
    p.exec("INSERT INTO taxon(id, parent_id, scientific_name) VALUES (20, NULL, 'Elsewhere')");

    Taxon root = taxon_load(p.conn(), 1).value();
    // 2 is the direct child, 3 and 5 lie deeper, and 8 is trashed. Skipping trashed taxa would let
    // a loop form that shows up once 8 is restored.
    for (int64_t descendant : {2, 3, 5, 8}) {
        root.parent_id = descendant;
        auto r = taxon_record_update(p.conn(), root, false);
        ASSERT_FALSE(r) << descendant;
        EXPECT_EQ(r.error().text(), "Induk yang dipilih adalah turunan entitas ini");
    }
    Taxon mid = taxon_load(p.conn(), 4).value();
    // Being its own parent has a separate message from the descendant case.
    mid.parent_id = 4;
    auto self = taxon_record_update(p.conn(), mid, false);
    ASSERT_FALSE(self);
    EXPECT_EQ(self.error().text(), "Entitas tidak bisa menjadi induk dirinya sendiri");
    // The refused updates must leave the root without a parent and write no log entry, although
    // they were called with logging on.
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM taxon WHERE id = 1 AND parent_id IS NULL"), 1);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM change_log"), 0);

    // Moving a middle taxon elsewhere is fine.
    mid.parent_id = 20;
    // Taxon 4 takes its own subtree along: 20 is not below it, so the climb from 20 ends at once.
    ASSERT_TRUE(taxon_record_update(p.conn(), mid, false));
    EXPECT_EQ(p.count("SELECT parent_id FROM taxon WHERE id = 4"), 20);
}

// The climb is bounded, so a very deep or already looping chain cannot keep it running forever.
// The two parents tried here sit on either side of that bound.
TEST(TaxonUpdate, AncestorWalkEndsAfter101Lookups) {
    TestProject p;
    // A chain 1 <- 2 <- ... <- 103.
    p.exec("INSERT INTO taxon(id, parent_id, scientific_name) VALUES (1, NULL, 'Top')");
    for (int id = 2; id <= 103; ++id)
        p.exec(fmt::format("INSERT INTO taxon(id, parent_id, scientific_name) VALUES ({}, {}, 'T{}')", id, id - 1, id));
    Taxon second = taxon_load(p.conn(), 2).value();
    // Under 102, taxon 2 is the 101st ancestor looked at: refused.
    second.parent_id = 102;
    // Looking at 102, 101 and so on down to 2 takes 102 - 2 + 1 = 101 lookups, so the last one
    // allowed finds the taxon.
    auto r = taxon_record_update(p.conn(), second, true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Induk yang dipilih adalah turunan entitas ini");
    // Under 103 it would be the 102nd: the walk has stopped by then.
    second.parent_id = 103;
    // From 103 the 101 lookups end at taxon 3, one short of taxon 2, and the update is accepted.
    EXPECT_TRUE(taxon_record_update(p.conn(), second, true));
}

// The call returns the id of the lowest level it was given, creating the family first so that the
// genus can point to it. The result holds an optional id, hence the double dereference.
TEST(TaxonHierarchy, CreatesOnceAndReuses) {
    TestProject p;
    auto first = taxon_hierarchy_ensure(p.conn(), " Rafflesiaceae ", "Rafflesia");
    ASSERT_TRUE(first) << first.error().text();
    ASSERT_TRUE(*first);
    Taxon genus = taxon_load(p.conn(), **first).value();
    EXPECT_EQ(genus.rank, "genus");
    EXPECT_EQ(genus.family, "Rafflesiaceae");
    ASSERT_TRUE(genus.parent_id);
    Taxon family = taxon_load(p.conn(), *genus.parent_id).value();
    EXPECT_EQ(family.rank, "family");
    EXPECT_EQ(family.scientific_name, "Rafflesiaceae");
    EXPECT_EQ(family.family, "Rafflesiaceae");
    EXPECT_EQ(family.genus, "");
    // One log entry for each of the two rows created.
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM change_log WHERE action='tambah'"), 2);

    // Other letter case finds the existing rows, so the same id comes back and the table still
    // holds two taxa.
    EXPECT_EQ(taxon_hierarchy_ensure(p.conn(), "rafflesiaceae", "RAFFLESIA").value(), *first);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM taxon"), 2);

    // A family of blanks counts as not given, so the genus is created without a parent.
    auto lone = taxon_hierarchy_ensure(p.conn(), "  ", "Ficus").value();
    ASSERT_TRUE(lone);
    EXPECT_FALSE(taxon_load(p.conn(), *lone).value().parent_id);
    // With both names blank there is nothing to create, and the call succeeds with an empty id
    // rather than an error.
    EXPECT_FALSE(taxon_hierarchy_ensure(p.conn(), " ", "\t").value());
    // Without a genus the family itself is the answer, here the row made by the first call.
    EXPECT_EQ(taxon_hierarchy_ensure(p.conn(), "Rafflesiaceae", "").value(), genus.parent_id);
}

// Finding nothing is a success with an empty optional, so callers must test the inner value as
// well as the result.
TEST(TaxonFind, AsciiCaseInsensitiveLiveOnlyExactRank) {
    TestProject p;
    p.exec("INSERT INTO taxon(id, rank, scientific_name, deleted_at) VALUES "
           "(1, 'species', 'Rafflesia arnoldii', NULL), (2, 'species', 'Ficus elastica', datetime('now')), "
           "(3, 'genus', 'Émilia', NULL)");
    EXPECT_EQ(taxon_find_by_name(p.conn(), "  RAFFLESIA ARNOLDII ").value(), 1);
    // The row exists but is in the trash, so it does not count as a match.
    EXPECT_FALSE(taxon_find_by_name(p.conn(), "Ficus elastica").value());
    EXPECT_FALSE(taxon_find_by_name(p.conn(), "émilia").value());  // NOCASE folds ASCII only
    EXPECT_EQ(taxon_find_by_name_rank(p.conn(), "émilia", "genus").value(), std::nullopt);
    EXPECT_EQ(taxon_find_by_name_rank(p.conn(), "Émilia", "genus").value(), 3);
    // The name matches exactly; only the capital in the rank differs, and that is enough to miss.
    EXPECT_FALSE(taxon_find_by_name_rank(p.conn(), "Émilia", "Genus").value());
}
