// The verdict of a surface test run (its CalData phase after the averages): the optional power step, the
// rate and access-time limits in their fixed order, and the shared state's forgiveness of a failed run;
// also the shared state's hand-over of pending lines that ends the report.
#pragma once

#include <cstdint>

#include "disk/Message.h"
#include "disk/surface/CommandStatistics.h"
#include "platform/win32.h"

class DiskDevice;

// Limits in KB/s and milliseconds; 0 turns one off.
struct _TEST_LIMITS {
    std::uint32_t AvgRateUpperLimit = 0;
    std::uint32_t AvgRateLowerLimit = 0;
    std::uint32_t MaxRateUpperLimit = 0;
    std::uint32_t MaxRateLowerLimit = 0;
    std::uint32_t MinRateUpperLimit = 0;
    std::uint32_t MinRateLowerLimit = 0;
    std::uint32_t AccessTimeUpperLimit = 0;
    std::uint32_t AccessTimeLowerLimit = 0;
};

// The power step that follows a passing run (it switches nothing in this system).
struct _POWER_STEP {
    std::int32_t PowerCycle = 0; // on when 1
    CRITICAL_SECTION* DumpLock = nullptr;
    std::uint16_t PrinterPort = 0;
    std::int32_t PowerCycleValue = 0;
};

// The shared state of a test that takes part in the protocol; read and written only under Lock.
struct _SHARED_STATE {
    std::int32_t UseSharedState = 0; // on when 1
    CRITICAL_SECTION* Lock = nullptr;
    std::int32_t* SharedState = nullptr;
    std::int32_t* SharedCount = nullptr;
    MessageList* PendingMessageList = nullptr;
};

class TestVerdict {
public:
    // Which figures a test judges besides its average rate and access times: the random write test also
    // judges its fastest and slowest command's rate, between the average and the access times.
    enum class LimitSet { ReadLimits, WriteLimits };

    // CalData after the averages: a passing run gets the power step (its lines into powerLines) and the
    // limits, a failing one the shared state's forgiveness. Returns the run's new result.
    static std::uint8_t Judge(DiskDevice& device, std::uint8_t result, const _COMMAND_STATISTICS& figures,
                              const _TEST_LIMITS& limits, LimitSet set, const _POWER_STEP& power,
                              MessageList* powerLines, const _SHARED_STATE& shared);

    // The first limit that holds gives its row (50, 49, 52, 51); 1 when none does.
    static std::uint8_t JudgeLimits(const _COMMAND_STATISTICS& figures, const _TEST_LIMITS& limits,
                                    LimitSet set);

    // True when the shared state is 22, or 11 with a count above 0. The lock is always left; an exception
    // while the values are read counts as no forgiveness.
    static bool SharedStateForgives(const _SHARED_STATE& shared);

    // The last step of the report: when the shared state forgives, a count of state 11 goes to 0 and the
    // pending lines move to messages in order.
    static void HandOverPending(const _SHARED_STATE& shared, MessageList* messages);
};
