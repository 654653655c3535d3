// The bytes of a text table made into UTF-8: valid UTF-8 kept as it is,
// only the bytes that are not read as Windows-1252, UTF-16 after its mark,
// and the same text however the file is cut into pieces.
#include "import/table_text.h"

#include <gtest/gtest.h>

namespace tk {
namespace {

struct Decoded {
    std::string text;
    uint64_t stray = 0, line = 0;
    bool mixed = false;
};

Decoded decode_in_pieces(std::string_view bytes, size_t piece) {
    TableTextDecoder d;
    Decoded out;
    for (size_t at = 0; at < bytes.size(); at += piece) out.text.append(d.feed(bytes.substr(at, piece)));
    out.text.append(d.finish());
    out.stray = d.stray_bytes();
    out.line = d.first_stray_line();
    out.mixed = d.mixed();
    return out;
}

TEST(TableText, KeepsValidUtf8AndReadsOnlyTheStrayBytesAsWindows1252) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
        uint64_t stray, line;
        bool mixed;
    };
    const std::vector<Case> cases = {
        {"utf-8", "Nama\nCaf\u00e9 \u20ac \U0001F333\n", "Nama\nCaf\u00e9 \u20ac \U0001F333\n", 0, 0, false},
        {"an old 8-bit file", "Nama\n\x93" "besar\x94 \x80 caf\xE9\n", "Nama\n\u201cbesar\u201d \u20ac caf\u00e9\n", 4,
         2, false},
        // One edit in a Latin-1 program among UTF-8 letters: both read right.
        {"one Latin-1 byte in UTF-8", "Nama\nb\u00e9njamina\n\nkop\xED\nS\u00e3o\n",
         "Nama\nb\u00e9njamina\n\nkop\u00ed\nS\u00e3o\n", 1, 4, true},
        // A lead byte whose sequence breaks off is one stray byte; what
        // follows it is read afresh.
        {"a broken sequence", "A\xC3(\xE2\x82\n\u00e9", "A\u00c3(\u00e2\u201a\n\u00e9", 3, 1, true},
        {"a stray byte at the end", "caf\u00e9\xE9", "caf\u00e9\u00e9", 1, 1, true},
        {"utf-16 le", std::string("\xFF\xFE" "A\0\xE9\0\n\0\x3C\xD8\x33\xDF", 12), "A\u00e9\n\U0001F333", 0, 0,
         false},
        {"utf-16 be", std::string("\xFE\xFF\0A\xD8\0\0B", 8), "A\uFFFDB", 0, 0, false},
        {"utf-16 cut short", std::string("\xFF\xFE" "A\0B", 5), "A\uFFFD", 0, 0, false},
        {"one byte", "x", "x", 0, 0, false},
        {"nothing", "", "", 0, 0, false},
    };
    for (const auto& c : cases) {
        // Whole, and cut at every place a block of a file could end.
        for (size_t piece : {c.bytes.size() + 1, size_t{1}, size_t{2}, size_t{3}}) {
            const Decoded got = decode_in_pieces(c.bytes, piece);
            EXPECT_EQ(got.text, c.text) << c.name << " in pieces of " << piece;
            EXPECT_EQ(got.stray, c.stray) << c.name << " in pieces of " << piece;
            EXPECT_EQ(got.line, c.line) << c.name << " in pieces of " << piece;
            EXPECT_EQ(got.mixed, c.mixed) << c.name << " in pieces of " << piece;
        }
        EXPECT_EQ(table_text_decode(c.bytes), c.text) << c.name;
    }
}

}  // namespace
}  // namespace tk
