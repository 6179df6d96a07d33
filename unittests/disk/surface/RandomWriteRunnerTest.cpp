// The random write runner through the whole stack on the default machine: the diagnostic scan's write half
// in its test file with its golden report, what the runner leaves of the volume and of a file it did not
// create, and a mismatching read-back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "GoldenReport.h"
#include "WriteRunnerCall.h"
#include "disk/AnsiString.h"
#include "support/TestMachine.h"

namespace {

namespace fs = std::filesystem;
using readbench::Dump;
using test::HasLine;
using test::HasLineStarting;
using test::InstallTimedMachine;
using writebench::DumpFiles;

constexpr std::size_t kReportLines = 36;
constexpr std::uint64_t kMiB = 1048576;

// The report lines at the end of the test's lines.
std::vector<std::string> ReportLines(const MessageList& messages) {
    std::vector<std::string> texts;
    for (std::size_t i = messages.size() >= kReportLines ? messages.size() - kReportLines : 0;
         i < messages.size(); ++i) {
        texts.push_back(messages[i].Text);
    }
    return texts;
}

std::string FileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file of the machine's volumes with its bytes.
std::map<fs::path, std::string> VolumeFiles() {
    std::map<fs::path, std::string> files;
    for (const char letter : test::Machine().VolumeLetters()) {
        const fs::path folder = test::Machine().VolumeFolder(letter);
        if (!fs::exists(folder)) {
            continue;
        }
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file()) {
                files[entry.path()] = FileBytes(entry.path());
            }
        }
    }
    return files;
}

TEST(RandomWriteRunner, TheScansWriteHalfGivesTheGoldenReport) {
    // A timed machine makes the rates fixed, so the whole report is reproducible except its two
    // date lines.
    InstallTimedMachine();
    DiskDevice device("");
    test::WriteRunReply reply;
    // The default parameters run the scan's write half in C:\Test.tmp on drive 0, and a passing
    // run returns 1.
    ASSERT_EQ(test::RunRandomWrite(device, test::WriteRunParameters{}, reply), 1) << Dump(reply.Messages);

    EXPECT_TRUE(HasLine(reply.Messages, "Create File : C:\\Test.tmp"));
    std::vector<std::string> report = ReportLines(reply.Messages);
    ASSERT_EQ(report.size(), kReportLines);
    // The dates follow the clock, so only the lengths of these two lines are checked; they are
    // then cut off by the resize so the other 34 lines can be compared with the golden text.
    EXPECT_EQ(report[34].size(), std::string("          Start Date : 2026-12-12 21:00:00").size());
    EXPECT_EQ(report[35].size(), std::string("            End Date : 2026-12-12 21:00:20").size());
    report.resize(34);
    EXPECT_EQ(report, test::GoldenWriteReport());
    EXPECT_EQ(reply.ProgressPercent, 100.0);
    EXPECT_DOUBLE_EQ(reply.RdtTotals.RandomWriteRate, 51200.0);
    EXPECT_DOUBLE_EQ(reply.RdtTotals.RandomWriteReadRate, 51200.0);
    EXPECT_EQ(reply.RdtTotals.RandomWriteBytes, 0u); // not accumulated unless asked
    // The runner created this file, as the Create File line shows, and must delete it again before
    // it returns.
    EXPECT_FALSE(fs::exists(test::Machine().VolumeFolder('C') / "Test.tmp"));
}

