// The byte budget that bounds the rasters in flight: holders that want more while they hold
// some must never wait for each other for ever, rasters kept for the next drawing never make
// anyone wait, and a drawing's time limit does not run while it waits for memory; label
// buffers kept for the next label.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include "core_pdf/page_engine.h"
#include "core_pdf/buffer_pool.h"
#include "core_pdf/render_timer.h"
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

namespace {

Budget::Raster raster_of(std::size_t bytes)
{
    return {std::make_unique<std::uint8_t[]>(bytes), bytes};
}

// No raster is kept: a drawing that wants one of any size gets none.
bool nothing_kept(Budget& budget)
{
    Budget::Raster raster;
    return budget.try_acquire(0, 1, raster) && !raster.memory;
}

}  // namespace

TEST(BudgetTest, AKeptRasterIsTakenOverWithItsBytes)
{
    Budget budget(100);
    budget.acquire(60);
    Budget::Raster kept = raster_of(60);
    const std::uint8_t* memory = kept.memory.get();
    budget.keep(std::move(kept));
    // A drawing of 70 bytes into a raster of 50: the kept one serves, and only 10 more are taken.
    Budget::Raster taken;
    ASSERT_TRUE(budget.try_acquire(70, 50, taken));
    EXPECT_EQ(taken.memory.get(), memory);
    EXPECT_EQ(taken.bytes, 60u);
    EXPECT_TRUE(nothing_kept(budget));
    EXPECT_FALSE(budget.try_acquire(31));
    EXPECT_TRUE(budget.try_acquire(30));
}

TEST(BudgetTest, AnExactTakerGetsAKeptRasterOfItsOwnSizeOnly)
{
    // A crop handed back whole with its bytes: only a raster of exactly its size serves it,
    // so that what it hands back is what it holds.
    struct Case {
        std::size_t kept, wanted;
        bool taken;
    };
    for (const Case c : {Case{40, 40, true}, Case{60, 40, false}, Case{30, 40, false}}) {
        SCOPED_TRACE(testing::Message() << "kept " << c.kept << ", wanted " << c.wanted);
        Budget budget(100);
        budget.acquire(c.kept);
        Budget::Raster kept = raster_of(c.kept);
        const std::uint8_t* memory = kept.memory.get();
        budget.keep(std::move(kept));
        Budget::Raster raster;
        ASSERT_TRUE(budget.try_acquire_exact(50, c.wanted, raster));
        EXPECT_EQ(raster.memory.get() == memory, c.taken);
        EXPECT_EQ(nothing_kept(budget), c.taken || c.kept + 50 > 100);
        // With the raster taken, its bytes count for as many of the 50.
        const std::size_t in_use = c.taken ? 50 : (c.kept + 50 > 100 ? 50 : c.kept + 50);
        EXPECT_TRUE(budget.try_acquire(100 - in_use));
        EXPECT_FALSE(budget.try_acquire(1));
    }
}

TEST(BudgetTest, KeptRastersNeverMakeAnyoneWait)
{
    // Kept rasters too small for a drawing, and a holder that wants no raster at all: the
    // kept ones are freed for their bytes.
    Budget budget(100);
    budget.acquire(50);
    budget.acquire(30);
    budget.keep(raster_of(50));
    budget.keep(raster_of(30));
    Budget::Raster taken;
    ASSERT_TRUE(budget.try_acquire(90, 60, taken));
    EXPECT_FALSE(taken.memory);
    EXPECT_TRUE(nothing_kept(budget));
    budget.release(90);
    budget.acquire(60);
    budget.keep(raster_of(60));
    auto plain = std::async(std::launch::async, [&] { budget.acquire(100); });
    ASSERT_TRUE(returns(plain));
    EXPECT_TRUE(nothing_kept(budget));
}

TEST(BudgetTest, DrawingsWantingMoreThanAKeptRasterGivesDoNotWaitForEachOther)
{
    // Two labels and a kept raster fill the budget; the raster would serve each drawing, but
    // with it neither fits: it is freed, and the drawings go ahead one after the other.
    Budget budget(100);
    budget.acquire(40);
    budget.acquire(40);
    budget.acquire(20);
    budget.keep(raster_of(20));
    const auto draw = [&](std::size_t held) {
        Budget::Raster raster;
        budget.acquire_more(60, held, 10, raster);
        budget.release(60 + held);
    };
    auto a = std::async(std::launch::async, draw, 40);
    auto b = std::async(std::launch::async, draw, 40);
    ASSERT_TRUE(returns(a));
    ASSERT_TRUE(returns(b));
    EXPECT_TRUE(budget.try_acquire(100));
}

