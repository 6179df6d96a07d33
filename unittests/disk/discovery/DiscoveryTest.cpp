// Drive discovery: whole scans of simulated machines, compared with the ordered records and the device
// log the scan must give, and the small rules of the discovery's own helpers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "disk/discovery/DiskEnumerator.h"
#include "platform/Framework.h"
#include "support/TestMachine.h"

namespace {

using nlohmann::json;

// The suffix GetDiskDevicePath puts after the instance ID, as the helper test further down also
// expects.
constexpr const char* DiskInterface = "#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";

std::vector<std::string> LogLines() {
    // A missing log file reads as no lines, since getline fails on a stream that did not open.
    std::ifstream file(test::AppFolder() / "Log" / "DevEventLog.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    return lines;
}

// One enumerator through its whole life: construction, a scan as both programs run it, destruction.
std::vector<_HARD_DRIVE> Scan(bool* result = nullptr) {
    // Every test here clears the firmware filter before enumerating; the enumerator is destroyed
    // on return, so a later LogLines reads what one whole enumerator life wrote.
    DiskEnumerator enumerator;
    enumerator.ClearFirmwareFilter();
    std::vector<_HARD_DRIVE> drives;
    const bool scanned = enumerator.Enumerate(drives);
    if (result != nullptr) {
        *result = scanned;
    }
    return drives;
}

// "yyyy-mm-dd hh:nn:ss : " followed by the path.
bool IsTimeStampedPath(const std::string& line, const std::string& path) {
    // Each 'd' stands for any digit and every other character must match exactly; the 22-character
    // prefix must be followed by the path and nothing else.
    const std::string pattern = "dddd-dd-dd dd:dd:dd : ";
    if (line.size() != pattern.size() + path.size() || line.compare(pattern.size(), path.size(), path) != 0) {
        return false;
    }
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const bool digit = line[i] >= '0' && line[i] <= '9';
        if (pattern[i] == 'd' ? !digit : line[i] != pattern[i]) {
            return false;
        }
    }
    return true;
}

std::string Padded(std::string text, std::size_t width) {
    // Only grows: Padded("AB", 4) is "AB  ", and a text already at or past the width comes back as
    // it is.
    text.resize(std::max(text.size(), width), ' ');
    return text;
}

json Ssd(const char* model, const char* firmware, const char* serial, json extra = json::object()) {
    // Rotation 1 is what these tests give a solid-state drive, against 7200 for the rotating case;
    // update replaces any top-level key given in extra.
    json drive = {{"model", model},
                  {"serial", serial},
                  {"firmware", firmware},
                  {"rotation", 1},
                  {"capacity_sectors", 250069680}};
    drive.update(extra);
    return drive;
}

json Disk(const char* attachment, json drive, json extra = json::object()) {
    json disk = {{"attachment", attachment}, {"drive", std::move(drive)}};
    disk.update(extra);
    return disk;
}

// A machine whose disk i carries the volume of letters[i].
json MachineWith(json disks, const std::string& letters) {
    // letters[i] gives disk i its volume and '-' gives it none; the volumes array holds only real
    // letters, so with "CD-" disk 2 has no volume and volumes[1] is D.
    json machine = test::DefaultDescription();
    machine["disks"] = std::move(disks);
    machine["volumes"] = json::array();
    for (std::size_t i = 0; i < letters.size(); ++i) {
        if (letters[i] != '-') {
            machine["volumes"].push_back({{"letter", std::string(1, letters[i])}, {"disk", i}});
        }
    }
    return machine;
}

// Only the opcodes, in the order the disk received them, for the machine installed at the time of
// the call.
std::vector<std::uint8_t> CommandsSentTo(std::size_t disk) {
    std::vector<std::uint8_t> commands;
    for (const sim::CommandRecord& record : test::Machine().DiskDrive(disk).CommandLog()) {
        commands.push_back(record.currentIn.command);
    }
    return commands;
}

// ---------------------------------------------------------------------------------------------
// The default machine
// ---------------------------------------------------------------------------------------------
TEST(Discovery, TheDefaultMachineListsItsDisksInLocationOrder) {
    bool scanned = false;
    const std::vector<_HARD_DRIVE> drives = Scan(&scanned);
    EXPECT_TRUE(scanned);
    ASSERT_EQ(drives.size(), 2u);

    const _HARD_DRIVE& ssd = drives[0];
    EXPECT_EQ(ssd.Location, "0-0-0-0");
    // On this machine the sort key is the location text itself.
    EXPECT_EQ(ssd.SortKey, ssd.Location);
    EXPECT_EQ(ssd.BusType, "ATA");
    EXPECT_EQ(ssd.BusText, "ATA ");
    EXPECT_EQ(ssd.ModeText, "AHCI");
    EXPECT_EQ(ssd.PortText, "P0");
    EXPECT_EQ(ssd.AhciPort, 1);
    // ComboText joins the bus text, the mode and port in brackets, the model and the firmware;
    // Title puts the location first and the bus type last.
    EXPECT_EQ(ssd.ComboText, "ATA  [AHCI/P0] Zantrel SSD 256GB ZT100A01");
    EXPECT_EQ(ssd.Title, "0-0-0-0 : Zantrel SSD 256GB - ZT100A01 [ATA]");
    EXPECT_EQ(ssd.PhysicalDrivePath, "\\\\.\\PhysicalDrive0");
    EXPECT_EQ(ssd.DriveLetters, std::vector<std::string>{"C:\\"});
    EXPECT_EQ(ssd.SystemDisk, 1);
    EXPECT_EQ(ssd.ModelName, Padded("Zantrel SSD 256GB", 40));
    EXPECT_EQ(ssd.VendorId, "Zantrel");
    EXPECT_EQ(ssd.ProductId, "SSD 256GB");
    EXPECT_EQ(ssd.FirmwareRevision, "ZT100A01");
    EXPECT_EQ(ssd.AdditionalProductId, "ZTP10A01");
    EXPECT_EQ(ssd.VendorFirmware, "ZTP10A01");
    EXPECT_EQ(ssd.CustomerCode, 13);
    EXPECT_EQ(ssd.KnownVendor, 1);
    EXPECT_EQ(ssd.SolidState, 1);
    EXPECT_EQ(ssd.EepromSerialNumber, "ZT25600000000001");
    EXPECT_EQ(ssd.EepromPcbaNumber, "PB2560A0017");
    EXPECT_EQ(ssd.EepromWorldWideName, "500000000A1B2C3D");
    EXPECT_EQ(ssd.CapacityClass, 256);
    // Sectors are rounded down to whole 255*63 cylinders: 500118192 / 16065 = 31130 cylinders,
    // 500103450 sectors, 256052966400 bytes.
    EXPECT_EQ(ssd.CapacityBytes, 500118192ull / (255 * 63) * (255 * 63) * 512);
    EXPECT_EQ(ssd.IdentifyData.Valid, 1);
    EXPECT_EQ(ssd.Present, 1);
    EXPECT_EQ(ssd.OsType, 11);
    EXPECT_EQ(ssd.OsFullText, "Windows 7  SP1 [6.1 Build 7601] (x64)");
    EXPECT_EQ(ssd.DiskEnumeratorName, "SCSI");
    std::string expectedPath;
    // The device path is whatever the path helper makes of the disk's instance ID.
    DiskEnumerator::GetDiskDevicePath(expectedPath, ssd.DiskInstanceId);
    EXPECT_EQ(ssd.DevicePath, expectedPath);
    // The instance ID starts with the SCSI enumerator and the ATA vendor and product texts; the
    // rest is not checked.
    EXPECT_EQ(ssd.DiskInstanceId.rfind("SCSI\\Disk&Ven_ATA&Prod_Zantrel_SSD_256GB\\", 0), 0u)
        << ssd.DiskInstanceId;
    EXPECT_EQ(ssd.ControllerClass, "hdc");

    const _HARD_DRIVE& hdd = drives[1];
    EXPECT_EQ(hdd.Location, "0-0-0-1");
    EXPECT_EQ(hdd.ComboText, "ATA  [AHCI/P1] Velmora VM1000HD VM02");
    EXPECT_EQ(hdd.DriveLetters, std::vector<std::string>{"D:\\"});
    EXPECT_EQ(hdd.SystemDisk, 0);
    EXPECT_EQ(hdd.SolidState, 0);
    // A drive of another maker gets the NA firmware text, customer code 255 and no EEPROM values.
    EXPECT_EQ(hdd.VendorFirmware, "NA");
    EXPECT_EQ(hdd.CustomerCode, 255);
    EXPECT_EQ(hdd.KnownVendor, 0);
    EXPECT_EQ(hdd.EepromSerialNumber, "");
    // Physical drive numbers follow the disks' order, so the second disk is PhysicalDrive1.
    EXPECT_EQ(hdd.PhysicalDrivePath, "\\\\.\\PhysicalDrive1");
}

TEST(Discovery, TheDefaultMachinesDeviceLog) {
    const std::vector<_HARD_DRIVE> drives = Scan();
    ASSERT_EQ(drives.size(), 2u);
    // Twelve lines per disk in list order; the HDD's serial and firmware keep their blank fill to
    // 20 and 8 characters, and its missing values leave the text after the colon empty.
    const std::vector<std::string> expected = {
        "IDF_ModelName :" + Padded("Zantrel SSD 256GB", 40),
        "IDF_SerialNumber :ZT25600000000001    ",
        "IDF_PID :SSD 256GB",
        "IDF_VID :Zantrel",
        "IDF_FW :ZT100A01",
        "IDF_FWV :ZTP10A01",
        "VU_FW :ZTP10A01",
        "Device_Path :" + drives[0].DevicePath,
        "Monitor_Title :0-0-0-0 : Zantrel SSD 256GB - ZT100A01 [ATA]",
        "EEPROM_DriveSerialNumber :ZT25600000000001",
        "EEPROM_PcbaNumber :PB2560A0017",
        "EEPROM_WorldWideNamer :500000000A1B2C3D",
        "IDF_ModelName :" + Padded("Velmora VM1000HD", 40),
        "IDF_SerialNumber :VM1T00000000042     ",
        "IDF_PID :VM1000HD",
        "IDF_VID :Velmora",
        "IDF_FW :VM02    ",
        "IDF_FWV :",
        "VU_FW :NA",
        "Device_Path :" + drives[1].DevicePath,
        "Monitor_Title :0-0-0-1 : Velmora VM1000HD - VM02 [ATA]",
        "EEPROM_DriveSerialNumber :",
        "EEPROM_PcbaNumber :",
        "EEPROM_WorldWideNamer :",
    };
    EXPECT_EQ(LogLines(), expected);
}

TEST(Discovery, TheMakersDriveIsNotAskedForItsFirmwareTextWhenItsIdentityCarriesIt) {
    Scan();
    // IDENTIFY; then the EEPROM read: the hardware model (a vendor-unique command block and its data
    // phase), the gate and the page. The firmware text came from IDENTIFY words 170-173.
    const std::vector<std::uint8_t> expected = {0xEC, 0xFF, 0xFF, 0xE4, 0xE4};
    EXPECT_EQ(CommandsSentTo(0), expected);
    // The other disk is sent IDENTIFY and nothing else.
    EXPECT_EQ(CommandsSentTo(1), std::vector<std::uint8_t>{0xEC});
}

TEST(Discovery, ARescanAppendsToTheLogAndHandsOutOnlyItsOwnDisks) {
    DiskEnumerator enumerator;
    std::vector<_HARD_DRIVE> drives;
    enumerator.ClearFirmwareFilter();
    // A second Enumerate on the same enumerator appends to the log, and the drive vector holds two
    // drives afterwards, not four.
    ASSERT_TRUE(enumerator.Enumerate(drives));
    const std::vector<std::string> first = LogLines();
    enumerator.ClearFirmwareFilter();
    ASSERT_TRUE(enumerator.Enumerate(drives));
    EXPECT_EQ(drives.size(), 2u);
    const std::vector<std::string> both = LogLines();
    ASSERT_EQ(first.size(), 24u);
    ASSERT_EQ(both.size(), 48u);
    // The second scan writes the same 24 lines again after the first 24.
    EXPECT_TRUE(std::equal(first.begin(), first.end(), both.begin() + 24));
}

TEST(Discovery, ANewEnumeratorTruncatesTheLog) {
    Scan();
    Scan();
    // Each new enumerator starts the log over, so two whole Scans leave only one scan's 24 lines.
    EXPECT_EQ(LogLines().size(), 24u);
}

TEST(Discovery, TheLogFolderIsCreatedBesideTheProgramAndAFailureToOpenItLeavesTheScanAlone) {
    EXPECT_FALSE(std::filesystem::exists(test::AppFolder() / "Log"));
    Scan();
    EXPECT_TRUE(std::filesystem::is_regular_file(test::AppFolder() / "Log" / "DevEventLog.log"));

    // A program folder in which no Log folder can be made.
    const std::filesystem::path blocked = test::AppFolder() / "blocked";
    // A regular file named blocked stands where the program folder would be, so no Log folder can
    // be created inside it.
    std::ofstream(blocked) << "a file, not a folder";
    platform::OverrideExecutableFolder(blocked.string());
    DiskEnumerator enumerator;
    // The log cannot open, yet the scan still reports success and lists both disks.
    EXPECT_FALSE(enumerator.LogOpen());
    std::vector<_HARD_DRIVE> drives;
    enumerator.ClearFirmwareFilter();
    EXPECT_TRUE(enumerator.Enumerate(drives));
    EXPECT_EQ(drives.size(), 2u);
    // Put back so that what follows uses the test's own folder again.
    platform::OverrideExecutableFolder(test::AppFolder().string());
}

// ---------------------------------------------------------------------------------------------
// Controllers and buses
// ---------------------------------------------------------------------------------------------
struct ExpectedDrive {
    const char* location;
    const char* busType;
    const char* comboText;
    const char* title;
    int customerCode;
};

TEST(Discovery, EveryControllerAndBus) {
    json disks = json::array({
        Disk("ide", Ssd("IDE Primary Master", "IPM1", "S1"), {{"ide", {{"channel", 0}, {"device", 0}}}}),
        Disk("ide", Ssd("IDE Primary Slave", "IPS1", "S2"), {{"ide", {{"channel", 0}, {"device", 1}}}}),
        Disk("ide", Ssd("IDE Secondary Master", "ISM1", "S3"),
             {{"ide", {{"channel", 1}, {"device", 0}, {"resources", false}}}}),
        Disk("scsi-adapter", Ssd("Adapter Disk", "SI01", "S4")),
        Disk("intel-raid", Ssd("Intel Raid Disk", "IR01", "S5")),
        Disk("lsi-raid", Ssd("Lsi Raid Disk", "LR01", "S6")),
        Disk("sas", Ssd("Sas Disk", "SA01", "S7")),
        Disk("usb-bridge", Ssd("Usb Disk", "UB01", "S8"),
             {{"usb", {{"controller", 0}, {"hubs", {3}}, {"port", 2}}}}),
        Disk("usb-bridge", Ssd("Usb Stick", "US01", "S9"),
             {{"removable", true}, {"usb", {{"controller", 1}}}}),
        Disk("ahci", Ssd("Zantrel SSD 128GB", "ZT100A01", "S10", {{"apid", "ZTX10A01"}})),
        Disk("ahci", Ssd("Letterless Disk", "LL01", "S11")),
    });
    // Ten letters for eleven disks, so the last has no volume. The stick's K is made removable,
    // which leaves the stick out and ten drives expected; the cdrom and remote volumes belong to
    // no disk.
    json machine = MachineWith(disks, "CDEFGHIJKL-");
    machine["volumes"][8]["type"] = "removable"; // the stick's K:
    machine["volumes"].push_back({{"letter", "Z"}, {"type", "cdrom"}});
    machine["volumes"].push_back({{"letter", "Y"}, {"type", "remote"}});
    test::InstallMachine(machine);

    const std::vector<_HARD_DRIVE> drives = Scan();
    // Listed in the text order of their locations, not in the order the disks were described.
    const ExpectedDrive expected[] = {
        // A legacy IDE channel with its ports: the command base and the device's place on the channel.
        {"0-0-0-0", "ATA", "ATA  [01F0/A0] IDE Primary Master IPM1",
         "0-0-0-0 : IDE Primary Master - IPM1 [ATA]", 255},
        {"0-1-0-0", "ATA", "ATA  [01F0/B0] IDE Primary Slave IPS1",
         "0-1-0-0 : IDE Primary Slave - IPS1 [ATA]", 255},
        // A secondary channel without resources takes the standard ports of its channel.
        {"1-0-0-0", "ATA", "ATA  [0170/B0] IDE Secondary Master ISM1",
         "1-0-0-0 : IDE Secondary Master - ISM1 [ATA]", 255},
        // Locations order as texts: the USB chain 1-1-3-2 sorts between 1-0-0-0 and 2-0-0-0.
        {"1-1-3-2", "USB", "USB  [----/--] Usb Disk UB01", "1-1-3-2 : Usb Disk - UB01 [USB]", 255},
        {"2-0-0-0", "SCSI", "SCSI [----/--] Adapter Disk SI01", "2-0-0-0 : Adapter Disk - SI01 [SCSI]", 255},
        {"3-0-0-0", "RAID-Intel", "RAID [----/--] Intel Raid Disk IR01",
         "3-0-0-0 : Intel Raid Disk - IR01 [RAID-Intel]", 255},
        {"4-0-0-0", "RAID", "RAID [----/--] Lsi Raid Disk LR01", "4-0-0-0 : Lsi Raid Disk - LR01 [RAID]",
         255},
        // A true SAS disk refuses the ATA command: listed by its descriptor texts and friendly name.
        {"5-0-0-0", "SAS", "SAS  [----/--] Sas Disk ATA Device SA01",
         "5-0-0-0 : Sas Disk ATA Device - SA01 [SAS]", 255},
        {"8-0-0-0", "ATA", "ATA  [AHCI/P0] Zantrel SSD 128GB ZT100A01",
         "8-0-0-0 : Zantrel SSD 128GB - ZT100A01 [ATA]", 50},
        // A disk without a volume of its own is listed all the same.
        {"8-0-0-1", "ATA", "ATA  [AHCI/P1] Letterless Disk LL01", "8-0-0-1 : Letterless Disk - LL01 [ATA]",
         255},
    };
    ASSERT_EQ(drives.size(), std::size(expected));
    // Every listed drive is present and has a physical drive path, whatever its bus.
    for (std::size_t i = 0; i < drives.size(); ++i) {
        SCOPED_TRACE(expected[i].location);
        EXPECT_EQ(drives[i].Location, expected[i].location);
        EXPECT_EQ(drives[i].SortKey, expected[i].location);
        EXPECT_EQ(drives[i].BusType, expected[i].busType);
        EXPECT_EQ(drives[i].ComboText, expected[i].comboText);
        EXPECT_EQ(drives[i].Title, expected[i].title);
        // Among these only the 128GB SSD, whose identity carries its own firmware text, gets a
        // code other than 255.
        EXPECT_EQ(drives[i].CustomerCode, expected[i].customerCode);
        EXPECT_EQ(drives[i].Present, 1);
        EXPECT_FALSE(drives[i].PhysicalDrivePath.empty());
    }

    // Ports and channels.
    EXPECT_EQ(drives[0].CommandPortBase, 0x1F0u);
    EXPECT_EQ(drives[0].ControlPortBase, 0x3F6u);
    EXPECT_EQ(drives[0].ChannelService, "atapi");
    EXPECT_EQ(drives[0].Master, 1);
    EXPECT_EQ(drives[1].Master, 0);
    EXPECT_EQ(drives[2].CommandPortBase, 0x170u);
    EXPECT_EQ(drives[2].ControlPortBase, 0x376u);
    // The secondary channel described without resources still gets a control range of length 1 and
    // a valid UI number of 0.
    EXPECT_EQ(drives[2].ControlPortLength, 1);
    EXPECT_EQ(drives[2].ChannelUiNumberValid, 1);
    EXPECT_EQ(drives[2].ChannelUiNumber, 0);
    // From the USB disk on, no drive has valid I/O ports.
    for (std::size_t i = 3; i < drives.size(); ++i) {
        EXPECT_EQ(drives[i].PortsValid, 0) << drives[i].Location;
    }

    // The USB disk: its bridge's device path and the port node it hangs on.
    EXPECT_EQ(drives[3].ControllerInterfacePath.rfind("\\\\?\\USB#VID_152D&PID_2338#", 0), 0u)
        << drives[3].ControllerInterfacePath;
    EXPECT_EQ(drives[3].UsbNode.DisplayText, "[Port2] DeviceConnected :  USB Mass Storage Device");
    // The port node is the one whose driver key equals the controller's driver row value.
    EXPECT_EQ(drives[3].UsbNode.DriverKey, drives[3].ControllerProperties.at(RowDriver).Value);
    // The MegaRAID controller is reached by its storage port interface, the others as disk controllers.
    EXPECT_NE(drives[6].ControllerInterfacePath.find("#{2accfe60-c130-11d2-b082-00a0c91efb8b}"),
              std::string::npos);
    // These are the suffixes GetStoragePortPath and GetHdcPath append in the helper test below.
    EXPECT_NE(drives[5].ControllerInterfacePath.find("#{4d36e96a-e325-11ce-bfc1-08002be10318}"),
              std::string::npos);
    EXPECT_TRUE(drives[9].DriveLetters.empty());
    // The SAS disk answered no IDENTIFY: its model and serial are NA and its identify data
    // invalid, while SolidState stays 1.
    EXPECT_EQ(drives[7].ModelName, "NA");
    EXPECT_EQ(drives[7].SerialNumber, "NA");
    EXPECT_EQ(drives[7].SolidState, 1);
    EXPECT_EQ(drives[7].IdentifyData.Valid, 0);
}

TEST(Discovery, AUsbDiskWithoutAListedPortHasNoKnownPlace) {
    // A bridge without a configuration is listed among no USB devices, so no driver key matches.
    json disks = json::array({
        Disk("ahci", Ssd("Ahci Disk", "AH01", "S1")),
        Disk("usb-bridge", Ssd("Usb Disk", "UB01", "S2"),
             {{"usb", {{"controller", 0}, {"port", 2}, {"configured", false}}}}),
    });
    test::InstallMachine(MachineWith(disks, "CD"));
    const std::vector<_HARD_DRIVE> drives = Scan();
    ASSERT_EQ(drives.size(), 2u);
    const _HARD_DRIVE& usb = drives[1];
    // With no matching port the location falls back to 9-9-9-9 and the USB node stays empty, yet
    // the bus is still USB and the controller path still a USB one.
    EXPECT_EQ(usb.Location, "9-9-9-9");
    EXPECT_EQ(usb.SortKey, "9-9-9-9");
    EXPECT_EQ(usb.BusType, "USB");
    EXPECT_EQ(usb.ComboText, "USB  [----/--] Usb Disk UB01");
    EXPECT_EQ(usb.Title, "9-9-9-9 : Usb Disk - UB01 [USB]");
    EXPECT_EQ(usb.ControllerInterfacePath.rfind("\\\\?\\USB#", 0), 0u) << usb.ControllerInterfacePath;
    EXPECT_EQ(usb.UsbNode.DriverKey, "");
    EXPECT_EQ(usb.UsbNode.DisplayText, "");
}

TEST(Discovery, EachBusTakesItsTransport) {
    json disks = json::array({
        Disk("scsi-adapter", Ssd("Adapter Disk", "SI01", "S1")),
        Disk("intel-raid", Ssd("Intel Raid Disk", "IR01", "S2")),
        Disk("lsi-raid", Ssd("Lsi Raid Disk", "LR01", "S3")),
        Disk("usb-bridge", Ssd("Usb Disk", "UB01", "S4")),
        Disk("ahci", Ssd("Ahci Disk", "AH01", "S5")),
    });
    test::InstallMachine(MachineWith(disks, "CDEFG"));
    Scan();
    // Disk i's first command is IDENTIFY, sent over expected[i]: the SCSI adapter by the
    // command-IDE path, the first RAID and the AHCI disk by direct ATA, the second RAID by its own
    // route, the USB bridge by direct SCSI.
    const sim::Route expected[] = {sim::Route::CmdIde, sim::Route::AtaDirect, sim::Route::Lsi,
                                   sim::Route::ScsiDirect, sim::Route::AtaDirect};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto log = test::Machine().DiskDrive(i).CommandLog();
        ASSERT_FALSE(log.empty()) << i;
        EXPECT_EQ(log.front().route, expected[i]) << i << ": " << sim::RouteName(log.front().route);
        EXPECT_EQ(log.front().currentIn.command, 0xEC) << i;
    }
}

