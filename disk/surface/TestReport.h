// The report lines of the surface tests, appended in their Summary phase, and the figures' text forms.
#pragma once

#include <cstdint>
#include <string>

#include "disk/Message.h"
#include "disk/surface/CommandStatistics.h"
#include "disk/surface/TestVerdict.h"

// What the random read report shows besides the command statistics.
struct _READ_REPORT {
    std::string LastErrorText; // of the latest failed seek or file read of the run
    std::uint64_t ChecksumErrorCount = 0;
    std::uint64_t LbaErrorCount = 0;
    std::uint64_t TimeErrorCount = 0;
    std::int32_t RetryCount = 0;
    std::int32_t SenseKeyRetryCount = 0;
    std::uint16_t LastSenseKey = 0;
    bool SenseKeyValid = false; // the latest sense-key query of the run passed
    std::uint32_t LastCommandLength = 0;
    bool BufferSizeLine = true; // the "ReadBuffer Size" line (the random read test's report has it)
    std::string StartTime;      // "yyyy-mm-dd hh:nn:ss", empty when the set-up did not run
    std::string EndTime;
};

// What the random write report shows besides the statistics of its writes and of its read-backs.
struct _WRITE_REPORT {
    bool WriteOnly = false;     // no read-back section
    std::string WriteErrorText; // of the latest failed write of the run
    std::string ReadErrorText;  // of the latest failed read-back of the run
    std::uint64_t CompareFailCount = 0;
    std::int32_t RetryCount = 0;
    std::int32_t SenseKeyRetryCount = 0;
    std::uint16_t LastSenseKey = 0;
    bool SenseKeyValid = false; // the latest sense-key query of the run passed
    std::string StartTime;      // "yyyy-mm-dd hh:nn:ss", empty when the set-up did not run
    std::string EndTime;
};

class TestReport {
public:
    // The whole Summary phase of the random read test: the 24 report lines, the power step's lines when
    // the power option is on, then the shared state's hand-over.
    static void ReadSummary(MessageList* messages, const _COMMAND_STATISTICS& figures,
                            const _READ_REPORT& report, const _POWER_STEP& power,
                            const MessageList& powerLines, const _SHARED_STATE& shared);
    // The 24 lines alone (23 without the buffer size line).
    static void AppendReadReport(MessageList* messages, const _COMMAND_STATISTICS& figures,
                                 const _READ_REPORT& report);

    // The whole Summary phase of the random write test: the write section, the read-back section unless
    // write-only, the dates, the power step's lines when the power option is on, then the hand-over.
    static void WriteSummary(MessageList* messages, const _COMMAND_STATISTICS& writes,
                             const _COMMAND_STATISTICS& readBacks, const _WRITE_REPORT& report,
                             const _POWER_STEP& power, const MessageList& powerLines,
                             const _SHARED_STATE& shared);
    // The report lines alone (36, or 20 when write-only).
    static void AppendWriteReport(MessageList* messages, const _COMMAND_STATISTICS& writes,
                                  const _COMMAND_STATISTICS& readBacks, const _WRITE_REPORT& report);

    // value with two decimals, halves rounded away from zero, right-aligned in width characters
    // ("%<width>.2f" with that rounding).
    static std::string Fixed2(double value, int width = 0);
};
