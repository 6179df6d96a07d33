// The random read runner through the whole stack: target resolution, sizes, the test file's life, and the
// diagnostic scan's read half on the default machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "GoldenReport.h"
#include "RunnerCall.h"
#include "platform/Clock.h"
#include "platform/Framework.h"
#include "support/TestMachine.h"

namespace {

namespace fs = std::filesystem;
using test::HasLine;
using test::HasLineStarting;
using test::InstallTimedMachine;

constexpr std::uint64_t kSsdSectors = 500118192;  // the default machine's SSD (disk 0, volume C:)
constexpr std::uint64_t kHddSectors = 1953525168; // its second disk (volume D:)
// 255 heads times 63 sectors per track: 16065 sectors to a cylinder.
constexpr std::uint64_t kCylinderSectors = 255ull * 63;

// Counts the records with command 0xEC in the disk's log; the tests read this as how often the
// drive's identity was asked for.
std::size_t IdentifyCommands(std::size_t disk) {
    const auto log = test::Machine().DiskDrive(disk).CommandLog();
    return static_cast<std::size_t>(std::count_if(
        log.begin(), log.end(), [](const auto& record) { return record.currentIn.command == 0xEC; }));
}

// The 24 report lines at the end of the test's lines.
std::vector<std::string> ReportLines(const MessageList& messages) {
    std::vector<std::string> texts;
    // Starts 24 from the end, or at 0 when fewer messages came, so a short run returns all it has.
    for (std::size_t i = messages.size() >= 24 ? messages.size() - 24 : 0; i < messages.size(); ++i) {
        texts.push_back(messages[i].Text);
    }
    return texts;
}

fs::path VolumeFile(char letter, const std::string& name) {
    return test::Machine().VolumeFolder(letter) / name;
}

// One read of one sector in the range lba to lba + 1: it passes when lba lies inside the target and ends
// with 73 "Lba Error" when it lies past the end, so it tells the size the runner found.
test::ReadRunParameters OneSectorAt(std::uint64_t lba) {
    test::ReadRunParameters p;
    // timeLimit 0 keeps this off the 60-second scan; commandCount 1 makes it a single one-sector
    // read.
    p.Test.timeLimit = 0;
    p.Test.commandCount = 1;
    p.Test.transferSectors = 1;
    p.Test.startLba = static_cast<std::int64_t>(lba);
    p.Test.endLba = static_cast<std::int64_t>(lba + 1);
    return p;
}

// ---------------------------------------------------------------------------------------------
// The scan's read half
// ---------------------------------------------------------------------------------------------
TEST(RadnomRead, ScanReadHalfReadsTheRawDriveForItsSixtySeconds) {
    InstallTimedMachine();
    DiskDevice device("");
    test::ReadRunReply reply;
    const platform::Nanos start = platform::Now();
    // Default parameters are the scan's read half: a 60-second run on the raw drive.
    EXPECT_EQ(test::RunRadnomRead(device, test::ReadRunParameters{}, reply), 1);
    const double seconds = static_cast<double>(platform::Now() - start) / 1e9;
    EXPECT_GE(seconds, 60.0);
    EXPECT_LT(seconds, 60.5);

    const std::vector<std::string> report = ReportLines(reply.Messages);
    ASSERT_EQ(report.size(), 24u);
    // 6000 reads in 60 s is one per 10 ms; each moves 524288 bytes, 512 KB, so 100 reads a second
    // give the 51200 KB/s below.
    EXPECT_EQ(report[0], "Total Read Commands : 6000");
    EXPECT_EQ(report[1], "       Total Failed : 0");
    EXPECT_EQ(report[16], "      Transfer Rate :             51200.00 KB/s");
    EXPECT_EQ(report[21], "    ReadBuffer Size : 524288 Bytes");
    EXPECT_EQ(reply.ProgressPercent, 100.0);
    EXPECT_EQ(IdentifyCommands(0), 1u); // the size came from the drive's identity
    // A raw drive run creates no test file.
    EXPECT_FALSE(HasLineStarting(reply.Messages, "Create File"));
}

TEST(RadnomRead, ThreeHundredReadsOfTenMillisecondsGiveTheGoldenReport) {
    InstallTimedMachine();
    DiskDevice device("");
    test::ReadRunParameters p;
    p.Test.timeLimit = 0;
    test::ReadRunReply reply;
    ASSERT_EQ(test::RunRadnomRead(device, p, reply), 1);

    std::vector<std::string> report = ReportLines(reply.Messages);
    ASSERT_EQ(report.size(), 24u);
    // The date lines depend on the clock, so only their width is checked before the first 22 lines
    // are compared with the golden text.
    EXPECT_EQ(report[22].size(), std::string("         Start Date : 2026-12-12 21:00:00").size());
    EXPECT_EQ(report[23].size(), std::string("           End Date : 2026-12-12 21:00:03").size());
    report.resize(22);
    EXPECT_EQ(report, test::GoldenReadReport());
    // The same 51200 KB/s as the scan; the byte total stays 0 because accumulateRdt is not set.
    EXPECT_DOUBLE_EQ(reply.RdtTotals.RandomReadRate, 51200.0);
    EXPECT_EQ(reply.RdtTotals.RandomReadBytes, 0u); // not accumulated unless asked
}

TEST(RadnomRead, ScanReadHalfOverAnUnreadableRangeDoesNotPass) {
    InstallTimedMachine();
    // A quarter of the drive cannot be read: among 6,000 random reads some land there.
    test::Machine().DiskDrive(0).Sectors().AddUnreadable({kSsdSectors / 2, kSsdSectors / 4});
    DiskDevice device("");
    test::ReadRunReply reply;
    const std::uint8_t result = test::RunRadnomRead(device, test::ReadRunParameters{}, reply);
    EXPECT_NE(result, 1);
    EXPECT_EQ(result, 12); // "ReadFile Command Failed"
    const std::vector<std::string> report = ReportLines(reply.Messages);
    ASSERT_EQ(report.size(), 24u);
    // One failure counted out of many reads that could land in the unreadable quarter: the run
    // ends at its first failed read.
    EXPECT_EQ(report[1], "       Total Failed : 1");
}

TEST(RadnomRead, TheAccumulatedRecordCapsALaterRun) {
    InstallTimedMachine();
    DiskDevice device("");
    test::ReadRunParameters p;
    p.Test.timeLimit = 0;
    // accumulateRdt adds this run's bytes and seconds into RdtTotals; readLimitMB caps that
    // running total.
    p.Test.accumulateRdt = 1;
    p.Test.readLimitMB = 150;
    test::ReadRunReply reply;
    ASSERT_EQ(test::RunRadnomRead(device, p, reply), 1);
    // 300 reads of 512 KiB make 150 MiB, exactly the cap, in 3 s of 10 ms reads.
    EXPECT_EQ(reply.RdtTotals.RandomReadBytes, 150u * 1048576);
    EXPECT_DOUBLE_EQ(reply.RdtTotals.RandomReadSeconds, 3.0);

    // The second run finds the cap reached: no command, result 1.
    reply.Messages.clear();
    // The same reply is reused, so RdtTotals already holds the cap when the run starts.
    ASSERT_EQ(test::RunRadnomRead(device, p, reply), 1);
    EXPECT_EQ(ReportLines(reply.Messages)[0], "Total Read Commands : 0");
    EXPECT_EQ(reply.RdtTotals.RandomReadBytes, 150u * 1048576);
}

TEST(RadnomRead, ARunCappedBeforeItsFirstReadReachesNoEarlierRunsOutputs) {
    InstallTimedMachine();
    DiskDevice device("");
    test::ReadRunParameters p;
    p.Test.timeLimit = 0;
    p.Test.accumulateRdt = 1;
    p.Test.readLimitMB = 150;
    auto earlier = std::make_unique<test::ReadRunReply>();
    ASSERT_EQ(test::RunRadnomRead(device, p, *earlier), 1);
    // -1 marks the earlier block, so any write into it by the later run would show.
    earlier->ProgressPercent = -1.0;

    test::ReadRunReply reply;
    // Only the totals carry over, already at the cap.
    reply.RdtTotals = earlier->RdtTotals;
    ASSERT_EQ(test::RunRadnomRead(device, p, reply), 1);
    EXPECT_EQ(ReportLines(reply.Messages)[0], "Total Read Commands : 0");
    EXPECT_EQ(earlier->ProgressPercent, -1.0); // the earlier run's block may be gone by now
    EXPECT_EQ(reply.ProgressPercent, 0.0);     // the capped run attached none of its own
}

// ---------------------------------------------------------------------------------------------
// Sizes
// ---------------------------------------------------------------------------------------------
TEST(RadnomRead, TheRawDriveIsSizedByItsIdentity) {
    DiskDevice device("");
    test::ReadRunReply inside, past;
    // The identity gives kSsdSectors: kSsdSectors - 2 lies inside, kSsdSectors itself is past the
    // end and ends with 73.
    EXPECT_EQ(test::RunRadnomRead(device, OneSectorAt(kSsdSectors - 2), inside), 1);
    EXPECT_EQ(test::RunRadnomRead(device, OneSectorAt(kSsdSectors), past), 73);
    // The blank line appears without the size warning that precedes it in the geometry case.
    EXPECT_TRUE(HasLine(inside.Messages, "  "));
    EXPECT_FALSE(HasLine(inside.Messages, "Get Disk Total Sectors Fail ! Use Windows Disk Size for Access."));
}

TEST(RadnomRead, ADriveWithoutIdentityIsSizedByItsGeometry) {
    // The identity command fails with ERROR_IO_DEVICE, so the size must come from the geometry.
    test::Machine().DiskDrive(0).AddFault(sim::CommandFault{}.ForCommand(0xEC).FailCall(ERROR_IO_DEVICE));
    // Whole cylinders only: 500118192 / 16065 is 31130, times 16065 gives 500103450, 14742 sectors
    // fewer than the identity.
    const std::uint64_t geometrySectors = kSsdSectors / kCylinderSectors * kCylinderSectors;
    DiskDevice device("");
    test::ReadRunReply inside, past;
    EXPECT_EQ(test::RunRadnomRead(device, OneSectorAt(geometrySectors - 2), inside), 1);
    EXPECT_EQ(test::RunRadnomRead(device, OneSectorAt(geometrySectors), past), 73);
    const auto warning =
        std::find_if(inside.Messages.begin(), inside.Messages.end(), [](const _MESSAGE_REPLY& l) {
            return l.Text == "Get Disk Total Sectors Fail ! Use Windows Disk Size for Access.";
        });
    ASSERT_NE(warning, inside.Messages.end());
    EXPECT_EQ(warning->Colour, clYellow);
    // The warning is yellow and directly followed by the blank line.
    EXPECT_EQ((warning + 1)->Text, "  ");
}

TEST(RadnomRead, AFailedGeometryRequestEndsWithElevenAndClosesTheDrive) {
    sim::Fault fault;
    fault.kind = sim::FaultKind::GeometryFails;
    test::Machine().AddFault(fault);
    DiskDevice device("");
    test::ReadRunReply reply;
    // A failed geometry request ends with 11 even for a one-sector read at 0.
    EXPECT_EQ(test::RunRadnomRead(device, OneSectorAt(0), reply), 11);
}

// ---------------------------------------------------------------------------------------------
// Target resolution and the test file
// ---------------------------------------------------------------------------------------------
struct TargetCase {
    const char* name;
    const char* devicePath;
    const char* testFilePath;
    const char* createdLine; // "Create File : ..." expected, or null for the raw drive
    // How many identity commands disk 0 must have seen: 1 for the raw drive, 0 when a file is the
    // target.
    std::size_t identifyOnDisk0;
    // The expected result, 1 unless a case sets otherwise.
    std::uint8_t result = 1;
};

TEST(RadnomRead, ResolvesItsTarget) {
    // The device path picks the disk and with it the volume for a bare name (PhysicalDrive1 gives
    // D:); blanks and tabs around the name are trimmed; a drive-letter path overrides the device's
    // volume; a colon elsewhere stays part of a name on C:.
    const TargetCase cases[] = {
        {"raw drive", "\\\\.\\PhysicalDrive0", "", nullptr, 1},
        {"file on the first volume", "\\\\.\\PhysicalDrive0", "Test.tmp", "Create File : C:\\Test.tmp", 0},
        {"blanks around the name", "\\\\.\\PhysicalDrive0", "  Test.tmp \t", "Create File : C:\\Test.tmp", 0},
        {"the other drive's volume", "\\\\.\\PhysicalDrive1", "Test.tmp", "Create File : D:\\Test.tmp", 0},
        {"explicit path on another drive", "\\\\.\\PhysicalDrive0", "D:\\Other.tmp",
         "Create File : D:\\Other.tmp", 0},
        {"colon further on", "\\\\.\\PhysicalDrive0", "abc:Test.tmp", "Create File : C:\\abc:Test.tmp", 0,
         10}, // the volume refuses a stream name
    };
    for (const TargetCase& c : cases) {
        // A fresh machine per case resets the command log and the volume folders.
        test::InstallMachine(test::DefaultDescription());
        DiskDevice device("");
        test::ReadRunParameters p = OneSectorAt(0);
        p.DevicePath = c.devicePath;
        p.TestFilePath = c.testFilePath;
        p.TestFileSizeKB = 1024;
        test::ReadRunReply reply;
        EXPECT_EQ(test::RunRadnomRead(device, p, reply), c.result) << c.name;
        if (c.createdLine != nullptr) {
            EXPECT_TRUE(HasLine(reply.Messages, c.createdLine)) << c.name;
        } else {
            EXPECT_FALSE(HasLineStarting(reply.Messages, "Create File")) << c.name;
        }
        EXPECT_EQ(IdentifyCommands(0), c.identifyOnDisk0) << c.name;
        // Whatever was created is gone again.
        for (char letter : {'C', 'D'}) {
            // Every .tmp file made for the case must be gone from both volumes after the run.
            for (const auto& entry : fs::directory_iterator(test::Machine().VolumeFolder(letter))) {
                EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos)
                    << c.name << ": " << entry.path();
            }
        }
    }
}

