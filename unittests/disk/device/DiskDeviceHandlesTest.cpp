// Device handles, geometry, free space and the test file, through the layer and the simulated machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "disk/device/DiskDevice.h"
#include "platform/Clock.h"
#include "support/ScopedHandle.h"
#include "support/TestMachine.h"

namespace {

namespace fs = std::filesystem;

// 255 × 63 sectors of 512 bytes make 8,225,280 bytes per cylinder; the capacity cases multiply a
// cylinder count by it and divide by the sector size to get a drive length in sectors.
constexpr std::uint64_t kCylinderBytes = 255ull * 63 * 512; // the geometry the machine reports

// Collects each message's Text in order, so a whole list of lines is compared in one EXPECT_EQ and
// a mismatch prints both lists.
std::vector<std::string> Texts(const MessageList& messages) {
    std::vector<std::string> texts;
    for (const auto& line : messages) {
        texts.push_back(line.Text);
    }
    return texts;
}

// Collects each Colour in the same order as Texts; keeping the two apart tells whether the wording
// or the colour differs.
std::vector<std::int32_t> Colours(const MessageList& messages) {
    std::vector<std::int32_t> colours;
    for (const auto& line : messages) {
        colours.push_back(line.Colour);
    }
    return colours;
}

double SecondsSince(platform::Nanos start) {
    return static_cast<double>(platform::Now() - start) / 1e9;
}

// Builds the expected line for a failed open: the caller's label, the fixed CreateFile text, then
// SystemErrorText of the code, e.g. the label "Identify" followed by the text for
// ERROR_FILE_NOT_FOUND.
std::string ErrorLine(const std::string& label, DWORD error) {
    return label + " - CreateFile Error Code : " + SystemErrorText(error);
}

// ---------------------------------------------------------------------------------------------
// OpenDevice
// ---------------------------------------------------------------------------------------------
TEST(OpenDevice, WithoutRetriesAMissingDeviceFailsAtOnce) {
    DiskDevice device("");
    MessageList messages;
    HANDLE handle = nullptr;
    const platform::Nanos start = platform::Now();
    // With zero retries the single failed open returns 10, and the handle, which started as
    // nullptr, is overwritten with INVALID_HANDLE_VALUE.
    EXPECT_EQ(device.OpenDevice(&messages, handle, "\\\\.\\PhysicalDrive9", 0, "Identify"), 10);
    EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
    // No retry means no wait: the clock reads the same as before the call.
    EXPECT_EQ(SecondsSince(start), 0.0);
    // Even without retries the retry header and a count of 0 are written, so the lines keep the
    // shape of a retrying run.
    const std::vector<std::string> expected = {
        "Device Path : \\\\.\\PhysicalDrive9",
        ErrorLine("Identify", ERROR_FILE_NOT_FOUND),
        "Starting Retry ...",
        "Total CreateFile Retry Count : 0",
    };
    EXPECT_EQ(Texts(messages), expected);
    // The closing count line is red here, where every try failed; in the successful run below it
    // is yellow.
    EXPECT_EQ(Colours(messages), (std::vector<std::int32_t>{clRed, clRed, clYellow, clRed}));
}

TEST(OpenDevice, RetriesThreeSecondsApartUntilTheDeviceOpens) {
    const std::string path = "\\\\.\\PhysicalDrive0";
    // The first three opens of this path fail with ERROR_ACCESS_DENIED: the first try and retries
    // 1 and 2 fail, and retry 3 opens the device.
    test::FailOpens(path, 3, ERROR_ACCESS_DENIED);
    DiskDevice device("");
    MessageList messages;
    HANDLE handle = INVALID_HANDLE_VALUE;
    const platform::Nanos start = platform::Now();
    // A result of 1 after opening on the last allowed retry; the ScopedHandle closes the handle
    // when the test ends.
    ASSERT_EQ(device.OpenDevice(&messages, handle, path, 3, "RandomRead"), 1);
    test::ScopedHandle opened(handle);
    EXPECT_TRUE(opened.Valid());
    // Three waits of 3 seconds, one before each retry, put 9 seconds on the clock.
    EXPECT_NEAR(SecondsSince(start), 9.0, 0.01);

    const std::string error = ErrorLine("RandomRead", ERROR_ACCESS_DENIED);
    const std::vector<std::string> expected = {
        "Device Path : " + path, error,
        "Starting Retry ...",           //
        "Retry [1] .. ",         error, //
        "Retry [2] .. ",         error, //
        "Retry [3] .. ",         "Total CreateFile Retry Count : 3",
    };
    EXPECT_EQ(Texts(messages), expected);
    // Each "Retry [n]" line is yellow and each error line red; the final count is yellow, which
    // tells this success from the red count of a run that gave up.
    EXPECT_EQ(Colours(messages), (std::vector<std::int32_t>{clRed, clRed, clYellow, clYellow, clRed, clYellow,
                                                            clRed, clYellow, clYellow}));
}

TEST(OpenDevice, AStopRequestTakesEffectWhenTheRunningWaitEnds) {
    const std::string path = "\\\\.\\PhysicalDrive0";
    // A count of -1 keeps every open of this path failing for the whole test, as the second call
    // below still fails.
    test::FailOpens(path, -1, ERROR_ACCESS_DENIED);
    DiskDevice device("");
    // The stop arrives while the wait processes this thread's messages, as from a button.
    platform::InstallPumpHook([&] { device.Stop(); });
    MessageList messages;
    HANDLE handle = INVALID_HANDLE_VALUE;
    const platform::Nanos start = platform::Now();
    // The hook calls Stop during the first 3-second wait; that wait still runs to its end, then
    // OpenDevice returns 2 without another try.
    const std::uint8_t result = device.OpenDevice(&messages, handle, path, 3, "RandomRead");
    // The hook is removed before the second call, so only StopRequested carries the stop into it.
    platform::RemovePumpHook();
    EXPECT_EQ(result, 2);
    EXPECT_NEAR(SecondsSince(start), 3.0, 0.01);
    EXPECT_EQ(device.StopRequested, 1);
    // Only the first error and the retry header appear: no "Retry [1]" line and no count line
    // follow the stop.
    const std::vector<std::string> expected = {
        "Device Path : " + path, ErrorLine("RandomRead", ERROR_ACCESS_DENIED), "Starting Retry ..."};
    EXPECT_EQ(Texts(messages), expected);

    // Stopped already: the next failing open gives up after its first try, reporting the tries made.
    messages.clear();
    EXPECT_EQ(device.OpenDevice(&messages, handle, path, 3, "RandomRead"), 2);
    // The clock has not moved past the first wait's 3 seconds, so a stop already requested skips
    // the wait entirely.
    EXPECT_NEAR(SecondsSince(start), 3.0, 0.01);
}

// ---------------------------------------------------------------------------------------------
// OpenTestFile
// ---------------------------------------------------------------------------------------------
class OpenTestFile : public ::testing::Test {
protected:
    // Maps a name on the simulated C: volume to the host file that backs it, so a test can check
    // existence, size and write time directly.
    fs::path HostPath(const std::string& name) const { return test::Machine().VolumeFolder('C') / name; }

