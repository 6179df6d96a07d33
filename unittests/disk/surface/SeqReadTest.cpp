// DiskDevice::SeqRead through the whole stack: the simulated drive with a modelled transfer time, stamped
// sectors and injected faults, the virtual clock for every wait. The sequential access history is built
// here as the sequential write test would leave it.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <filesystem>
#include <fstream>

#include "ReadBench.h"
#include "disk/AnsiString.h"
#include "platform/Clock.h"
#include "platform/Framework.h"

namespace {

using namespace readbench;

constexpr std::uint64_t kMiB = 1024 * 1024;
// 2,097,152 sectors × 512 bytes is 1,073,741,824 bytes.
constexpr std::uint64_t kSectors = 2'097'152; // 1 GiB
constexpr std::uint64_t kDriveBytes = kSectors * 512;
// This 13-character write time is stamped into sectors and placed in history steps, so a checked
// replay finds that the two match.
constexpr const char* kWriteTime = "0704093015250";

// The arguments of DiskDevice::SeqRead that the tests change; the rest are the bench's.
struct SeqArgs {
    // A 1024 KiB chunk reads the 1 GiB drive in 1024 commands.
    std::uint32_t transferKB = 1024;
    std::int32_t loopCount = 1;
    std::uint32_t timeLimit = 0;
    std::uint64_t diskBytes = kDriveBytes;
    std::uint32_t bytesPerSector = 512;
    std::int64_t startLba = 0;
    std::int64_t endLba = 0;
    std::uint32_t dataLimitMB = 0;
    // A value of 0, or any value below one, means the chunk size comes from transferKB (see the
    // test at 712).
    std::uint32_t transferSectors = 0;
    int continueOnError = 0;
    int useAtaCommand = 0;
    std::int32_t commandTimeout = 0;
    int useChkSum = 0;
    int checkLba = 0;
    // When on, the run adds its byte count and rate into bench.rdt, which the tests read.
    int accumulateRdt = 1;
    int replayHistory = 0;
    int useSaveLog = 0;
    std::string saveLogPath;
    int checkTimeStamp = 0;
    // This is the share of history steps replayed in each pass: 0.5 of 7 steps gives 3.
    double replayRatio = 1.0;
    std::uint32_t readLimitMB = 0;
    int senseKeyRetry = 0;
};

// The bench's handle is passed twice. Its lbaDisplay member goes in by value, so a test can
// replace it before the call (see 848). The lambda collects every progress text in order.
std::uint8_t RunSeq(Bench& bench, const SeqArgs& a) {
    return bench.device.SeqRead(
        bench.handle.Get(), bench.handle.Get(), kDrivePath, "", &bench.dumpLock, &bench.sharedLock,
        &bench.messages, &bench.pending, bench.previousOut, bench.currentOut, 0, 0, 0, bench.lbaDisplay,
        [&bench](const std::string& text) { bench.progressTexts.push_back(text); }, {}, a.transferKB,
        a.loopCount, a.timeLimit, a.diskBytes, a.bytesPerSector, a.startLba, a.endLba, a.dataLimitMB,
        a.transferSectors, 0, 0, a.continueOnError, 0, 0, a.useAtaCommand, a.commandTimeout, 0, 0,
        a.useChkSum, a.checkLba, a.accumulateRdt, &bench.rdt, 0, 0, a.replayHistory, &bench.history, 0,
        &bench.address, a.useSaveLog, a.saveLogPath, 11, 0, 0, 0.0, a.checkTimeStamp, 0, 0, 0, 0,
        &bench.sharedState, &bench.sharedCount, a.replayRatio, a.readLimitMB, a.senseKeyRetry, 0, 0, 0, 0,
        &bench.currentLba, &bench.progress, &bench.currentLoop);
}

// A drive of 1 GiB that takes 0.01 s for every transfer.
DriveModel TimedDrive(std::uint64_t sectors = kSectors) {
    DriveModel model;
    model.sectors = sectors;
    // 10,000,000 ns is 0.01 s per transfer whatever its length: 1024 commands take 10.24 s on the
    // virtual clock.
    model.accessNanos = 10'000'000;
    return model;
}

// This returns the texts from index `first` to the end.
std::vector<std::string> Texts(const MessageList& messages, std::size_t first) {
    std::vector<std::string> texts;
    for (std::size_t i = first; i < messages.size(); ++i) {
        texts.push_back(messages[i].Text);
    }
    return texts;
}

// This replays the history with all three sector checks on.
SeqArgs CheckedReplay() {
    SeqArgs a;
    a.replayHistory = 1;
    a.useChkSum = 1;
    a.checkLba = 1;
    a.checkTimeStamp = 1;
    return a;
}

// ---------------------------------------------------------------------------------------------
// Chunks and the remainder
// ---------------------------------------------------------------------------------------------

TEST(SeqRead, OneGibibyteInMebibyteChunksGivesTheGoldenReport) {
    InstallDrive(TimedDrive());
    Bench bench;
    const platform::Nanos start = platform::Now();
    ASSERT_EQ(RunSeq(bench, SeqArgs{}), 1) << Dump(bench.messages);
    // 1024 chunks × 0.01 s gives exactly 10.24 s of virtual time.
    EXPECT_EQ(platform::Now() - start, platform::FromSeconds(10.24));

    ASSERT_GE(bench.messages.size(), 23u);
    // The report is the run's last 23 lines.
    const std::size_t first = bench.messages.size() - 23;
    const std::vector<std::string> report = Texts(bench.messages, first);
    // The rates follow from the timing: 1024 MB in 10.24 s is 102,400 KB/s, and every single 1 MiB
    // chunk in 0.01 s gives the same figure.
    const std::vector<std::string> golden = {
        "Total Read Commands : 1024",
        "       Total Failed : 0",
        "      Error Message : ",
        "       Failure Rate : 0.00%",
        "     Checksum Error : 0",
        "    Check Lba Error : 0",
        "   Check Time Error : 0",
        "        Retry Count : 0",
        "     SenseKey Retry : 0",
        "           SenseKey : 0xFFFF",
        "      Valid Command :",
        "              Count = 1024",
        "                Max = 10.00 ms",
        "                Min = 10.00 ms",
        "            Average = 10.00 ms",
        "    Total Read Data :              1024.00 MB",
        "      Transfer Rate :            102400.00 KB/s",
        " Max. Tx. Read Data :                 1.00 MB",
        " Max. Transfer Rate :            102400.00 KB/s",
        " Min. Tx. Read Data :                 1.00 MB",
        " Min. Transfer Rate :            102400.00 KB/s",
    };
    EXPECT_EQ(std::vector<std::string>(report.begin(), report.begin() + 21), golden);
    EXPECT_EQ(report[21].substr(0, 22), "         Start Date : ");
    EXPECT_EQ(report[22].substr(0, 22), "           End Date : ");
    // After the 22-character label, each date takes 19 characters.
    EXPECT_EQ(report[21].size(), 22u + 19u);
    EXPECT_EQ(report[22].size(), 22u + 19u);
    const std::int32_t colours[] = {clAqua, clAqua, clAqua,   clAqua,  clAqua,  clAqua,    clAqua,   clAqua,
                                    clAqua, clAqua, clYellow, clWhite, clWhite, clWhite,   clWhite,  clAqua,
                                    clAqua, clAqua, clAqua,   clAqua,  clAqua,  clSkyBlue, clSkyBlue};
    for (std::size_t i = 0; i < 23; ++i) {
        EXPECT_EQ(bench.messages[first + i].Colour, colours[i]) << report[i];
    }

    EXPECT_EQ(bench.lbaTexts.size(), 1024u);
    // The last chunk starts at 2,097,152 − 2048 = 2,095,104, which is 0x1FF800.
    EXPECT_EQ(bench.lbaTexts.back(), "1FF800");
    // There is one progress text before each chunk, plus the finish. Chunk k shows k/1024, so the
    // last chunk shows 1023/1024 = 99.90, and the finish is written with one decimal.
    ASSERT_EQ(bench.progressTexts.size(), 1025u);
    EXPECT_EQ(bench.progressTexts[0], "0.00");
    EXPECT_EQ(bench.progressTexts[1023], "99.90");
    EXPECT_EQ(bench.progressTexts[1024], "100.0");
    EXPECT_EQ(bench.rdt.SeqReadBytes, kDriveBytes);
    EXPECT_EQ(bench.rdt.SeqReadRate, 102400.0);
    EXPECT_EQ(bench.rdt.RandomReadBytes, 0u);
}

TEST(SeqRead, AWholePassOfALargeDriveHoldsOneChunkOfItsData) {
    // 8 << 21 is 16,777,216 sectors, which is 8 GiB.
    constexpr std::uint64_t kLargeSectors = 8ULL << 21; // 8 GiB
    auto drive = InstallDrive(TimedDrive(kLargeSectors));
    StampSectors(*drive, kLargeSectors - 1, 1, kWriteTime);
    Bench bench;
    SeqArgs a;
    a.diskBytes = kLargeSectors * 512;
    // 8 GiB in 32 MiB chunks is 256 commands.
    a.transferKB = 32 * 1024;
    a.checkLba = 1;
    a.continueOnError = 1; // unwritten sectors hold zeros: only LBA 0 and the stamped last one match
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    EXPECT_EQ(RunSeq(bench, a), 1) << Dump(bench.messages);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(ReadCommands(bench.messages), 256u);
    EXPECT_EQ(ReportValue(bench.messages, "    Check Lba Error : "), std::to_string(kLargeSectors - 2));
    // The read buffer holds one 32 MiB chunk, never the whole drive.
    EXPECT_EQ(bench.device.ReadCapacity, 32u * 1024 * 1024);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 1024L * 1024); // KiB: well below the drive's 8 GiB
}

