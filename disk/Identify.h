// The decoded IDENTIFY DEVICE data of one drive, as DiskDevice::Identify writes it into a record its
// caller gives. Callers take the contents as current only when Identify returned 1 and Valid is 1.
#pragma once

#include <cstdint>
#include <string>

struct _IDENTIFY {
    std::uint8_t Valid = 0;
    std::string SerialNumber;        // 20 characters, or empty when the drive's serial is not plain text
    std::string FirmwareRevision;    // up to 8 characters
    std::string ModelNumber;         // 40 characters, untrimmed
    std::string VendorId;            // the model up to its first blank, trimmed
    std::string ProductId;           // the model after its first blank, trimmed
    std::string WorldWideName;       // 16 upper-case hexadecimal digits
    std::string AdditionalProductId; // up to 8 characters
    std::uint64_t MaxLba28 = 0;
    std::uint64_t MaxLba48 = 0;
    std::uint8_t SecurityFeatureSupported = 0;
    std::uint8_t SecuritySupported = 0;
    std::uint8_t SecurityFeatureEnabled = 0;
    std::uint8_t SecurityEnabled = 0;
    std::uint8_t SecurityLocked = 0;
    std::uint8_t SecurityFrozen = 0;
    std::uint8_t SecurityCountExpired = 0;
    std::uint8_t SecurityLevelMaximum = 0;
    std::uint8_t Lba48Supported = 0;
    // Bytes of a logical sector, the unit of the LBAs and sector counts of the drive's commands: 512
    // unless words 106 and 117-118 give another (more than 32 bits of bytes count as 0xFFFFFFFF).
    std::uint32_t LogicalSectorBytes = 512;
    std::uint32_t CapacityGB = 0; // decimal gigabytes of the addressable sectors
    std::uint8_t NonRotating = 0;
};

// Bytes of the addressable sectors: the 48-bit count when the drive has it, else the 28-bit one, in
// logical sectors; a product past 64 bits counts as the largest value.
inline std::uint64_t AddressableBytes(const _IDENTIFY& id) {
    const std::uint64_t sectors = id.Lba48Supported == 1 ? id.MaxLba48 : id.MaxLba28;
    const std::uint64_t sectorBytes = id.LogicalSectorBytes;
    return sectorBytes != 0 && sectors > UINT64_MAX / sectorBytes ? UINT64_MAX : sectors * sectorBytes;
}
