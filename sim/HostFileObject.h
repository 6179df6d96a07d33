// An open plain file: a real host file. On a volume of the machine it also obeys the volume: the
// modelled free space bounds its growth, its bytes lie on sectors of the volume's disk, whose media
// faults reach its reads and writes, its transfers take the disk's modelled time, and it fails like a
// removed device when the volume's disk vanishes.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

#include "sim/MachineState.h"
#include "sim/ObjectBase.h"

namespace sim {

class HostFileObject : public ObjectBase {
public:
    // `place` names the file on its volume (its path below the root).
    HostFileObject(int fd, std::filesystem::path hostPath, std::string windowsPath, DWORD access, DWORD flags,
                   std::shared_ptr<SimVolume> volume, std::string place,
                   std::shared_ptr<MachineFaults> faults, std::unique_ptr<ShareToken> share);
    ~HostFileObject() override;

    BOOL Read(std::span<std::uint8_t> data, DWORD* done) override;
    BOOL Write(std::span<const std::uint8_t> data, DWORD* done) override;
    BOOL Seek(LONGLONG distance, DWORD method, LONGLONG* position) override;
    BOOL SetEnd() override;
    BOOL Flush() override;
    BOOL Size(LONGLONG* size) override;

private:
    FaultSite Site() const;
    // Gone with its volume's files when the volume's disk was erased after the file was opened.
    bool Erased() const { return volume_ && volume_->Generation() != generation_; }
    // False with the last error set when the volume is gone or no longer holds the file.
    bool VolumeAllows() const;
    // False with ERROR_NOT_READY after an erase; changes of the volume's space check it under its lock,
    // so that none lands on a volume erased meanwhile.
    bool VolumeStillHoldsFile() const;
    bool TransferAllowed(DWORD neededAccess, std::size_t length) const;
    // The sector an unbuffered transfer must keep to: its volume's disk's, else 512 bytes.
    std::uint32_t SectorBytes() const;
    // Size changes are checked against the volume's free space and counted into it under its lock.
    std::unique_lock<std::mutex> LockVolumeSpace() const;
    // False with ERROR_DISK_FULL when the volume has no room for the file to grow from size to newEnd.
    bool RoomFor(LONGLONG size, LONGLONG newEnd) const;
    // Gives the file sectors of the disk for `size` bytes; false with ERROR_DISK_FULL when there are
    // too few free ones.
    bool Place(LONGLONG size) const;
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
    std::string place_;
    std::uint64_t generation_ = 0;
    std::shared_ptr<MachineFaults> faults_;
    std::unique_ptr<ShareToken> share_;
    std::mutex mutex_;
    LONGLONG position_ = 0;
};

} // namespace sim
