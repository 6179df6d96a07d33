/*
 * Builds a tree of the machine's USB host controllers, hubs and ports. ScanHostControllers opens
 * \\.\HCD0 to \\.\HCD9, names each controller from its driver key, and opens its root hub.
 * ScanHubPorts then queries every port, recursing into external hubs, and can read configuration
 * and string descriptors when ReadDescriptors is set. Descriptions come from a depth-first walk of
 * the configuration manager's device tree that matches the driver key. Each node owns a hub
 * handle, GlobalAlloc buffers and a linked list of string descriptors, which
 * ReleaseHostControllers frees before every rescan and in the destructor.
 */
#include "disk/discovery/UsbDevice.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "disk/AnsiString.h"

namespace {

// Fixed sizes of the buffers handed to the hub as both input and output for the connection and
// node information requests.
constexpr DWORD ConnectionInfoBytes = 366;
constexpr DWORD NodeInfoBytes = 76;
// Bytes of a descriptor request that come before the descriptor itself; every descriptor the hub
// returns starts this far into its request buffer.
constexpr std::size_t RequestHeaderBytes = offsetof(USB_DESCRIPTOR_REQUEST, Data);
// Descriptor type codes and the device descriptor size follow the USB standard.
constexpr std::size_t DeviceDescriptorBytes = 18;
constexpr std::uint8_t ConfigurationType = 2;
constexpr std::uint8_t StringType = 3;
constexpr std::uint8_t InterfaceType = 4;
constexpr std::uint32_t Connected = 1; // DeviceConnected

// Walks a set of descriptors by their length bytes; visit returns false to end the walk, and the walk
// fails (returns false) on a configuration or interface descriptor of the wrong length.
template <typename Visit>
bool WalkStringIndexes(std::span<const std::uint8_t> set, Visit visit) {
    std::size_t offset = 0;
    while (offset + 2 <= set.size()) {
        const std::uint8_t length = set[offset];
        const std::uint8_t type = set[offset + 1];
        // A length below 2 would leave offset where it is and loop forever, and a length past the
        // end would read outside the set, so either ends the walk, which still counts as well
        // formed.
        if (length < 2 || offset + length > set.size()) {
            return true;
        }
        if (type == ConfigurationType) {
            if (length != 9) {
                return false;
            }
            // Byte 6 of a configuration descriptor holds its string index, iConfiguration; a visit
            // that returns false ends the walk as a success.
            if (!visit(set[offset + 6])) {
                return true;
            }
        } else if (type == InterfaceType) {
            // Interface descriptors are accepted at 9 or 12 bytes; byte 8 holds the string index,
            // iInterface.
            if (length != 9 && length != 12) {
                return false;
            }
            if (!visit(set[offset + 8])) {
                return true;
            }
        }
        offset += length;
    }
    return true;
}

// The names the USB drivers return come in two calls: the first, into the fixed head alone, tells the
// whole size (ActualLength); the second brings the UTF-16 name, from nameOffset on, into a buffer of that
// size. address puts the request's input into a head (nothing for a request that takes none, sendsInput
// false). The result is the name's bytes as the driver returned them; empty when a call fails or the
// size it tells is no name's.
template <typename Head, typename Address>
std::vector<std::uint8_t> QueryNameBytes(HANDLE device, DWORD code, std::size_t nameOffset, bool sendsInput,
                                         Address address) {
    // The head starts zeroed; address fills in any input, such as the port number.
    Head head{};
    address(head);
    // The first call gives room for the fixed fields and one character. For USB_ROOT_HUB_NAME,
    // nameOffset is 4 and headBytes is 6.
    const auto headBytes = static_cast<DWORD>(nameOffset + sizeof(WCHAR));
    DWORD returned = 0;
    if (DeviceIoControl(device, code, sendsInput ? &head : nullptr, sendsInput ? headBytes : 0, &head,
                        headBytes, &returned, nullptr) == FALSE) {
        return {};
    }
    // Clipping to what came back keeps the size reader inside what the driver actually filled.
    const std::size_t size = UsbNameReplySize(
        {reinterpret_cast<const std::uint8_t*>(&head), std::min<std::size_t>(returned, headBytes)},
        nameOffset);
    if (size == 0) {
        return {};
    }
    std::vector<std::uint8_t> buffer(size);
    // Copying the head carries the input fields, such as ConnectionIndex, into the full buffer for
    // the second call.
    std::memcpy(buffer.data(), &head, headBytes);
    if (DeviceIoControl(device, code, sendsInput ? buffer.data() : nullptr,
                        sendsInput ? static_cast<DWORD>(size) : 0, buffer.data(), static_cast<DWORD>(size),
                        &returned, nullptr) == FALSE) {
        return {};
    }
    // The name is cut to the bytes the driver reported, so the character reader never sees the
    // unused tail.
    buffer.resize(std::min<std::size_t>(returned, size));
    return buffer;
}

const USB_NODE_CONNECTION_INFORMATION& ConnectionOf(const _USBDEVICE& node) {
    // Valid only while the node's ConnectionInfo buffer is allocated.
    return *reinterpret_cast<const USB_NODE_CONNECTION_INFORMATION*>(node.ConnectionInfo);
}

// The configuration set behind a descriptor request; its size was checked when it was read.
std::span<const std::uint8_t> ConfigurationSet(const std::uint8_t* request) {
    const std::uint8_t* set = request + RequestHeaderBytes;
    // Bytes 2 and 3 of a configuration descriptor hold wTotalLength, the size of the whole set.
    return {set, ReadLe16(set + 2)};
}

std::span<const std::uint8_t> DeviceDescriptorOf(const _USBDEVICE& node) {
    // The 18 device descriptor bytes sit inside the connection information buffer.
    return {node.ConnectionInfo + offsetof(USB_NODE_CONNECTION_INFORMATION, DeviceDescriptor),
            DeviceDescriptorBytes};
}

// Only the port and the wValue, wIndex and wLength fields are written, so callers pass zeroed
// buffers. wValue carries the descriptor type in its high byte and the index in its low byte.
void SetRequest(std::uint8_t* request, int port, std::uint16_t value, std::uint16_t index,
                std::uint16_t length) {
    auto* header = reinterpret_cast<USB_DESCRIPTOR_REQUEST*>(request);
    header->ConnectionIndex = static_cast<ULONG>(port);
    header->SetupPacket.wValue = value;
    header->SetupPacket.wIndex = index;
    header->SetupPacket.wLength = length;
}

} // namespace