TEST(RandomWriteRunner, TheWriteHalfLeavesEveryByteOutsideItsTestFile) {
    InstallTimedMachine();
    const fs::path c = test::Machine().VolumeFolder('C');
    // Decoy files follow: a backup with a similar name, an unrelated file, a Test.tmp in a
    // subfolder and one on D:. The snapshot taken below must match them byte for byte after the
    // run.
    std::ofstream(c / "Test.tmp.bak", std::ios::binary) << std::string(4096, '\x11');
    std::ofstream(c / "notes.txt", std::ios::binary) << "kept as it is\n";
    fs::create_directories(c / "Data");
    std::ofstream(c / "Data" / "Test.tmp", std::ios::binary) << std::string(1024 * 1024, '\x5A');
    std::ofstream(test::Machine().VolumeFolder('D') / "Test.tmp", std::ios::binary) << "other volume";
    const std::vector<std::uint8_t> sector(512, 0xA5);
    // A sector written straight onto drive 0 checks that the runner's writes do not reach raw
    // medium data outside its own file.
    test::Machine().DiskDrive(0).Sectors().Write(2048, sector);
    const auto before = VolumeFiles();
    // This count must be the same after the run, so the temporary file leaves no stored sectors
    // behind on the drive.
    const std::size_t storedBefore = test::Machine().DiskDrive(0).Sectors().StoredSectors();

    DiskDevice device("");
    test::WriteRunReply reply;
    test::WriteRunParameters p;
    // accumulateRdt makes the run add its bytes to RandomWriteBytes; the default run leaves that
    // total at 0.
    p.Test.accumulateRdt = 1;
    ASSERT_EQ(test::RunRandomWrite(device, p, reply), 1) << Dump(reply.Messages);

    // The default half is 1,024 commands of 512 KiB each, and 1,024 × 512 KiB = 512 MiB.
    EXPECT_EQ(reply.RdtTotals.RandomWriteBytes, 512 * kMiB); // the whole half ran
    EXPECT_EQ(VolumeFiles(), before);                        // and its file is gone again
    EXPECT_EQ(test::Machine().DiskDrive(0).Sectors().StoredSectors(), storedBefore);
    std::vector<std::uint8_t> read(512);
    test::Machine().DiskDrive(0).Sectors().Read(2048, read);
    EXPECT_EQ(read, sector);
    // The second drive must hold no sector at all after the run.
    EXPECT_EQ(test::Machine().DiskDrive(1).Sectors().StoredSectors(), 0u);
}

TEST(RandomWriteRunner, AForeignTestFileSurvivesUntouched) {
    const fs::path file = test::Machine().VolumeFolder('C') / "Test.tmp";
    const std::string content(3 * 4096 + 17, 'x');
    // A file that already holds the test file's name must be refused. The run returns 0 and writes
    // no report, and the file keeps its content, its size of 3 × 4096 + 17 = 12,305 bytes and its
    // modification time.
    std::ofstream(file, std::ios::binary) << content;
    const auto written = fs::last_write_time(file);

    DiskDevice device("");
    test::WriteRunReply reply;
    EXPECT_EQ(test::RunRandomWrite(device, test::WriteRunParameters{}, reply), 0);
    EXPECT_TRUE(HasLine(reply.Messages, "Existing file is not used as test file : C:\\Test.tmp"));
    EXPECT_FALSE(HasLineStarting(reply.Messages, "Total Write Commands"));
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(FileBytes(file), content);
    EXPECT_EQ(fs::last_write_time(file), written);
}

TEST(RandomWriteRunner, TargetsItNeverWrites) {
    // withoutSecondVolume keeps only the first volume in the description, so PhysicalDrive1 has no
    // volume to hold a test file. fullVolume marks C: as having no free room.
    struct Case {
        const char* name;
        const char* devicePath;
        bool withoutSecondVolume;
        bool fullVolume;
        std::uint8_t result;
    } cases[] = {
        // The write runner does not fall back to the raw drive: nothing is opened or written.
        {"a drive without a volume", "\\\\.\\PhysicalDrive1", true, false, 0},
        {"a volume without the room", "\\\\.\\PhysicalDrive0", false, true, 133},
    };
    for (const Case& c : cases) {
        nlohmann::json description = test::DefaultDescription();
        if (c.withoutSecondVolume) {
            // The volumes array is replaced by a one-element array that holds its old first entry.
            description["volumes"] = nlohmann::json::array({description["volumes"][0]});
        }
        test::InstallMachine(description);
        // Both cases call SetVolumeFull, so the flag is set explicitly on every machine: true in
        // the second case and false in the first.
        test::Machine().SetVolumeFull('C', c.fullVolume);
        DiskDevice device("");
        test::WriteRunReply reply;
        test::WriteRunParameters p;
        p.DevicePath = c.devicePath;
        EXPECT_EQ(test::RunRandomWrite(device, p, reply), c.result) << c.name << "\n" << Dump(reply.Messages);
        EXPECT_FALSE(HasLineStarting(reply.Messages, "Total Write Commands")) << c.name;
        // In both cases the run must end before it creates any file or writes any sector: no
        // volume file may exist, and neither drive may have stored anything.
        EXPECT_TRUE(VolumeFiles().empty()) << c.name;
        for (std::size_t disk : {0u, 1u}) {
            EXPECT_EQ(test::Machine().DiskDrive(disk).Sectors().StoredSectors(), 0u) << c.name;
        }
    }
}

