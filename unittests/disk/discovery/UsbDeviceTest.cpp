// The USB topology: descriptor walks over bytes a device sent, and the controller, hub and port tree
// read from the simulated machine with the chains the drive discovery gives its devices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "disk/discovery/DiskEnumerator.h"
#include "disk/discovery/UsbDevice.h"
#include "platform/Machine.h"
#include "support/TestMachine.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds an 18-byte USB device descriptor (length 18, type 1) whose only nonzero fields are the
// manufacturer, product and serial string indexes at offsets 14, 15 and 16; an index of 0 means
// the device names no string there.
Bytes DeviceDescriptor(std::uint8_t manufacturer, std::uint8_t product, std::uint8_t serial) {
    Bytes d(18, 0);
    d[0] = 18;
    d[1] = 1;
    d[14] = manufacturer;
    d[15] = product;
    d[16] = serial;
    return d;
}

// A 9-byte configuration descriptor of type 2 with its string index at offset 6; the cases below
// splice it ahead of interfaces and endpoints.
Bytes Configuration(std::uint8_t index) {
    return {9, 2, 0, 0, 1, 1, index, 0x80, 50};
}

// An interface descriptor of type 4 with its string index at offset 8; length lets a case declare
// a size other than 9, and every byte after the type stays zero apart from the index.
Bytes Interface(std::uint8_t index, std::uint8_t length = 9) {
    Bytes d(length, 0);
    d[0] = length;
    d[1] = 4;
    d[8] = index;
    return d;
}

// A 7-byte endpoint descriptor of type 5; it carries no string index, so a walk must step over it
// by its length to reach what follows.
Bytes Endpoint() {
    return {7, 5, 0x81, 2, 0, 2, 0};
}

// Concatenates descriptors in the given order into one buffer, the form in which the walk receives
// a configuration set.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

TEST(UsbDescriptors, StringIndexesOfDeviceConfigurationAndInterfaces) {
    struct Case {
        const char* what;
        Bytes device;
        Bytes configuration;
        bool has;
        std::vector<std::uint8_t> indexes;
    };
    // Each case gives a device descriptor, a configuration set, whether a string index is found in
    // either, and the nonzero indexes read from the configuration set alone, in walk order.
    // Manufacturer 1 with configuration 4 and interfaces 0 and 6 gives true and {4, 6}: the
    // device's index counts for the flag but is not listed, and index 0 is skipped. Where a zero
    // or one length, or a descriptor running past the buffer, stops the walk, what came before it
    // is kept, as configuration 3 is.
    const Case cases[] = {
        {"a product string",
         DeviceDescriptor(0, 2, 0),
         Join({Configuration(0), Interface(0), Endpoint()}),
         true,
         {}},
        {"no strings anywhere",
         DeviceDescriptor(0, 0, 0),
         Join({Configuration(0), Interface(0), Endpoint()}),
         false,
         {}},
        {"an interface string behind an endpoint",
         DeviceDescriptor(0, 0, 0),
         Join({Configuration(0), Endpoint(), Interface(5)}),
         true,
         {5}},
        {"configuration and interface strings",
         DeviceDescriptor(1, 0, 0),
         Join({Configuration(4), Interface(0), Interface(6, 12)}),
         true,
         {4, 6}},
        {"an interface of a wrong length ends the walk",
         DeviceDescriptor(0, 0, 0),
         Join({Configuration(0), Interface(7, 10), Interface(8)}),
         false,
         {}},
        {"a configuration of a wrong length ends the walk",
         DeviceDescriptor(0, 0, 0),
         Join({Bytes{8, 2, 0, 0, 1, 1, 3, 0x80}, Interface(8)}),
         false,
         {}},
        {"a zero length stops the walk",
         DeviceDescriptor(0, 0, 0),
         Join({Configuration(0), Bytes{0, 4, 0, 0, 0, 0, 0, 0, 9}, Interface(8)}),
         false,
         {}},
        {"a length of one stops the walk",
         DeviceDescriptor(0, 0, 0),
         Join({Configuration(0), Bytes{1, 4}}),
         false,
         {}},
        {"a descriptor past the end stops the walk",
         DeviceDescriptor(0, 0, 0),
         Join({Configuration(3), Bytes{9, 4, 0, 0, 0, 0, 0, 0}}),
         true,
         {3}},
        {"an empty set", DeviceDescriptor(0, 0, 0), {}, false, {}},
    };
    // Both functions see every case; the case's text is streamed so a failure names the case.
    for (const Case& c : cases) {
        EXPECT_EQ(HasStringDescriptorIndexes(c.device, c.configuration), c.has) << c.what;
        EXPECT_EQ(ConfigurationStringIndexes(c.configuration), c.indexes) << c.what;
    }
}

