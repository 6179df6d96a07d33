// The SMART sectors of a simulated drive: READ DATA and READ THRESHOLDS, each 512 bytes with 30
// attribute entries of 12 bytes from byte 2 and a checksum in byte 511 that makes the sector sum to zero.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace sim {

struct SmartAttribute {
    std::uint8_t id = 0;
    std::uint16_t flags = 0;
    std::uint8_t current = 100;
    std::uint8_t worst = 100;
    std::uint64_t raw = 0; // 48 bits
    std::uint8_t threshold = 0;
};

using SmartSector = std::array<std::uint8_t, 512>;

class SmartData {
public:
    static constexpr std::size_t kMaxAttributes = 30;

    // Throws std::invalid_argument for more than 30 attributes, an id of 0 or a raw value over 48 bits.
    static SmartSector BuildValues(std::span<const SmartAttribute> attributes);
    static SmartSector BuildThresholds(std::span<const SmartAttribute> attributes);

    // Byte 511 set so that the 512 bytes sum to zero.
    static void Seal(SmartSector& sector);
    static bool ChecksumValid(const SmartSector& sector);

    // SMART RETURN STATUS: a pre-failure attribute (flags bit 0) whose current value has fallen to or
    // below its non-zero threshold.
    static bool ThresholdExceeded(const SmartSector& values, const SmartSector& thresholds);
};

} // namespace sim
