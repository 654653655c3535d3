// Delimited text as the table reader sees it: the delimiter guessed from the
// first line, quoted fields, line ends of every kind and old 8-bit files.
#include <gtest/gtest.h>

#include "import/sheet_read.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

using Rows = std::vector<std::vector<std::string>>;

TEST(DelimitedText, ParsesFieldsLikeASpreadsheetWould) {
    struct Case {
        const char* name;
        std::string text;
        Rows rows;
    };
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
        ASSERT_TRUE(rows) << c.name;
        EXPECT_EQ(*rows, c.rows) << c.name;
    }
}

TEST(SheetRead, ReadsTextFilesByExtensionInAnyCase) {
    testing::TempDir dir;
    auto file = dir / "daftar.TSV";
    testing::write_file(file, "Istilah\tDefinisi\ncaf\xE9\tkopi\n");  // ISO-8859-1, not UTF-8
    auto sheet = sheet_read(file.string(), "ignored");
    ASSERT_TRUE(sheet) << sheet.error().text();
    EXPECT_EQ(sheet->sheets, std::vector<std::string>{"CSV"});
    EXPECT_EQ(sheet->sheet, "CSV");
    EXPECT_EQ(sheet->rows, (Rows{{"Istilah", "Definisi"}, {"caf\u00e9", "kopi"}}));

    auto missing = sheet_read((dir / "hilang.csv").string(), "");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "Gagal membaca " + (dir / "hilang.csv").string() + ": No such file or directory");
}

}  // namespace
}  // namespace tk
