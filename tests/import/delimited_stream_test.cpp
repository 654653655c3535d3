// Delimited text fed in pieces: wherever a file's blocks happen to split it
// (inside quotes, between CR and LF, between the two quotes of a pair), the
// rows are the ones the whole text gives.
#include "import/delimited_stream.h"

#include <gtest/gtest.h>

namespace tk {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Splits text at the given offsets, feeds the pieces in order and drains finished rows after each
// one, so rows pass from parser to caller mid-file. The cuts must ascend and stay within the text,
// because cut - from is unsigned and would wrap otherwise. An empty list feeds the text in one
// piece.
Result<Rows> fed(std::string_view text, const std::vector<size_t>& cuts, DelimitedDialect dialect = {}) {
    DelimitedStream parser(dialect);
    Rows rows;
    size_t from = 0;
    auto take = [&] {
        for (auto& r : parser.rows()) rows.push_back(std::move(r));
        parser.rows().clear();
    };
    for (size_t cut : cuts) {
        TK_TRY(parser.feed(text.substr(from, cut - from)));
        take();
        from = cut;
    }
    TK_TRY(parser.feed(text.substr(from)));
    TK_TRY(parser.finish());
    take();
    // The parser's row buffer was emptied after each piece, so row_count has to be a running total
    // and not the size of that buffer.
    if (parser.row_count() != rows.size()) return fail("row count differs from the rows");
    return rows;
}

TEST(DelimitedStream, EverySplitGivesTheRowsOfTheWholeText) {
    const std::vector<std::string> texts = {
        "a,b\r\nc,d\r\n",
        "\"x\"\"y\",z\n\"\"\"\"\n",
        "\"multi\nline\",2\r\n3,\"end\"",
        "a,\"b\" c,d\n\"q\"x\n",
        "\n\n a ,b\n\r\n\r\r",
        "x\ry\rz",
        "a,b\"c,d\n",
        "\"unclosed,x\ny",
        "caf\xC3\xA9,\xE2\x82\xAC 5\n",
    };
    for (const auto& text : texts) {
        auto whole = fed(text, {});
        ASSERT_TRUE(whole) << text;
        // Both ends are included: a cut at 0 gives an empty first piece and a cut at text.size()
        // an empty last one, and neither may add or end a row.
        for (size_t cut = 0; cut <= text.size(); ++cut) {
            auto two = fed(text, {cut});
            ASSERT_TRUE(two) << text;
            EXPECT_EQ(*two, *whole) << "cut at " << cut << " of " << text;
        }
        std::vector<size_t> bytes;
        for (size_t i = 1; i < text.size(); ++i) bytes.push_back(i);
        EXPECT_EQ(fed(text, bytes).value(), *whole) << "byte by byte: " << text;
    }
    // Offset 3 lies between the two quotes of the pair, so the parser can't yet tell a closing
    // quote from an escaped one. In the next line offset 4 lies between CR and LF.
    EXPECT_EQ(fed("\"x\"\"y\",z\n", {3}).value(), (Rows{{"x\"y", "z"}}));
    EXPECT_EQ(fed("a,b\r\nc\r\n", {4}).value(), (Rows{{"a", "b"}, {"c"}}));
}

TEST(DelimitedStream, CountingKeepsNoCellsAndCountsTheSameRows) {
    const std::string text = "a,\"b\nc\"\n\n\"d\"\"\",e\r\nf";
    DelimitedStream counter(DelimitedDialect{}, true);
    // The first five bytes end just after the newline inside the quoted field. The blank line
    // isn't counted, which leaves three rows.
    ASSERT_TRUE(counter.feed(text.substr(0, 5)));
    ASSERT_TRUE(counter.feed(text.substr(5)));
    ASSERT_TRUE(counter.finish());
    EXPECT_EQ(counter.row_count(), 3u);
    EXPECT_TRUE(counter.rows().empty());
}

TEST(DelimitedStream, ARowLongerThanTheLimitIsRefusedAnUnclosedQuoteWhenAsked) {
    DelimitedStream parser(DelimitedDialect{}, false, 16);
    ASSERT_TRUE(parser.feed("short,row\n"));
    // No line end follows, so the refusal has to come from feed itself once the open row passes 16
    // bytes, without waiting for finish.
    auto refused = parser.feed("\"a quoted field that never stops growing");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().text().find("Baris 2 terlalu panjang"), std::string::npos) << refused.error().text();

    DelimitedDialect strict;
    strict.unclosed_quote_fails = true;
    DelimitedStream quoted(strict);
    ASSERT_TRUE(quoted.feed("a\n\"b,c\n"));
    // Only the end of the input proves a quote unclosed, hence the error from finish. The default
    // dialect accepts such text, as the splitting test shows.
    auto open = quoted.finish();
    ASSERT_FALSE(open);
    EXPECT_EQ(open.error().text(), "tanda kutip yang dibuka pada baris 2 tidak pernah ditutup");
}

}  // namespace
}  // namespace tk
