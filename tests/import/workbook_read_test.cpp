// Workbooks as the table reader sees them: every kind yields the same rows
// for the same sheet (its used rectangle, cells as texts), and damaged or
// foreign files fail with a message that names the file and the fault.
#include <gtest/gtest.h>

#include "import/sheet_read.h"
#include "import/workbook.h"
#include "support/table_files.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using testing::cell_bool;
using testing::cell_num;
using testing::cell_text;
using testing::FixtureSheet;

// Values start at C4; row 5 leaves a gap, so the rectangle pads with "".
std::vector<FixtureSheet> sample_book() {
    return {{"Daftar jenis",
             {cell_text(3, 2, "Nama ilmiah"), cell_text(3, 3, "Famili"), cell_text(3, 4, "Tinggi"),
              cell_text(4, 2, "  Nepenthes gracilis "), cell_text(4, 3, "Nepenthaceae"), cell_num(4, 4, 12.5),
              cell_text(6, 2, "Rafflesia arnoldii"), cell_num(6, 4, 3.0), cell_text(6, 5, "ada")}},
            {"Kedua", {cell_text(0, 0, "Lain"), cell_bool(1, 0, true)}}};
}

const Rows kSampleRows = {{"Nama ilmiah", "Famili", "Tinggi", ""},
                          {"Nepenthes gracilis", "Nepenthaceae", "12.5", ""},
                          {"", "", "", ""},
                          {"Rafflesia arnoldii", "", "3", "ada"}};

TEST(WorkbookRead, EveryKindGivesTheSameTable) {
    testing::TempDir dir;
    const auto book = sample_book();
    std::vector<std::filesystem::path> files = {dir / "a.xlsx", dir / "a.ods", dir / "a.xlsb"};
    testing::xlsx_write(files[0], book);
    testing::ods_write(files[1], book);
    testing::xlsb_write(files[2], book);
    if (auto xls = testing::libreoffice_convert(files[0], "xls", dir / "lo")) files.push_back(*xls);
    else ADD_FAILURE() << "LibreOffice (soffice) is needed to make the XLS fixture";

    for (const auto& f : files) {
        auto sheet = sheet_read(f.string(), "");
        ASSERT_TRUE(sheet) << f << ": " << sheet.error().text();
        EXPECT_EQ(sheet->sheets, (std::vector<std::string>{"Daftar jenis", "Kedua"})) << f;
        EXPECT_EQ(sheet->sheet, "Daftar jenis") << f;
        EXPECT_EQ(sheet->rows, kSampleRows) << f;

        auto second = sheet_read(f.string(), "Kedua");
        ASSERT_TRUE(second) << f;
        EXPECT_EQ(second->sheet, "Kedua");
        EXPECT_EQ(second->rows[0], std::vector<std::string>{"Lain"}) << f;

        // Sheet names match exactly; another letter case reads the first.
        auto other_case = sheet_read(f.string(), "kedua");
        ASSERT_TRUE(other_case);
        EXPECT_EQ(other_case->sheet, "Daftar jenis") << f;
    }
}

