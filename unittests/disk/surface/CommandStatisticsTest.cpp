// Per-command statistics of a surface test run and the averages of its close.
#include <gtest/gtest.h>

#include "disk/surface/CommandStatistics.h"

namespace {

// Checks how CommandStatistics folds each good command's byte length and seconds into its extremes
// and totals, and how Close turns a run's total seconds into AverageRate and DataTotal. A run
// counts each command with CountCommand, records its outcome with AddGoodCommand or CountFailure,
// and ends with Close. Rates are in KB/s of 1,024 bytes and sizes in MB of 1,048,576 bytes, so
// kHalfMiB is 512 KB or 0.5 MB.
constexpr std::uint32_t kHalfMiB = 524288;

// Counts each command before recording it as good. Every command has the same length and time, so
// the fastest, slowest and average rates come out equal.
CommandStatistics GoodRun(int commands, std::uint32_t length, double seconds) {
    CommandStatistics stats;
    for (int i = 0; i < commands; ++i) {
        stats.CountCommand();
        stats.AddGoodCommand(length, seconds);
    }
    return stats;
}

TEST(CommandStatistics, StartValuesLeaveEveryExtremeForTheFirstGoodCommand) {
    const _COMMAND_STATISTICS f = CommandStatistics().Figures;
    EXPECT_EQ(f.ShortestTime, 3600.0);
    EXPECT_EQ(f.SlowestRate, 99999999.0);
    EXPECT_EQ(f.LongestTime, 0.0);
    EXPECT_EQ(f.FastestRate, 0.0);

    CommandStatistics stats;
    stats.CountCommand();
    stats.AddGoodCommand(kHalfMiB, 0.02);
    EXPECT_EQ(stats.Figures.LongestTime, 0.02);
    EXPECT_EQ(stats.Figures.ShortestTime, 0.02);
    // 524,288 bytes are 512 KB, and 512 KB / 0.02 s = 25,600 KB/s. As a size, 524,288 / 1,048,576
    // = 0.5 MB.
    EXPECT_EQ(stats.Figures.FastestRate, 25600.0);
    EXPECT_EQ(stats.Figures.SlowestRate, 25600.0);
    EXPECT_EQ(stats.Figures.FastestMB, 0.5);
    EXPECT_EQ(stats.Figures.SlowestMB, 0.5);
}

TEST(CommandStatistics, ThreeHundredReadsOfHalfAMebibyteAtTenMilliseconds) {
    CommandStatistics stats = GoodRun(300, kHalfMiB, 0.01);
    stats.Close(3.0);
    const _COMMAND_STATISTICS& f = stats.Figures;
    EXPECT_EQ(f.CommandTotal, 300u);
    EXPECT_EQ(stats.ValidCount(), 300u);
    // 300 × 524,288 = 157,286,400 bytes. That is 153,600 KB over the 3.0 s given to Close, or
    // 51,200 KB/s, and 150 MB of data.
    EXPECT_EQ(f.ValidBytes, 157286400u);
    EXPECT_DOUBLE_EQ(f.AverageRate, 51200.0);
    EXPECT_DOUBLE_EQ(f.DataTotal, 150.0);
    EXPECT_DOUBLE_EQ(f.FastestRate, 51200.0);
    EXPECT_DOUBLE_EQ(f.SlowestRate, 51200.0);
    EXPECT_EQ(f.FastestMB, 0.5);
    EXPECT_EQ(f.SlowestMB, 0.5);
}

TEST(CommandStatistics, AFailedAttemptAddsTimeToTheAverageButNoBytes) {
    CommandStatistics stats = GoodRun(100, kHalfMiB, 0.01);
    stats.CountCommand();
    stats.CountFailure();
    stats.Close(100 * 0.01 + 1.0); // the command timer also ran through the failed attempt
    // 100 × 512 KB = 51,200 KB over 2.0 s gives 25,600 KB/s, half of each good command's own rate,
    // which the extremes keep.
    EXPECT_DOUBLE_EQ(stats.Figures.AverageRate, 25600.0);
    EXPECT_DOUBLE_EQ(stats.Figures.FastestRate, 51200.0);
    EXPECT_DOUBLE_EQ(stats.Figures.SlowestRate, 51200.0);
    EXPECT_EQ(stats.ValidCount(), 100u);
}

TEST(CommandStatistics, OnlyFailuresLeaveTheAveragesAndExtremesAtTheirStart) {
    CommandStatistics stats;
    for (int i = 0; i < 5; ++i) {
        stats.CountCommand();
        stats.CountFailure();
    }
    stats.Close(2.5);
    EXPECT_EQ(stats.Figures.AverageRate, 0.0);
    EXPECT_EQ(stats.Figures.DataTotal, 0.0);
    EXPECT_EQ(stats.Figures.LongestTime, 0.0);
    EXPECT_EQ(stats.Figures.ShortestTime, 3600.0);
    EXPECT_EQ(stats.Figures.SlowestRate, 99999999.0);
    EXPECT_EQ(stats.ValidCount(), 0u);
}

TEST(CommandStatistics, TheEarlierOfTwoEqualCommandsKeepsTheExtremes) {
    CommandStatistics stats;
    stats.AddGoodCommand(4096, 0.0009765625); // 4,096 KB/s
    stats.AddGoodCommand(kHalfMiB, 0.125);    // the same rate with another size
    // 4,096 bytes in 1/1,024 s and 524,288 bytes in 0.125 s are both 4,096 KB/s. The tie replaces
    // neither extreme, so both sizes stay at the first command's 4,096 bytes.
    EXPECT_EQ(stats.Figures.FastestRate, 4096.0);
    EXPECT_DOUBLE_EQ(stats.Figures.FastestMB, 4096.0 / 1048576.0);
    EXPECT_DOUBLE_EQ(stats.Figures.SlowestMB, 4096.0 / 1048576.0);
}

TEST(CommandStatistics, ACommandWithoutMeasuredTimeCountsItsBytesButNoRate) {
    CommandStatistics stats;
    stats.CountCommand();
    stats.AddGoodCommand(kHalfMiB, 0.0);
    EXPECT_EQ(stats.Figures.ValidBytes, kHalfMiB);
    EXPECT_EQ(stats.Figures.ShortestTime, 0.0);
    EXPECT_EQ(stats.Figures.FastestRate, 0.0);
    EXPECT_EQ(stats.Figures.SlowestRate, 99999999.0);
    stats.Close(0.0);
    EXPECT_EQ(stats.Figures.AverageRate, 0.0);
    EXPECT_EQ(stats.Figures.DataTotal, 0.0);
}

} // namespace
