// Test helpers for the sequential write test: DiskDevice::SeqWrite with named arguments on the bench
// drive of ReadBench.h, or on any handle a test opens.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ReadBench.h"

namespace seqwritebench {

using readbench::kDrivePath;

// The arguments of DiskDevice::SeqWrite; the handles and outputs are the bench's own. The defaults
// write the range once in 512 KiB transfers with the word fill and read every transfer back.
struct SeqWriteArgs {
    std::uint32_t transferKB = 512;
    std::int32_t loopCount = 1;
    std::uint32_t timeLimit = 0;
    std::uint64_t diskBytes = 0; // 0: the size the test hands in
    std::uint32_t bytesPerSector = 512;
    std::int64_t startLba = 0;
    std::int64_t endLba = 0;
    int writeOnly = 0;
    std::uint32_t dataLimitMB = 0;
    std::uint32_t transferSectors = 0;
    int continueOnError = 0;
    int randomWordFill = 1;
    int useLogLba = 0;
    int flushAfterWrite = 0;
    int useChkSum = 0;
    int useAtaCommand = 0;
    std::int32_t commandTimeout = 0;
    int ataFlushCache = 0;
    int force48Bit = 0;
    int accumulateRdt = 0;
    int recordHistory = 1;
    int resume = 0;
    int useSaveLog = 0;
    std::string saveLogPath;
    double pauseMs = 0.0;
    int randomSectorFill = 0;
    int useTag = 0;
    std::uint32_t tagValue = 0;
    int writeTimeStamp = 0;
    int useSharedState = 0;
    std::uint32_t readLimitMB = 0;
    std::uint32_t writeLimitMB = 0;
    int senseKeyRetry = 0;
};

struct SeqWriteBench : readbench::BenchState {
    std::uint64_t lastOffset = 0;
    std::uint32_t lastLength = 0;
    std::function<void()> onCommand; // runs as each transfer publishes its LBA

    // Writes through io (the drive itself unless a test file's handle is given); the ATA commands and the
    // sense queries always go to the drive.
    std::uint8_t Run(const SeqWriteArgs& a, std::uint64_t targetBytes, HANDLE io = INVALID_HANDLE_VALUE) {
        return device.SeqWrite(
            io != INVALID_HANDLE_VALUE ? io : handle.Get(), handle.Get(), kDrivePath, "", &dumpLock,
            &sharedLock, &messages, &pending, previousOut, currentOut, 0, 0, 0,
            [this](const std::string& text) {
                lbaTexts.push_back(text);
                if (onCommand) {
                    onCommand();
                }
            },
            [this](const std::string& text) { progressTexts.push_back(text); }, {}, a.transferKB, a.loopCount,
            a.timeLimit, a.diskBytes != 0 ? a.diskBytes : targetBytes, a.bytesPerSector, a.startLba, a.endLba,
            a.writeOnly, a.dataLimitMB, a.transferSectors, 0, 0, a.continueOnError, 0, 0, a.randomWordFill,
            a.useLogLba, a.flushAfterWrite, a.useChkSum, a.useAtaCommand, a.commandTimeout, 0, 0,
            a.ataFlushCache, a.force48Bit, a.accumulateRdt, &rdt, 0, 0, a.recordHistory, &history, a.resume,
            &lastOffset, &lastLength, 0, &address, a.useSaveLog, a.saveLogPath, 11, 0, 0, a.pauseMs,
            a.randomSectorFill, a.useTag, a.tagValue, a.writeTimeStamp, 0, 0, 0, a.useSharedState,
            &sharedState, &sharedCount, a.readLimitMB, a.writeLimitMB, a.senseKeyRetry, 0, 0, 0, 0,
            &currentLba, &progress, &currentLoop);
    }
};

} // namespace seqwritebench
