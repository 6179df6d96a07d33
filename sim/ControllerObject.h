// An open controller (its hard-disk-controller, storage-port or USB device interface path): it
// answers the SCSI address request with its port; everything else is refused.
#pragma once

#include <memory>

#include "sim/MachineState.h"
#include "sim/ObjectBase.h"

namespace sim {

class ControllerObject : public ObjectBase {
public:
    ControllerObject(std::shared_ptr<SimDisk> disk, std::shared_ptr<MachineFaults> faults, std::string path);

    BOOL Control(DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, DWORD* returned) override;

private:
    std::shared_ptr<SimDisk> disk_; // the disk whose controller this is
    std::shared_ptr<MachineFaults> faults_;
    std::string path_;
};

} // namespace sim
