// DiskDevice::SeqWrite through the whole stack: the simulated drive (or a file on a simulated volume)
// with a modelled transfer time and injected faults, the virtual clock for every wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "RunnerCall.h"
#include "SeqWriteBench.h"
#include "WriteBench.h"
#include "disk/AnsiString.h"
#include "disk/surface/SectorStamp.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "sim/DriveFaults.h"

namespace {

using namespace readbench;
using namespace seqwritebench;
using namespace writebench;
using test::HasLineStarting;

// The range first..last in transfers of transferSectors.
SeqWriteArgs Range(std::int64_t first, std::int64_t last, std::uint32_t transferSectors) {
    // Every field other than the range and the transfer size keeps its SeqWriteArgs default, so
    // each test sets only what it varies.
    SeqWriteArgs a;
    a.startLba = first;
    a.endLba = last;
    a.transferSectors = transferSectors;
    return a;
}

std::vector<std::string> FileLines(const std::string& path) {
    // MapPath turns the program's path into the host file. If that file cannot be opened, getline
    // fails at once and the list comes back empty.
    std::ifstream in(platform::MapPath(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// ---------------------------------------------------------------------------------------------
// The range in whole transfers and a remainder
// ---------------------------------------------------------------------------------------------

TEST(SeqWrite, TheRangeIsWrittenInWholeTransfersAndOneRemainderAtItsEnd) {
    // Each case lists the expected offset and length in bytes of every transfer, and the progress
    // texts in order. A whole transfer reports its index over the count of transfers, the
    // remainder reports 100.00, and a final 100.0 closes the run. For 0..999 in transfers of 256
    // that is four transfers: 0.00, 25.00, 50.00, then 100.00 and 100.0.
    struct Case {
        std::int64_t first, last;
        std::uint32_t transferSectors;
        std::vector<_ACCESS_STEP> steps; // offsets and lengths
        std::vector<std::string> progress;
    };
    // In case one, 1,000 sectors = 3 × 256 + 232, so the remainder is 232 × 512 = 118,784 bytes at
    // 768 × 512 = 393,216. Case two starts at 100 × 512 = 51,200, with 10 = 2 × 4 + 2 sectors.
    const std::vector<Case> cases{
        {0,
         999,
         256,
         {{0, 131072, {}}, {131072, 131072, {}}, {262144, 131072, {}}, {393216, 118784, {}}},
         {"0.00", "25.00", "50.00", "100.00", "100.0"}},
        {100,
         109,
         4,
         {{51200, 2048, {}}, {53248, 2048, {}}, {55296, 1024, {}}},
         {"0.00", "33.33", "100.00", "100.0"}},
        {0,
         1023,
         256, // an exact multiple: no remainder
         {{0, 131072, {}}, {131072, 131072, {}}, {262144, 131072, {}}, {393216, 131072, {}}},
         {"0.00", "25.00", "50.00", "75.00", "100.0"}},
        {5,
         7,
         8, // shorter than one transfer: the remainder alone
         {{2560, 1536, {}}},
         {"100.00", "100.0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        // A fresh timed drive for each case, so the zero checks around the range see only that
        // case's writes.
        auto drive = InstallDrive(TimedDrive());
        SeqWriteBench bench;
        ASSERT_EQ(bench.Run(Range(c.first, c.last, c.transferSectors), kDriveBytes), 1)
            << Dump(bench.messages);
        ASSERT_EQ(bench.history.size(), c.steps.size());
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            EXPECT_EQ(bench.history[i].Offset, c.steps[i].Offset) << i;
            EXPECT_EQ(bench.history[i].Length, c.steps[i].Length) << i;
            // Each transfer's LBA text is its first sector in hex with no leading zeros; for
            // example, 51,200 / 512 = 100 appears as 64.
            EXPECT_EQ(bench.lbaTexts[i],
                      AnsiFormat("%llX", static_cast<unsigned long long>(c.steps[i].Offset / 512)));
        }
        EXPECT_EQ(bench.progressTexts, c.progress);
        // The write and read command totals both equal the transfer count, so every transfer, the
        // remainder included, was read back once.
        EXPECT_EQ(ReportValue(bench.messages, "Total Write Commands : "), std::to_string(c.steps.size()));
        EXPECT_EQ(ReportValue(bench.messages, " Total Read Commands : "), std::to_string(c.steps.size()));
        EXPECT_EQ(bench.lastOffset, c.steps.back().Offset);
        EXPECT_EQ(bench.lastLength, c.steps.back().Length);
        // Nothing before or after the range was written.
        EXPECT_EQ(MediumBytes(*drive, c.first - (c.first > 0 ? 1 : 0), c.first > 0 ? 1 : 0),
                  std::vector<std::uint8_t>(c.first > 0 ? 512 : 0, 0));
        // The sector before the range is checked only when first > 0; otherwise both sides are
        // empty. The sector right after the last LBA must still be zero.
        EXPECT_EQ(MediumBytes(*drive, c.last + 1, 1), std::vector<std::uint8_t>(512, 0));
    }
}

TEST(SeqWrite, EveryWrittenSectorReadsBackWithItsOwnLbaAfterTwoPasses) {
    auto drive = InstallDrive(TimedDrive());
    SeqWriteBench bench;
    SeqWriteArgs a = Range(7000, 7999, 96); // 10 transfers of 96 sectors and a remainder of 40
    a.loopCount = 2;
    a.useLogLba = a.useChkSum = 1;
    ASSERT_EQ(bench.Run(a, kDriveBytes), 1) << Dump(bench.messages);
    // Each pass makes 11 transfers, so two passes give 22. Index 21 is the second pass's
    // remainder, at 7,000 + 960 = 7,960.
    EXPECT_EQ(bench.history.size(), 22u);
    EXPECT_EQ(bench.history[21].Offset, 7960u * 512);
    EXPECT_EQ(bench.history[21].Length, 40u * 512);
    // The second pass wrote the same places in the same sizes: the chunk loop was back at full size.
    EXPECT_EQ(bench.history[11].Offset, 7000u * 512);
    EXPECT_EQ(bench.history[11].Length, 96u * 512);
    // The whole range is read back after both passes, and every sector must hold its own LBA stamp
    // and a checksum that matches its contents.
    const auto data = MediumBytes(*drive, 7000, 1000);
    for (std::uint64_t i = 0; i < 1000; ++i) {
        const auto sector = std::span(data).subspan(i * 512, 512);
        ASSERT_TRUE(SectorStamp::LbaMatches(sector, 7000 + i)) << i;
        ASSERT_TRUE(SectorStamp::CheckSumMatches(sector)) << i;
    }
    // currentLoop ends equal to loopCount, and the read-backs found no mismatch.
    EXPECT_EQ(bench.currentLoop, 2);
    EXPECT_EQ(ReportValue(bench.messages, "Total Compare Failed : "), "0");
}

// ---------------------------------------------------------------------------------------------
// Stamps and log lines of both kinds of transfer
// ---------------------------------------------------------------------------------------------

void StampsAndLogLines(int useAtaCommand);

TEST(SeqWrite, ChunksAndTheRemainderCarryTheSameStampAndLogLineFormOnBothRoutes) {
    // A value of 0 sends the transfers as file writes and 1 as ATA commands; both must give the
    // same sector contents and log lines.
    for (const int ata : {0, 1}) {
        SCOPED_TRACE(ata);
        StampsAndLogLines(ata);
    }
}

void StampsAndLogLines(int useAtaCommand) {
    auto drive = InstallDrive(TimedDrive());
    SeqWriteBench bench;
    // 0x1000..0x1027 is 40 sectors: chunks of 16 at 0x1000 and 0x1010, and a remainder of 8 at
    // 0x1020.
    SeqWriteArgs a = Range(0x1000, 0x1000 + 2 * 16 + 8 - 1, 16); // two chunks and a remainder of 8
    a.randomWordFill = 0;
    a.useLogLba = a.useTag = a.writeTimeStamp = a.useChkSum = 1;
    a.tagValue = 0x11223344;
    a.useSaveLog = 1;
    a.saveLogPath = (test::AppFolder() / "seq-write.log").string();
    a.useAtaCommand = useAtaCommand;
    // The write buffer is allocated at one chunk, 8,192 bytes, and zeroed before the run, with
    // random word fill off. The log line's tail is taken from the medium itself, so the test fixes
    // only the stamped fields.
    ASSERT_TRUE(bench.device.AllocWriteBuffer(16 * 512));
    std::fill_n(bench.device.WriteBuffer, 16 * 512, std::uint8_t{0});
    ASSERT_EQ(bench.Run(a, kDriveBytes), 1) << Dump(bench.messages);
    ASSERT_EQ(bench.history.size(), 3u);

    // useSaveLog writes one line per transfer to saveLogPath, so two chunks and the remainder give
    // three lines.
    const std::vector<std::string> lines = FileLines(a.saveLogPath);
    ASSERT_EQ(lines.size(), 3u);
    const auto data = MediumBytes(*drive, 0x1000, 40);
    const std::uint64_t firstLbas[] = {0x1000, 0x1010, 0x1020};
    const std::uint32_t sectors[] = {16, 16, 8};
    for (std::size_t t = 0; t < 3; ++t) {
        SCOPED_TRACE(t);
        const std::string& time = bench.history[t].WriteTime;
        // The write time is 13 characters, and the same text sits in bytes 12 to 24 of every
        // sector of its transfer.
        ASSERT_EQ(time.size(), 13u);
        // This is the transfer's byte offset within the 40 sectors read; for the remainder it is
        // (0x1020 − 0x1000) × 512 = 16,384.
        const std::size_t first = (firstLbas[t] - 0x1000) * 512;
        for (std::uint32_t s = 0; s < sectors[t]; ++s) {
            const auto sector = std::span(data).subspan(first + s * 512, 512);
            const std::uint64_t lba = firstLbas[t] + s;
            // Bytes 0 to 5 are zero, bytes 6 and 7 hold the LBA's low 16 bits high byte first, and
            // bytes 8 to 11 hold the tag high byte first. For example, LBA 0x1011 gives 10 11 at
            // bytes 6 and 7.
            const std::uint8_t head[12] = {0,
                                           0,
                                           0,
                                           0,
                                           0,
                                           0,
                                           static_cast<std::uint8_t>(lba >> 8),
                                           static_cast<std::uint8_t>(lba),
                                           0x11,
                                           0x22,
                                           0x33,
                                           0x44};
            ASSERT_TRUE(std::equal(head, head + 12, sector.begin()));
            ASSERT_EQ(std::string(sector.begin() + 12, sector.begin() + 25), time);
            // The byte after the time stays zero, and the checksum must match the whole sector.
            ASSERT_EQ(sector[25], 0);
            ASSERT_TRUE(SectorStamp::CheckSumMatches(sector));
        }
        // LBA, sectors, sectors written, the first and last eight bytes, the write time.
        const auto last = std::span(data).subspan(first + sectors[t] * 512 - 8, 8);
        std::string tail;
        for (const std::uint8_t b : last) {
            tail += AnsiFormat("%.2X ", b);
        }
        // For the chunk at 0x1010 the line starts "1010 , 10 , 10 , 00 00 00 00 00 00 10 10  , ",
        // followed by the tail, " , " and the write time. The first eight bytes shown are the head
        // of the transfer's first sector.
        const std::string expected = AnsiFormat("%llX , %X , %X , 00 00 00 00 00 00 %.2X %.2X  , ",
                                                static_cast<unsigned long long>(firstLbas[t]), sectors[t],
                                                sectors[t], static_cast<unsigned>(firstLbas[t] >> 8 & 0xFF),
                                                static_cast<unsigned>(firstLbas[t] & 0xFF)) +
                                     tail + " , " + time;
        EXPECT_EQ(lines[t], expected);
    }
}

// Whole transfers pause after their write, the remainder after its read-back.
TEST(SeqWrite, ThePauseFollowsEachChunksWriteAndTheRemaindersReadBack) {
    struct Case {
        int writeOnly;
        double seconds; // pauses of 0.1 s and transfers of 0.001 s
    };
    // Range 0..39 in transfers of 16 is two chunks and a remainder of 8. With read-back, three
    // pauses of 0.1 s plus six transfers of 0.001 s give 0.306 s. Write only, the remainder's
    // pause would follow its read-back, which is skipped, so two pauses plus three writes give
    // 0.203 s.
    for (const Case& c : {Case{0, 0.306}, Case{1, 0.203}}) {
        SCOPED_TRACE(c.writeOnly);
        InstallDrive(TimedDrive());
        SeqWriteBench bench;
        SeqWriteArgs a = Range(0, 39, 16);
        a.pauseMs = 100.0;
        a.writeOnly = c.writeOnly;
        const platform::Nanos start = platform::Now();
        ASSERT_EQ(bench.Run(a, kDriveBytes), 1) << Dump(bench.messages);
        // Every wait runs on the virtual clock, so the elapsed time can be compared exactly.
        EXPECT_EQ(platform::Now() - start, platform::FromSeconds(c.seconds));
    }
}

// ---------------------------------------------------------------------------------------------
// Failures
// ---------------------------------------------------------------------------------------------

TEST(SeqWrite, AFailedAtaWriteKeepsItsRowWhetherTheFlushPassesOrFails) {
    for (const bool flushFails : {false, true}) {
        SCOPED_TRACE(flushFails);
        auto drive = InstallDrive(TimedDrive());
        // ATA writes with command 0xCA fail the call with ERROR_IO_DEVICE; in the second case
        // command 0xE7 fails as well.
        drive->AddFault(sim::CommandFault{}.ForCommand(0xCA).FailCall(ERROR_IO_DEVICE));
        if (flushFails) {
            drive->AddFault(sim::CommandFault{}.ForCommand(0xE7).AtaFailure(0x04));
        }
        SeqWriteBench bench;
        SeqWriteArgs a = Range(0x300, 0x300 + 63, 16);
        a.useAtaCommand = 1;
        a.ataFlushCache = 1;
        // Both cases give 39. The run ends after the first write, with no 10-second delay and a
        // single write command counted.
        EXPECT_EQ(bench.Run(a, kDriveBytes), 39) << Dump(bench.messages);
        // A passing flush leaves the failure's lines where they are.
        EXPECT_TRUE(HasLine(bench.messages, "WriteFileATA Error - Lba : 0x300", clRed))
            << Dump(bench.messages);
        EXPECT_EQ(CountLines(bench.messages, "Delay 10 Sec."), 0u);
        EXPECT_EQ(ReportValue(bench.messages, "Total Write Commands : "), "1");
    }
}

TEST(SeqWrite, FailedWritesOfWholeTransfersEndAsTheirCauseSays) {
    struct Case {
        const char* name;
        DriveModel drive;
        int senseKeyRetry;
        std::int32_t sharedState;
        std::uint8_t result;
        std::size_t delays;
        const char* line; // a line the run leaves, if any
        std::size_t lineCount;
    };
    // A time-out ends at once with 108. Shared state 22 turns the failure into a pass. With
    // senseKeyRetry, four failed sense queries and a returned sense key both end with 13. When
    // every write fails, three retries each follow a 10-second delay before 13. A write that fails
    // once is retried once and the run passes.
    const std::vector<Case> cases{
        {"time-out", DriveFailingWrites(1460, -1), 0, 0, 108, 0, nullptr, 0},
        {"shared state 22 excuses the failure", DriveFailingWrites(ERROR_CRC, -1), 0, 22, 1, 0, nullptr, 0},
        {"four failed sense queries", DriveFailingWrites(ERROR_CRC, -1), 1, 0, 13, 3,
         "Request Sense Key Retry Seq. = 3", 1},
        {"a sense key", DriveFailingWrites(ERROR_CRC, -1, true, 0x0002), 1, 0, 13, 0, "SenseKey : 0x0002", 1},
        {"four plain failures", DriveFailingWrites(ERROR_CRC, -1), 0, 0, 13, 3,
         "Retry Lba: 0x800 , Len: 0x10 (Sectors)", 3},
        {"one failure retried", DriveFailingWrites(ERROR_CRC, 1), 0, 0, 1, 1,
         "Retry Lba: 0x800 , Len: 0x10 (Sectors)", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallDrive(c.drive);
        SeqWriteBench bench;
        SeqWriteArgs a = Range(0x800, 0x800 + 31, 16);
        a.senseKeyRetry = c.senseKeyRetry;
        // Shared state is switched on only for the case that supplies a value, and that value is
        // placed in the bench before the run.
        a.useSharedState = c.sharedState != 0 ? 1 : 0;
        bench.sharedState = c.sharedState;
        EXPECT_EQ(bench.Run(a, kDriveBytes), c.result) << Dump(bench.messages);
        EXPECT_EQ(CountLines(bench.messages, "Delay 10 Sec."), c.delays) << Dump(bench.messages);
        if (c.line != nullptr) {
            EXPECT_EQ(CountLines(bench.messages, c.line), c.lineCount) << Dump(bench.messages);
        }
    }
}

TEST(SeqWrite, AFailedFileWriteShowsItsLengthInBytesAndSectors) {
    InstallDrive(DriveFailingWrites(1460, -1));
    SeqWriteBench bench;
    // Transfers of 1,024 sectors are 512 KiB, so the length line shows 0x080000 bytes and 0x000400
    // sectors, each with an actual of zero.
    ASSERT_EQ(bench.Run(Range(0, 4095, 1024), kDriveBytes), 108);
    EXPECT_TRUE(HasLine(bench.messages, "WriteFile Error - Lba : 0x0 , " + SystemErrorText(1460), clRed));
    EXPECT_TRUE(HasLine(bench.messages,
                        "WriteFile Data Length Error - Lba : 0x0 (Len [Byte] : 0x080000 Actual : 0x000000) "
                        "(Len [Sector] : 0x000400 Actual : 0x000000)",
                        clRed))
        << Dump(bench.messages);
}

// The remainder is never written twice: its failure ends the run with 13, or is counted and passed by.
TEST(SeqWrite, AFailedRemainderWriteEndsWith13WithoutARetry) {
    {
        // Two writes pass, and the third, the 8-sector remainder at 0x20 (0x1000 bytes), comes up
        // short with ERROR_CRC.
        InstallDrive(TimedDrive({MachineFault(sim::FaultKind::ShortWrite, 1, 2, 0, ERROR_CRC)}));
        SeqWriteBench bench;
        const platform::Nanos start = platform::Now();
        EXPECT_EQ(bench.Run(Range(0, 39, 16), kDriveBytes), 13) << Dump(bench.messages);
        // Under one second on the virtual clock and no delay line: the failed remainder was not
        // retried.
        EXPECT_LT(platform::Now() - start, platform::FromSeconds(1.0));
        EXPECT_EQ(CountLines(bench.messages, "Delay 10 Sec."), 0u);
        EXPECT_TRUE(HasLine(bench.messages,
                            "WriteFile Data Length Error - Lba : 0x20 (Len : 0x001000 Actual : 0x000000)",
                            clRed))
            << Dump(bench.messages);
        EXPECT_EQ(ReportValue(bench.messages, "Total Write Commands : "), "3");
        EXPECT_EQ(bench.progressTexts.back(), "33.33"); // no progress for the failed remainder, no 100.0
    }
    {
        InstallDrive(TimedDrive({MachineFault(sim::FaultKind::ShortWrite, 1, 2, 0, ERROR_CRC)}));
        SeqWriteBench bench;
        SeqWriteArgs a = Range(0, 39, 16);
        // With continueOnError the failed remainder is counted and the run passes. Only the two
        // chunks are read back, and the final 100.0 still appears.
        a.continueOnError = 1;
        EXPECT_EQ(bench.Run(a, kDriveBytes), 1) << Dump(bench.messages);
        EXPECT_EQ(ReportValue(bench.messages, "  Total Write Failed : "), "1");
        EXPECT_EQ(ReportValue(bench.messages, " Total Read Commands : "), "2");
        EXPECT_EQ(bench.progressTexts.back(), "100.0");
    }
}

TEST(SeqWrite, ReadBackFailuresUseEachTransfersSeparator) {
    struct Case {
        std::int64_t last;
        int skip; // read-backs that pass first
        const char* line;
    };
    // With 0..31 the first chunk's read-back fails, and its line has ", " after the LBA. With
    // 0..39 two read-backs pass and the remainder's at 0x20 fails, its line using " , ". Both
    // cases end with 12.
    for (const Case& c :
         {Case{31, 0, "ReadFile Error - Lba : 0x0, "}, Case{39, 2, "ReadFile Error - Lba : 0x20 , "}}) {
        SCOPED_TRACE(c.line);
        InstallDrive(TimedDrive({MachineFault(sim::FaultKind::ShortRead, 1, c.skip, 0, ERROR_CRC)}));
        SeqWriteBench bench;
        EXPECT_EQ(bench.Run(Range(0, c.last, 16), kDriveBytes), 12) << Dump(bench.messages);
        EXPECT_TRUE(HasLine(bench.messages, c.line + SystemErrorText(ERROR_CRC), clRed))
            << Dump(bench.messages);
    }
}

TEST(SeqWrite, ACorruptedReadBackEndsWith14) {
    auto drive = InstallDrive(TimedDrive());
    // Silent corruption covers every sector, so the first read-back differs from what was written
    // and the run ends with 14 after one transfer.
    drive->Sectors().AddSilentCorruption({0, kSectors});
    SeqWriteBench bench;
    EXPECT_EQ(bench.Run(Range(0, 63, 16), kDriveBytes), 14) << Dump(bench.messages);
    EXPECT_EQ(ReportValue(bench.messages, "Total Compare Failed : "), "1");
    EXPECT_EQ(bench.history.size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Resume, limits, refusals
// ---------------------------------------------------------------------------------------------

TEST(SeqWrite, AResumeFromTheLastOffsetStillStartsAtTheStartLba) {
    InstallDrive(TimedDrive());
    SeqWriteBench bench;
    SeqWriteArgs a = Range(0, 39, 16);
    // The first run's last transfer is the remainder: it starts 32 sectors in and is 8 sectors
    // long.
    ASSERT_EQ(bench.Run(a, kDriveBytes), 1);
    EXPECT_EQ(bench.lastOffset, 32u * 512);
    EXPECT_EQ(bench.lastLength, 8u * 512);
    a.resume = 1;
    bench.lbaTexts.clear();
    ASSERT_EQ(bench.Run(a, kDriveBytes), 1) << Dump(bench.messages);
    // With resume set, the LBA texts are still 0, 10 and 20 in hex, that is 0, 16 and 32. The
    // second run starts again at startLba, not at the saved last offset.
    EXPECT_EQ(bench.lbaTexts, (std::vector<std::string>{"0", "10", "20"}));
    EXPECT_EQ(bench.history.front().Offset, 0u);
}

TEST(SeqWrite, TheSizeRulesPickTheCommandsAndTheLastLba) {
    struct Case {
        std::uint64_t diskBytes;
        std::int64_t first, last;
        std::uint8_t result;
        std::uint8_t readCommand; // 0: no read-back
    };
    // At 128,000,000,000 bytes the read-back uses 0xC8, and one byte more switches it to 0x25.
    // 128,034,708,480 bytes is 250,067,790 sectors, yet the range up to 250,069,679 still runs.
    // 512 bytes more, 250,067,791 sectors, is refused with 73 and no read-back.
    const std::vector<Case> cases{
        {128'000'000'000, 0, 7, 1, 0xC8},
        {128'000'000'001, 0, 7, 1, 0x25},
        // Taken at its full 250,069,680 sectors: the range past the size as given is inside.
        {128'034'708'480, 250'069'672, 250'069'679, 1, 0x25},
        {128'034'708'992, 250'069'672, 250'069'679, 73, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.diskBytes);
        DriveModel model = TimedDrive();
        model.sectors = 250'069'680;
        auto drive = InstallDrive(model);
        SeqWriteBench bench;
        SeqWriteArgs a = Range(c.first, c.last, 8);
        a.useAtaCommand = 1;
        a.diskBytes = c.diskBytes;
        EXPECT_EQ(bench.Run(a, c.diskBytes), c.result) << Dump(bench.messages);
        const auto log = drive->CommandLog();
        // Counts the logged commands that carry the case's read opcode: one read-back of the
        // single 8-sector transfer, or none for the refused case.
        const auto reads = std::count_if(log.begin(), log.end(),
                                         [&](const auto& r) { return r.currentIn.command == c.readCommand; });
        EXPECT_EQ(reads, c.readCommand != 0 ? 1 : 0);
    }
}

TEST(SeqWrite, ValuesThatCannotRunAreRefusedBeforeTheFirstCommand) {
    InstallDrive(TimedDrive());
    // A zero transfer size, a 520-byte sector, and a data limit with zero loops each give 4 with
    // no LBA text, so none of them reached a transfer.
    for (const auto& change : std::vector<void (*)(SeqWriteArgs&)>{
             [](SeqWriteArgs& a) { a.transferKB = 0; },
             [](SeqWriteArgs& a) { a.bytesPerSector = 520; },
             [](SeqWriteArgs& a) {
                 a.loopCount = 0;
                 a.dataLimitMB = 1;
             },
         }) {
        SeqWriteBench bench;
        SeqWriteArgs a = Range(0, 63, 0);
        change(a);
        EXPECT_EQ(bench.Run(a, kDriveBytes), 4) << Dump(bench.messages);
        EXPECT_TRUE(bench.lbaTexts.empty());
    }
    SeqWriteBench bench;
    // A range starting at kSectors gives 73 and leaves no message at all.
    SeqWriteArgs a = Range(static_cast<std::int64_t>(kSectors), static_cast<std::int64_t>(kSectors) + 9, 8);
    EXPECT_EQ(bench.Run(a, kDriveBytes), 73);
    EXPECT_TRUE(bench.messages.empty()) << Dump(bench.messages);
}

// A test file on the default machine's volume C:, open for the test.
struct TestFile {
    // host is declared before handle, so Create has already made and filled the file when
    // OpenReadWrite opens it.
    std::filesystem::path host;
    test::ScopedHandle handle;
    explicit TestFile(std::uint64_t size) : host(Create(size)), handle(test::OpenReadWrite("C:\\Seq.tmp")) {}
    static std::filesystem::path Create(std::uint64_t size) {
        const std::filesystem::path path = test::Machine().VolumeFolder('C') / "Seq.tmp";
        std::ofstream out(path, std::ios::binary);
        // The file is filled with 0x5A, so any write shows up as a changed byte.
        out.write(std::string(size, '\x5A').data(), static_cast<std::streamsize>(size));
        return path;
    }
    std::string Bytes() const {
        std::ifstream in(host, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

TEST(SeqWrite, ATestFileIsWrittenOnlyInsideItAndNeverByAtaCommands) {
    test::InstallMachine(test::DefaultDescription());
    {
        TestFile file(1024 * 1024);
        SeqWriteBench bench;
        SeqWriteArgs a = Range(0, 0, 0);
        a.useAtaCommand = 1;
        // A file handle with useAtaCommand set is refused with 4 and a parameter error, and the
        // file keeps every 0x5A byte.
        EXPECT_EQ(bench.Run(a, 1024 * 1024, file.handle.Get()), 4);
        EXPECT_TRUE(HasLineStarting(bench.messages, "DiskDevice-SeqWrite Parameter Error : "));
        EXPECT_EQ(file.Bytes(), std::string(1024 * 1024, '\x5A'));
    }
    {
        // The caller claims 2 MiB; the file holds 1 MiB: the write past its end is never made.
        TestFile file(1024 * 1024);
        SeqWriteBench bench;
        EXPECT_EQ(bench.Run(Range(0, 0, 0), 2 * 1024 * 1024, file.handle.Get()), 13) << Dump(bench.messages);
        // The failing LBA is 1 MiB / 512 = 0x800, the file's end, and the file stays at 1 MiB.
        EXPECT_TRUE(HasLineStarting(bench.messages, "WriteFile Range Error - Lba : 0x800"));
        EXPECT_EQ(file.Bytes().size(), 1024u * 1024);
    }
}

} // namespace

namespace {

// ---------------------------------------------------------------------------------------------
// The sequential read test replays what the write test wrote
// ---------------------------------------------------------------------------------------------

TEST(SeqWrite, TheSequentialReadTestReplaysItsHistoryAndFindsEverySectorAsWritten) {
    InstallDrive(TimedDrive());
    SeqWriteBench bench;
    SeqWriteArgs a = Range(3000, 3999, 128); // seven chunks and a remainder of 104 sectors
    a.useLogLba = a.writeTimeStamp = a.useChkSum = 1;
    ASSERT_EQ(bench.Run(a, kDriveBytes), 1) << Dump(bench.messages);
    ASSERT_EQ(bench.history.size(), 8u);
    // Messages and LBA texts are cleared so the checks below see only the replay.
    bench.messages.clear();
    bench.lbaTexts.clear();
    // Passing the write run's history to SeqRead makes it read the same eight places in order,
    // while the callback collects each transfer's LBA text.
    const std::uint8_t replayed = bench.device.SeqRead(
        bench.handle.Get(), bench.handle.Get(), kDrivePath, "", &bench.dumpLock, &bench.sharedLock,
        &bench.messages, &bench.pending, bench.previousOut, bench.currentOut, 0, 0, 0,
        [&bench](const std::string& text) { bench.lbaTexts.push_back(text); }, {}, {}, 512, 1, 0, kDriveBytes,
        512, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, &bench.rdt, 0, 0, 1, &bench.history, 0,
        &bench.address, 0, "", 11, 0, 0, 0.0, 1, 0, 0, 0, 0, &bench.sharedState, &bench.sharedCount, 1.0, 0,
        0, 0, 0, 0, 0, &bench.currentLba, &bench.progress, &bench.currentLoop);
    EXPECT_EQ(replayed, 1) << Dump(bench.messages);
    // 3,000 in hex is BB8 and the remainder's first LBA, 3,896, is F38. One read command per
    // history entry gives eight.
    EXPECT_EQ(bench.lbaTexts.front(), "BB8");
    EXPECT_EQ(bench.lbaTexts.back(), "F38"); // the remainder, at 3000 + 7 x 128
    EXPECT_EQ(ReadCommands(bench.messages), 8u);
}

} // namespace

// The sense queries write into one list for the whole run: a failed query's lines stay there, so each
// later query brings them along again until one passes.
TEST(SeqWrite, EachFailedSenseQueryRepeatsTheLinesOfTheFailedOnesBeforeIt) {
    InstallDrive(DriveFailingWrites(ERROR_CRC, -1));
    SeqWriteBench bench;
    SeqWriteArgs a = Range(0x800, 0x800 + 31, 16);
    a.senseKeyRetry = 1;
    ASSERT_EQ(bench.Run(a, kDriveBytes), 13) << Dump(bench.messages);
    // Between the retry lines: one query's lines, then two, three and four.
    std::vector<std::size_t> queryLinesBetween{0};
    // The first count holds the query lines before the first retry line, and each retry line opens
    // a new count. The "Out : CMD=0xff" lines are the queries' own output.
    for (const _MESSAGE_REPLY& line : bench.messages) {
        if (line.Text.rfind("Request Sense Key Retry Seq. = ", 0) == 0) {
            queryLinesBetween.push_back(0);
        } else if (line.Text.rfind("Out : CMD=0xff", 0) == 0) {
            ++queryLinesBetween.back();
        }
    }
    EXPECT_EQ(queryLinesBetween, (std::vector<std::size_t>{1, 2, 3, 4})) << Dump(bench.messages);
}

// The failure handling clears the stop flag before it retries: a stop asked for while the failed write ran
// is dropped, and the run goes on with the retried transfer and the ones after it.
TEST(SeqWrite, AStopAskedForBeforeARetryIsDropped) {
    InstallDrive(DriveFailingWrites(ERROR_CRC, 1));
    SeqWriteBench bench;
    bool asked = false;
    // onCommand runs on each drive command, and only the first call asks the device to stop.
    bench.onCommand = [&] {
        if (!asked) {
            asked = true;
            bench.device.Stop(); // while the first transfer, which fails once, is written
        }
    };
    // The run passes with three writes, two chunks plus one retry, after a single 10-second delay,
    // and the stop flag ends at zero.
    EXPECT_EQ(bench.Run(Range(0x800, 0x800 + 31, 16), kDriveBytes), 1) << Dump(bench.messages);
    EXPECT_EQ(ReportValue(bench.messages, "Total Write Commands : "), "3");
    EXPECT_EQ(CountLines(bench.messages, "Delay 10 Sec."), 1u);
    EXPECT_EQ(bench.device.StopRequested.load(), 0);
}
