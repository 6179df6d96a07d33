/*
 * Answers flush and device-control requests on a simulated volume handle and refuses them once the
 * volume is no longer present. Storage requests meant for a disk go to the volume's disk along
 * with its partition. Injected machine faults are taken at a FaultSite built from the handle's
 * path, its drive letter and, when there is one, the disk index.
 */
#include "sim/VolumeObject.h"

#include <cstring>

#include "sim/DiskRequests.h"

namespace sim {

VolumeObject::VolumeObject(std::shared_ptr<SimVolume> volume, std::shared_ptr<MachineFaults> faults,
                           std::string path, std::unique_ptr<ShareToken> share)
    : volume_(std::move(volume)), faults_(std::move(faults)), path_(std::move(path)),
      share_(std::move(share)) {}

FaultSite VolumeObject::Site() const {
    // The disk index starts empty, so a volume without a disk is matched by path and letter alone.
    FaultSite site{path_, std::nullopt, volume_->setup.letter};
    if (volume_->disk) {
        site.disk = volume_->disk->index;
    }
    return site;
}

BOOL VolumeObject::Flush() {
    if (!volume_->Present()) {
        return Refuse(nullptr, ERROR_DEVICE_NOT_CONNECTED);
    }
    // Take runs only once the volume is present, so a fault use is not spent on a missing volume.
    if (const auto fault = faults_->Take(FaultKind::FlushFails, Site())) {
        return Refuse(nullptr, fault->error);
    }
    return TRUE;
}

BOOL VolumeObject::Control(DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, DWORD* returned) {
    *returned = 0;
    if (!volume_->Present()) {
        return Refuse(returned, ERROR_DEVICE_NOT_CONNECTED);
    }
    // On a volume the length is its partition's; every other storage request is its disk's.
    if (volume_->disk && code == IOCTL_DISK_GET_LENGTH_INFO) {
        // The length in bytes of the partition alone: 2048 sectors of 512 bytes give 1048576. It
        // is tested before IsDiskRequest, so the partition's length takes precedence for this
        // code.
        return AnswerLength(volume_->partitionSectors.count * volume_->disk->BytesPerSector(), out, outSize,
                            returned);
    }
    if (volume_->disk && IsDiskRequest(code)) {
        // A volume without a disk skips forwarding and falls through to the checks below.
        return AnswerDiskRequest(*volume_->disk, *faults_, Site(), code, in, inSize, out, outSize, returned,
                                 volume_->partition);
    }
    if (code == IOCTL_STORAGE_GET_DEVICE_NUMBER && volume_->setup.type == DRIVE_CDROM) {
        // The fault is checked before the buffer size, so an injected fault takes effect even with
        // a short buffer.
        if (const auto fault = faults_->Take(FaultKind::DeviceNumberFails, Site())) {
            return Refuse(returned, fault->error);
        }
        if (outSize < sizeof(STORAGE_DEVICE_NUMBER) || out == nullptr) {
            return Refuse(returned, ERROR_INSUFFICIENT_BUFFER);
        }
        const STORAGE_DEVICE_NUMBER number{FILE_DEVICE_CD_ROM, 0, 0xFFFFFFFF};
        std::memcpy(out, &number, sizeof number);
        *returned = sizeof number;
        return TRUE;
    }
    // Any other code, including a device number request on a volume that is not a CD-ROM and has
    // no disk, is refused with no error named here.
    return Refuse(returned);
}

} // namespace sim
