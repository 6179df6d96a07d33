// The diagnostic scan's two halves as a user's toolbox runs them: the record its drive discovery gives for
// the machine's first disk, the parameter block the toolbox fills for the half (WriteScanParams,
// ReadScanParams), the form's two locks, and the runner called as the toolbox's worker thread calls it.
// A benchmark changes only what it says it changes, and may watch the LBA of every command on the LBA
// display, which the toolbox leaves empty.
#pragma once

#include <string>
#include <vector>

#include "disk/device/DiskDevice.h"
#include "disk/discovery/DiskEnumerator.h"
#include "disk/discovery/DriveRules.h"
#include "disk/surface/CommandRunner.h"
#include "toolbox/SurfaceTestBlocks.h"

namespace benchscan {

// The discovered record of \\.\PhysicalDrive<number>; false when discovery did not find it.
inline bool DiscoverDrive(int number, _HARD_DRIVE& drive) {
    DiskEnumerator enumerator;
    std::vector<_HARD_DRIVE> drives;
    enumerator.ClearFirmwareFilter();
    if (!enumerator.Enumerate(drives)) {
        return false;
    }
    const std::string path = "\\\\.\\PhysicalDrive" + std::to_string(number);
    for (const _HARD_DRIVE& found : drives) {
        if (found.PhysicalDrivePath == path) {
            drive = found;
            return true;
        }
    }
    return false;
}

// The main form's dump and shared-state sections.
class FormLocks {
public:
    FormLocks() {
        InitializeCriticalSection(&Dump);
        InitializeCriticalSection(&SharedState);
    }
    ~FormLocks() {
        DeleteCriticalSection(&Dump);
        DeleteCriticalSection(&SharedState);
    }
    FormLocks(const FormLocks&) = delete;
    FormLocks& operator=(const FormLocks&) = delete;

    CRITICAL_SECTION Dump{};
    CRITICAL_SECTION SharedState{};
};

inline std::uint8_t RunRandomRead(DiskDevice& device, _HARD_DRIVE& d, const PARAM_LIST& p, REPLY_LIST& r,
                                  StatusDisplay lbaDisplay) {
    const TRANSPORT_FLAGS flags = TransportFlagsOf(d, BusTextMatch::Exact);
    return CommandRunner::RadnomRead(
        &device, p.DumpLock, p.SharedStateLock, d.DevicePath, d.DiskInstanceId, p.TestFilePath,
        p.TestFileSizeKB, &r.MessageList, &r.PendingMessageList, d.TaskFileOutPrev, d.TaskFileOut,
        static_cast<std::uint32_t>(d.CommandPortBase & 0xFFFFFFFF),
        static_cast<std::uint32_t>(d.ControlPortBase & 0xFFFFFFFF), d.Master, std::move(lbaDisplay), nullptr,
        nullptr, static_cast<std::uint32_t>(p.TransferKB), p.LoopCount,
        static_cast<std::uint32_t>(p.TimeLimit), static_cast<std::uint32_t>(p.CommandCount), p.StartLba,
        p.EndLba, static_cast<std::uint32_t>(p.DataLimitMB), static_cast<std::uint32_t>(p.TransferSectors),
        p.AvgRateUpperLimit, p.AvgRateLowerLimit, p.ContinueOnError, p.AccessTimeUpperLimit,
        p.AccessTimeLowerLimit, p.RandomLength, p.UseAtaCommand, p.CommandTimeout, p.AtaBuffered, p.PortIo,
        p.UseChkSum, static_cast<std::uint32_t>(p.MaxRandomSectors), p.CheckLba, p.AccumulateRdt,
        &r.RdtTotals, p.ReplayHistory, &r.RandomHistory, flags.ViaCmdIde, &d.ScsiAddressRaw, p.UseSaveLog,
        p.SaveLogPath, d.OsType, flags.ViaSat, flags.ViaLsi, p.PauseMs, p.CheckTimeStamp, p.PowerCycle,
        static_cast<std::uint16_t>(p.PrinterPort & 0xFFFF), p.PowerCycleValue, p.UseSharedState,
        &r.SharedState, &r.SharedCount, p.ReplayRatio, static_cast<std::uint32_t>(p.ReadLimitMB),
        p.SenseKeyRetry, p.MaxRateUpperLimit, p.MaxRateLowerLimit, p.MinRateUpperLimit, p.MinRateLowerLimit,
        &r.CurrentLba, &r.ProgressPercent, &r.CurrentLoop);
}

inline std::uint8_t RunRandomWrite(DiskDevice& device, _HARD_DRIVE& d, const PARAM_LIST& p, REPLY_LIST& r) {
    const TRANSPORT_FLAGS flags = TransportFlagsOf(d, BusTextMatch::Exact);
    return CommandRunner::RandomWrite(
        &device, p.DumpLock, p.SharedStateLock, d.DevicePath, d.DiskInstanceId, p.TestFilePath,
        p.TestFileSizeKB, &r.MessageList, &r.PendingMessageList, d.TaskFileOutPrev, d.TaskFileOut,
        static_cast<std::uint32_t>(d.CommandPortBase & 0xFFFFFFFF),
        static_cast<std::uint32_t>(d.ControlPortBase & 0xFFFFFFFF), d.Master, nullptr, nullptr, nullptr,
        static_cast<std::uint32_t>(p.TransferKB), p.LoopCount, static_cast<std::uint32_t>(p.TimeLimit),
        static_cast<std::uint32_t>(p.CommandCount), p.StartLba, p.EndLba, p.WriteOnly,
        static_cast<std::uint32_t>(p.DataLimitMB), static_cast<std::uint32_t>(p.TransferSectors),
        p.AvgRateUpperLimit, p.AvgRateLowerLimit, p.ContinueOnError, p.AccessTimeUpperLimit,
        p.AccessTimeLowerLimit, p.RandomWordFill, p.UseLogLba, p.RandomLength, p.FlushAfterWrite, p.UseChkSum,
        p.UseAtaCommand, p.CommandTimeout, p.AtaBuffered, p.PortIo, p.AtaFlushCache,
        static_cast<std::uint32_t>(p.MaxRandomSectors), p.Force48Bit, p.AccumulateRdt, &r.RdtTotals,
        p.RecordHistory, &r.RandomHistory, flags.ViaCmdIde, &d.ScsiAddressRaw, p.UseSaveLog, p.SaveLogPath,
        d.OsType, flags.ViaSat, flags.ViaLsi, p.PauseMs, p.RandomSectorFill, p.UseTag, p.TagValue,
        p.WriteTimeStamp, p.PowerCycle, static_cast<std::uint16_t>(p.PrinterPort & 0xFFFF), p.PowerCycleValue,
        p.UseSharedState, &r.SharedState, &r.SharedCount, static_cast<std::uint32_t>(p.ReadLimitMB),
        static_cast<std::uint32_t>(p.WriteLimitMB), p.SenseKeyRetry, p.MaxRateUpperLimit, p.MaxRateLowerLimit,
        p.MinRateUpperLimit, p.MinRateLowerLimit, &r.CurrentLba, &r.ProgressPercent, &r.CurrentLoop);
}

} // namespace benchscan
