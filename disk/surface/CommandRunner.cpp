/*
 * Glue between the test entry points and DiskDevice's surface tests: each public test builds a
 * request, and the shared steps resolve what to test, open it, pick its sector size and close it
 * again. ResolveTarget chooses between a test file, on an explicit volume or on the disk's first
 * drive letter, and the raw drive, whose size then comes from IDENTIFY. OpenTarget opens the
 * drive, reads its geometry and, for a file, opens the test file. CloseTarget releases both
 * handles and deletes a file the run created. ResolveTarget must come before OpenTarget, which
 * reads the TargetPath, ExplicitPath and DiskBytes it leaves in _RUNNER_STATE.
 */
#include "disk/surface/CommandRunner.h"

#include <algorithm>
#include <cstdint>

#include "disk/AnsiString.h"
#include "disk/Identify.h"
#include "disk/surface/ReadPlan.h"
#include "platform/Paths.h"

namespace {

constexpr int kOpenRetries = 3;
constexpr std::uint8_t kGeometryFailed = 11; // "Get Disk Geometry Failed"

// Both INVALID_HANDLE_VALUE and null count as no handle.
bool IsOpen(HANDLE handle) {
    return handle != INVALID_HANDLE_VALUE && handle != nullptr;
}

void CloseIfOpen(HANDLE& handle) {
    if (IsOpen(handle)) {
        CloseHandle(handle);
    }
    // The handle is reset even when it was not open, so a second call on the same variable closes
    // nothing twice.
    handle = INVALID_HANDLE_VALUE;
}

// An explicit path names its volume: "X:" at its start.
bool NamesVolume(const std::string& path) {
    // Examples: "D:\t.bin" gives true; "\dir\t.bin", ":x" and "ab:c" (colon at 2) give false, as
    // does a path with no colon, since npos is not 1.
    return path.find(':') == 1;
}

} // namespace

bool CommandRunner::ResolveTarget(DiskDevice& device, const _RUNNER_KIND& kind, _RUNNER_REQUEST& request,
                                  _RUNNER_STATE& state, std::uint8_t& result) {
    // Trimming is written back into the request, so a path of blanks counts as empty (the raw
    // drive), and the later file open uses the trimmed text.
    request.TestFilePath = Trim(request.TestFilePath);
    state.TargetPath = request.TestFilePath;

    // Returning true means go on with the run; false means stop, with result already set.
    state.ExplicitPath = NamesVolume(state.TargetPath);
    // A relative path has to be placed on a volume of the disk under test, found through the
    // disk's physical drive.
    if (!state.TargetPath.empty() && !state.ExplicitPath) {
        HANDLE handle = INVALID_HANDLE_VALUE;
        // Only the open made for this lookup uses LookupLabel when the kind gives one; the opens
        // of the target keep Label.
        const char* label = kind.LookupLabel != nullptr ? kind.LookupLabel : kind.Label;
        if (device.OpenDevice(request.Messages, handle, request.DevicePath, kOpenRetries, label) !=
            ResultPass) {
            // Also a stop request during the retries: the target is unknown, so the run failed.
            result = ResultFail;
            return false;
        }
        std::string physicalPath;
        // The lookup handle is closed whether or not the physical path was found, before any
        // failure return.
        const bool numbered = device.GetPhysicalDrivePath(handle, physicalPath);
        CloseIfOpen(handle);
        if (!numbered) {
            result = ResultFail;
            return false;
        }
        // device.DriveLetters is read right after this call, so the lookup must run on this
        // physical path first.
        device.GetDriveLetters(physicalPath);
        if (!device.DriveLetters.empty()) {
            // The disk's first drive letter goes in front of the relative path. TargetPath
            // follows, so the file is opened and later deleted under the same full path.
            request.TestFilePath = device.DriveLetters.front() + request.TestFilePath;
            state.TargetPath = request.TestFilePath;
            return true;
        }
        // A disk without a volume fails the run unless the kind allows the raw drive. Clearing
        // TargetPath then sends the run on to the raw-drive branch below.
        if (!kind.RawDriveWithoutVolume) {
            result = ResultFail;
            return false;
        }
        state.TargetPath.clear();
    }
    // Only an explicit path reaches this with text left; its size comes later from the test file,
    // so no IDENTIFY is sent.
    if (!state.TargetPath.empty()) {
        return true;
    }

    // Raw drive: IDENTIFY, over whatever route the request describes, fills device.IdentifyData,
    // which gives the addressable size and the drive's logical sector size.
    const _ATA_TARGET& drive = request.Drive;
    const std::uint8_t identified =
        device.Identify(request.DevicePath, request.Messages, drive.TaskFileOutPrev, drive.TaskFileOut,
                        static_cast<int>(drive.CommandPortBase), static_cast<int>(drive.ControlPortBase),
                        drive.Master, drive.Timeout, 0, drive.ViaCmdIde, 0, drive.ScsiAddress, 0,
                        drive.OsType, drive.ViaSat, drive.ViaLsi, 0, 0, &device.IdentifyData);
    const _IDENTIFY& identity = device.IdentifyData;
    // A passing command alone is not enough; the identify data must also be marked valid before
    // its size is trusted.
    if (identified == ResultPass && identity.Valid == 1) {
        state.DiskBytes = AddressableBytes(identity);
        state.IdentifySectorBytes = identity.LogicalSectorBytes;
    } else {
        // A DiskBytes of 0 tells OpenTarget to fall back to the size Windows reports in the device
        // geometry. A failed IDENTIFY still lets the run go on.
        state.DiskBytes = 0;
        AppendLine(request.Messages, "Get Disk Total Sectors Fail ! Use Windows Disk Size for Access.",
                   clYellow);
        AppendLine(request.Messages, "  ", clWhite);
        return true;
    }
    // After a size failure one blank line always follows the warning. After a success, the kind
    // decides whether a blank line is written.
    if (!kind.BlankLineOnlyAfterSizeFailure) {
        AppendLine(request.Messages, "  ", clWhite);
    }
    return true;
}

