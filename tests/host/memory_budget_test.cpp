// The large-block budget: who waits, who is granted at once, and that a waiter gives up at its deadline.
#include "host/memory_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using florrim::host::MemoryBudget;
using Clock = std::chrono::steady_clock;

TEST(MemoryBudget, ALargeRequestWaitsForOthersButNeverForItself) {
    MemoryBudget budget(100);
    const auto soon = Clock::now() + std::chrono::milliseconds(50);
    // Nothing held: granted whatever its size, even past the whole budget.
    ASSERT_TRUE(budget.Take(250, 0, soon));
    // Another page that holds nothing waits, and gives up at its deadline.
    EXPECT_FALSE(budget.Take(10, 0, soon));
    // The holder is never made to wait (the waiters hold nothing, so it can always finish).
    EXPECT_TRUE(budget.Take(40, 250, soon));
    EXPECT_EQ(budget.InUse(), 290u);
    budget.Give(290);
    EXPECT_EQ(budget.InUse(), 0u);
    EXPECT_TRUE(budget.Take(60, 0, soon));
    EXPECT_TRUE(budget.Take(40, 0, soon)); // fits beside it
    EXPECT_FALSE(budget.Take(1, 0, soon));
}

TEST(MemoryBudget, AWaiterGoesOnWhenTheHolderGivesBack) {
    MemoryBudget budget(100);
    ASSERT_TRUE(budget.Take(100, 0, Clock::now()));
    std::atomic<bool> granted{false};
    std::thread waiter([&] { granted = budget.Take(100, 0, Clock::now() + std::chrono::seconds(30)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(granted);
    budget.Give(100);
    waiter.join();
    EXPECT_TRUE(granted);
    EXPECT_EQ(budget.InUse(), 100u);
}

} // namespace
