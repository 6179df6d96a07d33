// The sequential read runner on the default machine: its target (raw drive or test file on the first
// volume), the labels of its opens, and the test file's life.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "RunnerCall.h"
#include "disk/device/DiskDevice.h"
#include "disk/surface/CommandRunner.h"
#include "support/TestMachine.h"

namespace {

namespace fs = std::filesystem;

// The values a worker thread takes from the drive record and the parameter block; a chunk of 256 KiB.
struct SeqRun {
    // This is the raw path of the first physical drive, which the runner uses when no test file is
    // named.
    std::string devicePath = "\\\\.\\PhysicalDrive0";
    std::string testFilePath;
    // At the run's 256 KiB chunk, a file of 1024 KiB takes four read commands, as the first test
    // checks.
    std::int64_t testFileSizeKB = 1024;
    std::int64_t endLba = 0;
    // When this is false, a file that already exists at the path makes the run return 0 and leaves
    // the file as it was (see the second test).
    bool reuseTestFile = false;

    MessageList messages;
    MessageList pending;
    std::vector<_ACCESS_STEP> seqHistory;
    _RDT_DATA rdt{};
    std::int32_t sharedState = 0;
    std::int32_t sharedCount = 0;
    std::uint64_t currentLba = 0;
    double progress = 0.0;
    std::int32_t currentLoop = 0;
    std::uint8_t previousOut[8] = {};
    std::uint8_t currentOut[8] = {};
    SCSI_ADDRESS address{};
    CRITICAL_SECTION dumpLock{};
    CRITICAL_SECTION sharedLock{};

    SeqRun() {
        InitializeCriticalSection(&dumpLock);
        InitializeCriticalSection(&sharedLock);
    }
    ~SeqRun() {
        DeleteCriticalSection(&dumpLock);
        DeleteCriticalSection(&sharedLock);
    }

    // The 256 is the chunk size in KiB; the literals around it fill the runner's other arguments.
    // The fields above are passed by address, so after the call they hold the run's messages,
    // totals, progress and loop count.
    std::uint8_t Run(DiskDevice& device) {
        return CommandRunner::SeqRead(&device, &dumpLock, &sharedLock, devicePath, "", testFilePath,
                                      testFileSizeKB, &messages, &pending, previousOut, currentOut, 0, 0, 0,
                                      nullptr, nullptr, nullptr, 256, 1, 0, 0, endLba, 0, 0, 0, 0, 0, 0, 0, 0,
                                      0, 0, 0, 0, 0, 1, &rdt, 0, 0, 0, &seqHistory, 0, &address, 0, "", 11, 0,
                                      0, 0.0, 0, 0, 0, 0, 0, &sharedState, &sharedCount, 1.0, 0, 0, 0, 0, 0,
                                      0, &currentLba, &progress, &currentLoop, reuseTestFile);
    }

    // This looks for a line whose text is an exact match.
    bool Has(const std::string& text) const {
        return std::any_of(messages.begin(), messages.end(),
                           [&](const _MESSAGE_REPLY& line) { return line.Text == text; });
    }
    // rfind with a start position of 0 can only match at index 0, so this is a prefix test.
    bool HasStarting(const std::string& start) const {
        return std::any_of(messages.begin(), messages.end(),
                           [&](const _MESSAGE_REPLY& line) { return line.Text.rfind(start, 0) == 0; });
    }
};

// This is where the test machine keeps volume `letter`; a runner path such as C:\Test.tmp refers
// to the file here.
fs::path VolumeFile(char letter, const std::string& name) {
    return test::Machine().VolumeFolder(letter) / name;
}

TEST(SeqReadRunner, ATestFileItCreatesIsReadWholeAndDeleted) {
    DiskDevice device("");
    SeqRun run;
    // The spaces around the name are trimmed, and a bare name is placed on C:, as the "Create
    // File" line shows.
    run.testFilePath = "  Test.tmp ";
    EXPECT_EQ(run.Run(device), 1);
    EXPECT_TRUE(run.Has("Create File : C:\\Test.tmp"));
    EXPECT_TRUE(run.Has("Total Read Commands : 4"));
    EXPECT_EQ(run.rdt.SeqReadBytes, 1024u * 1024);
    // The run created the file, so it deletes it after reading all 1 MiB of it.
    EXPECT_FALSE(fs::exists(VolumeFile('C', "Test.tmp")));
}

TEST(SeqReadRunner, AnExistingFileIsDeletedOnlyWhenTheRunCreatedIt) {
    const fs::path file = VolumeFile('C', "Test.tmp");
    const std::string content(8 * 4096, 'x');
    // A 32 KiB file is made before either run, so neither run created it.
    std::ofstream(file, std::ios::binary) << content;

    DiskDevice device("");
    SeqRun foreign;
    foreign.testFilePath = "Test.tmp";
    // Without reuse, the existing file is refused with 0 and keeps its size.
    EXPECT_EQ(foreign.Run(device), 0);
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::file_size(file), content.size());