TEST(Discovery, LocationsOrderAsTexts) {
    json disks = json::array({
        Disk("ahci", Ssd("Port Two", "PT02", "S1"), {{"scsi_address", {{"port", 2}}}}),
        Disk("ahci", Ssd("Port Ten", "PT10", "S2"), {{"scsi_address", {{"port", 10}}}}),
        Disk("ahci", Ssd("Unknown Place", "UP01", "S3"), {{"scsi_address", {{"port", 1}}}}),
        Disk("ahci", Ssd("Port One", "PT01", "S4"), {{"scsi_address", {{"port", 1}, {"path", 1}}}}),
    });
    json machine = MachineWith(disks, "CDEF");
    // Disk 2's SCSI address request fails, so its location is 9-9-9-9.
    machine["faults"] = json::array({json{{"kind", "scsi_address"}, {"disk", 2}}});
    test::InstallMachine(machine);
    std::vector<std::string> locations;
    for (const _HARD_DRIVE& drive : Scan()) {
        locations.push_back(drive.Location);
    }
    // Ordered as texts: '-' comes before every digit, so 1-0-0-1 sorts before 10-0-0-0 and both
    // before 2-0-0-0; port 1 with path 1 gives 1-0-0-1.
    const std::vector<std::string> expected = {"1-0-0-1", "10-0-0-0", "2-0-0-0", "9-9-9-9"};
    EXPECT_EQ(locations, expected);
}

