// The values of one call that the read tests take alike, as their parameter lists hand them in (flags
// already judged: on when 1, ContinueOnError when not 0). Each test adds where and how much it reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disk/AccessStep.h"
#include "disk/Message.h"
#include "disk/RdtData.h"
#include "disk/surface/SurfaceFrame.h"
#include "disk/surface/SurfaceMover.h"
#include "disk/surface/TestVerdict.h"
#include "platform/win32.h"

struct _READ_TEST_PARAMS {
    HANDLE Io = INVALID_HANDLE_VALUE;
    _ATA_TARGET Ata;
    CRITICAL_SECTION* DumpLock = nullptr;
    MessageList* Messages = nullptr;
    _SURFACE_CHANNELS Channels;
    std::int32_t LoopCount = 0;
    std::uint32_t TimeLimit = 0;
    std::uint32_t DataLimitMB = 0;
    std::uint32_t ReadLimitMB = 0;
    bool ContinueOnError = false;
    bool UseAtaCommand = false;
    bool UseChkSum = false;
    bool CheckLba = false;
    bool CheckTimeStamp = false;
    bool ReplayHistory = false;
    bool SenseKeyRetry = false;
    bool AccumulateRdt = false;
    bool UseSaveLog = false;
    std::string SaveLogPath;
    double PauseMs = 0.0;
    double ReplayRatio = 0.0;
    const std::vector<_ACCESS_STEP>* History = nullptr;
    _RDT_DATA* Rdt = nullptr;
    _TEST_LIMITS Limits;
    _POWER_STEP Power;
    _SHARED_STATE Shared;
};
