// DiskDevice::RandomRead through the whole stack: the simulated drive with a modelled transfer time,
// stamped sectors and injected faults, the virtual clock for every wait.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ReadBench.h"
#include "disk/AnsiString.h"
#include "platform/Clock.h"
#include "platform/Framework.h"
#include "platform/Paths.h"

namespace {

using namespace readbench;

// Drives DiskDevice::RandomRead through Bench.Run against a simulated drive set up by
// InstallDrive. It checks the result code, the messages and report values, the LBA and progress
// texts, the log file, the dumps and the virtual clock. Every transfer takes a modelled time and
// every wait runs on the virtual clock, so elapsed times can be compared exactly. Two modes
// appear: random slots drawn over the LBA range, and a replay of bench.history. Result 1 is a
// completed run, and the other codes are the failure cases each test names.
constexpr std::uint64_t kSectors = 2'000'000;
// 2,000,000 × 512 = 1,024,000,000 bytes, passed to Run as the drive size.
constexpr std::uint64_t kDriveBytes = kSectors * 512;
// The 13-character write time that OneStampedStep stamps into sectors and records in history. The
// log test checks that each line ends with it.
constexpr const char* kWriteTime = "0704093015250";

// A scan-like drive: 0.01 s for every transfer.
DriveModel TimedDrive(std::vector<sim::Fault> faults = {}) {
    DriveModel model;
    model.sectors = kSectors;
    // 10,000,000 ns is 0.01 s, so a 512 KiB transfer runs at 512 / 0.01 = 51,200 KB/s.
    model.accessNanos = 10'000'000;
    model.faults = std::move(faults);
    return model;
}

// A history of one step of 8 stamped sectors at lba.
void OneStampedStep(sim::Drive& drive, Bench& bench, std::uint64_t lba) {
    // Stamps the sectors to match the history entry, so a replay with every check on passes. The
    // entry's offset is in bytes (lba × 512), and its length is 8 × 512 = 4,096 bytes.
    StampSectors(drive, lba, 8, kWriteTime);
    bench.history.push_back({lba * 512, 8 * 512, kWriteTime});
}

// Replays history with no time limit and all three sector checks on. Tests over unstamped sectors
// switch the checks off again.
ReadArgs CheckedReplay() {
    ReadArgs a;
    a.replayHistory = 1;
    a.timeLimit = 0;
    a.useChkSum = 1;
    a.checkLba = 1;
    a.checkTimeStamp = 1;
    return a;
}

TEST(RandomRead, TheScansReadHalfReadsInRoundsOf300UntilMoreThan60Seconds) {
    auto drive = InstallDrive(TimedDrive());
    Bench bench;
    const platform::Nanos start = platform::Now();
    EXPECT_EQ(bench.Run(ReadArgs{}, kDriveBytes), 1) << Dump(bench.messages);
    // 20 rounds of 300 end exactly at 60 s: no round starts again, and none was cut short.
    EXPECT_EQ(ReadCommands(bench.messages), 6000u);
    // Only modelled transfers move the virtual clock, so 6,000 × 0.01 s is exactly 60 s.
    EXPECT_EQ(platform::Now() - start, platform::FromSeconds(60.0));
    EXPECT_EQ(Trim(ReportValue(bench.messages, "      Transfer Rate : ")), "51200.00 KB/s");
    EXPECT_EQ(bench.progress, 100.0);
    EXPECT_EQ(bench.currentLoop, 1);
    EXPECT_EQ(bench.lbaTexts.size(), 6000u);
}

TEST(RandomRead, ATimeLimitEndsTheRoundAtTheFirstCommandPastIt) {
    DriveModel model = TimedDrive();
    model.accessNanos = 30'000'000; // 0.03 s: 100 commands make 3 s
    InstallDrive(model);
    Bench bench;
    ReadArgs a;
    a.timeLimit = 4;
    a.commandCount = 100;
    // 100 × 0.03 s = 3 s per round. In the second round the 33rd command ends at 3.99 s, which is
    // not yet past 4 s.
    EXPECT_EQ(bench.Run(a, kDriveBytes), 1);
    // The second round passes 4 s at its 34th command (4.02 s) and ends there.
    EXPECT_EQ(ReadCommands(bench.messages), 134u);
}

TEST(RandomRead, ProgressFollowsTheDataLimitElseTheTimeLimitElseTheCommandIndex) {
    struct Case {
        const char* name;
        std::uint32_t dataLimitMB, timeLimit;
        std::size_t after; // commands
        const char* text;
    };
    // 150 MB of 512 MB is 29.296875%, shown as 29.30. 1,500 × 0.01 s = 15 s of 60 s is 25.00.
    // After the 30th of 300 commands the text is 29 / 300 = 9.67%, so this case uses the
    // zero-based command index.
    const Case cases[] = {
        {"data limit 512 MB after 150 MiB", 512, 60, 300, "29.30"},
        {"time limit 60 s after 15 s", 0, 60, 1500, "25.00"},
        {"the 30th of 300 commands", 0, 0, 30, "9.67"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallDrive(TimedDrive());
        Bench bench;
        ReadArgs a;
        a.dataLimitMB = c.dataLimitMB;
        a.timeLimit = c.timeLimit;
        EXPECT_EQ(bench.Run(a, kDriveBytes), 1);
        ASSERT_GT(bench.progressTexts.size(), c.after);
        // progressTexts[after − 1] is the text published after that many commands. The last text
        // has one decimal.
        EXPECT_EQ(bench.progressTexts[c.after - 1], c.text);
        EXPECT_EQ(bench.progressTexts.back(), "100.0");
    }
}

TEST(RandomRead, EveryCommandOfTheOnlySlotReadsTheSameSectors) {
    InstallDrive(TimedDrive());
    Bench bench;
    ReadArgs a;
    a.timeLimit = 0;
    a.commandCount = 5;
    a.startLba = 100;
    // 1124 − 100 = 1,024 sectors, exactly one 512 KiB slot, so every command starts at LBA 100,
    // which is hex 64.
    a.endLba = 1124;
    EXPECT_EQ(bench.Run(a, kDriveBytes), 1) << Dump(bench.messages);
    EXPECT_EQ(bench.lbaTexts, std::vector<std::string>(5, "64"));
}

TEST(RandomRead, TwoRunsOnOneDeviceDrawDifferentSlots) {
    InstallDrive(TimedDrive());
    Bench bench;
    ReadArgs a;
    a.timeLimit = 0;
    a.commandCount = 20;
    ASSERT_EQ(bench.Run(a, kDriveBytes), 1);
    const auto first = bench.lbaTexts;
    bench.lbaTexts.clear();
    ASSERT_EQ(bench.Run(a, kDriveBytes), 1);
    // The same device draws a different slot sequence on its second run.
    EXPECT_NE(bench.lbaTexts, first);
}

TEST(RandomRead, AnUnreadableRangeEndsTheScanWithoutARetry) {
    auto drive = InstallDrive(TimedDrive());
    drive->Sectors().AddUnreadable({0, kSectors});
    Bench bench;
    // Random slots end at the first failed read with result 12 and no retry.
    EXPECT_EQ(bench.Run(ReadArgs{}, kDriveBytes), 12);
    EXPECT_EQ(ReadCommands(bench.messages), 1u);
    EXPECT_EQ(ReportValue(bench.messages, "        Retry Count : "), "0");
    const std::string error = SystemErrorText(ERROR_CRC);
    EXPECT_TRUE(
        HasLine(bench.messages, "ReadFile Error - Lba : 0x" + bench.lbaTexts.at(0) + " , " + error, clRed));
    EXPECT_EQ(ReportValue(bench.messages, "      Error Message : "), error);
    EXPECT_NE(bench.progress, 100.0);
}

TEST(RandomRead, AShortReadIsAFailedCommandThatKeepsTheEarlierErrorText) {
    // The fourth argument, 511 × 1,024 = 0x07FC00, is the Actual length in the expected line,
    // against Len 0x080000 = 524,288. The fault hits the second command.
    InstallDrive(TimedDrive({MachineFault(sim::FaultKind::ShortRead, 1, 1, 511 * 1024)}));
    Bench bench;
    ReadArgs a;
    a.timeLimit = 0;
    a.commandCount = 3;
    a.continueOnError = 1;
    EXPECT_EQ(bench.Run(a, kDriveBytes), 1);
    EXPECT_TRUE(HasLine(bench.messages,
                        "ReadFile Data Length Error - Lba : 0x" + bench.lbaTexts.at(1) +
                            " (Len : 0x080000 Actual : 0x07FC00)",
                        clRed))
        << Dump(bench.messages);
    EXPECT_EQ(ReportValue(bench.messages, "       Total Failed : "), "1");
    // The short read sets no system error text, so Error Message stays empty.
    EXPECT_EQ(ReportValue(bench.messages, "      Error Message : "), "");
}

TEST(RandomRead, ASeekThatLandsElsewhereFailsWith17AndReadsNothing) {
    InstallDrive(TimedDrive({MachineFault(sim::FaultKind::MisplacedSeek, 1)}));
    Bench bench;
    ReadArgs a;
    a.timeLimit = 0;
    a.commandCount = 2;
    a.continueOnError = 1;
    const platform::Nanos start = platform::Now();
    // Despite continueOnError the run ends with 17, and the clock moves by only one transfer's
    // 0.01 s.
    EXPECT_EQ(bench.Run(a, kDriveBytes), 17);
    EXPECT_EQ(platform::Now() - start, platform::FromSeconds(0.01)); // one read only
    EXPECT_EQ(ReportValue(bench.messages, "       Total Failed : "), "1");
    EXPECT_TRUE(HasLine(bench.messages,
                        "Seek Error - Lba : 0x" + bench.lbaTexts.at(0) + " , " + SystemErrorText(0), clRed))
        << Dump(bench.messages);
}

TEST(RandomRead, ReplayReadsTheHistoryAsRecordedAndPartOfItByRatio) {
    auto drive = InstallDrive(TimedDrive());
    Bench bench;
    for (std::uint64_t lba : {10, 20, 30, 40, 50, 60, 70}) {
        OneStampedStep(*drive, bench, lba);
    }
    bench.history[1].Length = 0; // skipped: no read, no progress
    ReadArgs a = CheckedReplay();
    // 7 steps × 0.5 = 3.5. The expected texts A and 1E (LBA 10 and 30) are the first three steps
    // less the skipped one, read once in each of the two passes.
    a.replayRatio = 0.5;
    a.loopCount = 2;
    EXPECT_EQ(bench.Run(a, kDriveBytes), 1) << Dump(bench.messages);
    EXPECT_EQ(bench.lbaTexts, (std::vector<std::string>{"A", "1E", "A", "1E"}));
    EXPECT_EQ(ReadCommands(bench.messages), 4u);
}

TEST(RandomRead, AReplayPastItsDataLimitReadsOneStepAPass) {
    InstallDrive(TimedDrive());
    Bench bench;
    for (std::uint64_t i = 0; i < 3; ++i) {
        bench.history.push_back({i * 1024 * 1024, 768 * 1024, kWriteTime});
    }
    ReadArgs a = CheckedReplay();
    a.useChkSum = a.checkLba = a.checkTimeStamp = 0;
    // The steps are 768 KiB each, so the total is 0.75 MiB after the first and 1.5 MiB after the
    // second, past the 1 MB limit. The text 800 is 1 MiB / 512 = 2,048 sectors in hex.
    a.dataLimitMB = 1;
    a.loopCount = 3;
    EXPECT_EQ(bench.Run(a, kDriveBytes), 1);
    // 1.5 MiB after the second step of the first pass; the two later passes read their first step.
    EXPECT_EQ(ReadCommands(bench.messages), 4u);
    EXPECT_EQ(bench.lbaTexts, (std::vector<std::string>{"0", "800", "0", "0"}));
}

TEST(RandomRead, AnEmptyHistoryReturns97AndLeavesNothing) {
    InstallDrive(TimedDrive());
    Bench bench;
    // A marker that the run must leave untouched, showing that result 97 comes before any
    // statistics are stored.
    bench.rdt.RandomReadRate = 5.0;
    EXPECT_EQ(bench.Run(CheckedReplay(), kDriveBytes), 97);
    EXPECT_TRUE(bench.messages.empty());
    EXPECT_EQ(bench.rdt.RandomReadRate, 5.0);
}

TEST(RandomRead, EachCorruptedFieldEndsAReplayWithItsRowLineAndDump) {
    struct Case {
        const char* name;
        std::size_t byte; // of sector 3
        bool fixChecksum; // restamp the checksum after the change
        std::uint8_t result;
        std::string line;
    };
    // Sector 3 of the step is 0x1A28 + 3 = 0x1A2B, the Lba that each expected line names.
    const std::uint64_t lba = 0x1A28;
    // Flipping byte 510 without restamping fails the checksum with 67. Restamping after flipping
    // byte 7 lets the checksum pass, so the LBA check fails with 73. Setting byte 24 to '1' fails
    // the time check with 121, and the read time shown differs from kWriteTime only in its last
    // character.
    const Case cases[] = {
        {"checksum", 510, false, 67, "CheckSum Compare Error - Lba = 0x1A2B (Start Lba = 0x1A28)"},
        {"LBA stamp", 7, true, 73, "Check Lba Error - Lba = 0x1A2B (Start Lba = 0x1A28)"},
        {"write time", 24, true, 121,
         "Check Time Stamp Error - Lba = 0x1A2B , Time[Write - Read] = [0704093015250 - 0704093015251] "
         "(Start Lba = "
         "0x1A28)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto drive = InstallDrive(TimedDrive());
        Bench bench;
        OneStampedStep(*drive, bench, lba);
        std::vector<std::uint8_t> sector(512);
        drive->Sectors().Read(lba + 3, sector);
        sector[c.byte] = c.byte == 24 ? '1' : sector[c.byte] ^ 0x01;
        if (c.fixChecksum) {
            // Restamping makes the checksum match the changed byte, so a later check is the one
            // that fails.
            SectorStamp::WriteCheckSum(sector);
        }
        drive->Sectors().Write(lba + 3, sector);
        EXPECT_EQ(bench.Run(CheckedReplay(), kDriveBytes), c.result);
        EXPECT_TRUE(HasLine(bench.messages, c.line, clRed)) << Dump(bench.messages);
        // Each replay mismatch writes one dump. Removing it after the case lets the next case
        // count from zero.
        EXPECT_EQ(Dumps().size(), 1u);
        // The report still follows; the command counts in the statistics.
        EXPECT_EQ(ReadCommands(bench.messages), 1u);
        std::filesystem::remove_all(Dumps().at(0));
    }
}

TEST(RandomRead, MismatchesInRandomSlotsWriteNoDumpAndGoingOnOnlyCounts) {
    auto drive = InstallDrive(TimedDrive());
    Bench bench;
    ReadArgs a;
    a.timeLimit = 0;
    a.commandCount = 1;
    a.useChkSum = 1;
    a.checkLba = 1;
    a.checkTimeStamp = 1;                     // no write time in random slots
    EXPECT_EQ(bench.Run(a, kDriveBytes), 73); // unwritten sectors: zero checksum matches, the LBA does not
    EXPECT_TRUE(Dumps().empty());
    bench.messages.clear();
    a.continueOnError = 1;
    EXPECT_EQ(bench.Run(a, kDriveBytes), 1);
    // The 1,024 LBA errors are the 1,024 sectors of the one 512 KiB command. The time check finds
    // nothing, since random slots have no write time.
    EXPECT_EQ(ReportValue(bench.messages, "    Check Lba Error : "), "1024");
    EXPECT_EQ(ReportValue(bench.messages, "   Check Time Error : "), "0");
}

// A drive whose reads fail with the given system error (count times; < 0 always).
DriveModel DriveFailingReads(DWORD error, int count, bool vendor = false, std::uint16_t key = 0) {
    // A short read of length 0 that carries the given system error. The vendor flag and sense key
    // feed the sense-key tests.
    DriveModel model = TimedDrive({MachineFault(sim::FaultKind::ShortRead, count, 0, 0, error)});
    model.vendor = vendor;
    model.senseKey = key;
    return model;
}

TEST(RandomRead, ReplayRetriesAFailedReadThreeTimesTenSecondsApart) {
    InstallDrive(DriveFailingReads(ERROR_CRC, -1));
    Bench bench;
    bench.history.push_back({0x12345ULL * 512, 1024 * 512, kWriteTime});
    const platform::Nanos start = platform::Now();
    EXPECT_EQ(bench.Run(CheckedReplay(), kDriveBytes), 12);
    // Four reads of 0.01 s and three 10 s delays: 4 × 0.01 + 3 × 10 = 30.04 s.
    EXPECT_EQ(platform::Now() - start, platform::FromSeconds(30.04));
    EXPECT_EQ(CountLines(bench.messages, "Delay 10 Sec."), 3u);
    // 0x400 is 1,024 sectors, the step's 512 KiB, and 0x12345 is its byte offset divided by 512.
    EXPECT_EQ(CountLines(bench.messages, "Retry Lba: 0x12345 , Len: 0x400 (Sectors)"), 3u);
    EXPECT_EQ(ReadCommands(bench.messages), 4u);
    EXPECT_EQ(ReportValue(bench.messages, "        Retry Count : "), "3");
    // Without senseKeyRetry no key is read, so the report keeps 0xFFFF.
    EXPECT_EQ(ReportValue(bench.messages, "           SenseKey : "), "0xFFFF");
}

TEST(RandomRead, ARetryThatSucceedsLetsTheReplayGoOn) {
    InstallDrive(DriveFailingReads(ERROR_CRC, 1));
    Bench bench;
    bench.history = {{0, 4096, kWriteTime}, {8192, 4096, kWriteTime}};
    ReadArgs a = CheckedReplay();
    a.useChkSum = a.checkLba = a.checkTimeStamp = 0;
    EXPECT_EQ(bench.Run(a, kDriveBytes), 1) << Dump(bench.messages);
    // The failed first read, its successful retry and the second step make three commands, one of
    // them failed.
    EXPECT_EQ(ReadCommands(bench.messages), 3u);
    EXPECT_EQ(ReportValue(bench.messages, "       Total Failed : "), "1");
    EXPECT_EQ(ReportValue(bench.messages, "        Retry Count : "), "1");
}

TEST(RandomRead, TimeOutErrorsEndAReplayWith107ButRandomSlotsWith12) {
    InstallDrive(DriveFailingReads(1460, -1, true));
    Bench bench;
    bench.history.push_back({0, 4096, kWriteTime});
    ReadArgs replay = CheckedReplay();
    replay.senseKeyRetry = 1;
    // With the vendor channel and system error 1460, the replay ends at once with 107 and no retry
    // delay. The same drive in random slots gives 12, like any failed read.
    EXPECT_EQ(bench.Run(replay, kDriveBytes), 107);
    EXPECT_EQ(CountLines(bench.messages, "Delay 10 Sec."), 0u);
    ReadArgs slots;
    slots.timeLimit = 0;
    EXPECT_EQ(bench.Run(slots, kDriveBytes), 12);
}

TEST(RandomRead, ADriveThatRejectsTheSenseKeyQueryIsAskedFourTimes) {
    InstallDrive(DriveFailingReads(ERROR_CRC, -1)); // no vendor channel: every query aborts
    Bench bench;
    bench.history.push_back({0, 4096, kWriteTime});
    ReadArgs a = CheckedReplay();
    a.senseKeyRetry = 1;
    const platform::Nanos start = platform::Now();
    EXPECT_EQ(bench.Run(a, kDriveBytes), 12);
    // One read of 0.01 s plus three 10 s delays. The delays belong to the sense-key queries, since
    // Retry Count stays 0.
    EXPECT_EQ(platform::Now() - start, platform::FromSeconds(30.01));
    for (const char* n : {"1", "2", "3"}) {
        EXPECT_EQ(CountLines(bench.messages, std::string("Request Sense Key Retry Seq. = ") + n), 1u);
    }
    EXPECT_EQ(CountLines(bench.messages, "Delay 10 Sec."), 3u);
    EXPECT_EQ(ReportValue(bench.messages, "     SenseKey Retry : "), "3");
    EXPECT_EQ(ReportValue(bench.messages, "           SenseKey : "), "0xFFFF");
    EXPECT_EQ(ReportValue(bench.messages, "        Retry Count : "), "0");
}

TEST(RandomRead, ASenseKeyEndsTheReplayAndZeroRetries) {
    {
        InstallDrive(DriveFailingReads(ERROR_CRC, -1, true, 0x2405)); // reply bytes 05 24
        Bench bench;
        bench.history.push_back({0, 4096, kWriteTime});
        ReadArgs a = CheckedReplay();
        a.senseKeyRetry = 1;
        EXPECT_EQ(bench.Run(a, kDriveBytes), 12);
        // The key is shown in white and ends the replay with 12 and no delay.
        EXPECT_TRUE(HasLine(bench.messages, "SenseKey : 0x2405", clWhite)) << Dump(bench.messages);
        EXPECT_EQ(ReportValue(bench.messages, "           SenseKey : "), "0x2405");
        EXPECT_EQ(CountLines(bench.messages, "Delay 10 Sec."), 0u);
    }
    {
        // A key of 0 lets the read be retried once. The retried length, 0x8 sectors, is the step's
        // 4,096 bytes, and the retry succeeds, ending in 1.
        InstallDrive(DriveFailingReads(ERROR_CRC, 1, true, 0));
        Bench bench;
        bench.history.push_back({0, 4096, kWriteTime});
        ReadArgs a = CheckedReplay();
        a.useChkSum = a.checkLba = a.checkTimeStamp = 0;
        a.senseKeyRetry = 1;
        EXPECT_EQ(bench.Run(a, kDriveBytes), 1);
        EXPECT_EQ(CountLines(bench.messages, "SenseKey : 0x0000"), 1u);
        EXPECT_EQ(CountLines(bench.messages, "Retry Lba: 0x0 , Len: 0x8 (Sectors)"), 1u);
        EXPECT_EQ(ReportValue(bench.messages, "           SenseKey : "), "0x0000");
    }
}

TEST(RandomRead, AnAtaReadOfAReplayedStepReadsExactlyItsSectors) {
    auto drive = InstallDrive(TimedDrive());
    Bench bench;
    OneStampedStep(*drive, bench, 4000);
    ReadArgs a = CheckedReplay();
    a.useAtaCommand = 1;
    EXPECT_EQ(bench.Run(a, kDriveBytes), 1) << Dump(bench.messages);
    const auto log = drive->CommandLog();
    ASSERT_EQ(log.size(), 1u);
    // 8 × 512 = 4,096 bytes: the ATA read asks for exactly the step's sectors.
    EXPECT_EQ(log[0].length, 4096u);

    drive->AddFault(sim::CommandFault{}.AtaFailure(sim::kErrorAbort));
    bench.messages.clear();
    const std::uint8_t result = bench.Run(a, kDriveBytes);
    // An aborted ATA read ends the replay with neither 1 nor 12 and with no retry delay. 0xFA0 is
    // LBA 4,000.
    EXPECT_NE(result, 1);
    EXPECT_NE(result, 12);
    EXPECT_TRUE(HasLine(bench.messages, "ReadFileATA Error - Lba : 0xFA0", clRed)) << Dump(bench.messages);
    EXPECT_EQ(CountLines(bench.messages, "Delay 10 Sec."), 0u);
}

TEST(RandomRead, TheAtaReadsRowEndsRandomSlotsEvenWhenItIsRowZero) {
    InstallDrive(TimedDrive());
    Bench bench;
    ReadArgs a;
    a.timeLimit = 0;
    a.commandCount = 3;
    a.useAtaCommand = 1;
    a.portIo = 1; // the port step does nothing and fails the read after its first piece
    // The ATA port path ends random slots with result 0 after one command.
    EXPECT_EQ(bench.Run(a, kDriveBytes), 0);
    EXPECT_EQ(ReadCommands(bench.messages), 1u);
    EXPECT_TRUE(HasLine(bench.messages, "ReadFileATA Error - Lba : 0x" + bench.lbaTexts.at(0), clRed));
}

TEST(RandomRead, TheLbaChannelCarriesAll64Bits) {
    DriveModel model = TimedDrive();
    // A drive of 2^33 sectors, so an LBA of 2^32 needs more than 32 bits. Hex 100000000 is 2^32.
    model.sectors = 1ULL << 33;
    auto drive = InstallDrive(model);
    Bench bench;
    bench.history.push_back({(1ULL << 32) * 512, 4096, kWriteTime});
    ReadArgs a = CheckedReplay();
    a.useChkSum = a.checkLba = a.checkTimeStamp = 0;
    EXPECT_EQ(bench.Run(a, (1ULL << 33) * 512), 1);
    EXPECT_EQ(bench.lbaTexts, std::vector<std::string>{"100000000"});
    EXPECT_EQ(bench.currentLba, 1ULL << 32);
}

TEST(RandomRead, AStopRequestEndsTheRunWithUserCancelAndStillReports) {
    InstallDrive(TimedDrive());
    Bench bench;
    int commands = 0;
    // The LBA display runs before each read: the request arrives while the fifth command runs.
    bench.lbaDisplay = [&](const std::string&) {
        // The fifth command still runs and counts, and then the run ends with 2.
        if (++commands == 5) {
            bench.device.Stop();
        }
    };
    ReadArgs a;
    a.timeLimit = 0;
    EXPECT_EQ(bench.Run(a, kDriveBytes), 2);
    EXPECT_EQ(ReadCommands(bench.messages), 5u);
    EXPECT_NE(bench.progress, 100.0);
    // The stop request is cleared after the run, and the report still gets its End Date.
    EXPECT_EQ(bench.device.StopRequested.load(), 0);
    EXPECT_NE(ReportValue(bench.messages, "           End Date : "), "");
}

TEST(RandomRead, AnExceptionInTheLoopGives119AndTheReportStillFollows) {
    InstallDrive(TimedDrive());
    Bench bench;
    int calls = 0;
    // The main thread's side of a publication fails at the second command's LBA (after the pass number,
    // the first LBA and the first progress).
    bench.device.SynchronizeHook = [&](const std::function<void()>& update) {
        // The fourth call throws without running update.
        if (++calls == 4) {
            throw platform::FrameworkException("EThread", "no main thread");
        }
        update();
    };
    ReadArgs a;
    a.timeLimit = 0;
    a.accumulateRdt = 1;
    EXPECT_EQ(bench.Run(a, kDriveBytes), 119);
    EXPECT_TRUE(HasLine(bench.messages,
                        "DiskDevice-RandomRead VCL Exception Error : EThread - no main thread", clRed))
        << Dump(bench.messages);
    EXPECT_EQ(ReadCommands(bench.messages), 1u);
    // The report follows with no End Date and a rate of 0.00 KB/s. accumulateRdt has already added
    // the one completed command's 524,288 bytes.
    EXPECT_EQ(ReportValue(bench.messages, "           End Date : "), "");
    EXPECT_EQ(Trim(ReportValue(bench.messages, "      Transfer Rate : ")), "0.00 KB/s");
    EXPECT_EQ(bench.rdt.RandomReadBytes, 512u * 1024);
}

TEST(RandomRead, TheCumulativeCapAtTheStartReadsNothing) {
    InstallDrive(TimedDrive());
    Bench bench;
    // 100 MiB already read equals the 100 MB cap, so the run returns 1 with no command and no
    // Start Date.
    bench.rdt.RandomReadBytes = 100 * 1024 * 1024;
    ReadArgs a;
    a.readLimitMB = 100;
    EXPECT_EQ(bench.Run(a, kDriveBytes), 1);
    EXPECT_EQ(ReadCommands(bench.messages), 0u);
    EXPECT_EQ(ReportValue(bench.messages, "         Start Date : "), "");
    EXPECT_TRUE(bench.lbaTexts.empty());
}

TEST(RandomRead, TheCapAndTheDataLimitEndTheRunAfterTheCommandThatReachesThem) {
    InstallDrive(TimedDrive());
    Bench bench;
    ReadArgs a;
    a.timeLimit = 0;
    a.dataLimitMB = 150;
    // 300 × 0.5 MB = 150 MB, which is 42 passes of 7 plus six commands of the 43rd. The last of
    // these reaches the limit and ends the run.
    a.commandCount = 7; // passes repeat until the data limit is reached
    EXPECT_EQ(bench.Run(a, kDriveBytes), 1);
    EXPECT_EQ(ReadCommands(bench.messages), 300u);
    bench.messages.clear();
    a.dataLimitMB = 0;
    a.commandCount = 300;
    a.readLimitMB = 100;
    // The cap counts sequential bytes too. 50 MiB already read leaves 50 MiB, or 100 commands of
    // 512 KiB.
    bench.rdt.SeqReadBytes = 50 * 1024 * 1024;
    EXPECT_EQ(bench.Run(a, kDriveBytes), 1);
    EXPECT_EQ(ReadCommands(bench.messages), 100u);
}

TEST(RandomRead, ParametersThatCannotEndOrOverflowAreRefusedBeforeTheFirstCommand) {
    struct Case {
        const char* name;
        void (*change)(ReadArgs&);
    };
    const Case cases[] = {
        {"no slot", [](ReadArgs& a) { a.startLba = 100, a.endLba = 1123; }},
        {"random sectors too large", [](ReadArgs& a) { a.randomLength = 1, a.maxRandomSectors = 8'388'608; }},
        {"replay ratio above 1", [](ReadArgs& a) { a.replayHistory = 1, a.replayRatio = 1.5; }},
        {"replay ratio below 0", [](ReadArgs& a) { a.replayHistory = 1, a.replayRatio = -0.5; }},
        {"sectors of 256 bytes", [](ReadArgs& a) { a.bytesPerSector = 256; }},
        {"sectors of 520 bytes", [](ReadArgs& a) { a.bytesPerSector = 520; }},
        {"no pass", [](ReadArgs& a) { a.loopCount = 0; }},
        {"no command with a time limit", [](ReadArgs& a) { a.commandCount = 0; }},
        {"no command without a limit", [](ReadArgs& a) { a.commandCount = 0, a.timeLimit = 0; }},
        {"a replay of nothing with a time limit",
         [](ReadArgs& a) { a.replayHistory = 1, a.replayRatio = 0.0; }},
        {"a replay with both limits", [](ReadArgs& a) { a.replayHistory = 1, a.dataLimitMB = 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallDrive(TimedDrive());
        Bench bench;
        bench.history.push_back({0, 4096, kWriteTime});
        ReadArgs a;
        c.change(a);
        const platform::Nanos start = platform::Now();
        // Each case is refused with 4 and one red parameter message, before the clock moves.
        EXPECT_EQ(bench.Run(a, kDriveBytes), 4);
        ASSERT_EQ(bench.messages.size(), 1u) << Dump(bench.messages);
        EXPECT_EQ(bench.messages[0].Colour, clRed);
        EXPECT_EQ(bench.messages[0].Text.rfind("DiskDevice-RandomRead Parameter Error : ", 0), 0u);
        EXPECT_EQ(platform::Now(), start);
    }
}

TEST(RandomRead, APauseAfterEachReplayedStepIsNotCommandTime) {
    InstallDrive(TimedDrive());
    Bench bench;
    bench.history = {{0, 512 * 1024, kWriteTime}, {1024 * 1024, 512 * 1024, kWriteTime}};
    ReadArgs a = CheckedReplay();
    a.useChkSum = a.checkLba = a.checkTimeStamp = 0;
    a.pauseMs = 250.0;
    const platform::Nanos start = platform::Now();
    EXPECT_EQ(bench.Run(a, kDriveBytes), 1);
    // Two reads of 0.01 s and two pauses of 0.25 s make 0.52 s. The rate stays at 51,200 KB/s, so
    // the pauses are not counted as command time.
    EXPECT_EQ(platform::Now() - start, platform::FromSeconds(0.52));
    EXPECT_EQ(Trim(ReportValue(bench.messages, "      Transfer Rate : ")), "51200.00 KB/s");
}

TEST(RandomRead, GoingOnPastEveryFailedReplayedStepRetriesNothing) {
    InstallDrive(DriveFailingReads(ERROR_CRC, -1));
    Bench bench;
    bench.history = {{0, 4096, kWriteTime}, {8192, 4096, kWriteTime}, {16384, 4096, kWriteTime}};
    ReadArgs a = CheckedReplay();
    a.continueOnError = 1;
    a.senseKeyRetry = 1;
    // Going on after each failure reads every step once: three failed commands, no retry or delay,
    // progress 100 and result 1.
    EXPECT_EQ(bench.Run(a, kDriveBytes), 1);
    EXPECT_EQ(ReadCommands(bench.messages), 3u);
    EXPECT_EQ(ReportValue(bench.messages, "       Total Failed : "), "3");
    EXPECT_EQ(CountLines(bench.messages, "Delay 10 Sec."), 0u);
    EXPECT_EQ(bench.progress, 100.0);
}

TEST(RandomRead, TheSharedStateEndsAFailedReplayAndForgivesIt) {
    InstallDrive(DriveFailingReads(ERROR_CRC, -1));
    Bench bench;
    bench.history.push_back({0, 4096, kWriteTime});
    bench.pending.push_back({"left for the test", clWhite});
    ReadArgs a = CheckedReplay();
    a.useSharedState = 1;
    // With useSharedState and a shared state of 22, the failed replay ends with 1 after one 0.01 s
    // read and no retry wait.
    bench.sharedState = 22;
    const platform::Nanos start = platform::Now();
    EXPECT_EQ(bench.Run(a, kDriveBytes), 1);
    EXPECT_EQ(platform::Now() - start, platform::FromSeconds(0.01)); // no retry wait
    // The pending message is moved to the end of messages, and pending is emptied.
    EXPECT_EQ(bench.messages.back().Text, "left for the test");
    EXPECT_TRUE(bench.pending.empty());
}

TEST(RandomRead, TheLogFileMustOpenBeforeAnythingRuns) {
    InstallDrive(TimedDrive());
    Bench bench;
    ReadArgs a;
    a.timeLimit = 0;
    a.commandCount = 2;
    a.useSaveLog = 1;
    a.saveLogPath = "C:\\no such folder\\read.log";
    // A log path in a missing folder ends the run with 89 before any message or read.
    EXPECT_EQ(bench.Run(a, kDriveBytes), 89);
    EXPECT_TRUE(bench.messages.empty());
    EXPECT_TRUE(bench.lbaTexts.empty());
    // A path of only blanks and a tab means no log, so the run reads as usual.
    a.saveLogPath = "  \t ";
    EXPECT_EQ(bench.Run(a, kDriveBytes), 1);
    EXPECT_EQ(ReadCommands(bench.messages), 2u);
}

TEST(RandomRead, EveryReplayedReadAttemptWritesItsLogLine) {
    auto drive = InstallDrive(TimedDrive());
    Bench bench;
    OneStampedStep(*drive, bench, 0x1A2B);
    bench.history.push_back({0, 0, kWriteTime}); // skipped: no read, no line
    OneStampedStep(*drive, bench, 0x40);
    ReadArgs a = CheckedReplay();
    a.useSaveLog = 1;
    a.saveLogPath = (test::AppFolder() / "read.log").string();
    ASSERT_EQ(bench.Run(a, kDriveBytes), 1) << Dump(bench.messages);
    std::ifstream log(platform::MapPath(a.saveLogPath));
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 2u);
    // Each line starts with the LBA in hex, the sector count and the sectors done, then the LBA as
    // eight hex bytes, most significant first.
    EXPECT_EQ(lines[0].rfind("1A2B , 8 , 8 , 00 00 00 00 00 00 1A 2B  , ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("40 , 8 , 8 , 00 00 00 00 00 00 00 40  , ", 0), 0u) << lines[1];
    for (const std::string& line : lines) {
        EXPECT_EQ(line.substr(line.size() - 13), kWriteTime);
    }
    // SaveLogRecord keeps the sectors done of the last step read.
    EXPECT_EQ(bench.device.SaveLogRecord.SectorsDoneText, "8");

    ReadArgs slots; // random slots keep the file, empty
    slots.timeLimit = 0;
    slots.commandCount = 3;
    slots.useSaveLog = 1;
    slots.saveLogPath = a.saveLogPath;
    ASSERT_EQ(bench.Run(slots, kDriveBytes), 1);
    std::ifstream empty(platform::MapPath(slots.saveLogPath));
    // The random-slot run leaves the log file in place but writes no line to it.
    EXPECT_EQ(empty.peek(), std::char_traits<char>::eof());
}

} // namespace
