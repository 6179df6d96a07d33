/*
 * Answers control requests on open USB host controllers and hubs. Each Control call zeroes
 * *returned, takes one topology snapshot from TopologyHolder and dispatches on the code, so a
 * Replace during the call does not change that call's answer. Failures go through Refused, which
 * sets the last error. Name answers share NameAnswer, where MachineFaults can alter the reported
 * length or cut the copied bytes.
 */
#include "sim/UsbObjects.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace sim {

namespace {

// A name answer: `head` bytes of header (the connection index first when there is one, the actual
// length last), then the UTF-16 name and its NUL, as far as the caller's buffer takes them. The
// actual length always tells the whole answer's size, unless a fault at the object's path says
// otherwise or cuts the answer short.
BOOL NameAnswer(std::size_t head, std::optional<ULONG> connection, const std::string& name, LPVOID out,
                DWORD outSize, DWORD* returned, MachineFaults& faults, const std::string& path) {
    // The header plus at least one WCHAR must fit, or the call fails. *returned is left as the
    // caller set it, and both callers zero it first.
    if (out == nullptr || outSize < head + sizeof(WCHAR)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::vector<std::uint8_t> answer(head);
    if (connection) {
        std::memcpy(answer.data(), &*connection, sizeof(ULONG));
    }
    // Each byte becomes one UTF-16 unit with a zero high byte, which matches Utf16.
    for (unsigned char c : name) {
        answer.push_back(c);
        answer.push_back(0);
    }
    answer.push_back(0);
    answer.push_back(0);
    // Faults are matched by the object's path alone.
    const FaultSite site{path, std::nullopt, std::nullopt};
    auto actual = static_cast<ULONG>(answer.size());
    // The length goes into the last ULONG of the header: offset 0 when head is one ULONG, and
    // offset 4, after the connection index, when head is two. For the name "AB" with head 4, the
    // answer is 4 + 4 + 2 = 10 bytes.
    if (const auto fault = faults.Take(FaultKind::UsbNameSize, site)) {
        actual = static_cast<ULONG>(fault->bytes);
    }
    std::memcpy(answer.data() + head - sizeof(ULONG), &actual, sizeof actual);
    // A short buffer still succeeds. The caller compares the actual length with *returned to learn
    // how big a buffer to ask with. With outSize 6 and actual 10, only 6 bytes are copied.
    DWORD copied = std::min<DWORD>(outSize, static_cast<DWORD>(answer.size()));
    if (const auto fault = faults.Take(FaultKind::UsbNameCut, site)) {
        // A negative fault byte count is treated as 0, so nothing is copied.
        copied = std::min<DWORD>(copied, static_cast<DWORD>(std::max<std::int64_t>(fault->bytes, 0)));
    }
    std::memcpy(out, answer.data(), copied);
    *returned = copied;
    return TRUE;
}

// memcpy reads the index without needing the input to be aligned. An input shorter than a ULONG
// gives nullopt, which callers refuse as an invalid parameter.
std::optional<ULONG> ConnectionIndexOf(LPVOID in, DWORD inSize) {
    if (in == nullptr || inSize < sizeof(ULONG)) {
        return std::nullopt;
    }
    ULONG index = 0;
    std::memcpy(&index, in, sizeof index);
    return index;
}

// Walks the descriptors by their bLength bytes. The walk stops at a bLength below 2, which would
// otherwise loop forever, at a descriptor running past the end, or when fewer than 2 bytes remain.
// Only full-sized endpoint descriptors are kept. The mass storage set yields two endpoints, at
// offsets 18 and 25.
std::vector<USB_ENDPOINT_DESCRIPTOR> Endpoints(const std::vector<std::uint8_t>& set) {
    std::vector<USB_ENDPOINT_DESCRIPTOR> endpoints;
    for (std::size_t at = 0; at + 2 <= set.size() && set[at] >= 2 && at + set[at] <= set.size();
         at += set[at]) {
        if (set[at + 1] == USB_ENDPOINT_DESCRIPTOR_TYPE && set[at] >= sizeof(USB_ENDPOINT_DESCRIPTOR)) {
            USB_ENDPOINT_DESCRIPTOR endpoint{};
            std::memcpy(&endpoint, set.data() + at, sizeof endpoint);
            endpoints.push_back(endpoint);
        }
    }
    return endpoints;
}

BOOL Refused(DWORD error, DWORD* returned) {
    *returned = 0;
    SetLastError(error);
    return FALSE;
}

} // namespace

HostControllerObject::HostControllerObject(std::shared_ptr<TopologyHolder> topology,
                                           std::shared_ptr<MachineFaults> faults, std::size_t index)
    : topology_(std::move(topology)), faults_(std::move(faults)), index_(index),
      path_("\\\\.\\HCD" + std::to_string(index)) {}

// An index past the snapshot's host list means that controller is gone, and the request is
// answered as not connected.
BOOL HostControllerObject::Control(DWORD code, LPVOID, DWORD, LPVOID out, DWORD outSize, DWORD* returned) {
    *returned = 0;
    const auto topology = topology_->Current();
    if (!topology || index_ >= topology->hosts.size()) {
        return Refused(ERROR_DEVICE_NOT_CONNECTED, returned);
    }
    const UsbHostModel& host = topology->hosts[index_];
    switch (code) {
        case IOCTL_GET_HCD_DRIVERKEY_NAME:
            return NameAnswer(sizeof(ULONG), std::nullopt, host.driverKey, out, outSize, returned, *faults_,
                              path_);
        case IOCTL_USB_GET_ROOT_HUB_NAME:
            return NameAnswer(sizeof(ULONG), std::nullopt, host.rootHub->hubName, out, outSize, returned,
                              *faults_, path_);
        default:
            return Refused(ERROR_INVALID_FUNCTION, returned);
    }
}

HubObject::HubObject(std::shared_ptr<TopologyHolder> topology, std::shared_ptr<MachineFaults> faults,
                     std::string hubName)
    : topology_(std::move(topology)), faults_(std::move(faults)), hubName_(std::move(hubName)) {}

// The hub is looked up by name on every call, so a handle that is already open sees an unplug at
// once.
BOOL HubObject::Control(DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, DWORD* returned) {
    *returned = 0;
    const auto topology = topology_->Current();
    const auto hub = topology ? topology->FindHub(hubName_) : nullptr;
    if (!hub) {
        return Refused(ERROR_DEVICE_NOT_CONNECTED, returned); // the hub was unplugged
    }
    switch (code) {
        case IOCTL_USB_GET_NODE_INFORMATION:
            return NodeInformation(*hub, out, outSize, returned);
        case IOCTL_USB_GET_NODE_CONNECTION_INFORMATION:
            return ConnectionInformation(*hub, in, inSize, out, outSize, returned);
        case IOCTL_USB_GET_NODE_CONNECTION_NAME:
            return ConnectionName(*hub, false, in, inSize, out, outSize, returned);
        case IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME:
            return ConnectionName(*hub, true, in, inSize, out, outSize, returned);
        case IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION:
            return Descriptor(*hub, in, inSize, out, outSize, returned);
        default:
            return Refused(ERROR_INVALID_FUNCTION, returned);
    }
}

// A hub whose instanceId starts with "USB\ROOT_HUB" is reported as not bus powered. Every other
// hub is reported as bus powered.
BOOL HubObject::NodeInformation(const UsbNodeModel& hub, LPVOID out, DWORD outSize, DWORD* returned) const {
    if (out == nullptr || outSize < sizeof(USB_NODE_INFORMATION)) {
        return Refused(ERROR_INSUFFICIENT_BUFFER, returned);
    }
    USB_NODE_INFORMATION info{};
    info.NodeType = UsbHub;
    USB_HUB_DESCRIPTOR& d = info.u.HubInformation.HubDescriptor;
    d.bDescriptorLength = 9;
    d.bDescriptorType = 0x29;
    d.bNumberOfPorts = static_cast<UCHAR>(hub.portCount);
    d.wHubCharacteristics = 0x0009; // per-port power switching and overcurrent protection
    d.bPowerOnToPowerGood = 50;
    d.bHubControlCurrent = 0;
    info.u.HubInformation.HubIsBusPowered = hub.instanceId.rfind("USB\\ROOT_HUB", 0) == 0 ? 0 : 1;
    std::memcpy(out, &info, sizeof info);
    *returned = sizeof info;
    return TRUE;
}

BOOL HubObject::ConnectionInformation(const UsbNodeModel& hub, LPVOID in, DWORD inSize, LPVOID out,
                                      DWORD outSize, DWORD* returned) const {
    // The answer is the fixed part before PipeList, followed by as many pipe entries as the
    // caller's buffer holds.
    constexpr std::size_t kHead = offsetof(USB_NODE_CONNECTION_INFORMATION, PipeList);
    const auto port = ConnectionIndexOf(in, inSize);
    // Ports are numbered from 1 to portCount. 0 or a higher number is refused, even if the ports
    // map holds such an entry.
    if (!port || *port < 1 || *port > static_cast<ULONG>(hub.portCount)) {
        return Refused(ERROR_INVALID_PARAMETER, returned);
    }
    if (out == nullptr || outSize < kHead) {
        return Refused(ERROR_INSUFFICIENT_BUFFER, returned);
    }
    USB_NODE_CONNECTION_INFORMATION info{};
    info.ConnectionIndex = *port;
    // A port in range with no device still succeeds, with a zeroed device descriptor and no pipes.
    info.ConnectionStatus = NoDeviceConnected;
    std::vector<USB_ENDPOINT_DESCRIPTOR> endpoints;
    if (const auto it = hub.ports.find(static_cast<int>(*port)); it != hub.ports.end()) {
        const UsbNodeModel& device = *it->second;
        info.DeviceDescriptor = device.device;
        info.CurrentConfigurationValue = device.configured ? 1 : 0;
        info.DeviceIsHub = device.hub ? 1 : 0;
        info.DeviceAddress = device.address;
        info.ConnectionStatus = DeviceConnected;
        // An unconfigured device reports no open pipes.
        if (device.configured) {
            endpoints = Endpoints(device.configuration);
        }
        // This counts every endpoint, even when the buffer has room for fewer entries.
        info.NumberOfOpenPipes = static_cast<ULONG>(endpoints.size());
    }
    std::vector<std::uint8_t> answer(kHead);
    std::memcpy(answer.data(), &info, kHead);
    // With outSize equal to kHead, room is 0 and only the fixed part is sent. The answer therefore
    // never exceeds outSize.
    const std::size_t room = (outSize - kHead) / sizeof(USB_PIPE_INFO);
    for (std::size_t i = 0; i < endpoints.size() && i < room; ++i) {
        USB_PIPE_INFO pipe{endpoints[i], 0};
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&pipe);
        answer.insert(answer.end(), bytes, bytes + sizeof pipe);
    }
    std::memcpy(out, answer.data(), answer.size());
    *returned = static_cast<DWORD>(answer.size());
    return TRUE;
}