    // size goes in as kilobytes and comes back in bytes when a file is opened (1024 becomes
    // 1,048,576); retries are 3 and the label "RandomWrite" starts any failure line.
    std::uint8_t Open(const std::string& path, std::uint64_t& size, bool reuse, bool* created) {
        HANDLE handle = INVALID_HANDLE_VALUE;
        const std::uint8_t result =
            device.OpenTestFile(&messages, handle, path, size, false, 3, "RandomWrite", reuse, created);
        // Whatever handle comes back, valid or not, replaces the previous ScopedHandle, closing
        // the earlier one; tests check Valid() to see whether the open succeeded.
        opened = std::make_unique<test::ScopedHandle>(handle);
        return result;
    }

    DiskDevice device{""};
    MessageList messages;
    std::unique_ptr<test::ScopedHandle> opened;
};

TEST_F(OpenTestFile, APathWithoutADriveLetterIsRefusedWithoutALine) {
    // None of these starts with a letter followed by ":\"; each is refused with 0 before any line
    // is written, and size stays as given.
    for (const char* path : {"Test.tmp", ":\\Test.tmp", " C\\:Test.tmp"}) {
        std::uint64_t size = 1024;
        EXPECT_EQ(Open(path, size, false, nullptr), 0) << path;
        EXPECT_TRUE(messages.empty()) << path;
        EXPECT_EQ(size, 1024u);
    }
}

TEST_F(OpenTestFile, ANewFileOnAVolumeWithTooLittleRoomIsNotCreated) {
    auto description = test::DefaultDescription();
    // 500,118,192 sectors of 512 bytes are 256,060,514,304 bytes; less 1 MiB that is
    // 256,059,465,728 bytes, of which all but 100,000,000 are marked used.
    const std::uint64_t volumeBytes = 500118192ull * 512 - 1048576;
    description["volumes"][0]["used_bytes"] = volumeBytes - 100'000'000;
    test::InstallMachine(description);

    // 524,288 KB is 536,870,912 bytes, far above the 99,999,744 bytes free, so the file must not
    // be created.
    std::uint64_t size = 524288; // 512 MiB
    bool created = true;
    // Result 133, and created is set to false although it came in true, so the caller sees nothing
    // was made.
    EXPECT_EQ(Open("C:\\Test.tmp", size, false, &created), 133);
    EXPECT_FALSE(created);
    EXPECT_FALSE(opened->Valid());
    // The refusal comes before anything reaches the host: no file appears.
    EXPECT_FALSE(fs::exists(HostPath("Test.tmp")));
    // The modelled contents take whole sectors: 100,000,000 bytes are left in 195,312 of them.
    const std::vector<std::string> expected = {
        "Disk C:\\ free size = 99999744 (Bytes) : 95 (Mb)",
        "File do not exist ! ",
        "Create File : C:\\Test.tmp",
        "Disk size is not enough !",
    };
    EXPECT_EQ(Texts(messages), expected);
    EXPECT_EQ(Colours(messages), (std::vector<std::int32_t>{clRed, clAqua, clAqua, clRed}));
}

TEST_F(OpenTestFile, ANewFileIsCreatedAndSized) {
    std::uint64_t size = 1024;
    bool created = false;
    // A new file is created and sized to the 1024 KB asked; created turns true and size comes back
    // as 1,048,576 bytes.
    ASSERT_EQ(Open("C:\\Test.tmp", size, false, &created), 1);
    EXPECT_TRUE(created);
    EXPECT_TRUE(opened->Valid());
    EXPECT_EQ(size, 1048576u);
    // Closing first lets the host see the file's final length.
    opened->Close();
    EXPECT_EQ(fs::file_size(HostPath("Test.tmp")), 1048576u);
    // The first line is the free-size report as in the test above; the size line counts 1,048,576
    // bytes as 2048 sectors of 512, again in hex as 0x800.
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[1].Text, "File do not exist ! ");
    EXPECT_EQ(messages[2].Text, "Create File : C:\\Test.tmp");
    EXPECT_EQ(messages[3].Text, "File Size = 1048576 (Bytes) : 1 (Mb) : 2048 (Sectors) : 0x800 (Sectors)");
    EXPECT_EQ(messages[3].Colour, clAqua);
}

