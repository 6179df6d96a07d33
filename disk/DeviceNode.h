// One node of the Windows device tree as the drive discovery reads it, with its labelled property rows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One labelled property row: Label ends in ": ", Valid tells that the value was read.
struct _DEVICE_PROPERTIES {
    std::string Label;
    std::string Value;
    bool Valid = false;
};

// Row indexes of a node's 25 properties.
enum DevicePropertyRow : int {
    RowDeviceInstance = 0,
    RowStatus = 1,
    RowProblem = 2,
    RowService = 3,
    RowCapabilities = 4,
    RowConfigFlags = 5,
    RowManufacturer = 6,
    RowClass = 7,
    RowHardwareIds = 8,
    RowCompatibleIds = 9,
    RowClassGuid = 10,
    RowLocation = 11,
    RowBusNumber = 12,
    RowEnumeratorName = 13,
    RowDescription = 14,
    RowFriendlyName = 15,
    RowDriver = 16,
    RowPhysicalObjectName = 17,
    RowUiNumber = 18,
    RowUpperFilters = 19,
    RowLowerFilters = 20,
    RowBusTypeGuid = 21,
    RowLegacyBusType = 22,
    RowDeviceType = 23,
    RowDeviceAddress = 24,
    DevicePropertyRowCount = 25
};

// A node owns its children. Each child lives in its own allocation, which never moves when a sibling is
// appended, so the Parent links of a subtree stay valid for as long as the tree stands.
struct _DEVICE_NODE {
    std::uint32_t DevInst = 0;
    std::uint32_t ParentDevInst = 0; // 0 for the root
    _DEVICE_NODE* Parent = nullptr;  // none for the root
    std::string Name;                // display name; the computer name for the root
    std::vector<_DEVICE_PROPERTIES> Properties;
    std::vector<std::unique_ptr<_DEVICE_NODE>> Children;
    int ImageIndex = -1;

    _DEVICE_NODE() = default;
    // A copied or moved node would leave its children pointing at the original: trees are built in place.
    _DEVICE_NODE(const _DEVICE_NODE&) = delete;
    _DEVICE_NODE& operator=(const _DEVICE_NODE&) = delete;
    _DEVICE_NODE(_DEVICE_NODE&&) = delete;
    _DEVICE_NODE& operator=(_DEVICE_NODE&&) = delete;
};
