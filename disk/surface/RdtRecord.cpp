/*
 * Sums and caps the cumulative record's byte counts, and writes each surface test's figures into
 * its own block of that record. ReadTotal and WriteTotal add the sequential and random counters,
 * and the cap checks add the running test's bytes to those totals. The Update calls overwrite the
 * rates and, with accumulate on, add the bytes, failures and timer seconds. A null record reads as
 * zero totals and is left untouched by every update.
 */
#include "disk/surface/RdtRecord.h"

namespace {

constexpr std::uint64_t kMiB = 1048576;

// The check compares whole MiB, truncated: with limitMB 100, 104,857,600 bytes give 100 and reach
// the cap, while 104,857,599 give 99 and do not. A limit of 0 never caps.
bool CapReached(std::uint64_t total, std::uint32_t limitMB) {
    return limitMB != 0 && total != 0 && total / kMiB >= limitMB;
}

// One read test's block of the record.
struct _READ_BLOCK {
    // These are references into one test's fields of the record, so AddReadRun serves the
    // sequential and the random block alike.
    std::uint64_t& Bytes;
    std::uint64_t& Failures;
    double& Seconds;
    double& Rate;
};

// The rate always; the bytes, failures and command-timer seconds only with accumulate on.
void AddReadRun(const _READ_BLOCK& block, const _COMMAND_STATISTICS& figures, double timerTotalSeconds,
                bool accumulate) {
    // The rate is replaced, not summed, so the record keeps the last run's rate while the other
    // fields grow.
    block.Rate = figures.AverageRate;
    if (accumulate) {
        block.Seconds += timerTotalSeconds;
        block.Failures += figures.FailureCount;
        block.Bytes += figures.ValidBytes;
    }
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
    if (rdt != nullptr) {
        AddReadRun(
            {rdt->RandomReadBytes, rdt->RandomReadFailures, rdt->RandomReadSeconds, rdt->RandomReadRate},
            figures, timerTotalSeconds, accumulate);
    }
}

void RdtRecord::UpdateSeqRead(_RDT_DATA* rdt, const _COMMAND_STATISTICS& figures, double timerTotalSeconds,
                              bool accumulate) {
    if (rdt != nullptr) {
        AddReadRun({rdt->SeqReadBytes, rdt->SeqReadFailures, rdt->SeqReadSeconds, rdt->SeqReadRate}, figures,
                   timerTotalSeconds, accumulate);
    }
}

void RdtRecord::UpdateRandomWrite(_RDT_DATA* rdt, const _COMMAND_STATISTICS& writes,
                                  const _COMMAND_STATISTICS& readBacks, double writeTimerTotalSeconds,
                                  bool accumulate) {
    if (rdt == nullptr) {
        return;
    }
    // Only the read-backs' rate is taken from readBacks; their bytes and failures never reach the
    // record.
    rdt->RandomWriteRate = writes.AverageRate;
    rdt->RandomWriteReadRate = readBacks.AverageRate;
    if (accumulate) {
        rdt->RandomWriteSeconds += writeTimerTotalSeconds;
        rdt->RandomWriteFailures += writes.FailureCount;
        rdt->RandomWriteBytes += writes.ValidBytes;
    }
}

void RdtRecord::UpdateSeqWrite(_RDT_DATA* rdt, const _COMMAND_STATISTICS& writes,
                               const _COMMAND_STATISTICS& readBacks, double writeTimerTotalSeconds,
                               bool accumulate) {
    if (rdt == nullptr) {
        return;
    }
    rdt->SeqWriteRate = writes.AverageRate;
    rdt->SeqWriteReadRate = readBacks.AverageRate;
    if (accumulate) {
        rdt->SeqWriteSeconds += writeTimerTotalSeconds;
        rdt->SeqWriteFailures += writes.FailureCount;
        rdt->SeqWriteBytes += writes.ValidBytes;
    }
}
