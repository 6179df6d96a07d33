// The EEPROM page of the maker's drives (READ BUFFER behind the EEPROM gate): the world wide name's
// 8 bytes at 184, the drive serial at 192 and the PCBA number at 224, each text in a 32-byte field that
// ends at its first byte of 0x00, 0x20 or 0xFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

inline constexpr std::size_t EepromPageBytes = 512;

// The gate the drive expects in the sector number, cylinder low and cylinder high registers of both
// READ BUFFER commands, one capital letter each.
inline constexpr std::string_view EepromGateLetters = "EPG";

// The drive's manufacturing data that this system uses.
struct _Q4T_EEPROM_TABLE {
    std::string WorldWideName;     // 16 upper-case hexadecimal digits
    std::string DriveSerialNumber; // trimmed
    std::string PcbaNumber;        // trimmed
};

_Q4T_EEPROM_TABLE DecodeEepromPage(std::span<const std::uint8_t, EepromPageBytes> page);

// Sets every byte of 0xFF, 0x20 and 0x00 in the two text fields to 0, as the page is left after it was
// parsed.
void ClearEepromTextPadding(std::span<std::uint8_t, EepromPageBytes> page);
