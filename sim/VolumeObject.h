// An open volume device (\\.\X:). Its file system is a host folder, so the machine has no raw sectors
// for it: reads and writes are refused; the storage requests are its disk's (with the volume's
// partition number), or refused for a volume of no disk.
#pragma once

#include <memory>

#include "sim/MachineState.h"
#include "sim/ObjectBase.h"

namespace sim {

class VolumeObject : public ObjectBase {
public:
    VolumeObject(std::shared_ptr<SimVolume> volume, std::shared_ptr<MachineFaults> faults, std::string path,
                 std::unique_ptr<ShareToken> share);

    BOOL Flush() override;
    BOOL Control(DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, DWORD* returned) override;

private:
    FaultSite Site() const;

    std::shared_ptr<SimVolume> volume_;
    std::shared_ptr<MachineFaults> faults_;
    std::string path_;
    std::unique_ptr<ShareToken> share_;
};

} // namespace sim
