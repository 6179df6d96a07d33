/*
 * Two wrappers spread a drive record, a parameter block and a result block over the library's long
 * random-read and random-write argument lists. The transport flags come from the drive's bus text
 * with exact matching. Port bases are cut to their low 32 bits and the printer port to 16. The
 * strings are passed as fresh std::string copies. Every output of the test (messages, statistics,
 * history, shared state, position and progress) is written straight into the result block by
 * address.
 */
#include "toolbox/SurfaceTestCalls.h"

#include <string>
#include <utility>

#include "disk/discovery/DriveRules.h"
#include "disk/surface/CommandRunner.h"

std::uint8_t CallRandomRead(DiskDevice* device, _HARD_DRIVE& d, const PARAM_LIST& p, REPLY_LIST& r,
                            StatusDisplay lbaDisplay) {
    // Exact matching of the bus text decides which of ViaCmdIde, ViaSat and ViaLsi are set.
    const TRANSPORT_FLAGS flags = TransportFlagsOf(d, BusTextMatch::Exact);
    // The result block is handed over by address and must outlive the call. The read passes
    // ReplayHistory with RandomHistory, and only ReadLimitMB of the two data caps. For example, a
    // CommandPortBase of 0x1F0 passes unchanged, while any bits above 32 are dropped by the mask.
    return CommandRunner::RadnomRead(
        device, p.DumpLock, p.SharedStateLock, std::string(d.DevicePath), std::string(d.DiskInstanceId),
        std::string(p.TestFilePath), p.TestFileSizeKB, &r.MessageList, &r.PendingMessageList,
        d.TaskFileOutPrev, d.TaskFileOut, static_cast<std::uint32_t>(d.CommandPortBase & 0xFFFFFFFF),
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

std::uint8_t CallRandomWrite(DiskDevice* device, _HARD_DRIVE& d, const PARAM_LIST& p, REPLY_LIST& r) {
    const TRANSPORT_FLAGS flags = TransportFlagsOf(d, BusTextMatch::Exact);
    // Unlike the read call, all three status callbacks are nullptr, and the write-only settings
    // are added: WriteOnly, fill patterns, flushes, tag, timestamps and WriteLimitMB.
    // RecordHistory stands where the read passes ReplayHistory, on the same RandomHistory list, so
    // a record kept by a write is what a later read with replay turned on would receive.
    return CommandRunner::RandomWrite(
        device, p.DumpLock, p.SharedStateLock, std::string(d.DevicePath), std::string(d.DiskInstanceId),
        std::string(p.TestFilePath), p.TestFileSizeKB, &r.MessageList, &r.PendingMessageList,
        d.TaskFileOutPrev, d.TaskFileOut, static_cast<std::uint32_t>(d.CommandPortBase & 0xFFFFFFFF),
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
