// An open physical drive (\\.\PhysicalDrive<n> or its device-interface path): raw sectors through
// the drive's medium, the storage requests, and the pass-through requests the drive's attachment carries.
#pragma once

#include <memory>
#include <mutex>

#include "sim/MachineState.h"
#include "sim/ObjectBase.h"

namespace sim {

class DiskObject : public ObjectBase {
public:
    DiskObject(std::shared_ptr<SimDisk> disk, std::shared_ptr<MachineFaults> faults, std::string path,
               DWORD access, std::unique_ptr<ShareToken> share);

    BOOL Read(std::span<std::uint8_t> data, DWORD* done) override;
    BOOL Write(std::span<const std::uint8_t> data, DWORD* done) override;
    BOOL Seek(LONGLONG distance, DWORD method, LONGLONG* position) override;
    BOOL Flush() override;
    BOOL Size(LONGLONG* size) override;
    BOOL Control(DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, DWORD* returned) override;

private:
    FaultSite Site() const;
    // Checks shared by reads and writes; on failure the last error is set.
    bool TransferAllowed(DWORD neededAccess, std::size_t length) const;
    std::uint32_t SectorBytes() const;
    LONGLONG CapacityBytes() const;
    // Reads and writes differ only in the access they need, the fault that shortens them and the way
    // the sectors move.
    template <typename Bytes, typename MoveSectors>
    BOOL Transfer(Bytes data, DWORD* done, DWORD neededAccess, FaultKind shortKind, MoveSectors moveSectors);

    std::shared_ptr<SimDisk> disk_;
    std::shared_ptr<MachineFaults> faults_;
    std::string path_;
    DWORD access_;
    std::unique_ptr<ShareToken> share_;
    std::mutex mutex_;
    LONGLONG position_ = 0;
};

} // namespace sim