std::string ConnectionStatusName(std::uint32_t status) {
    static const char* const Names[] = {
        "NoDeviceConnected",        "DeviceConnected",          "DeviceFailedEnumeration",
        "DeviceGeneralFailure",     "DeviceCausedOvercurrent",  "DeviceNotEnoughPower",
        "DeviceNotEnoughBandwidth", "DeviceHubNestedTooDeeply", "DeviceInLegacyHub",
    };
    // Indexed by the connection status value; any value past the table gives an empty text.
    return status < std::size(Names) ? Names[status] : "";
}

std::uint16_t ReadLe16(const std::uint8_t* bytes) {
    // Reads byte by byte, so the pointer needs no alignment and the host's byte order does not
    // matter.
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

std::size_t UsbNameReplySize(std::span<const std::uint8_t> head, std::size_t nameOffset) {
    // In the three name layouts used here, ActualLength is the ULONG just before the name, so it
    // is read from nameOffset minus 4.
    if (nameOffset < sizeof(ULONG) || head.size() < nameOffset) {
        return 0;
    }
    ULONG actual = 0;
    std::memcpy(&actual, head.data() + nameOffset - sizeof(ULONG), sizeof actual);
    // The size must exceed the head plus one character and stay at or below UsbNameReplyMaxBytes.
    // With nameOffset 4, an actual of 6 gives 0 and an actual of 40 gives 40.
    return actual > nameOffset + sizeof(WCHAR) && actual <= UsbNameReplyMaxBytes ? actual : 0;
}

std::vector<WCHAR> UsbNameCharacters(std::span<const std::uint8_t> reply, std::size_t nameOffset) {
    std::vector<WCHAR> name;
    // Little-endian UTF-16 units are read up to the first zero or the end of the reply; an odd
    // last byte is dropped.
    for (std::size_t at = nameOffset; at + sizeof(WCHAR) <= reply.size(); at += sizeof(WCHAR)) {
        const auto character = static_cast<WCHAR>(reply[at] | reply[at + 1] << 8);
        if (character == 0) {
            break;
        }
        name.push_back(character);
    }
    return name;
}

bool HasStringDescriptorIndexes(std::span<const std::uint8_t> deviceDescriptor,
                                std::span<const std::uint8_t> configuration) {
    // iManufacturer, iProduct and iSerialNumber of the device descriptor.
    if (deviceDescriptor.size() >= DeviceDescriptorBytes &&
        (deviceDescriptor[14] != 0 || deviceDescriptor[15] != 0 || deviceDescriptor[16] != 0)) {
        // Any nonzero index among the three bytes is enough; the configuration set is not
        // consulted.
        return true;
    }
    bool found = false;
    const bool wellFormed = WalkStringIndexes(configuration, [&](std::uint8_t index) {
        // The walk stops at the first nonzero index. A badly sized descriptor met before any
        // nonzero index makes the whole answer false.
        found = index != 0;
        return !found;
    });
    return wellFormed && found;
}

std::vector<std::uint8_t> ConfigurationStringIndexes(std::span<const std::uint8_t> configuration) {
    std::vector<std::uint8_t> indexes;
    // Every nonzero index is kept in order, with repeats. The walk's failure result is ignored, so
    // indexes found before a badly sized descriptor are still returned.
    WalkStringIndexes(configuration, [&](std::uint8_t index) {
        if (index != 0) {
            indexes.push_back(index);
        }
        return true;
    });
    return indexes;
}

UsbDevice::UsbDevice() {
    ClassImageList.cbSize = sizeof(SP_CLASSIMAGELIST_DATA);
    // The image list lives as long as this object and gives ClassImageIndexOf its icons; the
    // result of this call is not checked.
    SetupDiGetClassImageList(&ClassImageList);
}

UsbDevice::~UsbDevice() {
    ReleaseHostControllers();
    SetupDiDestroyClassImageList(&ClassImageList);
}

std::vector<_HC>& UsbDevice::GetHostControllers() {
    // Every call rescans, so the tree, handles and counters from the previous call are released
    // first.
    ScanHostControllers();
    return HostControllers;
}

void UsbDevice::ScanHostControllers() {
    // The counters total all hubs across all controllers and restart with each scan.
    ConnectedCount = 0;
    HubCount = 0;
    ReleaseHostControllers();
    // Controllers that cannot be opened are skipped, so the vector holds only those that opened.
    for (int n = 0; n < 10; ++n) {
        ResetController(WorkController);
        const std::string path = AnsiFormat("\\\\.\\HCD%d", n);
        WorkController.Name = path;
        const HANDLE handle =
            CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            continue;
        }
        WorkController.Handle = handle;
        WorkController.DriverKey = QueryControllerDriverKey(handle);
        int imageIndex = -1;
        const std::string* description = WorkController.DriverKey.empty()
                                             ? nullptr
                                             : LookupDeviceDescription(WorkController.DriverKey, imageIndex);
        // Without a description, the path minus its "\\.\" prefix is used, for example "HCD0".
        WorkController.Description = description != nullptr ? *description : path.substr(4);
        WorkController.ImageIndex = imageIndex;
        // The root hub is added to Devices only when its name query succeeds; otherwise the
        // controller is kept with an empty tree.
        if (const std::string rootHub = QueryRootHubName(handle); !rootHub.empty()) {
            OpenRootHub(WorkController.Devices, rootHub, "RootHub");
        }
        HostControllers.push_back(WorkController);
    }
    // The copies in HostControllers own the handles and trees now.
    ResetController(WorkController);
}

