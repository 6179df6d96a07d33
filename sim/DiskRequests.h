// How a disk answers the storage requests of DeviceIoControl (geometry, length, device number, SCSI
// address, storage descriptor), on its own handles and on the handles of its volumes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/MachineState.h"

namespace sim {

// Windows' convention for disks larger than any real CHS geometry: 255 heads, 63 sectors per track,
// the cylinders what remains (rounded down).
DISK_GEOMETRY GeometryOf(std::uint64_t sectorCount, std::uint32_t sectorBytes, bool removable);

// The whole STORAGE_DEVICE_DESCRIPTOR with its texts behind the fixed part.
std::vector<std::uint8_t> StorageDescriptorBytes(const SimDisk& disk);

// The answer to IOCTL_DISK_GET_LENGTH_INFO: a disk's or a volume's length in bytes.
BOOL AnswerLength(std::uint64_t bytes, LPVOID out, DWORD outSize, DWORD* returned);

// True when `code` is one of the requests above (the caller then gets AnswerDiskRequest's answer).
bool IsDiskRequest(DWORD code);

// Answers one request with DeviceIoControl's contract. `partition` is the volume's partition number
// when the request came on a volume handle.
BOOL AnswerDiskRequest(const SimDisk& disk, MachineFaults& faults, const FaultSite& site, DWORD code,
                       LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, DWORD* returned,
                       std::optional<DWORD> partition = std::nullopt);

} // namespace sim