TEST(SeqRead, ARangeWithARemainderReadsItAfterTheChunksOfEverySweep) {
    auto drive = InstallDrive(TimedDrive());
    StampSectors(*drive, 100, 522, kWriteTime);
    Bench bench;
    SeqArgs a;
    // Once the ends are swapped, the range is LBA 100–621, which is 522 sectors: 2 × 256 plus 10.
    a.transferSectors = 256; // 128 KiB chunks: two of them and 10 sectors
    a.startLba = 621;        // given the wrong way round
    a.endLba = 100;
    a.loopCount = 2;
    a.useChkSum = 1;
    a.checkLba = 1;
    EXPECT_EQ(RunSeq(bench, a), 1) << Dump(bench.messages);
    // The commands start at 100, 356 and 612, shown in hex, and the sweep is repeated for each of
    // the two loops.
    EXPECT_EQ(bench.lbaTexts, (std::vector<std::string>{"64", "164", "264", "64", "164", "264"}));
    // The remainder counts as a command in the denominator, so the chunks show 0/3 and 1/3. The
    // remainder itself shows 100.00, and the finish shows 100.0.
    EXPECT_EQ(bench.progressTexts,
              (std::vector<std::string>{"0.00", "33.33", "100.00", "0.00", "33.33", "100.00", "100.0"}));
    EXPECT_EQ(ReadCommands(bench.messages), 6u);
    EXPECT_EQ(bench.rdt.SeqReadBytes, 2u * 522 * 512);
    // Every transfer takes 0.01 s: the remainder is the slowest command.
    EXPECT_EQ(Trim(ReportValue(bench.messages, " Max. Tx. Read Data : ")), "0.13 MB");
    EXPECT_EQ(Trim(ReportValue(bench.messages, " Min. Transfer Rate : ")), "500.00 KB/s");
    // The buffer is left at the size of the last command, the remainder.
    EXPECT_EQ(bench.device.ReadSize, 10u * 512);
    EXPECT_EQ(bench.currentLoop, 2);
}

