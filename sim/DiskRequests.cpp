/*
 * Answers the storage requests that disk and volume handles share, with DeviceIoControl's
 * contract. On failure the returned count is zeroed and the last error set; on success the answer
 * is copied to the caller's buffer and its size reported. AnswerDiskRequest first takes an
 * injected machine fault for each request that has a fault kind; the length request has none.
 * Geometry is made up from the sector count, and the storage descriptor is built as a fixed header
 * followed by its NUL-terminated texts.
 */
#include "sim/DiskRequests.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

namespace sim {

namespace {

// The fixed head and track counts used by GeometryOf, so one cylinder is 255 × 63 = 16065 sectors.
constexpr std::uint64_t kHeads = 255;
constexpr std::uint64_t kSectorsPerTrack = 63;

// The shared failure path: the byte count is zeroed before the error is set, so callers never see
// a partial count on FALSE.
BOOL Fail(DWORD error, DWORD* returned) {
    *returned = 0;
    SetLastError(error);
    return FALSE;
}

template <typename T>
BOOL Reply(const T& value, LPVOID out, DWORD outSize, DWORD* returned) {
    // The size check comes before the null check, so a buffer that is both null and too small
    // reports ERROR_INSUFFICIENT_BUFFER.
    if (outSize < sizeof(T)) {
        return Fail(ERROR_INSUFFICIENT_BUFFER, returned);
    }
    if (out == nullptr) {
        return Fail(ERROR_NOACCESS, returned);
    }
    std::memcpy(out, &value, sizeof(T));
    *returned = sizeof(T);
    return TRUE;
}

BOOL AnswerDescriptor(const SimDisk& disk, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                      DWORD* returned) {
    // Only PropertyId and QueryType are read, so the input need not cover AdditionalParameters.
    constexpr DWORD kQueryHead = offsetof(STORAGE_PROPERTY_QUERY, AdditionalParameters);
    if (in == nullptr || inSize < kQueryHead) {
        return Fail(ERROR_INVALID_PARAMETER, returned);
    }
    STORAGE_PROPERTY_QUERY query{};
    std::memcpy(&query, in, kQueryHead);
    if (query.PropertyId != StorageDeviceProperty) {
        return Fail(ERROR_INVALID_FUNCTION, returned);
    }
    // An exists query for the device property succeeds with no bytes returned.
    if (query.QueryType == PropertyExistsQuery) {
        *returned = 0;
        return TRUE;
    }
    if (query.QueryType != PropertyStandardQuery) {
        return Fail(ERROR_INVALID_PARAMETER, returned);
    }
    // The header (Version and Size) must fit; the rest is copied as far as it fits, and Size tells
    // the caller how much there would have been.
    if (outSize < 2 * sizeof(DWORD)) {
        return Fail(ERROR_INSUFFICIENT_BUFFER, returned);
    }
    if (out == nullptr) {
        return Fail(ERROR_NOACCESS, returned);
    }
    const std::vector<std::uint8_t> bytes = StorageDescriptorBytes(disk);
    // The copy is cut at the buffer's size. With an 8-byte buffer the caller gets Version and Size
    // only and can call again with Size bytes; a larger buffer gets the whole descriptor and
    // nothing more.
    const DWORD copied = std::min<DWORD>(outSize, static_cast<DWORD>(bytes.size()));
    std::memcpy(out, bytes.data(), copied);
    *returned = copied;
    return TRUE;
}

} // namespace

DISK_GEOMETRY GeometryOf(std::uint64_t sectorCount, std::uint32_t sectorBytes, bool removable) {
    DISK_GEOMETRY g{};
    // Cylinders are rounded down. For example, 1,000,000 sectors / 16065 gives 62, so the geometry
    // covers 996,030 sectors, fewer than the disk holds.
    g.Cylinders.QuadPart = static_cast<LONGLONG>(sectorCount / (kHeads * kSectorsPerTrack));
    g.MediaType = removable ? RemovableMedia : FixedMedia;
    g.TracksPerCylinder = static_cast<DWORD>(kHeads);
    g.SectorsPerTrack = static_cast<DWORD>(kSectorsPerTrack);
    g.BytesPerSector = sectorBytes;
    return g;
}

std::vector<std::uint8_t> StorageDescriptorBytes(const SimDisk& disk) {
    constexpr std::size_t kFixed = offsetof(STORAGE_DEVICE_DESCRIPTOR, RawDeviceProperties);
    // Starts as the zeroed fixed part. The texts are appended behind it, and the header is copied
    // in last, once Size is known.
    std::vector<std::uint8_t> bytes(kFixed, 0);
    // Each text NUL-terminated behind the fixed part; an empty text has offset 0 (no such text).
    const auto append = [&bytes](const std::string& text) -> DWORD {
        if (text.empty()) {
            return 0;
        }
        // Offsets count from the start of the descriptor. The first text starts at kFixed, and a
        // 3-character text takes 4 bytes, so the next one starts 4 bytes later.
        const auto at = static_cast<DWORD>(bytes.size());
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
        return at;
    };
    STORAGE_DEVICE_DESCRIPTOR d{};
    d.Version = sizeof(STORAGE_DEVICE_DESCRIPTOR);
    d.DeviceType = 0; // direct-access block device
    d.RemovableMedia = disk.setup.removable ? 1 : 0;
    d.CommandQueueing = 0;
    d.VendorIdOffset = append(disk.setup.vendor);
    d.ProductIdOffset = append(disk.setup.product);
    d.ProductRevisionOffset = append(disk.setup.revision);
    d.SerialNumberOffset = append(disk.setup.serial);
    d.BusType = static_cast<STORAGE_BUS_TYPE>(disk.busType);
    d.RawPropertiesLength = 0;
    // Size is the full length including every text; AnswerDescriptor's short answers rely on it to
    // tell the caller how much there is.
    d.Size = static_cast<DWORD>(bytes.size());
    // Only the fixed part of d is copied, so the texts already appended behind it stay in place.
    std::memcpy(bytes.data(), &d, kFixed);
    return bytes;
}

BOOL AnswerLength(std::uint64_t bytes, LPVOID out, DWORD outSize, DWORD* returned) {
    GET_LENGTH_INFORMATION length{};
    length.Length.QuadPart = static_cast<LONGLONG>(bytes);
    return Reply(length, out, outSize, returned);
}

bool IsDiskRequest(DWORD code) {
    return code == IOCTL_DISK_GET_DRIVE_GEOMETRY || code == IOCTL_DISK_GET_LENGTH_INFO ||
           code == IOCTL_STORAGE_GET_DEVICE_NUMBER || code == IOCTL_SCSI_GET_ADDRESS ||
           code == IOCTL_STORAGE_QUERY_PROPERTY;
}

BOOL AnswerDiskRequest(const SimDisk& disk, MachineFaults& faults, const FaultSite& site, DWORD code,
                       LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, DWORD* returned,
                       std::optional<DWORD> partition) {
    // Takes at most one queued fault of the given kind for this site; an empty result means the
    // request is answered normally.
    const auto injected = [&](FaultKind kind) {
        const auto fault = faults.Take(kind, site);
        return fault ? std::optional<DWORD>(fault->error) : std::nullopt;
    };
    switch (code) {
        case IOCTL_DISK_GET_DRIVE_GEOMETRY:
            if (const auto error = injected(FaultKind::GeometryFails)) {
                return Fail(*error, returned);
            }
            return Reply(
                GeometryOf(disk.SectorCount(), disk.setup.drive->SectorBytes(), disk.setup.removable), out,
                outSize, returned);
        case IOCTL_DISK_GET_LENGTH_INFO:
            // No fault kind applies here, and the length uses disk.BytesPerSector, so an injected
            // fault cannot make this request fail.
            return AnswerLength(disk.SectorCount() * disk.BytesPerSector(), out, outSize, returned);
        case IOCTL_STORAGE_GET_DEVICE_NUMBER: {
            if (const auto error = injected(FaultKind::DeviceNumberFails)) {
                return Fail(*error, returned);
            }
            // On a disk handle no partition is given, and 0 is reported.
            STORAGE_DEVICE_NUMBER number{FILE_DEVICE_DISK, disk.number, partition.value_or(0)};
            return Reply(number, out, outSize, returned);
        }
        case IOCTL_SCSI_GET_ADDRESS: {
            if (const auto error = injected(FaultKind::ScsiAddressFails)) {
                return Fail(*error, returned);
            }
            SCSI_ADDRESS address{sizeof(SCSI_ADDRESS), disk.address.port, disk.address.path,
                                 disk.address.target, disk.address.lun};
            return Reply(address, out, outSize, returned);
        }
        case IOCTL_STORAGE_QUERY_PROPERTY:
            if (const auto error = injected(FaultKind::DescriptorFails)) {
                return Fail(*error, returned);
            }
            return AnswerDescriptor(disk, in, inSize, out, outSize, returned);
        default:
            return Fail(ERROR_INVALID_FUNCTION, returned);
    }
}

} // namespace sim
