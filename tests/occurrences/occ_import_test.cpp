// The occurrence import over real CSV files and a real project database.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "db/connection.h"
#include "jobs/job.h"
#include "import/header_row.h"
#include "occurrences/occ_import.h"

#include "lib/unicode.h"
#include "names/scientific_name.h"
#include "occurrences/name_suggest.h"
#include "occurrences/occ_fields.h"
#include "support/table_files.h"
#include "support/temp_dir.h"
#include "support/test_project.h"

namespace tk {
namespace {

using testing::TempDir;
using testing::TestProject;
using testing::write_file;

// Records every progress report. It also winds the job's report clock back,
// so that the throttle never hides a checkpoint from the test; and it can set
// the cancel flag once a chosen row is reported.
class RecordingSink : public JobSink {
public:
    // Each report is stored before the cancel flag is raised, so the report that triggers a cancel
    // is still recorded and the cancel tests can expect it as the last one.
    void emit(const JobUpdate& u) override {
        reports.push_back({u.done, u.total});
        if (clock) clock->at = std::chrono::steady_clock::now() - std::chrono::seconds(1);
        // The comparison is "at least", not "equal", because reports arrive in steps: a threshold
        // that falls between two steps takes effect at the next report. Both pointers are tested
        // because they stay null until the fixture's SetUp has run.
        if (cancel_after && u.done >= *cancel_after && cancel) cancel->store(true);
    }
    std::vector<std::pair<uint64_t, uint64_t>> reports;
    // The clock and the flag are shared with the job context, not copied: writing through these
    // pointers changes what the running job itself reads.
    std::shared_ptr<JobReportClock> clock;
    std::shared_ptr<std::atomic<bool>> cancel;
    // While this is empty the sink only records, so a test that sets nothing never cancels its
    // job.
    std::optional<uint64_t> cancel_after;
};

// GoogleTest builds a new fixture for each test, so every test starts with its own project, an
// empty occurrence table and the same four taxa. Row counts and ids can therefore be asserted as
// absolute numbers.
struct OccImport : ::testing::Test {
    TestProject p;
    TempDir files;
    // This has to stay declared above ctx: members are initialised in the order of declaration,
    // and ctx takes the sink in its initialiser.
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    JobCtx ctx = job_ctx_new("Impor okurensi", 1, sink);

    // The context creates its own report clock and cancel flag, so the sink can only be tied to
    // them here, after both members exist.
    void SetUp() override {
        sink->clock = ctx.last_report;
        sink->cancel = ctx.cancel;
        p.exec("INSERT INTO taxon(id, scientific_name, authorship) VALUES (1, 'Rafflesia arnoldii', 'R.Br.'), "
               "(2, 'Nepenthes gracilis', 'Korth.'), (3, 'Ficus microcarpa', 'L.f.'), (4, 'Shorea javanica', '')");
        // The name types matter to the tests: an import matches a record through a synonym or a
        // misapplied name, but not through a vernacular one. "Ficus nitida" leads to taxon 3,
        // while "Kantong semar" is reported as skipped.
        p.exec("INSERT INTO alt_name(taxon_id, name, name_type) VALUES (2, 'Nepenthes teysmanniana', 'synonym'), "
               "(2, 'Kantong semar', 'vernacular'), (3, 'Ficus nitida', 'misapplied'), (4, 'Shorea lama', 'synonym')");
        // A trashed taxon is never matched, by its name or by its synonyms.
        p.exec("UPDATE taxon SET deleted_at = datetime('now') WHERE id = 4");
    }

