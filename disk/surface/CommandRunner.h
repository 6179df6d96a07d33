// The runners of the surface tests: each resolves its test's target (the raw drive, a test file at the
// root of the drive's first volume, or an explicit "X:..." path), finds its size, opens it, calls the test
// with the open handles, then closes what it opened and deletes the test file it created. The runners are
// one template; they differ in the test they call, their label and what a drive without a volume means.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disk/AccessStep.h"
#include "disk/Message.h"
#include "disk/RdtData.h"
#include "disk/device/DiskDevice.h"
#include "disk/surface/SurfaceMover.h"
#include "platform/win32.h"

// What makes one runner differ from the others.
struct _RUNNER_KIND {
    const char* Label;                 // "RadnomRead": its opens' label and its lines' "CommandRunner-" name
    bool RawDriveWithoutVolume = true; // read runners test the raw drive when the drive has no volume
    const char* LookupLabel = nullptr; // the label of the volume lookup's open, when not Label
    bool BlankLineOnlyAfterSizeFailure = false; // the sequential read's blank line follows only the warning
};

// The drive and test-file values every runner takes.
struct _RUNNER_REQUEST {
    std::string DevicePath;
    std::string TestFilePath; // empty: the raw drive; "X:...": that path; else a file on the first volume
    std::int64_t TestFileSizeKB = 0;
    bool ReuseTestFile = false; // an existing test file may be read as it stands (never resized or deleted)
    bool AtaRoute = false;      // the test sends ATA commands to the drive, wherever its test file lies
    MessageList* Messages = nullptr;
    // The drive's values for IDENTIFY DEVICE (the handle is not used: IDENTIFY opens the device path).
    _ATA_TARGET Drive;
};

// The runner's own values of one call.
struct _RUNNER_STATE {
    std::string TargetPath; // empty: the raw drive
    HANDLE DriveHandle = INVALID_HANDLE_VALUE;
    HANDLE IoHandle = INVALID_HANDLE_VALUE;
    bool CreatedFile = false; // this call created the test file, so it deletes it
    std::uint64_t DiskBytes = 0;
    std::uint32_t IdentifySectorBytes = 0; // the raw drive's logical sector by its IDENTIFY data; 0: unknown
    bool ExplicitPath = false;             // the test file's path named its volume itself
    std::uint32_t VolumeSectorBytes =
        0; // the sector of the disk an explicit path's volume lies on; 0: unknown
    DISK_GEOMETRY Geometry{};
};

// What a runner hands its test.
struct _RUNNER_TARGET {
    HANDLE IoHandle = INVALID_HANDLE_VALUE;
    HANDLE DriveHandle = INVALID_HANDLE_VALUE;
    std::uint64_t DiskBytes = 0;
    std::uint32_t BytesPerSector = 0;
};

class CommandRunner {
public:
    // The random read test. The parameters after TestFileSizeKB are those of DiskDevice::RandomRead from
    // its message list on, without the target's size and sector size, which the runner finds. An existing
    // test file is used only when reuseTestFile is set, and then read as it stands (the whole file, or the
    // first testFileSizeKB of it; a larger size or an empty file gives 0); a file the call did not create
    // is never resized or deleted.
    static std::uint8_t RadnomRead(
        DiskDevice* device, CRITICAL_SECTION* dumpLock, CRITICAL_SECTION* sharedStateLock,
        std::string devicePath, std::string diskInstanceId, std::string testFilePath,
        std::int64_t testFileSizeKB, MessageList* messages, MessageList* pendingMessages,
        std::uint8_t* taskFileOutPrev, std::uint8_t* taskFileOut, std::uint32_t commandPortBase,
        std::uint32_t controlPortBase, std::uint8_t master, StatusDisplay lbaDisplay,
        StatusDisplay progressDisplay, StatusDisplay loopDisplay, std::uint32_t transferKB,
        std::int32_t loopCount, std::uint32_t timeLimit, std::uint32_t commandCount, std::int64_t startLba,
        std::int64_t endLba, std::uint32_t dataLimitMB, std::uint32_t transferSectors,
        std::uint32_t avgRateUpperLimit, std::uint32_t avgRateLowerLimit, int continueOnError,
        std::uint32_t accessTimeUpperLimit, std::uint32_t accessTimeLowerLimit, int randomLength,
        int useAtaCommand, std::int32_t commandTimeout, int ataBuffered, int portIo, int useChkSum,
        std::uint32_t maxRandomSectors, int checkLba, int accumulateRdt, _RDT_DATA* rdtData,
        int replayHistory, std::vector<_ACCESS_STEP>* randomHistory, int viaCmdIde,
        SCSI_ADDRESS* scsiAddressRaw, int useSaveLog, std::string saveLogPath, std::int32_t osType,
        int viaSat, int viaLsi, double pauseMs, int checkTimeStamp, int powerCycle, std::uint16_t printerPort,
        std::int32_t powerCycleValue, int useSharedState, std::int32_t* sharedState,
        std::int32_t* sharedCount, double replayRatio, std::uint32_t readLimitMB, int senseKeyRetry,
        std::uint32_t maxRateUpperLimit, std::uint32_t maxRateLowerLimit, std::uint32_t minRateUpperLimit,
        std::uint32_t minRateLowerLimit, std::uint64_t* currentLba, double* progressPercent,
        std::int32_t* currentLoop, bool reuseTestFile = false);

