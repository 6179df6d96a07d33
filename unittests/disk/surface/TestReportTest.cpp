// The random read and write reports and the two-decimal figures.
#include <gtest/gtest.h>

#include "GoldenReport.h"
#include "disk/surface/CommandStatistics.h"
#include "disk/surface/TestReport.h"

namespace {

// Reduces a message list to its texts, so a whole report can be compared with a golden list in one
// EXPECT_EQ. Colours are checked apart.
std::vector<std::string> Texts(const MessageList& messages) {
    std::vector<std::string> texts;
    for (const _MESSAGE_REPLY& line : messages) {
        texts.push_back(line.Text);
    }
    return texts;
}

TEST(TestReport, TwoDecimalsRoundHalvesAwayFromZero) {
    const struct {
        double value;
        int width;
        const char* text;
    } cases[] = {
        {3.125, 0, "3.13"},
        {29.296875, 0, "29.30"},
        {0.675, 0, "0.68"},
        {1.005, 0, "1.01"},
        {-3.125, 0, "-3.13"},
        {-0.001, 0, "0.00"},
        {9.995, 0, "10.00"},
        {99.999, 0, "100.00"},
        {0.0, 3, "0.00"},
        {0.666666, 3, "0.67"},
        {10.0, 3, "10.00"},
        {3600000.0, 3, "3600000.00"},
        {51200.0, 20, "            51200.00"},
        {99999999.0, 20, "         99999999.00"},
        {1e300, 0, nullptr},
    };
    for (const auto& c : cases) {
        const std::string text = TestReport::Fixed2(c.value, c.width);
        if (c.text != nullptr) {
            EXPECT_EQ(text, c.text) << c.value;
        } else {
            // For 1e300 only the ".00" ending is checked.
            EXPECT_EQ(text.substr(text.size() - 3), ".00");
        }
    }
}

// 300 good commands of 524,288 bytes at 0.01 s each. Each moves 524,288 / 0.01 = 52,428,800 bytes
// per second, or 51,200 KB/s. The golden read report plus the two date lines must match line for
// line.
TEST(TestReport, ThreeHundredReadsOfHalfAMebibyte) {
    CommandStatistics stats;
    for (int i = 0; i < 300; ++i) {
        stats.CountCommand();
        stats.AddGoodCommand(524288, 0.01);
    }
    // Close gets the summed time of the commands: 300 × 0.01 s = 3 s.
    stats.Close(3.0);
    _READ_REPORT report;
    // The length of the last command becomes the report's buffer size line.
    report.LastCommandLength = 524288;
    report.StartTime = "2026-12-12 21:00:00";
    report.EndTime = "2026-12-12 21:00:03";
    MessageList messages;
    TestReport::AppendReadReport(&messages, stats.Figures, report);

    std::vector<std::string> expected = test::GoldenReadReport();
    expected.push_back("         Start Date : 2026-12-12 21:00:00");
    expected.push_back("           End Date : 2026-12-12 21:00:03");
    EXPECT_EQ(Texts(messages), expected);
    std::vector<std::int32_t> colours(24, clAqua);
    colours[10] = clYellow;
    colours[11] = colours[12] = colours[13] = colours[14] = clWhite;
    colours[22] = colours[23] = clSkyBlue;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(messages[i].Colour, colours[i]) << i;
    }
}

// With zero-initialised figures, the report prints the start values as they stand: Max 0.00 ms,
// Min 3600000.00 ms, Min. Transfer Rate 99999999.00 KB/s. A zero command total gives a 0.00%
// failure rate, not a division error. An unset start time leaves "Start Date : " with nothing
// after it.
TEST(TestReport, ARunWithoutCommandsShowsTheStartValues) {
    MessageList messages;
    _READ_REPORT report;
    report.EndTime = "2026-12-12 21:00:00";
    TestReport::AppendReadReport(&messages, _COMMAND_STATISTICS{}, report);
    const std::vector<std::string> texts = Texts(messages);
    ASSERT_EQ(texts.size(), 24u);
    EXPECT_EQ(texts[0], "Total Read Commands : 0");
    EXPECT_EQ(texts[3], "       Failure Rate : 0.00%");
    EXPECT_EQ(texts[11], "              Count = 0");
    EXPECT_EQ(texts[12], "                Max = 0.00 ms");
    EXPECT_EQ(texts[13], "                Min = 3600000.00 ms");
    EXPECT_EQ(texts[14], "            Average = 0.00 ms");
    EXPECT_EQ(texts[20], " Min. Transfer Rate :          99999999.00 KB/s");
    EXPECT_EQ(texts[22], "         Start Date : ");
}

