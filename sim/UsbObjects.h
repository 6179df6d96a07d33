// Open USB host controllers (\\.\HCD<n>) and hubs (\\.\ + a hub name). They answer the USB requests
// from the machine's current topology, so a port shows a device only while it is plugged.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "sim/DeviceTopology.h"
#include "sim/MachineFaults.h"
#include "sim/ObjectBase.h"

namespace sim {

// The machine's current topology, shared with its open USB objects.
class TopologyHolder {
public:
    std::shared_ptr<const Topology> Current() const {
        std::lock_guard lock(mutex_);
        return current_;
    }
    void Replace(std::shared_ptr<const Topology> topology) {
        std::lock_guard lock(mutex_);
        current_ = std::move(topology);
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const Topology> current_;
};

class HostControllerObject : public ObjectBase {
public:
    HostControllerObject(std::shared_ptr<TopologyHolder> topology, std::shared_ptr<MachineFaults> faults,
                         std::size_t index);
    BOOL Control(DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, DWORD* returned) override;

private:
    std::shared_ptr<TopologyHolder> topology_;
    std::shared_ptr<MachineFaults> faults_;
    std::size_t index_;
    std::string path_;
};

class HubObject : public ObjectBase {
public:
    HubObject(std::shared_ptr<TopologyHolder> topology, std::shared_ptr<MachineFaults> faults,
              std::string hubName);
    BOOL Control(DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, DWORD* returned) override;

private:
    BOOL NodeInformation(const UsbNodeModel& hub, LPVOID out, DWORD outSize, DWORD* returned) const;
    BOOL ConnectionInformation(const UsbNodeModel& hub, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                               DWORD* returned) const;
    BOOL ConnectionName(const UsbNodeModel& hub, bool driverKey, LPVOID in, DWORD inSize, LPVOID out,
                        DWORD outSize, DWORD* returned) const;
    BOOL Descriptor(const UsbNodeModel& hub, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                    DWORD* returned) const;

    std::shared_ptr<TopologyHolder> topology_;
    std::shared_ptr<MachineFaults> faults_;
    std::string hubName_;
};

} // namespace sim
