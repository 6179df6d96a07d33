#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32.h"
#include "support/ScopedHandle.h"
#include "support/TestMachine.h"
#include "unittests/platform/DeviceTreeWalk.h"

namespace {

using nlohmann::json;
using test::ScopedHandle;

// A stick on port 2 of the first root hub, a bridge on port 1 of a hub on port 4, nothing else.
json UsbMachine() {
    return {{"disks",
             json::array({
                 {{"attachment", "usb-bridge"},
                  {"removable", true},
                  {"usb", {{"port", 2}, {"manufacturer", "Maker"}, {"product", "Stick"}, {"serial", "S123"}}},
                  {"drive", {{"model", "Stick 8GB"}, {"serial", "K1"}, {"capacity_sectors", 16000000}}}},
                 {{"attachment", "usb-bridge"},
                  {"usb", {{"hubs", json::array({4})}, {"port", 1}}},
                  {"drive", {{"model", "Bridged SSD"}, {"serial", "B1"}, {"capacity_sectors", 2000000}}}},
             })},
            {"volumes", json::array({{{"letter", "E"}, {"disk", 1}}})}};
}

// Fields of the byte-packed structures are read by value (a reference to one may be misaligned).
template <typename T>
T Value(T field) {
    return field;
}

HANDLE OpenForUsb(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

// A name request in two steps, as the discovery makes it: the fixed record tells the size, then the whole.
std::string AskName(HANDLE h, DWORD code, std::size_t head, ULONG port = 0) {
    std::vector<std::uint8_t> small(head + 2, 0);
    std::memcpy(small.data(), &port, head == 8 ? 4 : 0);
    DWORD returned = 0;
    if (!DeviceIoControl(h, code, small.data(), static_cast<DWORD>(small.size()), small.data(),
                         static_cast<DWORD>(small.size()), &returned, nullptr)) {
        return "(failed)";
    }
    ULONG actual = 0;
    std::memcpy(&actual, small.data() + head - 4, 4);
    if (actual <= head + 2) {
        return "";
    }
    std::vector<std::uint8_t> whole(actual, 0);
    std::memcpy(whole.data(), &port, head == 8 ? 4 : 0);
    EXPECT_TRUE(DeviceIoControl(h, code, whole.data(), actual, whole.data(), actual, &returned, nullptr));
    EXPECT_EQ(returned, actual);
    char text[512] = {};
    WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(whole.data() + head), -1, text, sizeof text,
                        nullptr, nullptr);
    return text;
}

USB_NODE_CONNECTION_INFORMATION Connection(HANDLE hub, ULONG port, DWORD* returned) {
    std::vector<std::uint8_t> buffer(366, 0); // the size the discovery asks with
    std::memcpy(buffer.data(), &port, sizeof port);
    EXPECT_TRUE(DeviceIoControl(hub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, buffer.data(), 366,
                                buffer.data(), 366, returned, nullptr));
    USB_NODE_CONNECTION_INFORMATION info{};
    std::memcpy(&info, buffer.data(), offsetof(USB_NODE_CONNECTION_INFORMATION, PipeList));
    return info;
}

// The "Driver" property of the devnode whose driver key is given; empty when none has it.
std::string DevnodeWithDriver(const std::string& driverKey) {
    for (const auto& node : test::WalkDeviceTree()) {
        if (test::TextProperty(node.devnode, CM_DRP_DRIVER) == driverKey) {
            return node.id;
        }
    }
    return {};
}

TEST(UsbTopology, PortsLeadToTheBridgesWhoseDriverKeysTheDisksCarry) {
    test::InstallMachine(UsbMachine());
    ScopedHandle hcd(OpenForUsb("\\\\.\\HCD0"));
    ASSERT_TRUE(hcd.Valid());
    const std::string controllerKey = AskName(hcd.Get(), IOCTL_GET_HCD_DRIVERKEY_NAME, 4);
    EXPECT_EQ(test::TextProperty(test::DiskNodes()[0].devnode, CM_DRP_CLASS), "DiskDrive");
    EXPECT_NE(DevnodeWithDriver(controllerKey).find("PCI\\VEN_"), std::string::npos);
    const std::string rootHubName = AskName(hcd.Get(), IOCTL_USB_GET_ROOT_HUB_NAME, 4);
    ASSERT_FALSE(rootHubName.empty());

    ScopedHandle root(OpenForUsb("\\\\.\\" + rootHubName));
    ASSERT_TRUE(root.Valid()) << rootHubName;
    USB_NODE_INFORMATION node{};
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(root.Get(), IOCTL_USB_GET_NODE_INFORMATION, &node, sizeof node, &node,
                                sizeof node, &returned, nullptr));
    EXPECT_EQ(returned, 76u);
    EXPECT_EQ(Value(node.u.HubInformation.HubDescriptor.bNumberOfPorts), 8);

