// Calls the random read runner as the toolbox's worker thread does: the target's values of the runner, the
// test's own arguments (readbench::ReadArgs, whose defaults are the diagnostic scan's read half; the runner
// finds the size and sector size itself) and the outputs of one result block; and what the runner tests
// share: the timed default machine and the search of the run's lines.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ReadBench.h"
#include "disk/device/DiskDevice.h"
#include "disk/surface/CommandRunner.h"

namespace test {

// The default machine with a fixed time per transfer on both disks: 0.01 s per 512 KiB command.
inline void InstallTimedMachine(double accessMicroseconds = 10000) {
    nlohmann::json description = DefaultDescription();
    for (auto& disk : description["disks"]) {
        disk["access_us"] = accessMicroseconds;
        disk["bytes_per_second"] = 0;
    }
    InstallMachine(description);
}

inline bool HasLine(const MessageList& messages, const std::string& text) {
    return std::any_of(messages.begin(), messages.end(),
                       [&](const _MESSAGE_REPLY& l) { return l.Text == text; });
}

inline bool HasLineStarting(const MessageList& messages, const std::string& start) {
    return std::any_of(messages.begin(), messages.end(),
                       [&](const _MESSAGE_REPLY& l) { return l.Text.rfind(start, 0) == 0; });
}

struct ReadRunParameters {
    std::string DevicePath = "\\\\.\\PhysicalDrive0";
    std::string TestFilePath;
    std::int64_t TestFileSizeKB = 0;
    bool ReuseTestFile = false;
    readbench::ReadArgs Test;
};

struct ReadRunReply {
    MessageList Messages;
    MessageList Pending;
    std::vector<_ACCESS_STEP> RandomHistory;
    _RDT_DATA RdtTotals;
    std::int32_t SharedState = 0;
    std::int32_t SharedCount = 0;
    std::uint64_t CurrentLba = 0;
    double ProgressPercent = 0.0;
    std::int32_t CurrentLoop = 0;
    std::uint8_t TaskFileOutPrev[8] = {};
    std::uint8_t TaskFileOut[8] = {};
    SCSI_ADDRESS ScsiAddress{};
    CRITICAL_SECTION DumpLock{};
    CRITICAL_SECTION SharedStateLock{};

    ReadRunReply() {
        InitializeCriticalSection(&DumpLock);
        InitializeCriticalSection(&SharedStateLock);
    }
    ~ReadRunReply() {
        DeleteCriticalSection(&DumpLock);
        DeleteCriticalSection(&SharedStateLock);
    }
    ReadRunReply(const ReadRunReply&) = delete;
    ReadRunReply& operator=(const ReadRunReply&) = delete;
};

inline std::uint8_t RunRadnomRead(DiskDevice& device, const ReadRunParameters& p, ReadRunReply& r) {
    const readbench::ReadArgs& a = p.Test;
    return CommandRunner::RadnomRead(
        &device, &r.DumpLock, &r.SharedStateLock, p.DevicePath, "", p.TestFilePath, p.TestFileSizeKB,
        &r.Messages, &r.Pending, r.TaskFileOutPrev, r.TaskFileOut, 0, 0, 0, nullptr, nullptr, nullptr,
        a.transferKB, a.loopCount, a.timeLimit, a.commandCount, a.startLba, a.endLba, a.dataLimitMB,
        a.transferSectors, a.avgRateUpperLimit, a.avgRateLowerLimit, a.continueOnError,
        a.accessTimeUpperLimit, a.accessTimeLowerLimit, a.randomLength, a.useAtaCommand, a.commandTimeout,
        a.ataBuffered, a.portIo, a.useChkSum, a.maxRandomSectors, a.checkLba, a.accumulateRdt, &r.RdtTotals,
        a.replayHistory, &r.RandomHistory, 0, &r.ScsiAddress, a.useSaveLog, a.saveLogPath, 11, 0, 0,
        a.pauseMs, a.checkTimeStamp, 0, 0, 0, a.useSharedState, &r.SharedState, &r.SharedCount, a.replayRatio,
        a.readLimitMB, a.senseKeyRetry, 0, 0, 0, 0, &r.CurrentLba, &r.ProgressPercent, &r.CurrentLoop,
        p.ReuseTestFile);
}

} // namespace test
