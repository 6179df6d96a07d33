// The machine's device tree as the configuration manager shows it: devnodes with their instance IDs,
// parent and child links, status, registry properties and allocated resources. A machine hands out
// snapshots; a device keeps its DEVINST for as long as it is present.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32.h"

namespace platform {

struct DeviceProperty {
    DWORD type = REG_NONE;
    std::vector<std::uint8_t> data;
};

// One resource descriptor of an allocated configuration: its type and its data as
// CM_Get_Res_Des_Data returns them (for example an IO_RESOURCE or a MEM_RESOURCE).
struct DeviceResource {
    RESOURCEID type = ResType_None;
    std::vector<std::uint8_t> data;
};

struct DeviceNode {
    DEVINST handle = 0;
    std::string instanceId;
    DEVINST parent = 0;            // 0 for the root
    std::vector<DEVINST> children; // in the order the configuration manager lists them
    ULONG status = 0;              // DN_* bits
    ULONG problem = 0;
    std::map<ULONG, DeviceProperty> properties; // by CM_DRP_* code
    std::vector<DeviceResource> allocated;      // the allocated configuration; empty: none
};

class DeviceTree {
public:
    // The first node added is the root.
    DeviceNode& Add(DeviceNode node);
    DEVINST Root() const { return root_; }
    // Null for a handle that names no present device.
    const DeviceNode* Find(DEVINST handle) const;
    DeviceNode* Find(DEVINST handle);
    // By instance ID, without regard to case.
    const DeviceNode* FindById(std::string_view instanceId) const;
    // Every node, parents before their children, siblings in order.
    std::vector<const DeviceNode*> DepthFirst() const;

private:
    std::map<DEVINST, DeviceNode> nodes_;
    DEVINST root_ = 0;
};

// Property data of the kinds the tree uses.
DeviceProperty TextProperty(std::string_view text);                      // REG_SZ with its NUL
DeviceProperty MultiTextProperty(const std::vector<std::string>& texts); // REG_MULTI_SZ
DeviceProperty NumberProperty(DWORD value);                              // REG_DWORD
DeviceProperty BinaryProperty(std::vector<std::uint8_t> bytes);          // REG_BINARY

} // namespace platform
