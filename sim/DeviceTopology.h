// The machine's devices as Windows enumerates them, derived from its disks and volumes: the device
// tree (root, ACPI and PCI bus, storage controllers with their disks, USB host controllers with their
// hubs, bridges and disks, the volume manager with its volumes) and the USB topology that the
// host-controller and hub handles answer from. Rebuilt whenever a disk or volume is plugged or
// unplugged; devnode handles, driver keys and device-object names stay with their instance IDs.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DeviceTree.h"
#include "sim/MachineState.h"
#include "sim/UsbModel.h"

namespace sim {

// Numbers that stay with a device across rebuilds.
class DeviceIdentities {
public:
    DEVINST Handle(const std::string& instanceId);
    std::string DriverKey(const std::string& instanceId, const std::string& classGuid);
    std::string ObjectName(const std::string& instanceId);

private:
    std::map<std::string, DEVINST> handles_; // by lower-case instance ID
    std::map<std::string, std::string> driverKeys_;
    std::map<std::string, int> classCounts_;
    std::map<std::string, std::string> objectNames_;
    DEVINST nextHandle_ = 1;
    int nextObject_ = 0x20;
};

struct Topology {
    platform::DeviceTree tree;
    std::vector<UsbHostModel> hosts; // \\.\HCD<index>

    // A hub by the name "\\.\" opens (without that prefix), compared without regard to case.
    std::shared_ptr<const UsbNodeModel> FindHub(std::string_view name) const;
};

struct TopologyInput {
    std::vector<std::shared_ptr<SimDisk>> disks;     // all of them; only plugged ones are in the tree
    std::vector<std::shared_ptr<SimVolume>> volumes; // likewise
    std::size_t usbControllers = 0;
};

std::shared_ptr<const Topology> BuildTopology(const TopologyInput& input, DeviceIdentities& identities);

// Text helpers shared with the machine's defaults.
std::string InstanceHash(const std::string& seed); // 8 lower-case hex digits
std::string IdText(const std::string& text);       // letters, digits, '-', '.'; others become '_'

// Instance IDs and controller IDs the machine gives when a description names none.
std::string DefaultDiskInstanceId(const SimDisk& disk);
std::string DefaultControllerInstanceId(const DiskSetup& disk, std::size_t index);

// Interface GUID of hub names.
constexpr std::string_view kUsbHubInterface = "{f18a0e88-c30c-11d0-8815-00a0c906bed8}";

} // namespace sim
