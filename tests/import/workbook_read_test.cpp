// Workbooks as the table reader sees them: every kind yields the same rows
// for the same sheet (its used rectangle, cells as texts), and damaged or
// foreign files fail with a message that names the file and the fault.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "import/sheet_read.h"
#include "import/workbook.h"
#include "import/zip_archive.h"
#include "support/build_paths.h"
#include "support/fake_web.h"
#include "support/table_files.h"
#include "support/temp_dir.h"
#include "support/xls_files.h"

namespace tk {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using Members = std::vector<std::pair<std::string, std::string>>;
using testing::cell_bool;
using testing::cell_num;
using testing::cell_text;
using testing::FixtureSheet;

// Values start at C4; row 5 leaves a gap, so the rectangle pads with "".
std::vector<FixtureSheet> sample_book() {
    // Cells are given as zero-based row and column, so (3, 2) is C4. The used rectangle runs from
    // row 3 to row 6 and from column 2 to column 5, four by four; row 5 has no cell at all. The
    // blanks around "  Nepenthes gracilis " check that texts are trimmed, and 3.0 checks that a
    // whole number loses its fraction.
    return {{"Daftar jenis",
             {cell_text(3, 2, "Nama ilmiah"), cell_text(3, 3, "Famili"), cell_text(3, 4, "Tinggi"),
              cell_text(4, 2, "  Nepenthes gracilis "), cell_text(4, 3, "Nepenthaceae"), cell_num(4, 4, 12.5),
              cell_text(6, 2, "Rafflesia arnoldii"), cell_num(6, 4, 3.0), cell_text(6, 5, "ada")}},
            {"Kedua", {cell_text(0, 0, "Lain"), cell_bool(1, 0, true)}}};
}

// This is the first sheet of sample_book as rows, with the empty rows and columns before C4
// dropped. The fourth column exists because of the single cell "ada" at (6, 5), so the three rows
// above it end in "". CapitalExtensionsGoThroughTheTrialOrder compares against it too, so it and
// sample_book have to change together.
const Rows kSampleRows = {{"Nama ilmiah", "Famili", "Tinggi", ""},
                          {"Nepenthes gracilis", "Nepenthaceae", "12.5", ""},
                          {"", "", "", ""},
                          {"Rafflesia arnoldii", "", "3", "ada"}};

TEST(WorkbookRead, EveryKindGivesTheSameTable) {
    testing::TempDir dir;
    const auto book = sample_book();
    // These three kinds are written directly by the fixture writers; the XLS is converted from the
    // first of them, so files[0] has to be written before the conversion runs.
    std::vector<std::filesystem::path> files = {dir / "a.xlsx", dir / "a.ods", dir / "a.xlsb"};
    testing::xlsx_write(files[0], book);
    testing::ods_write(files[1], book);
    testing::xlsb_write(files[2], book);
    // Without a converted file the test is marked as failed but goes on, since ADD_FAILURE does
    // not return. The other three kinds are still compared, so a machine lacking soffice still
    // reports on those.
    if (auto xls = testing::libreoffice_convert(files[0], "xls", dir / "lo")) files.push_back(*xls);
    else ADD_FAILURE() << "LibreOffice (soffice) is needed to make the XLS fixture";

    for (const auto& f : files) {
        // An empty sheet name asks for the first sheet. The result carries the names of all sheets
        // in workbook order, the name of the sheet that was read, and its rows. ASSERT_TRUE leaves
        // the test on a failed reading, which it must do before the result is dereferenced.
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
        // An unknown sheet name is not an error: the reading succeeds and says in its sheet field
        // which sheet it took. A caller that needs the very sheet it asked for has to compare that
        // field.
        ASSERT_TRUE(other_case);
        EXPECT_EQ(other_case->sheet, "Daftar jenis") << f;
    }
}

TEST(WorkbookRead, CellValuesBecomeTheirTexts) {
    testing::TempDir dir;
    // One column holds one value per row, so a wrong text points at its row. Serial 45292 is
    // 2024-01-01, and its half day gives 12:00:00. 0.75 of a day is 18:00:00. The duration is
    // 918610 seconds over 86400, which is 255 hours, 10 minutes and 10 seconds. Negative zero has
    // to lose its sign, and 2.5e20 has to be spelled out without an exponent.
    std::vector<FixtureSheet> book = {{"S",
                                       {cell_text(0, 0, "h"), cell_num(1, 0, 12.0), cell_num(2, 0, 12.5),
                                        cell_bool(3, 0, true), testing::cell_date(4, 0, 45292),
                                        testing::cell_date(5, 0, 45292.5), cell_num(6, 0, -0.0),
                                        cell_num(7, 0, 2.5e20), cell_num(8, 0, 0.1), cell_num(9, 0, 45292),
                                        testing::cell_time(10, 0, 0.75), testing::cell_duration(11, 0, 10.632060185185185)}}};
    // A date is a date in every format; the same serial without a date
    // format stays a number; a duration passes a day.
    const Rows texts = {{"h"}, {"12"}, {"12.5"}, {"true"}, {"2024-01-01"}, {"2024-01-01T12:00:00"}, {"0"},
                        {"250000000000000000000"}, {"0.1"}, {"45292"}, {"18:00:00"},
                        {"255:10:10"}};
    // The same cells go through three writers and are held to one list of texts, so a difference
    // in how one format stores a boolean, date or duration shows as a mismatch under that file's
    // name.
    testing::xlsx_write(dir / "v.xlsx", book);
    testing::xlsb_write(dir / "v.xlsb", book);
    testing::ods_write(dir / "v.ods", book);
    for (const char* name : {"v.xlsx", "v.xlsb", "v.ods"}) {
        auto sheet = sheet_read((dir / name).string(), "");
        ASSERT_TRUE(sheet) << name << ": " << sheet.error().text();
        EXPECT_EQ(sheet->rows, texts) << name;
    }
}

// One workbook saved by LibreOffice as XLS, XLSX and ODS (the source is
// same-book.fods beside them), and the same values written as XLSB, which
// LibreOffice cannot save: formula results, booleans, dates, date-times and
// times read alike from all four.
TEST(WorkbookRead, OneWorkbookInEveryFormatReadsAlike) {
    // The last column repeats the serials of the date column without a date format: 45047 is the
    // day shown as 2023-05-01, yet has to stay a number. The empty "Jam" in the last row is
    // padding inside the rectangle, since "Angka" after it has a value.
    const Rows want = {{"Nama ilmiah", "Jumlah", "Ada", "Tanggal", "Waktu", "Jam", "Angka"},
                       {"Ficus", "12.5", "true", "2023-05-01", "2023-05-01T14:30:00", "14:30:00", "45047"},
                       {"Ficus benjamina", "25", "false", "2023-05-02", "1999-12-31T23:59:59", "", "45047.25"}};
    const auto fixtures = testing::source_dir() / "tests" / "import" / "fixtures";
    for (const std::string name : {"same-book.xls", "same-book.xlsx", "same-book.ods"}) {
        auto sheet = sheet_read((fixtures / name).string(), "");
        ASSERT_TRUE(sheet) << name << ": " << sheet.error().text();
        EXPECT_EQ(sheet->sheets, std::vector<std::string>{"Data"}) << name;
        // The expectation is copied for each file because one cell of it differs for XLS. The test
        // on ".xls" does not catch "same-book.xlsx", whose last four characters are "xlsx".
        Rows expected = want;
        // LibreOffice stores no result for a text formula in XLS (it
        // recomputes on opening) but a zero; Excel's form, with the text,
        // is read in XlsBiff.FormulaResultsAndBooleansAsExcelStoresThem.
        if (name.ends_with(".xls")) expected[2][0] = "0";
        EXPECT_EQ(sheet->rows, expected) << name;
    }

    testing::TempDir dir;
    // The header cells are taken from the expected rows themselves, while the data cells are typed
    // as numbers, booleans and serials. That way the texts in want have to be produced by the
    // reader and are not just handed back.
    std::vector<testing::FixtureCell> cells;
    for (uint32_t c = 0; c < want[0].size(); ++c) cells.push_back(cell_text(0, c, want[0][c]));
    // The serials are the expected texts worked backwards: 14.5 / 24 is 14:30:00 as a part of a
    // day, and 36525 is 1999-12-31, to which 86399 / 86400 adds 23:59:59. Such fractions are not
    // exact in a double, so the reader has to arrive at the whole second and not one below it. The
    // empty text at (2, 5) has to read the same as no value.
    cells.insert(cells.end(), {cell_text(1, 0, "Ficus"), cell_num(1, 1, 12.5), cell_bool(1, 2, true),
                               testing::cell_date(1, 3, 45047), testing::cell_date(1, 4, 45047 + 14.5 / 24),
                               testing::cell_time(1, 5, 14.5 / 24), cell_num(1, 6, 45047),
                               cell_text(2, 0, "Ficus benjamina"), cell_num(2, 1, 25), cell_bool(2, 2, false),
                               testing::cell_date(2, 3, 45048), testing::cell_date(2, 4, 36525 + 86399.0 / 86400),
                               cell_text(2, 5, ""), cell_num(2, 6, 45047.25)});
    testing::xlsb_write(dir / "same-book.xlsb", {{"Data", cells}});
    auto xlsb = sheet_read((dir / "same-book.xlsb").string(), "");
    ASSERT_TRUE(xlsb) << xlsb.error().text();
    EXPECT_EQ(xlsb->rows, want);
}

// Durations, times of day, a line break and a text formula as LibreOffice
// saves them in XLS, XLSX and ODS (the source is durations.fods beside
// them): a duration counts hours past a day and keeps what it holds of a
// second.
TEST(WorkbookRead, DurationsReadAsDurationsInEveryFormat) {
    // "36:00:00" is one and a half days and has to stay in hours, while "05:45:00" and "23:59:59"
    // are times of day in the same table. The fractions ".5" and ".25" are kept without trailing
    // zeros, and the line break in "Catatan" comes back as a single line feed.
    const Rows want = {{"Rekaman", "Lama", "Jeda", "Mulai", "Catatan"},
                       {"Kicau pagi", "255:10:10", "00:00:01.5", "05:45:00", "baris satu\nbaris dua"},
                       {"Dengung", "36:00:00", "01:02:03.25", "23:59:59", "Dengung senja"}};
    const auto fixtures = testing::source_dir() / "tests" / "import" / "fixtures";
    for (const std::string name : {"durations.xls", "durations.xlsx", "durations.ods"}) {
        auto sheet = sheet_read((fixtures / name).string(), "");
        ASSERT_TRUE(sheet) << name << ": " << sheet.error().text();
        Rows expected = want;
        // LibreOffice keeps a zero, not the text, as a text formula's result
        // in XLS (Excel's string record is read in XlsBiff).
        if (name.ends_with(".xls")) expected[2][4] = "0";
        EXPECT_EQ(sheet->rows, expected) << name;
    }
}

// What other writers put in an XLSX package: Excel's _xHHHH_ escapes (the
// CR of a line break among them), line breaks as CR LF, a shared-text part
// whose name differs in case from its link, and shared-text cells left
// without a number.
TEST(WorkbookRead, XlsxTextsAsOtherWritersKeepThem) {
    const std::string book =
        "<workbook xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
        "<sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    const std::string rels =
        "<Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"worksheets/Sheet1.xml\"/>"
        "<Relationship Id=\"rId2\" Type=\"x/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>";
    // Cells refer to these items by position, from 0. Item 1 joins an escaped CR to a real LF,
    // which must give one line break. In item 2 "_x005F_" stands for an underscore, and the result
    // must not be decoded again, so "_x000D_" survives as text. Item 3 spreads over two runs, has
    // a surrogate pair that must become one character, and uses hex digits in both letter cases.
    // Item 4 has escapes of the wrong length or with letters that are not hex, which stay as
    // written.
    const std::string shared =
        "<sst><si><t>Nama ilmiah</t></si><si><t>baris satu_x000D_\nbaris dua</t></si>"
        "<si><t>_x005F_x000D_ tetap</t></si><si><r><t>daun _xD83C__xDF3F_</t></r><r><t> _x00e9_t_x00E9_</t></r></si>"
        "<si><t>_x12_ dan _xZZZZ_ bukan kode</t></si></sst>";
    // B1 and C1 claim a shared text but give no number, so they hold no value. C1 therefore does
    // not widen the table: the expected rows have two columns, and B1 is there because of the
    // cells below it. In B2 a CR LF pair and a lone CR each become one line feed, as XML line-end
    // handling asks.
    const std::string sheet =
        "<worksheet><sheetData>"
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v></v></c><c r=\"C1\" t=\"s\"><v/></c></row>"
        "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>1</v></c><c r=\"B2\" t=\"inlineStr\"><is><t>a\r\nb\rc</t></is></c></row>"
        "<row r=\"3\"><c r=\"A3\" t=\"s\"><v>2</v></c><c r=\"B3\" t=\"str\"><v>tab_x0009_di tengah</v></c></row>"
        "<row r=\"4\"><c r=\"A4\" t=\"s\"><v>3</v></c><c r=\"B4\" t=\"s\"><v>4</v></c></row>"
        "</sheetData></worksheet>";
    testing::TempDir dir;
    // The workbook part and the sheet part also differ in case from the names used to find them:
    // "xl/Workbook.xml" beside "xl/_rels/workbook.xml.rels", and "sheet1.xml" for the target
    // "Sheet1.xml". Targets are resolved relative to "xl/".
    testing::zip_write(dir / "lain.xlsx", {{"xl/Workbook.xml", book},
                                           {"xl/_rels/workbook.xml.rels", rels},
                                           {"xl/worksheets/sheet1.xml", sheet},
                                           {"xl/SharedStrings.xml", shared}});
    auto read = sheet_read((dir / "lain.xlsx").string(), "");
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(read->rows, (Rows{{"Nama ilmiah", ""},
                                {"baris satu\nbaris dua", "a\nb\nc"},
                                {"_x000D_ tetap", "tab\tdi tengah"},
                                {"daun \U0001F33F \u00e9t\u00e9", "_x12_ dan _xZZZZ_ bukan kode"}}));
}

// A book a password keeps closed reads as such in every format, not as a
// damaged file: the compound file of an encrypted XLSX or XLSB (also under
// another extension), an XLS with its password record, an ODS whose
// manifest says content.xml is encrypted.
TEST(WorkbookRead, PasswordProtectedBooksSaySo) {
    testing::TempDir dir;
    // Each of the four files has the same two streams, and each stream is one byte repeated. The
    // message must come out the same for .xlsx, .xlsb, .xls and a name without an extension, so
    // the kind of container has to count for more than what the file is called.
    for (const char* name : {"sandi.xlsx", "sandi.xlsb", "sandi-xlsx.xls", "sandi-tanpa-ekstensi"})
        testing::xls::compound_write(dir / name, {{"EncryptionInfo", std::string(40, '\x04')},
                                                  {"EncryptedPackage", std::string(64, '\x5A')}});
    testing::xls::Book locked;
    locked.password = true;
    locked.sheets = {{"Data", testing::xls::label(0, 0, "rahasia", true)}};
    testing::xls::write(dir / "sandi.xls", locked);
    // The content.xml here is not XML. A reader that parsed it before looking at the manifest
    // would report a broken part, so the password message shows that the manifest entry with its
    // encryption-data is taken into account first.
    testing::zip_write(
        dir / "sandi.ods",
        {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
         {"META-INF/manifest.xml",
          "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
          "<manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>"
          "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\">"
          "<manifest:encryption-data manifest:checksum-type=\"SHA1/1K\" manifest:checksum=\"AAAA\">"
          "<manifest:algorithm manifest:algorithm-name=\"Blowfish CFB\" manifest:initialisation-vector=\"AAAA\"/>"
          "</manifest:encryption-data></manifest:file-entry></manifest:manifest>"},
         {"content.xml", std::string("\x8f\x12\xee\x01 bukan xml", 14)}});
    // The whole message is compared, path included, so these six files share one wording. Any
    // change to it, even in the advice at its end, has to be made here too.
    for (const char* name : {"sandi.xlsx", "sandi.xlsb", "sandi-xlsx.xls", "sandi-tanpa-ekstensi", "sandi.xls", "sandi.ods"}) {
        const std::string path = (dir / name).string();
        auto read = sheet_read(path, "");
        ASSERT_FALSE(read) << name;
        EXPECT_EQ(read.error().text(), "Gagal membuka " + path +
                                           ": berkas dilindungi kata sandi; buka di program lembar kerja, simpan "
                                           "tanpa kata sandi, lalu impor lagi")
            << name;
    }
}

TEST(NumberFormatShape, TellsDatesTimesAndNumbersApart) {
    struct Case {
        uint32_t id;
        const char* code;
        SerialShape shape;
    };
    // Ids below 164 belong to built-in formats and are judged by number, which is why their code
    // is empty; from 164 on the format code decides. Letters count only where they are date or
    // time letters: the "d" in [Red], the "H" in the quoted "Hari", the locale tag [$-421] and the
    // "E" of an exponent must not make a date. "mm" means minutes beside "ss" but months beside
    // "yyyy", and brackets around h or m turn a time into a duration.
    const std::vector<Case> cases = {
        {14, "", SerialShape::date},          {22, "", SerialShape::datetime},
        {21, "", SerialShape::time},          {0, "", SerialShape::number},
        {2, "", SerialShape::number},         {164, "General", SerialShape::number},
        {164, "0.00", SerialShape::number},   {164, "0.00E+00", SerialShape::number},
        {164, "dd/mm/yyyy", SerialShape::date}, {164, "yyyy\\-mm\\-dd", SerialShape::date},
        {164, "mmm yy", SerialShape::date},     {164, "[$-421]d mmmm yyyy", SerialShape::date},
        {164, "hh:mm:ss AM/PM", SerialShape::time}, {164, "[h]:mm", SerialShape::duration},
        {164, "[mm]:ss", SerialShape::duration}, {164, "[hh]:mm:ss.00", SerialShape::duration},
        {164, "mm:ss", SerialShape::time},      {164, "yyyy-mm-dd hh:mm", SerialShape::datetime},
        {164, "\"Hari\" 0", SerialShape::number},  {164, "[Red]0.0;[Blue]-0.0", SerialShape::number},
        {164, "\"TRUE\";\"TRUE\";\"FALSE\"", SerialShape::boolean},
    };
    for (const auto& c : cases) EXPECT_EQ(number_format_shape(c.id, c.code), c.shape) << c.id << " " << c.code;

    struct Text {
        double serial;
        SerialShape shape;
        bool epoch_1904;
        const char* text;
    };
    // In the 1900 system serial 60 is a 29 February that never was, so 59 is 28 February and 61 is
    // 1 March, and serials on the two sides of it need different offsets. With the 1904 epoch day
    // 0 is 1904-01-01. A negative serial has no date and falls back to its number, "-1", whereas a
    // negative duration keeps its sign in front of the hours.
    const std::vector<Text> texts = {
        {45047, SerialShape::date, false, "2023-05-01"},
        {45047.604166666664, SerialShape::datetime, false, "2023-05-01T14:30:00"},
        {45047.25, SerialShape::date, false, "2023-05-01T06:00:00"},  // a time of day is kept
        {0.5, SerialShape::time, false, "12:00:00"},
        {1, SerialShape::date, false, "1900-01-01"},
        {59, SerialShape::date, false, "1900-02-28"},
        {61, SerialShape::date, false, "1900-03-01"},
        {0, SerialShape::date, true, "1904-01-01"},
        {-1, SerialShape::date, false, "-1"},
        {1, SerialShape::boolean, false, "true"},
        {12.5, SerialShape::number, false, "12.5"},
        {10.632060185185185, SerialShape::duration, false, "255:10:10"},
        {1.5 / 86400, SerialShape::duration, false, "00:00:01.5"},
        {-0.5, SerialShape::duration, false, "-12:00:00"},
    };
    for (const auto& t : texts)
        EXPECT_EQ(cell_serial_text(t.serial, t.shape, t.epoch_1904), t.text) << t.serial;
    // ODS stores times as ISO 8601 durations. Days are folded into hours, so "P1DT2H" is 24 + 2 =
    // 26 hours, and hours are not wrapped at 24. A leading minus is carried over. Input that does
    // not parse, such as "PT" without any amount or "PT1X" with an unknown unit, is returned
    // unchanged and not as an error or an empty text.
    EXPECT_EQ(ods_time_text("PT14H30M00S"), "14:30:00");
    EXPECT_EQ(ods_time_text("PT36H00M00.4S"), "36:00:00.4");
    EXPECT_EQ(ods_time_text("PT255H10M10S"), "255:10:10");
    EXPECT_EQ(ods_time_text("P1DT2H"), "26:00:00");
    EXPECT_EQ(ods_time_text("-PT1H30M"), "-01:30:00");
    EXPECT_EQ(ods_time_text("PT"), "PT");
    EXPECT_EQ(ods_time_text("PT1X"), "PT1X");
}

TEST(WorkbookRead, HandWrittenPartsErrorsAndInlineTexts) {
    // Error cells hold a place but no text; inline and formula texts are
    // trimmed; formatted cells without a value do not widen the table.
    testing::TempDir dir;
    // The rectangle comes out as B2 to C3: F2 has a style but no value, so it adds no column. The
    // formula in B3 is not evaluated; its stored result "x " is used and trimmed. The t="d" cell
    // already holds an ISO text, which passes through as it is.
    testing::xlsx_write_sheet_data(
        dir / "h.xlsx",
        "<row r=\"2\"><c r=\"B2\" t=\"inlineStr\"><is><t> a </t></is></c><c r=\"C2\" t=\"e\"><v>#N/A</v></c>"
        "<c r=\"F2\" s=\"1\"/></row>"
        "<row r=\"3\"><c r=\"B3\" t=\"str\"><f>A1</f><v>x </v></c><c r=\"C3\" t=\"d\"><v>2024-01-01T00:00:00</v></c></row>");
    auto read = sheet_read((dir / "h.xlsx").string(), "");
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(read->rows, (Rows{{"a", ""}, {"x", "2024-01-01T00:00:00"}}));
}

// content.xml is pulled, not built into a tree: the text of a cell is its
// paragraphs as written (the space between two styled words included),
// comments and other sheets are no part of it, repeats spread out, and a
// part cut short is refused whole.
TEST(WorkbookRead, OdsCellsAreReadAsTheirMarkupSays) {
    testing::TempDir dir;
    // The prefixes are bound to the short names "o", "t" and "x" and not to the official
    // OpenDocument namespaces, so these fixtures read only if elements are matched by their
    // written names.
    auto content = [](const std::string& tables) {
        return "<?xml version=\"1.0\"?><office:document-content xmlns:office=\"o\" xmlns:table=\"t\" "
               "xmlns:text=\"x\"><office:body><office:spreadsheet>" +
               tables + "</office:spreadsheet></office:body></office:document-content>";
    };
    const std::string first =
        "<table:table table:name=\"Lain\"><table:table-row><table:table-cell office:value-type=\"string\">"
        "<text:p>bukan ini</text:p></table:table-cell></table:table-row></table:table>";
    // The first data cell works out as "a", three spaces from text:c="3", "b", a tab and "c", then
    // a line feed for the second paragraph, "<dua>", another line feed and "A" from &#x41;; the
    // annotation adds nothing. The number comes from office:value, so "2.50" gives "2.5" and the
    // displayed "2,5" is ignored. A covered cell holds a place with no text, which keeps the
    // number in the third column.
    const std::string wanted =
        "<table:table table:name=\"Jenis\"><table:table-column table:number-columns-repeated=\"3\"/>"
        "<table:table-header-rows><table:table-row>"
        "<table:table-cell office:value-type=\"string\"><text:p><text:span>Nama</text:span> "
        "<text:span>ilmiah</text:span></text:p></table:table-cell>"
        "<table:covered-table-cell/>"
        "<table:table-cell office:value-type=\"float\" office:value=\"2.50\"><text:p>2,5</text:p></table:table-cell>"
        "</table:table-row></table:table-header-rows>"
        "<table:table-row table:number-rows-repeated=\"2\">"
        "<table:table-cell table:number-columns-repeated=\"2\" office:value-type=\"string\"><text:p>a<text:s "
        "text:c=\"3\"/>b<text:tab/>c</text:p><text:p>&lt;dua&gt;<text:line-break/>&#x41;<office:annotation>"
        "<text:p>catatan</text:p></office:annotation></text:p></table:table-cell>"
        "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"true\"/>"
        "</table:table-row>"
        "<table:table-row table:number-rows-repeated=\"5\"><table:table-cell/></table:table-row>"
        "<table:table-row><table:table-cell table:number-columns-repeated=\"2\"/>"
        "<table:table-cell office:value-type=\"date\" office:date-value=\"2024-05-01\"/></table:table-row>"
        "</table:table>";
    testing::zip_write(dir / "tarik.ods", {{"content.xml", content(first + wanted)}});
    // Asking for the second table shows that the text of the first one is skipped while its name
    // is still listed.
    auto read = sheet_read((dir / "tarik.ods").string(), "Jenis");
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(read->sheets, (std::vector<std::string>{"Lain", "Jenis"}));
    const std::string cell = "a   b\tc\n<dua>\nA";
    // One header row, two repeated rows, five empty ones and the date row make nine. The five
    // empty rows are kept because a row with a value follows them; at the end of a sheet they
    // would lie outside the used rectangle. The last row starts with two valueless cells, which
    // still move the date to the third column.
    EXPECT_EQ(read->rows, (Rows{{"Nama ilmiah", "", "2.5"},
                                {cell, cell, "true"},
                                {cell, cell, "true"},
                                {"", "", ""},
                                {"", "", ""},
                                {"", "", ""},
                                {"", "", ""},
                                {"", "", ""},
                                {"", "", "2024-05-01"}}));

    // The first 300 characters end inside the table, so elements are still open when the input
    // stops. Only the wording that names the part is compared, not the position that the parser
    // may add.
    testing::zip_write(dir / "potong.ods", {{"content.xml", content(wanted).substr(0, 300)}});
    auto cut = sheet_read((dir / "potong.ods").string(), "");
    ASSERT_FALSE(cut);
    EXPECT_NE(cut.error().text().find("bagian \"content.xml\" bukan XML yang sah"), std::string::npos)
        << cut.error().text();
}

// Whole hand-written parts: an XLSX whose one sheet "A" and shared texts
// are these documents, or an ODS whose content.xml is this one.
std::string xlsx_of_parts(const std::filesystem::path& file, const std::string& sheet, const std::string& shared) {
    // The helpers write their file when called and return its path, so a table of cases can hold
    // finished files. Every file of such a table exists before its loop reads the first one, which
    // is why each case needs a file name of its own; a repeated name would leave the last content
    // for both.
    testing::zip_write(
        file, {{"xl/workbook.xml", "<workbook><sheets><sheet name=\"A\" id=\"r1\"/></sheets></workbook>"},
               {"xl/_rels/workbook.xml.rels",
                "<Relationships><Relationship Id=\"r1\" Type=\"x/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                "<Relationship Id=\"r2\" Type=\"x/sharedStrings\" Target=\"sharedStrings.xml\"/>"
                "</Relationships>"},
               {"xl/worksheets/sheet1.xml", sheet},
               {"xl/sharedStrings.xml", shared}});
    return file.string();
}
std::string ods_of_content(const std::filesystem::path& file, const std::string& content) {
    testing::zip_write(file, {{"content.xml", content}});
    return file.string();
}
// The prolog goes in front of the root with nothing before it, because an XML declaration is
// allowed only at the very start of a document. It carries either an encoding declaration or a
// document type.
std::string sheet_doc(const std::string& rows, const std::string& prolog = "") {
    return prolog + "<worksheet><sheetData>" + rows + "</sheetData></worksheet>";
}
std::string shared_doc(const std::string& items, const std::string& prolog = "") {
    return prolog + "<sst>" + items + "</sst>";
}
// The cells land in the single row of a single table "A". This wrapper stands on one line, and
// PartsThatDeclareEntitiesOrBreakAreRefusedByName expects a fault at an exact column behind it, so
// any change to its length moves that number.
std::string ods_doc(const std::string& cells, const std::string& prolog = "") {
    return prolog +
           "<office:document-content xmlns:office=\"o\" xmlns:table=\"t\" xmlns:text=\"x\"><office:body>"
           "<office:spreadsheet><table:table table:name=\"A\"><table:table-row>" +
           cells + "</table:table-row></table:table></office:spreadsheet></office:body></office:document-content>";
}

// Parts are read in the encoding they declare, and CDATA is text as it
// stands, markup and references included.
TEST(WorkbookRead, PartsReadInTheirDeclaredEncodingWithCdataAsWritten) {
    testing::TempDir dir;
    const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";
    // This part has no declaration and holds UTF-8 bytes, while the sheet it is paired with in the
    // first case declares ISO-8859-1. The encoding therefore has to be settled for each part and
    // not once for the workbook.
    const std::string shared = shared_doc("<si><t>M\xC3\xBCller</t></si>");
    const std::string cells =
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Caf\xE9 \xB5m</t></is></c><c r=\"B1\" "
        "t=\"s\"><v>0</v></c></row>";
    struct Case {
        const char* what;
        std::string file;
        Rows rows;
    };
    // In the ISO-8859-1 parts \xE9, \xB5 and \xC0 are single bytes and would be invalid as UTF-8,
    // so a reader that ignored the declaration could not pass. In the CDATA cases "&amp;" and
    // "&#252;" have to stay as typed, and a CDATA section has to join the plain text on both sides
    // of it: "x ", "&#252; " and "y" make one cell.
    const std::vector<Case> cases = {
        {"a sheet in ISO-8859-1",
         xlsx_of_parts(dir / "lembar.xlsx", sheet_doc(cells, latin1), shared),
         {{"Caf\u00e9 \u00b5m", "M\u00fcller"}}},
        {"shared texts in ISO-8859-1",
         xlsx_of_parts(dir / "teks.xlsx",
                       sheet_doc("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>"),
                       shared_doc("<si><t>Caf\xE9</t></si><si><r><t>\xC0</t></r><r><t>b</t></r></si>", latin1)),
         {{"Caf\u00e9", "\u00c0b"}}},
        {"content.xml in ISO-8859-1",
         ods_of_content(
             dir / "isi.ods",
             ods_doc("<table:table-cell office:value-type=\"string\"><text:p>Caf\xE9</text:p></table:table-cell>",
                     latin1)),
         {{"Caf\u00e9"}}},
        {"CDATA in a sheet and its shared texts",
         xlsx_of_parts(
             dir / "cdata.xlsx",
             sheet_doc("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t><![CDATA[<i>Ficus</i> &amp; co]]></t></is>"
                       "</c><c r=\"B1\" t=\"s\"><v>0</v></c><c r=\"C1\" t=\"str\"><v><![CDATA[a<b]]></v></c></row>"),
             shared_doc("<si><t>x <![CDATA[&#252; ]]>y</t></si>")),
         {{"<i>Ficus</i> &amp; co", "x &#252; y", "a<b"}}},
        {"CDATA in content.xml",
         ods_of_content(dir / "cdata.ods",
                        ods_doc("<table:table-cell office:value-type=\"string\"><text:p>a <![CDATA[<b>&lt;]]></text:p>"
                                "</table:table-cell>")),
         {{"a <b>&lt;"}}},
    };
    for (const auto& c : cases) {
        auto read = sheet_read(c.file, "");
        ASSERT_TRUE(read) << c.what << ": " << read.error().text();
        EXPECT_EQ(read->rows, c.rows) << c.what;
    }
}

// A part that declares entities is refused before any is expanded, so an
// entity cannot read a file or reach the network, and a broken part is
// refused by its name and the place of its fault.
TEST(WorkbookRead, PartsThatDeclareEntitiesOrBreakAreRefusedByName) {
    testing::TempDir dir;
    testing::FakeWeb web;
    // The server is ready to answer for this DTD, so a fetch would succeed and leave both a
    // recorded request and the words "dari jauh" to be found. The checks below look for exactly
    // these two traces.
    web.on("/luar.dtd", {200, "<!ENTITY luar \"dari jauh\">", "application/xml-dtd"});
    // The content is in capitals on purpose of the check below: the search for "RAHASIA" is case
    // sensitive, so the file name and the entity name "rahasia", which may appear in a message, do
    // not set it off.
    testing::write_file(dir / "rahasia.txt", "KATA-SANDI-RAHASIA");
    const std::string sheet = sheet_doc("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>");
    const std::string shared = shared_doc("<si><t>Ficus</t></si>");
    // Entity b would expand to five times ten letters. The cell refers to b, but the message has
    // to name a, the first one declared, which fits a refusal at the declaration and not at the
    // use.
    const std::string internal = "<!DOCTYPE worksheet [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>";
    const std::string from_file =
        fmt::format("<!DOCTYPE sst [<!ENTITY rahasia SYSTEM \"file://{}\">]>", (dir / "rahasia.txt").string());
    // This one is a parameter entity, declared with a percent sign and used inside the document
    // type itself. The message gives its name without the percent sign.
    const std::string from_web =
        fmt::format("<!DOCTYPE office:document-content [<!ENTITY % luar SYSTEM \"{}/luar.dtd\"> %luar;]>", web.base());
    const std::string declared = "bukan XML yang sah: dokumen mendeklarasikan entitas sendiri (<!ENTITY ";
    struct Case {
        const char* what;
        std::string file;
        std::string cause;  // after "Gagal membaca lembar "A" dari {}" or "Gagal membuka {}"
    };
    const std::vector<Case> cases = {
        {"entities in a sheet",
         xlsx_of_parts(dir / "dalam.xlsx",
                       sheet_doc("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&b;</t></is></c></row>", internal),
                       shared),
         "bagian \"xl/worksheets/sheet1.xml\" " + declared + "a>)"},
        {"a file as a shared text",
         xlsx_of_parts(dir / "berkas.xlsx", sheet, shared_doc("<si><t>&rahasia;</t></si>", from_file)),
         "bagian \"xl/sharedStrings.xml\" " + declared + "rahasia>)"},
        {"a DTD from the network in content.xml", ods_of_content(dir / "jauh.ods", ods_doc("", from_web)),
         "bagian \"content.xml\" " + declared + "luar>)"},
        {"a tag closed out of turn",
         xlsx_of_parts(dir / "rusak.xlsx",
                       "<worksheet><sheetData>\n<row r=\"1\"><c r=\"A1\"><v>1</c></row></sheetData></worksheet>",
                       shared),
         "bagian \"xl/worksheets/sheet1.xml\" bukan XML yang sah: XML tidak valid pada baris 2 kolom 26: tag penutup "
         "</c> "
         "tidak cocok dengan tag pembuka <v>"},
        {"an undeclared entity in a shared text",
         xlsx_of_parts(dir / "entitas.xlsx", sheet, shared_doc("<si><t>&bogus;</t></si>")),
         "bagian \"xl/sharedStrings.xml\" bukan XML yang sah: XML tidak valid pada baris 1 kolom 13: entitas &bogus; "
         "tidak dikenal"},
        {"a broken content.xml",
         ods_of_content(dir / "rusak.ods", ods_doc("<table:table-cell><text:p>a</table:table-cell>")),
         "bagian \"content.xml\" bukan XML yang sah: XML tidak valid pada baris 1 kolom 179: tag penutup "
         "</table:table-cell> tidak cocok dengan tag pembuka <text:p>"},
    };
    for (const auto& c : cases) {
        auto read = sheet_read(c.file, "");
        ASSERT_FALSE(read) << c.what;
        const std::string text = read.error().text();
        // The leading ": " ties the cause to the end of the general message about the file or the
        // sheet, so the cases need not repeat which of the two openings applies.
        EXPECT_NE(text.find(": " + c.cause), std::string::npos) << c.what << ": " << text;
        EXPECT_EQ(text.find("RAHASIA"), std::string::npos) << c.what;
        EXPECT_EQ(text.find("dari jauh"), std::string::npos) << c.what;
    }

    // A document type that only names a DTD elsewhere is read without it.
    auto named = sheet_read(
        xlsx_of_parts(dir / "dtd.xlsx", fmt::format("<!DOCTYPE worksheet SYSTEM \"{}/luar.dtd\">", web.base()) + sheet,
                      shared),
        "");
    ASSERT_TRUE(named) << named.error().text();
    EXPECT_EQ(named->rows, (Rows{{"Ficus"}}));
    // This has to stay after the last reading: it covers the refused documents as well as the
    // accepted one, whose document type points at the same server.
    EXPECT_TRUE(web.requests().empty());
}

TEST(WorkbookRead, DamagedAndForeignFilesFailWithTheirCause) {
    testing::TempDir dir;
    testing::write_file(dir / "bukan.xlsx", "ini teks biasa");
    testing::write_file(dir / "bukan.xls", "ini teks biasa");
    testing::write_file(dir / "tanpa-ekstensi", "ini teks biasa");
    testing::zip_write(dir / "kosong.ods", {{"mimetype", "x"}});
    testing::zip_write(dir / "rusak.xlsx", {{"xl/workbook.xml", "<workbook><sheets>"}});
    testing::zip_write(dir / "nolsheet.xlsx", {{"xl/workbook.xml", "<workbook><sheets/></workbook>"}});
    // The sheet is listed under the relationship id "x", but the package has no relationships
    // part, so there is no path to follow. The message counts sheets from 1.
    testing::zip_write(dir / "hilang.xlsx", {{"xl/workbook.xml", "<workbook><sheets><sheet name=\"A\" r:id=\"x\"/></sheets></workbook>"}});
    testing::zip_write(dir / "potong.xlsb",
                       {{"xl/workbook.bin", std::string("\x9C\x01\x7F", 3)}});  // claims 127 bytes, has 1
    // Two small cells at opposite corners span 1048576 × 16384, about 17 thousand million places.
    // The refusal has to come from the measured rectangle, before any row is padded to that width.
    testing::zip_write(dir / "sel-jauh.xlsx",
                       {{"xl/workbook.xml", "<workbook><sheets><sheet name=\"A\" id=\"r1\"/></sheets></workbook>"},
                        {"xl/_rels/workbook.xml.rels", "<Relationships><Relationship Id=\"r1\" Target=\"s.xml\"/></Relationships>"},
                        {"xl/s.xml", "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                                     "<row r=\"1048576\"><c r=\"XFD1048576\"><v>2</v></c></row></sheetData></worksheet>"}});
    struct Case {
        const char* file;
        std::string text;  // after the path
    };
    // Each text is the beginning of the expected message, with "{}" where the path goes; what
    // follows it, such as the place of an XML fault, is left open. "tidak-ada.ods" is never
    // written, which is what its case needs.
    const std::vector<Case> cases = {
        {"bukan.xlsx", "Gagal membuka {}: bukan arsip ZIP yang sah"},
        {"bukan.xls", "Gagal membuka {}: bukan buku kerja XLS"},
        {"tanpa-ekstensi",
         "Gagal membuka {}: jenis berkas tidak dikenali: bukan tabel CSV, TSV atau TXT, dan bukan "
         "buku kerja XLS, XLSX, XLSB atau ODS"},
        {"tidak-ada.ods", "Gagal membuka {}: berkas tidak ditemukan"},
        {"kosong.ods", "Gagal membuka {}: bukan buku kerja ODS: bagian content.xml tidak ada"},
        {"rusak.xlsx", "Gagal membuka {}: bagian \"xl/workbook.xml\" bukan XML yang sah"},
        {"nolsheet.xlsx", "Berkas tidak memiliki sheet"},
        {"hilang.xlsx", "Gagal membaca lembar \"A\" dari {}: bagian sheet ke-1 tidak ditemukan"},
        {"potong.xlsb", "Gagal membuka {}: rekaman XLSB di bagian \"xl/workbook.bin\" terpotong"},
        {"sel-jauh.xlsx",
         "Gagal membaca lembar \"A\" dari {}: Lembar terlalu besar untuk dibaca: 1048576 baris × "
         "16384 kolom"},
    };
    for (const auto& c : cases) {
        std::string path = (dir / c.file).string();
        auto read = sheet_read(path, "");
        ASSERT_FALSE(read) << c.file;
        std::string want = c.text;
        // The path is known only once the temporary directory exists, so it is put in here. The
        // message about a workbook without sheets has no "{}" and is compared as it stands.
        if (auto at = want.find("{}"); at != std::string::npos) want.replace(at, 2, path);
        EXPECT_TRUE(read.error().text().starts_with(want)) << c.file << ": " << read.error().text();
    }
}

// Small files that stand for huge sheets are refused with the bound they
// pass, before the reader builds what they describe; sheets that are only
// long or hold one large cell still read.
TEST(WorkbookRead, ReaderBombsAreRefusedAndLargeButHonestSheetsRead) {
    testing::TempDir dir;
    const std::string book_xml =
        "<workbook><sheets><sheet name=\"A\" id=\"r1\"/></sheets></workbook>";
    const std::string rels =
        "<Relationships><Relationship Id=\"r1\" Target=\"worksheets/sheet1.xml\"/>"
        "<Relationship Id=\"r2\" Type=\"x/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>";
    // The shared texts are always written, so a sheet that uses none passes an empty "<sst/>".
    auto xlsx = [&](const char* name, const std::string& sheet, const std::string& strings) {
        testing::zip_write(dir / name, {{"xl/workbook.xml", book_xml}, {"xl/_rels/workbook.xml.rels", rels},
                                        {"xl/worksheets/sheet1.xml", sheet}, {"xl/sharedStrings.xml", strings}});
    };
    auto sheet_of = [](const std::string& rows) { return "<worksheet><sheetData>" + rows + "</sheetData></worksheet>"; };

    // One 1 MiB shared text used by 20,000 cells: a few KB on disk.
    std::string many;
    // Rows and cells carry no addresses, so their places follow from their order. 20,000 uses of a
    // 1 MiB text would come to almost 20 GiB, while the bound is 256 MiB; the count has to be of
    // text handed out to cells, not of text stored in the part.
    for (int r = 1; r <= 20000; ++r) many += "<row><c t=\"s\"><v>0</v></c></row>";
    xlsx("berbagi.xlsx", sheet_of(many), "<sst><si><t>" + std::string(1 << 20, 'x') + "</t></si></sst>");
    EXPECT_LT(std::filesystem::file_size(dir / "berbagi.xlsx"), 8u << 10);

    // One valued cell repeated 16,000 times across and 1,048,000 down.
    testing::zip_write(dir / "ulang.ods",
                       {{"content.xml",
                         "<office:document-content><office:body><office:spreadsheet><table:table table:name=\"A\">"
                         "<table:table-row table:number-rows-repeated=\"1048000\">"
                         "<table:table-cell table:number-columns-repeated=\"16000\" office:value-type=\"float\" "
                         "office:value=\"1\"/></table:table-row></table:table></office:spreadsheet></office:body>"
                         "</office:document-content>"}});
    // The bounds on file size check the fixtures, not the reader: they show that the refusals
    // further down cannot come from a large file. Here 1,048,000 × 16,000 is more than 16 thousand
    // million cells, against a bound of 8,000,000.
    EXPECT_LT(std::filesystem::file_size(dir / "ulang.ods"), 2048u);

    // A part is parsed as it inflates, so its size costs no memory; what one
    // reading may inflate is still bounded, and the bound is named.
    testing::zip_write_with_spaces(dir / "kembung.xlsx",
                                   {{"xl/workbook.xml", book_xml}, {"xl/_rels/workbook.xml.rels", rels}},
                                   "xl/worksheets/sheet1.xml", uint64_t{8} << 20);
    {
        auto zip = ZipArchive::open((dir / "kembung.xlsx").string());
        ASSERT_TRUE(zip);
        // The budget is handed in from outside, so its limit can be set to 1 MiB here, well under
        // the 8 MiB the part inflates to. The limit has to be set before the first piece is asked
        // for.
        auto budget = std::make_shared<ZipBudget>();
        budget->limit = uint64_t{1} << 20;
        auto pieces = zip->pieces("xl/worksheets/sheet1.xml", budget);
        ASSERT_TRUE(pieces);
        Status read;
        // An empty piece marks the end of the part and a failed one carries the reason. The
        // failure is tested first because a failed result must not be dereferenced. If the part
        // ran to its end, read would keep its initial success and the assertion after the loop
        // would fail.
        for (;;) {
            auto piece = pieces->next();
            if (!piece || piece->empty()) {
                if (!piece) read = fail(std::move(piece).error());
                break;
            }
        }
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().text(),
                  "buku kerja ini membuka lebih dari 1 MiB data saat dibaca (sampai bagian "
                  "\"xl/worksheets/sheet1.xml\"): terlalu besar untuk sebuah tabel, atau berkas ZIP yang sengaja "
                  "dibuat mengembang");
    }

