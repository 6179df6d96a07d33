/*
 * Answers the single control code an open controller supports, IOCTL_SCSI_GET_ADDRESS, with the
 * port of its disk. Any other code, an injected ScsiAddressFails fault for this path, or a missing
 * or too-small output buffer is refused.
 */
#include "sim/ControllerObject.h"

#include <cstring>

namespace sim {

ControllerObject::ControllerObject(std::shared_ptr<SimDisk> disk, std::shared_ptr<MachineFaults> faults,
                                   std::string path)
    : disk_(std::move(disk)), faults_(std::move(faults)), path_(std::move(path)) {}

BOOL ControllerObject::Control(DWORD code, LPVOID, DWORD, LPVOID out, DWORD outSize, DWORD* returned) {
    *returned = 0;
    if (code != IOCTL_SCSI_GET_ADDRESS) {
        return Refuse(returned);
    }
    // The fault is checked before the buffer, so an injected error takes precedence even when the
    // buffer is too small.
    if (const auto fault =
            faults_->Take(FaultKind::ScsiAddressFails, FaultSite{path_, std::nullopt, std::nullopt})) {
        return Refuse(returned, fault->error);
    }
    if (outSize < sizeof(SCSI_ADDRESS) || out == nullptr) {
        return Refuse(returned, ERROR_INSUFFICIENT_BUFFER);
    }
    // The controller itself sits at path, target and LUN 0 of its port.
    const SCSI_ADDRESS address{sizeof(SCSI_ADDRESS), disk_->address.port, 0, 0, 0};
    // The reported byte count is the whole SCSI_ADDRESS structure.
    std::memcpy(out, &address, sizeof address);
    *returned = sizeof address;
    return TRUE;
}

} // namespace sim
