// Buffer dumps and the power-cycle step; dumps land in folders of the simulated machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "disk/device/DiskDevice.h"
#include "platform/Clock.h"
#include "platform/Framework.h"
#include "support/TestMachine.h"

namespace {

namespace fs = std::filesystem;

// 256 KiB, the size each buffer has after construction, which is also the most a dump can write.
constexpr std::uint32_t k256K = 0x40000;

// Reads a whole file as bytes; a file that cannot be opened yields an empty vector.
std::vector<std::uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Fills the read buffer with i*7 and the write buffer with i*13 (mod 256) so the two dumps differ
// and an offset shows in the bytes. The critical section lives exactly as long as each test.
class SaveBuf : public ::testing::Test {
protected:
    SaveBuf() {
        InitializeCriticalSection(&lock);
        for (std::uint32_t i = 0; i < k256K; ++i) {
            device.ReadBuffer[i] = static_cast<std::uint8_t>(i * 7);
            device.WriteBuffer[i] = static_cast<std::uint8_t>(i * 13);
        }
    }
    ~SaveBuf() override { DeleteCriticalSection(&lock); }

    // The standard dump with the object's (empty) dump settings, as the surface tests call it.
    std::uint8_t Dump(int buffer, std::uint32_t length, bool timeStamp = true) {
        return device.SaveBuf(&lock, &messages, buffer, "", 0, length, false, timeStamp,
                              device.PreferredDumpDirectory, device.DumpDirectory, device.DumpBaseName,
                              false);
    }

    // With empty dump settings, files land in the current drive folder of the simulated machine.
    fs::path Root() const { return test::Machine().CurrentDriveFolder(); }

    CRITICAL_SECTION lock{};
    DiskDevice device{""};
    MessageList messages;
};

// The stamp is taken before the dumps, and the simulated clock does not move between them, so both
// dumps go to one file named for that second, the second appended after the first for 8192 bytes.
// Elapse then moves the clock a second to get a new name, and a dump without a time stamp gets a
// name with none.
TEST_F(SaveBuf, DumpsOfOneSecondAppendToOneFileAndTheNextSecondStartsAnother) {
    const std::string stamp = platform::FormatNow("yyyymmddhhnnss");
    ASSERT_EQ(Dump(0, 4096), 1);
    ASSERT_EQ(Dump(0, 4096), 1);
    const fs::path first = Root() / ("_RBuf_" + stamp + ".bin");
    ASSERT_TRUE(fs::exists(first));
    const auto bytes = ReadAll(first);
    ASSERT_EQ(bytes.size(), 8192u);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 4096, device.ReadBuffer));
    EXPECT_TRUE(std::equal(bytes.begin() + 4096, bytes.end(), device.ReadBuffer));

    platform::Elapse(platform::FromSeconds(1.0));
    const std::string later = platform::FormatNow("yyyymmddhhnnss");
    ASSERT_NE(later, stamp);
    ASSERT_EQ(Dump(1, 512), 1);
    const fs::path second = Root() / ("_WBuf_" + later + ".bin");
    ASSERT_TRUE(fs::exists(second));
    EXPECT_EQ(ReadAll(second), std::vector<std::uint8_t>(device.WriteBuffer, device.WriteBuffer + 512));

    ASSERT_EQ(Dump(1, 16, false), 1);
    EXPECT_EQ(fs::file_size(Root() / "_WBuf.bin"), 16u);
    EXPECT_TRUE(messages.empty());
}

TEST_F(SaveBuf, TheLengthStaysInsideTheBuffer) {
    // A length past the buffer is cut to its 256 KiB.
    ASSERT_EQ(Dump(0, 0x100000, false), 1);
    EXPECT_EQ(fs::file_size(Root() / "_RBuf.bin"), k256K);

    // An offset shortens what is written to the rest of the buffer.
    ASSERT_EQ(device.SaveBuf(&lock, &messages, 1, "", 1000, k256K, true, false, "", "", "", false), 1);
    const auto bytes = ReadAll(Root() / "_WBuf.bin");
    ASSERT_EQ(bytes.size(), k256K - 1000);
    EXPECT_EQ(bytes.front(), device.WriteBuffer[1000]);
    EXPECT_EQ(bytes.back(), device.WriteBuffer[k256K - 1]);

    // With the seventh argument true the file is replaced rather than appended. An offset at the
    // buffer's end, or a negative one, therefore leaves an empty file and still returns 1.
    ASSERT_EQ(
        device.SaveBuf(&lock, &messages, 1, "", static_cast<int>(k256K), 16, true, false, "", "", "", false),
        1);
    EXPECT_EQ(fs::file_size(Root() / "_WBuf.bin"), 0u);
    ASSERT_EQ(device.SaveBuf(&lock, &messages, 1, "", -1, 16, true, false, "", "", "", false), 1);
    EXPECT_EQ(fs::file_size(Root() / "_WBuf.bin"), 0u);
}

