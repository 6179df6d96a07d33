/*
 * Tests building a simulated machine from a JSON description and how that machine then answers
 * Win32 calls. A description is built in one of two ways: directly through
 * SimMachine::FromDescription, which throws std::invalid_argument naming the place of a mistake,
 * or from a file named by the QUORVANE_MACHINE environment variable through
 * CreateMachineFromEnvironment, which throws std::runtime_error that also names the file. Tests
 * that set the variable unset it before they end, so the file they named does not outlive them.
 * Each test writes its files under test::StateFolder(). After InstallMachine, Win32 calls such as
 * GetDriveTypeA, DeviceIoControl and WriteFile reach the installed machine.
 */
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "platform/Machine.h"
#include "platform/win32.h"
#include "sim/MachineDescription.h"
#include "sim/SimMachine.h"
#include "support/ScopedHandle.h"
#include "support/TestMachine.h"

namespace {

using nlohmann::json;
using test::OpenReadWrite;
using test::ScopedHandle;

TEST(MachineDescription, DefaultMachineIsTheMakersSsdAndAnotherDisk) {
    sim::SimMachine& machine = test::Machine();
    // The default machine has two disks, 500118192 and 1953525168 sectors, with volume C on disk 0
    // and volume D. The version is checked as major × 10 + minor = 61, that is 6.1, build 7601.
    ASSERT_EQ(machine.DiskCount(), 2u);
    EXPECT_EQ(machine.Disk(0).SectorCount(), 500118192u);
    EXPECT_EQ(machine.Disk(0).setup.product, "Zantrel SSD 256GB");
    EXPECT_EQ(machine.Disk(0).setup.attachment, sim::Attachment::Ahci);
    EXPECT_EQ(machine.Disk(1).SectorCount(), 1953525168u);
    EXPECT_EQ(machine.VolumeLetters(), (std::vector<char>{'C', 'D'}));
    EXPECT_EQ(machine.Volume('C')->disk->index, 0u);
    const platform::WindowsVersion v = machine.Version();
    EXPECT_EQ(v.major * 10 + v.minor, 61u);
    EXPECT_EQ(v.build, 7601u);
    EXPECT_EQ(v.architecture, PROCESSOR_ARCHITECTURE_AMD64);
    EXPECT_EQ(machine.StateFolder(), test::StateFolder());
    EXPECT_TRUE(machine.NetworkConnected());
}

TEST(MachineDescription, MistakesAreNamedWithTheirPlace) {
    struct Case {
        const char* change; // JSON merge-patch applied to the default description
        const char* message;
    };
    const Case cases[] = {
        {R"({"colour": "blue"})", "machine: unknown key \"colour\""},
        {R"({"windows": {"major": -1}})", "windows.major: expected a whole number from 0 to 4294967295"},
        {R"({"current_drive": "CD"})", "machine.current_drive: expected one drive letter"},
        {R"({"disks": [{"attachment": "ahci"}]})", "disks[0]: \"drive\" is missing"},
        {R"({"disks": [{"drive": {"capacity_sectors": 8}, "attachment": "firewire"}]})",
         "disks[0].attachment: unknown attachment \"firewire\""},
        {R"({"disks": [{"drive": {}}]})", "disks[0].drive: "},
        {R"({"volumes": [{"letter": "C", "disk": 5}]})", "volumes[0].disk: there is no disk 5"},
        {R"({"volumes": [{"letter": "C", "type": "floppy"}]})",
         "volumes[0].type: unknown volume type \"floppy\""},
        {R"({"volumes": [{"letter": "C"}, {"letter": "c"}]})", "volumes[1]: letter C is taken"},
        {R"({"faults": [{"kind": "melt"}]})", "faults[0].kind: unknown fault kind \"melt\""},
        {R"({"faults": [{"kind": "vanish"}]})", "faults[0]: a \"vanish\" fault needs \"disk\""},
        {R"({"libraries": {"fmifs.dll": "FormatEx"}})", "libraries.fmifs.dll: expected an array"},
    };
    // Each case merge-patches the default description. Objects merge key by key, but a given array
    // replaces the default's whole, so "disks" or "volumes" cases describe the full list.
    for (const auto& c : cases) {
        json description = test::DefaultDescription();
        description.merge_patch(json::parse(c.change));
        // Moves state_folder under the test folder, so any attempt that got as far as building
        // would not share the default machine's folder.
        description["state_folder"] = (test::StateFolder() / "other").string();
        try {
            sim::SimMachine::FromDescription(description);
            ADD_FAILURE() << c.change << " was accepted";
        } catch (const std::invalid_argument& e) {
            // A substring search. For the empty drive object, only the place "disks[0].drive: " is
            // checked, not the drive's own text.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// Numbers far outside a field's range are refused in the file's own words, with the field's place and
// the range it takes, before anything converts them.
TEST(MachineDescription, NumbersOutsideTheirFieldsRangeAreRefusedWithTheFileAndRange) {
    struct Case {
        const char* text; // the description file
        const char* message;
    };
    // 999 and 1e-300 sit below the 1000 floor of bytes_per_second, where only 0 is allowed below
    // it. 18446744073709551615 is 2^64 - 1 and -9223372036854775808 is the smallest 64-bit
    // integer. 7e308 lies beyond the largest double, about 1.8e308, so the parse itself fails.
    const Case cases[] = {
        {R"({"disks": [{"drive": {"capacity_sectors": 8}, "access_us": 1e300}]})",
         "disks[0].access_us: expected a number from 0 to 60e6"},
        {R"({"disks": [{"drive": {"capacity_sectors": 8}, "access_us": -0.5}]})",
         "disks[0].access_us: expected a number from 0 to 60e6"},
        {R"({"disks": [{"drive": {"capacity_sectors": 8}, "bytes_per_second": 1e300}]})",
         "disks[0].bytes_per_second: expected 0 (no transfer time) or a number from 1000 to 1e12"},
        {R"({"disks": [{"drive": {"capacity_sectors": 8}, "bytes_per_second": 1e-300}]})",
         "disks[0].bytes_per_second: expected 0 (no transfer time) or a number from 1000 to 1e12"},
        {R"({"disks": [{"drive": {"capacity_sectors": 8}, "bytes_per_second": 999}]})",
         "disks[0].bytes_per_second: expected 0 (no transfer time) or a number from 1000 to 1e12"},
        {R"({"disks": [{"drive": {"capacity_sectors": 8, "faults": {"commands": [{"delay_ms": 1e300}]}}}]})",
         "disks[0].drive.faults.commands[0]: \"delay_ms\" must be a number from 0 to 86400000"},
        {R"({"disks": [{"drive": {"capacity_sectors": 1e300}}]})",
         "\"capacity_sectors\" must be a whole number from 0 to 281474976710655"},
        {R"({"disks": [{"drive": {"capacity_sectors": 8, "faults": {"corrupt": [{"first": 1e300}]}}}]})",
         "drive.faults.corrupt[0]: \"first\" must be a whole number from 0 to 281474976710655"},
        {R"({"disks": [{"drive": {"capacity_sectors": 8, "faults": {"unreadable": [{"first": 0, "count": -1}]}}}]})",
         "drive.faults.unreadable[0]: \"count\" must be a whole number from 0 to 281474976710656"},
        {R"({"disks": [{"drive": {"rotation": 65536}}]})",
         "\"rotation\" must be a whole number from 0 to 65535"},
        {R"({"windows": {"build": 1e300}})", "windows.build: expected a whole number from 0 to 4294967295"},
        {R"({"language": 65536})", "machine.language: expected a whole number from 0 to 65535"},
        {R"({"faults": [{"kind": "open", "count": 1e12}]})",
         "faults[0].count: expected a whole number from -1 to 1000000000"},
        {R"({"faults": [{"kind": "open", "count": 18446744073709551615}]})",
         "faults[0].count: expected a whole number from -1 to 1000000000"},
        {R"({"faults": [{"kind": "short_read", "bytes": -2}]})",
         "faults[0].bytes: expected a whole number from -1 to 4294967295"},
        {R"({"faults": [{"kind": "seek", "offset": -9223372036854775808}]})",
         "faults[0].offset: expected a whole number from -281474976710656 to 281474976710656"},
        {R"({"faults": [{"kind": "open", "skip": 1e300}]})",
         "faults[0].skip: expected a whole number from 0 to 1000000000"},
        {R"({"disks": [{"drive": {"capacity_sectors": 8}, "access_us": 7e308}]})",
         "beyond what a double holds"},
        {R"({"disks": [{"drive": {"capacity_sectors": 8}, "bytes_per_second": -7e308}]})",
         "beyond what a double holds"},
    };
    const auto folder = test::StateFolder() / "hostile";
    std::filesystem::create_directories(folder);
    for (const auto& c : cases) {
        const auto file = folder / "hostile.json";
        // The temporary ofstream closes at the end of the statement, so the file is complete
        // before the machine reads it.
        std::ofstream(file) << c.text;
        setenv("QUORVANE_MACHINE", file.c_str(), 1);
        try {
            sim::CreateMachineFromEnvironment();
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            // The file's path followed by ": " must appear as well as the field's message.
            EXPECT_NE(what.find(file.string() + ": "), std::string::npos) << what << " for " << c.text;
            EXPECT_NE(what.find(c.message), std::string::npos) << what << " for " << c.text;
        }
    }
    unsetenv("QUORVANE_MACHINE");
    // The edges of each range are taken.
    json description = test::DefaultDescription();
    description["state_folder"] = (folder / "edges").string();
    description["disks"][1]["bytes_per_second"] = 1000;
    description["disks"][1]["access_us"] = 60e6;
    description["disks"][0]["bytes_per_second"] = 0;
    description["faults"] = json::parse(R"([{"kind": "open", "path": "X:", "count": 1000000000,
                                             "bytes": 4294967295, "offset": -281474976710656}])");
    EXPECT_NO_THROW(sim::SimMachine::FromDescription(description));
}

TEST(MachineDescription, JsonAndCppBuiltMachinesAnswerAlike) {
    const json description = json::parse(R"({
        "name": "usb and cd",
        "current_drive": "E",
        "language": 1031,
        "disks": [{"attachment": "usb-bridge", "removable": true, "vendor": "Bridge",
                   "drive": {"capacity_sectors": 2000000, "model": "Zantrel SSD 1GB"}}],
        "volumes": [{"letter": "E", "disk": 0}, {"letter": "F", "type": "cdrom"}],
        "faults": [{"kind": "open", "path": "E:\\Test.tmp", "count": 2, "error": 21}]
    })");
    // The C++ setup mirrors the JSON field by field. The drive's model becomes disk.product, error
    // 21 becomes ERROR_NOT_READY, and the volume without a disk is a CD-ROM.
    sim::MachineSetup setup;
    setup.name = "usb and cd";
    setup.currentDrive = 'E';
    setup.language = 1031;
    sim::DiskSetup disk;
    disk.drive = std::make_shared<sim::Drive>(2000000);
    disk.attachment = sim::Attachment::UsbBridge;
    disk.removable = true;
    disk.vendor = "Bridge";
    disk.product = "Zantrel SSD 1GB";
    setup.disks.push_back(disk);
    setup.volumes.push_back({'E', 0, DRIVE_FIXED});
    setup.volumes.push_back({'F', std::nullopt, DRIVE_CDROM});
    sim::Fault fault;
    fault.path = "E:\\Test.tmp";
    fault.count = 2;
    fault.error = ERROR_NOT_READY;
    setup.faults.push_back(fault);

    // The same checks run against each machine in turn, each freshly installed.
    for (int built = 0; built < 2; ++built) {
        SCOPED_TRACE(built == 0 ? "from JSON" : "in C++");
        sim::SimMachine& machine =
            built == 0 ? test::InstallMachine(description) : test::InstallMachine(setup);
        EXPECT_EQ(machine.Language(), 1031);
        EXPECT_EQ(GetDriveTypeA("F:\\"), DRIVE_CDROM);
        // A null root asks about the current drive, E:, which is disk 0 as a fixed volume.
        EXPECT_EQ(GetDriveTypeA(nullptr), DRIVE_FIXED); // the current drive E:
        ScopedHandle disk(OpenReadWrite("\\\\.\\PhysicalDrive0"));
        STORAGE_PROPERTY_QUERY query{StorageDeviceProperty, PropertyStandardQuery, {0}};
        STORAGE_DEVICE_DESCRIPTOR d{};
        DWORD returned = 0;
        ASSERT_TRUE(DeviceIoControl(disk.Get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &d,
                                    sizeof d, &returned, nullptr));
        EXPECT_EQ(d.BusType, BusTypeUsb);
        EXPECT_EQ(d.RemovableMedia, 1);
        ScopedHandle cd(OpenReadWrite("\\\\.\\F:"));
        STORAGE_DEVICE_NUMBER number{};
        ASSERT_TRUE(DeviceIoControl(cd.Get(), IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number,
                                    sizeof number, &returned, nullptr));
        EXPECT_EQ(number.DeviceType, FILE_DEVICE_CD_ROM);
        // The fault's count of 2 refuses exactly two opens, matching the path in any case. The
        // next open, a path without a letter, goes to the current drive E: and succeeds.
        for (int i = 0; i < 2; ++i) {
            ScopedHandle refused(OpenReadWrite("e:\\test.TMP", CREATE_ALWAYS)); // fault paths ignore case
            EXPECT_FALSE(refused.Valid());
            EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
        }
        ScopedHandle file(OpenReadWrite("\\Test.tmp", CREATE_ALWAYS));
        EXPECT_TRUE(file.Valid());
        EXPECT_TRUE(std::filesystem::exists(machine.VolumeFolder('E') / "Test.tmp")); // "\" is on E:
    }
}

TEST(MachineDescription, ADiskOfFourKilobyteSectorsMovesWholeSectorsOfItsSize) {
    json description = test::DefaultDescription();
    description["disks"][1]["drive"]["logical_sector_bytes"] = 4096;
    // 244190646 × 4096 = 1,000,204,886,016 bytes.
    description["disks"][1]["drive"]["capacity_sectors"] = 244190646; // 1 TB
    sim::SimMachine& machine = test::InstallMachine(description);
    ScopedHandle disk(OpenReadWrite("\\\\.\\PhysicalDrive1"));
    ASSERT_TRUE(disk.Valid());

    DISK_GEOMETRY geometry{};
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(disk.Get(), IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry,
                                sizeof geometry, &returned, nullptr));
    EXPECT_EQ(geometry.BytesPerSector, 4096u);
    // The expected cylinders are 244190646 / (255 × 63 = 16065), which in integer division is
    // 15200.
    EXPECT_EQ(geometry.Cylinders.QuadPart, 244190646 / (255 * 63));
    LARGE_INTEGER size{};
    ASSERT_TRUE(GetFileSizeEx(disk.Get(), &size));
    EXPECT_EQ(size.QuadPart, 244190646LL * 4096);