void UsbDevice::ReleaseHostControllers() {
    for (_HC& controller : HostControllers) {
        // Either value counts as no handle.
        if (controller.Handle != INVALID_HANDLE_VALUE && controller.Handle != nullptr) {
            CloseHandle(controller.Handle);
        }
        controller.Handle = INVALID_HANDLE_VALUE;
        for (_USBDEVICE& device : controller.Devices) {
            ReleaseDeviceNode(device);
        }
        controller.Devices.clear();
    }
    HostControllers.clear();
}

void UsbDevice::ReleaseDeviceNode(_USBDEVICE& node) {
    // Children are released before the node's own handle and buffers.
    for (_USBDEVICE& child : node.Children) {
        ReleaseDeviceNode(child);
    }
    if (node.HubHandle != INVALID_HANDLE_VALUE && node.HubHandle != nullptr) {
        CloseHandle(node.HubHandle);
    }
    node.HubHandle = INVALID_HANDLE_VALUE;
    // Each buffer came from GlobalAlloc; pointers are set to null after freeing.
    for (std::uint8_t** buffer : {&node.NodeInfo, &node.ConnectionInfo, &node.ConfigDescriptor}) {
        if (*buffer != nullptr) {
            GlobalFree(*buffer);
            *buffer = nullptr;
        }
    }
    // String descriptor nodes form a singly linked list, and each node is its own allocation.
    while (node.StringDescriptors != nullptr) {
        _STRING_DESCRIPTOR_NODE* next = node.StringDescriptors->Next;
        GlobalFree(node.StringDescriptors);
        node.StringDescriptors = next;
    }
}