    // The random write test. The parameters after TestFileSizeKB are those of DiskDevice::RandomWrite from
    // its message list on, without the target's size and sector size. The test file is always created
    // new: an existing file of the same name is left untouched and the runner returns 0; only the file the
    // call created is deleted. A drive without a volume gives 0: the write test never falls back to the
    // raw drive for a test-file path.
    static std::uint8_t RandomWrite(
        DiskDevice* device, CRITICAL_SECTION* dumpLock, CRITICAL_SECTION* sharedStateLock,
        std::string devicePath, std::string diskInstanceId, std::string testFilePath,
        std::int64_t testFileSizeKB, MessageList* messages, MessageList* pendingMessages,
        std::uint8_t* taskFileOutPrev, std::uint8_t* taskFileOut, std::uint32_t commandPortBase,
        std::uint32_t controlPortBase, std::uint8_t master, StatusDisplay lbaDisplay,
        StatusDisplay progressDisplay, StatusDisplay loopDisplay, std::uint32_t transferKB,
        std::int32_t loopCount, std::uint32_t timeLimit, std::uint32_t commandCount, std::int64_t startLba,
        std::int64_t endLba, int writeOnly, std::uint32_t dataLimitMB, std::uint32_t transferSectors,
        std::uint32_t avgRateUpperLimit, std::uint32_t avgRateLowerLimit, int continueOnError,
        std::uint32_t accessTimeUpperLimit, std::uint32_t accessTimeLowerLimit, int randomWordFill,
        int useLogLba, int randomLength, int flushAfterWrite, int useChkSum, int useAtaCommand,
        std::int32_t commandTimeout, int ataBuffered, int portIo, int ataFlushCache,
        std::uint32_t maxRandomSectors, int force48Bit, int accumulateRdt, _RDT_DATA* rdtData,
        int recordHistory, std::vector<_ACCESS_STEP>* randomHistory, int viaCmdIde,
        SCSI_ADDRESS* scsiAddressRaw, int useSaveLog, std::string saveLogPath, std::int32_t osType,
        int viaSat, int viaLsi, double pauseMs, int randomSectorFill, int useTag, std::uint32_t tagValue,
        int writeTimeStamp, int powerCycle, std::uint16_t printerPort, std::int32_t powerCycleValue,
        int useSharedState, std::int32_t* sharedState, std::int32_t* sharedCount, std::uint32_t readLimitMB,
        std::uint32_t writeLimitMB, int senseKeyRetry, std::uint32_t maxRateUpperLimit,
        std::uint32_t maxRateLowerLimit, std::uint32_t minRateUpperLimit, std::uint32_t minRateLowerLimit,
        std::uint64_t* currentLba, double* progressPercent, std::int32_t* currentLoop);