    struct Bomb {
        const char* file;
        const char* cause;
    };
    // The third file is the one refused above under a budget of 1 MiB. Through sheet_read its 8
    // MiB stay within the usual budget, so it is inflated to the end and fails for another reason:
    // there is no XML element in it.
    for (const Bomb& b :
         std::vector<Bomb>{{"berbagi.xlsx", "Lembar terlalu besar untuk dibaca: teks sel lebih dari 256 MiB"},
                           {"ulang.ods", "Lembar terlalu besar untuk dibaca: lebih dari 8000000 sel"},
                           {"kembung.xlsx",
                            "bagian \"xl/worksheets/sheet1.xml\" bukan XML yang sah: "
                            "berkas tidak memuat elemen XML"}}) {
        auto read = sheet_read((dir / b.file).string(), "");
        ASSERT_FALSE(read) << b.file;
        EXPECT_NE(read.error().text().find(b.cause), std::string::npos) << b.file << ": " << read.error().text();
    }

    // A million formatted but empty rows below two real ones, and a 10 MB cell.
    std::string rows = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Nama ilmiah</t></is></c></row>"
                       "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>" + std::string(10 << 20, 'a') + "</t></is></c></row>";
    // Rows 3 to 1,000,002 each hold one cell with a style and no value. They must not count
    // towards the used rectangle, so two rows are expected below. The 10 MiB cell stays far under
    // the 256 MiB bound and has to come back uncut.
    for (int r = 3; r <= 1'000'002; ++r) rows += fmt::format("<row r=\"{0}\"><c r=\"A{0}\" s=\"1\"/></row>", r);
    xlsx("panjang.xlsx", sheet_of(rows), "<sst/>");
    auto long_sheet = sheet_read((dir / "panjang.xlsx").string(), "");
    ASSERT_TRUE(long_sheet) << long_sheet.error().text();
    ASSERT_EQ(long_sheet->rows.size(), 2u);
    EXPECT_EQ(long_sheet->rows[1][0].size(), 10u << 20);
}

