// Test helpers for the random read test: a machine with one drive whose transfers take a modelled time,
// sectors stamped as a write test leaves them, and DiskDevice::RandomRead with named arguments (the
// defaults are the diagnostic scan's read half).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "disk/RdtData.h"
#include "disk/device/DiskDevice.h"
#include "disk/surface/SectorStamp.h"
#include "sim/Drive.h"
#include "support/ScopedHandle.h"
#include "support/TestMachine.h"

namespace readbench {

inline constexpr const char* kDrivePath = "\\\\.\\PhysicalDrive0";

struct DriveModel {
    std::uint64_t sectors = 2'000'000;
    double bytesPerSecond = 0.0;  // 0: only the access time
    std::int64_t accessNanos = 0; // per transfer
    bool vendor = false;          // the maker's firmware (vendor-unique channel, sense keys)
    std::uint16_t senseKey = 0;
    std::vector<sim::Fault> faults; // machine faults (short reads, misplaced seeks)
};

// A fault of the machine's raw I/O: after skip operations, count times (< 0: always).
inline sim::Fault MachineFault(sim::FaultKind kind, int count, int skip = 0, std::int64_t bytes = -1,
                               DWORD error = 0) {
    sim::Fault fault;
    fault.kind = kind;
    fault.count = count;
    fault.skip = skip;
    fault.bytes = bytes;
    fault.error = error;
    return fault;
}

// Installs a machine whose only disk is the drive.
inline std::shared_ptr<sim::Drive> InstallDrive(const DriveModel& model) {
    sim::DriveSetup driveSetup{.capacitySectors = model.sectors};
    if (model.vendor) {
        driveSetup.vendor = sim::VendorSetup{}.SenseKey(model.senseKey);
    }
    auto drive = sim::Drive::Create(driveSetup);
    sim::MachineSetup setup;
    setup.name = "surface";
    sim::DiskSetup disk;
    disk.drive = drive;
    disk.attachment = sim::Attachment::Ahci;
    disk.bytesPerSecond = model.bytesPerSecond;
    disk.accessNanos = model.accessNanos;
    setup.disks.push_back(disk);
    setup.faults = model.faults;
    test::InstallMachine(setup);
    return drive;
}

// Writes count stamped sectors from lba onto the drive's medium, as a write test with every stamp field
// on leaves them.
inline void StampSectors(sim::Drive& drive, std::uint64_t lba, std::uint64_t count,
                         const std::string& writeTime, std::uint32_t tag = 0x2A) {
    std::vector<std::uint8_t> sector(512);
    const _STAMP_FIELDS all{true, true, true, true};
    for (std::uint64_t i = 0; i < count; ++i) {
        for (std::size_t b = 0; b < sector.size(); ++b) {
            sector[b] = static_cast<std::uint8_t>(b * 7 + i);
        }
        SectorStamp::Write(sector, all, lba + i, tag, writeTime);
        drive.Sectors().Write(lba + i, sector);
    }
}

// The arguments of DiskDevice::RandomRead; the handles and outputs are the bench's own.
struct ReadArgs {
    std::uint32_t transferKB = 512;
    std::int32_t loopCount = 1;
    std::uint32_t timeLimit = 60;
    std::uint64_t diskBytes = 0; // 0: the drive's capacity
    std::uint32_t bytesPerSector = 512;
    std::uint32_t commandCount = 300;
    std::int64_t startLba = 0;
    std::int64_t endLba = 0;
    std::uint32_t dataLimitMB = 0;
    std::uint32_t transferSectors = 0;
    std::uint32_t avgRateUpperLimit = 0;
    std::uint32_t avgRateLowerLimit = 0;
    int continueOnError = 0;
    std::uint32_t accessTimeUpperLimit = 0;
    std::uint32_t accessTimeLowerLimit = 0;
    int randomLength = 0;
    int useAtaCommand = 0;
    std::int32_t commandTimeout = 0;
    int ataBuffered = 0;
    int portIo = 0;
    int useChkSum = 0;
    std::uint32_t maxRandomSectors = 0;
    int checkLba = 0;
    int accumulateRdt = 0;
    int replayHistory = 0;
    int useSaveLog = 0;
    std::string saveLogPath;
    double pauseMs = 0.0;
    int checkTimeStamp = 0;
    int useSharedState = 0;
    double replayRatio = 1.0;
    std::uint32_t readLimitMB = 0;
    int senseKeyRetry = 0;
};

// One open drive and what a run of a surface test leaves behind.
struct BenchState {
    DiskDevice device{""};
    test::ScopedHandle handle{test::OpenReadWrite(kDrivePath)};
    MessageList messages;
    MessageList pending;
    std::uint8_t previousOut[8] = {};
    std::uint8_t currentOut[8] = {};
    SCSI_ADDRESS address{sizeof(SCSI_ADDRESS), 0, 0, 0, 0};
    CRITICAL_SECTION dumpLock{};
    CRITICAL_SECTION sharedLock{};
    _RDT_DATA rdt{};
    std::vector<_ACCESS_STEP> history;
    std::int32_t sharedState = 0;
    std::int32_t sharedCount = 0;
    std::uint64_t currentLba = 0;
    double progress = 0.0;
    std::int32_t currentLoop = 0;
    std::vector<std::string> lbaTexts;
    std::vector<std::string> progressTexts;

