/*
 * Serves an open host file as a Windows file object. Each call first checks that the volume is
 * present and not erased since the file was opened, then the access mask, and for unbuffered files
 * the sector alignment. It then does positional POSIX I/O at the object's own file pointer. Size
 * changes run under the volume's space lock: RoomFor checks free space, Place gives the file disk
 * sectors before any byte is written, and CountGrowth adds the size difference afterwards.
 * Transfers pass through injected machine faults, the disk's media faults and its modelled
 * transfer time. mutex_ serialises Read, Write, Seek and SetEnd on one handle.
 */
#include "sim/HostFileObject.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "sim/HostErrors.h"

namespace sim {

HostFileObject::HostFileObject(int fd, std::filesystem::path hostPath, std::string windowsPath, DWORD access,
                               DWORD flags, std::shared_ptr<SimVolume> volume, std::string place,
                               std::shared_ptr<MachineFaults> faults, std::unique_ptr<ShareToken> share)
    : fd_(fd), hostPath_(std::move(hostPath)), windowsPath_(std::move(windowsPath)), access_(access),
      flags_(flags), volume_(std::move(volume)), place_(std::move(place)),
      generation_(volume_ ? volume_->Generation() : 0), faults_(std::move(faults)), share_(std::move(share)) {
}

HostFileObject::~HostFileObject() {
    // The space lock spans the size read, the close, the unlink and the volume's bookkeeping, so
    // no other file's size change interleaves with them.
    const auto space = LockVolumeSpace();
    // After an erase the name may belong to a file created since.
    const bool deleting = (flags_ & FILE_FLAG_DELETE_ON_CLOSE) && !Erased();
    // The size is read before close because fstat needs the descriptor; it is only needed when the
    // file is being deleted.
    const LONGLONG size = deleting ? CurrentSize() : 0;
    ::close(fd_);
    // The volume's byte count and placement change only when the unlink itself succeeds.
    if (deleting && ::unlink(hostPath_.c_str()) == 0 && volume_) {
        volume_->AddFileBytes(-size);
        volume_->ForgetFile(place_);
    }
    if (volume_) {
        volume_->KeepChangedPlaces();
    }
}

FaultSite HostFileObject::Site() const {
    // Names the Windows path, plus the volume letter and disk index when there is a volume;
    // faults_->Take matches injected faults against this site.
    FaultSite site{windowsPath_, std::nullopt, std::nullopt};
    if (volume_) {
        site.volume = volume_->setup.letter;
        if (volume_->disk) {
            site.disk = volume_->disk->index;
        }
    }
    return site;
}

bool HostFileObject::VolumeAllows() const {
    // The order of the checks matters: a missing disk reports ERROR_DEVICE_NOT_CONNECTED even when
    // the volume was also erased.
    if (volume_ && !volume_->Present()) {
        SetLastError(ERROR_DEVICE_NOT_CONNECTED);
        return false;
    }
    return VolumeStillHoldsFile();
}

bool HostFileObject::VolumeStillHoldsFile() const {
    if (Erased()) {
        SetLastError(ERROR_NOT_READY);
        return false;
    }
    return true;
}

bool HostFileObject::TransferAllowed(DWORD neededAccess, std::size_t length) const {
    if (!VolumeAllows()) {
        return false;
    }
    if (!(access_ & neededAccess)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    // Unbuffered files move whole sectors of their volume's disk at sector boundaries (buffer addresses
    // are not checked).
    const std::uint32_t sector = SectorBytes();
    // With 512-byte sectors, position 1024 and length 4096 pass, while position 100 or length 1000
    // fail. A zero length always passes the modulo test.
    if ((flags_ & FILE_FLAG_NO_BUFFERING) && (position_ % sector != 0 || length % sector != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

std::uint32_t HostFileObject::SectorBytes() const {
    // A file on no volume, or on a volume without a disk, uses kSectorSize.
    return volume_ && volume_->disk ? volume_->disk->BytesPerSector() : kSectorSize;
}

LONGLONG HostFileObject::CurrentSize() const {
    struct stat st {};
    // When fstat fails, the size reads as 0.
    return ::fstat(fd_, &st) == 0 ? static_cast<LONGLONG>(st.st_size) : 0;
}

std::unique_lock<std::mutex> HostFileObject::LockVolumeSpace() const {
    // An empty unique_lock owns no mutex, so a file on no volume runs without the space lock.
    return volume_ ? volume_->LockSpace() : std::unique_lock<std::mutex>();
}

void HostFileObject::CountGrowth(LONGLONG before) const {
    if (volume_) {
        volume_->AddFileBytes(CurrentSize() - before);
    }
}

bool HostFileObject::RoomFor(LONGLONG size, LONGLONG newEnd) const {
    // Keeping or shrinking the size needs no room. Only the growth is asked for: size 1000 and
    // newEnd 1500 ask the volume for 500 bytes. Callers already hold the space lock.
    if (!volume_ || newEnd <= size) {
        return true;
    }
    if (!volume_->RoomToGrowLocked(static_cast<std::uint64_t>(newEnd - size))) {
        SetLastError(ERROR_DISK_FULL);
        return false;
    }
    return true;
}

bool HostFileObject::Place(LONGLONG size) const {
    if (!volume_ || volume_->PlaceFile(place_, static_cast<std::uint64_t>(size))) {
        return true;
    }
    SetLastError(ERROR_DISK_FULL);
    return false;
}

void HostFileObject::ElapseTransfer(std::size_t bytes) const {
    if (volume_ && volume_->disk) {
        volume_->disk->ElapseTransfer(bytes);
    }
}

BOOL HostFileObject::Read(std::span<std::uint8_t> data, DWORD* done) {
    std::lock_guard lock(mutex_);
    *done = 0;
    if (!TransferAllowed(GENERIC_READ, data.size())) {
        return FALSE;
    }
    const auto fault = faults_->Take(FaultKind::ShortRead, Site());
    // The short-read fault shrinks the length before the host is asked, so at most that many bytes
    // are read.
    const std::size_t length = fault ? ShortLength(*fault, data.size()) : data.size();
    std::size_t moved = 0;
    // pread may return fewer bytes than asked. The loop keeps going until length is filled,
    // retries on EINTR, and stops early at end of file.
    while (moved < length) {
        const ssize_t n =
            ::pread(fd_, data.data() + moved, length - moved, position_ + static_cast<off_t>(moved));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            SetLastError(Win32ErrorFromErrno(errno));
            return FALSE;
        }
        if (n == 0) {
            break; // end of file: a short read that succeeds
        }
        moved += static_cast<std::size_t>(n);
    }
    // The modelled disk time covers only the bytes actually moved.
    ElapseTransfer(moved);
    if (volume_) {
        // Media faults are matched against the moved bytes at their file offset; a nonzero error
        // fails the read with that error.
        if (const DWORD error =
                volume_->ApplyReadFaults(place_, static_cast<std::uint64_t>(position_), data.first(moved))) {
            return Refuse(done, error);
        }
    }
    if (faults_->Take(FaultKind::CorruptRead, Site())) {
        // Flips the first byte of each kSectorSize block. For example, a 1536-byte read with
        // 512-byte sectors flips bytes 0, 512 and 1024.
        for (std::size_t i = 0; i < moved; i += kSectorSize) {
            data[i] ^= 0xFF;
        }
    }
    return FinishTransfer(position_, moved, done, fault);
}

bool HostFileObject::WriteCounted(std::span<const std::uint8_t> data, std::size_t* moved) {
    // The lock is held across the erase check, the placement, the write and the count, so no other
    // file can take these sectors in between.
    const auto space = LockVolumeSpace();
    if (!VolumeStillHoldsFile()) {
        return false;
    }
    const LONGLONG before = CurrentSize();
    // A write that ends inside the file leaves end at or below before, so RoomFor passes and Place
    // is skipped.
    const LONGLONG end = position_ + static_cast<LONGLONG>(data.size());
    if (!RoomFor(before, end) || (end > before && !Place(end))) {
        return false;
    }
    // A sector that refuses the write fails all of it, before any byte is written.
    if (volume_) {
        if (const DWORD error =
                volume_->WriteFault(place_, static_cast<std::uint64_t>(position_), data.size())) {
            // Returns the sectors that Place(end) just gave by placing the file at its old size
            // again.
            Place(before);
            SetLastError(error);
            return false;
        }
    }
    bool written = true;
    while (written && *moved < data.size()) {
        const ssize_t n =
            ::pwrite(fd_, data.data() + *moved, data.size() - *moved, position_ + static_cast<off_t>(*moved));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A pwrite that returns 0 is treated as EIO, so the loop cannot spin forever.
        if (n <= 0) {
            SetLastError(Win32ErrorFromErrno(n < 0 ? errno : EIO));
            written = false;
        } else {
            *moved += static_cast<std::size_t>(n);
        }
    }
    if (!written) {
        // After a partial write, the file's sectors follow its real host size, which may lie
        // anywhere from before to end.
        Place(CurrentSize());
    }
    // Counted whether or not the write succeeded, because some bytes may already have landed.
    CountGrowth(before);
    return written;
}

BOOL HostFileObject::Write(std::span<const std::uint8_t> data, DWORD* done) {
    std::lock_guard lock(mutex_);
    *done = 0;
    if (!TransferAllowed(GENERIC_WRITE, data.size())) {
        return FALSE;
    }
    const auto fault = faults_->Take(FaultKind::ShortWrite, Site());
    const std::size_t length = fault ? ShortLength(*fault, data.size()) : data.size();
    std::size_t moved = 0;
    // Only the prefix left after a short-write fault is handed to WriteCounted.
    if (!WriteCounted(data.first(length), &moved)) {
        return FALSE;
    }
    ElapseTransfer(moved);
    return FinishTransfer(position_, moved, done, fault);
}

BOOL HostFileObject::Seek(LONGLONG distance, DWORD method, LONGLONG* position) {
    std::lock_guard lock(mutex_);
    return SeekWithFaults(position_, CurrentSize(), distance, method, position, *faults_, Site());
}

BOOL HostFileObject::SetEnd() {
    std::lock_guard lock(mutex_);
    if (!VolumeAllows()) {
        return FALSE;
    }
    if (!(access_ & GENERIC_WRITE)) {
        return Refuse(nullptr, ERROR_ACCESS_DENIED);
    }
    // The erase check is repeated under the lock, because an erase may land between VolumeAllows
    // and taking the lock.
    const auto space = LockVolumeSpace();
    if (!VolumeStillHoldsFile()) {
        return FALSE;
    }
    const LONGLONG before = CurrentSize();
    // Growth is placed before ftruncate. Shrinking is placed only after ftruncate succeeds, so a
    // truncate that fails frees no sectors.
    if (!RoomFor(before, position_) || (position_ > before && !Place(position_))) {
        return FALSE;
    }
    if (::ftruncate(fd_, position_) != 0) {
        const DWORD error = Win32ErrorFromErrno(errno);
        Place(before);
        return Refuse(nullptr, error);
    }
    // After a shrink this gives the trailing sectors back; after growth it repeats the placement
    // made above.
    Place(position_);
    CountGrowth(before);
    return TRUE;
}

BOOL HostFileObject::Flush() {
    if (!VolumeAllows()) {
        return FALSE;
    }
    if (!(access_ & GENERIC_WRITE)) {
        return Refuse(nullptr, ERROR_ACCESS_DENIED);
    }
    // An injected flush fault fails the call with the fault's own error code.
    if (const auto fault = faults_->Take(FaultKind::FlushFails, Site())) {
        return Refuse(nullptr, fault->error);
    }
    // The host's page cache already makes written data visible to every reader; syncing it to the host
    // disk would only slow the tests down.
    return TRUE;
}

BOOL HostFileObject::Size(LONGLONG* size) {
    // Size checks neither the volume nor the access mask; it asks only the host descriptor.
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        return Refuse(nullptr, Win32ErrorFromErrno(errno));
    }
    *size = static_cast<LONGLONG>(st.st_size);
    return TRUE;
}

} // namespace sim