TEST_F(OpenTestFile, AnExistingFileIsLeftAloneUnlessItsReuseIsAsked) {
    {
        // A 20-byte file the test did not create stands for data that must survive the call.
        std::ofstream existing(HostPath("Notes.txt"), std::ios::binary);
        existing << "the user's own notes";
    }
    std::uint64_t size = 1024;
    bool created = true;
    // Without reuse an existing file gives 0, no handle and size unchanged, and its 20 bytes stay
    // as they were.
    EXPECT_EQ(Open("C:\\Notes.txt", size, false, &created), 0);
    EXPECT_FALSE(created);
    EXPECT_FALSE(opened->Valid());
    EXPECT_EQ(size, 1024u);
    EXPECT_EQ(fs::file_size(HostPath("Notes.txt")), 20u);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[1].Text, "File exist ! ");
    // The third line is red; only its colour is checked.
    EXPECT_EQ(messages[2].Colour, clRed);
}

TEST_F(OpenTestFile, AReusedFileIsReadAsItStands) {
    // One row per reused-file case: the file's length, the size asked in kilobytes, the expected
    // result and the value size holds after the call.
    struct Case {
        const char* name;
        std::size_t fileBytes;
        std::uint64_t askedKB;
        std::uint8_t result;
        std::uint64_t size;   // the bytes the test reads
        const char* lastLine; // after "Open File : ..."; null: none
        std::int32_t lastColour = clAqua;
    };
    // Traced: 1024 KB of a 1 MiB file reads it all with no size line; 0 takes the file's own size;
    // 4 reads its first 4096 bytes; 2048 KB is 2,097,152 bytes, more than the file, so 0 comes
    // back and size stays 2048; an empty file is refused whatever size is asked.
    const Case cases[] = {
        {"the size asked", 1048576, 1024, 1, 1048576, nullptr},
        {"its own size", 1048576, 0, 1, 1048576,
         "File Size = 1048576 (Bytes) : 1 (Mb) : 2048 (Sectors) : 0x800 (Sectors)"},
        {"its first bytes", 1048576, 4, 1, 4096,
         "File Size = 4096 (Bytes) : 0 (Mb) : 8 (Sectors) : 0x8 (Sectors)"},
        {"more than it holds", 1048576, 2048, 0, 2048,
         "Existing file is smaller than the test size of 2097152 (Bytes), it is not resized : C:\\Test.tmp",
         clRed},
        {"an empty file", 0, 0, 0, 0, "Existing file is empty, it is not resized : C:\\Test.tmp", clRed},
        {"an empty file with a size", 0, 4, 0, 4, "Existing file is empty, it is not resized : C:\\Test.tmp",
         clRed},
    };
    for (const Case& c : cases) {
        const fs::path file = HostPath("Test.tmp");
        const std::string content(c.fileBytes, 'x');
        // Rewrites the file for each case, so the content and write time checked at the end belong
        // to this case.
        std::ofstream(file, std::ios::binary) << content;
        // Kept to show at the end that opening for reuse never wrote to the file, even when it
        // succeeded.
        const auto written = fs::last_write_time(file);
        messages.clear();

        std::uint64_t size = c.askedKB;
        bool created = true;
        // created stays false in every reuse case, even when the file is opened.
        EXPECT_EQ(Open("C:\\Test.tmp", size, true, &created), c.result) << c.name;
        EXPECT_FALSE(created) << c.name;
        // A handle comes back only when the result is 1.
        EXPECT_EQ(opened->Valid(), c.result == 1) << c.name;
        EXPECT_EQ(size, c.size) << c.name;
        const std::vector<std::string> lines = Texts(messages);
        ASSERT_EQ(lines.size(), c.lastLine != nullptr ? 4u : 3u) << c.name;
        EXPECT_EQ(lines[1], "File exist ! ") << c.name;
        EXPECT_EQ(lines[2], "Open File : C:\\Test.tmp") << c.name;
        if (c.lastLine != nullptr) {
            EXPECT_EQ(lines[3], c.lastLine) << c.name;
            EXPECT_EQ(messages[3].Colour, c.lastColour) << c.name;
        }
        // Closes the handle before the host reads the file back.
        opened.reset();
        std::ifstream in(file, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content) << c.name;
        EXPECT_EQ(fs::last_write_time(file), written) << c.name;
    }
}

