/*
 * Decides a surface test run's result code. A passing run gets the optional power step and is then
 * checked against the rate and access-time limits, where the first limit exceeded gives its row. A
 * failing run can be turned into a pass when the shared state forgives it. The shared values are
 * read only inside a LockScope on the state's lock. The report's final hand-over uses the same
 * forgiveness test, which zeroes a state-11 count and moves the pending lines.
 */
#include "disk/surface/TestVerdict.h"

#include "disk/device/DiskDevice.h"
#include "disk/device/LockScope.h"

namespace {

constexpr std::uint8_t kRateUpper = 50;   // "Out Of Transfer Rate Upper Limit"
constexpr std::uint8_t kRateLower = 49;   // "Out Of Transfer Rate Low Limit"
constexpr std::uint8_t kAccessUpper = 52; // "Out Of Access Time Upper Limit"
constexpr std::uint8_t kAccessLower = 51; // "Out Of Access Time Low Limit"

constexpr std::int32_t kStateForgive = 22;
constexpr std::int32_t kStateCounted = 11;

// One limit of the fixed order: the figure, the limit (0 is off), whether it is an upper limit, the row.
struct _LIMIT_CHECK {
    double Figure;
    std::uint32_t Limit;
    bool Upper;
    std::uint8_t Row;
};

// A limit of 0 never holds. Otherwise the figure must lie strictly beyond the limit, so a figure
// equal to it passes, e.g. an average of 50000 KB/s against a lower limit of 50000.
bool Holds(const _LIMIT_CHECK& check) {
    if (check.Limit == 0) {
        return false;
    }
    const double limit = static_cast<double>(check.Limit); // exact for every 32-bit count
    return check.Upper ? check.Figure > limit : check.Figure < limit;
}

// Inside the lock.
bool StateForgives(const _SHARED_STATE& shared) {
    if (shared.SharedState == nullptr) {
        return false;
    }
    // Only state 22, or state 11 with its count pointer set and above 0, forgives; any other state
    // does not.
    const std::int32_t state = *shared.SharedState;
    return state == kStateForgive ||
           (state == kStateCounted && shared.SharedCount != nullptr && *shared.SharedCount > 0);
}

} // namespace

std::uint8_t TestVerdict::Judge(DiskDevice& device, std::uint8_t result, const _COMMAND_STATISTICS& figures,
                                const _TEST_LIMITS& limits, LimitSet set, const _POWER_STEP& power,
                                MessageList* powerLines, const _SHARED_STATE& shared) {
    if (result == ResultPass) {
        if (power.PowerCycle == 1) {
            device.PowerOffOn(power.DumpLock, powerLines, power.PrinterPort, power.PowerCycleValue);
        }
        // Only a passing run reaches the limits, so a failed run keeps its own row and never gets
        // a limit row.
        return JudgeLimits(figures, limits, set);
    }
    if (shared.UseSharedState == 1 && SharedStateForgives(shared)) {
        return ResultPass;
    }
    return result;
}

std::uint8_t TestVerdict::JudgeLimits(const _COMMAND_STATISTICS& figures, const _TEST_LIMITS& limits,
                                      LimitSet set) {
    const _LIMIT_CHECK averages[] = {
        {figures.AverageRate, limits.AvgRateUpperLimit, true, kRateUpper},
        {figures.AverageRate, limits.AvgRateLowerLimit, false, kRateLower},
    };
    const _LIMIT_CHECK extremes[] = {
        {figures.FastestRate, limits.MaxRateUpperLimit, true, kRateUpper},
        {figures.FastestRate, limits.MaxRateLowerLimit, false, kRateLower},
        {figures.SlowestRate, limits.MinRateUpperLimit, true, kRateUpper},
        {figures.SlowestRate, limits.MinRateLowerLimit, false, kRateLower},
    };
    // Times are multiplied by 1000 to compare with the millisecond limits. Example: a longest time
    // of 0.025 becomes 25 and exceeds an upper limit of 20, giving row 52.
    const _LIMIT_CHECK times[] = {
        {figures.LongestTime * 1000.0, limits.AccessTimeUpperLimit, true, kAccessUpper},
        {figures.ShortestTime * 1000.0, limits.AccessTimeLowerLimit, false, kAccessLower},
    };
    // The groups run in order and return at the first hit. A run beyond both its average-rate
    // lower limit and its access-time upper limit therefore gets 49, not 52.
    for (const _LIMIT_CHECK& check : averages) {
        if (Holds(check)) {
            return check.Row;
        }
    }
    if (set == LimitSet::WriteLimits) {
        for (const _LIMIT_CHECK& check : extremes) {
            if (Holds(check)) {
                return check.Row;
            }
        }
    }
    for (const _LIMIT_CHECK& check : times) {
        if (Holds(check)) {
            return check.Row;
        }
    }
    return ResultPass;
}

bool TestVerdict::SharedStateForgives(const _SHARED_STATE& shared) {
    LockScope scope(shared.Lock);
    try {
        return StateForgives(shared);
    } catch (...) {
        return false;
    }
}

void TestVerdict::HandOverPending(const _SHARED_STATE& shared, MessageList* messages) {
    if (shared.UseSharedState != 1) {
        return;
    }
    LockScope scope(shared.Lock);
    try {
        if (!StateForgives(shared)) {
            return;
        }
        // The count is zeroed before the lines move, so it stays 0 even if appending a line
        // throws.
        if (*shared.SharedState == kStateCounted) {
            *shared.SharedCount = 0;
        }
        if (shared.PendingMessageList == nullptr) {
            return;
        }
        for (const _MESSAGE_REPLY& line : *shared.PendingMessageList) {
            AppendLine(messages, line.Text, line.Colour);
        }
        // The list is cleared only after every line was appended.
        shared.PendingMessageList->clear();
    } catch (...) {
        // A list that cannot take a line leaves the hand-over where it stood.
    }
}
