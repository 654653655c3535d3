// Delimited text as the table reader sees it: the delimiter guessed from the
// first line, quoted fields, line ends of every kind and old 8-bit files.
#include <gtest/gtest.h>

#include "import/sheet_read.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Each case runs the parser on text in memory, so no file or encoding step is involved. Rows are
// compared whole, which also checks that short rows are not padded.
TEST(DelimitedText, ParsesFieldsLikeASpreadsheetWould) {
    struct Case {
        const char* name;
        std::string text;
        Rows rows;
    };
    // The first two cases and the third fix the choice of delimiter: "a;b,c" has one semicolon and
    // one comma, so comma wins; two tabs beat one semicolon; one tab against one semicolon goes to
    // the semicolon. Trimming also takes a no-break space, and both leading byte-order marks are
    // dropped.
    const std::vector<Case> cases = {
        {"comma wins ties", "a;b,c\n1;2,3\n", {{"a;b", "c"}, {"1;2", "3"}}},
        {"tabs over semicolons", "a\tb\tc;d\n", {{"a", "b", "c;d"}}},
        {"semicolon on a tie with tabs", "a\tb;c\n", {{"a\tb", "c"}}},
        {"quotes keep delimiters, line breaks and doubled quotes",
         "\"x, y\",\"line\nbreak\",\"say \"\"hi\"\"\"\n",
         {{"x, y", "line\nbreak", "say \"hi\""}}},
        {"a quote inside an unquoted field is text", "5\" pipe,a \"b\" c\n", {{"5\" pipe", "a \"b\" c"}}},
        {"CR, LF and CRLF end records; empty lines vanish", "a\r\rb\r\n\r\nc\n\n", {{"a"}, {"b"}, {"c"}}},
        {"fields trimmed, rows keep their lengths", "\xEF\xBB\xBF\xEF\xBB\xBF  a , b\u00a0\nc\n", {{"a", "b"}, {"c"}}},
        {"no text, no rows", "", {}},
    };
    for (const auto& c : cases) {
        auto rows = delimited_text_parse(c.text);
        // A failed parse ends the whole test here, before the result is dereferenced below.
        ASSERT_TRUE(rows) << c.name;
        EXPECT_EQ(*rows, c.rows) << c.name;
    }
}

TEST(SheetRead, ReadsTextFilesByExtensionInAnyCase) {
    testing::TempDir dir;
    auto file = dir / "daftar.TSV";
    testing::write_file(file, "Istilah\tDefinisi\ncaf\xE9\tkopi\n");  // a single-byte code page, not UTF-8
    // The requested sheet name matches nothing in a text file, yet the read succeeds and reports
    // its single sheet as "CSV".
    auto sheet = sheet_read(file.string(), "ignored");
    ASSERT_TRUE(sheet) << sheet.error().text();
    EXPECT_EQ(sheet->sheets, std::vector<std::string>{"CSV"});
    EXPECT_EQ(sheet->sheet, "CSV");
    EXPECT_EQ(sheet->rows, (Rows{{"Istilah", "Definisi"}, {"caf\u00e9", "kopi"}}));

    auto missing = sheet_read((dir / "hilang.csv").string(), "");
    ASSERT_FALSE(missing);
    // The expected text ends with the operating system's own wording, so it depends on the
    // platform and its message language.
    EXPECT_EQ(missing.error().text(), "Gagal membaca " + (dir / "hilang.csv").string() +
                                          ": berkas atau folder itu tidak ada: No such file or directory");
}

// Writes the byte-order mark, then two bytes per code unit. A character beyond U+FFFF is already
// two units in the input, so surrogates, paired or not, pass through unchanged.
std::string utf16(std::u16string_view text, bool big_endian) {
    std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t c : text) {
        char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
        // U+00E9 becomes 00 E9 or E9 00. The braces build a string of exactly two chars, so a zero
        // byte is kept.
        out += big_endian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
}

// Text tables as desktop spreadsheets save them: Windows-1252 from "CSV",
// UTF-16 with a byte-order mark from "Unicode text", and damaged text that
// must read without a crash or a silent stop.
TEST(SheetRead, DecodesTheEncodingsSpreadsheetsSave) {
    struct Case {
        const char* name;
        std::string bytes;
        Rows rows;
    };
    const std::vector<Case> cases = {
        {"windows-1252",
         "Nama;Catatan\r\nFicus;\x93"
         "besar\x94 \x80 5 \x96 caf\xE9\r\n",
         {{"Nama", "Catatan"}, {"Ficus", "\u201cbesar\u201d \u20ac 5 \u2013 caf\u00e9"}}},
        {"utf-16 le",
         utf16(u"Nama\tDaerah\r\nFicus\tJawa \u00e9\U0001F333\r\n", false),
         {{"Nama", "Daerah"}, {"Ficus", "Jawa \u00e9\U0001F333"}}},
        {"utf-16 be", utf16(u"Nama,Daerah\nFicus,Bali\n", true), {{"Nama", "Daerah"}, {"Ficus", "Bali"}}},
        {"unpaired surrogate", utf16(u"Nama\nA\xD800\u0042\n", false), {{"Nama"}, {"A\uFFFDB"}}},
        {"utf-8 stays", "Nama\n\u201cFicus\u201d\n", {{"Nama"}, {"\u201cFicus\u201d"}}},
        {"invalid utf-8", "Nama\nA\xC3(\n", {{"Nama"}, {"A\u00c3("}}},
    };
    testing::TempDir dir;
    for (const auto& c : cases) {
        // All cases reuse one path, so each write has to replace the previous content.
        auto file = dir / "tabel.csv";
        testing::write_file(file, c.bytes);
        auto sheet = sheet_read(file.string(), "");
        ASSERT_TRUE(sheet) << c.name << ": " << sheet.error().text();
        EXPECT_EQ(sheet->rows, c.rows) << c.name;
    }
}

}  // namespace
}  // namespace tk
