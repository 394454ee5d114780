// The byte budget that bounds the rasters in flight: holders that want more while they hold
// some must never wait for each other for ever, and a drawing's time limit does not run
// while it waits for memory.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "core_pdf/page_engine.h"
#include "core_pdf/worker_pool.h"

using namespace velmaris::detail;
using namespace std::chrono_literals;

namespace {

// A hang fails the test instead of stopping the run.
bool returns(std::future<void>& f)
{
    if (f.wait_for(20s) == std::future_status::ready)
        return true;
    std::_Exit(1);  // the future's thread would hold the process at exit
}

}  // namespace

TEST(BudgetTest, HoldersWantingMoreOfAFullBudgetDoNotWaitForEachOther)
{
    // Two labels being drawn hold the whole budget; each wants more for an area, then is done.
    Budget budget(100);
    budget.acquire(60);
    budget.acquire(40);
    const auto draw = [&](std::size_t held) {
        budget.acquire_more(30, held);
        budget.release(30 + held);
    };
    auto a = std::async(std::launch::async, draw, 60);
    auto b = std::async(std::launch::async, draw, 40);
    ASSERT_TRUE(returns(a));
    ASSERT_TRUE(returns(b));
    EXPECT_TRUE(budget.try_acquire(100));  // everything was given back
}

TEST(BudgetTest, MoreWaitsForAHolderThatIsNotWaiting)
{
    Budget budget(100);
    budget.acquire(60);
    budget.acquire(40);  // a label whose guard is still reading
    std::atomic<bool> released{false};
    auto a = std::async(std::launch::async, [&] {
        budget.acquire_more(30, 60);
        EXPECT_TRUE(released.load());
    });
    EXPECT_EQ(a.wait_for(200ms), std::future_status::timeout);
    released = true;
    budget.release(40);
    ASSERT_TRUE(returns(a));
}

TEST(BudgetTest, AHolderWaitingElsewhereLetsTheOthersGoOn)
{
    Budget budget(100);
    budget.acquire(60);
    budget.acquire(40);
    budget.waiting(60);  // waits for the others to finish drawing
    auto b = std::async(std::launch::async, [&] { budget.acquire_more(30, 40); });
    ASSERT_TRUE(returns(b));
    budget.done_waiting(60);
    budget.release(130);
    EXPECT_TRUE(budget.try_acquire(100));
}

TEST(BudgetTest, MoreThatFitsIsGivenAtOnce)
{
    Budget budget(100);
    budget.acquire(50);
    budget.acquire_more(50, 50);
    EXPECT_FALSE(budget.try_acquire(1));
}

TEST(RenderTimerTest, ADrawingWaitingForMemoryIsNotStoppedMeanwhile)
{
    RenderTimer timer(std::chrono::milliseconds(200));
    RenderTimer::Turn turn(timer);
    turn.pause();
    std::this_thread::sleep_for(600ms);  // three limits' worth of waiting
    EXPECT_FALSE(turn.expired());
    turn.resume();
    // The limit runs again once it is drawing.
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (!turn.expired() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(turn.expired());
}