TEST_F(OpenTestFile, AFailedFreeSpaceQueryFailsWithARedLine) {
    std::uint64_t size = 1024;
    // Q: has no volume on the default machine, as the free-space test also shows, so the
    // free-space query fails before any file step.
    EXPECT_EQ(Open("Q:\\Test.tmp", size, false, nullptr), 0);
    ASSERT_EQ(messages.size(), 1u);
    // rfind at position 0 tests a prefix: the error text after "<" is not fixed, so only the start
    // is compared.
    EXPECT_EQ(messages[0].Text.rfind("RandomWrite - GetDiskFreeSpaceEx Error Code : Error Code : <", 0), 0u);
    EXPECT_EQ(messages[0].Colour, clRed);
}

// ---------------------------------------------------------------------------------------------
// Geometry and capacity class
// ---------------------------------------------------------------------------------------------
// A drive of 4096-byte sectors gets the class of its 512-byte twin of the same length, whose whole
// cylinders hold up to a cylinder of its own more.
TEST(CapacityClass, NominalDecimalGigabytesOfTheGeometry) {
    // A class of -1 means the length matches no class. Traced: 15,562 cylinders are
    // 128,001,807,360 bytes, or 31,250,441 whole 4096-byte sectors, whose 512-byte twin of
    // 250,003,528 sectors holds only 15,561 whole cylinders; one more 4096-byte sector makes the
    // twin 250,003,536 sectors, enough for 15,562 (250,003,530).
    struct Case {
        std::uint32_t sectorBytes;
        std::uint64_t sectors;
        int capacityClass;
    };
    // Traced for 250,069,680 / 8 = 31,258,710 sectors of 4096: its own 1945 whole cylinders hold
    // 127,985,356,800 bytes, under 128 GB, but its twin of 250,069,680 sectors of 512 holds 15,566
    // cylinders, 128,034,708,480 bytes, so the class is 128.
    const Case cases[] = {
        {512, 500118192, 256},                    // 256,060,514,304 bytes
        {512, 468862128, -1},                     // 240,057,409,536 bytes: no such class
        {512, 250069680, 128},                    // 128,035,676,160 bytes
        {512, 15562 * kCylinderBytes / 512, 128}, // the first cylinder at or above 128 GB
        {512, 15561 * kCylinderBytes / 512, -1},  // just below it
        {512, 1000215216, 512},                   // 512,110,190,592 bytes
        {4096, 500118192 / 8, 256},               // the twins of the same lengths
        {4096, 468862128 / 8, -1},
        {4096, 250069680 / 8, 128},                     // its own whole cylinders: 127,985,356,800 bytes
        {4096, 15562 * kCylinderBytes / 4096 + 1, 128}, // its twin's first cylinder at or above 128 GB
        {4096, 15562 * kCylinderBytes / 4096, -1},      // a twin just below it
        {4096, 1000215216 / 8, 512},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.sectorBytes) + " " + std::to_string(c.sectors));
        auto description = test::DefaultDescription();
        // The drive's sector size and length are set in the machine description before the machine
        // is installed.
        description["disks"][0]["drive"]["logical_sector_bytes"] = c.sectorBytes;
        description["disks"][0]["drive"]["capacity_sectors"] = c.sectors;
        description["volumes"][0].erase("used_bytes");
        test::InstallMachine(description);
        DiskDevice device("");
        DISK_GEOMETRY geometry{};
        // Starts at 99 so the test sees the value is written.
        int capacityClass = 99;
        EXPECT_EQ(device.GetCapacityClass("\\\\.\\PhysicalDrive0", geometry, capacityClass), 1);
        EXPECT_EQ(capacityClass, c.capacityClass);
        // The geometry's own values stay as the system gave them.
        EXPECT_EQ(device.Geometry.TotalBytes, c.sectors / (255 * 63) * 255 * 63 * c.sectorBytes);
        EXPECT_EQ(device.Geometry.BytesPerSector, c.sectorBytes);
    }
}

