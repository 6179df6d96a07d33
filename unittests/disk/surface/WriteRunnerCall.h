// Calls the random write runner as the toolbox's worker thread does: the target's values of the runner
// (by default the diagnostic scan's write half: "Test.tmp" of 524,288 KB on the drive's first volume), the
// test's own arguments (writebench::WriteArgs with the scan's flush after every write) and the outputs of
// one result block.
#pragma once

#include <cstdint>
#include <string>

#include "RunnerCall.h"
#include "WriteBench.h"
#include "disk/surface/CommandRunner.h"

namespace test {

struct WriteRunParameters {
    std::string DevicePath = "\\\\.\\PhysicalDrive0";
    std::string TestFilePath = "Test.tmp";
    std::int64_t TestFileSizeKB = 524288;
    writebench::WriteArgs Test = ScanWriteHalf();
    // The limits of the fastest and the slowest write, which only the write test judges.
    std::uint32_t MaxRateUpperLimit = 0;
    std::uint32_t MaxRateLowerLimit = 0;
    std::uint32_t MinRateUpperLimit = 0;
    std::uint32_t MinRateLowerLimit = 0;

    static writebench::WriteArgs ScanWriteHalf() {
        writebench::WriteArgs a;
        a.flushAfterWrite = 1;
        return a;
    }
};

// The result block is the read runner's: the same fields of one REPLY_LIST.
using WriteRunReply = ReadRunReply;

inline std::uint8_t RunRandomWrite(DiskDevice& device, const WriteRunParameters& p, WriteRunReply& r,
                                   StatusDisplay lbaDisplay = {}) {
    const writebench::WriteArgs& a = p.Test;
    return CommandRunner::RandomWrite(
        &device, &r.DumpLock, &r.SharedStateLock, p.DevicePath, "", p.TestFilePath, p.TestFileSizeKB,
        &r.Messages, &r.Pending, r.TaskFileOutPrev, r.TaskFileOut, 0, 0, 0, std::move(lbaDisplay), nullptr,
        nullptr, a.transferKB, a.loopCount, a.timeLimit, a.commandCount, a.startLba, a.endLba, a.writeOnly,
        a.dataLimitMB, a.transferSectors, a.avgRateUpperLimit, a.avgRateLowerLimit, a.continueOnError,
        a.accessTimeUpperLimit, a.accessTimeLowerLimit, a.randomWordFill, a.useLogLba, a.randomLength,
        a.flushAfterWrite, a.useChkSum, a.useAtaCommand, a.commandTimeout, 0, 0, a.ataFlushCache,
        a.maxRandomSectors, a.force48Bit, a.accumulateRdt, &r.RdtTotals, a.recordHistory, &r.RandomHistory, 0,
        &r.ScsiAddress, a.useSaveLog, a.saveLogPath, 11, 0, 0, a.pauseMs, a.randomSectorFill, a.useTag,
        a.tagValue, a.writeTimeStamp, 0, 0, 0, a.useSharedState, &r.SharedState, &r.SharedCount,
        a.readLimitMB, a.writeLimitMB, a.senseKeyRetry, p.MaxRateUpperLimit, p.MaxRateLowerLimit,
        p.MinRateUpperLimit, p.MinRateLowerLimit, &r.CurrentLba, &r.ProgressPercent, &r.CurrentLoop);
}

} // namespace test
