// A table read row by row must be the table sheet_read reads whole: the same
// rows and texts, the same count, the same failures, whatever the file's
// size, encoding or kind.
#include "import/sheet_cursor.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "import/sheet_read.h"
#include "support/table_files.h"
#include "support/temp_dir.h"
#include "support/build_paths.h"

namespace tk {
namespace {

using Rows = std::vector<std::vector<std::string>>;

struct Walked {
    std::vector<std::string> sheets;
    std::string sheet;
    uint64_t counted = 0;
    Rows rows;
};

Result<Rows> rows_left(SheetCursor& cursor) {
    Rows out;
    std::vector<std::string> row;
    for (;;) {
        TK_ASSIGN(bool more, cursor.next(row));
        if (!more) return out;
        out.push_back(row);
    }
}

// Every row, then every row again after a rewind, which must be the same.
Result<Walked> walk(const std::filesystem::path& file, const std::string& sheet = "") {
    TK_ASSIGN(SheetCursor cursor, SheetCursor::open(file.string(), sheet));
    Walked out{cursor.sheets(), cursor.sheet(), cursor.rows(), {}};
    TK_ASSIGN(out.rows, rows_left(cursor));
    TK_TRY(cursor.rewind());
    TK_ASSIGN(Rows again, rows_left(cursor));
    if (again != out.rows) return fail("a rewound cursor gave other rows");
    return out;
}

// A header and `rows` rows of a name, a number and a date.
std::vector<testing::FixtureCell> long_sheet_cells(uint32_t rows) {
    std::vector<testing::FixtureCell> cells = {
        testing::cell_text(0, 0, "Nama"), testing::cell_text(0, 1, "Tinggi"), testing::cell_text(0, 2, "Tanggal")};
    for (uint32_t r = 1; r <= rows; ++r) {
        cells.push_back(testing::cell_text(r, 0, fmt::format("Ficus sp{}", r)));
        cells.push_back(testing::cell_num(r, 1, r * 0.25));
        if (r % 7 != 0) cells.push_back(testing::cell_date(r, 2, 45000 + r % 400));
    }
    return cells;
}

void expect_as_read_whole(const std::filesystem::path& file, const std::string& what) {
    auto whole = sheet_read(file.string(), "");
    ASSERT_TRUE(whole) << what << ": " << whole.error().text();
    auto walked = walk(file);
    ASSERT_TRUE(walked) << what << ": " << walked.error().text();
    EXPECT_EQ(walked->sheets, whole->sheets) << what;
    EXPECT_EQ(walked->sheet, whole->sheet) << what;
    EXPECT_EQ(walked->counted, whole->rows.size()) << what;
    EXPECT_EQ(walked->rows.size(), whole->rows.size()) << what;
    EXPECT_TRUE(walked->rows == whole->rows) << what;
}

TEST(SheetCursor, GivesTheRowsOfTheWholeReadForEveryKindOfFile) {
    testing::TempDir dir;
    // Several blocks long, with a multi-line quoted field, CRLF line ends,
    // leading byte-order marks and a three-byte letter on every row, so
    // some block ends inside a character, a quote and a line end.
    std::string big = "\xEF\xBB\xBF\xEF\xBB\xBFNama;Lokasi;Catatan\r\n";
    for (int i = 0; big.size() < 3'200'000; ++i)
        big += fmt::format("Ficus sp{};\"Petak {}\r\nblok \"\"{}\"\"\";\xE2\x82\xAC{}\r\n\r\n", i, i % 97, i % 13, i);
    testing::write_file(dir / "besar.csv", big);
    expect_as_read_whole(dir / "besar.csv", "a large UTF-8 file");

    // Lines ended by CR alone: the first line runs to the end of the file.
    std::string old_mac = "a,b";
    for (int i = 0; old_mac.size() < 1'500'000; ++i) old_mac += fmt::format("\r{},\"x\r{}\"", i, i);
    testing::write_file(dir / "mac.txt", old_mac);
    expect_as_read_whole(dir / "mac.txt", "CR line ends");

    testing::write_file(dir / "latin.CSV", "Istilah\tDefinisi\ncaf\xE9\tkopi\n");
    expect_as_read_whole(dir / "latin.CSV", "an 8-bit file");
    // UTF-8 over several blocks with one Latin-1 byte far down: streamed
    // like any other text, the accented letters before and after it intact.
    std::string mixed = "Nama,Catatan\n";
    for (int i = 0; mixed.size() < 2'500'000; ++i) mixed += fmt::format("Ficus sp{},b\u00e9njamina \u20ac{}\n", i, i);
    mixed += "Ficus x,kop\xED\n";
    testing::write_file(dir / "campur.csv", mixed);
    expect_as_read_whole(dir / "campur.csv", "UTF-8 with one Latin-1 byte");
    testing::write_file(dir / "utf16.txt", std::string("\xFF\xFEN\0a\0\n\0\xE9\0", 10));
    expect_as_read_whole(dir / "utf16.txt", "UTF-16");
    testing::write_file(dir / "kosong.tsv", "\xEF\xBB\xBF");
    expect_as_read_whole(dir / "kosong.tsv", "only a byte-order mark");

    testing::xlsx_write(dir / "buku.xlsx", {{"Satu", {testing::cell_text(2, 1, "Nama"), testing::cell_num(3, 2, 12.5)}},
                                            {"Dua", {testing::cell_text(0, 0, "lain")}}});
    expect_as_read_whole(dir / "buku.xlsx", "a workbook");
    auto second = walk(dir / "buku.xlsx", "Dua");
    ASSERT_TRUE(second) << second.error().text();
    EXPECT_EQ(second->sheet, "Dua");
    EXPECT_EQ(second->rows, (Rows{{"lain"}}));

    // The used rectangle starts away from A1 and has empty rows and columns
    // inside it; the second sheet is empty.
    const std::vector<testing::FixtureSheet> sparse = {
        {"Jarang",
         {testing::cell_text(3, 2, "Nama"), testing::cell_text(3, 5, "Famili"), testing::cell_text(4, 2, "Ficus"),
          testing::cell_num(7, 4, 3), testing::cell_bool(7, 5, true), testing::cell_date(9, 3, 45292)}},
        {"Kosong", {}}};
    testing::xlsx_write(dir / "jarang.xlsx", sparse);
    testing::xlsb_write(dir / "jarang.xlsb", sparse);
    testing::ods_write(dir / "jarang.ods", sparse);
    for (const char* name : {"jarang.xlsx", "jarang.xlsb", "jarang.ods"}) {
        expect_as_read_whole(dir / name, name);
        auto empty = walk(dir / name, "Kosong");
        ASSERT_TRUE(empty) << name << ": " << empty.error().text();
        EXPECT_EQ(empty->counted, 0u) << name;
        EXPECT_TRUE(empty->rows.empty()) << name;
    }
    // Long enough that the rows after the header are made on the cursor's
    // own thread, many batches past what it holds ahead.
    const std::vector<testing::FixtureSheet> long_book = {{"Panjang", long_sheet_cells(5000)}};
    testing::xlsx_write(dir / "panjang.xlsx", long_book);
    testing::xlsb_write(dir / "panjang.xlsb", long_book);
    testing::ods_write(dir / "panjang.ods", long_book);
    for (const char* name : {"panjang.xlsx", "panjang.xlsb", "panjang.ods"}) expect_as_read_whole(dir / name, name);

    const auto fixtures = testing::source_dir() / "tests" / "import" / "fixtures";
    for (const char* name : {"same-book.xlsx", "same-book.xls", "same-book.ods"})
        expect_as_read_whole(fixtures / name, name);

    // The first reading finds the rectangle from the cells' places alone:
    // cells that hold no value (formatted, an empty inline text, an error
    // without one) must not widen it, an error value must.
    testing::xlsx_write_sheet_data(
        dir / "tepi.xlsx",
        "<row r=\"2\"><c r=\"B2\" t=\"s\"><v>0</v></c><c r=\"H2\" s=\"1\"/>"
        "<c r=\"I2\" t=\"inlineStr\"/><c r=\"J2\" t=\"e\"/></row>"
        "<row r=\"3\"><c r=\"D3\" t=\"e\"><v>#REF!</v></c></row>"
        "<row r=\"4\"><c r=\"C4\" t=\"inlineStr\"><is/></c></row><row r=\"9\"><c r=\"A9\" s=\"2\"/></row>",
        "<si><t> Nama </t></si>");
    expect_as_read_whole(dir / "tepi.xlsx", "cells that hold no value");

    // Rows written out of order, and a cell written twice, read as the
    // whole reading puts them.
    for (const char* rows : {"<row r=\"3\"><c r=\"A3\" t=\"str\"><v>c</v></c></row>"
                             "<row r=\"1\"><c r=\"B1\" t=\"str\"><v>a</v></c></row>",
                             "<row r=\"1\"><c r=\"B1\" t=\"str\"><v>a</v></c><c r=\"B1\" t=\"str\"><v>b</v></c></row>"
                             "<row r=\"2\"><c r=\"A2\" t=\"str\"><v>c</v></c></row>"}) {
        testing::xlsx_write_sheet_data(dir / "urut.xlsx", rows);
        expect_as_read_whole(dir / "urut.xlsx", rows);
    }
}

// The rows after the header of a large sheet are made ahead on a thread of
// the cursor's own: a rewind or a drop at any row stops that reading (a
// cancelled import does not wait for the rest of the sheet), a moved cursor
// takes it along, and the next reading starts afresh.
TEST(SheetCursor, ARewindOrADropMidwayStopsTheReadingAhead) {
    testing::TempDir dir;
    const auto file = dir / "panjang.xlsx";
    testing::xlsx_write(file, {{"Panjang", long_sheet_cells(20000)}});
    auto whole = sheet_read(file.string(), "");
    ASSERT_TRUE(whole) << whole.error().text();
    auto taken = [](SheetCursor& cursor, size_t n) -> Result<std::vector<std::string>> {
        std::vector<std::string> row;
        for (size_t i = 0; i < n; ++i) {
            TK_ASSIGN(bool more, cursor.next(row));
            if (!more) return fail("the sheet ended early");
        }
        return row;
    };

    auto cursor = SheetCursor::open(file.string(), "");
    ASSERT_TRUE(cursor) << cursor.error().text();
    auto third = taken(*cursor, 3);
    ASSERT_TRUE(third) << third.error().text();
    EXPECT_EQ(*third, whole->rows[2]);
    ASSERT_TRUE(cursor->rewind());
    auto all = rows_left(*cursor);
    ASSERT_TRUE(all) << all.error().text();
    EXPECT_TRUE(*all == whole->rows);

    ASSERT_TRUE(cursor->rewind());
    ASSERT_TRUE(taken(*cursor, 600));
    SheetCursor moved = std::move(*cursor);
    auto after = taken(moved, 1);
    ASSERT_TRUE(after) << after.error().text();
    EXPECT_EQ(*after, whole->rows[600]);
    {
        auto other = SheetCursor::open(file.string(), "");
        ASSERT_TRUE(other) << other.error().text();
        ASSERT_TRUE(taken(*other, 2));
        moved = std::move(*other);  // the first reading is dropped at row 601
    }
    auto next = taken(moved, 1);
    ASSERT_TRUE(next) << next.error().text();
    EXPECT_EQ(*next, whole->rows[2]);
}  // and this one at row 3

TEST(SheetCursor, FailsAsTheReaderDoes) {
    testing::TempDir dir;
    const auto missing = dir / "hilang.csv";
    auto opened = SheetCursor::open(missing.string(), "");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().text(), sheet_read(missing.string(), "").error().text());
    auto folder = SheetCursor::open(dir.path().string() + "/", "");
    ASSERT_FALSE(folder);