TEST(CapacityClass, GeometryFailuresGiveNoClass) {
    DiskDevice device("");
    DISK_GEOMETRY geometry{};
    int capacityClass = 99;
    // No PhysicalDrive7 exists, giving 10 and a class of -1.
    EXPECT_EQ(device.GetCapacityClass("\\\\.\\PhysicalDrive7", geometry, capacityClass), 10);
    EXPECT_EQ(capacityClass, -1);

    // Geometry is first filled from a working drive, so the failing call below is seen to clear
    // it.
    ASSERT_EQ(device.GetDriveGeometry("\\\\.\\PhysicalDrive1", geometry), 1);
    EXPECT_NE(device.Geometry.TotalBytes, 0u);
    sim::Fault fault;
    fault.kind = sim::FaultKind::GeometryFails;
    test::Machine().AddFault(fault);
    capacityClass = 99;
    // The failed query gives 0, class -1, and Geometry zeroed, so no values from the earlier call
    // remain.
    EXPECT_EQ(device.GetCapacityClass("\\\\.\\PhysicalDrive1", geometry, capacityClass), 0);
    EXPECT_EQ(capacityClass, -1);
    EXPECT_EQ(device.Geometry.TotalBytes, 0u);
    EXPECT_EQ(device.Geometry.Cylinders, 0u);
}