TEST(Discovery, TheTreeAndItsPropertyRows) {
    DiskEnumerator enumerator;
    std::vector<_HARD_DRIVE> drives;
    enumerator.ClearFirmwareFilter();
    ASSERT_TRUE(enumerator.Enumerate(drives));
    const _DEVICE_NODE& root = enumerator.Tree();
    EXPECT_EQ(root.Name, "USER-PC");
    EXPECT_EQ(root.Parent, nullptr);
    // The root is named after the machine, has no parent and no image, and carries the same 25
    // property rows as the controller checked below.
    EXPECT_EQ(root.ImageIndex, -1);
    EXPECT_EQ(root.Properties.size(), 25u);

    // Find the AHCI controller and its disks.
    const _DEVICE_NODE* controller = nullptr;
    std::vector<const _DEVICE_NODE*> pending = {&root};
    // A depth-first walk on a stack that stops once the controller is found, checking both parent
    // links of every child it passes on the way.
    while (!pending.empty() && controller == nullptr) {
        const _DEVICE_NODE* node = pending.back();
        pending.pop_back();
        for (const auto& child : node->Children) {
            EXPECT_EQ(child->Parent, node);
            EXPECT_EQ(child->ParentDevInst, node->DevInst);
            if (child->Name == "Standard AHCI 1.0 Serial ATA Controller") {
                controller = child.get();
            }
            pending.push_back(child.get());
        }
    }
    ASSERT_NE(controller, nullptr);
    ASSERT_EQ(controller->Children.size(), 2u);
    EXPECT_EQ(controller->Properties.size(), 25u);
    // The controller has no UI number: the row is empty and marked invalid.
    EXPECT_EQ(controller->Properties[RowUiNumber].Value, "");
    EXPECT_FALSE(controller->Properties[RowUiNumber].Valid);
    EXPECT_GE(controller->ImageIndex, 0);

    // The second child is the HDD, with UI number and device address 1.
    const _DEVICE_NODE& disk = *controller->Children[1];
    EXPECT_EQ(disk.Name, "Velmora VM1000HD ATA Device");
    const std::pair<int, const char*> rows[] = {
        {RowService, "disk"},
        {RowClass, "DiskDrive"},
        {RowUiNumber, "0x00000001"},
        {RowDeviceAddress, "0x00000001"},
        {RowUpperFilters, "PartMgr"},
        {RowHardwareIds, "SCSI\\DiskATA_Velmora_VM1000HD_VM02,SCSI\\DiskATA,GenDisk"},
        {RowEnumeratorName, "SCSI"},
    };
    for (const auto& [row, value] : rows) {
        EXPECT_EQ(disk.Properties[row].Value, value) << disk.Properties[row].Label;
        EXPECT_TRUE(disk.Properties[row].Valid) << disk.Properties[row].Label;
    }
    EXPECT_EQ(disk.Properties[RowUiNumber].Label, "UI number: ");
    EXPECT_EQ(disk.Properties[RowDeviceInstance].Label, "Device Instance: ");
    // Ten characters, the width of the 0x-prefixed eight-digit values above.
    EXPECT_EQ(disk.Properties[RowStatus].Value.size(), 10u);
    EXPECT_FALSE(disk.Properties[RowLowerFilters].Valid);
    // The binary bus type GUID sets no flag of its own: the row keeps the one before it.
    EXPECT_EQ(disk.Properties[RowBusTypeGuid].Valid, disk.Properties[RowLowerFilters].Valid);
}