    // Port 1 is empty; port 2 holds the stick, whose driver key is its bridge devnode's "Driver".
    EXPECT_EQ(Value(Connection(root.Get(), 1, &returned).ConnectionStatus), NoDeviceConnected);
    const auto stick = Connection(root.Get(), 2, &returned);
    EXPECT_EQ(Value(stick.ConnectionStatus), DeviceConnected);
    EXPECT_EQ(Value(stick.CurrentConfigurationValue), 1);
    EXPECT_EQ(Value(stick.NumberOfOpenPipes), 2u);
    EXPECT_EQ(returned, offsetof(USB_NODE_CONNECTION_INFORMATION, PipeList) + 2 * sizeof(USB_PIPE_INFO));
    const std::string stickKey = AskName(root.Get(), IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, 8, 2);
    EXPECT_EQ(DevnodeWithDriver(stickKey), test::Machine().Disk(0).setup.controllerInstanceId);
    EXPECT_EQ(AskName(root.Get(), IOCTL_USB_GET_NODE_CONNECTION_NAME, 8, 2), ""); // no hub there

    // Port 4 holds a hub whose port 1 holds the bridge of the second disk.
    const auto hubPort = Connection(root.Get(), 4, &returned);
    EXPECT_TRUE(Value(hubPort.DeviceIsHub));
    const std::string hubName = AskName(root.Get(), IOCTL_USB_GET_NODE_CONNECTION_NAME, 8, 4);
    ScopedHandle hub(OpenForUsb("\\\\.\\" + hubName));
    ASSERT_TRUE(hub.Valid()) << hubName;
    ASSERT_TRUE(DeviceIoControl(hub.Get(), IOCTL_USB_GET_NODE_INFORMATION, &node, sizeof node, &node,
                                sizeof node, &returned, nullptr));
    EXPECT_EQ(Value(node.u.HubInformation.HubDescriptor.bNumberOfPorts), 4);
    const std::string bridgeKey = AskName(hub.Get(), IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, 8, 1);
    // The disk's controller node is the bridge: its "Driver" is the port's driver key.
    const auto disks = test::DiskNodes();
    bool matched = false;
    for (const auto& disk : disks) {
        matched = matched || test::TextProperty(disk.parent, CM_DRP_DRIVER) == bridgeKey;
    }
    EXPECT_TRUE(matched);

    // Ports beyond the hub and a port without a device.
    std::vector<std::uint8_t> buffer(366, 0);
    const ULONG beyond = 5;
    std::memcpy(buffer.data(), &beyond, 4);
    EXPECT_FALSE(DeviceIoControl(hub.Get(), IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, buffer.data(), 366,
                                 buffer.data(), 366, &returned, nullptr));
    EXPECT_EQ(AskName(hub.Get(), IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, 8, 3), "(failed)");
    EXPECT_EQ(OpenForUsb("\\\\.\\HCD2"), INVALID_HANDLE_VALUE); // two host controllers
}

// A descriptor request: 12 bytes of header, then the data.
std::vector<std::uint8_t> AskDescriptor(HANDLE hub, ULONG port, USHORT value, USHORT index, USHORT length,
                                        BOOL* ok, DWORD* returned) {
    std::vector<std::uint8_t> request(12 + length, 0);
    USB_DESCRIPTOR_REQUEST head{};
    head.ConnectionIndex = port;
    head.SetupPacket.bmRequest = 0x80;
    head.SetupPacket.bRequest = USB_REQUEST_GET_DESCRIPTOR;
    head.SetupPacket.wValue = value;
    head.SetupPacket.wIndex = index;
    head.SetupPacket.wLength = length;
    std::memcpy(request.data(), &head, 12);
    *ok = DeviceIoControl(hub, IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, request.data(),
                          static_cast<DWORD>(request.size()), request.data(),
                          static_cast<DWORD>(request.size()), returned, nullptr);
    return std::vector<std::uint8_t>(request.begin() + 12, request.end());
}

