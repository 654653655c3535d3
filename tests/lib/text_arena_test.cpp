// Views the arena hands out must keep their text through any number of later
// texts, long or short, and through a move of the arena.
#include "lib/text_arena.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

namespace tk {
namespace {

TEST(TextArenaTest, ViewsKeepTheirTextAcrossBlocksAndMoves) {
    TextArena arena;
    std::vector<std::string> want;
    std::vector<std::string_view> kept;
    // Short texts over many blocks, with long ones (some far larger than a
    // block) and empty ones between them.
    for (int i = 0; i < 20000; ++i) {
        std::string text = fmt::format("teks-{}", i);
        if (i % 1000 == 7) text = std::string(static_cast<size_t>(9000 + i * 10), static_cast<char>('a' + i % 26));
        if (i % 777 == 0) text.clear();
        kept.push_back(arena.keep(text));
        want.push_back(std::move(text));
    }
    TextArena moved = std::move(arena);
    // The arena moved from starts afresh rather than writing over the
    // blocks it gave away.
    EXPECT_EQ(arena.keep("baru"), "baru");
    EXPECT_EQ(moved.keep("lagi"), "lagi");
    for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(kept[i], want[i]) << i;
}

}  // namespace
}  // namespace tk