    // The sequential read test. The parameters after TestFileSizeKB are those of DiskDevice::SeqRead from
    // its message list on, without the target's size and sector size. As with the random read test, an
    // existing test file is used only when reuseTestFile is set and a file the call did not create is
    // never deleted; a drive without a volume is read raw.
    static std::uint8_t
    SeqRead(DiskDevice* device, CRITICAL_SECTION* dumpLock, CRITICAL_SECTION* sharedStateLock,
            std::string devicePath, std::string diskInstanceId, std::string testFilePath,
            std::int64_t testFileSizeKB, MessageList* messages, MessageList* pendingMessages,
            std::uint8_t* taskFileOutPrev, std::uint8_t* taskFileOut, std::uint32_t commandPortBase,
            std::uint32_t controlPortBase, std::uint8_t master, StatusDisplay lbaDisplay,
            StatusDisplay progressDisplay, StatusDisplay loopDisplay, std::uint32_t transferKB,
            std::int32_t loopCount, std::uint32_t timeLimit, std::int64_t startLba, std::int64_t endLba,
            std::uint32_t dataLimitMB, std::uint32_t transferSectors, std::uint32_t avgRateUpperLimit,
            std::uint32_t avgRateLowerLimit, int continueOnError, std::uint32_t accessTimeUpperLimit,
            std::uint32_t accessTimeLowerLimit, int useAtaCommand, std::int32_t commandTimeout,
            int ataBuffered, int portIo, int useChkSum, int checkLba, int accumulateRdt, _RDT_DATA* rdtData,
            int randomLength, std::uint32_t maxRandomSectors, int replayHistory,
            std::vector<_ACCESS_STEP>* seqHistory, int viaCmdIde, SCSI_ADDRESS* scsiAddressRaw,
            int useSaveLog, std::string saveLogPath, std::int32_t osType, int viaSat, int viaLsi,
            double pauseMs, int checkTimeStamp, int powerCycle, std::uint16_t printerPort,
            std::int32_t powerCycleValue, int useSharedState, std::int32_t* sharedState,
            std::int32_t* sharedCount, double replayRatio, std::uint32_t readLimitMB, int senseKeyRetry,
            std::uint32_t maxRateUpperLimit, std::uint32_t maxRateLowerLimit, std::uint32_t minRateUpperLimit,
            std::uint32_t minRateLowerLimit, std::uint64_t* currentLba, double* progressPercent,
            std::int32_t* currentLoop, bool reuseTestFile = false);

    // The sequential write test. The parameters after TestFileSizeKB are those of DiskDevice::SeqWrite from
    // its message list on, without the target's size and sector size. As with the random write test the
    // test file is always created new (an existing file of that name is left untouched and gives 0), only
    // the file the call created is deleted, and a drive without a volume gives 0.
    static std::uint8_t
    SeqWrite(DiskDevice* device, CRITICAL_SECTION* dumpLock, CRITICAL_SECTION* sharedStateLock,
             std::string devicePath, std::string diskInstanceId, std::string testFilePath,
             std::int64_t testFileSizeKB, MessageList* messages, MessageList* pendingMessages,
             std::uint8_t* taskFileOutPrev, std::uint8_t* taskFileOut, std::uint32_t commandPortBase,
             std::uint32_t controlPortBase, std::uint8_t master, StatusDisplay lbaDisplay,
             StatusDisplay progressDisplay, StatusDisplay loopDisplay, std::uint32_t transferKB,
             std::int32_t loopCount, std::uint32_t timeLimit, std::int64_t startLba, std::int64_t endLba,
             int writeOnly, std::uint32_t dataLimitMB, std::uint32_t transferSectors,
             std::uint32_t avgRateUpperLimit, std::uint32_t avgRateLowerLimit, int continueOnError,
             std::uint32_t accessTimeUpperLimit, std::uint32_t accessTimeLowerLimit, int randomWordFill,
             int useLogLba, int flushAfterWrite, int useChkSum, int useAtaCommand,
             std::int32_t commandTimeout, int ataBuffered, int portIo, int ataFlushCache, int force48Bit,
             int accumulateRdt, _RDT_DATA* rdtData, int randomLength, std::uint32_t maxRandomSectors,
             int recordHistory, std::vector<_ACCESS_STEP>* seqHistory, int resume, std::uint64_t* lastOffset,
             std::uint32_t* lastLength, int viaCmdIde, SCSI_ADDRESS* scsiAddressRaw, int useSaveLog,
             std::string saveLogPath, std::int32_t osType, int viaSat, int viaLsi, double pauseMs,
             int randomSectorFill, int useTag, std::uint32_t tagValue, int writeTimeStamp, int powerCycle,
             std::uint16_t printerPort, std::int32_t powerCycleValue, int useSharedState,
             std::int32_t* sharedState, std::int32_t* sharedCount, std::uint32_t readLimitMB,
             std::uint32_t writeLimitMB, int senseKeyRetry, std::uint32_t maxRateUpperLimit,
             std::uint32_t maxRateLowerLimit, std::uint32_t minRateUpperLimit,
             std::uint32_t minRateLowerLimit, std::uint64_t* currentLba, double* progressPercent,
             std::int32_t* currentLoop);