using Places = std::vector<std::pair<uint32_t, uint32_t>>;

// Where the cells of a sheet are, as the full reading finds them or as the
// reading of places alone does.
Result<Places> cell_places(const std::filesystem::path& file, bool places_only) {
    // Opening the workbook and opening the sheet are shared by both modes, so the two can differ
    // only in how the cells are pulled. A fault at any step becomes the result in place of the
    // cells found before it, which lets the test compare the error texts directly.
    TK_ASSIGN(WorkbookSheet book, workbook_sheet_open(file.string(), ""));
    TK_ASSIGN(auto cells, book.book.open_sheet(book.index));
    Places out;
    for (WorkbookCell cell;;) {
        // Both calls fill the same cell and return false at the end of the sheet. Only row and col
        // are taken from it, as the reading of places makes no text. The places are kept in the
        // order they arrive, so a later comparison also notices a different order or a cell
        // reported twice.
        TK_ASSIGN(bool more, places_only ? cells->next_place(cell) : cells->next(cell));
        if (!more) return out;
        out.emplace_back(cell.row, cell.col);
    }
}

// A sheet's first reading makes no text, yet it must find exactly the cells
// the full reading finds (a cell holds a value or not by the same rule), and
// fail where the full reading fails with its words: the fault the full
// reading meets first wins, even one of a text the places reading only
// learns of at the end.
TEST(WorkbookRead, AReadingOfPlacesFindsWhatTheFullReadingFinds) {
    testing::TempDir dir;
    const std::string one = "<si><t>satu</t></si>";
    // Numbers far from 1 are bounded at 400 bytes of text: 700,000 tiny
    // ones make 12 each and fit, 900,000 huge ones make 309 each and do not.
    auto numbers = [](int rows, const char* value) {
        // The text bound is 256 MiB, or 268,435,456 bytes. 700,000 cells at the assumed 400 bytes
        // make 280,000,000 and pass it, though the real texts take 8,400,000. 900,000 cells at 309
        // bytes make 278,100,000 and pass it for real. So an estimate over the bound may not be
        // refused until the true lengths are known.
        std::string out;
        for (int r = 1; r <= rows; ++r) {
            out += "<row>";
            for (int c = 0; c < 1000; ++c) out += fmt::format("<c><v>{}</v></c>", value);
            out += "</row>";
        }
        return out;
    };
    std::string shared_bomb;  // 300 cells of one 1 MiB text
    // 300 cells of 1 MiB make 300 MiB, just enough to pass the bound of 256 MiB with few cells.
    for (int r = 1; r <= 300; ++r) shared_bomb += "<row><c t=\"s\"><v>0</v></c></row>";
    struct Case {
        const char* what;
        std::string rows, shared;
        bool fails;
    };
    // Several cases hold two faults to fix which one is told. With shared text 7 missing in row 1
    // and the address "1A" in row 2, the missing text has to win although the places reading meets
    // the address sooner. With "A0" in the sheet and a shared part that does not parse, the shared
    // part wins. The cell "Z4" in the third row needs no agreed place here, only the same one from
    // both readings.
    const std::vector<Case> cases = {
        {"cells with and without a value",
         "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"/><c r=\"B1\" t=\"inlineStr\"><is/></c>"
         "<c r=\"C1\" t=\"inlineStr\"><v>x</v></c><c r=\"D1\" t=\"e\"><v>#N/A</v></c><c r=\"E1\" t=\"e\"/>"
         "<c r=\"F1\" s=\"3\"/><c r=\"G1\" t=\"s\"/><c r=\"H1\" t=\"str\"><f>A1</f></c></row>"
         "<row r=\"2\"><c r=\"B2\" t=\"inlineStr\"><is><t><![CDATA[]]></t></is></c>"
         "<c t=\"inlineStr\"><is><r><t>a</t></r><rPh><t>b</t></rPh></is></c><c t=\"b\"><v>1</v></c></row>"
         "<row><c><v>7</v></c><c r=\"Z4\" s=\"1\"><v>0.5</v></c><c t=\"d\"><v>2024-01-01</v></c></row>"
         "<row r=\"9\"><c r=\"X9\" s=\"2\"/></row>",
         "",
         false},
        {"entities and shared texts",
         "<row r=\"1\"><c r=\"A1\"><v>&#49;2</v></c><c r=\"B1\" t=\"str\"><v>a &amp; b</v></c>"
         "<c r=\"C1\" t=\"inlineStr\"><is><t>&lt;x&gt;</t></is></c><c r=\"D1\" t=\"s\"><v>0</v></c></row>",
         one,
         false},
        {"numbers whose bound passes the text bound", numbers(700, "1e-10"), "", false},
        {"numbers whose texts pass the text bound", numbers(900, "1e308"), "", true},
        {"a shared text the table lacks",
         "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>5</v></c></row>",
         one,
         true},
        {"a shared text number that is none", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>x</v></c></row>", one, true},
        {"a missing shared text before a bad address",
         "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>7</v></c></row><row r=\"2\"><c r=\"1A\"><v>1</v></c></row>",
         one,
         true},
        {"shared texts past the text bound", shared_bomb, "<si><t>" + std::string(1 << 20, 'x') + "</t></si>", true},
        {"shared texts that do not parse", "<row r=\"1\"><c r=\"A0\"><v>1</v></c></row>", "<si><t>a</si>", true},
        {"a number that is none",
         "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"A2\"><v>lima</v></c></row>",
         "",
         true},
        {"an empty number", "<row r=\"1\"><c r=\"A1\"><v/></c></row>", "", true},
        {"an unknown entity in an error value", "<row r=\"1\"><c r=\"A1\" t=\"e\"><v>&bogus;</v></c></row>", "", true},
        {"an unknown entity in inline text",
         "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&bogus;</t></is></c></row>",
         "",
         true},
        {"a formula text that is not UTF-8", "<row r=\"1\"><c r=\"A1\" t=\"str\"><v>\xFF</v></c></row>", "", true},
        {"a row numbered 0", "<row r=\"0\"><c><v>1</v></c></row>", "", true},
        {"a bad address", "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"A0\"><v>1</v></c></row>", "", true},
        {"a tag left open", "<row r=\"1\"><c r=\"A1\"><v>1</c></row>", "", true},
    };
    for (const auto& c : cases) {
        // Each case overwrites the same file, and both readings are taken before the next one is
        // written. As they share a path, their messages can be compared whole.
        const auto file = dir / "tempat.xlsx";
        testing::xlsx_write_sheet_data(file, c.rows, c.shared);
        auto full = cell_places(file, false);
        auto places = cell_places(file, true);
        // The full reading sets the standard, so it is first checked against what the case claims.
        // Otherwise two readings that went wrong in the same way would pass as agreeing. The error
        // text is asked for only when there is an error.
        ASSERT_EQ(!full, c.fails) << c.what << ": " << (full ? "" : full.error().text());
        if (c.fails) {
            ASSERT_FALSE(places) << c.what;
            EXPECT_EQ(places.error().text(), full.error().text()) << c.what;
        } else {
            ASSERT_TRUE(places) << c.what << ": " << places.error().text();
            EXPECT_TRUE(*places == *full) << c.what;
        }
    }
}

// The same book is read under lower-case names in EveryKindGivesTheSameTable; a name in capitals
// must give the same rows.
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
    // One cell is enough to make a column richtext: a text over 80 characters, a tag or a line
    // feed. Numbers are judged with the markup taken off, so "<p>12</p>" is a number although
    // "<b>tebal</b>" is richtext. A decimal comma, surrounding blanks and the words nan and inf in
    // any letter case are accepted. A column without any filled cell is richtext.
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
        // Row 0 is the header and takes no part in the guess, so the cells start at row 1. The
        // empty row added after them has no column 0, so the column may not be read without
        // looking at the row's length.
        for (const auto& v : c.cells) rows.push_back({v});
        rows.push_back({});  // a short row counts as an empty cell
        EXPECT_EQ(sheet_column_type(rows, 0), c.type) << c.name;
    }
    EXPECT_EQ(sheet_column_type({{"Kolom"}}, 0), "richtext");
}

