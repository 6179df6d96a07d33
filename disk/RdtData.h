// The cumulative record of the four surface tests. The result block holds it by value; the user interface
// zeroes it with the block, each test writes only its own fields at the end of a run, and the cumulative
// read and write caps of later runs read the byte totals.
#pragma once

#include <cstdint>

struct _RDT_DATA {
    std::uint64_t SeqWriteBytes = 0;    // good writes of the sequential write test, added per run
    std::uint64_t SeqWriteFailures = 0; // failed writes, added per run
    double SeqWriteSeconds = 0.0;       // write command time, added per run
    double SeqWriteRate = 0.0;          // KB/s, the last run's average write rate
    double SeqWriteReadRate = 0.0;      // KB/s, the last run's average read-back rate
    std::uint64_t SeqReadBytes = 0;
    std::uint64_t SeqReadFailures = 0;
    double SeqReadSeconds = 0.0;
    double SeqReadRate = 0.0;
    std::uint64_t RandomWriteBytes = 0;
    std::uint64_t RandomWriteFailures = 0;
    double RandomWriteSeconds = 0.0;
    double RandomWriteRate = 0.0;
    double RandomWriteReadRate = 0.0;
    std::uint64_t RandomReadBytes = 0;
    std::uint64_t RandomReadFailures = 0;
    double RandomReadSeconds = 0.0;
    double RandomReadRate = 0.0;
};
