// Test helpers for the random write test: DiskDevice::RandomWrite with named arguments (the defaults are
// the diagnostic scan's write half) on the bench drive of ReadBench.h, or on any handle a test opens.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ReadBench.h"

namespace writebench {

using readbench::kDrivePath;

inline constexpr std::uint64_t kSectors = 2'000'000;
inline constexpr std::uint64_t kDriveBytes = kSectors * 512;

// 0.001 s for every transfer.
inline readbench::DriveModel TimedDrive(std::vector<sim::Fault> faults = {}) {
    readbench::DriveModel model;
    model.sectors = kSectors;
    model.accessNanos = 1'000'000;
    model.faults = std::move(faults);
    return model;
}

// Every file write fails with error after moving nothing, count times (< 0: always).
inline readbench::DriveModel DriveFailingWrites(DWORD error, int count, bool vendor = false,
                                                std::uint16_t key = 0) {
    readbench::DriveModel model =
        TimedDrive({readbench::MachineFault(sim::FaultKind::ShortWrite, count, 0, 0, error)});
    model.vendor = vendor;
    model.senseKey = key;
    return model;
}

inline std::vector<std::uint8_t> MediumBytes(sim::Drive& drive, std::uint64_t lba, std::uint64_t sectors) {
    std::vector<std::uint8_t> data(sectors * 512);
    drive.Sectors().Read(lba, data);
    return data;
}

// The arguments of DiskDevice::RandomWrite; the handles and outputs are the bench's own.
struct WriteArgs {
    std::uint32_t transferKB = 512;
    std::int32_t loopCount = 1;
    std::uint32_t timeLimit = 0;
    std::uint64_t diskBytes = 0; // 0: the size the test hands in
    std::uint32_t bytesPerSector = 512;
    std::uint32_t commandCount = 300;
    std::int64_t startLba = 0;
    std::int64_t endLba = 0;
    int writeOnly = 0;
    std::uint32_t dataLimitMB = 512;
    std::uint32_t transferSectors = 0;
    std::uint32_t avgRateUpperLimit = 0;
    std::uint32_t avgRateLowerLimit = 0;
    int continueOnError = 0;
    std::uint32_t accessTimeUpperLimit = 0;
    std::uint32_t accessTimeLowerLimit = 0;
    int randomWordFill = 1;
    int useLogLba = 0;
    int randomLength = 0;
    int flushAfterWrite = 0;
    int useChkSum = 0;
    int useAtaCommand = 0;
    std::int32_t commandTimeout = 0;
    int ataFlushCache = 0;
    std::uint32_t maxRandomSectors = 0;
    int force48Bit = 0;
    int accumulateRdt = 0;
    int recordHistory = 0;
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

struct WriteBench : readbench::BenchState {
    std::function<void()> onCommand; // runs as each command publishes its LBA

    // Writes through io (the drive itself unless a test file's handle is given); the ATA commands and the
    // sense queries always go to the drive.
    std::uint8_t Run(const WriteArgs& a, std::uint64_t targetBytes, HANDLE io = INVALID_HANDLE_VALUE) {
        return device.RandomWrite(
            io != INVALID_HANDLE_VALUE ? io : handle.Get(), handle.Get(), kDrivePath, "", &dumpLock,
            &sharedLock, &messages, &pending, previousOut, currentOut, 0, 0, 0,
            [this](const std::string& text) {
                lbaTexts.push_back(text);
                if (onCommand) {
                    onCommand();
                }
            },
            [this](const std::string& text) { progressTexts.push_back(text); }, {}, a.transferKB, a.loopCount,
            a.timeLimit, a.diskBytes != 0 ? a.diskBytes : targetBytes, a.bytesPerSector, a.commandCount,
            a.startLba, a.endLba, a.writeOnly, a.dataLimitMB, a.transferSectors, a.avgRateUpperLimit,
            a.avgRateLowerLimit, a.continueOnError, a.accessTimeUpperLimit, a.accessTimeLowerLimit,
            a.randomWordFill, a.useLogLba, a.randomLength, a.flushAfterWrite, a.useChkSum, a.useAtaCommand,
            a.commandTimeout, 0, 0, a.ataFlushCache, a.maxRandomSectors, a.force48Bit, a.accumulateRdt, &rdt,
            a.recordHistory, &history, 0, &address, a.useSaveLog, a.saveLogPath, 11, 0, 0, a.pauseMs,
            a.randomSectorFill, a.useTag, a.tagValue, a.writeTimeStamp, 0, 0, 0, a.useSharedState,
            &sharedState, &sharedCount, a.readLimitMB, a.writeLimitMB, a.senseKeyRetry, 0, 0, 0, 0,
            &currentLba, &progress, &currentLoop);
    }
};

// Buffer dumps the running test left, by kind ("_RBuf_" or "_WBuf_"), wherever the machine keeps them.
inline std::size_t DumpFiles(const std::string& kind) {
    std::size_t n = 0;
    for (const std::filesystem::path& root : {test::StateFolder(), test::AppFolder()}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            n += entry.path().filename().string().find(kind) != std::string::npos ? 1 : 0;
        }
    }
    return n;
}

} // namespace writebench