TEST(RandomWriteRunner, ACorruptedReadBackOnTheRawDriveEndsWith14) {
    // Only an empty test-file path writes the raw drive; its read-backs come back with a flipped byte.
    InstallTimedMachine();
    // The range runs from sector 0 to 2^40, which covers the whole drive, so the first read-back
    // on drive 1 comes back corrupted.
    test::Machine().DiskDrive(1).Sectors().AddSilentCorruption({0, 1ull << 40});
    DiskDevice device("");
    test::WriteRunReply reply;
    test::WriteRunParameters p;
    p.DevicePath = "\\\\.\\PhysicalDrive1";
    p.TestFilePath = "";
    EXPECT_EQ(test::RunRandomWrite(device, p, reply), 14) << Dump(reply.Messages);
    // The one mismatch dumps the read buffer and the write buffer once each.
    EXPECT_EQ(DumpFiles("_RBuf_"), 1u);
    EXPECT_EQ(DumpFiles("_WBuf_"), 1u);
    const std::vector<std::string> report = ReportLines(reply.Messages);
    ASSERT_EQ(report.size(), kReportLines);
    EXPECT_EQ(report[0], "Total Write Commands : 1");
    EXPECT_EQ(report[21], "Total Compare Failed : 1");
    // The read failure rate stays at 0.00%, so a compare failure is not counted as a failed read.
    EXPECT_EQ(report[22], "   Read Failure Rate : 0.00%");
    EXPECT_EQ(test::Machine().DiskDrive(1).Sectors().StoredSectors(), 1024u); // the one command's sectors
}