TEST(UsbTopology, DescriptorsAnswerAsTheHubDriverDoes) {
    test::InstallMachine(UsbMachine());
    ScopedHandle hcd(OpenForUsb("\\\\.\\HCD0"));
    ScopedHandle root(OpenForUsb("\\\\.\\" + AskName(hcd.Get(), IOCTL_USB_GET_ROOT_HUB_NAME, 4)));
    BOOL ok = FALSE;
    DWORD returned = 0;

    // The configuration descriptor's head first (21 bytes back), then the whole set by its total length.
    auto head = AskDescriptor(root.Get(), 2, 0x0200, 0, 9, &ok, &returned);
    ASSERT_TRUE(ok);
    EXPECT_EQ(returned, 21u);
    const USHORT total = static_cast<USHORT>(head[2] | head[3] << 8);
    EXPECT_EQ(total, 32); // configuration, interface and two bulk endpoints
    auto set = AskDescriptor(root.Get(), 2, 0x0200, 0, total, &ok, &returned);
    ASSERT_TRUE(ok);
    EXPECT_EQ(returned, 12u + total);
    EXPECT_EQ(set[9 + 5], 0x08); // mass storage
    EXPECT_EQ(set[9 + 7], 0x50); // bulk-only

    // Languages, then the strings the device descriptor names, each of an even length.
    auto languages = AskDescriptor(root.Get(), 2, 0x0300, 0, 255, &ok, &returned);
    ASSERT_TRUE(ok);
    EXPECT_EQ(returned, 12u + 4);
    EXPECT_EQ(languages[2] | languages[3] << 8, 0x0409);
    auto device = AskDescriptor(root.Get(), 2, 0x0100, 0, 18, &ok, &returned);
    ASSERT_TRUE(ok);
    USB_DEVICE_DESCRIPTOR d{};
    std::memcpy(&d, device.data(), sizeof d);
    const std::vector<std::pair<UCHAR, std::string>> strings{
        {d.iManufacturer, "Maker"}, {d.iProduct, "Stick"}, {d.iSerialNumber, "S123"}};
    for (const auto& [index, text] : strings) {
        auto s =
            AskDescriptor(root.Get(), 2, static_cast<USHORT>(0x0300 | index), 0x0409, 255, &ok, &returned);
        ASSERT_TRUE(ok) << text;
        EXPECT_EQ(s[1], USB_STRING_DESCRIPTOR_TYPE);
        EXPECT_EQ(s[0] % 2, 0);
        EXPECT_EQ(returned, 12u + s[0]);
        char ansi[64] = {};
        WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(s.data() + 2), (s[0] - 2) / 2, ansi,
                            sizeof ansi, nullptr, nullptr);
        EXPECT_EQ(std::string(ansi), text);
    }
    // A string the device lacks and another language are stalled; an empty port has no descriptors.
    AskDescriptor(root.Get(), 2, 0x0309, 0x0409, 255, &ok, &returned);
    EXPECT_FALSE(ok);
    AskDescriptor(root.Get(), 2, static_cast<USHORT>(0x0300 | d.iProduct), 0x0407, 255, &ok, &returned);
    EXPECT_FALSE(ok);
    AskDescriptor(root.Get(), 1, 0x0100, 0, 18, &ok, &returned);
    EXPECT_FALSE(ok);
}

TEST(UsbTopology, ABridgeWithoutConfigurationAndAMachineWithoutControllers) {
    auto description = UsbMachine();
    description["disks"][0]["usb"]["configured"] = false;
    test::InstallMachine(description);
    ScopedHandle hcd(OpenForUsb("\\\\.\\HCD0"));
    ScopedHandle root(OpenForUsb("\\\\.\\" + AskName(hcd.Get(), IOCTL_USB_GET_ROOT_HUB_NAME, 4)));
    DWORD returned = 0;
    const auto stick = Connection(root.Get(), 2, &returned);
    EXPECT_EQ(Value(stick.ConnectionStatus), DeviceConnected);
    EXPECT_EQ(Value(stick.CurrentConfigurationValue), 0);
    EXPECT_EQ(Value(stick.NumberOfOpenPipes), 0u);
    root.Close();
    hcd.Close();

    test::InstallMachine(json{{"usb_controllers", 0}, {"disks", json::array()}});
    EXPECT_EQ(OpenForUsb("\\\\.\\HCD0"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

} // namespace
