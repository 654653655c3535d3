/*
 * Runs the table exports on a small project and reads the written files back. Most tests go the
 * same way: SetUp fills the project, SQL may change some rows, options() names a format and a
 * file, run() carries out the export, and the result is compared as raw bytes, parsed rows or
 * workbook cells. Others call the cell and row functions directly, without writing a file. The
 * checks find cells by number: the fixed columns come first and the topic columns follow, so a new
 * fixed column shifts the numbers after it.
 */
#include <gtest/gtest.h>

#include "export/csv_export.h"
#include "export/export_dispatch.h"
#include "export/flat_table.h"
#include "export/xlsx_export.h"
#include "import/sheet_read.h"
#include "import/zip_archive.h"
#include "repo/topics.h"
#include "support/xlsx_peek.h"
#include "support/export_fixture.h"

namespace tk {
namespace {

using testing::TestProject;

// Joins without quoting anything, so the expected cells must be passed in as they stand in the
// file, quotes included.
std::string joined(const std::vector<std::string>& cells) {
    std::string out;
    for (size_t i = 0; i < cells.size(); ++i) out += (i ? "," : "") + cells[i];
    return out + "\n";
}

// These 23 fixed columns have the numbers 0 to 22. The first topic column is therefore 23, and
// with the fixture's two exported topics the table is 25 columns wide, which is A to Y in a
// workbook.
const std::vector<std::string> kHeader = {
    "id",      "nama_ilmiah", "author_nama", "rank",  "kingdom",  "filum",           "kelas",
    "ordo",    "famili",      "genus",       "epitet", "infraspesies", "status_taksonomi", "nama_umum",
    "nama_daerah", "sinonim", "iucn",        "dilindungi_p106", "cites", "powo_id", "gbif_key",
    "penulis", "jumlah_media"};

// The project and the output folder are made anew for each test, so rows changed through SQL in
// one test never reach another.
class TableExport : public ::testing::Test {
protected:
    void SetUp() override { testing::export_fixture_fill(p); }

    // Runs the whole export before returning, with a sink that drops the progress reports. On
    // success the JSON holds the count of taxa and the path.
    Result<OrderedJson> run(ExportOptions o) {
        JobCtx job = job_ctx_new("Ekspor", 1, std::make_shared<SilentJobSink>());
        return export_execute(p.project(), o, job);
    }
    ExportOptions options(const char* format, const char* file) {
        ExportOptions o;
        o.format = format;
        o.dest = (out / file).string();
        return o;
    }

