// An open plain file: a real host file. On a volume of the machine it also obeys the volume: the
// modelled free space bounds its growth, its transfers take the disk's modelled time, and it fails
// like a removed device when the volume's disk vanishes.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

#include "sim/MachineState.h"
#include "sim/ObjectBase.h"

namespace sim {

class HostFileObject : public ObjectBase {
public:
    HostFileObject(int fd, std::filesystem::path hostPath, std::string windowsPath, DWORD access, DWORD flags,
                   std::shared_ptr<SimVolume> volume, std::shared_ptr<MachineFaults> faults,
                   std::unique_ptr<ShareToken> share);
    ~HostFileObject() override;

    BOOL Read(std::span<std::uint8_t> data, DWORD* done) override;
    BOOL Write(std::span<const std::uint8_t> data, DWORD* done) override;
    BOOL Seek(LONGLONG distance, DWORD method, LONGLONG* position) override;
    BOOL SetEnd() override;
    BOOL Flush() override;
    BOOL Size(LONGLONG* size) override;

private:
    FaultSite Site() const;
    bool TransferAllowed(DWORD neededAccess, std::size_t length) const;
    // Size changes are checked against the volume's free space and counted into it under its lock.
    std::unique_lock<std::mutex> LockVolumeSpace() const;
    // False with ERROR_DISK_FULL when the volume has no room for the file to grow from size to newEnd.
    bool RoomFor(LONGLONG size, LONGLONG newEnd) const;
    void CountGrowth(LONGLONG before) const;
    // Writes at the file pointer within the volume's free space; *moved receives the bytes written.
    bool WriteCounted(std::span<const std::uint8_t> data, std::size_t* moved);
    LONGLONG CurrentSize() const;
    void ElapseTransfer(std::size_t bytes) const;

    int fd_;
    std::filesystem::path hostPath_;
    std::string windowsPath_;
    DWORD access_;
    DWORD flags_;
    std::shared_ptr<SimVolume> volume_;
    std::shared_ptr<MachineFaults> faults_;
    std::unique_ptr<ShareToken> share_;
    std::mutex mutex_;
    LONGLONG position_ = 0;
};

} // namespace sim
