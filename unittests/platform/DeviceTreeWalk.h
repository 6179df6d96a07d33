// The device tree as a program reads it through the configuration manager, for tests: every devnode
// with its ID, parent and the registry properties the tests look at.
#pragma once

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace test {

struct WalkedNode {
    DEVINST devnode = 0;
    DEVINST parent = 0;
    std::string id;
};

// Text of a REG_SZ property; nullopt when the devnode has none.
inline std::optional<std::string> TextProperty(DEVINST devnode, ULONG code) {
    char buffer[1024] = {};
    ULONG length = sizeof buffer;
    ULONG type = 0;
    if (CM_Get_DevNode_Registry_PropertyA(devnode, code, &type, buffer, &length, 0) != CR_SUCCESS ||
        type != REG_SZ) {
        return std::nullopt;
    }
    return std::string(buffer);
}

inline std::optional<DWORD> NumberProperty(DEVINST devnode, ULONG code) {
    DWORD value = 0;
    ULONG length = sizeof value;
    ULONG type = 0;
    if (CM_Get_DevNode_Registry_PropertyA(devnode, code, &type, &value, &length, 0) != CR_SUCCESS ||
        type != REG_DWORD) {
        return std::nullopt;
    }
    return value;
}

inline void WalkFrom(DEVINST devnode, DEVINST parent, std::vector<WalkedNode>& out) {
    char id[MAX_DEVICE_ID_LEN + 1] = {};
    CM_Get_Device_IDA(devnode, id, sizeof id, 0);
    out.push_back({devnode, parent, id});
    DEVINST child = 0;
    if (CM_Get_Child(&child, devnode, 0) != CR_SUCCESS) {
        return;
    }
    do {
        WalkFrom(child, devnode, out);
    } while (CM_Get_Sibling(&child, child, 0) == CR_SUCCESS);
}

// Depth first from the root, children in the order the configuration manager lists them.
inline std::vector<WalkedNode> WalkDeviceTree() {
    std::vector<WalkedNode> nodes;
    DEVINST root = 0;
    if (CM_Locate_DevNodeA(&root, nullptr, CM_LOCATE_DEVNODE_NORMAL) == CR_SUCCESS) {
        WalkFrom(root, 0, nodes);
    }
    return nodes;
}

// The disk nodes (class DiskDrive) in walk order.
inline std::vector<WalkedNode> DiskNodes() {
    std::vector<WalkedNode> disks;
    for (const auto& node : WalkDeviceTree()) {
        if (TextProperty(node.devnode, CM_DRP_CLASS) == "DiskDrive") {
            disks.push_back(node);
        }
    }
    return disks;
}

// A device-interface path as the drive discovery builds it from an instance ID.
inline std::string InterfacePath(std::string id, const std::string& guid) {
    for (char& c : id) {
        if (c == '\\' || c == '/') {
            c = '#';
        }
    }
    return "\\\\?\\" + id + "#" + guid;
}

constexpr const char* kDiskInterface = "{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
constexpr const char* kStoragePortInterface = "{2accfe60-c130-11d2-b082-00a0c91efb8b}";
constexpr const char* kHdcClass = "{4d36e96a-e325-11ce-bfc1-08002be10318}";
constexpr const char* kUsbDeviceInterface = "{a5dcbf10-6530-11d2-901f-00c04fb951ed}";

} // namespace test