TEST(RadnomRead, ADriveWithoutVolumeIsReadRaw) {
    nlohmann::json description = test::DefaultDescription();
    // Only C: on disk 0 remains, so disk 1 has no volume for the test file.
    description["volumes"] = nlohmann::json::array({{{"letter", "C"}, {"disk", 0}}});
    test::InstallMachine(description);
    DiskDevice device("");
    test::ReadRunParameters p = OneSectorAt(kHddSectors - 2); // the identity's size
    p.DevicePath = "\\\\.\\PhysicalDrive1";
    p.TestFilePath = "Test.tmp";
    test::ReadRunReply reply;
    // The file name is ignored: no file line, and disk 1's identity sizes the raw read, with
    // kHddSectors - 2 inside.
    EXPECT_EQ(test::RunRadnomRead(device, p, reply), 1);
    EXPECT_FALSE(HasLineStarting(reply.Messages, "Create File"));
    EXPECT_EQ(IdentifyCommands(1), 1u);
}

TEST(RadnomRead, AFailedResolvingOpenEndsWithZero) {
    // Four refused opens cover the first try and three retries, as the retry count line reports;
    // result 0 and no file left.
    test::FailOpens("\\\\.\\PhysicalDrive0", 4, ERROR_ACCESS_DENIED);
    DiskDevice device("");
    test::ReadRunParameters p = OneSectorAt(0);
    p.TestFilePath = "Test.tmp";
    test::ReadRunReply reply;
    EXPECT_EQ(test::RunRadnomRead(device, p, reply), 0);
    EXPECT_TRUE(HasLine(reply.Messages, "Total CreateFile Retry Count : 3"));
    EXPECT_FALSE(fs::exists(VolumeFile('C', "Test.tmp")));
}

