// XLS books as Excel 5.0, 95 and 97 to 365 write them, made record by
// record: every cell record kind, texts in the book's code page or in
// shared texts carried on across records, formula results with their text
// in the string record after them, and numbers shaped by their cell format.
#include <gtest/gtest.h>

#include "import/sheet_read.h"
#include "support/table_files.h"
#include "support/temp_dir.h"
#include "support/xls_files.h"

namespace tk {
namespace {

using Rows = std::vector<std::vector<std::string>>;
namespace xls = testing::xls;

// Cell formats 0 to 5: general, a date, a date-time, a time of day, a
// duration and a duration to the hundredth of a second.
xls::Book formatted_book(bool biff8) {
    xls::Book book;
    book.biff8 = biff8;
    book.formats = {{164, "yyyy-mm-dd"}, {165, "[h]:mm:ss"}, {166, "[hh]:mm:ss.00"}};
    book.xf_formats = {0, 164, 22, 21, 165, 166};
    return book;
}

// RK numbers: a whole number shifted by two with bit 1 set; a double's high
// 30 bits, optionally in hundredths.
constexpr uint32_t rk_int(int32_t v) { return (static_cast<uint32_t>(v) << 2) | 2; }
constexpr uint32_t rk_hundredths(int32_t v) { return (static_cast<uint32_t>(v) << 2) | 3; }

TEST(XlsBiff, EveryCellRecordReadsInBothVersions) {
    // 255:10:10 and 1.5 seconds as fractions of a day.
    const double long_time = 255 / 24.0 + 10 / 1440.0 + 10 / 86400.0, short_time = 1.5 / 86400;
    auto cells = [&](bool biff8) {
        return xls::label(0, 0, "Nama ilmiah", biff8) + xls::label(0, 1, "Nilai", biff8) +
               xls::label(1, 0, "  Ficus \u00e9legans ", biff8) + xls::number(1, 1, 0, 12.5) +
               xls::label(2, 0, "baris satu\r\nbaris dua", biff8) + xls::rk(2, 1, 0, rk_int(-7)) +
               xls::mulrk(3, 0, {{0, rk_hundredths(1234)}, {1, rk_int(45047)}, {3, rk_int(0)}}) +
               xls::number(4, 0, 2, 45047.604166666664) + xls::number(4, 1, 3, 0.75) +
               xls::number(5, 0, 4, long_time) + xls::number(5, 1, 5, short_time) +
               xls::boolean(6, 0, true) + xls::error(6, 1) +
               xls::formula_number(7, 0, 1, 45048) + xls::formula_text(7, 1, "Ficus benjamina", biff8) +
               xls::formula_number(8, 1, 4, -0.5);
    };
    const Rows want = {{"Nama ilmiah", "Nilai", ""},
                       {"Ficus \u00e9legans", "12.5", ""},
                       {"baris satu\nbaris dua", "-7", ""},
                       {"12.34", "2023-05-01", "00:00:00"},
                       {"2023-05-01T14:30:00", "18:00:00", ""},
                       {"255:10:10", "00:00:01.5", ""},
                       {"true", "", ""},
                       {"2023-05-02", "Ficus benjamina", ""},
                       {"", "-12:00:00", ""}};
    testing::TempDir dir;
    for (bool biff8 : {true, false}) {
        xls::Book book = formatted_book(biff8);
        book.sheets = {{"Data", cells(biff8)}, {"Kedua", xls::label(2, 3, "lain", biff8)}};
        const auto file = dir / (biff8 ? "biff8.xls" : "biff5.xls");
        xls::write(file, book);
        auto read = sheet_read(file.string(), "");
        ASSERT_TRUE(read) << file << ": " << read.error().text();
        EXPECT_EQ(read->sheets, (std::vector<std::string>{"Data", "Kedua"})) << file;
        EXPECT_EQ(read->rows, want) << file;
        auto second = sheet_read(file.string(), "Kedua");
        ASSERT_TRUE(second);
        EXPECT_EQ(second->rows, Rows{{"lain"}}) << file;
    }
}

TEST(XlsBiff, TextsComeFromTheirRecordsWhereverTheyAreCut) {
    // Shared texts in records of 24 bytes: the characters of the long ones
    // go on in continue records, one byte or two each as they need; the
    // formula's text is cut in two as well.
    xls::Book book = formatted_book(true);
    book.shared = {"Nama ilmiah", "Nepenthes gracilis Korth.", "\u5357\u6d0b\u6749 Araucaria", "", "akhir"};
    book.shared_piece = 24;
    book.sheets = {{"Data", xls::label_sst(0, 0, 0) + xls::label_sst(1, 0, 1) + xls::label_sst(2, 0, 2) +
                                xls::label_sst(3, 0, 3) + xls::label_sst(4, 0, 4) +
                                xls::formula_text(5, 0, "Ficus \u00e9legans \u0101", true, 1252, 6)}};
    testing::TempDir dir;
    xls::write(dir / "sst.xls", book);
    auto read = sheet_read((dir / "sst.xls").string(), "");
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(read->rows, (Rows{{"Nama ilmiah"},
                                {"Nepenthes gracilis Korth."},
                                {"\u5357\u6d0b\u6749 Araucaria"},
                                {""},
                                {"akhir"},
                                {"Ficus \u00e9legans \u0101"}}));
}

TEST(XlsBiff, Biff5TextsAreInTheBooksCodePage) {
    struct Case {
        uint16_t code_page;
        std::string sheet, text;
    };
    const std::vector<Case> cases = {
        {1252, "Daftar \u00e9", "Caf\u00e9 \u20ac \u201cpetik\u201d"},
        {1251, "\u041b\u0438\u0441\u0442", "\u0411\u0435\u0440\u0451\u0437\u0430 \u043f\u043e\u0432\u0438\u0441\u043b\u0430\u044f"},
        {1250, "Seznam", "\u017Dlu\u0165ou\u010dk\u00fd k\u016f\u0148"},
    };
    testing::TempDir dir;
    for (const auto& c : cases) {
        xls::Book book = formatted_book(false);
        book.code_page = c.code_page;
        book.sheets = {{c.sheet, xls::label(0, 0, c.text, false, c.code_page) +
                                     xls::formula_text(1, 0, c.text, false, c.code_page)}};
        const auto file = dir / "cp.xls";
        xls::write(file, book);
        auto read = sheet_read(file.string(), "");
        ASSERT_TRUE(read) << c.code_page << ": " << read.error().text();
        EXPECT_EQ(read->sheets, std::vector<std::string>{c.sheet}) << c.code_page;
        EXPECT_EQ(read->rows, (Rows{{c.text}, {c.text}})) << c.code_page;
    }
}

// A format older than BIFF5 and a file of another kind are refused with the
// reason; a book damaged inside names what is wrong.
// A chart sheet holds its series' cached values in cell records: it reads
// as a sheet without cells, and the worksheets beside it keep their own.
TEST(XlsBiff, AChartSheetGivesNoCells) {
    testing::TempDir dir;
    xls::Book book = formatted_book(true);
    book.sheets = {{"Grafik", xls::label(0, 0, "Seri 1", true) + xls::number(1, 0, 0, 42)},
                   {"Data", xls::label(0, 0, "Nama ilmiah", true) + xls::label(1, 0, "Ficus", true)}};
    book.chart_sheets = {0};
    xls::write(dir / "grafik.xls", book);
    auto chart = sheet_read((dir / "grafik.xls").string(), "Grafik");
    ASSERT_TRUE(chart) << chart.error().text();
    EXPECT_EQ(chart->sheets, (std::vector<std::string>{"Grafik", "Data"}));
    EXPECT_TRUE(chart->rows.empty());
    auto data = sheet_read((dir / "grafik.xls").string(), "Data");
    ASSERT_TRUE(data);
    EXPECT_EQ(data->rows, (Rows{{"Nama ilmiah"}, {"Ficus"}}));
}

TEST(XlsBiff, FilesItCannotReadSayWhy) {
    testing::TempDir dir;
    // Excel 4.0's book: a bare BIFF4 stream beginning with its own record.
    testing::write_file(dir / "lama.xls", std::string("\x09\x04\x06\x00\x00\x00\x00\x01\x00\x00", 10));
    testing::zip_write(dir / "zip.xls", {{"xl/workbook.xml", "<workbook/>"}});
    testing::write_file(dir / "web.xls", "\xEF\xBB\xBF\r\n<html><body><table><tr><td>Ficus</td></tr></table></body></html>");
    xls::compound_write(dir / "tanpa-buku.xls", {{"Dokumen", "isi"}});
    xls::Book missing = formatted_book(true);
    missing.sheets = {{"Data", xls::label_sst(0, 0, 3)}};
    xls::write(dir / "sst-hilang.xls", missing);
    std::string cut = xls::stream(missing);
    xls::compound_write(dir / "potong.xls", {{"Workbook", cut.substr(0, cut.size() - 7)}});
    // A compound file whose header stands but whose tables are gone.
    testing::write_file(dir / "majemuk-rusak.xls",
                        std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\xFF'));

    struct Case {
        const char* file;
        std::string text;  // after the path
    };
    const std::vector<Case> cases = {
        {"lama.xls",
         "Gagal membuka {}: buku kerja Excel 2.x sampai 4.0 (format lama) tidak dapat dibaca; simpan "
         "ulang sebagai XLSX di program lembar kerja, lalu impor lagi"},
        {"zip.xls", "Gagal membuka {}: berkas ini buku kerja XLSX atau ODS, bukan XLS"},
        {"web.xls", "Gagal membuka {}: berkas ini halaman HTML atau XML, bukan buku kerja XLS"},
        {"tanpa-buku.xls", "Gagal membuka {}: berkas tidak memuat buku kerja XLS"},
        {"sst-hilang.xls", "Gagal membaca lembar \"Data\" dari {}: baris 1 kolom 1: nomor teks bersama 3 tidak ada"},
        {"potong.xls", "Gagal membaca lembar \"Data\" dari {}: rekaman XLS terpotong"},
        {"majemuk-rusak.xls",
         "Gagal membuka {}: bukan buku kerja XLS: struktur berkas majemuknya (tabel alokasi "
         "blok) rusak atau terpotong; buka di program lembar kerja dan simpan ulang"},
    };
    for (const auto& c : cases) {
        const std::string path = (dir / c.file).string();
        auto read = sheet_read(path, "");
        ASSERT_FALSE(read) << c.file;
        std::string want = c.text;
        want.replace(want.find("{}"), 2, path);
        EXPECT_TRUE(read.error().text().starts_with(want)) << c.file << ": " << read.error().text();
    }
}

}  // namespace
}  // namespace tk