    SeqRun reused;
    reused.testFilePath = "C:\\Test.tmp";
    reused.testFileSizeKB = 0; // an existing file keeps its size
    reused.reuseTestFile = true;
    EXPECT_EQ(reused.Run(device), 1);
    // With reuse, the line reads "Open File" rather than "Create File". All 32 KiB are read, and
    // the file's bytes come back unchanged.
    EXPECT_TRUE(reused.Has("Open File : C:\\Test.tmp"));
    EXPECT_EQ(reused.rdt.SeqReadBytes, content.size());
    ASSERT_TRUE(fs::exists(file));
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);
}

// Both read runners on a file they did not create, asked to reuse it: its bytes and its time stay.
TEST(SeqReadRunner, AReusedFileKeepsItsBytesAndTimeThroughBothReadTests) {
    struct Case {
        const char* name;
        std::size_t fileBytes;
        std::int64_t askedKB;
        std::uint8_t result;
        const char* refusal; // the red line's start, or null
    };
    // An asked size of 0 means the whole file. Asking for 512 KiB of a 256 KiB file, or anything
    // of an empty file, is refused with result 0 before any read.
    const Case cases[] = {
        {"its first 4 KB", 256 * 1024, 4, 1, nullptr},
        {"all of it", 256 * 1024, 0, 1, nullptr},
        {"more than it holds", 256 * 1024, 512, 0, "Existing file is smaller than the test size"},
        {"an empty file", 0, 0, 0, "Existing file is empty"},
    };
    const fs::path file = VolumeFile('C', "Test.tmp");
    for (const Case& c : cases) {
        for (const bool sequential : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (sequential ? ", sequential" : ", random"));
            std::string content(c.fileBytes, '\0');
            for (std::size_t i = 0; i < content.size(); ++i) {
                // The value depends on both the position and the 4096-byte block, so a read that
                // rewrote any part of the file would show up in the compare at the end.
                content[i] = static_cast<char>(i * 131 + i / 4096);
            }
            std::ofstream(file, std::ios::binary) << content;
            // The file's time is kept so it can be checked later: a reuse must not touch the file
            // at all.
            const auto written = fs::last_write_time(file);

            DiskDevice device("");
            std::uint8_t result = 0;
            MessageList messages;
            std::uint64_t bytesRead = 0;
            if (sequential) {
                SeqRun run;
                run.testFilePath = "Test.tmp";
                run.testFileSizeKB = c.askedKB;
                run.reuseTestFile = true;
                result = run.Run(device);
                messages = run.messages;
                bytesRead = run.rdt.SeqReadBytes;
            } else {
                test::ReadRunParameters p;
                p.TestFilePath = "Test.tmp";
                p.TestFileSizeKB = c.askedKB;
                p.ReuseTestFile = true;
                // With no time limit, eight commands of one sector each make 8 × 512 bytes, which
                // is the random case's expected total.
                p.Test.timeLimit = 0;
                p.Test.commandCount = 8;
                p.Test.transferSectors = 1;
                p.Test.accumulateRdt = 1;
                test::ReadRunReply reply;
                result = test::RunRadnomRead(device, p, reply);
                messages = reply.Messages;
                bytesRead = reply.RdtTotals.RandomReadBytes;
            }
            EXPECT_EQ(result, c.result);
            if (c.refusal != nullptr) {
                EXPECT_TRUE(test::HasLineStarting(messages, c.refusal));
                EXPECT_EQ(bytesRead, 0u);
            } else if (sequential) {
                // The sequential runner reads the asked size: 4 KB gives 4096 bytes, and 0 gives
                // the file's 262,144 bytes.
                EXPECT_EQ(bytesRead,
                          c.askedKB != 0 ? static_cast<std::uint64_t>(c.askedKB) * 1024 : c.fileBytes);
            } else {
                EXPECT_EQ(bytesRead, 8u * 512);
            }
            ASSERT_TRUE(fs::exists(file));
            std::ifstream in(file, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);
            EXPECT_EQ(fs::last_write_time(file), written);
        }
    }
}