// A part cut short (a full disk, a broken download) is refused by its name
// rather than read as far as it goes.
TEST(WorkbookRead, APartCutShortIsRefusedByName) {
    testing::TempDir dir;
    auto xlsx = [&](const std::string& name, const std::string& sheet, const std::string& shared) {
        testing::zip_write(dir / name,
                           {{"xl/workbook.xml", "<workbook><sheets><sheet name=\"A\" id=\"r1\"/></sheets></workbook>"},
                            {"xl/_rels/workbook.xml.rels",
                             "<Relationships><Relationship Id=\"r1\" Type=\"x/worksheet\" Target=\"worksheets/s.xml\"/>"
                             "<Relationship Id=\"r2\" Type=\"x/sharedStrings\" Target=\"SharedStrings.xml\"/>"
                             "</Relationships>"},
                            {"xl/worksheets/s.xml", sheet},
                            {"xl/SharedStrings.xml", shared}});
        return (dir / name).string();
    };
    const std::string sheet =
        "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Ficus</t></is></c>"
        "<c r=\"B1\" t=\"s\"><v>0</v></c></row><row r=\"2\"><c r=\"A2\"><v>2</v></c></row></sheetData></worksheet>";
    const std::string shared = "<sst><si><t>Moraceae</t></si><si><t>lain</t></si></sst>";
    // The uncut parts are read first, which shows that the fixture itself is good and that the
    // refusals below come from the cuts alone.
    auto whole = sheet_read(xlsx("utuh.xlsx", sheet, shared), "");
    ASSERT_TRUE(whole) << whole.error().text();
    EXPECT_EQ(whole->rows, (Rows{{"Ficus", "Moraceae"}, {"2", ""}}));

    struct Case {
        std::string sheet, shared, fault;
    };
    // The message names the innermost element still open: the first cut keeps "<v>2" and so ends
    // inside <v>, the second falls between two rows and leaves <sheetData>. The third loses a
    // shared text that no cell uses, as the sheet refers only to item 0, yet the workbook is still
    // refused. That is what keeps a shortened table from being taken for a whole one.
    const std::vector<Case> cases = {
        {sheet.substr(0, sheet.find("<v>2") + 4), shared,
         "bagian \"xl/worksheets/s.xml\" bukan XML yang sah: dokumen XML terpotong: elemen <v> tidak ditutup"},
        {sheet.substr(0, sheet.find("<row r=\"2\"")), shared,
         "bagian \"xl/worksheets/s.xml\" bukan XML yang sah: dokumen XML terpotong: elemen <sheetData> tidak "
         "ditutup"},
        {sheet, shared.substr(0, shared.find("<si><t>lain")),
         "bagian \"xl/SharedStrings.xml\" bukan XML yang sah: dokumen XML terpotong: elemen <sst> tidak ditutup"},
    };
    for (const auto& c : cases) {
        auto refused = sheet_read(xlsx("potong.xlsx", c.sheet, c.shared), "");
        ASSERT_FALSE(refused) << c.fault;
        EXPECT_NE(refused.error().text().find(c.fault), std::string::npos) << refused.error().text();
    }
}