// ---------------------------------------------------------------------------------------------
// Free space, drive letters, seeking
// ---------------------------------------------------------------------------------------------
TEST(DisksFreeSpace, OneLinePerVolumeAndTheTotal) {
    DiskDevice device("");
    MessageList messages;
    // Q: has no volume: it is named in the letter list and the total's label but gets no line of
    // its own and adds nothing.
    const std::vector<std::string> roots = {"C:\\", "Q:\\", "D:\\"};
    // Starts at 1 to show the total is set, not added to.
    std::uint64_t total = 1;
    ASSERT_EQ(device.GetDisksFreeSpace(&messages, &roots, total), 1);
    const std::uint64_t freeC = *test::Machine().FreeBytes('C');
    const std::uint64_t freeD = *test::Machine().FreeBytes('D');
    EXPECT_EQ(total, freeC + freeD);
    // Each line shows bytes, then whole MiB and GiB by integer division, e.g. 3,221,225,472 bytes
    // as 3072 (Mb) and 3 (Gb).
    auto line = [](const std::string& volumes, std::uint64_t bytes) {
        return "Disk " + volumes + " free size = " + std::to_string(bytes) +
               " (Bytes) : " + std::to_string(bytes / 1048576) +
               " (Mb) : " + std::to_string(bytes / 1073741824) + " (Gb)";
    };
    const std::vector<std::string> expected = {
        "Hard Drive Letter : <C:> <Q:> <D:>",
        line("<C:>", freeC),
        line("<D:>", freeD),
        line("<C:> <Q:> <D:>", freeC + freeD),
    };
    EXPECT_EQ(Texts(messages), expected);
    EXPECT_EQ(Colours(messages), (std::vector<std::int32_t>{clAqua, clWhite, clWhite, clAqua}));

    messages.clear();
    const std::vector<std::string> none;
    // An empty root list gives 132, resets total to 0 and writes one line.
    EXPECT_EQ(device.GetDisksFreeSpace(&messages, &none, total), 132);
    EXPECT_EQ(total, 0u);
    EXPECT_EQ(Texts(messages), std::vector<std::string>{"No logical drives"});
}

TEST(DriveLetters, VolumesAreMappedToTheirPhysicalDrives) {
    DiskDevice device("");
    device.GetDriveLetters("\\\\.\\PhysicalDrive1");
    EXPECT_EQ(device.DriveLetters, std::vector<std::string>{"D:\\"});
    ASSERT_EQ(device.DriveLetterMap.size(), 2u);
    EXPECT_EQ(device.DriveLetterMap[0].PhysicalPath, "\\\\.\\PhysicalDrive0");
    EXPECT_EQ(device.DriveLetterMap[0].Root, "C:\\");
    EXPECT_EQ(device.DriveLetterMap[0].DriveType, 0);

    // A drive with no volumes leaves DriveLetters empty: the previous call's list is not kept.
    device.GetDriveLetters("\\\\.\\PhysicalDrive5");
    EXPECT_TRUE(device.DriveLetters.empty());

    test::ScopedHandle disk(test::OpenReadWrite("\\\\.\\PhysicalDrive1"));
    std::string path;
    // The drive path is found again from the open handle alone.
    ASSERT_TRUE(device.GetPhysicalDrivePath(disk.Get(), path));
    EXPECT_EQ(path, "\\\\.\\PhysicalDrive1");
}