std::uint8_t CommandRunner::OpenTarget(DiskDevice& device, const _RUNNER_KIND& kind,
                                       const _RUNNER_REQUEST& request, _RUNNER_STATE& state) {
    // The drive is opened for a file target too: its geometry is needed, and its handle is handed
    // to the test next to the file's.
    const std::uint8_t opened =
        device.OpenDevice(request.Messages, state.DriveHandle, request.DevicePath, kOpenRetries, kind.Label);
    if (opened != ResultPass) {
        return opened;
    }
    // On failure the opened drive handle stays in state.DriveHandle for CloseTarget to release.
    if (device.GetDriveGeometry(state.DriveHandle, state.Geometry) != ResultPass) {
        return kGeometryFailed;
    }

    // An empty TargetPath means the raw drive: ResolveTarget cleared it or it was never given.
    if (state.TargetPath.empty()) {
        if (state.DiskBytes == 0) {
            // The IDENTIFY size from ResolveTarget takes precedence; Windows' total bytes fill in
            // only when that size is 0.
            state.DiskBytes = device.Geometry.TotalBytes;
        }
        // The test reads and writes the drive handle itself. CloseTarget recognises this alias and
        // closes the handle only once.
        state.IoHandle = state.DriveHandle;
        return ResultPass;
    }

    // A file on the drive's own volume meets the drive's sectors; one on another disk meets that disk's.
    if (state.ExplicitPath) {
        // Only an explicit path can sit on another volume; a path that was given the disk's own
        // letter keeps VolumeSectorBytes unset, so it meets the drive's sectors.
        state.VolumeSectorBytes = VolumeSectorBytes(device, request.TestFilePath);
    }
    // A negative size is clamped to 0 before the cast, so it cannot wrap into a huge unsigned
    // value.
    std::uint64_t size = static_cast<std::uint64_t>(request.TestFileSizeKB < 0 ? 0 : request.TestFileSizeKB);
    const std::uint8_t fileOpened =
        device.OpenTestFile(request.Messages, state.IoHandle, request.TestFilePath, size, false, kOpenRetries,
                            kind.Label, request.ReuseTestFile, &state.CreatedFile, FileSectorBytes(state));
    if (fileOpened != ResultPass) {
        return fileOpened;
    }
    // For a file target the test's size is the file's size, not the disk's.
    state.DiskBytes = size;
    return ResultPass;
}