    TestProject p;
    testing::TempDir out;
};

TEST_F(TableExport, CsvBytesOfTheFixture) {
    auto r = run(options("csv", "t.csv"));
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(json_dump(*r), fmt::format(R"({{"count":2,"path":"{}"}})", (out / "t.csv").string()));

    auto header = kHeader;
    // The byte order mark is written directly before the first header, so it sticks to "id" when
    // the file is compared as plain bytes.
    header.front() = "\xEF\xBB\xBFid";
    header.push_back("Deskripsi");
    header.push_back("Habitat");
    // The Habitat cell shows the quoting at work: the inner quotes are doubled and the line break
    // stays inside the outer quotes, so this record covers two lines of the file. The form's
    // missing values are empty cells, but its media count is a written 0.
    const std::string expected =
        joined(header) +
        joined({"2", "Rafflesia arnoldii", "R.Br.", "species", "Plantae", "", "", "", "Rafflesiaceae", "Rafflesia",
                "arnoldii", "", "accepted", "Padma raksasa; Bunga bangkai", "Kerubut", "Rafflesia titan", "EN",
                "12. Rafflesia arnoldii", "II", "urn:1", "123", "Ani", "2", "\"Bunga besar, merah\"",
                "\"Hutan \"\"primer\"\"\nSumatra\""}) +
        joined({"4", "Rafflesia patma f. alba", "", "form", "", "", "", "", "", "", "", "alba", "accepted", "", "",
                "", "", "", "", "", "", "", "0", "", ""});
    EXPECT_EQ(testing::read_file(out / "t.csv"), expected);
}

// A comma, a double quote, a carriage return or a line feed makes quotes necessary. Outer spaces,
// semicolons and a byte order mark do not, and an empty field stays empty instead of becoming a
// pair of quotes.
TEST_F(TableExport, CsvQuotesOnlyWhatMustBeQuoted) {
    struct Case {
        const char* field;
        const char* written;
    } cases[] = {
        {"plain", "plain"},       {"a,b", "\"a,b\""},          {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"a\rb", "\"a\rb\""},     {"a\nb", "\"a\nb\""},        {" padded ", " padded "},
        {"semi;colon", "semi;colon"}, {"\xEF\xBB\xBFid", "\xEF\xBB\xBFid"}, {"", ""},
    };
    for (const auto& c : cases) {
        std::string out;
        csv_field_append(out, c.field);
        EXPECT_EQ(out, c.written) << c.field;
    }
}

// What a spreadsheet would run when it opens the file gets an apostrophe,
// which it reads as "text"; numbers and coordinates stay numbers.
TEST_F(TableExport, CsvCellsASpreadsheetWouldRunAreWrittenAsText) {
    // A cell is a formula if it starts with =, @, a tab or a carriage return. After + or - it
    // depends on the rest: "-6.2, 106.8" reads as numbers and passes, "-2+3" has a sign in the
    // middle and a lone "-" has no digit, so both count as formulas. A space before the = is
    // enough to make it text.
    struct Case {
        const char* cell;
        bool formula;
    } cases[] = {
        {"=HYPERLINK(\"http://x.test/\",\"k\")", true}, {"+1+1", true}, {"@SUM(A1)", true},
        {"\tdi depan", true},  {"\rawal", true},   {"-cmd|' /C calc'!A0", true}, {"-", true},
        {"-2+3", true},         {"+", true},
        {"-6.2", false},        {"+62", false},      {"-6.2, 106.8", false}, {"-6,5", false},
        {"-1.5e3", false},      {"-.5", false},      {"Rafflesia", false},   {"", false},
        {"a=b", false},         {" =spasi", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(csv_cell_is_formula(c.cell), c.formula) << c.cell;
        EXPECT_EQ(csv_cell_safe(c.cell), c.formula ? std::string("'") + c.cell : std::string(c.cell)) << c.cell;
    }

    // Puts formula-like values in the family and the author, and a plain negative number in
    // gbif_key, to see that an export applies the rule cell by cell.
    p.exec("UPDATE taxon SET family = '=HYPERLINK(\"http://x.test/\",\"k\")', authorship = '+1+1', "
           "gbif_key = '-5' WHERE id = 2");
    // Topic titles are typed by users and become headers, so the header row needs the same
    // treatment as the data.
    p.exec("UPDATE topic SET title = '@Habitat' WHERE title = 'Habitat'");
    ASSERT_TRUE(run(options("csv", "f.csv")));
    // substr(3) cuts off the three bytes of the byte order mark, which would otherwise be parsed
    // as part of the first header.
    auto rows = delimited_text_parse(testing::read_file(out / "f.csv").substr(3));
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 3u);
    EXPECT_EQ((*rows)[0].back(), "'@Habitat");
    EXPECT_EQ((*rows)[1][0], "2");
    EXPECT_EQ((*rows)[1][2], "'+1+1");
    EXPECT_EQ((*rows)[1][8], "'=HYPERLINK(\"http://x.test/\",\"k\")");
    EXPECT_EQ((*rows)[1][20], "-5");

    // The archive's files are data for programs, which must read the
    // family as it is stored.
    ExportOptions archive = options("dwca", "f.zip");
    ASSERT_TRUE(run(archive));
    auto zip = ZipArchive::open((out / "f.zip").string());
    ASSERT_TRUE(zip) << zip.error().text();
    auto taxa = zip->read("taxon.txt");
    ASSERT_TRUE(taxa) << taxa.error().text();
    // The tabs on both sides show that the value fills its whole field, with nothing put before
    // it.
    EXPECT_NE(taxa->find("\t=HYPERLINK(\"http://x.test/\",\"k\")\t"), std::string::npos) << *taxa;
    EXPECT_NE(taxa->find("\t+1+1\t"), std::string::npos) << *taxa;
    EXPECT_EQ(taxa->find('\''), std::string::npos) << *taxa;
}

TEST_F(TableExport, EmptySelectionWritesTheHeadersAlone) {
    auto csv = options("csv", "e.csv");
    csv.query.family = "tidak ada";
    auto r = run(csv);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ((*r)["count"], 0);
    const std::string text = testing::read_file(out / "e.csv");
    // The header line ends in the file's only line break, so a count of one means that no row
    // follows it.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);

    auto xlsx = options("xlsx", "e.xlsx");
    xlsx.query.family = "tidak ada";
    ASSERT_TRUE(run(xlsx));
    auto book = testing::xlsx_peek(out / "e.xlsx");
    ASSERT_TRUE(book.ok) << book.error;
    for (const char* sheet : {"Entitas", "Nama Lain", "Media"}) EXPECT_EQ(book.rows[sheet].size(), 1u) << sheet;
    // The filter still spans all 25 columns but ends in row 1, as there are no rows below the
    // header.
    EXPECT_NE(book.sheet_xml["Entitas"].find("<autoFilter ref=\"A1:Y1\"/>"), std::string::npos);
}

TEST_F(TableExport, WorkbookReadsBackWithItsThreeSheets) {
    auto r = run(options("xlsx", "t.xlsx"));
    ASSERT_TRUE(r) << r.error().text();
    auto book = testing::xlsx_peek(out / "t.xlsx");
    ASSERT_TRUE(book.ok) << book.error;
    EXPECT_EQ(book.sheets, (std::vector<std::string>{"Entitas", "Nama Lain", "Media"}));
    const auto& entities = book.rows["Entitas"];
    ASSERT_EQ(entities.size(), 3u);
    auto header = kHeader;
    header.push_back("Deskripsi");
    header.push_back("Habitat");
    EXPECT_EQ(entities[0], header);
    EXPECT_EQ(entities[1][1], "Rafflesia arnoldii");
    EXPECT_EQ(entities[1][13], "Padma raksasa; Bunga bangkai");
    // The workbook keeps the quotes and the line break as they are; the doubling seen in the CSV
    // belongs to that format alone.
    EXPECT_EQ(entities[1][24], "Hutan \"primer\"\nSumatra");
    EXPECT_EQ(entities[2][3], "form");
    // Filter over the table, header row and the first two columns frozen,
    // the names column widened; the header cells bold on a green fill.
    const std::string& sheet = book.sheet_xml["Entitas"];
    // Y is the 25th column and row 3 the last of the table: the header and two taxa.
    EXPECT_NE(sheet.find("<autoFilter ref=\"A1:Y3\"/>"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("xSplit=\"2\" ySplit=\"1\""), std::string::npos);
    EXPECT_NE(sheet.find("<col min=\"2\" max=\"2\" width=\"30"), std::string::npos);
    EXPECT_NE(book.styles_xml.find("FFE6F2EA"), std::string::npos);
    EXPECT_NE(book.styles_xml.find("<b/>"), std::string::npos);

    const auto& names = book.rows["Nama Lain"];
    ASSERT_EQ(names.size(), 6u);
    EXPECT_EQ(names[0], (std::vector<std::string>{"Entitas", "Nama", "Jenis", "Bahasa", "Daerah", "Author",
                                                  "Sumber"}));
    EXPECT_EQ(names[1], (std::vector<std::string>{"Rafflesia arnoldii", "Padma raksasa", "vernacular", "id",
                                                  "Jawa", "", "KBBI"}));
    // This misapplied name gets a row of its own here, although the synonym column of the CSV
    // holds only "Rafflesia titan".
    EXPECT_EQ(names[5][1], "Rafflesia gigas");
    EXPECT_EQ(names[5][2], "misapplied");

    const auto& media = book.rows["Media"];
    ASSERT_EQ(media.size(), 3u);
    EXPECT_EQ(media[0], (std::vector<std::string>{"Entitas", "Berkas", "Jenis", "Keterangan", "Pembuat",
                                                  "Lisensi", "Pemegang Hak"}));
    // The taxon's own items first, captions as plain text, then the sections'.
    EXPECT_EQ(media[1], (std::vector<std::string>{"Rafflesia arnoldii", "img/raff.jpg", "image", "Bunga mekar",
                                                  "Budi", "CC-BY", "LIPI"}));
    EXPECT_EQ(media[2][1], "aud/suara.wav");
    EXPECT_EQ(media[2][3], "Suara kumbang");
}

// The text has 20,000 two-byte letters and 20,000 of one byte: 40,000 characters in 60,000 bytes.
// The CSV must hold all of it, while a workbook cell is cut, as Excel allows at most 32,767
// characters in one.
TEST_F(TableExport, LongTextIsWholeInCsvAndCutInTheWorkbook) {
    std::string long_text;
    for (int i = 0; i < 20000; ++i) long_text += "é";  // two bytes each
    long_text += std::string(20000, 'a');
    p.exec(fmt::format("UPDATE taxon_topic SET html = '<p>{}</p>' WHERE taxon_id = 2 AND topic_id = 1", long_text));
    ASSERT_TRUE(run(options("csv", "l.csv")));
    EXPECT_NE(testing::read_file(out / "l.csv").find(long_text), std::string::npos);

    ASSERT_TRUE(run(options("xlsx", "l.xlsx")));
    auto book = testing::xlsx_peek(out / "l.xlsx");
    ASSERT_TRUE(book.ok) << book.error;
    std::string expected;
    for (int i = 0; i < 20000; ++i) expected += "é";
    // The cut comes at 32,000 characters: 20,000 é and 12,000 a. Counting bytes instead would have
    // stopped after 16,000 é, so this also checks the unit.
    expected += std::string(12000, 'a');
    EXPECT_EQ(book.rows["Entitas"][1][23], expected);
}

TEST_F(TableExport, SwitchesShapeTheColumns) {
    // With every topic excluded the topic columns disappear, headers included, and the 23 fixed
    // ones remain.
    p.exec("UPDATE topic SET excluded = 1");
    auto o = options("csv", "c.csv");
    o.include_media = false;
    ASSERT_TRUE(run(o));
    auto rows = delimited_text_parse(testing::read_file(out / "c.csv").substr(3));
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 3u);
    for (const auto& row : *rows) EXPECT_EQ(row.size(), 23u);
    // Leaving out media doesn't remove the count column; it turns the 2 of this taxon into a 0, so
    // the column numbers stay the same.
    EXPECT_EQ((*rows)[1][22], "0");

    auto x = options("xlsx", "c.xlsx");
    x.include_media = false;
    ASSERT_TRUE(run(x));
    auto book = testing::xlsx_peek(out / "c.xlsx");
    ASSERT_TRUE(book.ok) << book.error;
    // The sheet is kept with its header row alone, so the workbook has the same sheets whatever
    // the switches.
    EXPECT_EQ(book.rows["Media"].size(), 1u);
    EXPECT_EQ(book.rows["Entitas"][1][22], "0");
}

TEST_F(TableExport, StatusCellsFollowTheStatusRecord) {
    // Taxon 4 gets a record with an appendix but no P.106 number, and taxon 3 gets none. The first
    // shows that each cell is filled on its own, the second that a missing record gives empty
    // cells and no error.
    p.exec("INSERT INTO taxon_status(taxon_id, p106_no, cites_appendix) VALUES (4, NULL, 'I')");
    ExportOptions o;
    o.query.ids = std::vector<int64_t>{4, 3};
    // Without topics a row is just the fixed columns; 17 and 18 are the P.106 and CITES cells.
    auto topics = std::vector<Topic>{};
    auto four = export_entity_load(p.project(), 4, o, topics);
    auto three = export_entity_load(p.project(), 3, o, topics);
    ASSERT_TRUE(four && three);
    auto row4 = flat_table_row(*four, topics);
    EXPECT_EQ(row4[17], "");
    EXPECT_EQ(row4[18], "I");
    auto row3 = flat_table_row(*three, topics);
    EXPECT_EQ(row3[17], "");
    EXPECT_EQ(row3[18], "");
}

// The CSV reads its rows straight from the tables; the workbook still
// builds them from bundles. Both must show the same table, whatever the
// switches, for names, statuses and media the fixture alone leaves out.
TEST_F(TableExport, TheRowReaderAgreesWithTheBundleRows) {
    // The rows aim at points where two ways of reading could part: two local names share
    // sort_order 1 and one of them is empty, a topic text has HTML but an empty plain version,
    // media hang on the taxon as well as on topics, and a status has a number but an empty name.
    p.exec(R"SQL(
INSERT INTO alt_name(id, taxon_id, name, name_type, sort_order) VALUES
  (50, 4, 'Kedua', 'local', 1), (40, 4, '', 'local', 1), (45, 4, 'Pertama', 'local', 0),
  (46, 4, 'Lama', 'synonym', 3), (47, 4, 'Salah', 'misapplied', 0);
INSERT INTO taxon_topic(taxon_id, topic_id, html, plain) VALUES
  (4, 1, '', ''), (4, 3, '<p>tersembunyi</p>', 'tersembunyi'), (4, 2, '<ul><li>a &amp; b</li></ul> <br>c', '');
INSERT INTO media_link(media_id, taxon_id, topic_id, is_primary, sort_order) VALUES
  (1, 4, 3, 0, 0), (3, 4, 1, 0, 0), (2, 4, NULL, 0, 0), (1, 4, 2, 0, 0);
INSERT INTO taxon_status(taxon_id, p106_no, p106_name, cites_appendix) VALUES (3, 7, '', '');
)SQL");
    auto all_topics = topics_load(p.conn());
    ASSERT_TRUE(all_topics);
    for (bool include_excluded : {false, true}) {
        for (bool include_media : {false, true}) {
            ExportOptions o;
            o.include_excluded = include_excluded;
            o.include_media = include_media;
            // A fresh copy for each combination, because the filtering below removes entries. The
            // reader and the bundle must be given the same topics, since these decide the columns.
            auto topics = *all_topics;
            if (!include_excluded) std::erase_if(topics, [](const Topic& t) { return t.excluded; });
            // One reader serves all five taxa, so anything left over from one row would show up as
            // a difference in the next.
            auto reader = FlatRowReader::open(p.conn(), topics, o);
            ASSERT_TRUE(reader) << reader.error().text();
            for (int64_t id : {1, 2, 3, 4, 5}) {
                auto entity = export_entity_load_flat(p.project(), id, o, topics);
                ASSERT_TRUE(entity) << entity.error().text();
                auto row = reader->row(id);
                ASSERT_TRUE(row) << row.error().text();
                EXPECT_EQ(*row, flat_table_row(*entity, topics))
                    << "taxon " << id << ", excluded " << include_excluded << ", media " << include_media;
            }
            // An unknown id must be an error, even after rows that were read well, and not a row
            // of empty cells.
            auto missing = reader->row(99);
            ASSERT_FALSE(missing);
            EXPECT_EQ(missing.error().text(), "Entitas tidak ditemukan");
        }
    }
}

// Export doesn't create missing folders. For the CSV the full message is fixed; for the workbook
// it is enough that some message arrives.
TEST_F(TableExport, AnUnwritableDestinationFailsWithTheSystemsMessage) {
    auto csv = options("csv", "no/such/t.csv");
    auto r = run(csv);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Gagal menulis " + csv.dest + ": berkas atau folder itu tidak ada: No such file or directory");
    auto xlsx = options("xlsx", "no/such/t.xlsx");
    auto x = run(xlsx);
    ASSERT_FALSE(x);
    EXPECT_FALSE(x.error().text().empty());
}

}  // namespace
}  // namespace tk

