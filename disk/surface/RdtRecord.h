// The surface tests' use of the cumulative record: the read and write caps, and each test's update of
// its own fields at the end of a run.
#pragma once

#include <cstdint>

#include "disk/RdtData.h"
#include "disk/surface/CommandStatistics.h"

class RdtRecord {
public:
    // Bytes the read tests have counted so far (sequential and random), without the running test's.
    static std::uint64_t ReadTotal(const _RDT_DATA* rdt);
    static std::uint64_t WriteTotal(const _RDT_DATA* rdt);
    // The cumulative cap: limitMB not 0, the totals plus this run's bytes not 0 and at least limitMB
    // whole MiB. A null record counts as zero totals.
    static bool ReadCapReached(const _RDT_DATA* rdt, std::uint64_t runBytes, std::uint32_t readLimitMB);
    static bool WriteCapReached(const _RDT_DATA* rdt, std::uint64_t runBytes, std::uint32_t writeLimitMB);

    // RdtData of the random read test: the rate always, the bytes, failures and command-timer seconds
    // only with accumulate on.
    static void UpdateRandomRead(_RDT_DATA* rdt, const _COMMAND_STATISTICS& figures, double timerTotalSeconds,
                                 bool accumulate);
    // RdtData of the sequential read test: as the random read test's, in its own block.
    static void UpdateSeqRead(_RDT_DATA* rdt, const _COMMAND_STATISTICS& figures, double timerTotalSeconds,
                              bool accumulate);
    // RdtData of the random write test: both rates always (the read-back rate 0.0 when write-only), the
    // write bytes, write failures and write-timer seconds only with accumulate on. The read-backs and the
    // compare failures are never added.
    static void UpdateRandomWrite(_RDT_DATA* rdt, const _COMMAND_STATISTICS& writes,
                                  const _COMMAND_STATISTICS& readBacks, double writeTimerTotalSeconds,
                                  bool accumulate);
    // RdtData of the sequential write test: as the random write test's, in its own block.
    static void UpdateSeqWrite(_RDT_DATA* rdt, const _COMMAND_STATISTICS& writes,
                               const _COMMAND_STATISTICS& readBacks, double writeTimerTotalSeconds,
                               bool accumulate);
};