TEST(WorkbookRead, CellValuesBecomeTheirTexts) {
    testing::TempDir dir;
    std::vector<FixtureSheet> book = {{"S",
                                       {cell_text(0, 0, "h"), cell_num(1, 0, 12.0), cell_num(2, 0, 12.5),
                                        cell_bool(3, 0, true), testing::cell_date(4, 0, 45292),
                                        testing::cell_date(5, 0, 45292.5), cell_num(6, 0, -0.0),
                                        cell_num(7, 0, 2.5e20), cell_num(8, 0, 0.1)}}};
    const Rows serials = {{"h"}, {"12"}, {"12.5"}, {"true"}, {"45292"}, {"45292.5"}, {"0"},
                          {"250000000000000000000"}, {"0.1"}};
    testing::xlsx_write(dir / "v.xlsx", book);
    testing::xlsb_write(dir / "v.xlsb", book);
    for (const char* name : {"v.xlsx", "v.xlsb"}) {
        auto sheet = sheet_read((dir / name).string(), "");
        ASSERT_TRUE(sheet) << name << ": " << sheet.error().text();
        EXPECT_EQ(sheet->rows, serials) << name;
    }
    // ODS keeps its dates as ISO text.
    testing::ods_write(dir / "v.ods", book);
    auto ods = sheet_read((dir / "v.ods").string(), "");
    ASSERT_TRUE(ods) << ods.error().text();
    EXPECT_EQ(ods->rows[4], std::vector<std::string>{"2024-01-01"});
    EXPECT_EQ(ods->rows[3], std::vector<std::string>{"true"});

    if (auto xls = testing::libreoffice_convert(dir / "v.xlsx", "xls", dir / "lo")) {
        auto sheet = sheet_read(xls->string(), "");
        ASSERT_TRUE(sheet) << sheet.error().text();
        EXPECT_EQ(sheet->rows[4], std::vector<std::string>{"45292"});
        EXPECT_EQ(sheet->rows[5], std::vector<std::string>{"45292.5"});
        EXPECT_EQ(sheet->rows[2], std::vector<std::string>{"12.5"});
    }
}

TEST(WorkbookRead, HandWrittenPartsErrorsAndInlineTexts) {
    // Error cells hold a place but no text; inline and formula texts are
    // trimmed; formatted cells without a value do not widen the table.
    testing::TempDir dir;
    const std::string rels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
        "Target=\"/xl/worksheets/s.xml\"/></Relationships>";
    const std::string book =
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
        "<sheets><sheet name=\"Satu\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    const std::string sheet =
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
        "<row r=\"2\"><c r=\"B2\" t=\"inlineStr\"><is><t> a </t></is></c><c r=\"C2\" t=\"e\"><v>#N/A</v></c>"
        "<c r=\"F2\" s=\"1\"/></row>"
        "<row r=\"3\"><c r=\"B3\" t=\"str\"><f>A1</f><v>x </v></c><c r=\"C3\" t=\"d\"><v>2024-01-01T00:00:00</v></c></row>"
        "</sheetData></worksheet>";
    testing::zip_write(dir / "h.xlsx", {{"xl/workbook.xml", book}, {"xl/_rels/workbook.xml.rels", rels},
                                        {"xl/worksheets/s.xml", sheet}});
    auto read = sheet_read((dir / "h.xlsx").string(), "");
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(read->rows, (Rows{{"a", ""}, {"x", "2024-01-01T00:00:00"}}));
}