    struct Case {
        const char* name;
        LONGLONG offset;
        DWORD length;
        bool moves;
    };
    // Only a write that starts on a 4096-byte boundary and moves whole 4096-byte sectors succeeds.
    // A 512-byte length, or an offset 512 past a boundary, fails with ERROR_INVALID_PARAMETER.
    const Case cases[] = {
        {"one sector at LBA 3", 3 * 4096, 4096, true},
        {"a 512-byte block", 3 * 4096, 512, false},
        {"a sector at a 512-byte boundary", 3 * 4096 + 512, 4096, false},
    };
    std::vector<std::uint8_t> data(4096, 0xA7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LARGE_INTEGER at{};
        at.QuadPart = c.offset;
        ASSERT_TRUE(SetFilePointerEx(disk.Get(), at, nullptr, FILE_BEGIN));
        DWORD done = 0;
        // Clearing the last error first lets the successful case expect 0.
        SetLastError(0);
        EXPECT_EQ(WriteFile(disk.Get(), data.data(), c.length, &done, nullptr) != FALSE, c.moves);
        EXPECT_EQ(GetLastError(), c.moves ? 0u : static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    std::vector<std::uint8_t> sector(4096);
    // Only the first case wrote, at byte 3 × 4096, which is LBA 3.
    ASSERT_EQ(machine.DiskDrive(1).Sectors().Read(3, sector), sim::MediumError::None);
    EXPECT_EQ(sector, data);
    // The volume on it is as large as the disk less its first MiB.
    ULARGE_INTEGER available{}, total{}, free{};
    ASSERT_TRUE(GetDiskFreeSpaceExA("D:\\", &available, &total, &free));
    // 1,000,204,886,016 - 1,048,576 = 1,000,203,837,440 bytes.
    EXPECT_EQ(total.QuadPart, 244190646ULL * 4096 - 1048576);
}

TEST(MachineDescription, EnvironmentNamesTheDescriptionFile) {
    const auto folder = test::StateFolder() / "descriptions";
    std::filesystem::create_directories(folder);
    json description = test::DefaultDescription();
    description["name"] = "from file";
    // A relative state_folder is resolved against the description file's folder, so the machine's
    // state, including a volume folder for C, lands in descriptions/machine-state.
    description["state_folder"] = "machine-state"; // relative to the file's folder
    std::ofstream(folder / "machine.json") << description.dump(2);
    std::ofstream(folder / "broken.json") << R"({"disks": [)";

    setenv("QUORVANE_MACHINE", (folder / "machine.json").c_str(), 1);
    const auto machine = sim::CreateMachineFromEnvironment();
    EXPECT_EQ(machine->Name(), "from file");
    EXPECT_EQ(machine->StateFolder(), folder / "machine-state");
    EXPECT_TRUE(std::filesystem::is_directory(folder / "machine-state" / "volumes" / "C"));

    // An unterminated array still gives a runtime_error that names the file.
    setenv("QUORVANE_MACHINE", (folder / "broken.json").c_str(), 1);
    try {
        sim::CreateMachineFromEnvironment();
        ADD_FAILURE() << "a broken file was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("broken.json"), std::string::npos) << e.what();
    }
    unsetenv("QUORVANE_MACHINE");
}

} // namespace

namespace {

// A description file that cannot be used is explained in the system's own words: where, and what is
// wrong there, with the file's path once and no parser's text.
TEST(MachineDescription, BadFilesAreExplained) {
    const auto folder = test::StateFolder() / "explained";
    // Creates a folder with a .json name, so that case meets a folder instead of a file.
    std::filesystem::create_directories(folder / "a-folder.json");
    const struct {
        const char* file;
        const char* text; // null: the file is not written
        const char* message;
    } cases[] = {
        {"missing.json", nullptr, ": there is no such file"},
        {"a-folder.json", nullptr, ": is a folder, not a description file"},
        {"malformed.json", "{\n  \"disks\": [\n}\n", ": line 3, column 1: not valid JSON at '}'"},
        {"cut.json", "{\"disks\": [",
         ": line 1, column 12: the text ends before the description is complete"},
        {"drive.json", R"({"disks": [{"drive": {"capacity_sectors": 100, "x": 1}}]})",
         ": disks[0].drive: unknown key \"x\""},
        {"vendor.json", R"({"disks": [{"drive": {"capacity_sectors": 100, "vendor": {"y": 1}}}]})",
         ": disks[0].drive.vendor: unknown key \"y\""},
        {"full.json",
         R"({"disks": [{"drive": {"capacity_sectors": 100}}], "volumes": [{"letter": "C", "disk": 0, "used_bytes": 51201}]})",
         ": volumes[0].used_bytes: 51201 bytes do not fit the 51200 bytes of disk 0"},
    };
    // The whole text is compared: "machine description ", the path once, then the place and the
    // problem, with no parser wording. In "full", 100 sectors × 512 give 51200 bytes, so 51201
    // used bytes do not fit.
    for (const auto& c : cases) {
        const auto file = folder / c.file;
        if (c.text != nullptr) {
            std::ofstream(file) << c.text;
        }
        setenv("QUORVANE_MACHINE", file.c_str(), 1);
        try {
            sim::CreateMachineFromEnvironment();
            ADD_FAILURE() << c.file << " was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "machine description " + file.string() + c.message);
        }
    }
    unsetenv("QUORVANE_MACHINE");
    // A volume that fills its disk exactly is taken.
    json description = test::DefaultDescription();
    // Builds [{"drive": {"capacity_sectors": 100}}], one disk of 51200 bytes, which a volume of
    // exactly 51200 used bytes fills.
    description["disks"] = json::array({{{"drive", {{"capacity_sectors", 100}}}}});
    description["volumes"] = json::array({{{"letter", "C"}, {"disk", 0}, {"used_bytes", 51200}}});
    EXPECT_NO_THROW(test::InstallMachine(description));
}

} // namespace