namespace tk {
namespace {

// A family stored with the genus its one-word name once filled in: no table
// writes a genus or an epithet for it.
TEST_F(TableExport, NoTableWritesAGenusAboveTheGenus) {
    // The stored row contradicts its rank: a family that carries a genus and an epithet. Export
    // has to go by the rank and leave both out.
    p.exec("INSERT INTO taxon(id, rank, scientific_name, kingdom, family, genus, specific_epithet) VALUES "
           "(6, 'family', 'Rafflesiaceae', 'Plantae', 'Rafflesiaceae', 'Rafflesiaceae', 'x')");
    // Each format needs two checks, since a file without the taxon would also lack the genus. In
    // the CSV row the three empty cells between the family and "accepted" are genus, epithet and
    // infraspecific name.
    struct Case {
        const char* format;
        const char* file;
        const char* kept;     // the family is written
        const char* dropped;  // its genus is not
    } cases[] = {
        {"csv", "t.csv", "6,Rafflesiaceae,,family,Plantae,,,,Rafflesiaceae,,,,accepted", ",Rafflesiaceae,x,"},
        {"json", "t.json", R"("family":"Rafflesiaceae")", R"("genus":"Rafflesiaceae")"},
        {"xml", "t.xml", "<family>Rafflesiaceae</family>", "<genus>Rafflesiaceae</genus>"},
    };
    for (const auto& c : cases) {
        ExportOptions o = options(c.format, c.file);
        // With the default setting a family would not be exported at all. Choosing id 6 alone also
        // makes sure that no other taxon supplies either text.
        o.species_only = false;
        o.query.ids = std::vector<int64_t>{6};
        auto r = run(o);
        ASSERT_TRUE(r) << c.format << ": " << r.error().text();
        const std::string text = testing::read_file(out / c.file);
        EXPECT_NE(text.find(c.kept), std::string::npos) << c.format << ":\n" << text;
        EXPECT_EQ(text.find(c.dropped), std::string::npos) << c.format << ":\n" << text;
    }
    ExportOptions o = options("xlsx", "t.xlsx");
    o.species_only = false;
    o.query.ids = std::vector<int64_t>{6};
    ASSERT_TRUE(run(o));
    // Reads the workbook with the import's own reader, so the test also shows that an exported
    // table can be read back in. Columns 8, 9 and 10 are family, genus and epithet.
    auto sheet = sheet_read((out / "t.xlsx").string(), "");
    ASSERT_TRUE(sheet) << sheet.error().text();
    ASSERT_GE(sheet->rows.size(), 2u);
    EXPECT_EQ(sheet->rows[1][8], "Rafflesiaceae");
    EXPECT_EQ(sheet->rows[1][9], "");
    EXPECT_EQ(sheet->rows[1][10], "");
}

}  // namespace
}  // namespace tk
