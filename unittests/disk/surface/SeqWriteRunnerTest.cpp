// The sequential write runner on the default machine: the test file it creates, writes whole and deletes,
// a file it did not create, and the raw drive, written only inside the range it was given.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "SeqWriteRunnerCall.h"
#include "disk/surface/SectorStamp.h"
#include "support/TestMachine.h"

namespace {

namespace fs = std::filesystem;
using readbench::Dump;
using test::HasLine;
using test::InstallTimedMachine;

// With the default 8,192 KB file and transfers of 3,072 KB, 8192 = 2 × 3072 + 2048. The runner
// therefore makes two whole transfers, at offsets 0 and 3 MiB, and one remainder at 6 MiB.
TEST(SeqWriteRunner, ATestFileIsCreatedWrittenWholeAndDeleted) {
    InstallTimedMachine();
    DiskDevice device("");
    test::SeqWriteRunReply reply;
    test::SeqWriteRunParameters p;
    p.Test.transferKB = 3072; // two transfers of 3 MiB and a remainder of 2 MiB
    p.Test.accumulateRdt = 1;
    ASSERT_EQ(test::RunSeqWrite(device, p, reply), 1) << Dump(reply.Messages);
    EXPECT_TRUE(HasLine(reply.Messages, "Create File : C:\\Test.tmp"));
    // Three history entries, 3,072 + 3,072 + 2,048 KB. The last of them is the remainder, which is
    // also what LastOffset reports.
    ASSERT_EQ(reply.RandomHistory.size(), 3u);
    EXPECT_EQ(reply.RandomHistory[2].Offset, 6u * 1024 * 1024);
    EXPECT_EQ(reply.RandomHistory[2].Length, 2u * 1024 * 1024);
    EXPECT_EQ(reply.LastOffset, 6u * 1024 * 1024);
    // accumulateRdt is set, so RdtTotals sums the bytes of every transfer: 3 + 3 + 2 MiB.
    EXPECT_EQ(reply.RdtTotals.SeqWriteBytes, 8u * 1024 * 1024);
    EXPECT_EQ(reply.ProgressPercent, 100.0);
    // The file is looked up in the volume's host folder after the run, so its absence means the
    // runner removed the file it had created.
    EXPECT_FALSE(fs::exists(test::Machine().VolumeFolder('C') / "Test.tmp"));
}

TEST(SeqWriteRunner, AFileItDidNotCreateIsNeitherWrittenNorDeleted) {
    InstallTimedMachine();
    const fs::path file = test::Machine().VolumeFolder('C') / "Test.tmp";
    const std::string content(4096 + 17, 'x');
    // The file exists before the run at the runner's default path, holding 4,113 bytes of 'x'.
    std::ofstream(file, std::ios::binary) << content;
    DiskDevice device("");
    test::SeqWriteRunReply reply;
    // Result 0 with an empty history means the run ends before any transfer, and the bytes read
    // back afterwards must equal those placed.
    EXPECT_EQ(test::RunSeqWrite(device, test::SeqWriteRunParameters{}, reply), 0);
    EXPECT_TRUE(reply.RandomHistory.empty());
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);
}

TEST(SeqWriteRunner, OnTheRawDriveOnlyTheRangeIsWritten) {
    InstallTimedMachine();
    sim::Drive& drive = test::Machine().DiskDrive(0);
    const std::size_t storedBefore = drive.Sectors().StoredSectors();
    DiskDevice device("");
    test::SeqWriteRunReply reply;
    test::SeqWriteRunParameters p;
    // A path of only spaces makes the runner target the drive itself rather than a file, as the
    // stored-sector and stamp checks below show.
    p.TestFilePath = "  ";
    p.Test.startLba = 900'000;
    p.Test.endLba = 900'999;
    // The range is 1,000 sectors in transfers of 384: two whole transfers and a remainder of 232.
    p.Test.transferSectors = 384;
    p.Test.useLogLba = 1;
    ASSERT_EQ(test::RunSeqWrite(device, p, reply), 1) << Dump(reply.Messages);
    // The count of stored sectors grows by exactly the range's 1,000 sectors, so nothing outside
    // it was written.
    EXPECT_EQ(drive.Sectors().StoredSectors(), storedBefore + 1000);
    std::vector<std::uint8_t> data(1000 * 512);
    drive.Sectors().Read(900'000, data);
    for (std::uint64_t i = 0; i < 1000; ++i) {
        // useLogLba stamps every sector with its own LBA, so sector i of the range must carry
        // 900,000 + i.
        ASSERT_TRUE(SectorStamp::LbaMatches(std::span(data).subspan(i * 512, 512), 900'000 + i)) << i;
    }
}

} // namespace