// Failure rate worked: 2 / 300 = 0.666…%, shown as "0.67%". The access-time Count is the 300 − 2 =
// 298 good commands. The sense key prints as four hex digits, and the 4096-byte last command
// becomes the ReadBuffer Size line.
TEST(TestReport, FailuresSenseKeysAndCheckCounts) {
    _COMMAND_STATISTICS figures;
    figures.CommandTotal = 300;
    figures.FailureCount = 2;
    _READ_REPORT report;
    report.LastErrorText = "Error Code : <23> -- Data error (cyclic redundancy check).";
    report.ChecksumErrorCount = 3;
    report.LbaErrorCount = 4;
    report.TimeErrorCount = 5;
    report.RetryCount = 3;
    report.SenseKeyRetryCount = 1;
    report.LastSenseKey = 0x2405;
    report.SenseKeyValid = true;
    report.LastCommandLength = 4096;
    MessageList messages;
    TestReport::AppendReadReport(&messages, figures, report);
    const std::vector<std::string> texts = Texts(messages);
    EXPECT_EQ(texts[1], "       Total Failed : 2");
    EXPECT_EQ(texts[2], "      Error Message : Error Code : <23> -- Data error (cyclic redundancy check).");
    EXPECT_EQ(texts[3], "       Failure Rate : 0.67%");
    EXPECT_EQ(texts[4], "     Checksum Error : 3");
    EXPECT_EQ(texts[5], "    Check Lba Error : 4");
    EXPECT_EQ(texts[6], "   Check Time Error : 5");
    EXPECT_EQ(texts[7], "        Retry Count : 3");
    EXPECT_EQ(texts[8], "     SenseKey Retry : 1");
    EXPECT_EQ(texts[9], "           SenseKey : 0x2405");
    EXPECT_EQ(texts[11], "              Count = 298");
    EXPECT_EQ(texts[21], "    ReadBuffer Size : 4096 Bytes");
}

// The power option is on (first field 1) and the shared state is in use. ReadSummary appends the
// 24 report lines, then the power lines, then the pending lines: 26 in all.
TEST(TestReport, SummaryAddsThePowerLinesAndThePendingLines) {
    CRITICAL_SECTION lock;
    // The shared state holds a pointer to this critical section. It stays initialised until both
    // summaries are done.
    InitializeCriticalSection(&lock);
    std::int32_t state = 22, count = 0;
    MessageList pending = {{"pending", clYellow}};
    const MessageList powerLines = {{"Printer Port : 0x0378", clWhite}};
    MessageList messages;
    TestReport::ReadSummary(&messages, _COMMAND_STATISTICS{}, _READ_REPORT{},
                            _POWER_STEP{1, nullptr, 0x378, 0}, powerLines,
                            _SHARED_STATE{1, &lock, &state, &count, &pending});
    ASSERT_EQ(messages.size(), 26u);
    EXPECT_EQ(messages[24].Text, "Printer Port : 0x0378");
    EXPECT_EQ(messages[25].Text, "pending");

    // Power option off: its lines are not shown.
    messages.clear();
    // With a default power step and shared state, neither the power lines nor the pending lines
    // are added. Only the report's 24 lines remain.
    TestReport::ReadSummary(&messages, _COMMAND_STATISTICS{}, _READ_REPORT{}, _POWER_STEP{}, powerLines,
                            _SHARED_STATE{});
    EXPECT_EQ(messages.size(), 24u);
    DeleteCriticalSection(&lock);
}

// count good commands of 512 KiB taking 0.01 s each, closed over their summed time.
CommandStatistics HalfMebibyteCommands(int count) {
    CommandStatistics stats;
    for (int i = 0; i < count; ++i) {
        stats.CountCommand();
        stats.AddGoodCommand(524288, 0.01);
    }
    // Worked: 1024 commands close over 0.01 × 1024 = 10.24 s.
    stats.Close(0.01 * count);
    return stats;
}

TEST(TestReport, TheScansWriteHalfOf1024Commands) {
    const CommandStatistics stats = HalfMebibyteCommands(1024);
    _WRITE_REPORT report;
    report.StartTime = "2026-12-12 21:00:00";
    report.EndTime = "2026-12-12 21:00:21";
    MessageList messages;
    TestReport::AppendWriteReport(&messages, stats.Figures, stats.Figures, report);

    std::vector<std::string> expected = test::GoldenWriteReport();
    expected.push_back("          Start Date : 2026-12-12 21:00:00");
    expected.push_back("            End Date : 2026-12-12 21:00:21");
    EXPECT_EQ(Texts(messages), expected);

    std::vector<std::int32_t> colours(36, clAqua);
    // Each section has a yellow line followed by four white access-time lines. The read-back
    // section's yellow line, at 23, comes 16 lines after the write section's, at 7.
    for (std::size_t heading : {7u, 23u}) {
        colours[heading] = clYellow;
        colours[heading + 1] = colours[heading + 2] = colours[heading + 3] = colours[heading + 4] = clWhite;
    }
    colours[34] = colours[35] = clSkyBlue;
    ASSERT_EQ(messages.size(), colours.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(messages[i].Colour, colours[i]) << i;
    }
}

