// The occurrence quality check on a real project with the built-in land and
// country layers: every kind of finding, the marks that make a taxon marine,
// the order of the report, and its progress and cancel.
#include <gtest/gtest.h>

#include "db/settings.h"
#include "occurrences/marine_taxa.h"
#include "occurrences/occurrence_qc.h"
#include "support/test_project.h"

namespace tk {
namespace {

using testing::TestProject;

// Fixture that gives each test its own seeded project, runs the check on it through check(), and
// reads the findings back with lines() and detail(). Rows a test adds or changes come on top of
// the seed, so the ids and counts expected below rest on the INSERT here.
struct OccurrenceQc : ::testing::Test {
    TestProject p;
    void SetUp() override {
        // Taxon 1 is a land species with most of the records, taxon 2 is marine through its family
        // alone, and taxon 4 is marked deleted. Rows 3 to 5 and rows 10 to 12 share a place for
        // the country and duplicate cases; row 50 has no latitude.
        p.exec(R"(
          INSERT INTO taxon(id, scientific_name, family, deleted_at) VALUES
            (1, 'Aaa darat', '', NULL), (2, 'Bbb laut', ' cheloniidae ', NULL),
            (3, 'aaa kecil', '', NULL), (4, 'Ddd sampah', '', '2024-01-01');
          INSERT INTO occurrence(id, taxon_id, latitude, longitude, country_code, event_date, locality) VALUES
            (1, 1, 91, 10, 'ID', '', ''),
            (2, 1, 0, 0, 'ID', '', ''),
            (3, 1, -6.6, 106.8, 'ID', '', 'Kebun Raya Bogor'),
            (4, 1, -6.6, 106.8, 'MY', '', ''),
            (5, 1, -6.6, 106.8, 'id', '', ''),
            (6, 1, -8.3, 110.4, '', '', ''),
            (7, 1, -8.7, 110.4, '', '', ''),
            (8, 1, -30, 80, '', '', ''),
            (9, 1, -7, 107, '', '', ''),
            (10, 1, -6.600001, 106.8, 'ID', '2020-01-01', ''),
            (11, 1, -6.600004, 106.8, 'ID', '2020-01-01', ''),
            (12, 1, -6.600004, 106.8, 'ID', '2020-01-02', ''),
            (20, 2, -30, 80, 'ID', '', ''),
            (30, 3, 0, 0, '', '', ''),
            (40, 4, 0, 0, '', '', ''),
            (50, 1, NULL, 106.8, 'ID', '', '');
        )");
    }
    // The callback returns an empty Status, which lets the run go on. A failed check is recorded
    // as a test failure and an empty value is handed back. The defaults are a 10 km shore buffer
    // and a 1500 km outlier distance.
    OrderedJson check(double buffer = 10, double outlier = 1500) {
        auto r = occurrence_quality_check(p.conn(), [](uint64_t, uint64_t) -> Status { return {}; }, buffer, outlier);
        EXPECT_TRUE(r) << r.error().text();
        return r ? *r : OrderedJson();
    }
    // "id kind severity" per finding, in report order.
    static std::vector<std::string> lines(const OrderedJson& report) {
        std::vector<std::string> out;
        for (const auto& i : report["issues"])
            out.push_back(fmt::format("{} {} {}", i["occurrenceId"].get<int64_t>(), i["kind"].get<std::string>(),
                                      i["severity"].get<std::string>()));
        return out;
    }
    // Returns the first match, or an empty string when the record has no finding of that kind,
    // which is how the tests below assert absence.
    static std::string detail(const OrderedJson& report, int64_t id, const std::string& kind) {
        for (const auto& i : report["issues"])
            if (i["occurrenceId"] == id && i["kind"] == kind) return i["detail"];
        return "";
    }
};

TEST_F(OccurrenceQc, EveryKindInReportOrder) {
    OrderedJson r = check();
    // Within one severity the order is by name, then by id. Records 1, 2 and 30 stop at their
    // first finding: 91, 10 and 0, 0 are whole degrees too, yet no bulat follows.
    EXPECT_EQ(lines(r), (std::vector<std::string>{
                            "1 rentang galat", "2 nol galat", "7 laut galat", "8 laut galat", "30 nol galat",
                            "4 negara periksa", "5 negara periksa", "6 laut periksa", "8 pencilan periksa",
                            "4 duplikat info", "5 duplikat info", "8 bulat info", "9 bulat info", "11 duplikat info",
                            "20 bulat info"}));
    EXPECT_EQ(detail(r, 1, "rentang"), "Koordinat di luar rentang (91.0000, 10.0000)");
    EXPECT_EQ(detail(r, 2, "nol"), "Koordinat 0, 0 — kemungkinan isian kosong");
    EXPECT_EQ(detail(r, 4, "negara"), "Kode negara MY, tetapi koordinatnya di Indonesia (ID)");
    EXPECT_EQ(detail(r, 5, "negara"), "Kode negara id, tetapi koordinatnya di Indonesia (ID)");
    // Both points lie beyond the 10 km buffer, but the distance sets the severity: 23 km is
    // periksa, 65 km is already galat.
    EXPECT_EQ(detail(r, 6, "laut"), "Di laut, ±23 km dari daratan terdekat (Indonesia) — tidak wajar untuk spesies darat");
    EXPECT_EQ(detail(r, 7, "laut"), "Di laut, ±65 km dari daratan terdekat (Indonesia) — tidak wajar untuk spesies darat");
    EXPECT_EQ(detail(r, 8, "laut"), "Di laut, lebih dari 400 km dari daratan — tidak wajar untuk spesies darat");
    // Record 8 lies more than 1500 km from the other points of its taxon. Record 20 at the same
    // place gets no pencilan, because its taxon has no second point to measure against.
    EXPECT_TRUE(detail(r, 8, "pencilan").ends_with(" km dari titik terdekat lain spesies ini"));
    EXPECT_EQ(detail(r, 9, "bulat"), "Koordinat bilangan bulat — presisi rendah (±100 km)");
    // -6.600001 and -6.600004 count as one place, so the comparison is coarser than the sixth
    // decimal. Row 12 differs from row 11 only in its date and is no duplicate.
    EXPECT_EQ(detail(r, 11, "duplikat"), "Sama persis (koordinat & tanggal) dengan catatan #10");
    // Two empty dates match as well, and the country code plays no part: it is ID on record 3 and
    // MY on record 4.
    EXPECT_EQ(detail(r, 4, "duplikat"), "Sama persis (koordinat & tanggal) dengan catatan #3");
    // Of the 16 seeded rows, row 40 is left out with its deleted taxon and row 50 goes into
    // noCoords, which leaves 14.
    EXPECT_EQ(r["checked"], 14);
    EXPECT_EQ(r["noCoords"], 1);
    EXPECT_EQ(r["bufferKm"], 10.0);
    // The padded, lower-case ' cheloniidae ' still matches. That is why record 20, far out at sea,
    // has no laut finding.
    EXPECT_EQ(json_dump(r["marine"]), R"([{"manual":false,"reason":"famili Cheloniidae","scientificName":"Bbb laut","taxonId":2}])");
    EXPECT_EQ(r["landManual"], OrderedJson::array());
    const auto& first = r["issues"][0];
    // An assembled answer: its keys in byte order, as every job result's are.
    EXPECT_EQ(json_dump(first), R"x({"countryCode":"ID","detail":"Koordinat di luar rentang (91.0000, 10.0000)",)x"
                                R"("kind":"rentang","latitude":91.0,"locality":"","longitude":10.0,"occurrenceId":1,)"
                                R"("scientificName":"Aaa darat","severity":"galat","source":"","taxonId":1})");
    std::vector<std::string> keys;
    for (const auto& [key, value] : r.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"bufferKm", "checked", "issues", "landManual", "marine", "noCoords", "outlierKm"}));
}