    // The bare file name matters beyond the path: it shows up in each record's source and in the
    // change log summary, so tests that check those depend on the name given here.
    std::string file(const std::string& name, const std::string& text) {
        write_file(files / name, text);
        return (files / name).string();
    }
    // The mapping gives one role per column, by position and not by header text. The empty second
    // value is the sheet, which is left unnamed even for workbooks.
    OccImportSpec spec(const std::string& path, std::vector<std::string> mapping, std::string basis = "") {
        return {path, "", std::move(mapping), std::move(basis)};
    }
    // All runs in one test share ctx. Reports from a second run are therefore added to those of
    // the first, and a cancel flag once set stays set, so check the reports before importing
    // again.
    Result<OccImportResult> run(const OccImportSpec& s) { return occ_file_import(p.conn(), s, ctx); }
    int64_t records() { return p.count("SELECT COUNT(*) FROM occurrence"); }
    // Reads the first column of every row as text. NULL becomes the word "NULL", so an expected
    // list can tell a missing value from an empty string.
    std::vector<std::string> column(const std::string& sql) {
        auto st = p.conn().prepare(sql).value();
        return st.collect([](const db::Stmt& s) -> Result<std::string> {
                     if (s.is_null(0)) return std::string("NULL");
                     // 1 and 2 are SQLite's type codes for integer and real. Formatting the number
                     // here gives its shortest decimal form, so a stored -3.45 compares as "-3.45"
                     // without trailing digits.
                     if (s.column_type(0) == 1 || s.column_type(0) == 2) return fmt::format("{}", s.real(0).value());
                     return s.text(0);
                 }).value();
    }
};

// The roles stand in the same order as the columns of kHeader; change one and the other must
// follow. The photo column is mapped to "ignore" and leaves no trace in the records.
const std::vector<std::string> kMapping = {"name", "lat", "lon", "date", "locality", "country", "basis", "catalog",
                                           "ignore"};
constexpr const char* kHeader = "Nama ilmiah,Lintang,Bujur,Tanggal,Lokasi,Negara,Jenis,No koleksi,Foto\n";

// The 14 data rows split into 7 imported, 5 skipped for an unknown name and 2 without a name. The
// last row also stops after three of the nine columns, which is allowed: the absent cells count as
// empty.
TEST_F(OccImport, MatchesNamesAndSynonymsCountsEveryKindOfRow) {
    const std::string path = file("lapangan.csv", std::string(kHeader) +
        "Rafflesia arnoldii R.Br.,3°27' LS,102.1,2020-01-05,Bengkulu,Indonesia,herbarium,BO-1,x.jpg\n"
        "rafflesia arnoldii,-3.46,102.2,2020-01-06, Kaur ,MY,,BO-2\n"
        "<i>Nepenthes teysmanniana</i> Miq.,0,0,2021,Jambi,,Pengamatan,,\n"
        "Ficus nitida,abc,101.5,,,,,C1,\n"
        "Ficus microcarpa,95,10,,,,,C2,\n"
        "Ficus microcarpa,,,,,,,C3,\n"
        "Ficus microcarpa,1.5,,,,,,C4,\n"
        "Kantong semar,1,1,,,,,,\n"
        "Rafflesia arnoldi,1,1,,,,,,\n"
        "Rafflesia arnoldi,1,1,,,,,,\n"
        "Rafflesia arnoldi,1,1,,,,,,\n"
        "Shorea lama,1,1,,,,,,\n"
        " ,1,1,,,,,,\n"
        "<b></b>,1,1\n");
    auto r = run(spec(path, kMapping, "LivingSpecimen"));
    ASSERT_TRUE(r) << r.error().text();
    // Bad coordinates are "abc", a latitude of 95 (beyond 90) and a latitude without its
    // longitude. No coordinates are the empty pair and the pair 0,0. All five rows are still
    // imported. The skipped list has one entry per distinct name with its row count, so the three
    // rows of "Rafflesia arnoldi" make one entry, and the trashed "Shorea javanica" is not offered
    // for its synonym.
    EXPECT_EQ(json_dump(to_json(*r)),
              R"({"badCoords":3,"duplicates":0,"emptyName":2,"imported":7,"noCoords":2,)"
              R"("skippedNames":[{"name":"Kantong semar","rows":1,"suggest":null},)"
              R"({"name":"Rafflesia arnoldi","rows":3,"suggest":"Rafflesia arnoldii"},)"
              R"({"name":"Shorea lama","rows":1,"suggest":null}],"skippedRows":5,"taxa":3,"taxonIds":[1,2,3]})");

    // In SQL, joining with || gives NULL as soon as one part is NULL, so these strings also show
    // that empty cells are stored as empty text. The basis comes from the cell where it is filled
    // ("herbarium" becomes PreservedSpecimen) and from the spec's default where it is blank;
    // "Indonesia" becomes ID, and MY stays as it is.
    EXPECT_EQ(column("SELECT taxon_id || '|' || basis_of_record || '|' || event_date || '|' || locality || '|' || "
                     "country_code || '|' || catalog_number || '|' || source FROM occurrence ORDER BY id"),
              (std::vector<std::string>{
                  "1|PreservedSpecimen|2020-01-05|Bengkulu|ID|BO-1|Impor: lapangan.csv",
                  "1|LivingSpecimen|2020-01-06|Kaur|MY|BO-2|Impor: lapangan.csv",
                  "2|HumanObservation|2021|Jambi|||Impor: lapangan.csv",
                  "3|LivingSpecimen||||C1|Impor: lapangan.csv",
                  "3|LivingSpecimen||||C2|Impor: lapangan.csv",
                  "3|LivingSpecimen||||C3|Impor: lapangan.csv",
                  "3|LivingSpecimen||||C4|Impor: lapangan.csv",
              }));
    // 3°27' LS is 3 + 27/60 degrees south, hence -3.45. A pair that is bad or absent is stored as
    // NULL, including the usable half: the 1.5 that came without a longitude is not kept.
    EXPECT_EQ(column("SELECT latitude FROM occurrence ORDER BY id"),
              (std::vector<std::string>{"-3.45", "-3.46", "NULL", "NULL", "NULL", "NULL", "NULL"}));
    // One import writes one log line with no entity id; IFNULL keeps that NULL from wiping out the
    // whole joined string. The summary counts 3 skipped names, not the 5 skipped rows.
    EXPECT_EQ(column("SELECT action || '|' || entity || '|' || IFNULL(entity_id, 'none') || '|' || summary FROM change_log"),
              (std::vector<std::string>{
                  "impor|okurensi|none|Impor okurensi lapangan.csv: 7 catatan untuk 3 entitas, 3 nama dilewati"}));
    EXPECT_FALSE(p.conn().in_transaction());
}

TEST_F(OccImport, MorphospeciesRecordsFindTheirOwnTaxonBeforeTheGenus) {
    p.exec("INSERT INTO taxon(id, scientific_name, rank) VALUES (5, 'Ficus sp. 1', 'species'), (6, 'Ficus', 'genus')");
    // The second row has doubled spaces and still reaches taxon 5. "Ficus sp. 2" has no taxon of
    // its own and falls back to the genus, taxon 6. The differing catalogue numbers keep the first
    // two rows from counting as duplicates.
    const std::string path = file("survei.csv", std::string(kHeader) +
                                                    "Ficus sp. 1,1,1,,,,,M1,\n"
                                                    "Ficus  sp.  1,1,1,,,,,M2,\n"
                                                    "Ficus sp. 2,1,1,,,,,M3,\n");
    auto r = run(spec(path, kMapping));
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(column("SELECT taxon_id || '|' || catalog_number FROM occurrence ORDER BY id"),
              (std::vector<std::string>{"5|M1", "5|M2", "6|M3"}));
}

TEST_F(OccImport, ImportingTheSameFileAgainStoresOnlyWhatDiffers) {
    const std::string rows =
        "Rafflesia arnoldii,-3.45,102.1,2020-01-05,Bengkulu,,,BO-1\n"
        "Rafflesia arnoldii,-3.45,102.1,2020-01-05,Bengkulu,,,BO-1\n"  // the same record twice in one file
        "Nepenthes gracilis,,,2020-02-02,Jambi,,,\n"
        "Nepenthes gracilis,,,,Jambi,,,\n";
    const std::string first = file("a.csv", std::string(kHeader) + rows);
    auto r1 = run(spec(first, kMapping));
    ASSERT_TRUE(r1) << r1.error().text();
    // Of the four rows the second repeats the first. The two Nepenthes rows differ only in that
    // one has a date, which is enough to make them separate records.
    EXPECT_EQ(r1->imported, 3);
    EXPECT_EQ(r1->duplicates, 1);

    auto r2 = run(spec(first, kMapping));
    ASSERT_TRUE(r2) << r2.error().text();
    EXPECT_EQ(r2->imported, 0);
    // The Nepenthes rows are found again although their coordinates are NULL, so two missing
    // positions must count as equal. A plain SQL "=" would not treat them so, and both rows would
    // be stored a second time.
    EXPECT_EQ(r2->duplicates, 4);
    EXPECT_EQ(r2->no_coords, 2);  // duplicates are still counted by their coordinates
    // The taxon list holds only taxa that gained a record in this run, not all that were matched.
    EXPECT_TRUE(r2->taxon_ids.empty());

    // A different date, catalogue number, locality or position is a new record.
    const std::string changed = file("b.csv", std::string(kHeader) +
        "Rafflesia arnoldii,-3.45,102.1,2020-01-06,Bengkulu,,,BO-1\n"
        "Rafflesia arnoldii,-3.45,102.1,2020-01-05,Bengkulu,,,BO-9\n"
        "Rafflesia arnoldii,-3.45,102.1,2020-01-05,Kaur,,,BO-1\n"
        "Rafflesia arnoldii,-3.45,102.2,2020-01-05,Bengkulu,,,BO-1\n"
        "Rafflesia arnoldii,-3.45,102.1,2020-01-05,Bengkulu,,,BO-1\n");
    auto r3 = run(spec(changed, kMapping));
    ASSERT_TRUE(r3) << r3.error().text();
    EXPECT_EQ(r3->imported, 4);
    EXPECT_EQ(r3->duplicates, 1);
    // Three records from the first file and four from the changed one; the middle run added none.
    EXPECT_EQ(records(), 7);
    // The run that stored nothing is logged as well, so three imports give three lines.
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM change_log WHERE entity = 'okurensi'"), 3);
}

TEST_F(OccImport, RefusedTablesChangeNothing) {
    struct Case {
        const char* file;
        const char* text;
        std::vector<std::string> mapping;
        // An empty error marks the files that cannot be opened as tables: for them only the start
        // of the message is checked, since the rest is the reader's own wording.
        std::string error;
    } cases[] = {
        {"kosong.csv", "Nama ilmiah,Lintang\n", {"name", "lat"}, "Tidak ada baris data untuk diimpor"},
        {"hampa.csv", "", {"name"}, "Tidak ada baris data untuk diimpor"},
        {"tanpa-nama.csv", "Nama ilmiah,Lintang\nRafflesia arnoldii,1\n", {"ignore", "lat"},
         "Pilih satu kolom sebagai Nama ilmiah"},
        {"pendek.csv", "Nama ilmiah,Lintang\nRafflesia arnoldii,1\n", {}, "Pilih satu kolom sebagai Nama ilmiah"},
        {"buku.xlsx", "PK\x03\x04", {"name"}, ""},
        {"catatan.pdf", "%PDF", {"name"}, ""},
    };
    // Every case runs against the same project, so the two counts after the loop cover all the
    // refusals together. The "pendek.csv" case has a mapping shorter than its table, which is
    // treated like one that names no column, not as an invalid index.
    for (const auto& c : cases) {
        const std::string path = file(c.file, c.text);
        auto r = run(spec(path, c.mapping));
        ASSERT_FALSE(r) << c.file;
        if (!c.error.empty()) EXPECT_EQ(r.error().text(), c.error);
        else EXPECT_TRUE(r.error().text().starts_with("Gagal membuka " + path + ": ")) << r.error().text();
    }
    auto missing = run(spec((files / "tidak-ada.csv").string(), {"name"}));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "Gagal membuka " + (files / "tidak-ada.csv").string() + ": berkas tidak ditemukan");
    EXPECT_EQ(records(), 0);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM change_log"), 0);
}

TEST_F(OccImport, WorkbooksAreReadLikeTables) {
    using namespace testing;
    // The upper-case extension is deliberate in the data: the file type has to be recognised
    // whatever the letter case.
    const auto book = files / "Data.XLSX";
    // Rows and columns count from zero, with row 0 as the header. The coordinates are numeric
    // cells, so they reach the import as numbers and not as typed text. The spec names no sheet,
    // and the workbook's only one is read.
    xlsx_write(book, {{"Okurensi", {cell_text(0, 0, "Nama ilmiah"), cell_text(0, 1, "Lintang"), cell_text(0, 2, "Bujur"),
                                    cell_text(1, 0, "Rafflesia arnoldii"), cell_num(1, 1, -3.45), cell_num(1, 2, 102.1)}}});
    auto r = run(spec(book.string(), {"name", "lat", "lon"}));
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->imported, 1);
    EXPECT_EQ(records(), 1);
}

