/*
 * Prints two views of the machine's devices to standard output. The device tree is walked
 * depth-first from the root devnode through the configuration manager. Each node gets its id, then
 * a detail line with its class, description, service, any of five further registry properties that
 * are set, and its allocated resource ranges, indented two more spaces per level. The USB view
 * probes the controllers HCD0 to HCD9, names each root hub, and asks every hub port for its
 * connection. It descends into child hubs and builds a dash-separated chain of numbers. Property
 * and Name turn the raw replies into short text and give empty text on failure.
 */
#include "sim/simctl/DeviceView.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace simctl {

namespace {

// The first call, with no buffer, only learns the length; any answer but CR_BUFFER_SMALL means
// there is no data, and the result is empty text. A DWORD comes back as decimal and a multi-string
// joined with commas; any other type is reported by its size.
std::string Property(DEVINST devnode, ULONG code) {
    ULONG type = 0;
    ULONG length = 0;
    if (CM_Get_DevNode_Registry_PropertyA(devnode, code, &type, nullptr, &length, 0) != CR_BUFFER_SMALL) {
        return {};
    }
    // The two extra zero bytes end a string, and end a multi-string's list, even when the stored
    // data has no terminator of its own.
    std::vector<char> data(length + 2, 0);
    if (CM_Get_DevNode_Registry_PropertyA(devnode, code, &type, data.data(), &length, 0) != CR_SUCCESS) {
        return {};
    }
    if (type == REG_DWORD) {
        DWORD value = 0;
        std::memcpy(&value, data.data(), sizeof value);
        return std::to_string(value);
    }
    if (type == REG_MULTI_SZ) {
        std::string out;
        // Each string is stepped over with its terminator, and the walk stops at the empty string.
        // For example "a\0b\0\0" gives "a,b".
        for (const char* s = data.data(); *s != '\0'; s += std::strlen(s) + 1) {
            out += (out.empty() ? "" : ",") + std::string(s);
        }
        return out;
    }
    if (type == REG_SZ) {
        return data.data();
    }
    // Binary or other data is not shown: 16 bytes print as "(16 bytes)".
    return "(" + std::to_string(length) + " bytes)";
}

// Walks the resource descriptors of the allocated configuration with ResType_All. Each one adds "
// io BASE-END" for an I/O range, or " mem BASE-END" for any other type, in hex, read through the
// IO_RESOURCE header.
std::string Resources(DEVINST devnode) {
    LOG_CONF configuration = 0;
    if (CM_Get_First_Log_Conf(&configuration, devnode, ALLOC_LOG_CONF) != CR_SUCCESS) {
        return {};
    }
    std::string out;
    RES_DES current = configuration;
    for (;;) {
        RES_DES next = 0;
        RESOURCEID type = 0;
        if (CM_Get_Next_Res_Des(&next, current, ResType_All, &type, 0) != CR_SUCCESS) {
            break;
        }
        // The first handle is the configuration itself and is freed last. Each descriptor handle
        // is freed once the next one is held.
        if (current != configuration) {
            CM_Free_Res_Des_Handle(current);
        }
        current = next;
        IO_RESOURCE io{};
        if (CM_Get_Res_Des_Data(current, &io, sizeof io, 0) == CR_SUCCESS) {
            char range[64];
            std::snprintf(range, sizeof range, " %s %llX-%llX", type == ResType_IO ? "io" : "mem",
                          static_cast<unsigned long long>(io.IO_Header.IOD_Alloc_Base),
                          static_cast<unsigned long long>(io.IO_Header.IOD_Alloc_End));
            out += range;
        }
    }
    // The last descriptor handle is still open when the walk ends.
    if (current != configuration) {
        CM_Free_Res_Des_Handle(current);
    }
    CM_Free_Log_Conf_Handle(configuration);
    return out;
}

// Prints the subtree in pre-order, first child then its siblings. The id goes at column depth*2+2
// and the details at depth*2+4, so a depth-1 node has its id at 4 and its details at 6.
void ShowNode(DEVINST devnode, int depth) {
    char id[MAX_DEVICE_ID_LEN + 1] = {};
    CM_Get_Device_IDA(devnode, id, sizeof id, 0);
    std::printf("%*s%s\n", depth * 2 + 2, "", id);
    const std::string service = Property(devnode, CM_DRP_SERVICE);
    std::printf("%*s[%s] %s%s%s", depth * 2 + 4, "", Property(devnode, CM_DRP_CLASS).c_str(),
                Property(devnode, CM_DRP_DEVICEDESC).c_str(), service.empty() ? "" : ", service ",
                service.c_str());
    // Only properties with a value are appended, each as ", label value".
    for (const auto& [code, label] : {std::pair{CM_DRP_FRIENDLYNAME, "friendly"},
                                      {CM_DRP_DRIVER, "driver"},
                                      {CM_DRP_LOCATION_INFORMATION, "location"},
                                      {CM_DRP_UI_NUMBER, "ui"},
                                      {CM_DRP_ADDRESS, "address"}}) {
        const std::string value = Property(devnode, code);
        if (!value.empty()) {
            std::printf(", %s %s", label, value.c_str());
        }
    }
    std::printf("%s\n", Resources(devnode).c_str());
    DEVINST child = 0;
    if (CM_Get_Child(&child, devnode, 0) != CR_SUCCESS) {
        return;
    }
    do {
        ShowNode(child, depth + 1);
    } while (CM_Get_Sibling(&child, child, 0) == CR_SUCCESS);
}

// Input and output share one buffer. With connection 0 (the controller requests) nothing is sent
// and the name starts after the 4-byte length field. With a port number, the port goes into the
// first 4 bytes and the name starts at byte 8. Only the low byte of each two-byte character is
// kept, up to a zero or the end of the reply: with head 8 and 12 bytes returned, bytes 8 and 10
// give two characters.
std::string Name(HANDLE handle, DWORD code, ULONG connection) {
    std::vector<std::uint8_t> buffer(1024, 0);
    const std::size_t head = connection == 0 ? 4 : 8;
    std::memcpy(buffer.data(), &connection, connection == 0 ? 0 : 4);
    DWORD returned = 0;
    if (!DeviceIoControl(handle, code, buffer.data(), static_cast<DWORD>(buffer.size()), buffer.data(),
                         static_cast<DWORD>(buffer.size()), &returned, nullptr)) {
        return {};
    }
    std::string name;
    for (std::size_t i = head; i + 1 < returned && buffer[i] != 0; i += 2) {
        name += static_cast<char>(buffer[i]);
    }
    return name;
}

void ShowHub(const std::string& hubName, const std::string& chain, int depth) {
    HANDLE hub = CreateFileA(("\\\\.\\" + hubName).c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    if (hub == INVALID_HANDLE_VALUE) {
        return;
    }
    USB_NODE_INFORMATION info{};
    DWORD returned = 0;
    DeviceIoControl(hub, IOCTL_USB_GET_NODE_INFORMATION, &info, sizeof info, &info, sizeof info, &returned,
                    nullptr);
    // The port count is taken from the hub descriptor in the node-information reply.
    for (ULONG port = 1; port <= info.u.HubInformation.HubDescriptor.bNumberOfPorts; ++port) {
        // There is room for 30 pipe entries after the fixed part; the port number goes in first,
        // as the request's connection index.
        std::vector<std::uint8_t> buffer(sizeof(USB_NODE_CONNECTION_INFORMATION) + 30 * sizeof(USB_PIPE_INFO),
                                         0);
        std::memcpy(buffer.data(), &port, sizeof port);
        if (!DeviceIoControl(hub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, buffer.data(),
                             static_cast<DWORD>(buffer.size()), buffer.data(),
                             static_cast<DWORD>(buffer.size()), &returned, nullptr)) {
            continue;
        }
        USB_NODE_CONNECTION_INFORMATION connection{};
        // Only the fixed part, before PipeList, is kept.
        std::memcpy(&connection, buffer.data(), offsetof(USB_NODE_CONNECTION_INFORMATION, PipeList));
        if (connection.ConnectionStatus != DeviceConnected) {
            continue;
        }
        // The port extends the chain, so chain "1-1" and port 3 give "1-1-3", and a hub found
        // there lists its ports one level deeper.
        const std::string here = chain + "-" + std::to_string(port);
        std::printf("%*sport %lu (%s): VID_%04X PID_%04X%s, driver %s\n", depth * 2 + 2, "",
                    static_cast<unsigned long>(port), here.c_str(), connection.DeviceDescriptor.idVendor,
                    connection.DeviceDescriptor.idProduct, connection.DeviceIsHub ? " hub" : "",
                    Name(hub, IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, port).c_str());
        if (connection.DeviceIsHub) {
            ShowHub(Name(hub, IOCTL_USB_GET_NODE_CONNECTION_NAME, port), here, depth + 1);
        }
    }
    CloseHandle(hub);
}

} // namespace

void ShowDeviceTree() {
    DEVINST root = 0;
    // If the root cannot be located, nothing is printed.
    if (CM_Locate_DevNodeA(&root, nullptr, CM_LOCATE_DEVNODE_NORMAL) == CR_SUCCESS) {
        ShowNode(root, 0);
    }
}

void ShowUsbTopology() {
    // Missing controller numbers are skipped. The controller handle is closed before the walk,
    // because the root hub is opened by its own name. HCD0 starts the chain "1-1", so port 2 of
    // its root hub shows as "1-1-2".
    for (int n = 0; n < 10; ++n) {
        const std::string path = "\\\\.\\HCD" + std::to_string(n);
        HANDLE controller =
            CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (controller == INVALID_HANDLE_VALUE) {
            continue;
        }
        const std::string rootHub = Name(controller, IOCTL_USB_GET_ROOT_HUB_NAME, 0);
        std::printf("  %s  driver %s\n    root hub %s\n", path.c_str(),
                    Name(controller, IOCTL_GET_HCD_DRIVERKEY_NAME, 0).c_str(), rootHub.c_str());
        CloseHandle(controller);
        ShowHub(rootHub, std::to_string(n + 1) + "-1", 2);
    }
}

} // namespace simctl
