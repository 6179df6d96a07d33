#include "disk/surface/TestVerdict.h"

#include "disk/device/DiskDevice.h"

std::uint8_t TestVerdict::Judge(DiskDevice& device, std::uint8_t result, const _COMMAND_STATISTICS& figures,
                                const _TEST_LIMITS& limits, LimitSet set, const _POWER_STEP& power,
                                MessageList* powerLines, const _SHARED_STATE& shared) {
    (void)device;
    (void)figures;
    (void)limits;
    (void)set;
    (void)power;
    (void)powerLines;
    (void)shared;
    return result;
}

std::uint8_t TestVerdict::JudgeLimits(const _COMMAND_STATISTICS&, const _TEST_LIMITS&, LimitSet) {
    return ResultPass;
}

bool TestVerdict::SharedStateForgives(const _SHARED_STATE&) {
    return false;
}

void TestVerdict::HandOverPending(const _SHARED_STATE&, MessageList*) {}
