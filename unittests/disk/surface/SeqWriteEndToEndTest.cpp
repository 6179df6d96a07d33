// The sequential write test through its runner on the timed default machine (0.01 s for every transfer,
// the virtual clock for every wait): the report of a whole run, how its passes end and repeat, the closing
// steps on each end of the test, the verdict and the cumulative run totals.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "SeqWriteRunnerCall.h"
#include "platform/Clock.h"
#include "sim/DriveFaults.h"
#include "support/TestMachine.h"

namespace {

namespace fs = std::filesystem;
using readbench::Dump;
using test::HasLine;
using test::HasLineStarting;
using test::InstallTimedMachine;

constexpr std::size_t kReportLines = 36;
constexpr std::uint64_t kMiB = 1048576;
constexpr const char* kSecondDrive = "\\\\.\\PhysicalDrive1";

// Where the report begins: the line after which only report, power and pending lines follow.
std::size_t ReportStart(const MessageList& messages) {
    for (std::size_t i = messages.size(); i-- > 0;) {
        if (messages[i].Text.rfind("Total Write Commands : ", 0) == 0) {
            return i;
        }
    }
    return messages.size();
}

std::vector<std::string> TextsFrom(const MessageList& messages, std::size_t first) {
    std::vector<std::string> texts;
    for (std::size_t i = first; i < messages.size(); ++i) {
        texts.push_back(messages[i].Text);
    }
    return texts;
}

// A raw-drive run of the second disk over first..last in transfers of transferSectors.
test::SeqWriteRunParameters RawRange(std::int64_t first, std::int64_t last, std::uint32_t transferSectors) {
    test::SeqWriteRunParameters p;
    p.DevicePath = kSecondDrive;
    p.TestFilePath = "";
    p.Test.startLba = first;
    p.Test.endLba = last;
    p.Test.transferSectors = transferSectors;
    return p;
}

// ---------------------------------------------------------------------------------------------
// The report
// ---------------------------------------------------------------------------------------------

TEST(SeqWriteEndToEnd, AWholeRunOfATestFileGivesTheGoldenReport) {
    // 8 MiB in transfers of 3 MiB: two whole transfers and a remainder of 2 MiB, each written and read back
    // in 0.01 s, so the fastest transfer is a whole one and the slowest the remainder.
    InstallTimedMachine();
    DiskDevice device("");
    test::SeqWriteRunReply reply;
    test::SeqWriteRunParameters p;
    p.Test.transferKB = 3072;
    ASSERT_EQ(test::RunSeqWrite(device, p, reply), 1) << Dump(reply.Messages);

    const std::vector<std::string> golden = {
        "Total Write Commands : 3",
        "  Total Write Failed : 0",
        " Write Error Message : ",
        "  Write Failure Rate : 0.00%",
        "         Retry Count : 0",
        "      SenseKey Retry : 0",
        "            SenseKey : 0xFFFF",
        "       Valid Command :",
        "               Count = 3",
        "                 Max = 10.00 ms",
        "                 Min = 10.00 ms",
        "             Average = 10.00 ms",
        "    Total Write Data :                 8.00 MB",
        "       Transfer Rate :            273066.67 KB/s",
        " Max. Tx. Write Data :                 3.00 MB",
        "  Max. Transfer Rate :            307200.00 KB/s",
        " Min. Tx. Write Data :                 2.00 MB",
        "  Min. Transfer Rate :            204800.00 KB/s",
        " Total Read Commands : 3",
        "   Total Read Failed : 0",
        "  Read Error Message : ",
        "Total Compare Failed : 0",
        "   Read Failure Rate : 0.00%",
        "       Valid Command :",
        "               Count = 3",
        "                 Max = 10.00 ms",
        "                 Min = 10.00 ms",
        "             Average = 10.00 ms",
        "     Total Read Data :                 8.00 MB",
        "       Transfer Rate :            273066.67 KB/s",
        "  Max. Tx. Read Data :                 3.00 MB",
        "  Max. Transfer Rate :            307200.00 KB/s",
        "  Min. Tx. Read Data :                 2.00 MB",
        "  Min. Transfer Rate :            204800.00 KB/s",
    };
    const std::size_t start = ReportStart(reply.Messages);
    ASSERT_EQ(reply.Messages.size() - start, kReportLines) << Dump(reply.Messages);
    std::vector<std::string> report = TextsFrom(reply.Messages, start);
    const std::string date = "2026-12-12 21:00:00";
    EXPECT_EQ(report[34].size(), std::string("          Start Date : ").size() + date.size());
    EXPECT_EQ(report[35].size(), std::string("            End Date : ").size() + date.size());
    EXPECT_EQ(reply.Messages[start + 34].Colour, clSkyBlue);
    EXPECT_EQ(reply.Messages[start + 7].Colour, clYellow);
    EXPECT_EQ(reply.Messages[start + 8].Colour, clWhite);
    report.resize(34);
    EXPECT_EQ(report, golden);
    EXPECT_DOUBLE_EQ(reply.RdtTotals.SeqWriteRate, 8192.0 / 0.03);
    EXPECT_DOUBLE_EQ(reply.RdtTotals.SeqWriteReadRate, 8192.0 / 0.03);
}

// ---------------------------------------------------------------------------------------------
// Pass end and test end
// ---------------------------------------------------------------------------------------------

TEST(SeqWriteEndToEnd, PassesRepeatByCountTimeAndDataLimit) {
    // 100 sectors in transfers of 32: three whole transfers and a remainder of 4 sectors, 51,200 bytes and
    // 0.08 s a pass.
    const struct {
        const char* name;
        std::int32_t loopCount;
        std::uint32_t timeLimit;
        std::uint32_t dataLimitMB;
        std::uint32_t transferSectors;
        std::size_t transfers;    // written in the whole run
        std::int32_t lastPass;    // shown on the loop channel at the end
        std::uint32_t lastLength; // of the last transfer
    } cases[] = {
        {"three passes", 3, 0, 0, 32, 12, 3, 4 * 512},
        // 1 MiB is reached by the second whole transfer of the 21st pass, the first of the eleventh start.
        {"data limit beyond the passes", 2, 0, 1, 32, 82, 1, 32 * 512},
        // A pass's time runs out with its 51st transfer (1.02 s), in the middle of a repeat: the chunk loop
        // ends, the remainder follows and ends all passes, so the second pass never starts.
        {"time limit with a remainder", 2, 1, 0, 32, 52, 1, 4 * 512},
        // Without a remainder each pass repeats its transfers for a second of its own.
        {"time limit without a remainder", 2, 1, 0, 25, 2 * 51, 2, 25 * 512},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallTimedMachine();
        DiskDevice device("");
        test::SeqWriteRunReply reply;
        test::SeqWriteRunParameters p = RawRange(1000, 1099, c.transferSectors);
        p.Test.loopCount = c.loopCount;
        p.Test.timeLimit = c.timeLimit;
        p.Test.dataLimitMB = c.dataLimitMB;
        ASSERT_EQ(test::RunSeqWrite(device, p, reply), 1) << Dump(reply.Messages);
        EXPECT_EQ(reply.RandomHistory.size(), c.transfers);
        EXPECT_EQ(reply.CurrentLoop, c.lastPass);
        EXPECT_EQ(reply.LastLength, c.lastLength);
        EXPECT_EQ(reply.ProgressPercent, 100.0);
        EXPECT_TRUE(HasLine(reply.Messages, "Total Write Commands : " + std::to_string(c.transfers)));
    }
}

TEST(SeqWriteEndToEnd, TheLastPassEndsFlushDecidesAPassingRun) {
    // Three passes of two transfers, each pass ending with FLUSH CACHE: the first two flushes pass, the
    // third fails and its row is the run's result, and the limits are then not judged.
    for (const bool lastFlushFails : {false, true}) {
        SCOPED_TRACE(lastFlushFails);
        InstallTimedMachine();
        sim::Drive& drive = test::Machine().DiskDrive(1);
        if (lastFlushFails) {
            drive.AddFault(sim::CommandFault{}.ForCommand(0xE7).Times(2));
            drive.AddFault(sim::CommandFault{}.ForCommand(0xE7).AtaFailure(0x04));
        }
        DiskDevice device("");
        test::SeqWriteRunReply reply;
        test::SeqWriteRunParameters p = RawRange(0, 63, 32);
        p.Test.loopCount = 3;
        p.Test.ataFlushCache = 1;
        p.Limits.AccessTimeUpperLimit = 1; // 10 ms writes: a judged run fails with 52
        const std::uint8_t result = test::RunSeqWrite(device, p, reply);
        if (lastFlushFails) {
            EXPECT_EQ(result, 40); // the drive ended FLUSH CACHE with an error
        } else {
            EXPECT_EQ(result, 52);
        }
        EXPECT_EQ(reply.RandomHistory.size(), 6u) << Dump(reply.Messages);
        EXPECT_EQ(reply.ProgressPercent, 100.0);
    }
}

// ---------------------------------------------------------------------------------------------
// The closing steps on each end
// ---------------------------------------------------------------------------------------------

TEST(SeqWriteEndToEnd, ACapReachedBeforeTheFirstPassReportsAnEmptyRunAndShowsFullProgress) {
    // The reply of an earlier run on the same device is gone when the capped run reaches its final
    // progress: the 100.0 must land in this run's own outputs.
    InstallTimedMachine();
    DiskDevice device("");
    test::SeqWriteRunParameters p = RawRange(0, 63, 32);
    {
        auto earlier = std::make_unique<test::SeqWriteRunReply>();
        ASSERT_EQ(test::RunSeqWrite(device, p, *earlier), 1);
    }
    test::SeqWriteRunReply reply;
    reply.RdtTotals.SeqWriteBytes = 3 * kMiB;
    reply.RdtTotals.SeqWriteRate = 5.0;
    p.Test.writeLimitMB = 3;
    p.Test.accumulateRdt = 1;
    ASSERT_EQ(test::RunSeqWrite(device, p, reply), 1) << Dump(reply.Messages);
    EXPECT_EQ(reply.ProgressPercent, 100.0);
    EXPECT_TRUE(reply.RandomHistory.empty());
    EXPECT_EQ(device.WriteSize, 0u); // the buffers go to the length in use: none was set
    EXPECT_EQ(device.ReadSize, 0u);
    const std::vector<std::string> report = TextsFrom(reply.Messages, ReportStart(reply.Messages));
    ASSERT_EQ(report.size(), kReportLines);
    EXPECT_EQ(report[0], "Total Write Commands : 0");
    EXPECT_EQ(report[10], "                 Min = 3600000.00 ms");
    EXPECT_EQ(report[17], "  Min. Transfer Rate :          99999999.00 KB/s");
    EXPECT_EQ(report[34], "          Start Date : ");
    EXPECT_EQ(report[35].rfind("            End Date : 2", 0), 0u); // the test end still took its date
    EXPECT_EQ(reply.RdtTotals.SeqWriteRate, 0.0);
    EXPECT_EQ(reply.RdtTotals.SeqWriteBytes, 3 * kMiB);
}

TEST(SeqWriteEndToEnd, ALogFileThatCannotBeOpenedEndsWith89AfterTheReportOfAnEmptyRun) {
    InstallTimedMachine();
    DiskDevice device("");
    test::SeqWriteRunReply reply;
    reply.RdtTotals.SeqWriteRate = 5.0;
    reply.RdtTotals.SeqWriteReadRate = 6.0;
    test::SeqWriteRunParameters p = RawRange(0, 63, 32);
    p.Test.useSaveLog = 1;
    p.Test.saveLogPath = "C:\\absent folder\\write.log";
    EXPECT_EQ(test::RunSeqWrite(device, p, reply), 89);
    const std::vector<std::string> report = TextsFrom(reply.Messages, ReportStart(reply.Messages));
    ASSERT_EQ(report.size(), kReportLines) << Dump(reply.Messages);
    EXPECT_EQ(report[0], "Total Write Commands : 0");
    EXPECT_EQ(report[6], "            SenseKey : 0xFFFF");
    EXPECT_EQ(report[34], "          Start Date : ");
    EXPECT_EQ(report[35], "            End Date : ");
    EXPECT_TRUE(reply.RandomHistory.empty());
    EXPECT_EQ(reply.RdtTotals.SeqWriteRate, 0.0);
    EXPECT_EQ(reply.RdtTotals.SeqWriteReadRate, 0.0);
}

// ---------------------------------------------------------------------------------------------
// Verdict
// ---------------------------------------------------------------------------------------------

TEST(SeqWriteEndToEnd, APassingRunTakesThePowerStepThenItsLimits) {
    // Two transfers of 16 KiB written in 0.01 s each: 1,600 KB/s, 10 ms.
    const struct {
        const char* name;
        _TEST_LIMITS limits;
        std::uint8_t result;
    } cases[] = {
        {"no limit", {}, 1},
        {"a write time equal to its upper limit", {.AccessTimeUpperLimit = 10}, 1},
        {"a write time above its upper limit", {.AccessTimeUpperLimit = 9}, 52},
        {"a write time below its lower limit", {.AccessTimeLowerLimit = 11}, 51},
        {"the average rate before the slowest write",
         {.AvgRateUpperLimit = 1599, .MinRateLowerLimit = 1601},
         50},
        {"the fastest write below its lower limit", {.MaxRateLowerLimit = 1601}, 49},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallTimedMachine();
        DiskDevice device("");
        test::SeqWriteRunReply reply;
        test::SeqWriteRunParameters p = RawRange(0, 63, 32);
        p.Limits = c.limits;
        p.PowerCycle = 1;
        p.PrinterPort = 0x378;
        EXPECT_EQ(test::RunSeqWrite(device, p, reply), c.result) << Dump(reply.Messages);
        ASSERT_FALSE(reply.Messages.empty());
        EXPECT_EQ(reply.Messages.back().Text, "Printer Port : 0x0378");
        EXPECT_EQ(reply.Messages.back().Colour, clWhite);
        EXPECT_EQ(reply.Messages.size() - ReportStart(reply.Messages), kReportLines + 1);
    }
}

TEST(SeqWriteEndToEnd, AForgivenFailureTakesNeitherThePowerStepNorTheLimits) {
    // Every read-back of the second disk differs from what was written: 14, unless the shared state 22
    // forgives it; the pending lines then follow the report.
    for (const std::int32_t sharedState : {0, 22}) {
        SCOPED_TRACE(sharedState);
        InstallTimedMachine();
        test::Machine().DiskDrive(1).Sectors().AddSilentCorruption({0, 1ull << 40});
        DiskDevice device("");
        test::SeqWriteRunReply reply;
        reply.SharedState = sharedState;
        reply.Pending.push_back({"another party's line", clYellow});
        test::SeqWriteRunParameters p = RawRange(0, 63, 32);
        p.Test.useSharedState = 1;
        p.Limits.AccessTimeUpperLimit = 1;
        p.PowerCycle = 1;
        EXPECT_EQ(test::RunSeqWrite(device, p, reply), sharedState == 22 ? 1 : 14) << Dump(reply.Messages);
        EXPECT_FALSE(HasLineStarting(reply.Messages, "Printer Port : "));
        EXPECT_EQ(reply.Pending.empty(), sharedState == 22);
        const std::string& last = reply.Messages.back().Text;
        if (sharedState == 22) {
            EXPECT_EQ(last, "another party's line");
        } else {
            EXPECT_EQ(last.rfind("            End Date : ", 0), 0u) << last;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Run totals
// ---------------------------------------------------------------------------------------------

TEST(SeqWriteEndToEnd, RunTotalsAddUpOnlyWhenAccumulatedAndKeepTheLastRunsRates) {
    InstallTimedMachine();
    DiskDevice device("");
    test::SeqWriteRunReply reply;
    test::SeqWriteRunParameters p = RawRange(0, 95, 32); // three writes of 16 KiB: 48 KiB in 0.03 s
    p.Test.accumulateRdt = 1;
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(test::RunSeqWrite(device, p, reply), 1) << Dump(reply.Messages);
    }
    EXPECT_EQ(reply.RdtTotals.SeqWriteBytes, 2 * 48 * 1024u);
    EXPECT_DOUBLE_EQ(reply.RdtTotals.SeqWriteSeconds, 0.06);
    EXPECT_EQ(reply.RdtTotals.SeqWriteFailures, 0u);
    EXPECT_DOUBLE_EQ(reply.RdtTotals.SeqWriteRate, 1600.0);
    EXPECT_DOUBLE_EQ(reply.RdtTotals.SeqWriteReadRate, 1600.0);

    // A write-only run that is not accumulated: its rates replace the last ones, the sums stay.
    p.Test.accumulateRdt = 0;
    p.Test.writeOnly = 1;
    p.Test.endLba = 63;
    ASSERT_EQ(test::RunSeqWrite(device, p, reply), 1) << Dump(reply.Messages);
    EXPECT_EQ(reply.RdtTotals.SeqWriteBytes, 2 * 48 * 1024u);
    EXPECT_DOUBLE_EQ(reply.RdtTotals.SeqWriteRate, 1600.0);
    EXPECT_EQ(reply.RdtTotals.SeqWriteReadRate, 0.0);
    EXPECT_EQ(TextsFrom(reply.Messages, ReportStart(reply.Messages)).size(), 20u);
}

} // namespace