TEST(BudgetTest, AWaitingDrawingTakesARasterKeptMeanwhile)
{
    Budget budget(100);
    budget.acquire(30);  // the waiting drawing's label
    budget.acquire(50);  // another drawing's raster, in use
    Budget::Raster kept = raster_of(50);
    const std::uint8_t* memory = kept.memory.get();
    Budget::Raster taken;
    auto drawing = std::async(std::launch::async, [&] { budget.acquire_more(40, 30, 40, taken); });
    EXPECT_EQ(drawing.wait_for(200ms), std::future_status::timeout);
    budget.keep(std::move(kept));  // the other drawing is done with it
    ASSERT_TRUE(returns(drawing));
    // Handed over, not freed and mapped again.
    EXPECT_EQ(taken.memory.get(), memory);
    EXPECT_TRUE(nothing_kept(budget));
    EXPECT_TRUE(budget.try_acquire(20));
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

TEST(RenderTimerTest, ADrawingResumedBeforeTheOthersDeadlinesIsStoppedAtItsOwn)
{
    // The timer sleeps until the next deadline it knows; a drawing that resumes with less
    // time left than that must wake it.
    RenderTimer timer(std::chrono::milliseconds(2000));
    RenderTimer::Turn first(timer);
    std::this_thread::sleep_for(1500ms);
    first.pause();  // about 500 ms left
    RenderTimer::Turn second(timer);  // 2 s from now
    std::this_thread::sleep_for(500ms);
    first.resume();
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (!first.expired() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(first.expired());
    EXPECT_FALSE(second.expired());  // about a second before its own deadline
}

TEST(BufferPoolTest, ABufferGivenBackIsTakenAgainClearedAndTheBoundHolds)
{
    BufferPool pool(1000);
    std::vector<std::uint8_t> a = pool.zeroed(600);
    std::fill(a.begin(), a.end(), 7);
    const std::uint8_t* memory = a.data();
    pool.give(std::move(a));
    EXPECT_EQ(pool.kept_bytes(), 600u);
    pool.give(std::vector<std::uint8_t>(500));  // past the bound: freed
    EXPECT_EQ(pool.kept_bytes(), 600u);
    const std::vector<std::uint8_t> b = pool.zeroed(400);  // the kept one holds it
    EXPECT_EQ(b.data(), memory);
    EXPECT_EQ(b.size(), 400u);
    EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](std::uint8_t v) { return v == 0; }));
    EXPECT_EQ(pool.kept_bytes(), 0u);
    const std::vector<std::uint8_t> c = pool.zeroed(700);  // nothing kept: fresh memory
    EXPECT_EQ(c.size(), 700u);
}

TEST(BufferPoolTest, APooledRasterGoesBackWhenItGoes)
{
    BufferPool pool(1 << 20);
    const std::uint8_t* memory = nullptr;
    {
        PooledGray gray(&pool, 30, 20);
        ASSERT_EQ(gray.mat().rows, 30);
        ASSERT_EQ(gray.mat().cols, 20);
        memory = gray.mat().data;
        PooledGray moved = std::move(gray);  // the memory moves with it, once
        EXPECT_TRUE(gray.mat().empty());
        EXPECT_EQ(moved.mat().data, memory);
    }
    EXPECT_EQ(pool.kept_bytes(), 600u);
    PooledGray again(&pool, 20, 30);
    EXPECT_EQ(again.mat().data, memory);
    PooledGray own(nullptr, 5, 5);  // without a pool: memory of its own
    EXPECT_EQ(own.mat().total(), 25u);
}

#ifndef NDEBUG
// The waiting rule is checked in debug builds: a thread that waits holding bytes it has not
// declared could be holding the very bytes the others wait for.
TEST(BudgetDeathTest, AWaitWithBytesNotDeclaredIsCaughtInDebugBuilds)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto more_undeclared = [] {
        Budget budget(100);
        BudgetHold hold(budget, 80);
        budget.acquire_more(50, 0);
    };
    const auto elsewhere_undeclared = [] {
        Budget budget(100);
        BudgetHold hold(budget, 80);
        const Budget::Waiting waiting(budget, 0);
    };
    EXPECT_DEATH(more_undeclared(), "declared");
    EXPECT_DEATH(elsewhere_undeclared(), "declared");
    // Declared, or passed on to another thread, the same waits are sound.
    Budget budget(100);
    BudgetHold hold(budget, 80);
    { const Budget::Waiting waiting(budget, 80); }
    hold.pass_on();
    { const Budget::Waiting waiting(budget, 0); }
}
#endif