// Makes one statement after another fail, from the first upwards, until a run finishes before its
// fault is reached. That run succeeds and ends the test, so the number of statements need not be
// known as long as it stays below the 60 tries.
TEST_F(OccImport, FailureAtAnyStatementLeavesTheProjectUnchanged) {
    const std::string path = file("c.csv", std::string(kHeader) +
        "Rafflesia arnoldii,-3.45,102.1,2020-01-05,Bengkulu,,,BO-1\n"
        "Nepenthes teysmanniana,,,,,,,\n"
        "Tidak ada,,,,,,,\n"
        "Ficus microcarpa,1,2,,,,,\n");
    for (int64_t n = 0; n < 60; ++n) {
        db::fault_inject(p.conn(), n);
        auto r = run(spec(path, kMapping));
        // Ask this before the next line disarms the fault, or the answer is lost. Disarming must
        // also come before the checks below, because their own queries use the same connection.
        const bool fired = !db::fault_pending();
        db::fault_inject(p.conn(), -1);
        if (!fired) {
            ASSERT_TRUE(r) << r.error().text();
            // The unknown name is skipped, leaving three records. Had a failed try left a row
            // behind, the same file would now find it as a duplicate.
            EXPECT_EQ(records(), 3);
            return;
        }
        SCOPED_TRACE(n);
        ASSERT_FALSE(r);
        // The check runs after every failed try, so a leftover is tied to the exact statement,
        // which SCOPED_TRACE prints.
        EXPECT_EQ(records(), 0);
        EXPECT_EQ(p.count("SELECT COUNT(*) FROM change_log"), 0);
        EXPECT_FALSE(p.conn().in_transaction());
    }
    FAIL() << "the import never ran without a failure";
}

// A sheet of 10,000 rows as field teams send them: good rows of the three
// live taxa, each kind of bad row at its own rhythm.
struct BigSheet {
    std::string text = "scientificName,decimalLatitude,decimalLongitude,eventDate,locality,country\n";
    // The expected counts are added up while the text is generated, so they follow from the same
    // conditions as the rows and need no hand-kept totals.
    OccImportResult want;
};