// Where the system and the drive disagree, the larger of two sizes is whole in both counts, so the test
// moves whole sectors either way, and the ATA route, which counts 512-byte sectors, sees a size it refuses.
// A size of the drive's that is no sector size at all is handed on for the test to refuse.
std::uint32_t CommandRunner::DriveSectorBytes(const _RUNNER_STATE& state) {
    // IdentifySectorBytes is set only when ResolveTarget identified a raw drive; otherwise it is 0
    // here and the system's size is used.
    const std::uint32_t system = state.Geometry.BytesPerSector;
    const std::uint32_t drive = state.IdentifySectorBytes;
    if (drive == 0 || drive == system) {
        return system;
    }
    if (!ReadPlan::SectorSizeRefusal(drive).empty()) {
        return drive;
    }
    // Example: system 512 and drive 4096 give 4096, so each transfer covers eight of the system's
    // sectors and one of the drive's.
    return std::max(system, drive);
}

std::uint32_t CommandRunner::FileSectorBytes(const _RUNNER_STATE& state) {
    // The volume's sector size applies only when VolumeSectorBytes found one; a 0 from a failed
    // lookup falls back to the drive's.
    return state.VolumeSectorBytes != 0 ? state.VolumeSectorBytes : DriveSectorBytes(state);
}

std::uint32_t CommandRunner::TestSectorBytes(const _RUNNER_REQUEST& request, const _RUNNER_STATE& state) {
    // The ATA route talks to the drive itself, so the file's volume has no say in its sector size.
    return request.AtaRoute ? DriveSectorBytes(state) : FileSectorBytes(state);
}

std::uint32_t CommandRunner::VolumeSectorBytes(DiskDevice& device, const std::string& path) {
    // The volume's geometry is read through the same DiskDevice call as the drive's;
    // device.Geometry is saved and put back, so OpenTarget's raw-size fallback still sees the
    // drive's own.
    const _DRIVE_GEOMETRY drive = device.Geometry;
    DISK_GEOMETRY geometry{};
    // The first two characters form the volume device path: "D:\t.bin" becomes "\\.\D:".
    const bool known = device.GetDriveGeometry("\\\\.\\" + path.substr(0, 2), geometry) == ResultPass;
    device.Geometry = drive;
    return known ? geometry.BytesPerSector : 0;
}

void CommandRunner::CloseTarget(_RUNNER_STATE& state) {
    // When IoHandle aliases DriveHandle it is cleared first, so the shared handle is closed once,
    // through DriveHandle.
    if (state.IoHandle == state.DriveHandle) {
        state.IoHandle = INVALID_HANDLE_VALUE;
    }
    CloseIfOpen(state.DriveHandle);
    CloseIfOpen(state.IoHandle);
    // Only a file this run created is deleted, and only under a non-blank path. Clearing the flag
    // keeps a repeated CloseTarget from deleting again.
    if (state.CreatedFile && !Trim(state.TargetPath).empty()) {
        DeleteFileA(state.TargetPath.c_str());
    }
    state.CreatedFile = false;
}

std::uint8_t CommandRunner::ExceptionResult(DiskDevice& device, const _RUNNER_KIND& kind,
                                            MessageList* messages) {
    // The exception text is logged under "CommandRunner-" and the test's label, and is also kept
    // in device.LastErrorText for the caller.
    device.LastErrorText = AppendExceptionLines(messages, std::string("CommandRunner-") + kind.Label);
    return ResultException;
}