void UsbDevice::ResetDeviceNode(_USBDEVICE& node) {
    // Frees nothing; call it only after the node's resources are released or handed on.
    node = _USBDEVICE{};
}

void UsbDevice::ResetController(_HC& controller) {
    controller = _HC{};
}

bool UsbDevice::OpenHub(_USBDEVICE& node, const std::string& hubName) {
    // GPTR gives zeroed memory. The buffer is allocated before the hub is opened, so on a false
    // return callers must release the node.
    node.NodeInfo = static_cast<std::uint8_t*>(GlobalAlloc(GPTR, NodeInfoBytes));
    if (node.NodeInfo == nullptr) {
        return false;
    }
    node.HubName = hubName;
    node.HubPath = "\\\\.\\" + hubName;
    const HANDLE handle = CreateFileA(node.HubPath.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    node.HubHandle = handle;
    DWORD returned = 0;
    // Returns true only when the hub opened and answered the node information request.
    return DeviceIoControl(handle, IOCTL_USB_GET_NODE_INFORMATION, node.NodeInfo, NodeInfoBytes,
                           node.NodeInfo, NodeInfoBytes, &returned, nullptr) != FALSE;
}

void UsbDevice::OpenRootHub(std::vector<_USBDEVICE>& devices, const std::string& hubName,
                            const std::string& label) {
    _USBDEVICE node;
    node.IsRootHub = 1;
    node.IsHub = 0;
    // On failure nothing is added to devices.
    if (!OpenHub(node, hubName)) {
        ReleaseDeviceNode(node);
        return;
    }
    node.ImageIndex = -1;
    node.Connected = 1;
    node.DisplayText = label;
    const auto& info = *reinterpret_cast<const USB_NODE_INFORMATION*>(node.NodeInfo);
    // The hub descriptor's port count sets how many ports are scanned.
    ScanHubPorts(node, node.HubHandle, info.u.HubInformation.HubDescriptor.bNumberOfPorts);
    // Moving the node hands its handle and buffers to the vector's copy.
    devices.push_back(std::move(node));
}

void UsbDevice::OpenExternalHub(_USBDEVICE& node, int port, const std::string& hubName) {
    node.IsRootHub = 0;
    node.IsHub = 1;
    // On failure the port node's ConnectionInfo, ConfigDescriptor and string list are freed as
    // well, and the caller still adds the node to its parent.
    if (!OpenHub(node, hubName)) {
        ReleaseDeviceNode(node);
        return;
    }
    node.DisplayText = AnsiFormat("[Port%d] ", port);
    if (node.ConnectionInfo != nullptr) {
        node.DisplayText += ConnectionStatusName(ConnectionOf(node).ConnectionStatus) + " :  ";
    }
    // Description was filled, if at all, by the driver key lookup in ScanHubPorts.
    node.DisplayText += node.Description.empty() ? hubName : node.Description;
    const auto& info = *reinterpret_cast<const USB_NODE_INFORMATION*>(node.NodeInfo);
    ScanHubPorts(node, node.HubHandle, info.u.HubInformation.HubDescriptor.bNumberOfPorts);
}

void UsbDevice::ScanHubPorts(_USBDEVICE& hub, HANDLE hubHandle, int portCount) {
    // Hub ports are numbered from 1.
    for (int port = 1; port <= portCount; ++port) {
        auto* buffer = static_cast<std::uint8_t*>(GlobalAlloc(GPTR, ConnectionInfoBytes));
        if (buffer == nullptr) {
            // An allocation failure ends the scan of this hub's remaining ports.
            return;
        }
        reinterpret_cast<USB_NODE_CONNECTION_INFORMATION*>(buffer)->ConnectionIndex =
            static_cast<ULONG>(port);
        DWORD returned = 0;
        // A reply without the whole fixed part would leave the status and flags unsaid.
        if (DeviceIoControl(hubHandle, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, buffer, ConnectionInfoBytes,
                            buffer, ConnectionInfoBytes, &returned, nullptr) == FALSE ||
            returned < offsetof(USB_NODE_CONNECTION_INFORMATION, PipeList)) {
            GlobalFree(buffer);
            continue;
        }
        _USBDEVICE node;
        node.ConnectionInfo = buffer;
        const USB_NODE_CONNECTION_INFORMATION& info = ConnectionOf(node);
        const std::uint32_t status = static_cast<std::uint32_t>(info.ConnectionStatus);
        // Only DeviceConnected (1) counts as connected; other statuses still produce a node.
        if (status == Connected) {
            node.Connected = 1;
            ++ConnectedCount;
            // A configuration value of 0 means the host has not selected a configuration.
            node.NotConfigured = info.CurrentConfigurationValue == 0 ? 1 : 0;
        }
        if (info.DeviceIsHub) {
            node.IsHub = 1;
            ++HubCount;
        }
        bool described = false;
        // The driver key is looked up for every status except NoDeviceConnected.
        if (status != 0) {
            node.DriverKey = QueryConnectionDriverKey(hubHandle, port);
            if (!node.DriverKey.empty()) {
                if (const std::string* description =
                        LookupDeviceDescription(node.DriverKey, node.ImageIndex)) {
                    node.Description = *description;
                    described = true;
                }
            }
        }
        if (ReadDescriptors != 0 && status == Connected) {
            // Configuration index 0 is read; string descriptors are fetched only when some string
            // index is nonzero.
            node.ConfigDescriptor = ReadConfigurationDescriptor(hubHandle, port, 0);
            if (node.ConfigDescriptor != nullptr &&
                HasStringDescriptorIndexes(DeviceDescriptorOf(node),
                                           ConfigurationSet(node.ConfigDescriptor))) {
                node.StringDescriptors = ReadStringDescriptors(
                    hubHandle, port, DeviceDescriptorOf(node).data(), node.ConfigDescriptor);
            }
        }
        if (node.IsHub != 0) {
            // For a hub, OpenExternalHub builds the display text and the subtree. If the name
            // query fails, the hub node keeps an empty display text and no children.
            if (const std::string name = QueryHubName(hubHandle, port); !name.empty()) {
                OpenExternalHub(node, port, name);
            }
        } else {
            node.DisplayText = AnsiFormat("[Port%d] ", port) + ConnectionStatusName(status);
            if (described) {
                node.DisplayText += " :  " + node.Description;
            }
        }
        // The moved node, with its buffers and any subtree, is owned by the parent's Children.
        hub.Children.push_back(std::move(node));
    }
}

std::string UsbDevice::NameText(const std::vector<std::uint8_t>& reply, std::size_t nameOffset) {
    const std::vector<WCHAR> wide = UsbNameCharacters(reply, nameOffset);
    if (wide.empty()) {
        return {};
    }
    // Two bytes per UTF-16 unit leaves room for double-byte characters of the ANSI code page.
    std::string out(wide.size() * 2, '\0');
    const int written = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), out.data(),
                                            static_cast<int>(out.size()), nullptr, nullptr);
    // A failed conversion gives an empty text, the same as no name.
    if (written <= 0) {
        return {};
    }
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::string UsbDevice::QueryControllerDriverKey(HANDLE controller) {
    constexpr std::size_t nameOffset = offsetof(USB_HCD_DRIVERKEY_NAME, DriverKeyName);
    // This request sends the zeroed head as input, while the root hub request below sends none.
    return NameText(QueryNameBytes<USB_HCD_DRIVERKEY_NAME>(controller, IOCTL_GET_HCD_DRIVERKEY_NAME,
                                                           nameOffset, true, [](USB_HCD_DRIVERKEY_NAME&) {}),
                    nameOffset);
}

