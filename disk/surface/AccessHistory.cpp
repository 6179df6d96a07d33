/*
 * Static helpers over a step vector owned by the caller that may be null. Record fills the
 * caller's step record first and then appends a copy only when a history exists; the queries treat
 * a null history as empty.
 */
#include "disk/surface/AccessHistory.h"

#include "platform/Framework.h"

std::string AccessHistory::WriteTimeText() {
    return platform::FormatNow("mmddhhnnsszzz");
}

void AccessHistory::Record(std::vector<_ACCESS_STEP>* history, _ACCESS_STEP& stepRecord, std::uint64_t offset,
                           std::uint32_t length, const std::string& writeTime) {
    stepRecord.Offset = offset;
    stepRecord.Length = length;
    stepRecord.WriteTime = writeTime;
    if (history) {
        history->push_back(stepRecord);
    }
}

void AccessHistory::Clear(std::vector<_ACCESS_STEP>* history) {
    if (history) {
        history->clear();
    }
}

std::size_t AccessHistory::StepCount(const std::vector<_ACCESS_STEP>* history) {
    return history ? history->size() : 0;
}

// Null and bounds are checked together, so a caller can walk index upward until this returns null.
const _ACCESS_STEP* AccessHistory::Step(const std::vector<_ACCESS_STEP>* history, std::size_t index) {
    return history && index < history->size() ? &(*history)[index] : nullptr;
}
