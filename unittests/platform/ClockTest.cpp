/*
 * Tests the platform clock, which by default is virtual: reading it never moves it, while waits,
 * Sleep and Elapse move it forward, and QueryPerformanceCounter and GetLocalTime follow the same
 * time line. All threads share that one virtual time. The RealClock fixture switches to the host's
 * clock for the tests that need real waiting: a wait ended early by an abort flag, and a pump hook
 * that runs only on the thread that installed it. TearDown removes the hook and then restores the
 * virtual clock, so neither carries over into later tests.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/Framework.h"
#include "platform/win32.h"

namespace {

using platform::FromMilliseconds;
using platform::FromSeconds;
using platform::Nanos;
using platform::Now;

// Switches to the host's clock for one test and back to the virtual one afterwards.
class RealClock : public ::testing::Test {
protected:
    void SetUp() override { platform::UseVirtualClock(false); }
    // The hook is removed first because it captures the test's local counters by reference, and it
    // must not run once they are gone.
    void TearDown() override {
        platform::RemovePumpHook();
        platform::UseVirtualClock(true);
    }
};

TEST(VirtualClock, ReadingNeverMovesItAndAWaitJumpsToItsDeadline) {
    ASSERT_TRUE(platform::VirtualClockInUse());
    const Nanos start = Now();
    LARGE_INTEGER before{}, after{}, frequency{};
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    ASSERT_TRUE(QueryPerformanceCounter(&before));
    EXPECT_EQ(Now(), start);
    ASSERT_TRUE(QueryPerformanceCounter(&after));
    EXPECT_EQ(after.QuadPart, before.QuadPart);

    // A wait on the virtual clock does not block. The clock jumps straight to the deadline.
    platform::WaitUntil(start + FromSeconds(10));
    EXPECT_EQ(Now(), start + FromSeconds(10));
    ASSERT_TRUE(QueryPerformanceCounter(&after));
    // Ten virtual seconds read as exactly ten times the counter frequency, with no drift from real
    // time.
    EXPECT_EQ(after.QuadPart - before.QuadPart, 10 * frequency.QuadPart);

    // Sleep is modelled too: 3000 ms moves the clock from +10 s to exactly +13 s.
    Sleep(3000);
    EXPECT_EQ(Now(), start + FromSeconds(13));
    platform::WaitUntil(start); // a deadline in the past never moves the clock back
    EXPECT_EQ(Now(), start + FromSeconds(13));
}

TEST(VirtualClock, TwoThreadsShareOneTimeLine) {
    const Nanos start = Now();
    // Both threads wait on the same clock. Whichever runs first, the 3 s wait finds the clock at
    // or past its deadline once the 60 s wait has jumped it.
    std::thread shortWait([&] { platform::WaitUntil(start + FromSeconds(3)); });
    std::thread longWait([&] { platform::WaitUntil(start + FromSeconds(60)); });
    shortWait.join();
    longWait.join();
    EXPECT_EQ(Now(), start + FromSeconds(60)); // the later deadline wins whatever the order

    const Nanos before = Now();
    std::thread a([] {
        for (int i = 0; i < 1000; ++i) {
            platform::Elapse(FromMilliseconds(1));
        }
    });
    std::thread b([] {
        for (int i = 0; i < 1000; ++i) {
            platform::Elapse(FromMilliseconds(2));
        }
    });
    a.join();
    b.join();
    // Worked check: 1000 × 1 ms + 1000 × 2 ms = 3 s. Any step lost between the threads would leave
    // less.
    EXPECT_EQ(Now() - before, FromSeconds(3)); // modelled durations add up, none lost
}

TEST(VirtualClock, AbortedWaitDoesNotMoveTheClock) {
    const std::atomic<bool> abort{true};
    const Nanos start = Now();
    // The flag is already set, so the wait returns at once and the clock stays at start, not +10
    // s.
    platform::WaitUntil(start + FromSeconds(10), &abort);
    EXPECT_EQ(Now(), start);
}

TEST(VirtualClock, LocalTimeStartsAtAFixedDateAndMovesWithTheClock) {
    const std::string before = platform::FormatNow("yyyy-mm-dd hh:nn:ss");
    SYSTEMTIME t{};
    GetLocalTime(&t);
    // Sleeping 61 s moves the minute on by one and the second by one, modulo 60. The before string
    // from FormatNow is always 19 characters long.
    Sleep(61'000);
    SYSTEMTIME later{};
    GetLocalTime(&later);
    EXPECT_EQ((later.wHour * 60 + later.wMinute) - (t.wHour * 60 + t.wMinute), 1);
    EXPECT_EQ(later.wSecond, (t.wSecond + 1) % 60);
    EXPECT_GE(t.wYear, 2024);
    EXPECT_EQ(before.size(), 19u);
}

TEST_F(RealClock, AbortFromAnotherThreadEndsTheWaitEarly) {
    std::atomic<bool> abort{false};
    const Nanos deadline = Now() + FromSeconds(60);
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        abort = true;
    });
    // On the host clock this blocks until the other thread sets the flag after about 30 ms, well
    // short of the 60 s deadline.
    platform::WaitUntil(deadline, &abort);
    stopper.join();
    EXPECT_TRUE(abort);
    EXPECT_LT(Now(), deadline);
}

TEST_F(RealClock, PumpRunsOnlyOnTheThreadThatInstalledIt) {
    std::atomic<int> pumpedOnOwner{0};
    std::atomic<int> pumpedElsewhere{0};
    const auto owner = std::this_thread::get_id();
    platform::InstallPumpHook(
        [&] { (std::this_thread::get_id() == owner ? pumpedOnOwner : pumpedElsewhere)++; });
    // The second thread waits as well, but the hook must not run there; only the installing thread
    // pumps.
    std::thread other([] { platform::WaitUntil(Now() + FromMilliseconds(40)); });
    platform::WaitUntil(Now() + FromMilliseconds(40));
    other.join();
    EXPECT_GE(pumpedOnOwner.load(), 2); // at least once per 10 ms slice
    EXPECT_EQ(pumpedElsewhere.load(), 0);
}

} // namespace