TEST_F(SaveBuf, FolderAndFileNameRules) {
    const fs::path volume = test::Machine().VolumeFolder('C');
    fs::create_directories(volume / "Pref");
    struct Case {
        std::string fileName, preferred, defaultDirectory, baseName;
        bool prefix;
        fs::path expected;
    };
    const Case cases[] = {
        // An existing preferred folder wins; the base name becomes a folder below it.
        {"", "C:\\Pref\\", "C:\\", "Run", false, volume / "Pref" / "Run" / "Run_RBuf.bin"},
        // A missing or blank preferred folder falls back to the default one.
        {"", "C:\\Nowhere\\", "C:\\", "Run", false, volume / "Run" / "Run_RBuf.bin"},
        {"", "   ", "C:\\", "Run", false, volume / "Run" / "Run_RBuf.bin"},
        // An explicit name goes into the folder, with the base name in front on request.
        {"mismatch.bin", "", "C:\\", "Run", true, volume / "Run" / "Run_mismatch.bin"},
        {"mismatch.bin", "", "C:\\", "Run", false, volume / "Run" / "mismatch.bin"},
        // A full path is taken as it is, or with the base name in front of its file name.
        {"C:\\Pref\\full.bin", "", "C:\\", "Run", false, volume / "Pref" / "full.bin"},
        {"C:\\Pref\\full.bin", "", "C:\\", "Run", true, volume / "Pref" / "Run_full.bin"},
    };
    // Each case dumps 64 bytes of the read buffer, replacing the file, using the case's folders
    // and names; the expected path shows where the dump must land.
    for (const auto& c : cases) {
        EXPECT_EQ(device.SaveBuf(&lock, &messages, 0, c.fileName, 0, 64, true, false, c.preferred,
                                 c.defaultDirectory, c.baseName, c.prefix),
                  1)
            << c.expected;
        EXPECT_TRUE(fs::exists(c.expected)) << c.expected;
        EXPECT_EQ(fs::file_size(c.expected), 64u) << c.expected;
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(SaveBuf, AFolderThatCannotBeMadeGives70WithoutALine) {
    // The base-name folder is made one level deep only: below a missing folder it cannot be.
    EXPECT_EQ(device.SaveBuf(&lock, &messages, 0, "", 0, 64, false, true, "", "C:\\Missing\\", "Run", false),
              70);
    // The failure shows only in the result 70: no line is logged and no folder is left behind.
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(fs::exists(test::Machine().VolumeFolder('C') / "Missing"));
}

TEST_F(SaveBuf, AFailedWriteIsReportedWithTheBuffersRow) {
    // /dev/full accepts the open but fails every write. The folder "/dev/" and the name "full",
    // with no base name, point the dump at it.
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "needs /dev/full, a device on which every write fails";
    }
    struct Case {
        int buffer;
        std::uint8_t result;
        const char* prefix;
    };
    const Case cases[] = {{1, 71, "DiskDevice-SaveBuf(W Buffer)"}, {0, 72, "DiskDevice-SaveBuf(R Buffer)"}};
    // Each buffer has its own result, 71 for the write buffer and 72 for the read buffer, and two
    // lines carrying the buffer in their prefix. The second line is red, holds LastErrorText, and
    // is also kept in ScratchLine.
    for (const auto& c : cases) {
        messages.clear();
        EXPECT_EQ(
            device.SaveBuf(&lock, &messages, c.buffer, "full", 0, 4096, false, false, "", "/dev/", "", false),
            c.result);
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0].Text,
                  std::string(c.prefix) + " VCL Exception Error : EWriteError - Stream write error");
        EXPECT_EQ(messages[1].Text, std::string(c.prefix) + " Exception Error : " + device.LastErrorText);
        EXPECT_EQ(messages[1].Colour, clRed);
        EXPECT_EQ(device.ScratchLine.Text, messages[1].Text);
    }
}

TEST(PowerOffOn, LeavesOnlyThePortLine) {
    CRITICAL_SECTION lock{};
    InitializeCriticalSection(&lock);
    DiskDevice device("");
    MessageList messages{{"earlier", clRed}, {"lines", clWhite}};
    // PowerOffOn clears the earlier lines, leaves one white line with the port in four hex digits,
    // and returns 1.
    EXPECT_EQ(device.PowerOffOn(&lock, &messages, 0x378, 5), 1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Text, "Printer Port : 0x0378");
    EXPECT_EQ(messages[0].Colour, clWhite);
    DeleteCriticalSection(&lock);
}

} // namespace