// Each row falls into the first kind that fits, so the order of the branches decides overlaps: row
// 0 is divisible by every number here and counts as misspelt only. No random source is used, so
// the text is the same on every call.
BigSheet big_sheet() {
    BigSheet b;
    // Starts at -1 because the first copy of the repeated record is stored, while the counter
    // below goes up for every copy, the first included.
    b.want.duplicates = -1;
    const char* names[] = {"Rafflesia arnoldii", "Nepenthes gracilis Korth.", "Ficus nitida"};
    std::set<int64_t> taxa;
    for (int i = 0; i < 10'000; ++i) {
        std::string name = names[i % 3];
        // Row 12, for example, gets latitude -3.012 and longitude 107.5. Latitudes stay between 0
        // and -9 and longitudes between 95.5 and 134.5, so an untouched row never has bad
        // coordinates.
        std::string lat = fmt::format("-{}.{:03d}", i % 9, i % 1000), lon = fmt::format("{}.5", 95 + i % 40);
        // Days stop at 28, so every date exists in every month.
        std::string date = fmt::format("2020-{:02d}-{:02d}", 1 + i % 12, 1 + i % 28);
        if (i % 97 == 0) {
            name = "Rafflesia arnoldi";  // misspelt: skipped
            ++b.want.skipped_rows;
        } else if (i % 89 == 0) {
            name = "";
            ++b.want.empty_name;
        } else if (i % 53 == 0) {
            lat = "sembilan";
            ++b.want.bad_coords;
        } else if (i % 41 == 0) {
            lat = lon = "";
            ++b.want.no_coords;
        }
        // Place, month and day together repeat only after 10,500 rows, the least common multiple
        // of 500, 12 and 28. That exceeds the 10,000 rows, so no two ordinary rows are duplicates
        // by chance, even those whose coordinates are missing.
        std::string place = fmt::format("Petak {}", i % 500);
        // The other kinds are shut out again because this block overwrites name and coordinates:
        // turning a bad row into a good one would leave its count in want too high.
        if (i % 37 == 0 && !name.empty() && name != "Rafflesia arnoldi" && i % 53 != 0 && i % 41 != 0) {
            // The same record each time: stored once.
            name = names[0], date = "2020-01-01", lat = "-1.000", lon = "100.5", place = "Petak tetap";
            ++b.want.duplicates;
        }
        b.text += fmt::format("{},{},{},{},{},Indonesia\n", name, lat, lon, date, place);
    }
    return b;
}