TEST(FileSeek, ReturnsTheDistanceAskedForOrMinusOne) {
    DiskDevice device("");
    // A new, empty file, so a seek from its end lands at 0.
    test::ScopedHandle file(test::OpenReadWrite("C:\\Seek.bin", CREATE_NEW));
    ASSERT_TRUE(file.Valid());
    // Seeking to 4096, past the empty file's end, succeeds.
    EXPECT_EQ(device.FileSeek(file.Get(), FILE_BEGIN, 4096), 4096);
    EXPECT_EQ(device.FileSeek(file.Get(), FILE_END, 0), 0);
    // From the current position 0, -8192 would land before the start, so -1.
    EXPECT_EQ(device.FileSeek(file.Get(), FILE_CURRENT, -8192), -1);
    EXPECT_EQ(device.FileSeek(INVALID_HANDLE_VALUE, FILE_BEGIN, 0), -1);
}

// ---------------------------------------------------------------------------------------------
// Construction on machines without the formatting libraries
// ---------------------------------------------------------------------------------------------
TEST(DiskDeviceLibraries, MissingLibrariesAndEntriesShowOneBoxPerObject) {
    {
        // On the default machine all three entries load and no box is shown.
        DiskDevice device("");
        EXPECT_TRUE(test::MessageBoxes().empty());
        EXPECT_NE(device.FormatEx, nullptr);
        EXPECT_NE(device.EnableVolumeCompression, nullptr);
        EXPECT_NE(device.SHFormatDrive, nullptr);
    }

    // libraries maps each DLL to the entry names it exports; boxes lists the texts expected, in
    // order.
    struct Case {
        nlohmann::json libraries;
        std::vector<std::string> boxes;
    };
    // Traced: with no fmifs.dll the same box appears once per object; fmifs.dll without FormatEx
    // gives a FormatEx box; shell32.dll exporting nothing gives an SHFormatDrive box.
    const Case cases[] = {
        {{{"shell32.dll", {"SHFormatDrive"}}},
         {"LoadLibrary:\nfmifs.dll not found.", "LoadLibrary:\nfmifs.dll not found."}},
        {{{"fmifs.dll", {"EnableVolumeCompression"}}, {"shell32.dll", {"SHFormatDrive"}}},
         {"GetFunctionHandle:\nCan't get function handle of FormatEx."}},
        {{{"fmifs.dll", {"FormatEx"}}, {"shell32.dll", nlohmann::json::array()}},
         {"GetFunctionHandle:\nCan't get function handle of SHFormatDrive."}},
    };
    for (const auto& c : cases) {
        auto description = test::DefaultDescription();
        description["libraries"] = c.libraries;
        test::InstallMachine(description);
        // Boxes from earlier cases stay listed, so only those after this count are compared.
        const std::size_t before = test::MessageBoxes().size();
        {
            DiskDevice first("");
            // A second object is built only in the case expecting two boxes, showing that each
            // construction shows its own.
            if (c.boxes.size() == 2) {
                DiskDevice second("");
            }
        }
        const auto boxes = test::MessageBoxes();
        ASSERT_EQ(boxes.size() - before, c.boxes.size());
        for (std::size_t i = 0; i < c.boxes.size(); ++i) {
            EXPECT_EQ(boxes[before + i].text, c.boxes[i]);
            // Every box shares the caption and the error icon.
            EXPECT_EQ(boxes[before + i].caption, "Error FS 002");
            EXPECT_EQ(boxes[before + i].type, MB_ICONERROR);
        }
    }
}

TEST(DiskDeviceLibraries, AMissingSecondFmifsEntryShowsNoBox) {
    auto description = test::DefaultDescription();
    description["libraries"] = {{"fmifs.dll", {"FormatEx"}}, {"shell32.dll", {"SHFormatDrive"}}};
    test::InstallMachine(description);
    DiskDevice device("");
    EXPECT_TRUE(test::MessageBoxes().empty());
    // FormatEx stays null even though fmifs.dll exports it, and no box reports the missing
    // EnableVolumeCompression.
    EXPECT_EQ(device.FormatEx, nullptr);
    EXPECT_EQ(device.EnableVolumeCompression, nullptr);
    EXPECT_NE(device.SHFormatDrive, nullptr);
}

} // namespace