// A write-only run drops the read-back section, leaving 20 of the 36 lines. The min rate is
// 524,288 bytes / 0.01 s / 1024 = 51200.00 KB/s, padded to width 20.
TEST(TestReport, AWriteOnlyRunHasNoReadBackSection) {
    const CommandStatistics stats = HalfMebibyteCommands(4);
    _WRITE_REPORT report;
    report.WriteOnly = true;
    report.EndTime = "2026-12-12 21:00:00";
    MessageList messages;
    TestReport::AppendWriteReport(&messages, stats.Figures, _COMMAND_STATISTICS{}, report);
    const std::vector<std::string> texts = Texts(messages);
    ASSERT_EQ(texts.size(), 20u);
    EXPECT_EQ(texts[17], "  Min. Transfer Rate :             51200.00 KB/s");
    EXPECT_EQ(texts[18], "          Start Date : ");
    EXPECT_EQ(texts[19], "            End Date : 2026-12-12 21:00:00");
}

TEST(TestReport, WriteFailuresSenseKeyAndCompareFailures) {
    // 2 failed writes of 300, every read-back passed as I/O but mismatched and was passed over: the
    // compare failures are not in the read failure rate nor taken from the valid count.
    _COMMAND_STATISTICS writes;
    // The write figures carry totals only: no good command time or data is recorded.
    writes.CommandTotal = 300;
    writes.FailureCount = 2;
    const CommandStatistics readBacks = HalfMebibyteCommands(298);
    _WRITE_REPORT report;
    report.WriteErrorText = "Error Code : <121> -- The semaphore timeout period has expired.";
    report.ReadErrorText = "Error Code : <23> -- Data error (cyclic redundancy check).";
    report.CompareFailCount = 298;
    report.RetryCount = 3;
    report.SenseKeyRetryCount = 1;
    report.LastSenseKey = 0x0205;
    report.SenseKeyValid = true;
    MessageList messages;
    TestReport::AppendWriteReport(&messages, writes, readBacks.Figures, report);
    const std::vector<std::string> texts = Texts(messages);
    ASSERT_EQ(texts.size(), 36u);
    EXPECT_EQ(texts[1], "  Total Write Failed : 2");
    EXPECT_EQ(texts[2],
              " Write Error Message : Error Code : <121> -- The semaphore timeout period has expired.");
    EXPECT_EQ(texts[3], "  Write Failure Rate : 0.67%");
    EXPECT_EQ(texts[4], "         Retry Count : 3");
    EXPECT_EQ(texts[5], "      SenseKey Retry : 1");
    EXPECT_EQ(texts[6], "            SenseKey : 0x0205");
    EXPECT_EQ(texts[8], "               Count = 298");
    // With no good write recorded, Min keeps its start value and Average and Total Write Data stay
    // 0.00.
    EXPECT_EQ(texts[10], "                 Min = 3600000.00 ms");
    EXPECT_EQ(texts[11], "             Average = 0.00 ms");
    EXPECT_EQ(texts[12], "    Total Write Data :                 0.00 MB");
    EXPECT_EQ(texts[17], "  Min. Transfer Rate :          99999999.00 KB/s");
    EXPECT_EQ(texts[20], "  Read Error Message : Error Code : <23> -- Data error (cyclic redundancy check).");
    EXPECT_EQ(texts[21], "Total Compare Failed : 298");
    EXPECT_EQ(texts[22], "   Read Failure Rate : 0.00%");
    EXPECT_EQ(texts[24], "               Count = 298");
    // Worked: 298 read-backs × 524,288 bytes = 156,237,824 bytes. Divided by 1,048,576 that is
    // 149.00 MB.
    EXPECT_EQ(texts[28], "     Total Read Data :               149.00 MB");

    // A key of 0 read by a passing query is shown; a failed latest query shows none.
    report.LastSenseKey = 0;
    messages.clear();
    TestReport::AppendWriteReport(&messages, writes, readBacks.Figures, report);
    EXPECT_EQ(messages[6].Text, "            SenseKey : 0x0000");
    report.SenseKeyValid = false;
    messages.clear();
    TestReport::AppendWriteReport(&messages, writes, readBacks.Figures, report);
    // When SenseKeyValid is false, the line shows 0xFFFF whatever LastSenseKey holds.
    EXPECT_EQ(messages[6].Text, "            SenseKey : 0xFFFF");
}

// State 11 with a count of 2 hands the pending line over. The 36 report lines, the power line and
// the pending line make 38. The summary sets the count to 0 and empties the pending list.
TEST(TestReport, WriteSummaryEndsWithThePowerLinesThenThePendingLines) {
    CRITICAL_SECTION lock;
    InitializeCriticalSection(&lock);
    std::int32_t state = 11, count = 2;
    MessageList pending = {{"pending", clYellow}};
    const MessageList powerLines = {{"Printer Port : 0x0378", clWhite}};
    MessageList messages;
    TestReport::WriteSummary(&messages, _COMMAND_STATISTICS{}, _COMMAND_STATISTICS{}, _WRITE_REPORT{},
                             _POWER_STEP{1, nullptr, 0x378, 0}, powerLines,
                             _SHARED_STATE{1, &lock, &state, &count, &pending});
    ASSERT_EQ(messages.size(), 38u);
    EXPECT_EQ(messages[35].Text, "            End Date : ");
    EXPECT_EQ(messages[36].Text, "Printer Port : 0x0378");
    EXPECT_EQ(messages[37].Text, "pending");
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(pending.empty());
    DeleteCriticalSection(&lock);
}

} // namespace