BOOL HubObject::ConnectionName(const UsbNodeModel& hub, bool driverKey, LPVOID in, DWORD inSize, LPVOID out,
                               DWORD outSize, DWORD* returned) const {
    const auto port = ConnectionIndexOf(in, inSize);
    if (!port || *port < 1 || *port > static_cast<ULONG>(hub.portCount)) {
        return Refused(ERROR_INVALID_PARAMETER, returned);
    }
    const auto it = hub.ports.find(static_cast<int>(*port));
    // Only a driver key request on an empty port is refused. A connection name for an empty port,
    // or for a device that is not a hub, answers with just the NUL.
    if (driverKey && it == hub.ports.end()) {
        return Refused(ERROR_DEVICE_NOT_CONNECTED, returned);
    }
    std::string name;
    if (it != hub.ports.end()) {
        name = driverKey ? it->second->driverKey : (it->second->hub ? it->second->hubName : std::string());
    }
    // The header is two ULONGs: the connection index, then the actual length.
    return NameAnswer(2 * sizeof(ULONG), *port, name, out, outSize, returned, *faults_, "\\\\.\\" + hubName_);
}

BOOL HubObject::Descriptor(const UsbNodeModel& hub, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                           DWORD* returned) const {
    // Only the fixed request header before Data is read from the input.
    constexpr std::size_t kHead = offsetof(USB_DESCRIPTOR_REQUEST, Data);
    if (in == nullptr || inSize < kHead) {
        return Refused(ERROR_INVALID_PARAMETER, returned);
    }
    USB_DESCRIPTOR_REQUEST request{};
    std::memcpy(&request, in, kHead);
    if (request.ConnectionIndex < 1 || request.ConnectionIndex > static_cast<ULONG>(hub.portCount)) {
        return Refused(ERROR_INVALID_PARAMETER, returned);
    }
    if (out == nullptr || outSize < kHead) {
        return Refused(ERROR_INSUFFICIENT_BUFFER, returned);
    }
    const auto it = hub.ports.find(static_cast<int>(request.ConnectionIndex));
    if (it == hub.ports.end()) {
        return Refused(ERROR_DEVICE_NOT_CONNECTED, returned);
    }
    const UsbNodeModel& device = *it->second;
    // wValue carries the descriptor type in its high byte and the index in its low byte.
    const auto type = static_cast<UCHAR>(request.SetupPacket.wValue >> 8);
    const auto index = static_cast<UCHAR>(request.SetupPacket.wValue & 0xFF);
    std::vector<std::uint8_t> descriptor;
    // The device descriptor, the configuration set and the language list are served only at index
    // 0. Other strings need wIndex to equal kUsbLanguage and the index to be present in
    // device.strings.
    if (type == USB_DEVICE_DESCRIPTOR_TYPE && index == 0) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&device.device);
        descriptor.assign(bytes, bytes + sizeof device.device);
    } else if (type == USB_CONFIGURATION_DESCRIPTOR_TYPE && index == 0) {
        descriptor = device.configuration;
    } else if (type == USB_STRING_DESCRIPTOR_TYPE && index == 0) {
        descriptor = LanguageDescriptor();
    } else if (type == USB_STRING_DESCRIPTOR_TYPE && request.SetupPacket.wIndex == kUsbLanguage &&
               device.strings.count(index)) {
        descriptor = StringDescriptor(device.strings.at(index));
    } else {
        return Refused(ERROR_GEN_FAILURE, returned); // the device stalls the request
    }
    // The copy is the shortest of the descriptor, wLength and the room in the buffer. A host that
    // asks for 9 configuration bytes gets only the configuration descriptor, and can read
    // wTotalLength from it to ask for the whole set.
    const std::size_t length =
        std::min<std::size_t>({descriptor.size(), request.SetupPacket.wLength, outSize - kHead});
    std::vector<std::uint8_t> answer(kHead + length);
    // The request header is echoed back ahead of the descriptor bytes.
    std::memcpy(answer.data(), &request, kHead);
    std::memcpy(answer.data() + kHead, descriptor.data(), length);
    std::memcpy(out, answer.data(), answer.size());
    *returned = static_cast<DWORD>(answer.size());
    return TRUE;
}

} // namespace sim
