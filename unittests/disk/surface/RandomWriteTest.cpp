// DiskDevice::RandomWrite through the whole stack: the simulated drive (or a file on a simulated volume)
// with a modelled transfer time and injected faults, the virtual clock for every wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "RunnerCall.h"
#include "WriteBench.h"
#include "disk/AnsiString.h"
#include "disk/surface/SectorStamp.h"
#include "platform/Clock.h"
#include "platform/HandleTable.h"
#include "platform/Paths.h"

namespace {

using namespace readbench;
using namespace writebench;
namespace fs = std::filesystem;
using test::HasLineStarting;

// A run of count commands of 8 sectors at the single slot at lba (the range holds one transfer and
// one sector more).
WriteArgs OneSlot(std::uint64_t lba, std::uint32_t count = 1) {
    WriteArgs a;
    // With dataLimitMB at 0, commandCount alone bounds the run.
    a.dataLimitMB = 0;
    a.commandCount = count;
    a.transferSectors = 8;
    a.startLba = static_cast<std::int64_t>(lba);
    a.endLba = static_cast<std::int64_t>(lba + 8);
    return a;
}

// ---------------------------------------------------------------------------------------------
// The command loop
// ---------------------------------------------------------------------------------------------

TEST(RandomWrite, TheScansWriteHalfMakes1024WritesInFourRoundsOfItsPass) {
    auto drive = InstallDrive(TimedDrive());
    WriteBench bench;
    WriteArgs a;
    a.recordHistory = 1;
    // kDriveBytes is given as the size of the target.
    EXPECT_EQ(bench.Run(a, kDriveBytes), 1) << Dump(bench.messages);
    std::vector<double> progress;
    for (const std::string& text : bench.progressTexts) {
        progress.push_back(std::stod(text));
    }
    ASSERT_EQ(bench.history.size(), 1024u);
    EXPECT_EQ(bench.lbaTexts.size(), 1024u);
    EXPECT_EQ(ReportValue(bench.messages, "Total Write Commands : "), "1024");
    EXPECT_EQ(ReportValue(bench.messages, " Total Read Commands : "), "1024");
    EXPECT_EQ(ReportValue(bench.messages, "Total Compare Failed : "), "0");
    EXPECT_EQ(bench.currentLoop, 1);
    // Steady from 0 to 100: the 1,024th command brings the bytes to exactly 512 MiB.
    ASSERT_EQ(progress.size(), 1025u);
    // The first command moves 512 KiB of 512 MiB, which is 0.098%; that is printed as "0.10".
    EXPECT_EQ(bench.progressTexts[0], "0.10");
    EXPECT_EQ(bench.progressTexts[1023], "100.00");
    EXPECT_EQ(bench.progressTexts[1024], "100.0");
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // Every write landed where the history says, with the word fill's pairs of equal bytes.
    for (const std::size_t i : {std::size_t{0}, std::size_t{511}, std::size_t{1023}}) {
        const _ACCESS_STEP& step = bench.history[i];
        // A default transfer is 512 KiB, which is 1,024 sectors.
        EXPECT_EQ(step.Length, 512u * 1024);
        const auto data = MediumBytes(*drive, step.Offset / 512, step.Length / 512);
        for (std::size_t k = 0; k < data.size(); k += 2) {
            ASSERT_EQ(data[k], data[k + 1]) << "step " << i << " byte " << k;
        }
    }
}

TEST(RandomWrite, EveryStampedSectorCarriesItsLbaTagWriteTimeAndChecksum) {
    auto drive = InstallDrive(TimedDrive());
    WriteBench bench;
    WriteArgs a = OneSlot(0x12345);
    a.randomWordFill = 0;
    // All stamps are turned on. The word fill is off and the write buffer is zeroed, so every byte
    // outside the stamps stays zero.
    a.useLogLba = a.useTag = a.writeTimeStamp = a.useChkSum = a.recordHistory = 1;
    a.tagValue = 42;
    // The buffer is allocated ahead of the run so the test can zero it.
    ASSERT_TRUE(bench.device.AllocWriteBuffer(4096));
    std::fill_n(bench.device.WriteBuffer, 4096, std::uint8_t{0});
    ASSERT_EQ(bench.Run(a, kDriveBytes), 1) << Dump(bench.messages);
    ASSERT_EQ(bench.history.size(), 1u);
    const std::string& time = bench.history[0].WriteTime;
    ASSERT_EQ(time.size(), 13u);
    const auto data = MediumBytes(*drive, 0x12345, 8);
    const std::span<const std::uint8_t> sector3(data.data() + 3 * 512, 512);
    // Sector 3 of the command must begin with this fixed 12-byte header.
    const std::uint8_t head[12] = {0, 0, 0, 0, 0, 0x01, 0x23, 0x48, 0, 0, 0, 0x2A};
    EXPECT_TRUE(std::equal(head, head + 12, sector3.begin()));
    // The 13-character write time follows the header, and a zero byte follows the time.
    EXPECT_EQ(std::string(sector3.begin() + 12, sector3.begin() + 25), time);
    EXPECT_EQ(sector3[25], 0);
    // The bytes from 26 up to the last two must be zero; the last two are left to the checksum
    // check on the next line.
    EXPECT_TRUE(std::all_of(sector3.begin() + 26, sector3.end() - 2, [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(SectorStamp::CheckSumMatches(sector3));
    // Each of the eight sectors carries its own LBA, from 0x12345 to 0x1234C.
    for (std::uint64_t i = 0; i < 8; ++i) {
        EXPECT_TRUE(SectorStamp::LbaMatches(std::span(data).subspan(i * 512, 512), 0x12345 + i));
    }
}

TEST(RandomWrite, RandomLengthsStayInsideTheRangeAndTheReadBackComparesTheirLength) {
    auto drive = InstallDrive(TimedDrive());
    WriteBench bench;
    WriteArgs a;
    a.dataLimitMB = 0;
    a.commandCount = 200;
    a.randomLength = 1;
    a.maxRandomSectors = 64;
    a.transferSectors = 8;
    a.startLba = 1000;
    // The range is inclusive, so a command may end at byte 1101 × 512 at the latest.
    a.endLba = 1100;
    a.recordHistory = 1;
    ASSERT_EQ(bench.Run(a, kDriveBytes), 1) << Dump(bench.messages);
    ASSERT_EQ(bench.history.size(), 200u);
    for (const _ACCESS_STEP& step : bench.history) {
        EXPECT_GE(step.Offset, 1000u * 512);
        EXPECT_LE(step.Offset + step.Length, 1101u * 512);
        EXPECT_EQ(step.Length % 512, 0u);
    }
    // The sectors just outside the range on either side must stay blank.
    EXPECT_EQ(MediumBytes(*drive, 1101, 1), std::vector<std::uint8_t>(512, 0));
    EXPECT_EQ(MediumBytes(*drive, 999, 1), std::vector<std::uint8_t>(512, 0));
}

TEST(RandomWrite, ATimeLimitEndsTheCycleAtTheFirstCommandPastIt) {
    InstallDrive(TimedDrive()); // a write and its read-back: 0.002 s
    WriteBench bench;
    WriteArgs a;
    a.dataLimitMB = 0;
    a.timeLimit = 1;
    a.commandCount = 300;
    a.randomWordFill = 0;
    EXPECT_EQ(bench.Run(a, kDriveBytes), 1) << Dump(bench.messages);
    // 0.002 s a command: the first command past 1 s is the 501st, in the second cycle of the pass.
    EXPECT_EQ(ReportValue(bench.messages, "Total Write Commands : "), "501");
    // A run ended by the time limit still reports the final progress "100.0".
    EXPECT_EQ(bench.progressTexts.back(), "100.0");
}

TEST(RandomWrite, TheReadCapFinishesAfterTheReadBackThatReachesIt) {
    InstallDrive(TimedDrive());
    WriteBench bench;
    WriteArgs a;
    // Each read-back moves 512 KiB, so the second one reaches the 1 MiB read cap. The run finishes
    // after it, having made two writes.
    a.readLimitMB = 1;
    EXPECT_EQ(bench.Run(a, kDriveBytes), 1) << Dump(bench.messages);
    EXPECT_EQ(ReportValue(bench.messages, "Total Write Commands : "), "2");
}

TEST(RandomWrite, AStopRequestEndsTheRunWithUserCancel) {
    InstallDrive(TimedDrive());
    WriteBench bench;
    int commands = 0;
    // onCommand is called for each command. The fifth call asks the device to stop.
    bench.onCommand = [&] {
        if (++commands == 5) {
            bench.device.Stop(); // while the fifth command runs
        }
    };
    WriteArgs a;
    a.recordHistory = 1;
    // 2 is the result for a user cancel.
    EXPECT_EQ(bench.Run(a, kDriveBytes), 2);
    EXPECT_EQ(bench.history.size(), 5u);
    EXPECT_NE(bench.progress, 100.0);
    // The stop flag is already cleared when Run returns.
    EXPECT_EQ(bench.device.StopRequested.load(), 0);
}

// ---------------------------------------------------------------------------------------------
// Read-back and compare
// ---------------------------------------------------------------------------------------------

TEST(RandomWrite, ACorruptedReadBackEndsWith14AndDumpsBothBuffers) {
    auto drive = InstallDrive(TimedDrive());
    // The corruption covers every sector, so the first read-back mismatches.
    drive->Sectors().AddSilentCorruption({0, kSectors});
    WriteBench bench;
    WriteArgs a;
    a.recordHistory = 1;
    // Without continueOnError, the first mismatch ends the run with 14 after one command.
    EXPECT_EQ(bench.Run(a, kDriveBytes), 14) << Dump(bench.messages);
    EXPECT_EQ(bench.history.size(), 1u);
    EXPECT_EQ(DumpFiles("_RBuf_"), 1u);
    EXPECT_EQ(DumpFiles("_WBuf_"), 1u);
    EXPECT_NE(bench.progress, 100.0);
    EXPECT_EQ(ReportValue(bench.messages, "Total Compare Failed : "), "1");
    // The mismatching read-back is timed but its data are not counted.
    EXPECT_EQ(ReportValue(bench.messages, " Total Read Commands : "), "1");
    EXPECT_EQ(ReportValue(bench.messages, "               Count = ", 1), "1");
    EXPECT_NE(ReportValue(bench.messages, "                 Max = ", 1), "0.00 ms");
    EXPECT_EQ(Trim(ReportValue(bench.messages, "     Total Read Data : ")), "0.00 MB");
}

TEST(RandomWrite, GoingOnPastMismatchesDumpsEachAndStillPasses) {
    auto drive = InstallDrive(TimedDrive());
    drive->Sectors().AddSilentCorruption({0, kSectors});
    WriteBench bench;
    WriteArgs a = OneSlot(0, 3);
    // With continueOnError set, each mismatch is dumped but the run still returns 1 and reaches
    // 100%.
    a.continueOnError = 1;
    EXPECT_EQ(bench.Run(a, kDriveBytes), 1) << Dump(bench.messages);
    EXPECT_GE(DumpFiles("_RBuf_"), 1u); // three dumps within one second share a file
    EXPECT_EQ(bench.progress, 100.0);
}

TEST(RandomWrite, AWriteOnlyRunNeverReads) {
    auto drive = InstallDrive(TimedDrive());
    drive->Sectors().AddSilentCorruption({0, kSectors});
    WriteBench bench;
    WriteArgs a = OneSlot(0, 3);
    // A write-only run with a flush after each write never reads back, so the corruption is never
    // seen and no read buffer is dumped.
    a.writeOnly = 1;
    a.flushAfterWrite = 1;
    EXPECT_EQ(bench.Run(a, kDriveBytes), 1) << Dump(bench.messages);
    EXPECT_EQ(DumpFiles("_RBuf_"), 0u);
}

TEST(RandomWrite, AFailedReadBackEndsWith12WithoutARetry) {
    // The fault makes read-backs return 256 KiB of the 512 KiB asked for.
    auto drive = InstallDrive(TimedDrive({MachineFault(sim::FaultKind::ShortRead, -1, 0, 256 * 1024)}));
    WriteBench bench;
    EXPECT_EQ(bench.Run(WriteArgs{}, kDriveBytes), 12) << Dump(bench.messages);
    EXPECT_EQ(CountLines(bench.messages, "Delay 10 Sec."), 0u);
    const std::string lba = bench.lbaTexts.at(0);
    // The line shows 0x080000 bytes asked and 0x040000 read, which is 0x400 sectors asked and
    // 0x200 read.
    EXPECT_TRUE(
        HasLine(bench.messages,
                "ReadFile Data Length Error - Lba : 0x" + lba +
                    " (Len [Byte]: 0x080000 Actual : 0x040000) (Len [Sector]: 0x000400 Actual : 0x000200)",
                clRed))
        << Dump(bench.messages);
}

// ---------------------------------------------------------------------------------------------
// Failed writes
// ---------------------------------------------------------------------------------------------

TEST(RandomWrite, AShortWriteIsAFailedWriteThatIsWrittenAgain) {
    // The fault cuts one write to 32,768 of its 65,536 bytes.
    InstallDrive(TimedDrive({MachineFault(sim::FaultKind::ShortWrite, 1, 0, 32768)}));
    WriteBench bench;
    WriteArgs a = OneSlot(0x1A2B);
    // 128 sectors make a 64 KiB transfer. The end LBA moves with it, so the range still has room
    // for one start only.
    a.transferSectors = 128;
    a.endLba = 0x1A2B + 128;
    a.recordHistory = 1;
    const platform::Nanos start = platform::Now();
    EXPECT_EQ(bench.Run(a, kDriveBytes), 1) << Dump(bench.messages);
    const std::string line = "WriteFile Data Length Error - Lba : 0x1A2B (Len [Byte]: 0x010000 Actual : "
                             "0x008000) (Len [Sector]: 0x000080 Actual : 0x000040)";
    EXPECT_EQ(CountLines(bench.messages, line), 1u) << Dump(bench.messages);
    EXPECT_FALSE(HasLineStarting(bench.messages, "WriteFile Error"));
    EXPECT_EQ(CountLines(bench.messages, "Delay 10 Sec."), 1u);
    EXPECT_EQ(CountLines(bench.messages, "Retry Lba: 0x1A2B , Len: 0x80 (Sectors)"), 1u);
    // The ten-second delay before the retry passes on the virtual clock.
    EXPECT_GE(platform::Now() - start, platform::FromSeconds(10.0));
    EXPECT_EQ(bench.history.size(), 1u); // a retry records no second step
    // The short write and its retry both count as write commands.
    EXPECT_EQ(ReportValue(bench.messages, "Total Write Commands : "), "2");
    EXPECT_EQ(ReportValue(bench.messages, "  Total Write Failed : "), "1");
    EXPECT_EQ(ReportValue(bench.messages, "         Retry Count : "), "1");
}

// A target whose file pointer cannot be moved without an exception, as a faulting file system driver
// would leave it: the size is known, every seek throws.
class ThrowingSeekTarget : public platform::OpenObject {
public:
    BOOL Read(std::span<std::uint8_t>, DWORD* done) override { return *done = 0, FALSE; }
    BOOL Write(std::span<const std::uint8_t>, DWORD* done) override { return *done = 0, FALSE; }
    BOOL Seek(LONGLONG, DWORD, LONGLONG*) override { throw std::runtime_error("seek"); }
    BOOL SetEnd() override { return FALSE; }
    BOOL Flush() override { return TRUE; }
    // Size reports 1 MiB, so the run sets up as usual and reaches its first seek, which throws.
    BOOL Size(LONGLONG* size) override { return *size = 1024 * 1024, TRUE; }
    BOOL Control(DWORD, LPVOID, DWORD, LPVOID, DWORD, DWORD*) override { return FALSE; }
};

TEST(RandomWrite, AnExceptionInTheWritesSeekFailsTheWriteWithoutALine) {
    InstallDrive(TimedDrive());
    WriteBench bench;
    // Registering the object gives a HANDLE the runner can use. The handle is removed again after
    // the run.
    const HANDLE target = platform::HandleTable::Instance().Add(std::make_shared<ThrowingSeekTarget>());
    WriteArgs a = OneSlot(0);
    a.continueOnError = 1;
    // The run returns 17 even with continueOnError set. The exception adds no Seek Error line, but
    // the failed write count and the write error message are filled.
    EXPECT_EQ(bench.Run(a, 1024 * 1024, target), 17);
    platform::HandleTable::Instance().Remove(target);
    EXPECT_FALSE(HasLineStarting(bench.messages, "Seek Error")) << Dump(bench.messages);
    EXPECT_EQ(ReportValue(bench.messages, "  Total Write Failed : "), "1");
    EXPECT_NE(ReportValue(bench.messages, " Write Error Message : "), "");
}

TEST(RandomWrite, EveryWriteAttemptWritesItsLogLineWithTheCommandsWriteTime) {
    // The drive fails the first two writes with ERROR_CRC. The first command then passes on its
    // second retry.
    InstallDrive(DriveFailingWrites(ERROR_CRC, 2));
    WriteBench bench;
    WriteArgs a = OneSlot(0x1A2B, 2);
    a.useSaveLog = 1;
    a.saveLogPath = (test::AppFolder() / "write.log").string();
    a.recordHistory = 1;
    ASSERT_EQ(bench.Run(a, kDriveBytes), 1) << Dump(bench.messages);
    std::ifstream log(platform::MapPath(a.saveLogPath));
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 4u); // the first command twice retried, then the second
    ASSERT_EQ(bench.history.size(), 2u);
    // Both failed attempts log 0 sectors done.
    const std::string failed = "1A2B , 8 , 0 , ";
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(lines[i].substr(0, failed.size()), failed) << lines[i];
    }
    // All three attempts of the first command carry its one write time, because a retry records no
    // new history step.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(lines[i].substr(lines[i].size() - 13), bench.history[0].WriteTime);
    }
    EXPECT_EQ(lines[2].substr(0, 12), "1A2B , 8 , 8");
    EXPECT_EQ(lines[3].substr(lines[3].size() - 13), bench.history[1].WriteTime);
    // The record ends with the last command's 8 sectors done.
    EXPECT_EQ(bench.device.SaveLogRecord.SectorsDoneText, "8");
}

TEST(RandomWrite, ATimeOutErrorEndsWith108WithoutARetry) {
    // Error 121 fails every write and is treated as a time-out.
    InstallDrive(DriveFailingWrites(121, -1));
    WriteBench bench;
    const platform::Nanos start = platform::Now();
    EXPECT_EQ(bench.Run(WriteArgs{}, kDriveBytes), 108) << Dump(bench.messages);
    // No retry delay is taken, so less than one second of virtual time passes.
    EXPECT_LT(platform::Now() - start, platform::FromSeconds(1.0));
    EXPECT_EQ(CountLines(bench.messages, "Delay 10 Sec."), 0u);
    const std::string lba = bench.lbaTexts.at(0);
    EXPECT_TRUE(
        HasLine(bench.messages, "WriteFile Error - Lba : 0x" + lba + " , " + SystemErrorText(121), clRed));
    // The call's count was cleared: the data-length line follows it.
    EXPECT_TRUE(HasLineStarting(bench.messages, "WriteFile Data Length Error - Lba : 0x" + lba +
                                                    " (Len [Byte]: 0x080000 Actual : 0x000000)"));
}

TEST(RandomWrite, FourFailedWritesEndWith13AfterThreeRetriesTenSecondsApart) {
    InstallDrive(DriveFailingWrites(ERROR_CRC, -1));
    WriteBench bench;
    WriteArgs a = OneSlot(0x12345);
    const platform::Nanos start = platform::Now();
    EXPECT_EQ(bench.Run(a, kDriveBytes), 13) << Dump(bench.messages);
    const platform::Nanos took = platform::Now() - start;
    // Three ten-second delays put the run between 30 and 31 seconds.
    EXPECT_GE(took, platform::FromSeconds(30.0));
    EXPECT_LT(took, platform::FromSeconds(31.0));
    EXPECT_EQ(CountLines(bench.messages, "Delay 10 Sec."), 3u);
    EXPECT_EQ(CountLines(bench.messages, "Retry Lba: 0x12345 , Len: 0x8 (Sectors)"), 3u);
    EXPECT_EQ(CountLines(bench.messages, "WriteFile Error - Lba : 0x12345 , " + SystemErrorText(ERROR_CRC)),
              4u);
    EXPECT_EQ(bench.device.SaveLogRecord.SectorsText, "8"); // kept with the failure lines, no log asked
    EXPECT_EQ(ReportValue(bench.messages, "  Total Write Failed : "), "4");
    EXPECT_EQ(ReportValue(bench.messages, "         Retry Count : "), "3");
    // A failed write is never read back.
    EXPECT_EQ(ReportValue(bench.messages, " Total Read Commands : "), "0");
}

TEST(RandomWrite, ANonZeroSenseKeyEndsWith13AndAZeroKeyRetries) {
    {
        InstallDrive(DriveFailingWrites(ERROR_CRC, -1, true, 0x0205)); // reply bytes 05 02
        WriteBench bench;
        WriteArgs a = OneSlot(0);
        // senseKeyRetry is on. A nonzero key of 0x0205 ends the run at once with 13 and no delay.
        a.senseKeyRetry = 1;
        EXPECT_EQ(bench.Run(a, kDriveBytes), 13) << Dump(bench.messages);
        EXPECT_TRUE(HasLine(bench.messages, "SenseKey : 0x0205", clWhite)) << Dump(bench.messages);
        EXPECT_EQ(ReportValue(bench.messages, "            SenseKey : "), "0x0205");
        EXPECT_EQ(CountLines(bench.messages, "Delay 10 Sec."), 0u);
    }
    {
        // The drive fails one write with a zero sense key. The command is retried, the retry
        // passes, and the run returns 1.
        InstallDrive(DriveFailingWrites(ERROR_CRC, 1, true, 0));
        WriteBench bench;
        WriteArgs a = OneSlot(0);
        a.senseKeyRetry = 1;
        EXPECT_EQ(bench.Run(a, kDriveBytes), 1) << Dump(bench.messages);
        EXPECT_EQ(CountLines(bench.messages, "SenseKey : 0x0000"), 1u);
        EXPECT_EQ(CountLines(bench.messages, "Retry Lba: 0x0 , Len: 0x8 (Sectors)"), 1u);
    }
}

TEST(RandomWrite, AMisplacedSeekIsCaughtBeforeTheWriteAndTheRetryLandsInPlace) {
    // The fault makes the first seek land one sector too far.
    auto drive = InstallDrive(TimedDrive({MachineFault(sim::FaultKind::MisplacedSeek, 1)}));
    WriteBench bench;
    WriteArgs a = OneSlot(0x4000);
    a.randomWordFill = 0;
    a.useLogLba = a.useChkSum = 1;
    // A passing retry does not clear the failure that the seek recorded.
    EXPECT_EQ(bench.Run(a, kDriveBytes), 17) << Dump(bench.messages);
    EXPECT_TRUE(HasLineStarting(bench.messages, "Seek Error - Lba : 0x4000 , "));
    // Nine sectors are read so the sector after the slot can be checked too.
    const auto data = MediumBytes(*drive, 0x4000, 9);
    for (std::uint64_t i = 0; i < 8; ++i) {
        EXPECT_TRUE(SectorStamp::LbaMatches(std::span(data).subspan(i * 512, 512), 0x4000 + i));
    }
    // Nothing went one sector further, where the misplaced seek pointed.
    EXPECT_EQ(std::vector<std::uint8_t>(data.end() - 512, data.end()), std::vector<std::uint8_t>(512, 0));
}

TEST(RandomWrite, GoingOnPastFailedWritesRetriesNothing) {
    InstallDrive(DriveFailingWrites(ERROR_CRC, -1));
    WriteBench bench;
    WriteArgs a = OneSlot(0, 4);
    a.continueOnError = 1;
    a.recordHistory = 1;
    EXPECT_EQ(bench.Run(a, kDriveBytes), 1) << Dump(bench.messages);
    // There is one step per command, and no command is retried.
    EXPECT_EQ(bench.history.size(), 4u);
    EXPECT_EQ(CountLines(bench.messages, "Delay 10 Sec."), 0u);
}

// ---------------------------------------------------------------------------------------------
// Writes stay inside the target
// ---------------------------------------------------------------------------------------------

// A file of size bytes on the default machine's volume C:, open for the test.
struct TestFile {
    fs::path host;
    test::ScopedHandle handle;
    // host is declared before handle, so Create writes the file before it is opened.
    explicit TestFile(std::uint64_t size)
        : host(Create(size)), handle(test::OpenReadWrite("C:\\Engine.tmp")) {}
    static fs::path Create(std::uint64_t size) {
        const fs::path path = test::Machine().VolumeFolder('C') / "Engine.tmp";
        std::ofstream out(path, std::ios::binary);
        // The file is filled with 0x5A bytes so that any write would show as changed bytes.
        out.write(std::string(size, '\x5A').data(), static_cast<std::streamsize>(size));
        return path;
    }
    std::string Bytes() const {
        std::ifstream in(host, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

TEST(RandomWrite, OnTheRawDriveTheAtaPathWritesAndReadsBackTheCommandsSectors) {
    auto drive = InstallDrive(TimedDrive());
    WriteBench bench;
    WriteArgs a = OneSlot(0x2000, 3);
    // force48Bit makes the writes use the EXT opcode, while the reads take the 28-bit one.
    a.useAtaCommand = 1;
    a.force48Bit = 1;
    a.randomWordFill = 0;
    a.useLogLba = a.useChkSum = 1;
    EXPECT_EQ(bench.Run(a, kDriveBytes), 1) << Dump(bench.messages);
    const auto data = MediumBytes(*drive, 0x2000, 8);
    for (std::uint64_t i = 0; i < 8; ++i) {
        EXPECT_TRUE(SectorStamp::LbaMatches(std::span(data).subspan(i * 512, 512), 0x2000 + i));
    }
    EXPECT_EQ(ReportValue(bench.messages, " Total Read Commands : "), "3");
    const auto log = drive->CommandLog();
    const auto count = [&](int opcode) {
        return std::count_if(log.begin(), log.end(),
                             [&](const auto& record) { return record.currentIn.command == opcode; });
    };
    EXPECT_EQ(count(0x3D), 3); // WRITE DMA FUA EXT
    EXPECT_EQ(count(0xC8), 3); // READ DMA: the drive holds less than 128 GB
}

TEST(RandomWrite, AtaCommandsAreRefusedForATestFile) {
    test::InstallMachine(test::DefaultDescription());
    TestFile file(4 * 1024 * 1024);
    WriteBench bench;
    ASSERT_TRUE(file.handle.Valid());
    WriteArgs a;
    a.useAtaCommand = 1;
    a.dataLimitMB = 4;
    // A test file refuses ATA commands with the parameter error 4 before any command is made, so
    // the file keeps all its bytes.
    EXPECT_EQ(bench.Run(a, 4 * 1024 * 1024, file.handle.Get()), 4);
    EXPECT_TRUE(HasLineStarting(bench.messages, "DiskDevice-RandomWrite Parameter Error : "));
    EXPECT_TRUE(bench.lbaTexts.empty());
    EXPECT_EQ(file.Bytes(), std::string(4 * 1024 * 1024, '\x5A'));
}

TEST(RandomWrite, AWriteThatWouldPassTheFilesEndIsNeverMade) {
    test::InstallMachine(test::DefaultDescription());
    TestFile file(1024 * 1024);
    WriteBench bench;
    WriteArgs a;
    a.dataLimitMB = 0;
    a.commandCount = 1;
    a.startLba = 4096; // past the 1 MiB the file holds, inside the 8 MiB the caller claims
    a.endLba = 16383;
    // The run checks against the file's real size of 1 MiB, so the write fails with a Range Error,
    // returns 13 and leaves the file unchanged.
    EXPECT_EQ(bench.Run(a, 8 * 1024 * 1024, file.handle.Get()), 13) << Dump(bench.messages);
    EXPECT_TRUE(HasLineStarting(bench.messages, "WriteFile Range Error - Lba : 0x"));
    EXPECT_EQ(file.Bytes(), std::string(1024 * 1024, '\x5A'));
}

TEST(RandomWrite, WritesToATestFileStayInsideIt) {
    test::InstallMachine(test::DefaultDescription());
    TestFile file(4 * 1024 * 1024);
    WriteBench bench;
    WriteArgs a;
    // 16 MB is asked of a 4 MiB file; the writes wrap inside it, so the file must not grow.
    a.dataLimitMB = 16;
    EXPECT_EQ(bench.Run(a, 4 * 1024 * 1024, file.handle.Get()), 1) << Dump(bench.messages);
    EXPECT_EQ(file.Bytes().size(), 4u * 1024 * 1024);
}

// ---------------------------------------------------------------------------------------------
// Flushes and refusals
// ---------------------------------------------------------------------------------------------

TEST(RandomWrite, APassingCacheFlushNeitherClearsAFailureNorItsLines) {
    InstallDrive(TimedDrive({MachineFault(sim::FaultKind::MisplacedSeek, 1)}));
    WriteBench bench;
    WriteArgs a = OneSlot(0x4000, 2);
    a.continueOnError = 1;
    a.ataFlushCache = 1;
    // A line already in the messages must survive the run.
    AppendLine(&bench.messages, "an earlier line", clWhite);
    EXPECT_EQ(bench.Run(a, kDriveBytes), 17) << Dump(bench.messages);
    EXPECT_TRUE(HasLine(bench.messages, "an earlier line", clWhite));
    // The flushes themselves pass: a run without the failure passes.
    EXPECT_EQ(bench.Run(a, kDriveBytes), 1) << Dump(bench.messages);
    // The first run's Seek Error line is still in the messages.
    EXPECT_TRUE(HasLineStarting(bench.messages, "Seek Error - Lba : 0x4000 , "));
}

TEST(RandomWrite, ParametersThatCannotEndAreRefusedBeforeTheFirstCommand) {
    InstallDrive(TimedDrive());
    // Each change sets one parameter to a value that cannot end the run. Every one of them must be
    // refused with 4 before any LBA is shown.
    for (const auto& change : std::vector<void (*)(WriteArgs&)>{
             [](WriteArgs& a) { a.loopCount = 0; },
             [](WriteArgs& a) { a.commandCount = 0; },
             [](WriteArgs& a) { a.transferKB = 0; },
             [](WriteArgs& a) { a.maxRandomSectors = 8'388'608; },
             [](WriteArgs& a) { a.bytesPerSector = 520; },
             [](WriteArgs& a) {
                 a.startLba = 100;
                 a.endLba = 1123; // exactly one transfer: no slot
             },
         }) {
        WriteBench bench;
        WriteArgs a;
        change(a);
        EXPECT_EQ(bench.Run(a, kDriveBytes), 4) << Dump(bench.messages);
        EXPECT_TRUE(bench.lbaTexts.empty());
    }
}

TEST(RandomWrite, AStartPastTheTargetReturns73AtOnce) {
    InstallDrive(TimedDrive());
    WriteBench bench;
    WriteArgs a;
    // kSectors is the first sector past the drive, so the run returns 73 without a single message.
    a.startLba = static_cast<std::int64_t>(kSectors);
    a.endLba = static_cast<std::int64_t>(kSectors + 5000);
    EXPECT_EQ(bench.Run(a, kDriveBytes), 73);
    EXPECT_TRUE(bench.messages.empty()) << Dump(bench.messages);
}

TEST(RandomWrite, TheWriteCapAtTheStartWritesNothing) {
    InstallDrive(TimedDrive());
    WriteBench bench;
    // 2 MiB already counted meets the 2 MB cap, so no command is made.
    bench.rdt.RandomWriteBytes = 2 * 1024 * 1024;
    WriteArgs a;
    a.writeLimitMB = 2;
    EXPECT_EQ(bench.Run(a, kDriveBytes), 1);
    EXPECT_TRUE(bench.lbaTexts.empty());
    EXPECT_EQ(bench.progress, 0.0); // the channels were never attached
}

} // namespace
