// The data sector of the ATA security commands that carry a password (SET PASSWORD, ERASE UNIT,
// DISABLE PASSWORD): a control word, a 32-byte password field and the master password identifier,
// little-endian, the rest of the 512 bytes zero. And the erase time a drive reports in IDENTIFY.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr std::size_t SecuritySectorBytes = 512;
inline constexpr std::size_t SecurityPasswordBytes = 32;

// The user password the secure erase sets and erases with, unless the program's setting names another.
// It is the setting's default; the library itself never uses a password it was not handed.
inline constexpr char SecureErasePasswordDefault[] = "quibbler";

// Control word bits.
inline constexpr std::uint16_t SecurityIdentifierMaster = 0x0001; // 0: user password
inline constexpr std::uint16_t SecurityEraseEnhanced = 0x0002;    // ERASE UNIT only
inline constexpr std::uint16_t SecurityLevelMaximum = 0x0100;     // SET PASSWORD only

struct _SECURITY_BLOCK {
    std::uint16_t Control = 0;
    std::uint8_t Password[SecurityPasswordBytes] = {};
    std::uint16_t MasterPasswordId = 0;
};

// The block at the start of the sector, everything after it zero.
void WriteSecuritySector(const _SECURITY_BLOCK& block, std::span<std::uint8_t, SecuritySectorBytes> sector);

// The erase time that IDENTIFY words 89 (normal) and 90 (enhanced) give, bits 7:0 in units of
// 2 minutes, in seconds: 0 when the drive gives none, and for 255 ("more than 508 minutes")
// SecurityEraseLongestSeconds.
inline constexpr int SecurityEraseLongestSeconds = 0xFFFF;
int SecurityEraseSeconds(std::span<const std::uint8_t, 512> identify, bool enhanced);