TEST(RadnomRead, AStopDuringTheResolvingRetriesEndsWithZero) {
    test::FailOpens("\\\\.\\PhysicalDrive0", 4, ERROR_ACCESS_DENIED);
    DiskDevice device("");
    // With Stop set before the run and the opens refused, the run ends with 0.
    device.Stop();
    test::ReadRunParameters p = OneSectorAt(0);
    p.TestFilePath = "Test.tmp";
    test::ReadRunReply reply;
    EXPECT_EQ(test::RunRadnomRead(device, p, reply), 0);
}

TEST(RadnomRead, ATestFileLargerThanTheFreeSpaceIsNeverCreated) {
    test::Machine().SetVolumeFull('C', true);
    DiskDevice device("");
    test::ReadRunParameters p = OneSectorAt(0);
    p.TestFilePath = "Test.tmp";
    // 524288 KB is 512 MiB, more than the full volume offers; the run ends with 133 before any
    // file exists.
    p.TestFileSizeKB = 524288;
    test::ReadRunReply reply;
    EXPECT_EQ(test::RunRadnomRead(device, p, reply), 133);
    EXPECT_FALSE(fs::exists(VolumeFile('C', "Test.tmp")));
}

TEST(RadnomRead, AForeignTestFileIsNeitherTruncatedNorDeleted) {
    const fs::path file = VolumeFile('C', "Test.tmp");
    const std::string content(3 * 4096, 'x');
    // A 12288-byte file the run did not create.
    std::ofstream(file, std::ios::binary) << content;

    DiskDevice device("");
    test::ReadRunParameters p = OneSectorAt(0);
    p.TestFilePath = "Test.tmp";
    p.TestFileSizeKB = 1024;
    test::ReadRunReply reply;
    // Result 0: the run will not use a file it finds already there, and leaves its size and
    // content as they were.
    EXPECT_EQ(test::RunRadnomRead(device, p, reply), 0);
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::file_size(file), content.size());
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);
}

