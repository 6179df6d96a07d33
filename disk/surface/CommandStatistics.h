// Per-command figures of one surface test run: counts, the bytes of the good commands, their longest,
// shortest and summed times and the fastest and slowest command's rate. A write test keeps one for its
// writes and one for its read-backs.
#pragma once

#include <cstdint>

struct _COMMAND_STATISTICS {
    std::uint64_t CommandTotal = 0; // every attempt, retries included
    std::uint64_t FailureCount = 0; // failed attempts
    std::uint64_t ValidBytes = 0;   // command lengths of the good commands
    double LongestTime = 0.0;       // seconds
    double ShortestTime = 3600.0;   // seconds
    double TimeSum = 0.0;           // seconds
    double FastestRate = 0.0;       // KB/s
    double FastestMB = 0.0;         // data size of the fastest command
    double SlowestRate = 99999999.0;
    double SlowestMB = 0.0;
    double AverageRate = 0.0; // KB/s over the command timer's total, set when the run closes
    double DataTotal = 0.0;   // MB of the good commands, set when the run closes
};

class CommandStatistics {
public:
    // Once per attempt, before it is judged.
    void CountCommand();
    void CountFailure();
    // A good command of length bytes that took seconds of I/O. A time of 0 (no performance counter)
    // counts the bytes and the time but leaves the rates alone: its rate is undefined.
    void AddGoodCommand(std::uint32_t length, double seconds);
    // The two halves of AddGoodCommand, for a command that is timed but whose bytes count only once its
    // data proved good (a write test's read-back).
    void AddTiming(std::uint32_t length, double seconds);
    void AddBytes(std::uint32_t length) { Figures.ValidBytes += length; }
    // The average rate and data total over the command timer's accumulated I/O seconds; both stay 0.0
    // when no byte was good or no time was measured.
    void Close(double timerTotalSeconds);

    std::uint64_t ValidCount() const { return Figures.CommandTotal - Figures.FailureCount; }

    _COMMAND_STATISTICS Figures;
};