_RUNNER_REQUEST CommandRunner::Request(std::string devicePath, std::string testFilePath,
                                       std::int64_t testFileSizeKB, MessageList* messages,
                                       std::uint8_t* taskFileOutPrev, std::uint8_t* taskFileOut,
                                       std::uint32_t commandPortBase, std::uint32_t controlPortBase,
                                       std::uint8_t master, std::int32_t commandTimeout, int useAtaCommand,
                                       int viaCmdIde, SCSI_ADDRESS* scsiAddress, std::int32_t osType,
                                       int viaSat, int viaLsi) {
    // ReuseTestFile is left as the request's default; only the read tests set it after this call.
    _RUNNER_REQUEST request;
    request.DevicePath = std::move(devicePath);
    request.TestFilePath = std::move(testFilePath);
    request.TestFileSizeKB = testFileSizeKB;
    request.Messages = messages;
    // As the tests judge it: 1 alone is the ATA route, any other value the file's.
    request.AtaRoute = useAtaCommand == 1;
    _ATA_TARGET& drive = request.Drive;
    drive.TaskFileOutPrev = taskFileOutPrev;
    drive.TaskFileOut = taskFileOut;
    drive.CommandPortBase = commandPortBase;
    drive.ControlPortBase = controlPortBase;
    drive.Master = master;
    drive.Timeout = commandTimeout;
    drive.ViaCmdIde = viaCmdIde;
    drive.ScsiAddress = scsiAddress;
    drive.OsType = osType;
    drive.ViaSat = viaSat;
    drive.ViaLsi = viaLsi;
    return request;
}

std::uint8_t CommandRunner::RadnomRead(
    DiskDevice* device, CRITICAL_SECTION* dumpLock, CRITICAL_SECTION* sharedStateLock, std::string devicePath,
    std::string diskInstanceId, std::string testFilePath, std::int64_t testFileSizeKB, MessageList* messages,
    MessageList* pendingMessages, std::uint8_t* taskFileOutPrev, std::uint8_t* taskFileOut,
    std::uint32_t commandPortBase, std::uint32_t controlPortBase, std::uint8_t master,
    StatusDisplay lbaDisplay, StatusDisplay progressDisplay, StatusDisplay loopDisplay,
    std::uint32_t transferKB, std::int32_t loopCount, std::uint32_t timeLimit, std::uint32_t commandCount,
    std::int64_t startLba, std::int64_t endLba, std::uint32_t dataLimitMB, std::uint32_t transferSectors,
    std::uint32_t avgRateUpperLimit, std::uint32_t avgRateLowerLimit, int continueOnError,
    std::uint32_t accessTimeUpperLimit, std::uint32_t accessTimeLowerLimit, int randomLength,
    int useAtaCommand, std::int32_t commandTimeout, int ataBuffered, int portIo, int useChkSum,
    std::uint32_t maxRandomSectors, int checkLba, int accumulateRdt, _RDT_DATA* rdtData, int replayHistory,
    std::vector<_ACCESS_STEP>* randomHistory, int viaCmdIde, SCSI_ADDRESS* scsiAddressRaw, int useSaveLog,
    std::string saveLogPath, std::int32_t osType, int viaSat, int viaLsi, double pauseMs, int checkTimeStamp,
    int powerCycle, std::uint16_t printerPort, std::int32_t powerCycleValue, int useSharedState,
    std::int32_t* sharedState, std::int32_t* sharedCount, double replayRatio, std::uint32_t readLimitMB,
    int senseKeyRetry, std::uint32_t maxRateUpperLimit, std::uint32_t maxRateLowerLimit,
    std::uint32_t minRateUpperLimit, std::uint32_t minRateLowerLimit, std::uint64_t* currentLba,
    double* progressPercent, std::int32_t* currentLoop, bool reuseTestFile) {
    // A null device is refused before any path is touched or any handle opened.
    if (device == nullptr) {
        return ResultSyntaxError;
    }
    // The function's name is used as the label, so its log lines carry it as written.
    static const _RUNNER_KIND kind{"RadnomRead", true};
    // devicePath is copied, not moved, because the lambda still passes it to the test;
    // testFilePath is moved, since the test sees the path only through the target it is given.
    _RUNNER_REQUEST request =
        Request(devicePath, std::move(testFilePath), testFileSizeKB, messages, taskFileOutPrev, taskFileOut,
                commandPortBase, controlPortBase, master, commandTimeout, useAtaCommand, viaCmdIde,
                scsiAddressRaw, osType, viaSat, viaLsi);
    request.ReuseTestFile = reuseTestFile;

    // From the target the test takes its handles, size and sector size in place of any caller
    // value; every other argument passes through unchanged, captured by reference.
    return Run(*device, kind, std::move(request), [&](const _RUNNER_TARGET& target) {
        return device->RandomRead(
            target.IoHandle, target.DriveHandle, devicePath, diskInstanceId, dumpLock, sharedStateLock,
            messages, pendingMessages, taskFileOutPrev, taskFileOut, commandPortBase, controlPortBase, master,
            lbaDisplay, progressDisplay, loopDisplay, transferKB, loopCount, timeLimit, target.DiskBytes,
            target.BytesPerSector, commandCount, startLba, endLba, dataLimitMB, transferSectors,
            avgRateUpperLimit, avgRateLowerLimit, continueOnError, accessTimeUpperLimit, accessTimeLowerLimit,
            randomLength, useAtaCommand, commandTimeout, ataBuffered, portIo, useChkSum, maxRandomSectors,
            checkLba, accumulateRdt, rdtData, replayHistory, randomHistory, viaCmdIde, scsiAddressRaw,
            useSaveLog, saveLogPath, osType, viaSat, viaLsi, pauseMs, checkTimeStamp, powerCycle, printerPort,
            powerCycleValue, useSharedState, sharedState, sharedCount, replayRatio, readLimitMB,
            senseKeyRetry, maxRateUpperLimit, maxRateLowerLimit, minRateUpperLimit, minRateLowerLimit,
            currentLba, progressPercent, currentLoop);
    });
}

