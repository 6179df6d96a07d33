#include "disk/surface/RdtRecord.h"

namespace {

constexpr std::uint64_t kMiB = 1048576;

bool CapReached(std::uint64_t total, std::uint32_t limitMB) {
    return limitMB != 0 && total != 0 && total / kMiB >= limitMB;
}

} // namespace

std::uint64_t RdtRecord::ReadTotal(const _RDT_DATA* rdt) {
    return rdt ? rdt->SeqReadBytes + rdt->RandomReadBytes : 0;
}

std::uint64_t RdtRecord::WriteTotal(const _RDT_DATA* rdt) {
    return rdt ? rdt->SeqWriteBytes + rdt->RandomWriteBytes : 0;
}

bool RdtRecord::ReadCapReached(const _RDT_DATA* rdt, std::uint64_t runBytes, std::uint32_t readLimitMB) {
    return CapReached(ReadTotal(rdt) + runBytes, readLimitMB);
}

bool RdtRecord::WriteCapReached(const _RDT_DATA* rdt, std::uint64_t runBytes, std::uint32_t writeLimitMB) {
    return CapReached(WriteTotal(rdt) + runBytes, writeLimitMB);
}

void RdtRecord::UpdateRandomRead(_RDT_DATA* rdt, const _COMMAND_STATISTICS& figures, double timerTotalSeconds,
                                 bool accumulate) {
    if (rdt == nullptr) {
        return;
    }
    rdt->RandomReadRate = figures.AverageRate;
    if (accumulate) {
        rdt->RandomReadSeconds += timerTotalSeconds;
        rdt->RandomReadFailures += figures.FailureCount;
        rdt->RandomReadBytes += figures.ValidBytes;
    }
}

void RdtRecord::UpdateRandomWrite(_RDT_DATA* rdt, const _COMMAND_STATISTICS& writes,
                                  const _COMMAND_STATISTICS& readBacks, double writeTimerTotalSeconds,
                                  bool accumulate) {
    if (rdt == nullptr) {
        return;
    }
    rdt->RandomWriteRate = writes.AverageRate;
    rdt->RandomWriteReadRate = readBacks.AverageRate;
    if (accumulate) {
        rdt->RandomWriteSeconds += writeTimerTotalSeconds;
        rdt->RandomWriteFailures += writes.FailureCount;
        rdt->RandomWriteBytes += writes.ValidBytes;
    }
}