// Parts stored with backslashes, as some Windows tools write them, read as
// the same parts; a member whose checksum does not match is refused in
// words, naming it.
TEST(WorkbookRead, BackslashPartPathsReadAndABrokenChecksumIsSaidInWords) {
    testing::TempDir dir;
    // The member names use backslashes, but the relationship target has a forward slash as usual.
    // The two can meet only if stored names are brought to one form before the lookup.
    const Members members = {
        {"[Content_Types].xml", "<Types/>"},
        {"xl\\workbook.xml", "<workbook><sheets><sheet name=\"A\" id=\"r1\"/></sheets></workbook>"},
        {"xl\\_rels\\workbook.xml.rels",
         "<Relationships><Relationship Id=\"r1\" Type=\"x/worksheet\" Target=\"worksheets/s.xml\"/></Relationships>"},
        {"xl\\worksheets\\s.xml",
         "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Ficus</t>"
         "</is></c></row></sheetData></worksheet>"}};
    testing::zip_write(dir / "miring.xlsx", members);
    auto read = sheet_read((dir / "miring.xlsx").string(), "");
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(read->rows, (Rows{{"Ficus"}}));

    // The same book with the sheet's recorded checksum changed, in its
    // local header and in the central directory alike.
    std::string bytes = testing::read_file(dir / "miring.xlsx");
    const std::string name = "xl\\worksheets\\s.xml";
    // In a ZIP file the local header starts with PK 3 4 and has its CRC at offset 14 and its name
    // at 30; the central directory entry starts with PK 1 2 and has them at 16 and 46. Both copies
    // are changed in the same way so that they still agree with each other, and the mismatch is
    // with the data alone.
    for (const std::string& sig : {std::string("PK\x03\x04", 4), std::string("PK\x01\x02", 4)}) {
        const size_t crc_at = sig[2] == '\x03' ? 14 : 16;
        const size_t name_at = sig[2] == '\x03' ? 30 : 46;
        // Every header of the kind is visited, and the name picks out the sheet's own, so the
        // other members keep their checksums and the workbook opens as far as the sheet. The name
        // is compared as stored, with backslashes.
        for (size_t at = bytes.find(sig); at != std::string::npos; at = bytes.find(sig, at + 4))
            if (bytes.compare(at + name_at, name.size(), name) == 0) bytes[at + crc_at] ^= 0x5A;
    }
    testing::write_file(dir / "crc.xlsx", bytes);
    auto broken = sheet_read((dir / "crc.xlsx").string(), "");
    ASSERT_FALSE(broken);
    // The message gives the part with forward slashes although it is stored with backslashes, so
    // it names the part in the form the reader uses for lookups.
    EXPECT_NE(broken.error().text().find("bagian \"xl/worksheets/s.xml\" rusak: isinya tidak cocok dengan checksum "
                                         "(CRC) yang tercatat: berkas rusak atau terpotong"),
              std::string::npos)
        << broken.error().text();
}

}  // namespace
}  // namespace tk