TEST(Discovery, TheLetterMapTakesFixedRemovableAndRamVolumesThatCanBeNumbered) {
    json machine = test::DefaultDescription();
    // D is on disk 1 but cannot be numbered and E is a CD drive, so the map keeps only C as fixed
    // (drive type 3) and F as a RAM disk (drive type 6).
    machine["volumes"] = json::array({json{{"letter", "C"}, {"disk", 0}}, json{{"letter", "D"}, {"disk", 1}},
                                      json{{"letter", "E"}, {"type", "cdrom"}},
                                      json{{"letter", "F"}, {"disk", 1}, {"type", "ramdisk"}}});
    machine["faults"] = json::array({json{{"kind", "device_number"}, {"volume", "D"}}});
    test::InstallMachine(machine);
    DiskEnumerator enumerator;
    std::vector<_HARD_DRIVE> drives;
    enumerator.ClearFirmwareFilter();
    ASSERT_TRUE(enumerator.Enumerate(drives));
    const std::vector<_DRIVE_NAME_LETTER>& map = enumerator.LetterMap();
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map[0].PhysicalPath, "\\\\.\\PhysicalDrive0");
    EXPECT_EQ(map[0].Root, "C:\\");
    EXPECT_EQ(map[0].DriveType, 3);
    EXPECT_EQ(map[1].Root, "F:\\");
    EXPECT_EQ(map[1].DriveType, 6);
    ASSERT_EQ(drives.size(), 2u);
    // Disk 1 is still listed, with the RAM disk's letter alone.
    EXPECT_EQ(drives[1].DriveLetters, std::vector<std::string>{"F:\\"});
}

