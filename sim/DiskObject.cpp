/*
 * Serves an open physical drive handle. Reads and writes move whole sectors between the caller's
 * buffer and the drive's sector store, starting at the handle's byte position. Seeks move that
 * position within the disk's capacity. Control requests go either to the shared storage-request
 * answers or to the pass-through handler. Transfers, flushes and control requests first check that
 * the disk is reachable. Injected machine faults are taken at this handle's fault site and can
 * shorten a transfer or fail a flush or seek. The mutex serialises transfers and seeks, which
 * share position_.
 */
#include "sim/DiskObject.h"

#include <algorithm>

#include "sim/DiskRequests.h"
#include "sim/HostErrors.h"
#include "sim/PassThrough.h"

namespace sim {

namespace {

// A short transfer on a disk still moves whole sectors.
std::size_t WholeSectors(std::size_t bytes, std::uint32_t sectorBytes) {
    // Rounds down to a multiple of the sector size. With 512-byte sectors, 1500 bytes gives 1024,
    // and anything below one sector gives 0.
    return bytes / sectorBytes * sectorBytes;
}

} // namespace

DiskObject::DiskObject(std::shared_ptr<SimDisk> disk, std::shared_ptr<MachineFaults> faults, std::string path,
                       DWORD access, std::unique_ptr<ShareToken> share)
    : disk_(std::move(disk)), faults_(std::move(faults)), path_(std::move(path)), access_(access),
      share_(std::move(share)) {}

// Identifies this handle for fault matching by its path and the disk's index, with no partition.
FaultSite DiskObject::Site() const {
    return FaultSite{path_, disk_->index, std::nullopt};
}

std::uint32_t DiskObject::SectorBytes() const {
    return disk_->setup.drive->SectorBytes();
}

// The disk's whole size in bytes, used as the seek limit and as the answer to Size.
LONGLONG DiskObject::CapacityBytes() const {
    return static_cast<LONGLONG>(disk_->SectorCount() * SectorBytes());
}

// The checks run in this order. An unplugged disk reports not-connected even to a handle that
// lacks access, and the alignment check comes last.
bool DiskObject::TransferAllowed(DWORD neededAccess, std::size_t length) const {
    if (!disk_->Reachable()) {
        SetLastError(ERROR_DEVICE_NOT_CONNECTED);
        return false;
    }
    if (!(access_ & neededAccess)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    // A security-locked drive aborts every media access; the disk driver reports a device error.
    if (!disk_->setup.drive->MediaAccessAllowed()) {
        SetLastError(ERROR_IO_DEVICE);
        return false;
    }
    // Disks are always unbuffered: whole sectors at sector boundaries (buffer addresses are not checked).
    if (position_ % SectorBytes() != 0 || length % SectorBytes() != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

template <typename Bytes, typename MoveSectors>
BOOL DiskObject::Transfer(Bytes data, DWORD* done, DWORD neededAccess, FaultKind shortKind,
                          MoveSectors moveSectors) {
    std::lock_guard lock(mutex_);
    *done = 0;
    // Alignment is checked on the full requested length, before any fault shortens it.
    if (!TransferAllowed(neededAccess, data.size())) {
        return FALSE;
    }
    const auto fault = faults_->Take(shortKind, Site());
    const std::uint32_t sectorBytes = SectorBytes();
    // A short-transfer fault cuts the length and then rounds it down to whole sectors, so the
    // moved length stays sector-aligned.
    const std::size_t length =
        fault ? WholeSectors(ShortLength(*fault, data.size()), sectorBytes) : data.size();
    const std::uint64_t lba = static_cast<std::uint64_t>(position_) / sectorBytes;
    // Starting at or past the end fails only when something is to move. A zero-length transfer
    // there goes on and moves nothing.
    if (lba >= disk_->SectorCount() && length > 0) {
        SetLastError(ERROR_SECTOR_NOT_FOUND);
        return FALSE;
    }
    // The transfer is clipped at the end of the disk. With 100 sectors, a position at sector 98
    // and 4 sectors asked for, only 2 move.
    const std::uint64_t sectors = std::min<std::uint64_t>(length / sectorBytes, disk_->SectorCount() - lba);
    const MediumError result = moveSectors(lba, data.first(sectors * sectorBytes));
    // The transfer's time is charged even when the medium then reports an error.
    disk_->ElapseTransfer(sectors * sectorBytes);
    if (result != MediumError::None) {
        SetLastError(Win32ErrorFromMedium(result));
        return FALSE;
    }
    // FinishTransfer gets the position, the bytes actually moved and any fault, and fills done
    // from them.
    return FinishTransfer(position_, sectors * sectorBytes, done, fault);
}

BOOL DiskObject::Read(std::span<std::uint8_t> data, DWORD* done) {
    return Transfer(data, done, GENERIC_READ, FaultKind::ShortRead,
                    [this](std::uint64_t lba, std::span<std::uint8_t> sectors) {
                        return disk_->setup.drive->Sectors().Read(lba, sectors);
                    });
}

BOOL DiskObject::Write(std::span<const std::uint8_t> data, DWORD* done) {
    return Transfer(data, done, GENERIC_WRITE, FaultKind::ShortWrite,
                    [this](std::uint64_t lba, std::span<const std::uint8_t> sectors) {
                        return disk_->setup.drive->Sectors().Write(lba, sectors);
                    });
}

BOOL DiskObject::Seek(LONGLONG distance, DWORD method, LONGLONG* position) {
    std::lock_guard lock(mutex_);
    return SeekWithFaults(position_, CapacityBytes(), distance, method, position, *faults_, Site());
}

// A flush needs only write access; the drive's security state and the position play no part in it.
BOOL DiskObject::Flush() {
    if (!disk_->Reachable()) {
        return Refuse(nullptr, ERROR_DEVICE_NOT_CONNECTED);
    }
    if (!(access_ & GENERIC_WRITE)) {
        return Refuse(nullptr, ERROR_ACCESS_DENIED);
    }
    if (const auto fault = faults_->Take(FaultKind::FlushFails, Site())) {
        return Refuse(nullptr, fault->error);
    }
    return TRUE;
}

BOOL DiskObject::Size(LONGLONG* size) {
    *size = CapacityBytes();
    return TRUE;
}

// Storage requests need no particular access and carry no partition, so their device number
// reports partition 0. Codes that are neither kind get Refuse's default error.
BOOL DiskObject::Control(DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, DWORD* returned) {
    *returned = 0;
    if (!disk_->Reachable()) {
        return Refuse(returned, ERROR_DEVICE_NOT_CONNECTED);
    }
    if (IsDiskRequest(code)) {
        return AnswerDiskRequest(*disk_, *faults_, Site(), code, in, inSize, out, outSize, returned);
    }
    if (IsPassThroughCode(code)) {
        // Pass-through needs a handle opened for reading and writing.
        if ((access_ & (GENERIC_READ | GENERIC_WRITE)) != (GENERIC_READ | GENERIC_WRITE)) {
            return Refuse(returned, ERROR_ACCESS_DENIED);
        }
        return HandlePassThrough(*disk_->setup.drive, disk_->setup.attachment, code, in, inSize, out, outSize,
                                 returned);
    }
    return Refuse(returned);
}

} // namespace sim