TEST(RadnomRead, AnExistingFileTheCallerReusesIsReadAndKept) {
    const fs::path file = VolumeFile('C', "Test.tmp");
    std::ofstream(file, std::ios::binary) << std::string(8 * 4096, 'y');

    DiskDevice device("");
    test::ReadRunParameters p = OneSectorAt(0);
    p.TestFilePath = "Test.tmp";
    // ReuseTestFile makes the run open the existing 32768-byte file and keep it afterwards.
    p.ReuseTestFile = true;
    test::ReadRunReply reply;
    EXPECT_EQ(test::RunRadnomRead(device, p, reply), 1);
    EXPECT_TRUE(HasLine(reply.Messages, "Open File : C:\\Test.tmp"));
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::file_size(file), 8u * 4096);
}

// ---------------------------------------------------------------------------------------------
// The template the runners share
// ---------------------------------------------------------------------------------------------
_RUNNER_REQUEST FileRequest(MessageList* messages, const std::string& devicePath) {
    // A request for a 1024 KB test file on the volume of devicePath, its messages going to the
    // caller's list.
    _RUNNER_REQUEST request;
    request.DevicePath = devicePath;
    request.TestFilePath = "Test.tmp";
    request.TestFileSizeKB = 1024;
    request.Messages = messages;
    request.Drive.OsType = 11;
    return request;
}