// ---------------------------------------------------------------------------------------------
// Disks that are not listed
// ---------------------------------------------------------------------------------------------
TEST(Discovery, AMachineWithoutDisksGivesAnEmptyList) {
    json machine = test::DefaultDescription();
    machine["disks"] = json::array();
    machine["volumes"] = json::array({json{{"letter", "Z"}, {"type", "cdrom"}}});
    test::InstallMachine(machine);
    // With no disks at all the scan still succeeds, lists nothing and writes no log line.
    bool scanned = false;
    EXPECT_TRUE(Scan(&scanned).empty());
    EXPECT_TRUE(scanned);
    EXPECT_TRUE(LogLines().empty());
}

TEST(Discovery, WithOnlyCdAndNetworkVolumesNoDiskIsListed) {
    json machine = test::DefaultDescription();
    // The default disks remain but neither has a volume, and the list comes out empty, while a
    // letterless disk beside disks with volumes is listed in EveryControllerAndBus.
    machine["volumes"] =
        json::array({json{{"letter", "E"}, {"type", "cdrom"}}, json{{"letter", "N"}, {"type", "remote"}}});
    test::InstallMachine(machine);
    EXPECT_TRUE(Scan().empty());
    EXPECT_TRUE(LogLines().empty());
}

TEST(Discovery, RemovableDisksAreLeftOut) {
    json disks = json::array({
        Disk("ahci", Ssd("Fixed Disk", "FX01", "S1")),
        // Removable media behind a fixed volume, and a removable volume on a fixed disk.
        Disk("ahci", Ssd("Removable Media", "RM01", "S2"), {{"removable", true}}),
        Disk("ahci", Ssd("Removable Volume", "RV01", "S3")),
    });
    json machine = MachineWith(disks, "CDE");
    // Volume 2 is E, the third disk's, made removable.
    machine["volumes"][2]["type"] = "removable";
    test::InstallMachine(machine);
    const std::vector<_HARD_DRIVE> drives = Scan();
    ASSERT_EQ(drives.size(), 1u);
    // Only the fixed disk remains, its firmware padded to eight characters.
    EXPECT_EQ(drives[0].FirmwareRevision, Padded("FX01", 8));
}

TEST(Discovery, ADiskMetTwiceIsListedOnceAndLoggedWithATimeStamp) {
    // Two instance IDs that differ only by "\" and "/" give one device path.
    json machine = test::DefaultDescription();
    // The two IDs differ only in the separator before the last part, which the path helper turns
    // into '#' either way.
    machine["disks"][0]["instance_id"] = "SCSI\\Disk&Ven_ATA&Prod_Zantrel\\4&1&0&000000";
    machine["disks"][1]["instance_id"] = "SCSI\\Disk&Ven_ATA&Prod_Zantrel/4&1&0&000000";
    test::InstallMachine(machine);
    const std::vector<_HARD_DRIVE> drives = Scan();
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].DevicePath,
              std::string("\\\\?\\SCSI#Disk&Ven_ATA&Prod_Zantrel#4&1&0&000000") + DiskInterface);
    EXPECT_EQ(drives[0].Present, 1);
    const std::vector<std::string> lines = LogLines();
    // Twelve lines for the one listed disk, then the time-stamped device path of the one met
    // twice.
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_TRUE(IsTimeStampedPath(lines.back(), drives[0].DevicePath)) << lines.back();
}