std::string UsbDevice::QueryRootHubName(HANDLE controller) {
    constexpr std::size_t nameOffset = offsetof(USB_ROOT_HUB_NAME, RootHubName);
    return NameText(QueryNameBytes<USB_ROOT_HUB_NAME>(controller, IOCTL_USB_GET_ROOT_HUB_NAME, nameOffset,
                                                      false, [](USB_ROOT_HUB_NAME&) {}),
                    nameOffset);
}

std::string UsbDevice::QueryConnectionName(HANDLE hub, int port, DWORD code) {
    // USB_NODE_CONNECTION_NAME and USB_NODE_CONNECTION_DRIVERKEY_NAME share this layout.
    constexpr std::size_t nameOffset = offsetof(USB_NODE_CONNECTION_NAME, NodeName);
    // The lambda places the port in ConnectionIndex for both calls.
    return NameText(QueryNameBytes<USB_NODE_CONNECTION_NAME>(hub, code, nameOffset, true,
                                                             [port](USB_NODE_CONNECTION_NAME& request) {
                                                                 request.ConnectionIndex =
                                                                     static_cast<ULONG>(port);
                                                             }),
                    nameOffset);
}

std::string UsbDevice::QueryHubName(HANDLE hub, int port) {
    return QueryConnectionName(hub, port, IOCTL_USB_GET_NODE_CONNECTION_NAME);
}

