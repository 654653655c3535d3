#include "lib/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

namespace tk {
namespace {

TEST(WorkerPool, ABlockedTaskDoesNotHoldUpTheNextOne) {
    WorkerPool pool(4);
    std::promise<void> released;
    auto gate = released.get_future().share();
    std::atomic<bool> first_done{false};
    // The first task waits for the second: a pool that ran them one after
    // another would never finish the first. The limit only keeps such a pool
    // from hanging the run; a busy machine may start the second late.
    pool.submit([&] {
        if (gate.wait_for(std::chrono::seconds(120)) == std::future_status::ready) first_done = true;
    });
    pool.submit([&] { released.set_value(); });
    pool.wait_idle();
    EXPECT_TRUE(first_done);
}

TEST(WorkerPool, RunsEveryTaskWithFewerThreadsThanTasks) {
    WorkerPool pool(2);
    std::atomic<int> ran{0};
    for (int i = 0; i < 50; ++i) pool.submit([&] { ++ran; });
    pool.wait_idle();
    EXPECT_EQ(ran, 50);
}

}  // namespace
}  // namespace tk