// ---------------------------------------------------------------------------------------------
// Failures that leave a disk listed
// ---------------------------------------------------------------------------------------------
TEST(Discovery, FailedRequestsOfTheMachine) {
    struct Case {
        const char* what;
        const char* kind;
        const char* firstLocation; // the disks in list order
        const char* secondLocation;
        const char* ssdBusType;
    };
    const Case cases[] = {
        // Without a SCSI address the disk's place is unknown and it sorts after the known ones.
        {"scsi address", "scsi_address", "0-0-0-1", "9-9-9-9", "ATA"},
        // Without the descriptor the controller rule still names the bus of a disk behind an HDC.
        {"descriptor", "descriptor", "0-0-0-0", "0-0-0-1", "ATA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        json machine = test::DefaultDescription();
        // The fault hits disk 0, the SSD.
        machine["faults"] = json::array({json{{"kind", c.kind}, {"disk", 0}}});
        test::InstallMachine(machine);
        const std::vector<_HARD_DRIVE> drives = Scan();
        ASSERT_EQ(drives.size(), 2u);
        EXPECT_EQ(drives[0].Location, c.firstLocation);
        EXPECT_EQ(drives[1].Location, c.secondLocation);
        // Picked by customer code 13 because the SSD's place in the list differs between the
        // cases.
        const _HARD_DRIVE& ssd = drives[0].CustomerCode == 13 ? drives[0] : drives[1];
        EXPECT_EQ(ssd.BusType, c.ssdBusType);
    }
}

TEST(Discovery, ADiskWhoseDeviceCannotBeNumberedIsLeftOut) {
    json machine = test::DefaultDescription();
    // Disk 1 cannot be numbered and is dropped; the SSD with code 13 remains.
    machine["faults"] = json::array({json{{"kind", "device_number"}, {"disk", 1}}});
    test::InstallMachine(machine);
    const std::vector<_HARD_DRIVE> drives = Scan();
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].CustomerCode, 13);
}

// ---------------------------------------------------------------------------------------------
// The vendor firmware text and the customer code
// ---------------------------------------------------------------------------------------------
json MakersSsd(const char* model, const char* firmware, const char* firmwareName,
               json extra = json::object()) {
    // The EEPROM's world wide name here is all zeros, which AnEepromWorldWideNameOfZerosIsEmpty
    // relies on.
    json drive = Ssd(model, firmware, "ZT12800000000009");
    drive["vendor"] = {
        {"model_code", 22},
        {"firmware_name", firmwareName},
        {"eeprom", {{"wwn", "0000000000000000"}, {"serial", "ZT12800000000009"}, {"pcba", "PB1280"}}}};
    drive.update(extra);
    return drive;
}

TEST(Discovery, TheVendorFirmwareTextDecidesTheCustomerCode) {
    struct Case {
        const char* what;
        json drive;
        const char* vendorFirmware;
        int customerCode;
        long vendorCommands; // the firmware name query and the EEPROM's hardware-model query each send a
                             // vendor-unique command block and its data phase
    };
    // Four 0xFF commands are two queries of two commands each; the drive without a vendor block
    // gets a single 0xFF command in the whole scan.
    const Case cases[] = {
        {"identity without its own text: the drive is asked",
         MakersSsd("Zantrel SSD 128GB", "ZT100A01", "W1X00A01"), "W1X00A01", 50, 4},
        {"identity text equal to the firmware: the drive is asked",
         MakersSsd("Zantrel SSD 128GB", "ZT100A01", "ZTP10A01", {{"apid", "ZT100A01"}}), "ZTP10A01", 13, 4},
        {"a firmware without code on a known brand: the drive is asked",
         MakersSsd("Zantrel SSD 128GB", "XT100A01", "ZTP10A01"), "ZTP10A01", 13, 4},
        {"a firmware without code of another brand: nobody asks",
         MakersSsd("Other SSD 128GB", "XT100A01", "ZTP10A01"), "NA", 255, 0},
        {"a rotating disk is not asked",
         MakersSsd("Zantrel HDD 1TB", "ZT100A01", "ZTP10A01", {{"rotation", 7200}}), "NA", 255, 0},
        {"a drive that does not answer the query", Ssd("Zantrel SSD 128GB", "ZT100A01", "S1"), "NA", 255, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case installs a one-disk machine with volume C, so the log holds that one disk's
        // twelve lines.
        test::InstallMachine(MachineWith(json::array({Disk("ahci", c.drive)}), "C"));
        const std::vector<_HARD_DRIVE> drives = Scan();
        ASSERT_EQ(drives.size(), 1u);
        EXPECT_EQ(drives[0].VendorFirmware, c.vendorFirmware);
        EXPECT_EQ(drives[0].CustomerCode, c.customerCode);
        const std::vector<std::uint8_t> commands = CommandsSentTo(0);
        EXPECT_EQ(std::count(commands.begin(), commands.end(), 0xFF), c.vendorCommands);
        // Index 6 of the log is the VU_FW line, as in the default machine's log.
        EXPECT_EQ(LogLines().at(6), std::string("VU_FW :") + c.vendorFirmware);
    }
}

TEST(Discovery, AnEepromWorldWideNameOfZerosIsEmpty) {
    test::InstallMachine(MachineWith(
        json::array({Disk("ahci", MakersSsd("Zantrel SSD 128GB", "ZT100A01", "ZTP10A01"))}), "C"));
    const std::vector<_HARD_DRIVE> drives = Scan();
    ASSERT_EQ(drives.size(), 1u);
    // A world wide name of zeros is stored and logged as empty, while the EEPROM serial and PCBA
    // number come through.
    EXPECT_EQ(drives[0].EepromWorldWideName, "");
    EXPECT_EQ(drives[0].EepromSerialNumber, "ZT12800000000009");
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[9], "EEPROM_DriveSerialNumber :ZT12800000000009");
    EXPECT_EQ(lines[10], "EEPROM_PcbaNumber :PB1280");
    EXPECT_EQ(lines[11], "EEPROM_WorldWideNamer :");
}

TEST(Discovery, ControlCharactersOfADrivesTextsStayOutOfTheLogLines) {
    // The apid literal is split in two so that \x01 and the B are not read together as one hex
    // escape.
    test::InstallMachine(MachineWith(json::array({Disk("ahci", Ssd("Evil\nModel\r", "EV01", "S1",
                                                                   {{"apid", "A\x01"
                                                                             "B"}}))}),
                                     "C"));
    const std::vector<_HARD_DRIVE> drives = Scan();
    ASSERT_EQ(drives.size(), 1u);
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 12u);
    // The newline, the carriage return and the 0x01 byte each become '?' in the log lines.
    EXPECT_EQ(lines[0].rfind("IDF_ModelName :Evil?Model?", 0), 0u) << lines[0];
    EXPECT_EQ(lines[5].rfind("IDF_FWV :A?B", 0), 0u) << lines[5];
}