std::uint8_t CommandRunner::RandomWrite(
    DiskDevice* device, CRITICAL_SECTION* dumpLock, CRITICAL_SECTION* sharedStateLock, std::string devicePath,
    std::string diskInstanceId, std::string testFilePath, std::int64_t testFileSizeKB, MessageList* messages,
    MessageList* pendingMessages, std::uint8_t* taskFileOutPrev, std::uint8_t* taskFileOut,
    std::uint32_t commandPortBase, std::uint32_t controlPortBase, std::uint8_t master,
    StatusDisplay lbaDisplay, StatusDisplay progressDisplay, StatusDisplay loopDisplay,
    std::uint32_t transferKB, std::int32_t loopCount, std::uint32_t timeLimit, std::uint32_t commandCount,
    std::int64_t startLba, std::int64_t endLba, int writeOnly, std::uint32_t dataLimitMB,
    std::uint32_t transferSectors, std::uint32_t avgRateUpperLimit, std::uint32_t avgRateLowerLimit,
    int continueOnError, std::uint32_t accessTimeUpperLimit, std::uint32_t accessTimeLowerLimit,
    int randomWordFill, int useLogLba, int randomLength, int flushAfterWrite, int useChkSum,
    int useAtaCommand, std::int32_t commandTimeout, int ataBuffered, int portIo, int ataFlushCache,
    std::uint32_t maxRandomSectors, int force48Bit, int accumulateRdt, _RDT_DATA* rdtData, int recordHistory,
    std::vector<_ACCESS_STEP>* randomHistory, int viaCmdIde, SCSI_ADDRESS* scsiAddressRaw, int useSaveLog,
    std::string saveLogPath, std::int32_t osType, int viaSat, int viaLsi, double pauseMs,
    int randomSectorFill, int useTag, std::uint32_t tagValue, int writeTimeStamp, int powerCycle,
    std::uint16_t printerPort, std::int32_t powerCycleValue, int useSharedState, std::int32_t* sharedState,
    std::int32_t* sharedCount, std::uint32_t readLimitMB, std::uint32_t writeLimitMB, int senseKeyRetry,
    std::uint32_t maxRateUpperLimit, std::uint32_t maxRateLowerLimit, std::uint32_t minRateUpperLimit,
    std::uint32_t minRateLowerLimit, std::uint64_t* currentLba, double* progressPercent,
    std::int32_t* currentLoop) {
    // A null device is refused before any path is touched or any handle opened.
    if (device == nullptr) {
        return ResultSyntaxError;
    }
    static const _RUNNER_KIND kind{"RandomWrite", false};
    // ReuseTestFile stays off: a file this call did not create is never written.
    _RUNNER_REQUEST request =
        Request(devicePath, std::move(testFilePath), testFileSizeKB, messages, taskFileOutPrev, taskFileOut,
                commandPortBase, controlPortBase, master, commandTimeout, useAtaCommand, viaCmdIde,
                scsiAddressRaw, osType, viaSat, viaLsi);

    // The target supplies the handles, size and sector size, so a write test without a file writes
    // the raw drive through DriveHandle aliased as IoHandle.
    return Run(*device, kind, std::move(request), [&](const _RUNNER_TARGET& target) {
        return device->RandomWrite(
            target.IoHandle, target.DriveHandle, devicePath, diskInstanceId, dumpLock, sharedStateLock,
            messages, pendingMessages, taskFileOutPrev, taskFileOut, commandPortBase, controlPortBase, master,
            lbaDisplay, progressDisplay, loopDisplay, transferKB, loopCount, timeLimit, target.DiskBytes,
            target.BytesPerSector, commandCount, startLba, endLba, writeOnly, dataLimitMB, transferSectors,
            avgRateUpperLimit, avgRateLowerLimit, continueOnError, accessTimeUpperLimit, accessTimeLowerLimit,
            randomWordFill, useLogLba, randomLength, flushAfterWrite, useChkSum, useAtaCommand,
            commandTimeout, ataBuffered, portIo, ataFlushCache, maxRandomSectors, force48Bit, accumulateRdt,
            rdtData, recordHistory, randomHistory, viaCmdIde, scsiAddressRaw, useSaveLog, saveLogPath, osType,
            viaSat, viaLsi, pauseMs, randomSectorFill, useTag, tagValue, writeTimeStamp, powerCycle,
            printerPort, powerCycleValue, useSharedState, sharedState, sharedCount, readLimitMB, writeLimitMB,
            senseKeyRetry, maxRateUpperLimit, maxRateLowerLimit, minRateUpperLimit, minRateLowerLimit,
            currentLba, progressPercent, currentLoop);
    });
}

