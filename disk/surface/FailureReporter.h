// What follows a failed command of a surface test: go on (ContinueOnError), end with the row the failure
// carries, or, where the test has the full handling (a history replay), classify time-outs, honour the
// shared state, ask the drive for its sense key and retry the same command, at most three times a run,
// ten seconds apart. The write tests use it with their own rows and flush the drive's cache before a
// failure that does not go on.
#pragma once

#include <cstdint>
#include <string>

#include "disk/Message.h"
#include "disk/surface/SurfaceMover.h"
#include "disk/surface/TestVerdict.h"

class CacheFlusher;
class DiskDevice;
class HiTimer;

struct _FAILURE_POLICY {
    bool ContinueOnError = false;
    bool UseAtaCommand = false; // the failure carries the ATA command's row
    bool FullHandling = false;  // time-outs, shared state, sense keys and retries
    bool SenseKeyRetry = false;
    // The sequential write test keeps one list for all its sense queries: a failed query's lines stay in
    // it and come along with every later query until one passes (which empties it).
    bool KeepFailedQueryLines = false;
    // The sequential write test drops a stop request that came before the failure was handled: it is
    // cleared after the flush, so only a request made during the handling is seen at the next stop check.
    bool ClearStopAfterFlush = false;
    std::uint8_t FailedRow = 12;   // "ReadFile Command Failed"
    std::uint8_t TimeoutRow = 107; // "ReadFile Command Timeout Failed"
};

// What the report shows of the failure handling of a run.
struct _FAILURE_STATE {
    std::int32_t RetryCount = 0;
    std::int32_t SenseKeyRetryCount = 0;
    std::uint16_t LastSenseKey = 0;
    bool SenseKeyValid = false;
};

enum class FailureStep { GoOn, Retry, End };

struct _FAILURE_DECISION {
    FailureStep Step = FailureStep::End;
    std::uint8_t Result = 0; // the test's result with End and Retry (as the flush left it); GoOn: unchanged
};

class FailureReporter {
public:
    static constexpr std::int32_t MaxRetries = 3;
    static constexpr std::int32_t MaxSenseKeyRetries = 3;
    static constexpr double RetryWaitSeconds = 10.0;

    FailureReporter(DiskDevice& device, MessageList* messages, HiTimer& waitTimer, const _ATA_TARGET& ata,
                    const _FAILURE_POLICY& policy, const _SHARED_STATE& shared,
                    CacheFlusher* flusher = nullptr);

    // A failed command (its failure already counted): result is the test's result as the I/O left it,
    // systemError the failed call's error (0 for none). With Retry the retry notice is written; the
    // caller reads the same command again.
    _FAILURE_DECISION Handle(std::uint8_t result, DWORD systemError, std::uint64_t lba,
                             std::uint32_t lengthSectors);

    static bool IsTimeoutError(DWORD error);

    _FAILURE_STATE State;

private:
    enum class SenseVerdict { Retry, End };
    SenseVerdict AskSenseKey();
    bool QuerySenseKey();
    _FAILURE_DECISION RetryOrEnd(std::uint8_t result, std::uint64_t lba, std::uint32_t lengthSectors,
                                 bool keyLine);
    void WaitBeforeRetry();
    void Line(const std::string& text, std::int32_t colour = clWhite);

    DiskDevice& device_;
    MessageList* messages_;
    HiTimer& waitTimer_;
    const _ATA_TARGET& ata_;
    _FAILURE_POLICY policy_;
    _SHARED_STATE shared_;
    CacheFlusher* flusher_;
    MessageList queryLines_;
};