TEST(Discovery, ZeroBytesThatPadAModelAndSerialAreItsBlankFill) {
    // 29 and 14 zero bytes fill the model to 40 and the serial to 20 characters, the full field
    // widths; they are trimmed in the title and become spaces in the log.
    const std::string model = std::string("Zero Padded") + std::string(29, '\0');
    const std::string serial = std::string("ZP0001") + std::string(14, '\0');
    test::InstallMachine(
        MachineWith(json::array({Disk("ahci", Ssd(model.c_str(), "ZP01", "x", {{"serial", serial}}))}), "C"));
    const std::vector<_HARD_DRIVE> drives = Scan();
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].Title, "0-0-0-0 : Zero Padded - ZP01 [ATA]");
    const std::vector<std::string> lines = LogLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "IDF_ModelName :" + Padded("Zero Padded", 40));
    EXPECT_EQ(lines[1], "IDF_SerialNumber :" + Padded("ZP0001", 20));
}

// ---------------------------------------------------------------------------------------------
// The Windows folder
// ---------------------------------------------------------------------------------------------
TEST(Discovery, TheSystemDiskCarriesTheWindowsFolder) {
    json machine = test::DefaultDescription();
    // With Windows in D:\WINNT the system root is D:\, so disk 1, which carries D, is the system
    // disk and disk 0 is not.
    machine["windows"]["folder"] = "D:\\WINNT";
    test::InstallMachine(machine);
    DiskEnumerator enumerator;
    EXPECT_EQ(enumerator.SystemRoot(), "D:\\");
    std::vector<_HARD_DRIVE> drives;
    enumerator.ClearFirmwareFilter();
    ASSERT_TRUE(enumerator.Enumerate(drives));
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0].SystemDisk, 0);
    EXPECT_EQ(drives[1].SystemDisk, 1);
}