std::uint8_t CommandRunner::SeqRead(
    DiskDevice* device, CRITICAL_SECTION* dumpLock, CRITICAL_SECTION* sharedStateLock, std::string devicePath,
    std::string diskInstanceId, std::string testFilePath, std::int64_t testFileSizeKB, MessageList* messages,
    MessageList* pendingMessages, std::uint8_t* taskFileOutPrev, std::uint8_t* taskFileOut,
    std::uint32_t commandPortBase, std::uint32_t controlPortBase, std::uint8_t master,
    StatusDisplay lbaDisplay, StatusDisplay progressDisplay, StatusDisplay loopDisplay,
    std::uint32_t transferKB, std::int32_t loopCount, std::uint32_t timeLimit, std::int64_t startLba,
    std::int64_t endLba, std::uint32_t dataLimitMB, std::uint32_t transferSectors,
    std::uint32_t avgRateUpperLimit, std::uint32_t avgRateLowerLimit, int continueOnError,
    std::uint32_t accessTimeUpperLimit, std::uint32_t accessTimeLowerLimit, int useAtaCommand,
    std::int32_t commandTimeout, int ataBuffered, int portIo, int useChkSum, int checkLba, int accumulateRdt,
    _RDT_DATA* rdtData, int randomLength, std::uint32_t maxRandomSectors, int replayHistory,
    std::vector<_ACCESS_STEP>* seqHistory, int viaCmdIde, SCSI_ADDRESS* scsiAddressRaw, int useSaveLog,
    std::string saveLogPath, std::int32_t osType, int viaSat, int viaLsi, double pauseMs, int checkTimeStamp,
    int powerCycle, std::uint16_t printerPort, std::int32_t powerCycleValue, int useSharedState,
    std::int32_t* sharedState, std::int32_t* sharedCount, double replayRatio, std::uint32_t readLimitMB,
    int senseKeyRetry, std::uint32_t maxRateUpperLimit, std::uint32_t maxRateLowerLimit,
    std::uint32_t minRateUpperLimit, std::uint32_t minRateLowerLimit, std::uint64_t* currentLba,
    double* progressPercent, std::int32_t* currentLoop, bool reuseTestFile) {
    // A null device is refused before any path is touched or any handle opened.
    if (device == nullptr) {
        return ResultSyntaxError;
    }
    // The volume lookup's open is logged under the random write test's label, the opens of the target
    // under the test's own.
    static const _RUNNER_KIND kind{"SeqRead", true, "RandomWrite", true};
    _RUNNER_REQUEST request =
        Request(devicePath, std::move(testFilePath), testFileSizeKB, messages, taskFileOutPrev, taskFileOut,
                commandPortBase, controlPortBase, master, commandTimeout, useAtaCommand, viaCmdIde,
                scsiAddressRaw, osType, viaSat, viaLsi);
    request.ReuseTestFile = reuseTestFile;

    // The target supplies the handles, size and sector size, and seqHistory passes through for the
    // test to replay.
    return Run(*device, kind, std::move(request), [&](const _RUNNER_TARGET& target) {
        return device->SeqRead(
            target.IoHandle, target.DriveHandle, devicePath, diskInstanceId, dumpLock, sharedStateLock,
            messages, pendingMessages, taskFileOutPrev, taskFileOut, commandPortBase, controlPortBase, master,
            lbaDisplay, progressDisplay, loopDisplay, transferKB, loopCount, timeLimit, target.DiskBytes,
            target.BytesPerSector, startLba, endLba, dataLimitMB, transferSectors, avgRateUpperLimit,
            avgRateLowerLimit, continueOnError, accessTimeUpperLimit, accessTimeLowerLimit, useAtaCommand,
            commandTimeout, ataBuffered, portIo, useChkSum, checkLba, accumulateRdt, rdtData, randomLength,
            maxRandomSectors, replayHistory, seqHistory, viaCmdIde, scsiAddressRaw, useSaveLog, saveLogPath,
            osType, viaSat, viaLsi, pauseMs, checkTimeStamp, powerCycle, printerPort, powerCycleValue,
            useSharedState, sharedState, sharedCount, replayRatio, readLimitMB, senseKeyRetry,
            maxRateUpperLimit, maxRateLowerLimit, minRateUpperLimit, minRateLowerLimit, currentLba,
            progressPercent, currentLoop);
    });
}

