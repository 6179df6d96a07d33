// The access history: one step per recorded write command, kept in the result block and replayed by the
// read tests in the order it was written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "disk/AccessStep.h"

class AccessHistory {
public:
    // The layer's local time now as "mmddhhnnsszzz" (13 characters, no year): one per write command,
    // shared by its history step, its sector stamps and its log line.
    static std::string WriteTimeText();

    // Fills the device's step record and appends a copy of it to history (a null history takes nothing).
    static void Record(std::vector<_ACCESS_STEP>* history, _ACCESS_STEP& stepRecord, std::uint64_t offset,
                       std::uint32_t length, const std::string& writeTime);

    static void Clear(std::vector<_ACCESS_STEP>* history);
    static std::size_t StepCount(const std::vector<_ACCESS_STEP>* history);
    // The step at index, or null past the end or without a history.
    static const _ACCESS_STEP* Step(const std::vector<_ACCESS_STEP>* history, std::size_t index);
};
