// Calls the sequential write runner as the toolbox's worker thread would: the target's values of the
// runner (by default "Test.tmp" of 8,192 KB on the drive's first volume), the test's own arguments
// (seqwritebench::SeqWriteArgs) and the outputs of one result block.
#pragma once

#include <cstdint>
#include <string>

#include "RunnerCall.h"
#include "SeqWriteBench.h"
#include "disk/surface/CommandRunner.h"
#include "disk/surface/TestVerdict.h"

namespace test {

struct SeqWriteRunParameters {
    std::string DevicePath = "\\\\.\\PhysicalDrive0";
    std::string TestFilePath = "Test.tmp";
    std::int64_t TestFileSizeKB = 8192;
    seqwritebench::SeqWriteArgs Test;
    _TEST_LIMITS Limits;
    int PowerCycle = 0;
    std::uint16_t PrinterPort = 0;
};

// The result block of the read runners, with the last transfer's place of the sequential write test.
struct SeqWriteRunReply : ReadRunReply {
    std::uint64_t LastOffset = 0;
    std::uint32_t LastLength = 0;
};

inline std::uint8_t RunSeqWrite(DiskDevice& device, const SeqWriteRunParameters& p, SeqWriteRunReply& r) {
    const seqwritebench::SeqWriteArgs& a = p.Test;
    const _TEST_LIMITS& l = p.Limits;
    return CommandRunner::SeqWrite(
        &device, &r.DumpLock, &r.SharedStateLock, p.DevicePath, "", p.TestFilePath, p.TestFileSizeKB,
        &r.Messages, &r.Pending, r.TaskFileOutPrev, r.TaskFileOut, 0, 0, 0, nullptr, nullptr, nullptr,
        a.transferKB, a.loopCount, a.timeLimit, a.startLba, a.endLba, a.writeOnly, a.dataLimitMB,
        a.transferSectors, l.AvgRateUpperLimit, l.AvgRateLowerLimit, a.continueOnError,
        l.AccessTimeUpperLimit, l.AccessTimeLowerLimit, a.randomWordFill, a.useLogLba, a.flushAfterWrite,
        a.useChkSum, a.useAtaCommand, a.commandTimeout, 0, 0, a.ataFlushCache, a.force48Bit, a.accumulateRdt,
        &r.RdtTotals, 0, 0, a.recordHistory, &r.RandomHistory, a.resume, &r.LastOffset, &r.LastLength, 0,
        &r.ScsiAddress, a.useSaveLog, a.saveLogPath, 11, 0, 0, a.pauseMs, a.randomSectorFill, a.useTag,
        a.tagValue, a.writeTimeStamp, p.PowerCycle, p.PrinterPort, 0, a.useSharedState, &r.SharedState,
        &r.SharedCount, a.readLimitMB, a.writeLimitMB, a.senseKeyRetry, l.MaxRateUpperLimit,
        l.MaxRateLowerLimit, l.MinRateUpperLimit, l.MinRateLowerLimit, &r.CurrentLba, &r.ProgressPercent,
        &r.CurrentLoop);
}

} // namespace test