std::string UsbDevice::QueryConnectionDriverKey(HANDLE hub, int port) {
    return QueryConnectionName(hub, port, IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME);
}

int ClassImageIndexOfGuidText(SP_CLASSIMAGELIST_DATA& list, const char* classGuidText) {
    // A braced GUID has 38 characters; the text must start with '{' and hold at least 37. The
    // closing brace is not checked.
    if (classGuidText[0] != '{' || strnlen(classGuidText, 39) < 37) {
        return -1;
    }
    char bare[37] = {};
    // The 36 characters between the braces are copied, since UuidFromStringA takes the GUID
    // without braces.
    std::memcpy(bare, classGuidText + 1, 36);
    GUID guid{};
    int index = -1;
    if (UuidFromStringA(reinterpret_cast<RPC_CSTR>(bare), &guid) != RPC_S_OK ||
        SetupDiGetClassImageIndex(&list, &guid, &index) == FALSE) {
        return -1;
    }
    return index;
}

int UsbDevice::ClassImageIndexOf(DEVINST devInst) {
    // 39 bytes hold a braced GUID and its terminator.
    char text[39] = {};
    ULONG length = sizeof(text);
    if (CM_Get_DevNode_Registry_PropertyA(devInst, CM_DRP_CLASSGUID, nullptr, text, &length, 0) !=
        CR_SUCCESS) {
        return -1;
    }
    return ClassImageIndexOfGuidText(ClassImageList, text);
}

