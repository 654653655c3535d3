// The import preview: headers recognised in Indonesian and English, topics
// matched by title, one name column chosen, sample rows and column types.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "import/header_row.h"
#include "import/import_preview.h"
#include "support/table_files.h"
#include "support/test_project.h"

namespace tk {
namespace {

using testing::TestProject;

// Writes a table holding just the header line, runs the preview on it and hands back one
// suggestion per column. A failed preview records a failure without ending the test and returns an
// empty list, so the caller's comparison fails as well. Each call overwrites the same h.csv, so
// calls must follow one another.
std::vector<std::string> suggest(TestProject& p, const std::string& header_line) {
    auto path = p.dir() / "h.csv";
    testing::write_file(path, header_line + "\n");
    auto preview = import_mapping_suggest(p.conn(), path.string(), "");
    EXPECT_TRUE(preview) << preview.error().text();
    return preview ? preview->suggestions : std::vector<std::string>{};
}

TEST(ImportPreview, SuggestsATargetForEveryHeader) {
    TestProject p;
    // The titles IUCN and Famili are also names of built-in fields. The cases below expect
    // field:iucn_category and field:family, so a field wins over a topic of the same title;
    // Habitat matches no field and becomes topic:4.
    p.exec("INSERT INTO topic(id, title) VALUES (4, 'Habitat'), (5, 'IUCN'), (6, 'Famili')");
    struct Case {
        const char* headers;
        std::vector<std::string> want;
    };
    // Exactly one column becomes the scientific name. "Spesies" gives way to "Nama Latin" but
    // beats a later "Jenis"; with no name heading at all, as in "Kode,Lokasi", the first column is
    // taken. A second "Nama Ilmiah" is ignored, while a second "Famili" keeps its field. Doubled
    // or trailing spaces do not hinder a match, and a blank header is ignored.
    const std::vector<Case> cases = {
        {"Nama ilmiah,Famili,Nama umum,Habitat,Catatan",
         {"field:scientific_name", "field:family", "alt:vernacular", "topic:4", "newtopic:Catatan"}},
        {"scientific_name,author,Author Name,vernacular-name,IUCN,Subset,References",
         {"field:scientific_name", "field:authorship", "field:author", "alt:vernacular", "field:iucn_category",
          "subset", "ref"}},
        {"Spesies,Nama Latin", {"ignore", "field:scientific_name"}},
        {"Spesies,Jenis", {"field:scientific_name", "ignore"}},
        {"Kode,Lokasi", {"field:scientific_name", "newtopic:Lokasi"}},
        {"Famili,Famili,Nama Ilmiah,Nama Ilmiah",
         {"field:family", "field:family", "field:scientific_name", "ignore"}},
        {"nama  ilmiah,Marga,,Sinonim", {"field:scientific_name", "field:genus", "ignore", "alt:synonym"}},
        {"Takson,habitat ", {"field:scientific_name", "topic:4"}},
    };
    for (const auto& c : cases) EXPECT_EQ(suggest(p, c.headers), c.want) << c.headers;
}

// A table saved without its header line: its first record is read as the
// headers, which the preview says, and which the command line refuses.
TEST(ImportPreview, AFirstRowOfDataIsNamed) {
    TestProject p;
    // `data` is true where the first record must be reported as a row of data.
    struct Case {
        const char* table;
        bool data;
    } cases[] = {
        {"Nepenthes gracilis,Nepenthaceae\nNepenthes ampullaria,Nepenthaceae\n", true},
        {"1,Nepenthaceae,Bogor\n2,Moraceae,Bogor\n", true},
        {"Kode,Lokasi\nK1,Bogor\n", false},
        // A header the table knows makes the row headers, whatever else it holds.
        {"Nama ilmiah,2019\nNepenthes gracilis,x\n", false},
    };
    for (const auto& c : cases) {
        auto path = p.dir() / "t.csv";
        testing::write_file(path, c.table);
        auto preview = import_mapping_suggest(p.conn(), path.string(), "");
        // The lines below dereference the preview, so a failure has to end the test here.
        ASSERT_TRUE(preview) << preview.error().text();
        EXPECT_EQ(preview->notice, c.data ? kHeaderRowIsData : "") << c.table;
        // Without a notice the key is left out of the JSON altogether, not written as an empty
        // string.
        EXPECT_EQ(to_json(*preview).contains("notice"), c.data) << c.table;
    }
}

TEST(ImportPreview, SampleRowsCountAndTypes) {
    TestProject p;
    std::string csv = "Nama ilmiah,Tinggi,Deskripsi,Kosong\n";
    // The quotes keep the decimal comma inside one field, and the closing comma adds an empty
    // fourth one: i = 1 gives the cells Taxon 1 / 1,5 / <b>x</b> / nothing.
    for (int i = 1; i <= 999; ++i) csv += fmt::format("Taxon {},\"{},5\",<b>x</b>,\n", i, i);
    testing::write_file(p.dir() / "b.csv", csv);
    auto big = import_mapping_suggest(p.conn(), (p.dir() / "b.csv").string(), "");
    ASSERT_TRUE(big) << big.error().text();
    // The sample stops at 25 rows, while total_rows below still counts all 999, header excluded.
    EXPECT_EQ(big->rows.size(), 25u);
    EXPECT_EQ(big->rows[0], (std::vector<std::string>{"Taxon 1", "1,5", "<b>x</b>", ""}));
    EXPECT_EQ(big->total_rows, 999);
    // "1,5" must count as a number despite its comma. A column with no values at all, Kosong,
    // falls back to richtext.
    EXPECT_EQ(big->types, (std::vector<std::string>{"text", "number", "richtext", "richtext"}));

    testing::write_file(p.dir() / "k.csv", "A,B\n1,2\n3\n");
    auto small = import_mapping_suggest(p.conn(), (p.dir() / "k.csv").string(), "");
    ASSERT_TRUE(small);
    EXPECT_EQ(small->rows, (std::vector<std::vector<std::string>>{{"1", "2"}, {"3"}}));  // not padded
    EXPECT_EQ(small->total_rows, 2);
    // Comparing the whole text pins the key names and their order, and shows that neither notice
    // key appears when there is nothing to tell. Column A is suggested as the name although its
    // only values are numbers: the suggestion does not depend on the type.
    EXPECT_EQ(json_dump(to_json(*small)),
              R"({"sheets":["CSV"],"sheet":"CSV","headers":["A","B"],"rows":[["1","2"],["3"]],"totalRows":2,)"
              R"("suggestions":["field:scientific_name","newtopic:B"],"types":["number","number"],)"
              R"("namesJoined":0,"nameRepeats":0,"bareEpithets":0,"epithetsLowered":0})");

    // A file of zero bytes is a valid, empty table: the preview succeeds, still names its one
    // sheet CSV, and leaves every list of columns and rows empty.
    testing::write_file(p.dir() / "e.csv", "");
    auto empty = import_mapping_suggest(p.conn(), (p.dir() / "e.csv").string(), "");
    ASSERT_TRUE(empty);
    EXPECT_EQ(json_dump(to_json(*empty)),
              R"({"sheets":["CSV"],"sheet":"CSV","headers":[],"rows":[],"totalRows":0,"suggestions":[],"types":[],)"
              R"("namesJoined":0,"nameRepeats":0,"bareEpithets":0,"epithetsLowered":0})");
}

// A checklist that keeps the epithet apart from the genus: the preview says
// which names it puts together, and how many rows a mapping merges.
TEST(ImportPreview, CountsJoinedNamesAndRowsThatShareAName) {
    TestProject p;
    const auto path = p.dir() / "daftar.csv";
    // Each row tests one way a name can arrive: an epithet beside its genus, the same epithet
    // under another genus, a full name without a genus, a full name beside its genus, and a number
    // where an epithet belongs.
    testing::write_file(path,
                        "famili,genus,spesies,author,nama daerah,deskripsi\n"
                        "Moraceae,Ficus,aurea,Nutt.,ara emas,pohon\n"
                        "Orchidaceae,Dendrobium,aurea,,,anggrek\n"
                        "Moraceae,Ficus,benjamina,L.,beringin,\n"
                        "Moraceae,,Ficus lyrata,,,\n"
                        "Moraceae,Ficus,Ficus benjamina L.,,,ditulis penuh\n"
                        "Moraceae,Ficus,12,,,\n");
    auto preview = import_mapping_suggest(p.conn(), path.string(), "");
    ASSERT_TRUE(preview) << preview.error().text();
    // No fuller name heading competes here, so "spesies" becomes the name column.
    EXPECT_EQ(preview->suggestions,
              (std::vector<std::string>{"field:family", "field:genus", "field:scientific_name", "field:authorship",
                                        "alt:local", "newtopic:deskripsi"}));
    // Ficus aurea, Dendrobium aurea and Ficus benjamina are put together. The two names already
    // written in full and the "12" are not counted.
    EXPECT_EQ(preview->names_joined, 3);
    EXPECT_EQ(preview->name_repeats, 1) << "the full name falls onto Ficus benjamina";
    EXPECT_EQ(preview->bare_epithets, 0) << "a row without a genus but with a full name is no bare epithet";

    // Without the genus the three epithets name nothing: the import will
    // skip them, so they neither join nor fall onto each other.
    auto bare = import_mapping_suggest(
        p.conn(), path.string(), "",
        {"field:family", "ignore", "field:scientific_name", "field:authorship", "alt:local", "ignore"});
    ASSERT_TRUE(bare) << bare.error().text();
    EXPECT_EQ(bare->suggestions, preview->suggestions) << "the suggestions stay the table's";
    EXPECT_EQ(bare->names_joined, 0);
    // The two aurea rows and benjamina; "12" does not count as an epithet here either.
    EXPECT_EQ(bare->bare_epithets, 3);
    // The full Ficus benjamina no longer meets a joined one, so the repeat counted above is gone.
    EXPECT_EQ(bare->name_repeats, 0);

    // A mapping of another length is not this table's: the suggestions count.
    auto other = import_mapping_suggest(p.conn(), path.string(), "", {"field:scientific_name"});
    // One entry against six columns: the mapping is set aside without an error, and the counts
    // equal those of the first call.
    ASSERT_TRUE(other);
    EXPECT_EQ(other->name_repeats, 1);
    EXPECT_EQ(other->names_joined, 3);
}

// A UTF-8 table that one Latin-1 byte got into reads every letter right
// and says that it mixes encodings, in the answer the import screen shows.
TEST(ImportPreview, AFileThatMixesEncodingsReadsRightAndSaysSo) {
    TestProject p;
    // A lone 0xED before a line end is not valid UTF-8, but in Windows-1252 it is the letter í,
    // which the row below expects.
    testing::write_file(p.dir() / "campur.csv", "Nama ilmiah,Catatan\nFicus b\u00e9njamina,kop\xED\n");
    auto preview = import_mapping_suggest(p.conn(), (p.dir() / "campur.csv").string(), "");
    ASSERT_TRUE(preview) << preview.error().text();
    EXPECT_EQ(preview->rows, (std::vector<std::vector<std::string>>{{"Ficus b\u00e9njamina", "kop\u00ed"}}));
    // Going through the dumped text and back checks what a receiver of the JSON would see. A
    // missing key reads as "" and fails the comparison.
    const Json answer = Json::parse(json_dump(to_json(*preview)));
    EXPECT_EQ(answer.value("encodingNotice", ""),
              "Berkas ini mencampur dua pengodean: teksnya UTF-8, tetapi 1 byte (yang pertama di baris 2) bukan UTF-8 "
              "dan dibaca sebagai Windows-1252. Periksa huruf beraksen di baris itu sebelum mengimpor, atau simpan "
              "ulang berkasnya sebagai UTF-8.");
}

TEST(ImportPreview, WorkbookSheetsAndUnreadableFiles) {
    TestProject p;
    // The wanted sheet is the second one, so reading the first by default would give the header
    // "x" and fail.
    testing::xlsx_write(p.dir() / "w.xlsx", {{"Satu", {testing::cell_text(0, 0, "x")}},
                                             {"Dua", {testing::cell_text(0, 0, "Species"), testing::cell_text(1, 0, "A b")}}});
    auto second = import_mapping_suggest(p.conn(), (p.dir() / "w.xlsx").string(), "Dua");
    ASSERT_TRUE(second) << second.error().text();
    // All sheets are listed in workbook order, though only the chosen one is previewed.
    EXPECT_EQ(second->sheets, (std::vector<std::string>{"Satu", "Dua"}));
    EXPECT_EQ(second->sheet, "Dua");
    EXPECT_EQ(second->suggestions, std::vector<std::string>{"field:scientific_name"});

    auto missing = import_mapping_suggest(p.conn(), (p.dir() / "tidak.xlsx").string(), "");
    ASSERT_FALSE(missing);
    // Only the start is compared, up to the path and colon, so the reason that follows may vary.
    EXPECT_TRUE(missing.error().text().starts_with("Gagal membuka " + (p.dir() / "tidak.xlsx").string() + ": "))
        << missing.error().text();
}

}  // namespace
}  // namespace tk
