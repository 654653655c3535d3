// The one writer of occurrence records and the batch delete, on a real project.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "db/connection.h"
#include "repo/occurrence_writes.h"
#include "support/test_project.h"

namespace tk {
namespace {

using testing::TestProject;

// The text a caller gets when the record's taxon does not exist, in place of the database's own
// foreign key message.
constexpr const char* kForeignKeyText =
    "Data yang dirujuk tidak ada (mungkin sudah dihapus); muat ulang tampilan lalu coba lagi";

// Three taxa with fixed ids let the tests name their owners directly: the ownership of a record
// and the tally per taxon depend on these numbers.
struct OccurrenceWrites : ::testing::Test {
    TestProject p;
    void SetUp() override {
        p.exec("INSERT INTO taxon(id, scientific_name) VALUES (1, 'Rafflesia arnoldii'), (2, 'Ficus'), (3, 'Nepenthes')");
    }
    // The id is left unset, which makes occurrence_upsert insert; a test that wants an update sets
    // it afterwards.
    static Occurrence record(std::optional<double> lat, std::optional<double> lon) {
        Occurrence o;
        o.taxon_id = 1;
        o.latitude = lat;
        o.longitude = lon;
        return o;
    }
    int64_t rows() { return p.count("SELECT COUNT(*) FROM occurrence"); }
};

// The limits themselves are valid: latitude runs from -90 to 90 and longitude from -180 to 180,
// both inclusive. Having only one of the two is allowed, provided that one is in range.
TEST_F(OccurrenceWrites, CoordinatesAreRangeCheckedAloneAndInPairs) {
    // NaN compares false with everything, so a check written as "less than the minimum or more
    // than the maximum" would let it through. These cases hold the writer to refusing it.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::optional<double> lat, lon;
        bool stored;
    } cases[] = {
        {90.0, -180.0, true},   {-90.0, 180.0, true},     {-7.25, 110.4, true},
        {std::nullopt, std::nullopt, true},
        {90.5, 0.0, false},     {0.0, 180.01, false},     {-91.0, -181.0, false},
        // A lone coordinate out of range would become a point off the map
        // once the other half is filled in.
        {95.0, std::nullopt, false}, {std::nullopt, -200.0, false},
        {45.0, std::nullopt, true},  {std::nullopt, 120.0, true},
        {nan, 10.0, false},     {10.0, nan, false},       {inf, std::nullopt, false},
    };
    for (const auto& c : cases) {
        const int64_t before = rows();
        auto r = occurrence_upsert(p.conn(), record(c.lat, c.lon));
        SCOPED_TRACE(::testing::PrintToString(c.lat) + " " + ::testing::PrintToString(c.lon));
        if (c.stored) {
            ASSERT_TRUE(r) << r.error().text();
            EXPECT_EQ(rows(), before + 1);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().text(), "Koordinat di luar rentang yang valid");
            // A refused record must leave no row behind, so the check has to come before the
            // insert or undo it.
            EXPECT_EQ(rows(), before);
        }
    }
}

// Only a truly empty basis of record becomes HumanObservation. A single space is a value and is
// stored as given, and an empty country code stays empty.
TEST_F(OccurrenceWrites, InsertStoresEveryFieldAndDefaultsOnlyAnEmptyBasis) {
    Occurrence o = record(-1.5, 101.25);
    o.event_date = "2021-03-04";
    o.locality = "TN Kerinci Seblat";
    o.province = "Jambi";
    o.country_code = "";
    o.recorded_by = "Siti";
    o.catalog_number = "BO-1";
    o.remarks = "hutan";
    o.source = "Impor: a.csv";
    auto id = occurrence_upsert(p.conn(), o);
    ASSERT_TRUE(id) << id.error().text();
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM occurrence WHERE basis_of_record = 'HumanObservation' AND event_date = "
                      "'2021-03-04' AND locality = 'TN Kerinci Seblat' AND province = 'Jambi' AND country_code = '' "
                      "AND latitude = -1.5 AND longitude = 101.25 AND recorded_by = 'Siti' AND catalog_number = "
                      "'BO-1' AND remarks = 'hutan' AND source = 'Impor: a.csv' AND id = " + std::to_string(*id)),
              1);
    o.basis_of_record = " ";
    // Dropping the latitude must store NULL for it and keep the longitude, not clear the pair or
    // write 0, which would be a real place on the equator.
    o.latitude.reset();
    auto spaced = occurrence_upsert(p.conn(), o);
    ASSERT_TRUE(spaced);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM occurrence WHERE basis_of_record = ' ' AND latitude IS NULL AND "
                      "longitude = 101.25 AND id = " + std::to_string(*spaced)),
              1);
    // Nothing writes the change log: callers that log do it themselves.
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM change_log"), 0);
}