// A name answer's head: the connection index (4 bytes), the claimed whole size, then the name's bytes.
Bytes NameReply(std::uint32_t actual, Bytes name) {
    // Connection index 2, four bytes least significant first, ahead of the size field.
    Bytes reply = {2, 0, 0, 0};
    // Appends the claimed size least significant byte first: 16 becomes 16, 0, 0, 0.
    for (int i = 0; i < 4; ++i) {
        reply.push_back(static_cast<std::uint8_t>(actual >> (8 * i)));
    }
    reply.insert(reply.end(), name.begin(), name.end());
    return reply;
}

TEST(UsbNameReplies, TheClaimedSizeIsBoundedBeforeAnythingIsAllocated) {
    // The name starts at byte 8, so the size field is the four bytes just before it, bytes 4 to 7;
    // with offset 4 it is bytes 0 to 3, as the two checks after the loop show.
    constexpr std::size_t nameOffset = 8;
    struct Case {
        const char* what;
        Bytes head;
        std::size_t size;
    };
    // A claimed size comes back only up to UsbNameReplyMaxBytes and only when the head holding it
    // was returned whole; anything larger, 0xFFFFFFFF included, gives 0, so no buffer of that
    // claimed size is asked for. A claim of 3, and one of 10 with only a NUL after the head, also
    // give 0.
    const Case cases[] = {
        {"a name of three characters", NameReply(16, {'H', 0}), 16},
        {"the largest answer", NameReply(UsbNameReplyMaxBytes, {'H', 0}), UsbNameReplyMaxBytes},
        {"one byte more", NameReply(UsbNameReplyMaxBytes + 1, {'H', 0}), 0},
        {"4 GiB", NameReply(0xFFFFFFFF, {'H', 0}), 0},
        {"no character past the head", NameReply(10, {0, 0}), 0},
        {"less than the head", NameReply(3, {0, 0}), 0},
        {"a head cut before the size", Bytes{2, 0, 0, 0, 16, 0}, 0},
        {"nothing returned", Bytes{}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UsbNameReplySize(c.head, nameOffset), c.size) << c.what;
    }
    // Offset 4 puts the size in bytes 0 to 3, so 16 is read and accepted.
    EXPECT_EQ(UsbNameReplySize(Bytes{16, 0, 0, 0, 'H', 0}, 4), 16u) << "a head without connection index";
    // Offset 2 leaves fewer than four bytes before the name for the size field, so the answer is
    // 0.
    EXPECT_EQ(UsbNameReplySize(Bytes{16, 0, 0, 0, 'H', 0}, 2), 0u) << "an offset with no room for the size";
}

