// The stopwatch on the layer's virtual clock (installed by the test main).
#include <gtest/gtest.h>

#include <thread>

#include "disk/device/HiTimer.h"
#include "platform/Clock.h"

namespace {

// Timer totals are doubles taken from the virtual clock, so they are compared to within 1e-6 s.
constexpr double kTolerance = 1e-6;

// Installs a pump hook on this thread for one scope.
class PumpScope {
public:
    // The destructor removes the hook even when a test fails inside the scope, so no hook stays
    // for later tests.
    explicit PumpScope(std::function<void()> pump) { platform::InstallPumpHook(std::move(pump)); }
    ~PumpScope() { platform::RemovePumpHook(); }
};

// Worked: the second Start drops the first 1 s, so 2 s is counted. Adding 0.5 s gives 2.5, and a
// second Stop adds nothing. Start(true) clears the total first, so 0.25 s remains. Reset gives 0.
TEST(HiTimer, MeasuresOnlyItsIntervals) {
    HiTimer timer;
    EXPECT_EQ(timer.GetElapsedSeconds(), 0.0);
    EXPECT_EQ(timer.GetTotalSeconds(), 0.0);

    timer.Start();
    platform::Elapse(platform::FromSeconds(1.0));
    timer.Start(); // restarts the interval
    platform::Elapse(platform::FromSeconds(2.0));
    EXPECT_NEAR(timer.GetElapsedSeconds(), 2.0, kTolerance);
    timer.Stop();
    EXPECT_NEAR(timer.GetTotalSeconds(), 2.0, kTolerance);

    timer.Start();
    platform::Elapse(platform::FromSeconds(0.5));
    timer.Stop();
    EXPECT_NEAR(timer.GetTotalSeconds(), 2.5, kTolerance);
    timer.Stop(); // stopped already: nothing to add
    EXPECT_NEAR(timer.GetTotalSeconds(), 2.5, kTolerance);

    timer.Start(true);
    platform::Elapse(platform::FromSeconds(0.25));
    timer.Stop();
    EXPECT_NEAR(timer.GetTotalSeconds(), 0.25, kTolerance);
    timer.Reset();
    EXPECT_EQ(timer.GetTotalSeconds(), 0.0);
}

// Each wait moves the clock by exactly its length and then makes the total that length. The
// earlier 7 s is gone, 250 ms leaves 0.25, and a negative wait leaves 0.
TEST(HiTimer, WaitsReplaceEarlierMeasurementsWithTheTimeWaited) {
    HiTimer timer;
    timer.Start();
    platform::Elapse(platform::FromSeconds(7.0));
    timer.Stop();

    const platform::Nanos before = platform::Now();
    timer.WaitSeconds(3.0);
    EXPECT_EQ(platform::Now() - before, platform::FromSeconds(3.0));
    EXPECT_NEAR(timer.GetTotalSeconds(), 3.0, kTolerance);

    timer.WaitMilliseconds(250.0);
    EXPECT_NEAR(timer.GetTotalSeconds(), 0.25, kTolerance);

    timer.WaitSeconds(-1.0);
    EXPECT_EQ(timer.GetTotalSeconds(), 0.0);
}

// An abort sent before a wait does not shorten it. An abort that arrives during the wait's first
// pump ends it at once: the clock does not move and the total is 0.
TEST(HiTimer, AbortEndsTheRunningWaitButNotALaterOne) {
    HiTimer timer;
    timer.Abort(); // before the wait: cleared by it
    const platform::Nanos start = platform::Now();
    timer.WaitSeconds(3.0);
    EXPECT_EQ(platform::Now() - start, platform::FromSeconds(3.0));

    // Another thread aborts while the wait processes this thread's messages.
    int pumped = 0;
    PumpScope pump([&] {
        ++pumped;
        std::thread other([&] { timer.Abort(); });
        other.join();
    });
    const platform::Nanos aborted = platform::Now();
    timer.WaitSeconds(3.0);
    EXPECT_EQ(pumped, 1);
    EXPECT_EQ(platform::Now(), aborted);
    EXPECT_EQ(timer.GetTotalSeconds(), 0.0);
}

TEST(HiTimer, AFailingMessagePumpDoesNotEndTheWait) {
    HiTimer timer;
    // An exception from the pump is held inside the wait. The wait still lasts the full 3 s and
    // counts them.
    PumpScope pump([] { throw std::runtime_error("handler failed"); });
    const platform::Nanos start = platform::Now();
    timer.WaitSeconds(3.0);
    EXPECT_EQ(platform::Now() - start, platform::FromSeconds(3.0));
    EXPECT_NEAR(timer.GetTotalSeconds(), 3.0, kTolerance);
}

} // namespace