// On an update the taxon_id in the record is ignored: moved asks for taxon 2, yet the row stays
// with taxon 1 while its coordinates and locality change.
TEST_F(OccurrenceWrites, UpdateKeepsTheTaxonAndAnUnknownIdFailsNamingIt) {
    auto id = occurrence_upsert(p.conn(), record(1.0, 2.0));
    ASSERT_TRUE(id);
    Occurrence moved = record(3.0, 4.0);
    moved.id = *id;
    moved.taxon_id = 2;
    moved.locality = "Bogor";
    EXPECT_EQ(occurrence_upsert(p.conn(), moved).value(), *id);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM occurrence WHERE taxon_id = 1 AND latitude = 3 AND locality = 'Bogor'"), 1);

    // An id that is set but has no row is an error and does not turn into an insert, otherwise
    // saving a record that was just deleted would bring it back.
    moved.id = 999;
    auto gone = occurrence_upsert(p.conn(), moved);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().text(), "Catatan okurensi 999 tidak ditemukan (mungkin sudah dihapus); perubahan tidak disimpan");
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM occurrence WHERE id = 999"), 0);

    Occurrence orphan = record(std::nullopt, std::nullopt);
    orphan.taxon_id = 77;
    auto r = occurrence_upsert(p.conn(), orphan);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), kForeignKeyText);
    // Zero, an owner that was never set, is refused like the unknown taxon 77.
    orphan.taxon_id = 0;
    EXPECT_FALSE(occurrence_upsert(p.conn(), orphan));
    EXPECT_EQ(rows(), 1);
}

TEST_F(OccurrenceWrites, DeleteManyTalliesPerTaxonAndSkipsWhatIsGone) {
    p.exec("INSERT INTO occurrence(id, taxon_id) VALUES (1, 3), (2, 1), (3, 1), (4, 3), (5, 2)");
    p.exec("UPDATE taxon SET deleted_at = datetime('now') WHERE id = 3");

    EXPECT_EQ(occurrence_delete_many(p.conn(), {}).value(), 0);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM change_log"), 0);

    // Taxon 3 is in the trash: its records go like any other.
    EXPECT_EQ(occurrence_delete_many(p.conn(), {4, 2, 2, 40, 1}).value(), 3);
    EXPECT_EQ(rows(), 2);
    auto st = p.conn().prepare("SELECT action, entity, entity_id, summary FROM change_log ORDER BY id").value();
    auto log = st.collect([](const db::Stmt& s) -> Result<std::string> {
                     return s.text(0).value() + "|" + s.text(1).value() + "|" + std::to_string(s.int64(2).value()) +
                            "|" + s.text(3).value();
                 }).value();
    // One row per taxon and not per record, in order of taxon id even though the list began with a
    // record of taxon 3. The counts 1 and 2 add up to the number returned.
    EXPECT_EQ(log, (std::vector<std::string>{
                       "hapus|okurensi|1|Rafflesia arnoldii: 1 catatan okurensi dihapus (laporan kualitas okurensi)",
                       "hapus|okurensi|3|Nepenthes: 2 catatan okurensi dihapus (laporan kualitas okurensi)"}));
}

// Each pass arms a fault with a larger n, so the batch gets further before it fails, until a pass
// finishes without reaching it. Every failing pass must leave all three records, no log row and no
// open transaction, which is also the state the next pass starts from.
TEST_F(OccurrenceWrites, DeleteManyFailingMidwayKeepsTheWholeBatch) {
    p.exec("INSERT INTO occurrence(id, taxon_id) VALUES (1, 1), (2, 1), (3, 2)");
    for (int64_t n = 0; n < 12; ++n) {
        db::fault_inject(p.conn(), n);
        auto r = occurrence_delete_many(p.conn(), {1, 2, 3});
        // A fault still pending was never reached. This has to be read before the next line
        // disarms it, and disarming has to come before the counts below, which run on the same
        // connection.
        const bool fired = !db::fault_pending();
        db::fault_inject(p.conn(), -1);
        if (!fired) {
            ASSERT_TRUE(r) << r.error().text();
            EXPECT_EQ(rows(), 0);
            return;
        }
        SCOPED_TRACE(n);
        ASSERT_FALSE(r);
        EXPECT_EQ(rows(), 3);
        EXPECT_EQ(p.count("SELECT COUNT(*) FROM change_log"), 0);
        EXPECT_FALSE(p.conn().in_transaction());
    }
    FAIL() << "the batch never ran without a failure";
}

// Inside a transaction of the caller the batch neither commits nor ends it. The caller's rollback
// therefore brings the record back, and so a batch can be one step of a larger change.
TEST_F(OccurrenceWrites, DeleteManyJoinsTheCallersTransaction) {
    p.exec("INSERT INTO occurrence(id, taxon_id) VALUES (1, 1)");
    p.exec("BEGIN IMMEDIATE");
    EXPECT_EQ(occurrence_delete_many(p.conn(), {1}).value(), 1);
    EXPECT_TRUE(p.conn().in_transaction());
    p.exec("ROLLBACK");
    EXPECT_EQ(rows(), 1);
}

}  // namespace
}  // namespace tk
