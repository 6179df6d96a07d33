/*
 * Builds the 512-byte data sector of the ATA security commands that carry a password, and converts
 * the IDENTIFY erase-time words into seconds. Both are pure functions over buffers the caller
 * owns.
 */
#include "disk/decode/SecurityBlock.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t kNormalEraseWord = 89;
constexpr std::size_t kEnhancedEraseWord = 90;
constexpr int kSecondsPerUnit = 120;
constexpr std::uint8_t kMoreThanMost = 255;

} // namespace

void WriteSecuritySector(const _SECURITY_BLOCK& block, std::span<std::uint8_t, SecuritySectorBytes> sector) {
    // Zeroing first leaves bytes 36 to 511 zero. The fields then go in little-endian: control at
    // 0–1, password at 2–33, identifier at 34–35.
    std::fill(sector.begin(), sector.end(), 0);
    sector[0] = static_cast<std::uint8_t>(block.Control & 0xFF);
    sector[1] = static_cast<std::uint8_t>(block.Control >> 8);
    std::memcpy(sector.data() + 2, block.Password, SecurityPasswordBytes);
    sector[34] = static_cast<std::uint8_t>(block.MasterPasswordId & 0xFF);
    sector[35] = static_cast<std::uint8_t>(block.MasterPasswordId >> 8);
}

int SecurityEraseSeconds(std::span<const std::uint8_t, 512> identify, bool enhanced) {
    // Bits 7:0 of the word are its low byte.
    const std::uint8_t units = identify[2 * (enhanced ? kEnhancedEraseWord : kNormalEraseWord)];
    if (units == kMoreThanMost) {
        return SecurityEraseLongestSeconds;
    }
    // For example, 5 units give 600 seconds, and a 0 from the drive stays 0.
    return units * kSecondsPerUnit;
}