// The pointer refers to the member DescriptionText, which the next successful lookup overwrites,
// so callers copy it at once. imageIndex is left unchanged when no node matches.
const std::string* UsbDevice::LookupDeviceDescription(const std::string& driverKey, int& imageIndex) {
    DEVINST current = 0;
    if (CM_Locate_DevNodeA(&current, nullptr, CM_LOCATE_DEVNODE_NORMAL) != CR_SUCCESS) {
        return nullptr;
    }
    std::vector<char> buffer(4096);
    for (;;) {
        // The buffer is zeroed before each read so strnlen always finds an end inside it.
        std::fill(buffer.begin(), buffer.end(), '\0');
        ULONG length = static_cast<ULONG>(buffer.size());
        if (CM_Get_DevNode_Registry_PropertyA(current, CM_DRP_DRIVER, nullptr, buffer.data(), &length, 0) ==
                CR_SUCCESS &&
            std::string(buffer.data(), strnlen(buffer.data(), buffer.size())) == driverKey) {
            std::fill(buffer.begin(), buffer.end(), '\0');
            length = static_cast<ULONG>(buffer.size());
            if (CM_Get_DevNode_Registry_PropertyA(current, CM_DRP_DEVICEDESC, nullptr, buffer.data(), &length,
                                                  0) != CR_SUCCESS) {
                // A matching node without a description stops the search rather than looking
                // further.
                imageIndex = -1;
                return nullptr;
            }
            DescriptionText.assign(buffer.data(), strnlen(buffer.data(), buffer.size()));
            imageIndex = ClassImageIndexOf(current);
            return &DescriptionText;
        }
        DEVINST next = 0;
        if (CM_Get_Child(&next, current, 0) == CR_SUCCESS) {
            current = next;
            continue;
        }
        // No child: the next sibling, else the next sibling of the nearest ancestor that has one.
        while (CM_Get_Sibling(&next, current, 0) != CR_SUCCESS) {
            DEVINST parent = 0;
            if (CM_Get_Parent(&parent, current, 0) != CR_SUCCESS) {
                // Climbing past the root without finding a sibling ends the walk, after every node
                // has been visited.
                return nullptr;
            }
            current = parent;
        }
        current = next;
    }
}

std::uint8_t* UsbDevice::ReadConfigurationDescriptor(HANDLE hub, int port, int index) {
    // A 9-byte probe reads the configuration descriptor alone to learn wTotalLength; a second
    // request then reads the whole set.
    constexpr DWORD probeBytes = RequestHeaderBytes + 9;
    std::uint8_t probe[probeBytes] = {};
    SetRequest(probe, port, static_cast<std::uint16_t>(0x0200 + index), 0, 9);
    DWORD returned = 0;
    if (DeviceIoControl(hub, IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, probe, probeBytes, probe,
                        probeBytes, &returned, nullptr) == FALSE ||
        returned != probeBytes) {
        return nullptr;
    }
    const std::uint16_t total = ReadLe16(probe + RequestHeaderBytes + 2);
    if (total < 9) {
        return nullptr;
    }
    // With a total of 34, for example, the buffer is RequestHeaderBytes plus 34.
    const DWORD size = static_cast<DWORD>(RequestHeaderBytes + total);
    auto* request = static_cast<std::uint8_t*>(GlobalAlloc(GPTR, size));
    if (request == nullptr) {
        return nullptr;
    }
    SetRequest(request, port, static_cast<std::uint16_t>(0x0200 + index), 0, total);
    if (DeviceIoControl(hub, IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, request, size, request, size,
                        &returned, nullptr) == FALSE ||
        returned != size || ReadLe16(request + RequestHeaderBytes + 2) != total) {
        GlobalFree(request);
        return nullptr;
    }
    return request;
}