    // The common body of the runners: test is called as test(const _RUNNER_TARGET&) and returns the row.
    template <typename Test>
    static std::uint8_t Run(DiskDevice& device, const _RUNNER_KIND& kind, _RUNNER_REQUEST request,
                            Test&& test);

private:
    // The drive and test-file values that every runner takes from its own parameters.
    static _RUNNER_REQUEST Request(std::string devicePath, std::string testFilePath,
                                   std::int64_t testFileSizeKB, MessageList* messages,
                                   std::uint8_t* taskFileOutPrev, std::uint8_t* taskFileOut,
                                   std::uint32_t commandPortBase, std::uint32_t controlPortBase,
                                   std::uint8_t master, std::int32_t commandTimeout, int useAtaCommand,
                                   int viaCmdIde, SCSI_ADDRESS* scsiAddress, std::int32_t osType, int viaSat,
                                   int viaLsi);
    // Trims the test-file path and resolves a plain file name to the first volume's root (a read runner
    // falls back to the raw drive without a volume), and for the raw drive takes the size from IDENTIFY.
    // false: the runner returns result at once.
    static bool ResolveTarget(DiskDevice& device, const _RUNNER_KIND& kind, _RUNNER_REQUEST& request,
                              _RUNNER_STATE& state, std::uint8_t& result);
    // Opens the drive, reads its geometry and opens the test file (or takes the drive as the I/O handle).
    static std::uint8_t OpenTarget(DiskDevice& device, const _RUNNER_KIND& kind,
                                   const _RUNNER_REQUEST& request, _RUNNER_STATE& state);
    // Closes what is open and deletes the test file when this call created it.
    static void CloseTarget(_RUNNER_STATE& state);
    // The drive's sector size: the geometry's, unless its IDENTIFY data gives another.
    static std::uint32_t DriveSectorBytes(const _RUNNER_STATE& state);
    // The sector size of the disk the test file lies on: that of an explicit path's volume, else the
    // drive's.
    static std::uint32_t FileSectorBytes(const _RUNNER_STATE& state);
    // The sector size the test's transfers count: on the ATA route the commands go to the drive, so its
    // sectors decide; else those of the target the transfers move.
    static std::uint32_t TestSectorBytes(const _RUNNER_REQUEST& request, const _RUNNER_STATE& state);
    // The bytes per sector of the disk the volume of path ("X:...") lies on, or 0 when the volume does not
    // say; the device's geometry values stay those of the drive.
    static std::uint32_t VolumeSectorBytes(DiskDevice& device, const std::string& path);
    // From inside a catch block: the exception's red lines; returns 119.
    static std::uint8_t ExceptionResult(DiskDevice& device, const _RUNNER_KIND& kind, MessageList* messages);
};

template <typename Test>
std::uint8_t CommandRunner::Run(DiskDevice& device, const _RUNNER_KIND& kind, _RUNNER_REQUEST request,
                                Test&& test) {
    _RUNNER_STATE state;
    std::uint8_t result = ResultFail;
    try {
        if (ResolveTarget(device, kind, request, state, result)) {
            result = OpenTarget(device, kind, request, state);
            if (result == ResultPass) {
                AppendLine(request.Messages, "  ", clWhite);
                result = test(_RUNNER_TARGET{state.IoHandle, state.DriveHandle, state.DiskBytes,
                                             TestSectorBytes(request, state)});
            }
        }
    } catch (...) {
        result = ExceptionResult(device, kind, request.Messages);
    }
    CloseTarget(state);
    return result;
}