TEST(SeqRead, ARangeShorterThanAChunkIsTheRemainderAlone) {
    InstallDrive(TimedDrive());
    Bench bench;
    SeqArgs a;
    a.startLba = 10;
    a.endLba = 12;
    EXPECT_EQ(RunSeq(bench, a), 1);
    // LBA 10–12 is 3 sectors, fewer than a 1 MiB chunk, so there is a single command at 0xA.
    EXPECT_EQ(bench.lbaTexts, std::vector<std::string>{"A"});
    EXPECT_EQ(bench.progressTexts, (std::vector<std::string>{"100.00", "100.0"}));
    EXPECT_EQ(bench.device.ReadSize, 3u * 512);
}

TEST(SeqRead, ASectorCountBelowOneTakesTheChunkSizeFromKilobytes) {
    InstallDrive(TimedDrive());
    Bench bench;
    SeqArgs a;
    a.transferSectors = static_cast<std::uint32_t>(-1); // the parameter block's -1
    a.transferKB = 128;
    a.endLba = 511; // 256 KiB: two chunks of 128 KiB
    EXPECT_EQ(RunSeq(bench, a), 1) << Dump(bench.messages);
    // 128 KiB is 256 sectors (0x100), so 512 sectors make two chunks, at 0 and 0x100.
    EXPECT_EQ(bench.lbaTexts, (std::vector<std::string>{"0", "100"}));
}