_STRING_DESCRIPTOR_NODE* UsbDevice::ReadStringDescriptor(HANDLE hub, int port, std::uint8_t index,
                                                         std::uint16_t language) {
    constexpr DWORD requestBytes = RequestHeaderBytes + 255;
    std::uint8_t request[requestBytes] = {};
    // A string descriptor is at most 255 bytes; language is sent as wIndex.
    SetRequest(request, port, static_cast<std::uint16_t>(0x0300 + index), language, 255);
    DWORD returned = 0;
    if (DeviceIoControl(hub, IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, request, requestBytes, request,
                        requestBytes, &returned, nullptr) == FALSE ||
        returned < RequestHeaderBytes + 2) {
        return nullptr;
    }
    const std::uint8_t* descriptor = request + RequestHeaderBytes;
    const std::uint8_t length = descriptor[0];
    // The reply must have the string type, exactly the size its length byte claims, and an even
    // length, since UTF-16 follows the 2-byte header.
    if (descriptor[1] != StringType || returned != RequestHeaderBytes + length || length % 2 != 0) {
        return nullptr;
    }
    const std::size_t nodeBytes =
        std::max(sizeof(_STRING_DESCRIPTOR_NODE), offsetof(_STRING_DESCRIPTOR_NODE, Descriptor) + length);
    auto* node = static_cast<_STRING_DESCRIPTOR_NODE*>(GlobalAlloc(GPTR, nodeBytes));
    if (node == nullptr) {
        return nullptr;
    }
    node->Next = nullptr;
    node->DescriptorIndex = index;
    node->LanguageId = language;
    std::memcpy(node->Descriptor, descriptor, length);
    return node;
}

void UsbDevice::ReadStringDescriptorsForIndex(HANDLE hub, int port, std::uint8_t index,
                                              const _STRING_DESCRIPTOR_NODE& languages,
                                              _STRING_DESCRIPTOR_NODE*& tail) {
    // The languages node is string descriptor 0, a length byte and type byte followed by 16-bit
    // language IDs. A length of 4, for example, gives one language.
    const int count = (languages.Descriptor[0] - 2) / 2;
    for (int k = 0; k < count; ++k) {
        const std::uint16_t language = ReadLe16(languages.Descriptor + 2 + 2 * k);
        // Languages that fail to read are skipped; tail always points at the last node added.
        if (_STRING_DESCRIPTOR_NODE* node = ReadStringDescriptor(hub, port, index, language)) {
            tail->Next = node;
            tail = node;
        }
    }
}

_STRING_DESCRIPTOR_NODE* UsbDevice::ReadStringDescriptors(HANDLE hub, int port,
                                                          const std::uint8_t* deviceDescriptor,
                                                          const std::uint8_t* configRequest) {
    // Without the language list (index 0) no strings are read. The list's head stays the language
    // descriptor.
    _STRING_DESCRIPTOR_NODE* head = ReadStringDescriptor(hub, port, 0, 0);
    if (head == nullptr) {
        return nullptr;
    }
    _STRING_DESCRIPTOR_NODE* tail = head;
    // Device descriptor string indexes are read first, then configuration and interface ones;
    // repeated indexes are read again.
    for (const int offset : {14, 15, 16}) {
        if (deviceDescriptor[offset] != 0) {
            ReadStringDescriptorsForIndex(hub, port, deviceDescriptor[offset], *head, tail);
        }
    }
    for (const std::uint8_t index : ConfigurationStringIndexes(ConfigurationSet(configRequest))) {
        ReadStringDescriptorsForIndex(hub, port, index, *head, tail);
    }
    return head;
}
