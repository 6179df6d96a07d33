// The parameter and result blocks of one surface-test run. The main form holds one of each for its whole
// life; the scan set-up fills them before each half of the diagnostic scan, the worker thread hands the
// parameters on by value and the results by address, and the completion handlers read the results.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disk/AccessStep.h"
#include "disk/Message.h"
#include "disk/RdtData.h"
#include "platform/win32.h"

class TfrmMainForm;

struct PARAM_LIST {
    std::int32_t TestType = 0; // 1 sequential read, 2 sequential write, 3 random read, 4 random write
    std::int32_t StartLba = 0;
    std::int32_t EndLba = 0; // 0: the last LBA of the disk or of the test file
    std::int32_t TransferKB = 0;
    std::int32_t DataLimitMB = 0;
    std::int32_t TimeLimit = 0; // seconds per pass
    std::int32_t CommandCount = 0;
    std::int32_t LoopCount = 0;
    std::uint8_t WriteOnly = 0;
    std::int32_t TransferSectors = 0; // 0: use TransferKB
    std::uint32_t AvgRateUpperLimit = 0;
    std::uint32_t AvgRateLowerLimit = 0;
    std::uint32_t MaxRateUpperLimit = 0;
    std::uint32_t MaxRateLowerLimit = 0;
    std::uint32_t MinRateUpperLimit = 0;
    std::uint32_t MinRateLowerLimit = 0;
    std::uint8_t ContinueOnError = 0;
    std::uint32_t AccessTimeUpperLimit = 0;
    std::uint32_t AccessTimeLowerLimit = 0;
    std::uint8_t RandomWordFill = 0;
    std::uint8_t RandomSectorFill = 0;
    std::uint8_t UseAtaCommand = 0;
    std::int32_t CommandTimeout = 0;
    std::uint8_t AtaBuffered = 0;
    std::uint8_t PortIo = 0;
    std::uint8_t AtaFlushCache = 0;
    std::uint8_t Force48Bit = 0;
    std::uint8_t UseChkSum = 0;
    std::uint8_t UseLogLba = 0;
    std::uint8_t CheckLba = 0;
    std::uint8_t FlushAfterWrite = 0;
    std::uint8_t Resume = 0;
    std::uint8_t RandomLength = 0;
    std::int32_t MaxRandomSectors = 0;
    std::uint8_t RecordHistory = 0;
    std::uint8_t ReplayHistory = 0;
    std::uint8_t UseTag = 0;
    std::uint32_t TagValue = 0;
    std::uint8_t UseSaveLog = 0;
    double PauseMs = 0.0;
    std::uint8_t WriteTimeStamp = 0;
    std::uint8_t CheckTimeStamp = 0;
    std::uint8_t PowerCycle = 0;
    std::uint32_t PrinterPort = 0; // the runners take its low 16 bits
    std::int32_t PowerCycleValue = 0;
    std::uint8_t UseSharedState = 0;
    double ReplayRatio = 0.0;
    std::int32_t ReadLimitMB = 0;
    std::int32_t WriteLimitMB = 0;
    std::string SaveLogPath;
    std::string TestFilePath; // empty: the raw drive
    std::int64_t TestFileSizeKB = 0;
    std::uint8_t SenseKeyRetry = 0;
    std::uint8_t AccumulateRdt = 0;
    CRITICAL_SECTION* DumpLock = nullptr;        // the form's DumpSection
    CRITICAL_SECTION* SharedStateLock = nullptr; // the form's SharedStateSection
};

// Nothing of the toolbox reads the cumulative statistics (RdtTotals); the tests' caps do.
struct REPLY_LIST {
    std::vector<_MESSAGE_REPLY> MessageList;
    std::vector<_MESSAGE_REPLY> PendingMessageList;
    std::vector<_ACCESS_STEP> SeqHistory;
    std::vector<_ACCESS_STEP> RandomHistory;
    _RDT_DATA RdtTotals;
    std::int32_t SharedState = 0;
    std::int32_t SharedCount = 0;
    std::uint64_t CurrentLba = 0;
    double ProgressPercent = 0.0;
    std::int32_t CurrentLoop = 0;
    std::uint64_t LastOffset = 0;
    std::uint32_t LastLength = 0;
    std::uint8_t TestResult = 0;
    // The completion handler of the run (an object and one of its methods), called on the main thread
    // when the worker has ended.
    TfrmMainForm* OnDoneObject = nullptr;
    void (TfrmMainForm::*OnDone)() = nullptr;
};

// The two halves of the diagnostic scan. Every field is set: a fresh block with the half's values, so
// nothing is left from an earlier run.
PARAM_LIST ReadScanParams(CRITICAL_SECTION* dumpLock, CRITICAL_SECTION* sharedStateLock);
PARAM_LIST WriteScanParams(CRITICAL_SECTION* dumpLock, CRITICAL_SECTION* sharedStateLock);
// Empties the lists (releasing their storage) and zeroes every other field, the cumulative record too.
void ResetReply(REPLY_LIST& reply);