TEST_F(OccurrenceQc, AWiderBufferComparesTheCountryInstead) {
    // Record 7 had no country code and so nothing to compare; MY contradicts the nearest land once
    // 65 km is inside the 100 km buffer.
    p.exec("UPDATE occurrence SET country_code = 'MY' WHERE id = 7");
    OrderedJson r = check(100, 1500);
    EXPECT_EQ(detail(r, 7, "laut"), "");
    EXPECT_EQ(detail(r, 7, "negara"), "Kode negara MY, tetapi koordinatnya di Indonesia (ID)");
    EXPECT_EQ(detail(r, 6, "laut"), "");
}

// A manual mark beats the family rule both ways: taxon 1 becomes marine without any family, taxon
// 2 becomes a land species despite its family.
TEST_F(OccurrenceQc, MarksOverrideTheClassification) {
    ASSERT_TRUE(marine_flag_set(p.conn(), 1, true));
    ASSERT_TRUE(marine_flag_set(p.conn(), 2, false));
    OrderedJson r = check();
    // Joining the two texts asserts that both are absent: a marine taxon is spared the country
    // comparison as well as the sea one.
    for (int64_t id : {4, 5, 6, 7}) EXPECT_EQ(detail(r, id, "negara") + detail(r, id, "laut"), "") << id;
    EXPECT_EQ(detail(r, 8, "laut"), "");
    EXPECT_EQ(detail(r, 20, "laut"), "Di laut, lebih dari 400 km dari daratan — tidak wajar untuk spesies darat");
    EXPECT_EQ(json_dump(r["marine"]), R"([{"manual":true,"reason":"ditandai manual","scientificName":"Aaa darat","taxonId":1}])");
    EXPECT_EQ(json_dump(r["landManual"]), "[2]");
}

