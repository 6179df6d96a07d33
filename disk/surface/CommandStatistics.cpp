/*
 * Accumulates one test run's per-command figures in Figures. Each attempt is counted and each
 * failure counted separately. A good command adds its bytes and timing. Close derives the run's
 * average rate and data total from the bytes and the command timer's total.
 */
#include "disk/surface/CommandStatistics.h"

namespace {
constexpr double kKB = 1024.0;
constexpr double kMB = 1024.0 * 1024.0;
} // namespace

void CommandStatistics::CountCommand() {
    ++Figures.CommandTotal;
}

void CommandStatistics::CountFailure() {
    ++Figures.FailureCount;
}

void CommandStatistics::AddGoodCommand(std::uint32_t length, double seconds) {
    AddBytes(length);
    AddTiming(length, seconds);
}

void CommandStatistics::AddTiming(std::uint32_t length, double seconds) {
    _COMMAND_STATISTICS& f = Figures;
    if (seconds > f.LongestTime) {
        f.LongestTime = seconds;
    }
    if (seconds < f.ShortestTime) {
        f.ShortestTime = seconds;
    }
    f.TimeSum += seconds;
    if (seconds <= 0.0) {
        return;
    }
    // Rate is in KB/s and the size is in MB. For example, 65536 bytes in 0.5 s gives 65536 / 1024
    // / 0.5 = 128 KB/s, recorded with FastestMB or SlowestMB = 0.0625.
    const double rate = length / kKB / seconds;
    if (rate > f.FastestRate) {
        f.FastestRate = rate;
        f.FastestMB = length / kMB;
    }
    if (rate < f.SlowestRate) {
        f.SlowestRate = rate;
        f.SlowestMB = length / kMB;
    }
}

void CommandStatistics::Close(double timerTotalSeconds) {
    if (Figures.ValidBytes == 0 || timerTotalSeconds == 0.0) {
        return;
    }
    // The average divides by the timer's total, not by TimeSum. So 10485760 good bytes over 4 s
    // gives 2560 KB/s and a DataTotal of 10 MB.
    Figures.AverageRate = static_cast<double>(Figures.ValidBytes) / kKB / timerTotalSeconds;
    Figures.DataTotal = static_cast<double>(Figures.ValidBytes) / kMB;
}