TEST(WorkbookRead, DamagedAndForeignFilesFailWithTheirCause) {
    testing::TempDir dir;
    testing::write_file(dir / "bukan.xlsx", "ini teks biasa");
    testing::write_file(dir / "bukan.xls", "ini teks biasa");
    testing::write_file(dir / "tanpa-ekstensi", "ini teks biasa");
    testing::zip_write(dir / "kosong.ods", {{"mimetype", "x"}});
    testing::zip_write(dir / "rusak.xlsx", {{"xl/workbook.xml", "<workbook><sheets>"}});
    testing::zip_write(dir / "nolsheet.xlsx", {{"xl/workbook.xml", "<workbook><sheets/></workbook>"}});
    testing::zip_write(dir / "hilang.xlsx", {{"xl/workbook.xml", "<workbook><sheets><sheet name=\"A\" r:id=\"x\"/></sheets></workbook>"}});
    testing::zip_write(dir / "potong.xlsb",
                       {{"xl/workbook.bin", std::string("\x9C\x01\x7F", 3)}});  // claims 127 bytes, has 1
    testing::zip_write(dir / "sel-jauh.xlsx",
                       {{"xl/workbook.xml", "<workbook><sheets><sheet name=\"A\" id=\"r1\"/></sheets></workbook>"},
                        {"xl/_rels/workbook.xml.rels", "<Relationships><Relationship Id=\"r1\" Target=\"s.xml\"/></Relationships>"},
                        {"xl/s.xml", "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                                     "<row r=\"1048576\"><c r=\"XFD1048576\"><v>2</v></c></row></sheetData></worksheet>"}});
    struct Case {
        const char* file;
        std::string text;  // after the path
    };
    const std::vector<Case> cases = {
        {"bukan.xlsx", "Gagal membuka {}: bukan arsip ZIP yang sah"},
        {"bukan.xls", "Gagal membuka {}: bukan buku kerja XLS"},
        {"tanpa-ekstensi", "Gagal membuka {}: Cannot detect file format"},
        {"tidak-ada.ods", "Gagal membuka {}: No such file"},
        {"kosong.ods", "Gagal membuka {}: bukan buku kerja ODS: bagian content.xml tidak ada"},
        {"rusak.xlsx", "Gagal membuka {}: bagian \"xl/workbook.xml\" bukan XML yang sah"},
        {"nolsheet.xlsx", "Berkas tidak memiliki sheet"},
        {"hilang.xlsx", "bagian sheet ke-1 tidak ditemukan"},
        {"potong.xlsb", "Gagal membuka {}: rekaman XLSB terpotong"},
        {"sel-jauh.xlsx", "Lembar terlalu besar untuk dibaca: 1048576 baris × 16384 kolom"},
    };
    for (const auto& c : cases) {
        std::string path = (dir / c.file).string();
        auto read = sheet_read(path, "");
        ASSERT_FALSE(read) << c.file;
        std::string want = c.text;
        if (auto at = want.find("{}"); at != std::string::npos) want.replace(at, 2, path);
        EXPECT_TRUE(read.error().text().starts_with(want)) << c.file << ": " << read.error().text();
    }
}

TEST(WorkbookRead, CapitalExtensionsGoThroughTheTrialOrder) {
    testing::TempDir dir;
    testing::ods_write(dir / "BESAR.ODS", sample_book());
    testing::xlsx_write(dir / "BESAR.XLSX", sample_book());
    for (const char* name : {"BESAR.ODS", "BESAR.XLSX"}) {
        auto read = sheet_read((dir / name).string(), "");
        ASSERT_TRUE(read) << name << ": " << read.error().text();
        EXPECT_EQ(read->rows, kSampleRows) << name;
    }
}

TEST(SheetColumnType, GuessesFromTheDataCells) {
    struct Case {
        const char* name;
        std::vector<std::string> cells;  // the data cells below a header
        const char* type;
    };
    const std::vector<Case> cases = {
        {"comma decimals and spaces", {"1,5", " 2 ", "3"}, "number"},
        {"words nan and inf", {"nan", "INF", "-infinity"}, "number"},
        {"exponent", {"1e5", "2.5E-3"}, "number"},
        {"two points is no number", {"1.2.3"}, "text"},
        {"short words", {"Ya", "Tidak"}, "text"},
        {"81 characters", {"Ya", std::string(81, 'x')}, "richtext"},
        {"80 characters", {std::string(80, 'x')}, "text"},
        {"bold tag", {"<b>tebal</b>"}, "richtext"},
        {"line feed", {"baris\nkedua"}, "richtext"},
        {"no data cell", {"", "  "}, "richtext"},
        {"markup around a number", {"<p>12</p>"}, "number"},
    };
    for (const auto& c : cases) {
        std::vector<std::vector<std::string>> rows = {{"Kolom"}};
        for (const auto& v : c.cells) rows.push_back({v});
        rows.push_back({});  // a short row counts as an empty cell
        EXPECT_EQ(sheet_column_type(rows, 0), c.type) << c.name;
    }
    EXPECT_EQ(sheet_column_type({{"Kolom"}}, 0), "richtext");
}

}  // namespace
}  // namespace tk