    BenchState() {
        InitializeCriticalSection(&dumpLock);
        InitializeCriticalSection(&sharedLock);
    }
    ~BenchState() {
        DeleteCriticalSection(&dumpLock);
        DeleteCriticalSection(&sharedLock);
    }
    BenchState(const BenchState&) = delete;
    BenchState& operator=(const BenchState&) = delete;
};

struct Bench : BenchState {
    // Shows the LBA channel; by default it keeps the texts.
    StatusDisplay lbaDisplay = [this](const std::string& text) { lbaTexts.push_back(text); };

    std::uint8_t Run(const ReadArgs& a, std::uint64_t driveBytes) {
        return device.RandomRead(
            handle.Get(), handle.Get(), kDrivePath, "", &dumpLock, &sharedLock, &messages, &pending,
            previousOut, currentOut, 0, 0, 0, lbaDisplay,
            [this](const std::string& text) { progressTexts.push_back(text); }, {}, a.transferKB, a.loopCount,
            a.timeLimit, a.diskBytes != 0 ? a.diskBytes : driveBytes, a.bytesPerSector, a.commandCount,
            a.startLba, a.endLba, a.dataLimitMB, a.transferSectors, a.avgRateUpperLimit, a.avgRateLowerLimit,
            a.continueOnError, a.accessTimeUpperLimit, a.accessTimeLowerLimit, a.randomLength,
            a.useAtaCommand, a.commandTimeout, a.ataBuffered, a.portIo, a.useChkSum, a.maxRandomSectors,
            a.checkLba, a.accumulateRdt, &rdt, a.replayHistory, &history, 0, &address, a.useSaveLog,
            a.saveLogPath, 11, 0, 0, a.pauseMs, a.checkTimeStamp, 0, 0, 0, a.useSharedState, &sharedState,
            &sharedCount, a.replayRatio, a.readLimitMB, a.senseKeyRetry, 0, 0, 0, 0, &currentLba, &progress,
            &currentLoop);
    }
};

inline bool HasLine(const MessageList& messages, const std::string& text, std::int32_t colour) {
    for (const auto& line : messages) {
        if (line.Text == text && line.Colour == colour) {
            return true;
        }
    }
    return false;
}

inline std::size_t CountLines(const MessageList& messages, const std::string& text) {
    std::size_t n = 0;
    for (const auto& line : messages) {
        n += line.Text == text ? 1 : 0;
    }
    return n;
}

// The value of the report line that starts with label (the nth such line, from 0).
inline std::string ReportValue(const MessageList& messages, const std::string& label, int nth = 0) {
    for (const auto& line : messages) {
        if (line.Text.rfind(label, 0) == 0 && nth-- == 0) {
            return line.Text.substr(label.size());
        }
    }
    return "<no line " + label + ">";
}

inline std::uint64_t ReadCommands(const MessageList& messages) {
    return std::stoull(ReportValue(messages, "Total Read Commands : "));
}

// The read buffer's dump files the tests left in the machine's folders.
inline std::vector<std::filesystem::path> Dumps() {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(test::StateFolder())) {
        if (entry.path().filename().string().find("_RBuf_") != std::string::npos) {
            found.push_back(entry.path());
        }
    }
    return found;
}

inline std::string Dump(const MessageList& messages) {
    std::string all;
    for (const auto& line : messages) {
        all += line.Text + "\n";
    }
    return all;
}

} // namespace readbench