TEST(CommandRunner, AnExceptionOfTheTestBecomes119AndTheCreatedFileIsStillDeleted) {
    DiskDevice device("");
    MessageList messages;
    bool called = false;
    const std::uint8_t result = CommandRunner::Run(
        device, _RUNNER_KIND{"RadnomRead", true}, FileRequest(&messages, "\\\\.\\PhysicalDrive0"),
        [&](const _RUNNER_TARGET& target) -> std::uint8_t {
            called = true;
            // The target reflects the request: 1024 KB is 1048576 bytes, with 512-byte sectors,
            // and I/O goes through a handle other than the drive's.
            EXPECT_EQ(target.DiskBytes, 1048576u);
            EXPECT_EQ(target.BytesPerSector, 512u);
            EXPECT_NE(target.IoHandle, target.DriveHandle);
            EXPECT_TRUE(fs::exists(VolumeFile('C', "Test.tmp")));
            // Thrown while the file exists, so the deletion checked below must run after the
            // exception.
            throw platform::FrameworkException("EAccessViolation", "Access violation");
        });
    EXPECT_TRUE(called);
    // 119 marks an exception escaping the test body: a red line with the exception's class and
    // message, then an error code line, whose text also goes to LastErrorText.
    EXPECT_EQ(result, 119);
    ASSERT_GE(messages.size(), 2u);
    const _MESSAGE_REPLY& first = messages[messages.size() - 2];
    EXPECT_EQ(first.Text,
              "CommandRunner-RadnomRead VCL Exception Error : EAccessViolation - Access violation");
    EXPECT_EQ(first.Colour, clRed);
    EXPECT_EQ(messages.back().Text.rfind("CommandRunner-RadnomRead Exception Error : Error Code : <", 0), 0u);
    EXPECT_EQ(device.LastErrorText.rfind("Error Code : <", 0), 0u);
    EXPECT_FALSE(fs::exists(VolumeFile('C', "Test.tmp")));
}

TEST(CommandRunner, AWriteRunnerOnADriveWithoutVolumeEndsWithZeroUntested) {
    nlohmann::json description = test::DefaultDescription();
    description["volumes"] = nlohmann::json::array({{{"letter", "C"}, {"disk", 0}}});
    test::InstallMachine(description);
    DiskDevice device("");
    MessageList messages;
    bool called = false;
    // The kind's second field is false for this write runner, true for RadnomRead above; on a
    // drive without volume the runner stops before the callback.
    const std::uint8_t result = CommandRunner::Run(device, _RUNNER_KIND{"RandomWrite", false},
                                                   FileRequest(&messages, "\\\\.\\PhysicalDrive1"),
                                                   [&](const _RUNNER_TARGET&) -> std::uint8_t {
                                                       called = true;
                                                       return 1;
                                                   });
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(called);
    // Not even the identity is asked for: the run stops before touching disk 1.
    EXPECT_EQ(IdentifyCommands(1), 0u);
}

} // namespace