    // One row far longer than any row of a table is refused, not gathered.
    std::string endless = "Nama,Catatan\nFicus,\"";
    endless.append(size_t{3} << 20, 'x');
    testing::write_file(dir / "panjang.csv", endless);
    auto refused = SheetCursor::open((dir / "panjang.csv").string(), "", size_t{2} << 20);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), fmt::format("Gagal membaca {}: Baris 2 terlalu panjang (lebih dari 2 MB)",
                                                  (dir / "panjang.csv").string()));
    // A file of NUL bytes is no text: refused at its first NUL, in any row,
    // not when its first line outgrows the limit (or never, further down).
    std::string nul(size_t{3} << 20, '\0');
    nul += "\xff\n";
    testing::write_file(dir / "nul.csv", nul);
    testing::write_file(dir / "nul-latin.csv", "caf\xE9\n" + nul);
    testing::write_file(dir / "nul-kemudian.csv", std::string("Nama,Catatan\nFicus,\"a\nb\"\nFi\0cus,x\n", 34));
    const struct {
        const char* file;
        const char* why;
    } refused_cases[] = {
        {"nul.csv", "Baris 1 berisi karakter NUL: berkas ini bukan tabel teks, atau rusak"},
        {"nul-latin.csv", "Baris 2 berisi karakter NUL: berkas ini bukan tabel teks, atau rusak"},
        {"nul-kemudian.csv", "Baris 3 berisi karakter NUL: berkas ini bukan tabel teks, atau rusak"},
    };
    for (const auto& c : refused_cases) {
        auto opened = SheetCursor::open((dir / c.file).string(), "", size_t{2} << 20);
        ASSERT_FALSE(opened) << c.file;
        EXPECT_EQ(opened.error().text(), fmt::format("Gagal membaca {}: {}", (dir / c.file).string(), c.why));
    }

    // A workbook fails at the opening with the whole reading's words: a
    // damaged cell far down the sheet and a rectangle too large to make
    // rows of are both found before the first row is handed out.
    testing::xlsx_write(dir / "jauh.xlsx", {{"A", {testing::cell_text(0, 0, "a"), testing::cell_text(1'048'575, 16'383, "z")}}});
    std::string damaged;
    for (int r = 1; r <= 500; ++r) damaged += fmt::format("<row r=\"{0}\"><c r=\"A{0}\"><v>{0}</v></c></row>", r);
    damaged += "<row r=\"501\"><c r=\"A501\"><v>lima</v></c></row>";
    testing::xlsx_write_sheet_data(dir / "rusak.xlsx", damaged);
    // Faults of the texts the first reading only learns of at its end, and
    // shared texts that fail while the first reading fails on a place.
    std::string shared_rows;
    for (int r = 1; r <= 300; ++r)
        shared_rows += fmt::format("<row r=\"{0}\"><c r=\"A{0}\" t=\"s\"><v>0</v></c></row>", r);
    testing::xlsx_write_sheet_data(
        dir / "berbagi.xlsx", shared_rows, "<si><t>" + std::string(1 << 20, 'x') + "</t></si>");
    std::string unshared;
    for (int r = 1; r <= 500; ++r) unshared += fmt::format("<row r=\"{0}\"><c r=\"A{0}\"><v>{0}</v></c></row>", r);
    unshared += "<row r=\"501\"><c r=\"A501\" t=\"s\"><v>3</v></c></row><row r=\"502\"><c r=\"5A\"><v>1</v></c></row>";
    testing::xlsx_write_sheet_data(dir / "nomor.xlsx", unshared, "<si><t>a</t></si>");
    testing::xlsx_write_sheet_data(dir / "teks.xlsx", "<row r=\"1\"><c r=\"A0\"><v>1</v></c></row>", "<si><t>a</si>");
    for (const char* name : {"jauh.xlsx", "rusak.xlsx", "berbagi.xlsx", "nomor.xlsx", "teks.xlsx"}) {
        const auto file = dir / name;
        auto whole = sheet_read(file.string(), "");
        ASSERT_FALSE(whole) << name;
        auto cursor = SheetCursor::open(file.string(), "");
        ASSERT_FALSE(cursor) << name;
        EXPECT_EQ(cursor.error().text(), whole.error().text()) << name;
    }
}

// A row of a hundred thousand empty fields is a few hundred kilobytes of
// delimiters and would be as many cells: refused as its fields are
// counted, long before its line ends. The widest sheet still reads.
TEST(SheetCursor, ARowOfMoreFieldsThanAnySheetHasIsRefused) {
    DelimitedStream stream(DelimitedDialect{});
    auto fed = stream.feed("a" + std::string(kDelimitedFieldsMax, ','));
    ASSERT_FALSE(fed);
    EXPECT_EQ(fed.error().text(), "Baris 1 memiliki lebih dari 16384 kolom, lebih banyak daripada lembar kerja mana "
                                  "pun; berkas ini bukan tabel");
    EXPECT_TRUE(stream.rows().empty());

    testing::TempDir dir;
    testing::write_file(dir / "lebar.csv", "Nama\nFicus" + std::string(100'000, ',') + "\n");
    auto wide = SheetCursor::open((dir / "lebar.csv").string(), "");
    ASSERT_FALSE(wide);
    EXPECT_EQ(wide.error().text(), fmt::format("Gagal membaca {}: Baris 2 memiliki lebih dari 16384 kolom, lebih "
                                               "banyak daripada lembar kerja mana pun; berkas ini bukan tabel",
                                               (dir / "lebar.csv").string()));
    testing::write_file(dir / "pas.csv", "Nama" + std::string(kDelimitedFieldsMax - 1, ',') + "\nFicus\n");
    auto widest = walk(dir / "pas.csv");
    ASSERT_TRUE(widest) << widest.error().text();
    EXPECT_EQ(widest->rows.front().size(), kDelimitedFieldsMax);
}

// Only a UTF-8 file with some bytes that are not says so; the line named
// is the first such byte's.
TEST(SheetCursor, TellsOfAFileThatMixesEncodings) {
    testing::TempDir dir;
    const struct {
        const char* file;
        std::string bytes;
        std::string notice;
    } cases[] = {
        {"campur.csv", "Nama,Catatan\nFicus b\u00e9njamina,a\nFicus,kop\xED dan \xE9\n",
         "Berkas ini mencampur dua pengodean: teksnya UTF-8, tetapi 2 byte (yang pertama di baris 3) bukan UTF-8 dan "
         "dibaca sebagai Windows-1252. Periksa huruf beraksen di baris itu sebelum mengimpor, atau simpan ulang "
         "berkasnya sebagai UTF-8."},
        {"utf8.csv", "Nama\nb\u00e9njamina\n", ""},
        {"latin.csv", "Nama\nb\xE9njamina\n", ""},
    };
    for (const auto& c : cases) {
        testing::write_file(dir / c.file, c.bytes);
        auto cursor = SheetCursor::open((dir / c.file).string(), "");
        ASSERT_TRUE(cursor) << cursor.error().text();
        EXPECT_EQ(cursor->encoding_notice(), c.notice) << c.file;
    }
}

}  // namespace
}  // namespace tk