TEST(RandomWriteRunner, TheFillsReachTheMediumAsWritten) {
    // The raw drive of the second disk (an empty test-file path), a few commands of 8 KiB each.
    struct Case {
        const char* name;
        int wordFill;
        int sectorFill;
    } cases[] = {{"word fill", 1, 0}, {"sector fill", 0, 1}, {"both: the word fill wins", 1, 1}};
    for (const Case& c : cases) {
        test::InstallMachine(test::DefaultDescription());
        DiskDevice device("");
        test::WriteRunReply reply;
        test::WriteRunParameters p;
        p.DevicePath = "\\\\.\\PhysicalDrive1";
        p.TestFilePath = "";
        // With dataLimitMB at 0, commandCount bounds the run to 4 commands. 16 sectors make each
        // transfer 8 KiB.
        p.Test.dataLimitMB = 0;
        p.Test.commandCount = 4;
        p.Test.transferSectors = 16;
        p.Test.recordHistory = 1;
        p.Test.randomWordFill = c.wordFill;
        p.Test.randomSectorFill = c.sectorFill;
        ASSERT_EQ(test::RunRandomWrite(device, p, reply), 1) << c.name << "\n" << Dump(reply.Messages);
        ASSERT_EQ(reply.RandomHistory.size(), 4u) << c.name;
        for (const _ACCESS_STEP& step : reply.RandomHistory) {
            std::vector<std::uint8_t> data(step.Length);
            // Offsets in the history are in bytes, so dividing by 512 gives the LBA at which the
            // step's bytes are read back from drive 1.
            test::Machine().DiskDrive(1).Sectors().Read(step.Offset / 512, data);
            bool pairs = true, blocks = true;
            // pairs stays true only if every even-indexed byte equals the byte after it.
            for (std::size_t k = 0; k < data.size(); k += 2) {
                pairs = pairs && data[k] == data[k + 1];
            }
            // blocks stays true only if every later sector repeats the first sector byte for byte.
            // The sector fill gives that pattern; the word fill does not.
            for (std::size_t k = 512; k < data.size(); ++k) {
                blocks = blocks && data[k] == data[k % 512];
            }
            // The sector pattern is itself made of equal pairs; the word fill's blocks differ.
            EXPECT_TRUE(pairs) << c.name;
            EXPECT_EQ(blocks, c.wordFill == 0) << c.name;
            EXPECT_LT(std::count(data.begin(), data.begin() + 512, data[0]), 512) << c.name; // not blank
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Closing phases
// ---------------------------------------------------------------------------------------------
TEST(RandomWriteRunner, ARunThatWritesNothingIsStillJudgedOnItsStartValues) {
    // The cumulative write cap holds before the first command: no set-up, no command, yet the verdict
    // judges the start values of the figures.
    const struct {
        const char* name;
        std::uint32_t avgRateLowerLimit;
        std::uint32_t minRateUpperLimit;
        std::uint8_t result;
    } cases[] = {
        {"no limit", 0, 0, 1},
        {"average rate 0.00 below its lower limit", 1, 0, 49},
        {"slowest rate 99999999.00 above its upper limit", 0, 1000, 50},
    };
    for (const auto& c : cases) {
        test::InstallMachine(test::DefaultDescription());
        DiskDevice device("");
        test::WriteRunReply reply;
        // The totals already hold 512 MiB and the cap is 512 MB, so the cap is reached before any
        // command runs.
        reply.RdtTotals.SeqWriteBytes = 512 * kMiB;
        test::WriteRunParameters p;
        p.Test.writeLimitMB = 512;
        p.Test.avgRateLowerLimit = c.avgRateLowerLimit;
        // An average lower limit of 1 fails on the start average of 0.00 and returns 49. A
        // minimum-rate upper limit of 1000 fails on the start value of 99999999.00 and returns 50.
        p.MinRateUpperLimit = c.minRateUpperLimit;
        EXPECT_EQ(test::RunRandomWrite(device, p, reply), c.result) << c.name;
        const std::vector<std::string> report = ReportLines(reply.Messages);
        ASSERT_EQ(report.size(), kReportLines) << c.name;
        EXPECT_EQ(report[0], "Total Write Commands : 0");
        EXPECT_EQ(report[3], "  Write Failure Rate : 0.00%");
        // These are the figures' start values, reported unchanged because no command updated them.
        EXPECT_EQ(report[10], "                 Min = 3600000.00 ms");
        EXPECT_EQ(report[11], "             Average = 0.00 ms");
        EXPECT_EQ(report[17], "  Min. Transfer Rate :          99999999.00 KB/s");
        // No command ran, so the Start Date has nothing after its label.
        EXPECT_EQ(report[34], "          Start Date : ");
        EXPECT_FALSE(fs::exists(test::Machine().VolumeFolder('C') / "Test.tmp")) << c.name;
    }
}

TEST(RandomWriteRunner, ARunCappedBeforeItsFirstWriteReachesNoEarlierRunsOutputs) {
    test::InstallMachine(test::DefaultDescription());
    DiskDevice device("");
    test::WriteRunParameters p;
    // The first run is capped at 1 MB of data. Its reply's ProgressPercent is then set to -1, so
    // any later write into that reply would show.
    auto earlier = std::make_unique<test::WriteRunReply>();
    p.Test.dataLimitMB = 1;
    ASSERT_EQ(test::RunRandomWrite(device, p, *earlier), 1) << Dump(earlier->Messages);
    earlier->ProgressPercent = -1.0;

    test::WriteRunReply reply;
    reply.RdtTotals.SeqWriteBytes = 512 * kMiB;
    p.Test.writeLimitMB = 512;
    // The second run is capped before its first write. It must leave the earlier reply's -1 alone
    // and leave its own progress at 0.
    ASSERT_EQ(test::RunRandomWrite(device, p, reply), 1) << Dump(reply.Messages);
    EXPECT_EQ(ReportLines(reply.Messages)[0], "Total Write Commands : 0");
    EXPECT_EQ(earlier->ProgressPercent, -1.0); // the earlier run's block may be gone by now
    EXPECT_EQ(reply.ProgressPercent, 0.0);     // the capped run attached none of its own
}

TEST(RandomWriteRunner, AForgivenFailureIsNotJudgedAgainstTheLimits) {
    // A mismatching read-back ends the run with 14; the shared state 22 forgives it, and a limit that the
    // figures would hit is then never looked at.
    InstallTimedMachine();
    test::Machine().DiskDrive(1).Sectors().AddSilentCorruption({0, 1ull << 40});
    DiskDevice device("");
    test::WriteRunReply reply;
    // With useSharedState set, a shared state of 22 turns the run's 14 into 1.
    reply.SharedState = 22;
    // A line waiting in Pending is appended after the whole report, so it becomes the last
    // message, and Pending is emptied.
    reply.Pending.push_back({"another party's line", clYellow});
    test::WriteRunParameters p;
    p.DevicePath = "\\\\.\\PhysicalDrive1";
    p.TestFilePath = "";
    p.Test.useSharedState = 1;
    // Limits of 4,000,000,000 that no measured rate reaches would fail the run if they were
    // judged. The return of 1 shows they were not.
    p.Test.avgRateLowerLimit = 4000000000u;
    p.MaxRateLowerLimit = 4000000000u;
    EXPECT_EQ(test::RunRandomWrite(device, p, reply), 1) << Dump(reply.Messages);
    ASSERT_GE(reply.Messages.size(), kReportLines + 1);
    EXPECT_EQ(reply.Messages.back().Text, "another party's line");
    // The message before the pending line is the End Date line, so the pending line comes after
    // the complete report.
    EXPECT_EQ(reply.Messages[reply.Messages.size() - 2].Text.rfind("            End Date : ", 0), 0u);
    EXPECT_TRUE(reply.Pending.empty());

    // The same run without the shared state keeps its failure.
    test::WriteRunReply plain;
    p.Test.useSharedState = 0;
    // The run uses a fresh reply with useSharedState off, so the mismatch keeps its result of 14.
    EXPECT_EQ(test::RunRandomWrite(device, p, plain), 14);
}

TEST(RandomWriteRunner, AWriteOnlyRunReportsAndStoresNoReadBack) {
    InstallTimedMachine();
    DiskDevice device("");
    test::WriteRunReply reply;
    test::WriteRunParameters p;
    p.Test.writeOnly = 1;
    p.Test.accumulateRdt = 1;
    ASSERT_EQ(test::RunRandomWrite(device, p, reply), 1) << Dump(reply.Messages);
    std::vector<std::string> report;
    // A write-only report has 20 lines because the read-back section is left out, so only the last
    // 20 messages are taken.
    for (std::size_t i = reply.Messages.size() - 20; i < reply.Messages.size(); ++i) {
        report.push_back(reply.Messages[i].Text);
    }
    EXPECT_EQ(report[0], "Total Write Commands : 1024");
    EXPECT_EQ(report[17], "  Min. Transfer Rate :             51200.00 KB/s");
    EXPECT_EQ(report[18].rfind("          Start Date : ", 0), 0u);
    EXPECT_FALSE(HasLineStarting(reply.Messages, " Total Read Commands"));
    EXPECT_DOUBLE_EQ(reply.RdtTotals.RandomWriteRate, 51200.0);
    EXPECT_EQ(reply.RdtTotals.RandomWriteReadRate, 0.0);
    EXPECT_EQ(reply.RdtTotals.RandomWriteBytes, 512 * kMiB);
    // 1,024 writes take 10.24 s, which is 0.01 s each. 512 KiB / 0.01 s gives the 51200 KB/s
    // above.
    EXPECT_DOUBLE_EQ(reply.RdtTotals.RandomWriteSeconds, 10.24);

    // The accumulated bytes cap the next run at its start.
    reply.Messages.clear();
    p.Test.writeLimitMB = 512;
    ASSERT_EQ(test::RunRandomWrite(device, p, reply), 1);
    EXPECT_TRUE(HasLine(reply.Messages, "Total Write Commands : 0"));
    // The capped run adds nothing to the accumulated bytes.
    EXPECT_EQ(reply.RdtTotals.RandomWriteBytes, 512 * kMiB);
}

TEST(RandomWriteRunner, ThePerCommandLogHasALineForEachWriteAndNoneForTheReadBacks) {
    InstallTimedMachine();
    const fs::path file = test::Machine().VolumeFolder('D') / "write.log";
    // The log already holds a line from an earlier run; that line must be overwritten, not
    // appended to.
    std::ofstream(file) << "an earlier run's line\n";
    DiskDevice device("");
    test::WriteRunReply reply;
    test::WriteRunParameters p;
    p.Test.dataLimitMB = 0;
    p.Test.recordHistory = 1;
    p.Test.useSaveLog = 1;
    p.Test.saveLogPath = "D:\\write.log";
    ASSERT_EQ(test::RunRandomWrite(device, p, reply), 1) << Dump(reply.Messages);
    // 300 commands ran, and each one must have exactly one log line.
    ASSERT_EQ(reply.RandomHistory.size(), 300u);

    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 300u); // the earlier content is gone
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const _ACCESS_STEP& step = reply.RandomHistory[i];
        const std::string head =
            AnsiFormat("%llX , 400 , 400 , ", static_cast<unsigned long long>(step.Offset / 512));
        ASSERT_EQ(lines[i].rfind(head, 0), 0u) << lines[i];
        // The word fill's pairs, then the command's own write time.
        EXPECT_EQ(lines[i].substr(head.size() + 24, 3), " , ") << lines[i];
        // Each line ends with " , " and the 13-character write time of its step: 3 + 13 = 16
        // characters.
        EXPECT_EQ(lines[i].substr(lines[i].size() - 16), " , " + step.WriteTime) << lines[i];
        EXPECT_EQ(lines[i][head.size()], lines[i][head.size() + 3]) << lines[i];
    }
    // The save-log record holds the last command's 1,024 sectors.
    EXPECT_EQ(device.SaveLogRecord.Sectors, 1024u);
}

} // namespace