TEST(SeqReadRunner, WithoutATestFileTheRawDriveIsRead) {
    DiskDevice device("");
    SeqRun run;
    // A path of spaces alone counts as no test file.
    run.testFilePath = " ";
    run.endLba = 1023; // 512 KiB: two chunks
    EXPECT_EQ(run.Run(device), 1);
    EXPECT_TRUE(run.Has("Total Read Commands : 2"));
    // The finished raw run leaves its progress value at exactly 100.
    EXPECT_EQ(run.progress, 100.0);
}

TEST(SeqReadRunner, ARawDriveSizedByIdentifyGetsOneBlankLineBeforeTheTest) {
    DiskDevice device("");
    SeqRun run;
    run.endLba = 1023;
    EXPECT_EQ(run.Run(device), 1);
    EXPECT_FALSE(run.HasStarting("Get Disk Total Sectors Fail"));
    const auto blanks = std::count_if(run.messages.begin(), run.messages.end(),
                                      [](const _MESSAGE_REPLY& line) { return line.Text == "  "; });
    EXPECT_EQ(blanks, 1);
}

TEST(SeqReadRunner, ARawDriveWithoutIdentityGetsTheWarningAndItsBlankLine) {
    // Calls for command 0xEC on drive 0 fail with ERROR_IO_DEVICE, so the runner cannot get the
    // drive's size that way and falls back to the size Windows gives.
    test::Machine().DiskDrive(0).AddFault(sim::CommandFault{}.ForCommand(0xEC).FailCall(ERROR_IO_DEVICE));
    DiskDevice device("");
    SeqRun run;
    run.endLba = 1023;
    EXPECT_EQ(run.Run(device), 1);
    const auto warning =
        std::find_if(run.messages.begin(), run.messages.end(), [](const _MESSAGE_REPLY& line) {
            return line.Text == "Get Disk Total Sectors Fail ! Use Windows Disk Size for Access.";
        });
    ASSERT_NE(warning, run.messages.end());
    EXPECT_EQ(warning->Colour, clYellow);
    ASSERT_GE(run.messages.end() - warning, 3);
    // The warning brings its own blank line, so two "  " lines follow it directly.
    EXPECT_EQ((warning + 1)->Text, "  ");
    EXPECT_EQ((warning + 2)->Text, "  "); // the blank line before every test
}

TEST(SeqReadRunner, TheVolumeLookupOpensUnderTheRandomWriteLabelAndTheTargetUnderItsOwn) {
    // Opens of the raw drive path fail with access denied.
    test::FailOpens("\\\\.\\PhysicalDrive0", 4, ERROR_ACCESS_DENIED);
    DiskDevice device("");
    SeqRun lookup;
    lookup.testFilePath = "Test.tmp";
    EXPECT_EQ(lookup.Run(device), 0);
    // Finding the test file's volume opens the drive under the "RandomWrite" label, so the failure
    // is reported there and never under "SeqRead".
    EXPECT_TRUE(lookup.HasStarting("RandomWrite - CreateFile Error Code : "));
    EXPECT_FALSE(lookup.HasStarting("SeqRead - CreateFile Error Code : "));

    // A raw run opens the drive for IDENTIFY, then for the test: the second fails under the test's label.
    test::FailOpens("\\\\.\\PhysicalDrive0", 4, ERROR_ACCESS_DENIED);
    SeqRun raw;
    raw.testFilePath = "X:\\absent\\t.bin";
    // Any result but 1 passes this check; only the label of the failing open is checked below.
    EXPECT_NE(raw.Run(device), 1);
    EXPECT_TRUE(raw.HasStarting("SeqRead - CreateFile Error Code : "));
}

} // namespace
