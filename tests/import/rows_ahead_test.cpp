// Rows made on another thread must reach the taker as if it had made them
// itself: all of them, in order, a failure at the row it happened, and a
// reader that never runs more than its batches ahead or past its drop.
#include "import/rows_ahead.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/format.h>

namespace tk {
namespace {

// Row i is {"i"}; a maker of `rows` rows, failing at `fails_at` when given.
RowsAhead::Make counting_maker(size_t rows, std::optional<size_t> fails_at = std::nullopt) {
    auto made = std::make_shared<size_t>(0);
    return [=](std::vector<std::string>& row) -> Result<bool> {
        if (fails_at && *made == *fails_at) return fail(fmt::format("baris {} rusak", *made));
        if (*made == rows) return false;
        row.assign(1, fmt::format("{}", (*made)++));
        return true;
    };
}

TEST(RowsAhead, HandsOutEveryRowInOrderThenItsEndOrFailure) {
    if (std::thread::hardware_concurrency() <= 1) GTEST_SKIP() << "one core reads on the caller's thread";
    struct Case {
        const char* what;
        size_t rows;
        std::optional<size_t> fails_at;
    };
    // Batches of 3, two of them waiting: ends inside a batch, at its edge,
    // at once; fails at once, at an edge, far in.
    for (const Case& c : std::vector<Case>{{"inside a batch", 1000, {}},
                                           {"at a batch's edge", 999, {}},
                                           {"no rows", 0, {}},
                                           {"failing at once", 1000, 0},
                                           {"failing at an edge", 1000, 6},
                                           {"failing far in", 1000, 701}}) {
        auto reader = RowsAhead::start(counting_maker(c.rows, c.fails_at), 3, 2);
        ASSERT_TRUE(reader) << c.what;
        const size_t good = c.fails_at ? *c.fails_at : c.rows;
        std::vector<std::string> row{"lama", "baris"};
        for (size_t i = 0; i < good; ++i) {
            auto more = reader->next(row);
            ASSERT_TRUE(more && *more) << c.what << ": row " << i;
            ASSERT_EQ(row, std::vector<std::string>{fmt::format("{}", i)}) << c.what;
        }
        for (int again = 0; again < 2; ++again) {
            auto last = reader->next(row);
            if (c.fails_at) {
                ASSERT_FALSE(last) << c.what;
                EXPECT_EQ(last.error().text(), fmt::format("baris {} rusak", *c.fails_at)) << c.what;
            } else {
                ASSERT_TRUE(last) << c.what << ": " << last.error().text();
                EXPECT_FALSE(*last) << c.what;
            }
        }
    }
}

// A maker that never ends: the reader must stop where its batches are full,
// and a drop must stop and join it there rather than read on.
TEST(RowsAhead, StaysItsBatchesAheadAndStopsWhenDropped) {
    if (std::thread::hardware_concurrency() <= 1) GTEST_SKIP() << "one core reads on the caller's thread";
    std::mutex mutex;
    std::condition_variable changed;
    size_t made = 0;
    auto endless = [&](std::vector<std::string>& row) -> Result<bool> {
        std::lock_guard lock(mutex);
        row.assign(1, fmt::format("{}", made++));
        changed.notify_all();
        return true;
    };
    auto reader = RowsAhead::start(endless, 3, 2);
    ASSERT_TRUE(reader);
    std::vector<std::string> row;
    ASSERT_TRUE(reader->next(row));
    EXPECT_EQ(row, std::vector<std::string>{"0"});
    // The batch being taken and the two waiting: nine rows, then nothing
    // until more are taken.
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return made >= 9; });
    }
    reader.reset();
    EXPECT_EQ(made, 9u);
}

}  // namespace
}  // namespace tk
