// One command of the executor's command log, which a caller may attach to a DiskDevice.
#pragma once

#include <cstdint>

struct _ATA_COMMAND_RECORD {
    std::int32_t Sequence = 0;   // the log's size before the append, plus 1
    std::uint8_t Layout = 0;     // 1 28-bit, 2 48-bit
    std::uint8_t Passed = 0;     // 1 when Result is 1
    std::int32_t Result = 0;     // error-table row
    double Seconds = 0.0;        // duration of the command
    std::int32_t DataLength = 0; // bytes moved in either direction
    std::uint8_t TimedOut = 0;   // 1 when Result is a time-out row
    std::uint8_t SentPrevious[8] = {};
    std::uint8_t SentCurrent[8] = {};
    std::uint8_t ReturnedPrevious[8] = {};
    std::uint8_t ReturnedCurrent[8] = {};
};