TEST(UsbNameReplies, OnlyWholeReturnedCharactersUpToTheFirstNulAreTheName) {
    using Wide = std::vector<WCHAR>;
    struct Case {
        const char* what;
        Bytes reply;
        Wide name;
    };
    // Characters are two-byte little-endian pairs from offset 8, taken up to the first NUL or the
    // last whole pair returned; a trailing odd byte is dropped, so 11 bytes give only 'H', and
    // 0x34, 0x12 gives 0x1234. A NUL first yields an empty name even when characters follow it.
    const Case cases[] = {
        {"a name and its NUL", NameReply(14, {'H', 0, 'u', 0, 'b', 0, 0, 0}), Wide{'H', 'u', 'b'}},
        {"a name without NUL", NameReply(12, {'H', 0, 'u', 0}), Wide{'H', 'u'}},
        {"an odd byte count", NameReply(11, {'H', 0, 'u'}), Wide{'H'}},
        {"a single odd byte", NameReply(9, {'H'}), Wide{}},
        {"only the head", NameReply(8, {}), Wide{}},
        {"less than the head", Bytes{2, 0, 0}, Wide{}},
        {"characters after the NUL", NameReply(14, {0, 0, 'x', 0}), Wide{}},
        {"a character above 0xFF", NameReply(12, {0x34, 0x12}), Wide{0x1234}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UsbNameCharacters(c.reply, 8), c.name) << c.what;
    }
}

TEST(UsbDescriptors, ConnectionStatusNames) {
    // Status 8 names a device in a legacy hub; status 9 gives an empty text rather than an error.
    EXPECT_EQ(ConnectionStatusName(0), "NoDeviceConnected");
    EXPECT_EQ(ConnectionStatusName(1), "DeviceConnected");
    EXPECT_EQ(ConnectionStatusName(8), "DeviceInLegacyHub");
    EXPECT_EQ(ConnectionStatusName(9), "");
    // ReadLe16 takes the low byte first: 0x34, 0x12 reads as 0x1234.
    EXPECT_EQ(ReadLe16(Bytes{0x34, 0x12}.data()), 0x1234);
}

} // namespace

