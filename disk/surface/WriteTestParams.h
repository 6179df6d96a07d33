// The values of one call that the write tests take alike, as their parameter lists hand them in (flags
// already judged: on when 1, ContinueOnError when not 0), and the failure handling of their writes and
// read-backs. Each test adds where and how much it writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disk/AccessStep.h"
#include "disk/Message.h"
#include "disk/RdtData.h"
#include "disk/surface/FailureReporter.h"
#include "disk/surface/SectorStamp.h"
#include "disk/surface/SurfaceFrame.h"
#include "disk/surface/SurfaceMover.h"
#include "disk/surface/TestVerdict.h"
#include "platform/win32.h"

struct _WRITE_TEST_PARAMS {
    HANDLE Io = INVALID_HANDLE_VALUE;
    _ATA_TARGET Ata;
    CRITICAL_SECTION* DumpLock = nullptr;
    MessageList* Messages = nullptr;
    _SURFACE_CHANNELS Channels;
    std::int32_t LoopCount = 0;
    std::uint32_t TimeLimit = 0;
    std::uint32_t DataLimitMB = 0;
    std::uint32_t ReadLimitMB = 0;
    std::uint32_t WriteLimitMB = 0;
    bool WriteOnly = false;
    bool ContinueOnError = false;
    bool RandomWordFill = false;
    bool RandomSectorFill = false;
    _STAMP_FIELDS Stamp;
    std::uint32_t TagValue = 0;
    bool FlushAfterWrite = false;
    bool UseAtaCommand = false;
    bool AtaFlushCache = false;
    bool Force48Bit = false;
    bool SenseKeyRetry = false;
    bool AccumulateRdt = false;
    bool RecordHistory = false;
    bool UseSaveLog = false;
    std::string SaveLogPath;
    double PauseMs = 0.0;
    std::vector<_ACCESS_STEP>* History = nullptr;
    _RDT_DATA* Rdt = nullptr;
    _TEST_LIMITS Limits;
    _POWER_STEP Power;
    _SHARED_STATE Shared;
};

// A failed write: time-outs (108), the shared state, sense keys and retries when retries is set; 13.
inline _FAILURE_POLICY WriteFailurePolicy(const _WRITE_TEST_PARAMS& p, bool retries) {
    _FAILURE_POLICY policy;
    policy.ContinueOnError = p.ContinueOnError;
    policy.UseAtaCommand = p.UseAtaCommand;
    policy.FullHandling = retries;
    policy.SenseKeyRetry = p.SenseKeyRetry;
    policy.FailedRow = 13;   // "WriteFile Command Failed"
    policy.TimeoutRow = 108; // "WriteFile Command Timeout Failed"
    return policy;
}

// A failed read-back is never retried: 12, or the ATA read's row.
inline _FAILURE_POLICY ReadBackFailurePolicy(const _WRITE_TEST_PARAMS& p) {
    _FAILURE_POLICY policy;
    policy.ContinueOnError = p.ContinueOnError;
    policy.UseAtaCommand = p.UseAtaCommand;
    policy.FailedRow = 12; // "ReadFile Command Failed"
    return policy;
}