TEST_F(OccImport, TenThousandMixedRowsAndTheirReport) {
    BigSheet b = big_sheet();
    const std::string path = file("besar.csv", b.text);
    auto r = run(spec(path, {"name", "lat", "lon", "date", "locality", "country"}));
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->skipped_rows, b.want.skipped_rows);
    EXPECT_EQ(r->empty_name, b.want.empty_name);
    EXPECT_EQ(r->bad_coords, b.want.bad_coords);
    EXPECT_EQ(r->no_coords, b.want.no_coords);
    ASSERT_EQ(r->skipped_names.size(), 1u);
    EXPECT_EQ(r->skipped_names[0].suggest, "Rafflesia arnoldii");
    EXPECT_EQ(r->taxon_ids, (std::vector<int64_t>{1, 2, 3}));
    // Rows with bad or missing coordinates still have a matched taxon, so only unknown and empty
    // names are taken off. The matched rows are then either stored or duplicates.
    const int64_t matched = 10'000 - b.want.skipped_rows - b.want.empty_name;
    // Guards the test data: without a good number of repeats, the next comparison would prove
    // little.
    EXPECT_GT(b.want.duplicates, 100);
    EXPECT_EQ(r->duplicates, b.want.duplicates);
    EXPECT_EQ(r->imported, matched - b.want.duplicates);
    EXPECT_EQ(records(), r->imported);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM occurrence WHERE country_code = 'ID'"), r->imported);
    // Progress at every 200th row, against the number of data rows.
    ASSERT_EQ(sink->reports.size(), 50u);
    // 10,000 rows at one report per 200 rows give exactly 50 reports. This is checked before the
    // second import, which adds its own reports to the same list.
    EXPECT_EQ(sink->reports.front(), (std::pair<uint64_t, uint64_t>{200, 10'000}));
    EXPECT_EQ(sink->reports.back(), (std::pair<uint64_t, uint64_t>{10'000, 10'000}));

    auto again = run(spec(path, {"name", "lat", "lon", "date", "locality", "country"}));
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(again->imported, 0);
    // On the second run every matched row is a duplicate, including those already counted as such
    // the first time, and including the rows stored without coordinates.
    EXPECT_EQ(again->duplicates, matched);
    EXPECT_EQ(records(), r->imported);
}

TEST_F(OccImport, CancelStopsAtTheNextCheckpointAndKeepsNothing) {
    BigSheet b = big_sheet();
    const std::string path = file("besar.csv", b.text);
    // With a report every 200 rows, the second one raises the flag.
    sink->cancel_after = 400;
    auto r = run(spec(path, {"name", "lat", "lon", "date", "locality", "country"}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Dibatalkan oleh pengguna");
    // No further report follows the one that set the flag, so the import stopped at that
    // checkpoint and did not read on to the end.
    EXPECT_EQ(sink->reports.back(), (std::pair<uint64_t, uint64_t>{400, 10'000}));
    EXPECT_EQ(records(), 0);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM change_log"), 0);
    EXPECT_FALSE(p.conn().in_transaction());
}

// A file of several read blocks is stored while it is still being read: a
// cancel deep inside it takes back every row stored so far, and the records
// that were there before stay as they were.
TEST_F(OccImport, CancelDeepInALargeFileLeavesTheProjectAsItWas) {
    // A record from before the import, whose values differ from every generated row, so it can be
    // recognised once the import has been undone.
    p.exec("INSERT INTO occurrence(taxon_id, locality, latitude, longitude) VALUES (1, 'Bengkulu', -3.5, 102.25)");
    std::string text = kHeader;
    // The quoted locality contains a line break, so each record takes two lines of the file. The
    // total reported below is still 40,000: progress counts records, not lines.
    for (int i = 0; i < 40'000; ++i)
        text += fmt::format("Nepenthes gracilis,-{}.25,{}.5,2021-01-{:02d},\"Petak {}\nblok {}\",ID,,BO-{},\n", i % 9,
                            95 + i % 40, 1 + i % 28, i, i % 7, i);
    // Two mebibytes. If the rows were ever made shorter, this stops the test before it could pass
    // on a file too small for its purpose.
    ASSERT_GT(text.size(), size_t{2} << 20);  // several read blocks
    sink->cancel_after = 30'000;
    auto r = run(spec(file("besar.csv", text), kMapping));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Dibatalkan oleh pengguna");
    EXPECT_EQ(sink->reports.back(), (std::pair<uint64_t, uint64_t>{30'000, 40'000}));
    // The rollback must reach back exactly to the start of the import: the earlier row is still
    // there, unchanged, and it is the only one.
    EXPECT_EQ(column("SELECT taxon_id || ' ' || locality || ' ' || latitude FROM occurrence"),
              std::vector<std::string>{"1 Bengkulu -3.5"});
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM change_log"), 0);
    EXPECT_FALSE(p.conn().in_transaction());
}

// Suggestions for the names it skipped are part of the import: they report
// their progress, and a cancel while they are sought takes back the rows.
TEST_F(OccImport, ACancelWhileSuggestionsAreSoughtKeepsNothing) {
    // One row that matches and is stored comes first, so there is something to take back when the
    // cancel arrives.
    std::string text = "Nama ilmiah\nRafflesia arnoldii\n";
    for (int i = 0; i < 120; ++i) text += fmt::format("Tidakada nama{}\n", i);
    sink->cancel_after = 50;
    auto r = run(spec(file("asing.csv", text), {"name"}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Dibatalkan oleh pengguna");
    // The total is 120, the number of distinct skipped names, not the 121 data rows. With fewer
    // than 200 rows there are no row reports, so it is a report of the name search that raises the
    // flag.
    EXPECT_EQ(sink->reports.back(), (std::pair<uint64_t, uint64_t>{50, 120}));
    EXPECT_EQ(records(), 0);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM change_log"), 0);
    EXPECT_FALSE(p.conn().in_transaction());
}

TEST_F(OccImport, ProgressOfASmallSheet) {
    std::string text = "Nama\n";
    for (int i = 0; i < 450; ++i) text += "Rafflesia arnoldii\n";
    auto r = run(spec(file("450.csv", text), {"name"}));
    ASSERT_TRUE(r) << r.error().text();
    // Only full steps of 200 are reported; there is no closing report at 450, so a caller cannot
    // take the last report as the sign that the job is done.
    EXPECT_EQ(sink->reports, (std::vector<std::pair<uint64_t, uint64_t>>{{200, 450}, {400, 450}}));
    EXPECT_EQ(r->imported, 1);
    EXPECT_EQ(r->duplicates, 449);
    // Missing coordinates are counted on every matched row, including the 449 that are not stored.
    EXPECT_EQ(r->no_coords, 450);
}

TEST_F(OccImport, TheDuplicateTestReadsItsIndex) {
    // The plan belongs to the statement spelled out here, so keep it in step with the duplicate
    // query of the import. Coordinates are compared with IS because it treats two NULLs as equal;
    // date, catalogue number and locality use a plain "=", as empty ones are stored as empty text.
    auto st = p.conn().prepare(
        "EXPLAIN QUERY PLAN SELECT EXISTS(SELECT 1 FROM occurrence WHERE taxon_id=?1 AND latitude IS ?2 AND "
        "longitude IS ?3 AND event_date=?4 AND catalog_number=?5 AND locality=?6)").value();
    // Column 3 of SQLite's query plan output is the readable description of the step.
    auto plan = st.collect([](const db::Stmt& s) { return s.text(3); }).value();
    std::string all;
    for (const auto& line : plan) all += line + "\n";
    // The equality columns must all be used by the index, in this order. The search text ends at
    // the latitude, so what the plan says after it is not checked.
    EXPECT_NE(all.find("fast_occ_duplicate (taxon_id=? AND catalog_number=? AND event_date=? AND locality=? AND "
                       "latitude"),
              std::string::npos)
        << all;
}

// Counts the name lookups run on a connection.
struct LookupCounter {
    int by_name = 0, by_other = 0;
    // Static, because SQLite takes a plain C function pointer; the counter itself travels through
    // the context argument. For a statement trace the third argument is the prepared statement
    // being started.
    static int on_statement(unsigned, void* self, void* stmt, void*) {
        auto* c = static_cast<LookupCounter*>(self);
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
        if (!sql) return 0;
        // The counting rests on these pieces of SQL text. If the lookup queries are reworded, the
        // counters stay at zero and the test fails although the lookups may be right.
        if (std::strstr(sql, "FROM taxon WHERE scientific_name")) ++c->by_name;
        if (std::strstr(sql, "FROM alt_name a JOIN taxon")) ++c->by_other;
        return 0;
    }
};

TEST_F(OccImport, EachDistinctNameIsLookedUpOnce) {
    const std::string path = file("ulang.csv",
        "Nama\nRafflesia arnoldii R.Br.\nrafflesia arnoldii\nRafflesia arnoldii\nTidak ada\nTidak ada\n"
        "Nepenthes teysmanniana\nNepenthes teysmanniana Miq.\n");
    LookupCounter counter;
    // SQLite keeps the bare pointer to the counter, so the trace must be removed before the
    // counter goes out of scope. It is taken off right after the import and before any assertion
    // can leave the test early.
    sqlite3_trace_v2(p.conn().handle(), SQLITE_TRACE_STMT, LookupCounter::on_statement, &counter);
    auto r = run(spec(path, {"name"}));
    sqlite3_trace_v2(p.conn().handle(), 0, nullptr, nullptr);
    ASSERT_TRUE(r) << r.error().text();
    // Three distinct lookup names: Rafflesia arnoldii, Tidak ada, Nepenthes teysmanniana.
    EXPECT_EQ(counter.by_name, 3);
    // Only the two not found by their own name ask the other names.
    EXPECT_EQ(counter.by_other, 2);
    EXPECT_EQ(r->imported, 2);
    // Of the seven rows two have no taxon and two are stored. The other three name the same taxa
    // again with nothing else to tell them apart, so they are duplicates.
    EXPECT_EQ(r->duplicates, 3);
    ASSERT_EQ(r->skipped_names.size(), 1u);
    EXPECT_EQ(r->skipped_names[0].rows, 2);
}

TEST(SkippedNameSuggest, ClosestLiveNameAboveTheThreshold) {
    // The list holds an exact repeat and the same name in two letter cases, so the cases below
    // also cover ties between equal scores.
    const std::vector<std::string> names = {"Rafflesia arnoldii", "Rafflesia arnoldii", "Ficus benjamina",
                                            "Nepenthes gracilis", "FICUS BENJAMINA"};
    struct Case {
        const char* skipped;
        std::optional<std::string> want;
    } cases[] = {
        {"Rafflesia arnoldi", "Rafflesia arnoldii"},
        // The authorship is no part of the comparison.
        {"Nepenthes gracillis Korth.", "Nepenthes gracilis"},
        // Letter case is ignored; of equal scores the later name wins, as stored.
        {"ficus benjamin", "FICUS BENJAMINA"},
        {"Ficus elastica", std::nullopt},
        {"Kantong semar", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(skipped_name_suggest(c.skipped, names), c.want) << c.skipped;
    // An empty project has nothing to suggest, and that gives no value instead of an error.
    EXPECT_EQ(skipped_name_suggest("Rafflesia arnoldi", {}), std::nullopt);
}

// A project past the whole search's size is searched through its index,
// which finds what comparing every name finds for the mistakes people make
// in a name: a letter left out, doubled, swapped or changed, another case.
TEST(SkippedNameSuggest, TheIndexOfALargeProjectFindsWhatTheWholeSearchFinds) {
    std::vector<std::string> names;
    const char* genera[] = {"Ficus", "Rafflesia", "Nepenthes", "Shorea", "Dipterocarpus", "Macaranga"};
    // Epithets of letters drawn from a fixed sequence: as unlike each other
    // as a real flora's.
    uint64_t seed = 12345;
    auto letter = [&] {
        // A fixed seed and unsigned arithmetic, which wraps on overflow, give the same names on
        // every run and platform. The letter is taken from the high bits because the low bits of
        // such a generator repeat after short cycles.
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return char('a' + (seed >> 33) % 26);
    };
    // The list must be longer than kWholeSearchUpTo, or the suggester would compare every name and
    // the test would set the whole search against itself.
    for (size_t i = 0; names.size() <= NameSuggester::kWholeSearchUpTo + 500; ++i) {
        std::string epithet;
        for (size_t n = 6 + i % 6; n > 0; --n) epithet += letter();
        names.push_back(fmt::format("{} {}", genera[i % 6], epithet));
    }
    names.push_back("Rafflesia arnoldii");
    // The name as the import reads it (its authorship left out), against every name.
    auto whole = [&](const std::string& skipped) {
        const ParsedName parsed = scientific_name_parse(skipped);
        // A text that yields no canonical name is compared as it stands, instead of as an empty
        // string.
        const std::string probe = utf8_lower(parsed.canonical.empty() ? skipped : parsed.canonical);
        std::optional<std::string> best;
        double best_score = kSuggestAtLeast;
        for (const auto& n : names)
            if (double score = jaro_winkler(probe, utf8_lower(n)); score >= best_score) {
                best_score = score;
                best = n;
            }
        return best;
    };
    const NameSuggester index(names);
    std::vector<std::string> probes = {"Rafflesia arnoldi",  "Rafflesia arnnoldii", "Rafflesia arnodlii",
                                       "RAFFLESIA ARNOLDII", "Rafflesia arnaldii",  "Quercus robur"};
    // A step of 397 leaves remainder 1 when divided by 6, so the samples walk through all six
    // genera and all epithet lengths instead of hitting the same one each time.
    for (size_t i = 0; i < names.size(); i += 397) {
        std::string typo = names[i];
        // Drops the last letter but one, a mistake near the end of the epithet. The swap below
        // falls inside the genus instead: "Ficus" becomes "Ficsu".
        typo.erase(typo.size() - 2, 1);
        probes.push_back(typo);
        std::swap(names[i][3], names[i][4]);  // the project's own name misspelt, then put back
        probes.push_back(names[i]);
        std::swap(names[i][3], names[i][4]);
    }
    // The names are back in their right spelling by now, which matters because the reference
    // search reads the same list by reference.
    for (const auto& probe : probes) EXPECT_EQ(index.suggest(probe), whole(probe)) << probe;
    // Pins one known answer, since the loop above would also pass if both searches were wrong in
    // the same way.
    EXPECT_EQ(index.suggest("Rafflesia arnoldi"), "Rafflesia arnoldii");
}

TEST(OccImportSpecJson, RequiredKeysAndTheOptionalBasis) {
    auto read = [](const char* text) { return json_value_as<OccImportSpec>(Json::parse(text)); };
    auto full = read(R"({"path":"a.csv","sheet":"S","mapping":["name",""],"defaultBasis":"HumanObservation"})");
    ASSERT_TRUE(full) << full.error().text();
    EXPECT_EQ(full->path, "a.csv");
    EXPECT_EQ(full->sheet, "S");
    // An empty role is kept in its place, as the position in the list decides which column a role
    // belongs to.
    EXPECT_EQ(full->mapping, (std::vector<std::string>{"name", ""}));
    EXPECT_EQ(full->default_basis, "HumanObservation");
    auto plain = read(R"({"path":"a.csv","sheet":"","mapping":[]})");
    ASSERT_TRUE(plain) << plain.error().text();
    EXPECT_EQ(plain->default_basis, "");

    struct Case {
        // The second case shows that null counts as absent for a required key. A wrong type gets a
        // different message from a missing key, one that ends in a colon and goes on with the
        // detail.
        const char* json;
        const char* error;
    } cases[] = {
        {R"({"sheet":"","mapping":[]})", "struct Spec: kolom `path` wajib ada"},
        {R"({"path":"a.csv","sheet":null,"mapping":[]})", "struct Spec: kolom `sheet` wajib ada"},
        // The first fault in key order is the one told.
        {R"({"path":"a.csv","mapping":"name"})", "struct Spec: kolom `sheet` wajib ada"},
        {R"({"path":"a.csv","sheet":"","mapping":"name"})", "struct Spec: kolom `mapping`: "},
        {R"({"path":"a.csv","sheet":"","mapping":[],"defaultBasis":3})", "struct Spec: kolom `defaultBasis`: "},
        {R"(["a.csv"])", "diharapkan objek struct Spec, bukan larik"},
    };
    for (const auto& c : cases) {
        auto r = read(c.json);
        ASSERT_FALSE(r) << c.json;
        // Compares only the beginning, because the detail after the last colon is left open by the
        // cases.
        EXPECT_TRUE(r.error().text().starts_with(c.error)) << c.json << " -> " << r.error().text();
    }
}

}  // namespace
}  // namespace tk

namespace tk {
namespace {

// Tables as GBIF and other portals write them: the date given whole and in
// parts, text in either Unicode form, the occurrence file of an archive.
struct OccPortal : OccImport {
    // The import with the roles the preview proposes, as the command line runs it.
    Result<OccImportResult> run_suggested(const std::string& path) {
        // The table is read twice: once to propose the roles from its headers, then again by the
        // import itself.
        auto preview = occ_columns_suggest(path, "");
        // A table refused by the preview comes back as if the import had refused it, so the
        // refusal tests need not know which of the two steps spoke.
        if (!preview) return fail(std::move(preview).error());
        return run(spec(path, preview->suggestions, "PreservedSpecimen"));
    }
};

TEST_F(OccPortal, TheWholeDateWinsAndItsPartsMakeOneOnlyWithoutIt) {
    // GBIF's simple download puts year, month and day before eventDate.
    const std::string path = file("gbif.csv",
                                  "gbifID,year,month,day,eventDate,scientificName,decimalLatitude,locality\n"
                                  "11,2019,3,7,2019-03-07T10:00,Rafflesia arnoldii,-3.1,a\n"
                                  "12,2018,11,,,Rafflesia arnoldii,-3.1,b\n"
                                  "13,2017,2,30,,Rafflesia arnoldii,-3.1,c\n"
                                  "14,2016,2,29,,Rafflesia arnoldii,-3.1,d\n"
                                  "15,,,,,Rafflesia arnoldii,-3.1,e\n"
                                  "16,abad 19,,,,Rafflesia arnoldii,-3.1,f\n"
                                  "17,2015,04,09,1915,Rafflesia arnoldii,-3.1,g\n");
    auto preview = occ_columns_suggest(path, "");
    ASSERT_TRUE(preview) << preview.error().text();
    // The roles keep the order of the columns, and the date is recognised although its parts stand
    // before it. The portal's own id has no role and is ignored.
    EXPECT_EQ(preview->suggestions,
              (std::vector<std::string>{"ignore", "year", "month", "day", "date", "name", "lat", "locality"}));
    auto r = run_suggested(path);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->imported, 7);
    // In order: the whole date keeps its time; a year and month without a day give 2018-11; 30
    // February does not exist, so only 2017-02 remains; 29 February 2016 is valid in a leap year;
    // no parts give an empty date; a year that is no number is kept as written; and 1915 wins over
    // the parts 2015, 04 and 09.
    EXPECT_EQ(column("SELECT event_date FROM occurrence ORDER BY locality"),
              (std::vector<std::string>{"2019-03-07T10:00", "2018-11", "2017-02", "2016-02-29", "", "abad 19", "1915"}));
}

TEST_F(OccPortal, DecomposedAndComposedTextIsOneRecord) {
    // "Danau Tobá, Simalungun" with the accent written apart, then together.
    const std::string nfd = "Danau Toba\xcc\x81";
    const std::string nfc = "Danau Tob\xc3\xa1";
    const std::string header = "Nama ilmiah,Lokasi,Kolektor\n";
    // The two files mirror each other: here the locality is decomposed and the collector composed,
    // in the second file the other way round.
    ASSERT_TRUE(run_suggested(file("nfd.csv", header + "Rafflesia arnoldii," + nfd + ",Jos\xc3\xa9\n")));
    auto again = run_suggested(file("nfc.csv", header + "Rafflesia arnoldii," + nfc + ",Jose\xcc\x81\n"));
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(again->duplicates, 1);
    // The locality arrived decomposed and is stored composed. Without one common form the second
    // file would have added a record that looks identical on screen.
    EXPECT_EQ(column("SELECT locality || '|' || recorded_by FROM occurrence"),
              std::vector<std::string>{nfc + "|Jos\xc3\xa9"});
}

// In this raw string "\t" and "\n" stay as two characters each, which is how a meta.xml spells its
// separators. The last field has a default but no index, so it names a column that the data file
// does not contain.
constexpr const char* kOccurrenceMeta = R"(<?xml version="1.0" encoding="UTF-8"?>
<archive xmlns="http://rs.tdwg.org/dwc/text/" metadata="eml.xml">
  <core encoding="UTF-8" fieldsTerminatedBy="\t" linesTerminatedBy="\n" fieldsEnclosedBy="" ignoreHeaderLines="0" rowType="http://rs.tdwg.org/dwc/terms/Occurrence">
    <files><location>occurrence.txt</location></files>
    <id index="0"/>
    <field index="1" term="http://rs.tdwg.org/dwc/terms/scientificName"/>
    <field index="2" term="http://rs.tdwg.org/dwc/terms/decimalLatitude"/>
    <field index="3" term="http://rs.tdwg.org/dwc/terms/decimalLongitude"/>
    <field index="4" term="http://rs.tdwg.org/dwc/terms/year"/>
    <field index="5" term="http://rs.tdwg.org/dwc/terms/eventDate"/>
    <field term="http://rs.tdwg.org/dwc/terms/basisOfRecord" default="PreservedSpecimen"/>
  </core>
</archive>
)";

TEST_F(OccPortal, AnArchiveIsReadByTheColumnsItsMetaXmlNames) {
    // No header line, as GBIF writes its downloads, and zipped inside a folder.
    const auto zip = files / "unduhan.zip";
    // The location in meta.xml is relative to the folder that holds it, so the data file has to be
    // found under the same folder name inside the zip.
    testing::zip_write(zip, {{"0012345/meta.xml", kOccurrenceMeta},
                             {"0012345/occurrence.txt",
                              "901\tRafflesia arnoldii R.Br.\t-3.45\t102.1\t2019\t2019-03-07\n"
                              "902\tNepenthes gracilis\t-0.5\t101.2\t2020\t\n"
                              "903\tTidak ada\t1\t1\t2021\t\n"}});
    auto preview = occ_columns_suggest(zip.string(), "");
    ASSERT_TRUE(preview) << preview.error().text();
    // The headers are made from meta.xml: the id, then the terms by their index, then the field
    // that has only a default.
    EXPECT_EQ(preview->headers, (std::vector<std::string>{"id", "scientificName", "decimalLatitude",
                                                          "decimalLongitude", "year", "eventDate", "basisOfRecord"}));
    // All three lines are data. Taking the first as a header would lose a record without any
    // message.
    EXPECT_EQ(preview->total_rows, 3);
    EXPECT_TRUE(preview->notice.empty());
    auto r = run_suggested(zip.string());
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->imported, 2);
    EXPECT_EQ(r->skipped_rows, 1);
    // The second record has no eventDate, so its year alone becomes the date.
    EXPECT_EQ(column("SELECT event_date || '|' || latitude || '|' || basis_of_record FROM occurrence ORDER BY id"),
              (std::vector<std::string>{"2019-03-07|-3.45|PreservedSpecimen", "2020|-0.5|PreservedSpecimen"}));
}

TEST_F(OccPortal, TablesAndArchivesItCannotReadAreRefusedInOneSentence) {
    const auto checklist = files / "checklist.zip";
    testing::zip_write(checklist, {{"meta.xml", "<archive><core rowType=\"http://rs.tdwg.org/dwc/terms/Taxon\">"
                                                "<files><location>taxon.txt</location></files><id index=\"0\"/>"
                                                "</core></archive>"},
                                   {"taxon.txt", "1\tRafflesia\n"}});
    auto taxa = run_suggested(checklist.string());
    ASSERT_FALSE(taxa);
    // The message does not stop at the refusal but names the screen that can take such an archive.
    EXPECT_EQ(taxa.error().text(), "Arsip ini berisi daftar takson (inti Taxon) tanpa catatan okurensi: impor arsip "
                                   "ini lewat \"Darwin Core Archive\" di layar Impor data");

    // A table saved without its header line: the preview says so, and the
    // import refuses it in the same words instead of asking for a column.
    const std::string headerless = file("tanpa-judul.csv", "Rafflesia arnoldii,-3.45,102.1\nNepenthes gracilis,-0.5,101.2\n");
    auto preview = occ_columns_suggest(headerless, "");
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->notice, kHeaderRowIsData);
    // The notice has to reach the receiver of the JSON too, where it is the last element.
    EXPECT_EQ(to_json(*preview).back(), kHeaderRowIsData);
    auto r = run_suggested(headerless);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), kHeaderRowIsData);
    // Headers it does not know are still headers.
    auto unknown = run_suggested(file("asing.csv", "Kode,Tempat\nA1,Bogor\n"));
    // Here the first line is taken as a header, but no column gets the name role, so the message
    // asks for a column instead of speaking of a missing header line.
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().text(), "Pilih satu kolom sebagai Nama ilmiah");
    EXPECT_EQ(records(), 0);
}

// A checklist whose Occurrence extension names its taxon only through the
// core row it links to, and a download whose country code is empty where
// the country is written out: each record gets its taxon and its country.
TEST_F(OccPortal, AnArchiveExtensionTakesItsNameFromItsCoreRowAndTheCountryFromItsName) {
    const std::string meta =
        "<archive><core rowType=\"http://rs.tdwg.org/dwc/terms/Taxon\"><files><location>taxon.txt</location>"
        "</files><id index=\"0\"/><field index=\"1\" term=\"http://rs.tdwg.org/dwc/terms/scientificName\"/></core>"
        "<extension rowType=\"http://rs.tdwg.org/dwc/terms/Occurrence\"><files><location>occ.txt</location>"
        "</files><coreid index=\"0\"/><field index=\"1\" term=\"http://rs.tdwg.org/dwc/terms/decimalLatitude\"/>"
        "<field index=\"2\" term=\"http://rs.tdwg.org/dwc/terms/decimalLongitude\"/>"
        "<field index=\"3\" term=\"http://rs.tdwg.org/dwc/terms/countryCode\"/>"
        "<field index=\"4\" term=\"http://rs.tdwg.org/dwc/terms/country\"/>"
        "<field index=\"5\" term=\"http://rs.tdwg.org/dwc/terms/locality\"/></extension></archive>";
    const auto zip = files / "checklist-okurensi.zip";
    // The first column of occ.txt holds the id of a row in taxon.txt. Two occurrences share t1,
    // and t9 has no core row at all.
    testing::zip_write(zip, {{"meta.xml", meta},
                             {"taxon.txt", "t1\tRafflesia arnoldii R.Br.\nt2\tNepenthes gracilis\n"},
                             {"occ.txt",
                              "t1\t-3.4\t102.1\tID\tMalaysia\ta\n"
                              "t1\t-3.5\t102.2\t\tIndonesia\tb\n"
                              "t2\t1.3\t110.4\t\tMALAYSIA\tc\n"
                              "t2\t1.3\t110.5\t\tNegeri Antah\td\n"
                              "t9\t1.3\t110.6\t\t\te\n"}});
    auto r = run_suggested(zip.string());
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->imported, 4);
    // The record linked to t9 finds no name and is counted like a row with an empty one; the rest
    // of the archive is still imported.
    EXPECT_EQ(r->empty_name, 1);
    // A filled code wins over the written country, so row a stays ID beside "Malaysia". Where the
    // code is empty the country name is translated in any letter case, and an unknown one leaves
    // the code empty without costing the record.
    EXPECT_EQ(column("SELECT o.locality || '|' || t.scientific_name || '|' || o.country_code FROM occurrence o "
                     "JOIN taxon t ON t.id = o.taxon_id ORDER BY o.locality"),
              (std::vector<std::string>{"a|Rafflesia arnoldii|ID", "b|Rafflesia arnoldii|ID", "c|Nepenthes gracilis|MY",
                                        "d|Nepenthes gracilis|"}));

    // Without a name in the core either, it says where none is to be found.
    const auto bare = files / "tanpa-nama.zip";
    // Neither the core nor the extension has a scientificName field here, so no row could ever get
    // a name, and the table is refused as a whole instead of counting every row as nameless.
    testing::zip_write(bare, {{"meta.xml",
                               "<archive><core rowType=\"http://rs.tdwg.org/dwc/terms/Taxon\"><files>"
                               "<location>taxon.txt</location></files><id index=\"0\"/></core>"
                               "<extension rowType=\"http://rs.tdwg.org/dwc/terms/Occurrence\"><files>"
                               "<location>occ.txt</location></files><coreid index=\"0\"/></extension>"
                               "</archive>"},
                              {"taxon.txt", "t1\n"},
                              {"occ.txt", "t1\n"}});
    auto refused = run_suggested(bare.string());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(),
              "Berkas okurensi occ.txt tidak menyebut nama ilmiah, dan inti arsip (taxon.txt) yang dirujuknya lewat "
              "coreid juga tidak punya kolom scientificName, jadi tidak ada nama untuk catatannya");
}

// A record named with the subgenus finds the taxon stored without it, and
// a record named without it the taxon stored with it.
TEST_F(OccImport, ASubgenusNameFindsItsTaxon) {
    p.exec(
        "INSERT INTO taxon(id, scientific_name, rank) VALUES (7, 'Aedes aegypti', 'species'), "
        "(8, 'Anopheles (Cellia) stephensi', 'species')");
    // The quotes keep the comma before the year inside the name cell. In the first row the first
    // brackets hold a subgenus and the second an author, and only their place in the name tells
    // them apart.
    const std::string path = file("nyamuk.csv",
                                  "Nama,No koleksi\n"
                                  "\"Aedes (Stegomyia) aegypti (Linnaeus, 1762)\",N1\n"
                                  "\"Anopheles stephensi Liston, 1901\",N2\n"
                                  "Anopheles (Cellia) stephensi,N3\n"
                                  "Anopheles (Anopheles) stephensi,N4\n");
    auto r = run(spec(path, {"name", "catalog"}));
    ASSERT_TRUE(r) << r.error().text();
    // N4 names another subgenus than the stored one and still reaches taxon 8: the subgenus is
    // left out of the match altogether, so a differing one does not prevent it.
    EXPECT_EQ(column("SELECT taxon_id || '|' || catalog_number FROM occurrence ORDER BY id"),
              (std::vector<std::string>{"7|N1", "8|N2", "8|N3", "8|N4"}));
}

}  // namespace
}  // namespace tk