namespace {

// Describes a disk on the simulated machine reached through a USB bridge; usb says where it hangs
// (controller, optional hubs, port, configured), and the serial is SN plus the firmware, which is
// why the stick's serial string reads SNUS01 below.
nlohmann::json UsbDisk(const char* model, const char* firmware, nlohmann::json usb, bool removable = false) {
    return {{"attachment", "usb-bridge"},
            {"removable", removable},
            {"usb", std::move(usb)},
            {"drive",
             {{"model", model},
              {"serial", std::string("SN") + firmware},
              {"firmware", firmware},
              {"rotation", 1},
              {"capacity_sectors", 250069680}}}};
}

// One entry of the enumerator's USB lists: the port chain and the display text found at the same
// position in the two lists.
struct Listed {
    std::string chain;
    std::string displayText;
};

// Runs a full enumeration with the firmware filter cleared and pairs UsbChains and UsbDevices by
// index; at() on the chains throws if that list is shorter than the device list.
std::vector<Listed> ScanUsbLists() {
    DiskEnumerator enumerator;
    enumerator.ClearFirmwareFilter();
    std::vector<_HARD_DRIVE> drives;
    EXPECT_TRUE(enumerator.Enumerate(drives));
    std::vector<Listed> listed;
    for (std::size_t i = 0; i < enumerator.UsbDevices().size(); ++i) {
        listed.push_back({enumerator.UsbChains().at(i), enumerator.UsbDevices()[i].DisplayText});
    }
    return listed;
}

// The text of a string descriptor node (ASCII texts only).
std::string StringOf(const _STRING_DESCRIPTOR_NODE& node) {
    // The descriptor runs on past the declared two bytes into the node's allocation.
    const auto* descriptor =
        reinterpret_cast<const std::uint8_t*>(&node) + offsetof(_STRING_DESCRIPTOR_NODE, Descriptor);
    std::string text;
    // Byte 0 is the descriptor's length and characters are two-byte pairs from byte 2, of which
    // only the low byte is kept. A length of 8 reads bytes 2, 4 and 6: three characters.
    for (int i = 2; i + 1 < descriptor[0]; i += 2) {
        text += static_cast<char>(descriptor[i]);
    }
    return text;
}

// A stick on port 2 of the first root hub, a disk on port 1 of a hub on port 4, and a bridge without
// configuration on port 3 of the second root hub.
nlohmann::json UsbMachine() {
    auto machine = test::DefaultDescription();
    // Controller numbers here start at 0 while the chains read back start at 1, so controller 0
    // port 2 becomes chain 1-1-2.
    machine["disks"].push_back(UsbDisk("Usb Stick", "US01", {{"controller", 0}, {"port", 2}}, true));
    machine["disks"].push_back(UsbDisk("Usb Disk", "UD01", {{"controller", 0}, {"hubs", {4}}, {"port", 1}}));
    machine["disks"].push_back(
        UsbDisk("Usb Other", "UO01", {{"controller", 1}, {"port", 3}, {"configured", false}}));
    return machine;
}

// Name answers whose size field claims 4 GiB, or that end inside a character, give no name: the tree
// is read on, the controller keeps its path as its description, the port its status alone.
TEST(UsbTree, NameAnswersOfABadSizeGiveNoName) {
    auto machine = UsbMachine();
    // The size fault spends its one answer on the first controller, matched by a lower-case path;
    // the cut fault has no count, and the checks below expect it on every name the second
    // controller returns.
    machine["faults"] = {
        {{"kind", "usb_name_size"}, {"path", "\\\\.\\hcd0"}, {"bytes", 0xFFFFFFFF}, {"count", 1}},
        {{"kind", "usb_name_cut"}, {"path", "\\\\.\\HCD1"}, {"bytes", 5}}};
    test::InstallMachine(machine);
    UsbDevice usb;
    const std::vector<_HC>& controllers = usb.GetHostControllers();
    ASSERT_EQ(controllers.size(), 2u);
    // The driver key is the first name asked for; the root hub's name comes whole.
    EXPECT_EQ(controllers[0].DriverKey, "");
    EXPECT_EQ(controllers[0].Description, "HCD0");
    ASSERT_EQ(controllers[0].Devices.size(), 1u);
    // Children[1] is port 2; its full text shows the tree below the first root hub was read in
    // spite of the fault.
    EXPECT_EQ(controllers[0].Devices[0].Children[1].DisplayText,
              "[Port2] DeviceConnected :  USB Mass Storage Device");
    // Every name of the second controller ends after one byte of its first character.
    EXPECT_EQ(controllers[1].DriverKey, "");
    EXPECT_EQ(controllers[1].Description, "HCD1");
    // With the root hub's name cut short, no hub below the second controller is reached.
    EXPECT_TRUE(controllers[1].Devices.empty());
}

TEST(UsbTree, AHubsNameAnswersOfABadSizeLeaveItsPortsUndescribed) {
    test::InstallMachine(UsbMachine());
    std::string rootHub;
    {
        // A first scan on a clean machine learns the root hub's name; the scope ends this
        // UsbDevice before the faulted machine is installed.
        UsbDevice usb;
        rootHub = usb.GetHostControllers().at(0).Devices.at(0).HubName;
    }
    auto machine = UsbMachine();
    // Both faults target that hub's path: its first two answers claim 4 GiB, later ones stop 11
    // bytes in, the 8-byte head plus one whole character and one byte of the next.
    machine["faults"] = {
        {{"kind", "usb_name_size"}, {"path", "\\\\.\\" + rootHub}, {"bytes", 0xFFFFFFFF}, {"count", 2}},
        {{"kind", "usb_name_cut"}, {"path", "\\\\.\\" + rootHub}, {"bytes", 11}}};
    test::InstallMachine(machine);
    UsbDevice usb;
    const _USBDEVICE& root = usb.GetHostControllers().at(0).Devices.at(0);
    // Children are indexed by port minus one, so four entries are needed to reach the hub on port
    // 4.
    ASSERT_GE(root.Children.size(), 4u);
    // Port 2's driver key: the claimed 4 GiB; then every answer ends inside its second character.
    EXPECT_EQ(root.Children[1].DriverKey, "");
    // Without a driver key the port's text carries only its status, no device description.
    EXPECT_EQ(root.Children[1].DisplayText, "[Port2] DeviceConnected");
    EXPECT_EQ(root.Children[3].IsHub, 1);
    EXPECT_TRUE(root.Children[3].Children.empty())
        << "the hub on port 4 is not found by the one character of its name that came";
}

TEST(UsbTree, ControllersHubsAndPorts) {
    test::InstallMachine(UsbMachine());
    UsbDevice usb;
    const std::vector<_HC>& controllers = usb.GetHostControllers();
    ASSERT_EQ(controllers.size(), 2u);
    // Names are device paths; unlike the fault test, the description here is a full text, not the
    // path's last part.
    EXPECT_EQ(controllers[0].Name, "\\\\.\\HCD0");
    EXPECT_EQ(controllers[0].Description, "Standard Enhanced PCI to USB Host Controller");
    EXPECT_FALSE(controllers[0].DriverKey.empty());
    ASSERT_EQ(controllers[0].Devices.size(), 1u);

    const _USBDEVICE& root = controllers[0].Devices[0];
    EXPECT_EQ(root.IsRootHub, 1);
    EXPECT_EQ(root.Connected, 1);
    EXPECT_EQ(root.DisplayText, "RootHub");
    EXPECT_EQ(root.HubPath, "\\\\.\\" + root.HubName);
    ASSERT_GE(root.Children.size(), 4u);

    // Port 1 has nothing attached: no driver key, and a text with the status alone.
    const _USBDEVICE& empty = root.Children[0];
    EXPECT_EQ(empty.Connected, 0);
    EXPECT_EQ(empty.DisplayText, "[Port1] NoDeviceConnected");
    EXPECT_TRUE(empty.DriverKey.empty());

    const _USBDEVICE& stick = root.Children[1];
    EXPECT_EQ(stick.Connected, 1);
    EXPECT_EQ(stick.IsHub, 0);
    EXPECT_EQ(stick.DisplayText, "[Port2] DeviceConnected :  USB Mass Storage Device");
    EXPECT_FALSE(stick.DriverKey.empty());
    ASSERT_NE(stick.ConfigDescriptor, nullptr);
    // The language list first, then the manufacturer, product and serial strings in every language.
    std::vector<std::pair<int, std::string>> strings;
    // Walks the stick's string descriptor list in order; index 0 is the language list, which has
    // no text and language 0, so StringOf is not applied to it.
    for (const _STRING_DESCRIPTOR_NODE* node = stick.StringDescriptors; node != nullptr; node = node->Next) {
        strings.emplace_back(node->DescriptorIndex, node->DescriptorIndex == 0 ? "" : StringOf(*node));
        EXPECT_EQ(node->LanguageId, node->DescriptorIndex == 0 ? 0 : 0x0409);
    }
    // Manufacturer, product and serial at indexes 1 to 3, each once, so the machine offers the
    // single language 0x0409.
    const std::vector<std::pair<int, std::string>> expected = {
        {0, ""}, {1, "USB"}, {2, "Usb Stick"}, {3, "SNUS01"}};
    EXPECT_EQ(strings, expected);

    const _USBDEVICE& hub = root.Children[3];
    EXPECT_EQ(hub.IsHub, 1);
    EXPECT_EQ(hub.DisplayText, "[Port4] DeviceConnected :  Generic USB Hub");
    // The hub's handle is still open after the scan; the rescan test below counts such handles.
    EXPECT_NE(hub.HubHandle, INVALID_HANDLE_VALUE);
    ASSERT_FALSE(hub.Children.empty());
    EXPECT_EQ(hub.Children[0].DisplayText, "[Port1] DeviceConnected :  USB Mass Storage Device");

    // Children.at(2) is port 3 of the second controller's root hub, where the bridge without
    // configuration sits.
    const _USBDEVICE& unconfigured = controllers[1].Devices.at(0).Children.at(2);
    EXPECT_EQ(unconfigured.Connected, 1);
    EXPECT_EQ(unconfigured.NotConfigured, 1);
    // Four connected devices: the stick, the hub, the disk behind it and the bridge, so the root
    // hubs are not in this count; HubCount likewise holds only the hub on port 4.
    EXPECT_EQ(usb.ConnectedCount, 4);
    EXPECT_EQ(usb.HubCount, 1);
}

TEST(UsbTree, ChainsOfTheListedDevices) {
    test::InstallMachine(UsbMachine());
    // Root hubs are listed with their own chains; hubs, empty ports and devices without a
    // configuration are not.
    const std::vector<Listed> listed = ScanUsbLists();
    // Four entries: both root hubs, the stick and the disk behind the hub; the hub on port 4, the
    // empty ports and the unconfigured bridge are dropped.
    ASSERT_EQ(listed.size(), 4u);
    // A chain is the controller number from 1, the root hub, then each port down the path: 1-1-4-1
    // is controller 1, its root hub, the hub on port 4, that hub's port 1.
    EXPECT_EQ(listed[0].chain, "1-1");
    EXPECT_EQ(listed[0].displayText, "RootHub");
    EXPECT_EQ(listed[1].chain, "1-1-2");
    EXPECT_EQ(listed[1].displayText, "[Port2] DeviceConnected :  USB Mass Storage Device");
    EXPECT_EQ(listed[2].chain, "1-1-4-1");
    // The second controller's root hub stands alone since its only device has no configuration.
    EXPECT_EQ(listed[3].chain, "2-1");
}

TEST(UsbTree, AMachineWithoutHostControllers) {
    auto machine = test::DefaultDescription();
    // With no controllers both the tree and the enumerator's lists come back empty, and the
    // enumeration still succeeds.
    machine["usb_controllers"] = 0;
    test::InstallMachine(machine);
    UsbDevice usb;
    EXPECT_TRUE(usb.GetHostControllers().empty());
    EXPECT_TRUE(ScanUsbLists().empty());
}

TEST(UsbTree, AScanThatFindsNoControllerKeepsTheListsOfTheLastOne) {
    test::InstallMachine(UsbMachine());
    DiskEnumerator enumerator;
    std::vector<_HARD_DRIVE> drives;
    enumerator.ClearFirmwareFilter();
    ASSERT_TRUE(enumerator.Enumerate(drives));
    // Taken as a copy, so the check after the rescan compares with the first scan's values, not
    // with the enumerator's live list.
    const std::vector<std::string> chains = enumerator.UsbChains();
    ASSERT_EQ(chains.size(), 4u);

    // Every host controller refuses the next open: the rescan reads no USB tree at all.
    for (int n = 0; n < 10; ++n) {
        test::FailOpens("\\\\.\\HCD" + std::to_string(n), 1);
    }
    enumerator.ClearFirmwareFilter();
    ASSERT_TRUE(enumerator.Enumerate(drives));
    // Equal chains and an equal device count show the empty scan left the previous lists in place
    // instead of clearing them.
    EXPECT_EQ(enumerator.UsbChains(), chains);
    EXPECT_EQ(enumerator.UsbDevices().size(), chains.size());
    // The USB disk still finds its port chain in the kept lists.
    const auto disk = std::find_if(drives.begin(), drives.end(), [](const _HARD_DRIVE& d) {
        // rfind at position 0 is a prefix test: any model name beginning with Usb Disk matches.
        return d.ModelName.rfind("Usb Disk", 0) == 0;
    });
    ASSERT_NE(disk, drives.end());
    // The disk's location is chain 1-1-4-1 found in the kept list.
    EXPECT_EQ(disk->Location, "1-1-4-1");
}

TEST(UsbTree, ARescanReleasesThePreviousTree) {
    test::InstallMachine(UsbMachine());
    UsbDevice usb;
    usb.GetHostControllers();
    // One full scan sets the baseline; each later scan must close what the previous one opened for
    // the count to stay equal.
    const std::size_t handles = platform::OpenHandleCount();
    for (int i = 0; i < 3; ++i) {
        usb.GetHostControllers();
    }
    EXPECT_EQ(platform::OpenHandleCount(), handles);
    // The connected count is per scan, not summed: four after four scans.
    EXPECT_EQ(usb.ConnectedCount, 4);
}

} // namespace