// ---------------------------------------------------------------------------------------------
// Helpers of the discovery
// ---------------------------------------------------------------------------------------------
TEST(DiscoveryHelpers, DeviceInterfacePaths) {
    std::string path;
    // Each helper prefixes \\?\, turns every backslash and slash of the instance ID into '#', and
    // appends its own interface suffix.
    DiskEnumerator::GetDiskDevicePath(path, "SCSI\\DISK&VEN_ATA\\4&1A2B&0&000000");
    EXPECT_EQ(path, "\\\\?\\SCSI#DISK&VEN_ATA#4&1A2B&0&000000#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}");
    DiskEnumerator::GetUsbDevicePath(path, "USB\\VID_1/PID_2\\X");
    EXPECT_EQ(path, "\\\\?\\USB#VID_1#PID_2#X#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
    DiskEnumerator::GetStoragePortPath(path, "PCI\\A");
    EXPECT_EQ(path, "\\\\?\\PCI#A#{2accfe60-c130-11d2-b082-00a0c91efb8b}");
    DiskEnumerator::GetHdcPath(path, "PCI\\A");
    EXPECT_EQ(path, "\\\\?\\PCI#A#{4d36e96a-e325-11ce-bfc1-08002be10318}");
}

TEST(DiscoveryHelpers, PaddingAndNumbers) {
    std::string text = "AB";
    // PadRight never shortens a text, like Padded above.
    DiskEnumerator::PadRight(text, 4, '-');
    EXPECT_EQ(text, "AB--");
    text = "ABCDE";
    DiskEnumerator::PadRight(text, 4, '-');
    EXPECT_EQ(text, "ABCDE");
    std::string number;
    EXPECT_EQ(IntToAnsiString(-12, number), "-12");
    EXPECT_EQ(IntToAnsiString(0, number), "0");
    EXPECT_EQ(RowValueNumber("0x00000001"), 1);
    EXPECT_EQ(RowValueNumber("0x001f0002"), 0x1F0002);
    // RowValueNumber reads 0x-prefixed hexadecimal and 0xffffffff wraps to -1; an empty text, a
    // bare 0x and a text without the prefix throw.
    EXPECT_EQ(RowValueNumber("0xffffffff"), -1);
    EXPECT_THROW(RowValueNumber(""), platform::FrameworkException);
    EXPECT_THROW(RowValueNumber("0x"), platform::FrameworkException);
    EXPECT_THROW(RowValueNumber("12ab"), platform::FrameworkException);
}

TEST(DiscoveryHelpers, ResetKeepsWhatTheProbeWritesItself) {
    _HARD_DRIVE drive;
    drive.OsFullText = "full";
    drive.BusText = "ATA ";
    drive.ModeText = "AHCI";
    drive.PortText = "P0";
    drive.Location = "0-0-0-0";
    drive.SortKey = "0-0-0-0";
    drive.CustomerCode = 13;
    drive.SolidState = 0;
    drive.CapacityClass = 256;
    drive.ModelName = "model";
    drive.DriveLetters = {"C:\\"};
    drive.ScsiAddressRaw = SCSI_ADDRESS{8, 1, 2, 3, 4};
    drive.TaskFileOut[6] = 0x50;
    drive.UsbNode.DisplayText = "[Port1] DeviceConnected";
    drive.UsbNode.Children.resize(2);
    drive.IdentifyData.Valid = 1;
    drive.IdentifyData.SerialNumber = "serial";
    drive.IdentifyData.SecurityFrozen = 1;
    drive.IdentifyData.AdditionalProductId = "ZTP10A01";
    drive.IdentifyData.CapacityGB = 256;
    // Location and the bus, mode, port and OS texts survive the reset, as do the identify data's
    // additional product ID and capacity in GB; SortKey is cleared even though Location is kept.
    DiskEnumerator::ResetDrive(drive);

    EXPECT_EQ(drive.OsFullText, "full");
    EXPECT_EQ(drive.BusText, "ATA ");
    EXPECT_EQ(drive.ModeText, "AHCI");
    EXPECT_EQ(drive.PortText, "P0");
    EXPECT_EQ(drive.Location, "0-0-0-0");
    EXPECT_EQ(drive.SortKey, "");
    // Reset values are not all zero: customer code 255, SolidState 1 and capacity class -1.
    EXPECT_EQ(drive.CustomerCode, 255);
    EXPECT_EQ(drive.SolidState, 1);
    EXPECT_EQ(drive.CapacityClass, -1);
    EXPECT_EQ(drive.ModelName, "");
    EXPECT_TRUE(drive.DriveLetters.empty());
    EXPECT_EQ(drive.ScsiAddressRaw.Length, 0u);
    EXPECT_EQ(drive.ScsiAddressRaw.Lun, 0);
    EXPECT_EQ(drive.TaskFileOut[6], 0);
    EXPECT_EQ(drive.UsbNode.DisplayText, "");
    EXPECT_TRUE(drive.UsbNode.Children.empty());
    EXPECT_EQ(drive.IdentifyData.Valid, 0);
    EXPECT_EQ(drive.IdentifyData.SerialNumber, "");
    EXPECT_EQ(drive.IdentifyData.SecurityFrozen, 0);
    EXPECT_EQ(drive.IdentifyData.AdditionalProductId, "ZTP10A01");
    EXPECT_EQ(drive.IdentifyData.CapacityGB, 256u);
}

TEST(DiscoveryHelpers, PortRangesOfAController) {
    struct Range {
        std::uint64_t base, end;
        std::uint32_t flags;
    };
    struct Case {
        const char* what;
        std::vector<Range> ranges;
        std::uint32_t count;
        std::uint64_t command0, control0, command1, control1, memoryBase;
    };
    // A port range of exactly 8 bytes is a command range and is counted, and a control range after
    // it is stored in the same slot; 16 bytes or a zero bound is skipped. A memory range (flags 2)
    // is kept only in whole kilobytes: 0xF000-0xF3FF is 1024 bytes and kept, 0xE000-0xE0FF is 256
    // and skipped, 0xE000-0xE7FF is 2048 and replaces the first.
    const Case cases[] = {
        {"a command and a control range", {{0x1F0, 0x1F7, 1}, {0x3F6, 0x3F6, 1}}, 1, 0x1F0, 0x3F6, 0, 0, 0},
        {"a control range before any command range is not stored",
         {{0x3F6, 0x3F9, 1}, {0x1F0, 0x1F7, 1}},
         1,
         0x1F0,
         0,
         0,
         0,
         0},
        {"two channels",
         {{0x1F0, 0x1F7, 1}, {0x3F6, 0x3F6, 1}, {0x170, 0x177, 1}, {0x376, 0x376, 1}},
         2,
         0x1F0,
         0x3F6,
         0x170,
         0x376,
         0},
        {"other lengths and zero bounds are skipped",
         {{0x1000, 0x100F, 1}, {0, 7, 1}, {0x170, 0, 1}},
         0,
         0,
         0,
         0,
         0,
         0},
        {"a 32-bit memory range of whole kilobytes",
         {{0xF000, 0xF3FF, 2}, {0xE000, 0xE0FF, 2}},
         0,
         0,
         0,
         0,
         0,
         0xF000},
        {"a later memory range replaces an earlier one",
         {{0xF000, 0xF3FF, 2}, {0xE000, 0xE7FF, 2}},
         0,
         0,
         0,
         0,
         0,
         0xE000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        _PORT_RANGE_TABLE table;
        for (const Range& r : c.ranges) {
            AddPortRange(table, r.base, r.end, r.flags);
        }
        EXPECT_EQ(table.Count, c.count);
        EXPECT_EQ(table.Command[0].Base, c.command0);
        EXPECT_EQ(table.Control[0].Base, c.control0);
        EXPECT_EQ(table.Command[1].Base, c.command1);
        EXPECT_EQ(table.Control[1].Base, c.control1);
        EXPECT_EQ(table.Memory.Base, c.memoryBase);
    }

    // A ninth command range counts but is not stored.
    _PORT_RANGE_TABLE table;
    // Nine command ranges from 0x100-0x107 to 0x180-0x187: every call returns true, Count stops at
    // 8 and slot 7 holds 0x170, the eighth.
    for (std::uint64_t i = 0; i < 9; ++i) {
        EXPECT_TRUE(AddPortRange(table, 0x100 + 0x10 * i, 0x107 + 0x10 * i, 1));
    }
    EXPECT_EQ(table.Count, 8u);
    EXPECT_EQ(table.Command[7].Base, 0x170u);
}

std::vector<std::uint8_t> Descriptor(int busType, std::uint8_t removable, std::uint32_t revisionOffset,
                                     std::uint32_t serialOffset, std::size_t size = 256) {
    // Lays the fields out at the platform struct's offsets, four bytes little-endian; put skips
    // bytes past the end, so a short vector still gets the fields that fit.
    std::vector<std::uint8_t> bytes(size, 0);
    const auto put = [&](std::size_t offset, std::uint32_t value) {
        for (int i = 0; i < 4 && offset + i < bytes.size(); ++i) {
            bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
    };
    put(offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType), static_cast<std::uint32_t>(busType));
    bytes[offsetof(STORAGE_DEVICE_DESCRIPTOR, RemovableMedia)] = removable;
    put(offsetof(STORAGE_DEVICE_DESCRIPTOR, ProductRevisionOffset), revisionOffset);
    put(offsetof(STORAGE_DEVICE_DESCRIPTOR, SerialNumberOffset), serialOffset);
    return bytes;
}

void PutText(std::vector<std::uint8_t>& bytes, std::size_t offset, const std::string& text) {
    // No terminator is written; whatever follows the text is the vector's zeros, if any remain.
    std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

TEST(DiscoveryHelpers, StorageDescriptorTextsComeOnlyFromTheReturnedBytes) {
    std::vector<std::uint8_t> bytes = Descriptor(11, 1, 100, 120);
    // Texts are read from their offsets and trimmed of spaces at both ends.
    PutText(bytes, 100, "  AB12  ");
    PutText(bytes, 120, " SERIAL 1 ");
    _STORAGE_DESCRIPTION d = DecodeStorageDescriptor(bytes);
    EXPECT_EQ(d.BusType, 11);
    EXPECT_EQ(d.RemovableMedia, 1);
    EXPECT_EQ(d.ProductRevision, "AB12");
    EXPECT_EQ(d.SerialNumber, "SERIAL 1");

    // An offset beyond the bytes gives no text; a text without its end is cut at the last byte.
    bytes = Descriptor(3, 0, 300, 250);
    PutText(bytes, 250, "ABCDEF");
    d = DecodeStorageDescriptor(bytes);
    EXPECT_EQ(d.ProductRevision, "");
    EXPECT_EQ(d.SerialNumber, "ABCDEF");
    // 44 bytes with the serial filling bytes 40-43 and no end; a revision offset of 0 gives no
    // text.
    bytes = Descriptor(3, 0, 0, 40, 44);
    PutText(bytes, 40, "WXYZ");
    EXPECT_EQ(DecodeStorageDescriptor(bytes).SerialNumber, "WXYZ");
    EXPECT_EQ(DecodeStorageDescriptor(bytes).ProductRevision, "");
    // A reply too short for its fields.
    EXPECT_EQ(DecodeStorageDescriptor(std::vector<std::uint8_t>(8, 0xFF)).BusType, 0);
}

TEST(DiscoveryHelpers, BusNamesAndLogTexts) {
    // Values 15 and 17, which lie between named ones, and -1 come out Unknown; 14 is MAX and 127
    // MAX_RESERVED.
    const std::pair<int, const char*> names[] = {
        {0, "Unknown"},  {1, "SCSI"},           {3, "ATA"},     {7, "USB"},  {8, "RAID"},
        {9, "iSCSI"},    {10, "SAS"},           {11, "SATA"},   {14, "MAX"}, {15, "Unknown"},
        {17, "Unknown"}, {127, "MAX_RESERVED"}, {-1, "Unknown"}};
    for (const auto& [value, name] : names) {
        EXPECT_EQ(StorageBusName(value), name) << value;
    }
    // The literal is split so that \x7F and the E are not one hex escape; LogText turns newline,
    // carriage return, tab and DEL each into '?'.
    EXPECT_EQ(LogText("A\nB\rC\tD\x7F"
                      "E"),
              "A?B?C?D?E");
    EXPECT_EQ(LogText("plain text"), "plain text");
}

} // namespace
