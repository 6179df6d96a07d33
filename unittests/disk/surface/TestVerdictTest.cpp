// The verdict of a run: limits in their order, the power step and the shared state's forgiveness and
// hand-over.
#include <gtest/gtest.h>

#include "disk/device/DiskDevice.h"
#include "disk/surface/TestVerdict.h"

namespace {

// Sets only the five fields the limits compare. The fastest and slowest rates default to 0 and
// 99999999, so tests can leave the extremes out.
_COMMAND_STATISTICS Figures(double average, double longest, double shortest, double fastest = 0.0,
                            double slowest = 99999999.0) {
    _COMMAND_STATISTICS f;
    f.AverageRate = average;
    f.LongestTime = longest;
    f.ShortestTime = shortest;
    f.FastestRate = fastest;
    f.SlowestRate = slowest;
    return f;
}

struct LimitCase {
    const char* name;
    _TEST_LIMITS limits;
    _COMMAND_STATISTICS figures;
    TestVerdict::LimitSet set;
    std::uint8_t result;
};

// Result 1 passes. 50 means a rate above its upper limit, 49 a rate below its lower limit, 52 the
// longest access time above its limit, 51 the shortest below. A value equal to a limit passes. The
// first broken limit in the fixed order decides, read limits leave the fastest and slowest rates
// aside, and write limits check those rates before access times.
TEST(TestVerdict, LimitsHoldInTheirFixedOrder) {
    using enum TestVerdict::LimitSet;
    // The access-time limits are in milliseconds while the figures are in seconds. Longest 0.010 s
    // is 10 ms, above a limit of 9; shortest 0.0042 s is 4.2 ms, below 5; 0.005 s sits exactly at
    // 5 and passes.
    const _COMMAND_STATISTICS run = Figures(51200.0, 0.010, 0.0042, 60000.0, 40000.0);
    const LimitCase cases[] = {
        {"no limits", {}, run, ReadLimits, 1},
        {"average above", {.AvgRateUpperLimit = 51199}, run, ReadLimits, 50},
        {"average at the limit",
         {.AvgRateUpperLimit = 51200, .AvgRateLowerLimit = 51200},
         run,
         ReadLimits,
         1},
        {"average below", {.AvgRateLowerLimit = 51201}, run, ReadLimits, 49},
        {"longest above", {.AccessTimeUpperLimit = 9}, run, ReadLimits, 52},
        {"shortest below", {.AccessTimeLowerLimit = 5}, run, ReadLimits, 51},
        {"shortest exactly at", {.AccessTimeLowerLimit = 5}, Figures(1.0, 0.01, 0.005), ReadLimits, 1},
        {"first in the order wins", {.AvgRateUpperLimit = 1, .AccessTimeUpperLimit = 1}, run, ReadLimits, 50},
        {"read test ignores the extremes",
         {.MaxRateLowerLimit = 70000, .MinRateUpperLimit = 1},
         run,
         ReadLimits,
         1},
        {"fastest below", {.MaxRateLowerLimit = 70000}, run, WriteLimits, 49},
        {"fastest above", {.MaxRateUpperLimit = 59999}, run, WriteLimits, 50},
        {"slowest above", {.MinRateUpperLimit = 39999}, run, WriteLimits, 50},
        {"slowest below", {.MinRateLowerLimit = 40001}, run, WriteLimits, 49},
        {"extremes before access times",
         {.MinRateLowerLimit = 40001, .AccessTimeUpperLimit = 1},
         run,
         WriteLimits,
         49},
        {"no good command, lower average", {.AvgRateLowerLimit = 1}, _COMMAND_STATISTICS{}, ReadLimits, 49},
    };
    for (const LimitCase& c : cases) {
        EXPECT_EQ(TestVerdict::JudgeLimits(c.figures, c.limits, c.set), c.result) << c.name;
    }
}

struct SharedCase {
    std::int32_t state;
    std::int32_t count;
    bool forgives;
};

// Only state 22, with any count, or state 11 with a positive count forgives. State 11 at 0 or −1,
// and state 0, do not.
TEST(TestVerdict, SharedStateForgivesOnlyItsTwoVerdicts) {
    const SharedCase cases[] = {{22, 0, true}, {11, 3, true}, {11, 0, false}, {11, -1, false}, {0, 5, false}};
    for (const SharedCase& c : cases) {
        CRITICAL_SECTION lock;
        InitializeCriticalSection(&lock);
        std::int32_t state = c.state, count = c.count;
        const _SHARED_STATE shared{1, &lock, &state, &count, nullptr};
        EXPECT_EQ(TestVerdict::SharedStateForgives(shared), c.forgives) << c.state << " " << c.count;
        DeleteCriticalSection(&lock);
    }
}

// Shared state 22 turns the failing result 12 into 1. The power step is skipped, so no power lines
// are added, and the limits are not applied, though an average of 0 is below the lower limit of
// 100.
TEST(TestVerdict, AFailedRunIsForgivenWithoutPowerStepOrLimits) {
    DiskDevice device("");
    CRITICAL_SECTION lock;
    InitializeCriticalSection(&lock);
    std::int32_t state = 22, count = 0;
    MessageList powerLines;
    const _SHARED_STATE shared{1, &lock, &state, &count, nullptr};
    const _POWER_STEP power{1, nullptr, 0x378, 0};
    const _TEST_LIMITS limits{.AvgRateLowerLimit = 100};
    using enum TestVerdict::LimitSet;

    EXPECT_EQ(
        TestVerdict::Judge(device, 12, _COMMAND_STATISTICS{}, limits, ReadLimits, power, &powerLines, shared),
        1);
    EXPECT_TRUE(powerLines.empty());
    // Without the protocol the failure stands.
    _SHARED_STATE off = shared;
    // With UseSharedState 0 the run's own result, 2, comes back unchanged.
    off.UseSharedState = 0;
    EXPECT_EQ(
        TestVerdict::Judge(device, 2, _COMMAND_STATISTICS{}, limits, ReadLimits, power, &powerLines, off), 2);
    DeleteCriticalSection(&lock);
}

// A passing result first gets the power step, which adds the port line for 0x378. Then the limits
// apply: an average of 50 below the lower limit of 100 turns 1 into 49.
TEST(TestVerdict, APassingRunGetsThePowerStepAndThenItsLimits) {
    DiskDevice device("");
    MessageList powerLines;
    const _POWER_STEP power{1, nullptr, 0x378, 7};
    const _TEST_LIMITS limits{.AvgRateLowerLimit = 100};
    EXPECT_EQ(TestVerdict::Judge(device, 1, Figures(50.0, 0.1, 0.1), limits,
                                 TestVerdict::LimitSet::ReadLimits, power, &powerLines, _SHARED_STATE{}),
              49);
    ASSERT_EQ(powerLines.size(), 1u);
    EXPECT_EQ(powerLines[0].Text, "Printer Port : 0x0378");
}

// State 11 with a count of 3 moves the pending lines to the end of the messages, in order and with
// their colours. It empties the pending list and spends the whole count, setting it to 0.
TEST(TestVerdict, HandOverMovesThePendingLinesAndSpendsTheCount) {
    CRITICAL_SECTION lock;
    InitializeCriticalSection(&lock);
    std::int32_t state = 11, count = 3;
    MessageList pending = {{"left for the test", clYellow}, {"second", clRed}};
    MessageList messages = {{"report", clAqua}};
    const _SHARED_STATE shared{1, &lock, &state, &count, &pending};

    TestVerdict::HandOverPending(shared, &messages);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(pending.empty());
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[1].Text, "left for the test");
    EXPECT_EQ(messages[1].Colour, clYellow);
    EXPECT_EQ(messages[2].Colour, clRed);

    // Count spent: state 11 no longer hands over.
    pending = {{"stays", clWhite}};
    // With the count at 0, state 11 leaves both lists as they are.
    TestVerdict::HandOverPending(shared, &messages);
    EXPECT_EQ(pending.size(), 1u);
    EXPECT_EQ(messages.size(), 3u);

    // State 22 keeps its count.
    state = 22;
    count = 4;
    // State 22 moves the pending lines but leaves its count at 4.
    TestVerdict::HandOverPending(shared, &messages);
    EXPECT_EQ(count, 4);
    EXPECT_TRUE(pending.empty());
    EXPECT_EQ(messages.back().Text, "stays");
    DeleteCriticalSection(&lock);
}

} // namespace