std::uint8_t CommandRunner::SeqWrite(
    DiskDevice* device, CRITICAL_SECTION* dumpLock, CRITICAL_SECTION* sharedStateLock, std::string devicePath,
    std::string diskInstanceId, std::string testFilePath, std::int64_t testFileSizeKB, MessageList* messages,
    MessageList* pendingMessages, std::uint8_t* taskFileOutPrev, std::uint8_t* taskFileOut,
    std::uint32_t commandPortBase, std::uint32_t controlPortBase, std::uint8_t master,
    StatusDisplay lbaDisplay, StatusDisplay progressDisplay, StatusDisplay loopDisplay,
    std::uint32_t transferKB, std::int32_t loopCount, std::uint32_t timeLimit, std::int64_t startLba,
    std::int64_t endLba, int writeOnly, std::uint32_t dataLimitMB, std::uint32_t transferSectors,
    std::uint32_t avgRateUpperLimit, std::uint32_t avgRateLowerLimit, int continueOnError,
    std::uint32_t accessTimeUpperLimit, std::uint32_t accessTimeLowerLimit, int randomWordFill, int useLogLba,
    int flushAfterWrite, int useChkSum, int useAtaCommand, std::int32_t commandTimeout, int ataBuffered,
    int portIo, int ataFlushCache, int force48Bit, int accumulateRdt, _RDT_DATA* rdtData, int randomLength,
    std::uint32_t maxRandomSectors, int recordHistory, std::vector<_ACCESS_STEP>* seqHistory, int resume,
    std::uint64_t* lastOffset, std::uint32_t* lastLength, int viaCmdIde, SCSI_ADDRESS* scsiAddressRaw,
    int useSaveLog, std::string saveLogPath, std::int32_t osType, int viaSat, int viaLsi, double pauseMs,
    int randomSectorFill, int useTag, std::uint32_t tagValue, int writeTimeStamp, int powerCycle,
    std::uint16_t printerPort, std::int32_t powerCycleValue, int useSharedState, std::int32_t* sharedState,
    std::int32_t* sharedCount, std::uint32_t readLimitMB, std::uint32_t writeLimitMB, int senseKeyRetry,
    std::uint32_t maxRateUpperLimit, std::uint32_t maxRateLowerLimit, std::uint32_t minRateUpperLimit,
    std::uint32_t minRateLowerLimit, std::uint64_t* currentLba, double* progressPercent,
    std::int32_t* currentLoop) {
    // A null device is refused before any path is touched or any handle opened.
    if (device == nullptr) {
        return ResultSyntaxError;
    }
    // The volume lookup's open is logged under the random write test's label, the opens of the target
    // under the test's own. ReuseTestFile stays off: a file this call did not create is never written.
    static const _RUNNER_KIND kind{"SeqWrite", false, "RandomWrite"};
    _RUNNER_REQUEST request =
        Request(devicePath, std::move(testFilePath), testFileSizeKB, messages, taskFileOutPrev, taskFileOut,
                commandPortBase, controlPortBase, master, commandTimeout, useAtaCommand, viaCmdIde,
                scsiAddressRaw, osType, viaSat, viaLsi);

    // Besides the target's handles, size and sector size, the resume flag and the lastOffset and
    // lastLength pointers pass through to the test unchanged.
    return Run(*device, kind, std::move(request), [&](const _RUNNER_TARGET& target) {
        return device->SeqWrite(
            target.IoHandle, target.DriveHandle, devicePath, diskInstanceId, dumpLock, sharedStateLock,
            messages, pendingMessages, taskFileOutPrev, taskFileOut, commandPortBase, controlPortBase, master,
            lbaDisplay, progressDisplay, loopDisplay, transferKB, loopCount, timeLimit, target.DiskBytes,
            target.BytesPerSector, startLba, endLba, writeOnly, dataLimitMB, transferSectors,
            avgRateUpperLimit, avgRateLowerLimit, continueOnError, accessTimeUpperLimit, accessTimeLowerLimit,
            randomWordFill, useLogLba, flushAfterWrite, useChkSum, useAtaCommand, commandTimeout, ataBuffered,
            portIo, ataFlushCache, force48Bit, accumulateRdt, rdtData, randomLength, maxRandomSectors,
            recordHistory, seqHistory, resume, lastOffset, lastLength, viaCmdIde, scsiAddressRaw, useSaveLog,
            saveLogPath, osType, viaSat, viaLsi, pauseMs, randomSectorFill, useTag, tagValue, writeTimeStamp,
            powerCycle, printerPort, powerCycleValue, useSharedState, sharedState, sharedCount, readLimitMB,
            writeLimitMB, senseKeyRetry, maxRateUpperLimit, maxRateLowerLimit, minRateUpperLimit,
            minRateLowerLimit, currentLba, progressPercent, currentLoop);
    });
}