TEST(SeqRead, The128GBRules) {
    struct Case {
        const char* name;
        std::uint64_t diskBytes;
        std::uint64_t lastLba;
        bool ext48;
    };
    // The last LBA follows the byte size except in the 128,034,708,480-byte case. There it is the
    // drive model's 250,069,680 sectors minus one, not 250,067,790. One sector more (250,067,791
    // sectors) gives 250,067,790. Only the 128,000,000,000-byte size reads without the ext48 flag.
    const Case cases[] = {
        {"exactly 128,000,000,000 bytes", 128'000'000'000ULL, 249'999'999, false},
        {"the 128 GB geometry", 128'034'708'480ULL, 250'069'679, true},
        {"one sector more", 128'034'708'992ULL, 250'067'790, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto drive = InstallDrive(TimedDrive(250'069'680));
        Bench bench;
        SeqArgs a;
        a.diskBytes = c.diskBytes;
        a.useAtaCommand = 1;
        a.transferSectors = 8;
        // The range from lastLba − 11 to lastLba is 12 sectors: one 8-sector chunk and a remainder
        // of 4.
        a.startLba = static_cast<std::int64_t>(c.lastLba - 11); // one chunk and a remainder of 4 sectors
        a.endLba = static_cast<std::int64_t>(c.lastLba + 100);  // cut to the last LBA
        EXPECT_EQ(RunSeq(bench, a), 1) << Dump(bench.messages);
        // The last command is the remainder, at lastLba − 3, shown in hex.
        EXPECT_EQ(bench.lbaTexts.back(), AnsiFormat("%llX", static_cast<unsigned long long>(c.lastLba - 3)));
        const auto log = drive->CommandLog();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[1].length, 4u * 512);
        for (const auto& record : log) {
            EXPECT_EQ(record.ext48, c.ext48);
        }
        a.startLba = static_cast<std::int64_t>(c.lastLba + 1);
        // A start past the last LBA is refused with 73.
        EXPECT_EQ(RunSeq(bench, a), 73);
    }
}

TEST(SeqRead, AnUnreadableRangeInAChunkEndsTheRunWith12OrIsCountedAndPassedOver) {
    auto drive = InstallDrive(TimedDrive());
    // With 2048 sectors a chunk, LBA 4196 lies in the chunk that starts at 4096 (0x1000).
    drive->Sectors().AddUnreadable({4096 + 100, 8}); // inside the third chunk
    Bench bench;
    SeqArgs a;
    a.endLba = 4 * 2048 - 1; // four chunks
    a.senseKeyRetry = 1;     // never asked for a chunk
    const platform::Nanos start = platform::Now();
    EXPECT_EQ(RunSeq(bench, a), 12);
    EXPECT_EQ(platform::Now() - start, platform::FromSeconds(0.03));
    // The failed third chunk is counted as a command, and it ends the run after 3 × 0.01 s. Its
    // line names the chunk's start LBA, not the bad sector.
    EXPECT_EQ(ReadCommands(bench.messages), 3u);
    const std::string error = SystemErrorText(ERROR_CRC);
    EXPECT_TRUE(HasLine(bench.messages, "ReadFile Error - Lba : 0x1000 , " + error, clRed))
        << Dump(bench.messages);
    // No delay line appears, so the failed chunk was not retried.
    EXPECT_EQ(CountLines(bench.messages, "Delay 10 Sec."), 0u);
    EXPECT_EQ(ReportValue(bench.messages, "      Error Message : "), error);
    EXPECT_EQ(bench.progressTexts.back(), "25.00"); // the second chunk's; no finish
    // The buffer stays at the 1 MiB of the failed chunk.
    EXPECT_EQ(bench.device.ReadSize, 1024u * 1024);

    bench.messages.clear();
    bench.progressTexts.clear();
    a.continueOnError = 1;
    a.dataLimitMB = 4; // the failed chunk counts towards it
    EXPECT_EQ(RunSeq(bench, a), 1);
    EXPECT_EQ(ReadCommands(bench.messages), 4u);
    EXPECT_EQ(ReportValue(bench.messages, "       Total Failed : "), "1");
    // One of four commands failed, which is 25.00%. Only the three good chunks count as read data,
    // while the failed one still counts toward the 4 MB limit.
    EXPECT_EQ(ReportValue(bench.messages, "       Failure Rate : "), "25.00%");
    EXPECT_EQ(Trim(ReportValue(bench.messages, "    Total Read Data : ")), "3.00 MB");
    EXPECT_EQ(bench.progressTexts.back(), "100.0");
}

TEST(SeqRead, AnUnreadableRemainderHasItsOwnLine) {
    auto drive = InstallDrive(TimedDrive());
    drive->Sectors().AddUnreadable({2048, 1});
    Bench bench;
    SeqArgs a;
    a.endLba = 2048; // one chunk and one sector
    EXPECT_EQ(RunSeq(bench, a), 12);
    // Unlike the chunk's line, the remainder's line puts the error text directly after the LBA,
    // with no " , " between them.
    EXPECT_TRUE(HasLine(bench.messages, "ReadFile Error - Lba : 0x800" + SystemErrorText(ERROR_CRC), clRed))
        << Dump(bench.messages);
}

TEST(SeqRead, AChunkMismatchIsDumpedAndTheRemainderOnlyCounted) {
    auto drive = InstallDrive(TimedDrive());
    StampSectors(*drive, 0, 16, kWriteTime);
    StampSectors(*drive, 20, 1, kWriteTime); // LBA 17: stamped as 20
    Bench bench;
    SeqArgs a;
    // A 16-sector chunk and an end at LBA 16 give one chunk (0–15) and a one-sector remainder at
    // 16.
    a.transferSectors = 16;
    a.endLba = 16;
    a.checkLba = 1;
    StampSectors(*drive, 16, 1, kWriteTime);
    EXPECT_EQ(RunSeq(bench, a), 1) << Dump(bench.messages);

    std::vector<std::uint8_t> sector(512);
    // The sector stamped for LBA 20 is copied onto LBA 16, so the remainder's LBA check fails with
    // 73.
    drive->Sectors().Read(20, sector);
    drive->Sectors().Write(16, sector);
    EXPECT_EQ(RunSeq(bench, a), 73);
    EXPECT_TRUE(HasLine(bench.messages, "Check Lba Error - Lba = 0x10 (Start Lba = 0x10)", clRed));
    EXPECT_TRUE(Dumps().empty()); // the remainder's mismatch writes none

    // The same wrong stamp inside the chunk gives a line naming the chunk's start of 0x0 and
    // writes one dump, which is then removed.
    drive->Sectors().Write(5, sector);
    EXPECT_EQ(RunSeq(bench, a), 73);
    EXPECT_TRUE(HasLine(bench.messages, "Check Lba Error - Lba = 0x5 (Start Lba = 0x0)", clRed));
    ASSERT_EQ(Dumps().size(), 1u);
    std::filesystem::remove_all(Dumps().at(0));
}

TEST(SeqRead, ATimeLimitRepeatsSweepsAndEndsAfterTheRemainder) {
    InstallDrive(TimedDrive());
    Bench bench;
    SeqArgs a;
    a.timeLimit = 1;
    a.loopCount = 3;
    // Each sweep takes 2 × 0.01 s, so a 1 s pass holds 50 sweeps, or 100 commands.
    a.endLba = 2 * 2048 - 1; // two chunks a sweep, no remainder: each pass lasts until its time is up
    EXPECT_EQ(RunSeq(bench, a), 1);
    // A pass ends with the sweep after which its time is no longer below the limit: 50 sweeps of 0.02 s.
    EXPECT_EQ(ReadCommands(bench.messages), 3u * 100);

    bench.messages.clear();
    a.endLba = 2 * 2048; // with a remainder the first pass whose time is up finishes the test
    EXPECT_EQ(RunSeq(bench, a), 1);
    // The 101st command is the first past the limit (1.01 s): the rest of its sweep's chunks are skipped.
    EXPECT_EQ(ReadCommands(bench.messages), 101u + 1);
}

TEST(SeqRead, AStopDuringTheLastChunkStillReadsTheRemainderAndEndsAtTheNextPass) {
    InstallDrive(TimedDrive());
    Bench bench;
    int chunks = 0;
    // The display hook asks for a stop when it shows the second chunk. The remainder at 0x1000 is
    // still read, and the run returns 2 at the next pass.
    bench.lbaDisplay = [&](const std::string& text) {
        bench.lbaTexts.push_back(text);
        if (++chunks == 2) {
            bench.device.Stop();
        }
    };
    SeqArgs a;
    a.endLba = 2 * 2048; // two chunks and one sector
    a.loopCount = 2;
    EXPECT_EQ(RunSeq(bench, a), 2);
    EXPECT_EQ(bench.lbaTexts, (std::vector<std::string>{"0", "800", "1000"}));
    EXPECT_EQ(bench.progressTexts.back(), "100.00");
    // The stop request is cleared on the way out, so it cannot reach the next call.
    EXPECT_EQ(bench.device.StopRequested.load(), 0);
    EXPECT_NE(ReportValue(bench.messages, "           End Date : "), "");

    // A request made before the call is forgotten; one in the run's last sweep is cleared by the finish.
    bench.lbaTexts.clear();
    chunks = 0;
    a.loopCount = 1;
    // A stop asked for before the call is dropped at the start: all three commands run and the
    // result is 1.
    bench.device.Stop();
    EXPECT_EQ(RunSeq(bench, a), 1);
    EXPECT_EQ(bench.lbaTexts.size(), 3u);
    EXPECT_EQ(bench.device.StopRequested.load(), 0);
}

TEST(SeqRead, AnExceptionInThePassesGives119AndTheReportStillFollows) {
    InstallDrive(TimedDrive());
    Bench bench;
    int calls = 0;
    // The main thread's side of a publication fails at the second chunk's LBA (after the pass number, the
    // first LBA and the first progress).
    bench.device.SynchronizeHook = [&](const std::function<void()>& update) {
        // Every update but the fourth is passed through, so the run gets past the first chunk
        // before the exception.
        if (++calls == 4) {
            throw platform::FrameworkException("EThread", "no main thread");
        }
        update();
    };
    EXPECT_EQ(RunSeq(bench, SeqArgs{}), 119);
    EXPECT_TRUE(
        HasLine(bench.messages, "DiskDevice-SeqRead VCL Exception Error : EThread - no main thread", clRed))
        << Dump(bench.messages);
    // Only the first chunk is counted, and there is no end date. The rate stays 0.00 even though 1
    // MiB was added to rdt.
    EXPECT_EQ(ReadCommands(bench.messages), 1u);
    EXPECT_EQ(ReportValue(bench.messages, "           End Date : "), "");
    EXPECT_EQ(Trim(ReportValue(bench.messages, "      Transfer Rate : ")), "0.00 KB/s");
    EXPECT_EQ(bench.rdt.SeqReadBytes, kMiB);
}

TEST(SeqRead, NoPassWithoutADataLimitFinishesAtOnce) {
    InstallDrive(TimedDrive());
    Bench bench;
    SeqArgs a;
    a.loopCount = 0;
    // With no passes and no data limit, the run ends at once: no commands, only the finish text.
    EXPECT_EQ(RunSeq(bench, a), 1);
    EXPECT_EQ(ReadCommands(bench.messages), 0u);
    EXPECT_EQ(bench.progressTexts, std::vector<std::string>{"100.0"});
}

TEST(SeqRead, TheReadCapAtTheStartReadsNothingAndShowsNoFinish) {
    InstallDrive(TimedDrive());
    Bench bench;
    // The earlier totals are 6 + 4 = 10 MiB, which already reaches the 10 MB read cap, so no chunk
    // is issued.
    bench.rdt.SeqReadBytes = 6 * kMiB;
    bench.rdt.RandomReadBytes = 4 * kMiB;
    SeqArgs a;
    a.readLimitMB = 10;
    EXPECT_EQ(RunSeq(bench, a), 1);
    EXPECT_EQ(ReadCommands(bench.messages), 0u);
    EXPECT_TRUE(bench.progressTexts.empty());
    EXPECT_EQ(ReportValue(bench.messages, "         Start Date : "), "");
    EXPECT_EQ(ReportValue(bench.messages, "                Min = "), "0.00 ms");
    // With no command, the minimum time and rate keep their starting values.
    EXPECT_EQ(Trim(ReportValue(bench.messages, " Min. Transfer Rate : ")), "99999999.00 KB/s");
    EXPECT_EQ(bench.device.ReadSize, 0u); // sized to the last command's length: none was issued

    bench.messages.clear();
    a.readLimitMB = 12; // two more MiB: the second chunk reaches the cap
    EXPECT_EQ(RunSeq(bench, a), 1);
    EXPECT_EQ(ReadCommands(bench.messages), 2u);
    EXPECT_EQ(bench.progressTexts.back(), "100.0");
}

TEST(SeqRead, ParametersThatCannotEndOrDivideAreRefusedBeforeTheFirstCommand) {
    struct Case {
        const char* name;
        void (*change)(SeqArgs&);
    };
    // 8,388,608 sectors × 512 bytes is 2^32 bytes, one past the 32-bit range. Every case is
    // refused with 4, before any command or LBA display.
    const Case cases[] = {
        {"chunk size 0", [](SeqArgs& a) { a.transferKB = 0; }},
        {"chunk size past 32 bits", [](SeqArgs& a) { a.transferSectors = 8'388'608; }},
        {"no pass with a data limit", [](SeqArgs& a) { a.loopCount = 0, a.dataLimitMB = 1; }},
        {"sector size 0", [](SeqArgs& a) { a.bytesPerSector = 0; }},
        {"sector size 520", [](SeqArgs& a) { a.bytesPerSector = 520; }},
        {"replay ratio above 1", [](SeqArgs& a) { a.replayHistory = 1, a.replayRatio = 1.5; }},
        {"replayed steps that read nothing", [](SeqArgs& a) { a.replayHistory = 1, a.timeLimit = 5; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallDrive(TimedDrive());
        Bench bench;
        // The single zero-length step is what the two replay cases use. Under a time limit, a
        // replay of steps that read nothing is refused.
        bench.history = {{0, 0, kWriteTime}};
        SeqArgs a;
        c.change(a);
        EXPECT_EQ(RunSeq(bench, a), 4);
        EXPECT_TRUE(bench.lbaTexts.empty());
        ASSERT_EQ(bench.messages.size(), 1u);
        // The refusal is the only message the run writes.
        EXPECT_EQ(bench.messages[0].Text.rfind("DiskDevice-SeqRead Parameter Error : ", 0), 0u);
    }
}

// ---------------------------------------------------------------------------------------------
// The replay
// ---------------------------------------------------------------------------------------------

TEST(SeqRead, AReplayRatioOfHalfOverSevenStepsReadsThreeEachPass) {
    auto drive = InstallDrive(TimedDrive());
    Bench bench;
    for (std::uint64_t i = 0; i < 7; ++i) {
        // There are seven steps of 8 stamped sectors each, at LBA 0, 16, 32 and onward; each
        // step's history entry holds its byte offset and length.
        StampSectors(*drive, i * 16, 8, kWriteTime);
        bench.history.push_back({i * 16 * 512, 8 * 512, kWriteTime});
    }
    SeqArgs a = CheckedReplay();
    a.replayRatio = 0.5;
    a.loopCount = 2;
    EXPECT_EQ(RunSeq(bench, a), 1) << Dump(bench.messages);
    // 0.5 × 7 = 3.5, which gives 3 steps per pass, at 0x0, 0x10 and 0x20. Progress runs over those
    // 3: 0, 33.33 and 66.67.
    EXPECT_EQ(bench.lbaTexts, (std::vector<std::string>{"0", "10", "20", "0", "10", "20"}));
    EXPECT_EQ(bench.progressTexts,
              (std::vector<std::string>{"0.00", "33.33", "66.67", "0.00", "33.33", "66.67", "100.0"}));
    EXPECT_EQ(ReadCommands(bench.messages), 6u);
    EXPECT_EQ(bench.currentLoop, 2);
}

TEST(SeqRead, AnEmptyHistoryReturns97AndLeavesNothing) {
    InstallDrive(TimedDrive());
    Bench bench;
    bench.rdt.SeqReadRate = 5.0;
    // Replaying an empty history returns 97 without a message and leaves the rate in rdt
    // unchanged.
    EXPECT_EQ(RunSeq(bench, CheckedReplay()), 97);
    EXPECT_TRUE(bench.messages.empty());
    EXPECT_EQ(bench.rdt.SeqReadRate, 5.0);
}

TEST(SeqRead, ATimeStampMismatchEndsTheReplayWith121AndADump) {
    auto drive = InstallDrive(TimedDrive());
    Bench bench;
    StampSectors(*drive, 0x1A28, 8, kWriteTime);
    // Only LBA 0x1A2B gets a different write time, so the time check names it and the step's
    // start, 0x1A28.
    StampSectors(*drive, 0x1A2B, 1, "0704093015251");
    bench.history.push_back({0x1A28 * 512, 8 * 512, kWriteTime});
    EXPECT_EQ(RunSeq(bench, CheckedReplay()), 121);
    EXPECT_TRUE(HasLine(bench.messages,
                        "Check Time Stamp Error - Lba = 0x1A2B , Time[Write - Read] = [0704093015250 - "
                        "0704093015251] (Start Lba = 0x1A28)",
                        clRed))
        << Dump(bench.messages);
    EXPECT_EQ(ReportValue(bench.messages, "   Check Time Error : "), "1");
    const auto dumps = Dumps();
    ASSERT_EQ(dumps.size(), 1u);
    // The dump holds the whole step, 8 sectors of 512 bytes.
    EXPECT_EQ(std::filesystem::file_size(dumps[0]), 8u * 512);
    std::filesystem::remove_all(dumps[0]);

    bench.messages.clear();
    SeqArgs a = CheckedReplay();
    a.continueOnError = 1;
    // When going on, the mismatch is still counted, but the run returns 1 and writes no dump.
    EXPECT_EQ(RunSeq(bench, a), 1);
    EXPECT_EQ(ReportValue(bench.messages, "   Check Time Error : "), "1");
    EXPECT_TRUE(Dumps().empty());
}

TEST(SeqRead, AFailedReplayStepIsRetriedOnceThenPasses) {
    InstallDrive(TimedDrive());
    sim::Fault fault;
    // The first read transfers no bytes and fails with ERROR_CRC; later reads succeed.
    fault.kind = sim::FaultKind::ShortRead;
    fault.count = 1;
    fault.bytes = 0;
    fault.error = ERROR_CRC;
    DriveModel model = TimedDrive();
    model.faults = {fault};
    InstallDrive(model);
    Bench bench;
    bench.history = {{0x40 * 512, 4096, kWriteTime}, {0x80 * 512, 4096, kWriteTime}};
    SeqArgs a = CheckedReplay();
    a.useChkSum = a.checkLba = a.checkTimeStamp = 0;
    const platform::Nanos start = platform::Now();
    EXPECT_EQ(RunSeq(bench, a), 1) << Dump(bench.messages);
    // A 10 s delay before the retry plus three commands of 0.01 s gives 10.03 s.
    EXPECT_EQ(platform::Now() - start, platform::FromSeconds(10.03));
    EXPECT_EQ(CountLines(bench.messages, "Delay 10 Sec."), 1u);
    // The retry names the step: LBA 0x40, and 4096 / 512 = 8 sectors.
    EXPECT_EQ(CountLines(bench.messages, "Retry Lba: 0x40 , Len: 0x8 (Sectors)"), 1u);
    EXPECT_EQ(ReadCommands(bench.messages), 3u);
    EXPECT_EQ(ReportValue(bench.messages, "       Total Failed : "), "1");
    EXPECT_EQ(ReportValue(bench.messages, "        Retry Count : "), "1");
    EXPECT_EQ(ReportValue(bench.messages, "      Error Message : "), SystemErrorText(ERROR_CRC));
    EXPECT_EQ(bench.lbaTexts, (std::vector<std::string>{"40", "80"}));
}

TEST(SeqRead, ReplayFailuresEndWithTheirRows) {
    struct Case {
        const char* name;
        DWORD error;
        int useSharedState;
        std::uint8_t result;
    };
    const Case cases[] = {
        {"time-out class", 1460, 0, 107}, {"shared state", ERROR_CRC, 1, 1}, // 12, forgiven by the closing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Fault fault;
        fault.kind = sim::FaultKind::ShortRead;
        // A count of −1 makes every read fail.
        fault.count = -1;
        fault.bytes = 0;
        fault.error = c.error;
        DriveModel model = TimedDrive();
        model.faults = {fault};
        InstallDrive(model);
        Bench bench;
        bench.sharedState = 22;
        bench.history = {{0, 4096, kWriteTime}};
        SeqArgs a = CheckedReplay();
        // SeqRead is called directly because the shared-state switch is not part of SeqArgs.
        EXPECT_EQ(bench.device.SeqRead(
                      bench.handle.Get(), bench.handle.Get(), kDrivePath, "", &bench.dumpLock,
                      &bench.sharedLock, &bench.messages, &bench.pending, bench.previousOut, bench.currentOut,
                      0, 0, 0, {}, {}, {}, 0, 1, 0, kDriveBytes, 512, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                      0, 0, 0, &bench.rdt, 0, 0, 1, &bench.history, 0, &bench.address, 0, "", 11, 0, 0, 0.0,
                      0, 0, 0, 0, c.useSharedState, &bench.sharedState, &bench.sharedCount, 1.0, 0, 0, 0, 0,
                      0, 0, &bench.currentLba, &bench.progress, &bench.currentLoop),
                  c.result);
        EXPECT_EQ(ReadCommands(bench.messages), 1u);
        // Neither failure is retried: there is no delay line.
        EXPECT_EQ(CountLines(bench.messages, "Delay 10 Sec."), 0u);
    }
}

TEST(SeqRead, ASeekThatLandsElsewhereNamesBothPlacesInTheReplay) {
    sim::Fault fault;
    fault.kind = sim::FaultKind::MisplacedSeek;
    fault.count = 1;
    DriveModel model = TimedDrive();
    model.faults = {fault};
    InstallDrive(model);
    Bench bench;
    bench.history = {{0x200 * 512, 4096, kWriteTime}};
    SeqArgs a = CheckedReplay();
    a.continueOnError = 1;
    // A seek that lands elsewhere returns 17, even when going on.
    EXPECT_EQ(RunSeq(bench, a), 17);
    bool found = false;
    for (const auto& line : bench.messages) {
        found =
            found || line.Text.rfind("Seek Length Error  - Lba : 0x200 (Len : 0x040000 Actual : 0x", 0) == 0;
    }
    EXPECT_TRUE(found) << Dump(bench.messages);
}

TEST(SeqRead, TheReplayWritesOneLogLinePerRead) {
    auto drive = InstallDrive(TimedDrive());
    Bench bench;
    StampSectors(*drive, 0x30, 2, kWriteTime);
    bench.history = {{0x30 * 512, 1024, kWriteTime}};
    SeqArgs a = CheckedReplay();
    a.useSaveLog = 1;
    a.saveLogPath = (test::StateFolder() / "seq.log").string();
    EXPECT_EQ(RunSeq(bench, a), 1) << Dump(bench.messages);
    std::ifstream in(a.saveLogPath);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    // The fields read in order: the start LBA in hex, then 1024 / 512 = 2 sectors asked and 2
    // done, then the stamp's first eight bytes, which end in the LBA 0x30.
    EXPECT_EQ(line.rfind("30 , 2 , 2 , 00 00 00 00 00 00 00 30  , ", 0), 0u) << line;
    // The line ends with the step's write time.
    EXPECT_EQ(line.substr(line.size() - 16), " , 0704093015250");
    // One replayed read gives exactly one line.
    EXPECT_FALSE(std::getline(in, line));
}

} // namespace
