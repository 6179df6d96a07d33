// Calls the random read runner as the toolbox's worker thread does, from one block of parameters whose
// defaults are the diagnostic scan's read half, with the outputs of one result block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disk/device/DiskDevice.h"
#include "disk/surface/CommandRunner.h"

namespace test {

struct ReadRunParameters {
    std::string DevicePath = "\\\\.\\PhysicalDrive0";
    std::string TestFilePath;
    std::int64_t TestFileSizeKB = 0;
    bool ReuseTestFile = false;
    std::uint32_t TransferKB = 512;
    std::int32_t LoopCount = 1;
    std::uint32_t TimeLimit = 60;
    std::uint32_t CommandCount = 300;
    std::int64_t StartLba = 0;
    std::int64_t EndLba = 0;
    std::uint32_t DataLimitMB = 0;
    std::uint32_t TransferSectors = 0;
    std::uint32_t AvgRateUpperLimit = 0;
    std::uint32_t AvgRateLowerLimit = 0;
    int ContinueOnError = 0;
    std::uint32_t AccessTimeUpperLimit = 0;
    std::uint32_t AccessTimeLowerLimit = 0;
    int RandomLength = 0;
    int UseAtaCommand = 0;
    std::int32_t CommandTimeout = 0;
    int AtaBuffered = 0;
    int PortIo = 0;
    int UseChkSum = 0;
    std::uint32_t MaxRandomSectors = 0;
    int CheckLba = 0;
    int AccumulateRdt = 0;
    int ReplayHistory = 0;
    int ViaCmdIde = 0;
    int UseSaveLog = 0;
    std::string SaveLogPath;
    std::int32_t OsType = 11; // the default machine's Windows 7
    int ViaSat = 0;
    int ViaLsi = 0;
    double PauseMs = 0.0;
    int CheckTimeStamp = 0;
    int PowerCycle = 0;
    std::uint16_t PrinterPort = 0;
    std::int32_t PowerCycleValue = 0;
    int UseSharedState = 0;
    double ReplayRatio = 1.0;
    std::uint32_t ReadLimitMB = 0;
    int SenseKeyRetry = 0;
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
    return CommandRunner::RadnomRead(
        &device, &r.DumpLock, &r.SharedStateLock, p.DevicePath, "", p.TestFilePath, p.TestFileSizeKB,
        &r.Messages, &r.Pending, r.TaskFileOutPrev, r.TaskFileOut, 0, 0, 0, nullptr, nullptr, nullptr,
        p.TransferKB, p.LoopCount, p.TimeLimit, p.CommandCount, p.StartLba, p.EndLba, p.DataLimitMB,
        p.TransferSectors, p.AvgRateUpperLimit, p.AvgRateLowerLimit, p.ContinueOnError,
        p.AccessTimeUpperLimit, p.AccessTimeLowerLimit, p.RandomLength, p.UseAtaCommand, p.CommandTimeout,
        p.AtaBuffered, p.PortIo, p.UseChkSum, p.MaxRandomSectors, p.CheckLba, p.AccumulateRdt, &r.RdtTotals,
        p.ReplayHistory, &r.RandomHistory, p.ViaCmdIde, &r.ScsiAddress, p.UseSaveLog, p.SaveLogPath, p.OsType,
        p.ViaSat, p.ViaLsi, p.PauseMs, p.CheckTimeStamp, p.PowerCycle, p.PrinterPort, p.PowerCycleValue,
        p.UseSharedState, &r.SharedState, &r.SharedCount, p.ReplayRatio, p.ReadLimitMB, p.SenseKeyRetry, 0, 0,
        0, 0, &r.CurrentLba, &r.ProgressPercent, &r.CurrentLoop, p.ReuseTestFile);
}

} // namespace test
