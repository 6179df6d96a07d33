/*
 * Checks the device tree of the test machine through the Configuration Manager and device I/O
 * calls that drive discovery uses. A JSON machine description, installed with
 * test::InstallMachine, sets up the disks, their attachment kinds and the volumes. The tests then
 * walk the tree and check several things: each disk hangs under a controller typed by its
 * attachment; properties carry their registry types and report short buffers; controllers expose
 * allocated I/O and memory ranges; and volume, interface and PhysicalDrive paths all give the same
 * device numbers. One test installs nothing and expects the built-in two-disk machine.
 */
#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include <gtest/gtest.h>

#include "platform/win32.h"
#include "support/ScopedHandle.h"
#include "support/TestMachine.h"
#include "unittests/platform/DeviceTreeWalk.h"

namespace {

using nlohmann::json;
using test::ScopedHandle;

// Only the model and serial vary. Every described drive has the same firmware and 2,000,000
// sectors.
json Drive(const std::string& model, const std::string& serial) {
    return {{"model", model}, {"serial", serial}, {"firmware", "FW01"}, {"capacity_sectors", 2000000}};
}

// One disk of every kind of attachment the drive discovery tells apart.
json MixedMachine() {
    // The order of the disks matters. Each disk's device number is its index here, which the tests
    // use to pick the expected controller. Volumes name disks by that index, so C–F sit on disks
    // 0, 1, 2 and 6, and R is a CD-ROM with no disk.
    return {
        {"disks", json::array({
                      {{"attachment", "ahci"}, {"drive", Drive("Zantrel SSD 256GB", "A0")}},
                      {{"attachment", "ahci"}, {"drive", Drive("Other HD", "A1")}},
                      {{"attachment", "usb-bridge"},
                       {"usb", {{"hubs", {3}}, {"port", 2}}},
                       {"drive", Drive("Bridged", "U1")}},
                      {{"attachment", "scsi-adapter"}, {"drive", Drive("On Adapter", "S1")}},
                      {{"attachment", "intel-raid"}, {"drive", Drive("In Raid", "R1")}},
                      {{"attachment", "lsi-raid"}, {"drive", Drive("Behind Megasas", "M1")}},
                      {{"attachment", "sas"}, {"vendor", "SASCO"}, {"drive", Drive("Sas Disk", "X1")}},
                      {{"attachment", "ide"}, {"ide", {{"channel", 1}}}, {"drive", Drive("Old Ide", "I1")}},
                  })},
        {"volumes", json::array({{{"letter", "C"}, {"disk", 0}},
                                 {{"letter", "D"}, {"disk", 1}},
                                 {{"letter", "E"}, {"disk", 2}},
                                 {{"letter", "F"}, {"disk", 6}},
                                 {{"letter", "R"}, {"type", "cdrom"}}})},
    };
}

// Opens the path for read and write and asks for its storage device number. If the open or the
// IOCTL fails, the test is marked failed and the zeroed number, 0, comes back.
DWORD DeviceNumber(const std::string& path) {
    ScopedHandle h(test::OpenReadWrite(path.c_str()));
    STORAGE_DEVICE_NUMBER number{};
    DWORD returned = 0;
    EXPECT_TRUE(h.Valid()) << path;
    EXPECT_TRUE(DeviceIoControl(h.Get(), IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number,
                                &returned, nullptr))
        << path;
    return number.DeviceNumber;
}

// The expected rows are indexed by device number, so row 2 is the USB-bridged disk. Its controller
// is reached through the USB device interface, and the megasas controller through the storage port
// interface. The manufacturer is checked only where a row gives one.
TEST(DeviceTree, EachDiskHangsOnItsControllerAndItsPathsOpenIt) {
    test::InstallMachine(MixedMachine());
    struct Expected {
        std::string controllerService;
        std::string controllerClass;
        std::string diskEnumerator;
        const char* controllerInterface;
        std::string manufacturer; // of the controller, where the discovery reads it
    };
    const std::vector<Expected> expected{
        {"msahci", "hdc", "SCSI", test::kHdcClass, ""},
        {"msahci", "hdc", "SCSI", test::kHdcClass, ""},
        {"USBSTOR", "USB", "USBSTOR", test::kUsbDeviceInterface, ""},
        {"SI3124", "SCSIAdapter", "SCSI", test::kHdcClass, ""},
        {"iaStor", "SCSIAdapter", "SCSI", test::kHdcClass, "Intel"},
        {"megasas", "SCSIAdapter", "SCSI", test::kStoragePortInterface, ""},
        {"LSI_SAS2", "SCSIAdapter", "SCSI", test::kHdcClass, ""},
        {"atapi", "hdc", "IDE", test::kHdcClass, ""},
    };
    auto& machine = test::Machine();
    const auto disks = test::DiskNodes();
    ASSERT_EQ(disks.size(), expected.size());
    for (const auto& node : disks) {
        // Which described disk is it? Its interface path opens the drive with that number.
        const DWORD number = DeviceNumber(test::InterfacePath(node.id, test::kDiskInterface));
        ASSERT_LT(number, expected.size());
        const Expected& e = expected[number];
        SCOPED_TRACE(node.id);
        EXPECT_EQ(node.id, machine.Disk(number).setup.instanceId);
        EXPECT_EQ(test::TextProperty(node.devnode, CM_DRP_SERVICE), "disk");
        EXPECT_EQ(test::TextProperty(node.devnode, CM_DRP_ENUMERATOR_NAME), e.diskEnumerator);
        EXPECT_EQ(test::TextProperty(node.parent, CM_DRP_SERVICE), e.controllerService);
        EXPECT_EQ(test::TextProperty(node.parent, CM_DRP_CLASS), e.controllerClass);
        if (!e.manufacturer.empty()) {
            EXPECT_EQ(test::TextProperty(node.parent, CM_DRP_MFG), e.manufacturer);
        }
        DEVINST parent = 0;
        // CM_Get_Parent must agree with the parent the walk recorded.
        ASSERT_EQ(CM_Get_Parent(&parent, node.devnode, 0), CR_SUCCESS);
        EXPECT_EQ(parent, node.parent);

        // The controller's own interface path answers with the SCSI port the disk answers with.
        char controllerId[MAX_DEVICE_ID_LEN + 1] = {};
        ASSERT_EQ(CM_Get_Device_IDA(node.parent, controllerId, sizeof controllerId, 0), CR_SUCCESS);
        SCSI_ADDRESS controllerAddress{}, diskAddress{};
        DWORD returned = 0;
        ScopedHandle controller(
            test::OpenReadWrite(test::InterfacePath(controllerId, e.controllerInterface).c_str()));
        ASSERT_TRUE(controller.Valid()) << controllerId;
        ASSERT_TRUE(DeviceIoControl(controller.Get(), IOCTL_SCSI_GET_ADDRESS, &controllerAddress,
                                    sizeof controllerAddress, &controllerAddress, sizeof controllerAddress,
                                    &returned, nullptr));
        ScopedHandle disk(test::OpenReadWrite(test::InterfacePath(node.id, test::kDiskInterface).c_str()));
        ASSERT_TRUE(DeviceIoControl(disk.Get(), IOCTL_SCSI_GET_ADDRESS, &diskAddress, sizeof diskAddress,
                                    &diskAddress, sizeof diskAddress, &returned, nullptr));
        // The controller's path and the disk's path must report the same SCSI port number,
        // whatever the attachment.
        EXPECT_EQ(controllerAddress.PortNumber, diskAddress.PortNumber);
    }
    // Disks of one kind share their controller; every other kind has its own.
    EXPECT_EQ(disks[0].parent, disks[1].parent);
    std::set<DEVINST> controllers;
    for (const auto& node : disks) {
        controllers.insert(node.parent);
    }
    // The two AHCI disks share one parent, so 8 disks give 7 distinct controllers.
    EXPECT_EQ(controllers.size(), expected.size() - 1);
}

TEST(DeviceTree, PropertiesCarryTheirRegistryTypes) {
    const auto disks = test::DiskNodes();
    // No machine is installed here, so the count of 2 comes from the built-in machine.
    ASSERT_EQ(disks.size(), 2u); // the built-in machine
    const DEVINST disk = disks[0].devnode;
    const DEVINST controller = disks[0].parent;
    struct Case {
        DEVINST devnode;
        ULONG property;
        DWORD type;
    };
    for (const Case& c :
         {Case{disk, CM_DRP_DEVICEDESC, REG_SZ}, Case{disk, CM_DRP_FRIENDLYNAME, REG_SZ},
          Case{disk, CM_DRP_HARDWAREID, REG_MULTI_SZ}, Case{disk, CM_DRP_UPPERFILTERS, REG_MULTI_SZ},
          Case{disk, CM_DRP_UI_NUMBER, REG_DWORD}, Case{disk, CM_DRP_ADDRESS, REG_DWORD},
          Case{disk, CM_DRP_CAPABILITIES, REG_DWORD}, Case{disk, CM_DRP_CONFIGFLAGS, REG_DWORD},
          Case{controller, CM_DRP_BUSTYPEGUID, REG_BINARY},
          Case{controller, CM_DRP_LEGACYBUSTYPE, REG_DWORD}}) {
        SCOPED_TRACE(c.property);
        BYTE buffer[1024];
        ULONG length = sizeof buffer;
        ULONG type = 0;
        // Each property must succeed and report the type given in its case: text as REG_SZ, lists
        // as REG_MULTI_SZ, numbers as REG_DWORD and the bus type GUID as REG_BINARY.
        ASSERT_EQ(CM_Get_DevNode_Registry_PropertyA(c.devnode, c.property, &type, buffer, &length, 0),
                  CR_SUCCESS);
        EXPECT_EQ(type, c.type);
    }
    // The class GUID fits the 39 characters the discovery reads it into; a short buffer says how long it is.
    const auto guid = test::TextProperty(disk, CM_DRP_CLASSGUID);
    EXPECT_EQ(guid, "{4d36e967-e325-11ce-bfc1-08002be10318}");
    char small[8];
    ULONG length = sizeof small;
    EXPECT_EQ(CM_Get_DevNode_Registry_PropertyA(disk, CM_DRP_CLASSGUID, nullptr, small, &length, 0),
              CR_BUFFER_SMALL);
    // The GUID is 38 characters with its braces, plus the terminator: 39. The call writes this
    // needed size back into length.
    EXPECT_EQ(length, 39u);
    // length now holds 39 while the buffer has only 8 bytes. The lower filters are absent, so the
    // call gives CR_NO_SUCH_VALUE rather than a buffer error.
    EXPECT_EQ(CM_Get_DevNode_Registry_PropertyA(disk, CM_DRP_LOWERFILTERS, nullptr, small, &length, 0),
              CR_NO_SUCH_VALUE);
    EXPECT_EQ(test::NumberProperty(disks[1].devnode, CM_DRP_UI_NUMBER), 1u); // the second AHCI port

    ULONG status = 0, problem = 0;
    ASSERT_EQ(CM_Get_DevNode_Status(&status, &problem, disk, 0), CR_SUCCESS);
    EXPECT_EQ(status & (DN_STARTED | DN_DRIVER_LOADED), DN_STARTED | DN_DRIVER_LOADED);
    EXPECT_EQ(problem, 0u);
    char id[4];
    // Four bytes cannot hold the disk's device ID, so the call reports CR_BUFFER_SMALL.
    EXPECT_EQ(CM_Get_Device_IDA(disk, id, sizeof id, 0), CR_BUFFER_SMALL);
    // An unknown devnode handle is rejected as CR_NO_SUCH_DEVINST.
    EXPECT_EQ(CM_Get_Device_IDA(0x7FFFFFF, id, sizeof id, 0), CR_NO_SUCH_DEVINST);

    // The walk's own calls: a named connection to this computer, the root, re-enumeration.
    char name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = sizeof name;
    ASSERT_TRUE(GetComputerNameA(name, &size));
    HMACHINE machine = nullptr;
    // The walk connects by "\\" and this computer's own name. Any other name, as below, gives
    // CR_MACHINE_UNAVAILABLE.
    ASSERT_EQ(CM_Connect_MachineA((std::string("\\\\") + name).c_str(), &machine), CR_SUCCESS);
    DEVINST root = 0;
    ASSERT_EQ(CM_Locate_DevNode_ExA(&root, nullptr, CM_LOCATE_DEVNODE_NORMAL, machine), CR_SUCCESS);
    EXPECT_EQ(CM_Reenumerate_DevNode_Ex(root, 0, machine), CR_SUCCESS);
    // The machine counts re-enumeration requests, so this one call from the root must show as
    // exactly 1.
    EXPECT_EQ(test::Machine().ReenumerationCount(), 1);
    EXPECT_EQ(CM_Disconnect_Machine(machine), CR_SUCCESS);
    HMACHINE other = nullptr;
    EXPECT_EQ(CM_Connect_MachineA("\\\\ELSEWHERE", &other), CR_MACHINE_UNAVAILABLE);
}

// The allocated resources of a devnode as (type, base, end, flags), read the way the discovery reads them.
std::vector<std::tuple<RESOURCEID, DWORDLONG, DWORDLONG, DWORD>> AllocatedRanges(DEVINST devnode) {
    // Walks the allocated configuration's resource descriptors in order. It starts from the
    // configuration handle itself, and each successful step replaces current with next. The
    // previous descriptor is freed unless it is the configuration handle, which is freed once,
    // through CM_Free_Log_Conf_Handle, at the end. A devnode with no allocated configuration gives
    // an empty list.
    std::vector<std::tuple<RESOURCEID, DWORDLONG, DWORDLONG, DWORD>> ranges;
    LOG_CONF configuration = 0;
    if (CM_Get_First_Log_Conf(&configuration, devnode, ALLOC_LOG_CONF) != CR_SUCCESS) {
        return ranges;
    }
    RES_DES current = configuration;
    RES_DES next = 0;
    RESOURCEID type = 0;
    while (CM_Get_Next_Res_Des(&next, current, ResType_All, &type, 0) == CR_SUCCESS) {
        if (current != configuration) {
            EXPECT_EQ(CM_Free_Res_Des_Handle(current), CR_SUCCESS);
        }
        current = next;
        ULONG size = 0;
        EXPECT_EQ(CM_Get_Res_Des_Data_Size(&size, current, 0), CR_SUCCESS);
        // Every descriptor is read as an IO_RESOURCE. This works for memory ranges too because
        // both report the same data size.
        EXPECT_EQ(size, sizeof(IO_RESOURCE)); // memory ranges have the same 68 bytes
        IO_RESOURCE io{};
        EXPECT_EQ(CM_Get_Res_Des_Data(current, &io, sizeof io, 0), CR_SUCCESS);
        // A buffer one byte short must be refused with CR_BUFFER_SMALL, not cut short.
        EXPECT_EQ(CM_Get_Res_Des_Data(current, &io, sizeof io - 1, 0), CR_BUFFER_SMALL);
        const DWORDLONG base = io.IO_Header.IOD_Alloc_Base; // copies: the structure is byte-packed
        const DWORDLONG end = io.IO_Header.IOD_Alloc_End;
        const DWORD flags = io.IO_Header.IOD_DesFlags;
        ranges.emplace_back(type, base, end, flags);
    }
    if (current != configuration) {
        EXPECT_EQ(CM_Free_Res_Des_Handle(current), CR_SUCCESS);
    }
    EXPECT_EQ(CM_Free_Log_Conf_Handle(configuration), CR_SUCCESS);
    return ranges;
}

TEST(DeviceTree, ControllersAllocateTheirPortsAndMemory) {
    auto description = MixedMachine();
    // Adds a ninth disk on IDE channel 0, described without resources. It checks that a channel
    // can exist with no allocated configuration.
    description["disks"].push_back({{"attachment", "ide"},
                                    {"ide", {{"channel", 0}, {"resources", false}}},
                                    {"drive", Drive("Legacy", "L1")}});
    test::InstallMachine(description);
    std::map<std::string, DEVINST> byId;
    for (const auto& node : test::WalkDeviceTree()) {
        byId[node.id] = node.devnode;
    }
    using Ranges = std::vector<std::tuple<RESOURCEID, DWORDLONG, DWORDLONG, DWORD>>;
    // The secondary channel's command block and control port: I/O ranges (flag 0x2 clear).
    EXPECT_EQ(AllocatedRanges(byId.at("PCIIDE\\IDECHANNEL\\4&1f7dbc9f&0&1")),
              (Ranges{{ResType_IO, 0x170, 0x177, fIOD_IO | fIOD_10_BIT_DECODE},
                      {ResType_IO, 0x376, 0x376, fIOD_IO | fIOD_10_BIT_DECODE}}));
    // The primary channel was described without resources: no allocated configuration at all.
    LOG_CONF none = 0;
    EXPECT_EQ(CM_Get_First_Log_Conf(&none, byId.at("PCIIDE\\IDECHANNEL\\4&1f7dbc9f&0&0"), ALLOC_LOG_CONF),
              CR_NO_MORE_LOG_CONF);
    // A channel's address property is its channel number: 0 for the primary, 1 for the secondary.
    EXPECT_EQ(test::NumberProperty(byId.at("PCIIDE\\IDECHANNEL\\4&1f7dbc9f&0&0"), CM_DRP_ADDRESS), 0u);
    EXPECT_EQ(test::NumberProperty(byId.at("PCIIDE\\IDECHANNEL\\4&1f7dbc9f&0&1"), CM_DRP_ADDRESS), 1u);
    // The AHCI controller has only its 32-bit memory window, 2 KiB.
    const auto ahci = AllocatedRanges(test::DiskNodes()[0].parent);
    ASSERT_EQ(ahci.size(), 1u);
    EXPECT_EQ(std::get<0>(ahci[0]), ResType_Mem);
    // Worked size: end − base + 1 = 0x800 bytes, which is 2048, or 2 KiB.
    EXPECT_EQ(std::get<2>(ahci[0]) - std::get<1>(ahci[0]) + 1, 0x800u);
    EXPECT_TRUE(std::get<3>(ahci[0]) & fMD_32);
    // Basic configurations are not modelled.
    EXPECT_EQ(CM_Get_First_Log_Conf(&none, test::DiskNodes()[0].parent, BASIC_LOG_CONF), CR_NO_MORE_LOG_CONF);
}

TEST(DeviceTree, VolumesAndDiskPathsAgreeOnDeviceNumbers) {
    test::InstallMachine(MixedMachine());
    const auto disks = test::DiskNodes();
    // For each volume on a disk, the volume path's device number must match the interface path of
    // some walked disk node. It must also open back to itself as \\.\PhysicalDrive<n>.
    for (const char letter : {'C', 'D', 'E', 'F'}) {
        const DWORD volumeDisk = DeviceNumber(std::string("\\\\.\\") + letter + ":");
        const bool found = std::any_of(disks.begin(), disks.end(), [&](const test::WalkedNode& node) {
            return DeviceNumber(test::InterfacePath(node.id, test::kDiskInterface)) == volumeDisk;
        });
        EXPECT_TRUE(found) << letter;
        EXPECT_EQ(DeviceNumber("\\\\.\\PhysicalDrive" + std::to_string(volumeDisk)), volumeDisk);
    }
}

TEST(DeviceTree, AMachineWithoutDisksHasNoDiskNodes) {
    // A machine with no disks, only a CD-ROM volume and a remote volume.
    test::InstallMachine(json{{"disks", json::array()},
                              {"volumes", json::array({{{"letter", "R"}, {"type", "cdrom"}},
                                                       {{"letter", "Z"}, {"type", "remote"}}})}});
    EXPECT_TRUE(test::DiskNodes().empty());
    // The CD-ROM drive is a device of its own class.
    const auto nodes = test::WalkDeviceTree();
    // Exactly one node has class CDROM, the R drive. The remote Z volume adds no node of that
    // class.
    EXPECT_EQ(std::count_if(nodes.begin(), nodes.end(),
                            [](const test::WalkedNode& n) {
                                return test::TextProperty(n.devnode, CM_DRP_CLASS) == "CDROM";
                            }),
              1);
}

} // namespace