// 97 and 89 share no factor, so the generated points would repeat only after 8633 rows and the
// 6000 here all differ in place.
TEST_F(OccurrenceQc, OneThreadAndSeveralGiveTheSameReport) {
    // Enough records for several blocks of the threaded pass.
    p.exec(R"(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000)
              INSERT INTO occurrence(taxon_id, latitude, longitude, country_code)
              SELECT 1 + i % 3, -9 + (i % 97) * 0.05, 105 + (i % 89) * 0.1, CASE WHEN i % 5 = 0 THEN 'MY' ELSE 'ID' END
              FROM n)");
    auto quiet = [](uint64_t, uint64_t) -> Status { return {}; };
    auto one = occurrence_quality_check_threads(p.conn(), quiet, 10, 300, 1);
    auto four = occurrence_quality_check_threads(p.conn(), quiet, 10, 300, 4);
    ASSERT_TRUE(one && four);
    // Keeps the comparison below from passing on two reports that are nearly empty.
    EXPECT_GT((*one)["issues"].size(), 100u);
    EXPECT_EQ(json_dump(*one), json_dump(*four));
}

TEST_F(OccurrenceQc, ProgressEveryTwentyFiveRecordsAndItsFailureEndsTheCheck) {
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    auto r = occurrence_quality_check_threads(
        p.conn(), [&](uint64_t d, uint64_t t) -> Status { return calls.emplace_back(d, t), Status{}; }, 10, 1500, 1);
    ASSERT_TRUE(r);
    // The 14 records never reach a step of 25, so there is one call at the start and one at the
    // end with the full count.
    EXPECT_EQ(calls, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 14}, {14, 14}}));
    // The callback's error comes back unchanged as the result of the whole check, which is how a
    // cancel reaches the caller.
    auto stopped = occurrence_quality_check(p.conn(), [](uint64_t, uint64_t) -> Status { return fail("Dibatalkan oleh pengguna"); }, 10, 1500);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().text(), "Dibatalkan oleh pengguna");
}

TEST_F(OccurrenceQc, AnEmptyProjectAndAnUnreadableRecord) {
    TestProject empty;
    auto r = occurrence_quality_check(empty.conn(), [](uint64_t, uint64_t) -> Status { return {}; }, 10, 1500);
    ASSERT_TRUE(r);
    EXPECT_EQ(json_dump(*r), R"({"bufferKm":10.0,"checked":0,"issues":[],"landManual":[],"marine":[],"noCoords":0,"outlierKm":1500.0})");
    // Text in a coordinate fails the whole check; the record is not skipped or counted in
    // noCoords.
    p.exec("UPDATE occurrence SET latitude = 'utara' WHERE id = 3");
    auto bad = occurrence_quality_check(p.conn(), [](uint64_t, uint64_t) -> Status { return {}; }, 10, 1500);
    EXPECT_FALSE(bad);
}

TEST(QcIssuesSort, SeverityThenNameBytesThenId) {
    auto issue = [](int64_t id, const char* name, const char* sev, const char* kind) {
        QcIssue i;
        i.occurrence_id = id;
        i.scientific_name = name;
        i.severity = sev;
        i.kind = kind;
        return i;
    };
    std::vector<QcIssue> v = {issue(5, "b", "info", "bulat"),   issue(5, "b", "info", "duplikat"),
                              issue(1, "a", "periksa", "x"),    issue(9, "B", "galat", "x"),
                              issue(2, "Ab", "periksa", "x"),   issue(1, "A", "periksa", "x"),
                              issue(3, "b", "lain", "x"),       issue(4, "b", "galat", "x")};
    qc_issues_sort(v);
    std::vector<std::string> got;
    for (const auto& i : v) got.push_back(fmt::format("{}{}{}", i.scientific_name, i.occurrence_id, i.kind));
    // Capitals sort before small letters in bytes, hence A, Ab, a. The unknown severity lain falls
    // behind periksa and here ahead of the info pair, whose two issues tie on severity, name and
    // id and keep the order they were given in.
    EXPECT_EQ(got, (std::vector<std::string>{"B9x", "b4x", "A1x", "Ab2x", "a1x", "b3x", "b5bulat", "b5duplikat"}));
}

}  // namespace
}  // namespace tk
