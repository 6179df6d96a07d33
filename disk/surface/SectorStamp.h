// The stamp the write tests leave in every sector they write and the read tests check: the sector's LBA
// (bytes 0-7, big-endian), a tag (8-11, big-endian), the command's write time "mmddhhnnsszzz" (12-24)
// followed by a zero byte, and the 16-bit sum of the sector's words in its last two bytes. Pure functions
// over one sector's bytes; a sector shorter than MinimumSectorBytes is neither stamped nor checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The fields a write puts into a sector; a field that is off keeps the fill.
struct _STAMP_FIELDS {
    bool Lba = false; // with Tag and WriteTime, which need it
    bool Tag = false;
    bool WriteTime = false;
    bool CheckSum = false; // also without Lba
};

class SectorStamp {
public:
    static constexpr std::size_t LbaOffset = 0;
    static constexpr std::size_t TagOffset = 8;
    static constexpr std::size_t TimeOffset = 12;
    static constexpr std::size_t TimeLength = 13;
    static constexpr std::size_t MinimumSectorBytes = 28;

    // The sum modulo 65536 of the little-endian words before the sector's last two bytes.
    static std::uint16_t CheckSum(std::span<const std::uint8_t> sector);
    static bool CheckSumMatches(std::span<const std::uint8_t> sector);
    static void WriteCheckSum(std::span<std::uint8_t> sector);

    // Stamps one sector; the checksum comes last so that it covers the stamp.
    static void Write(std::span<std::uint8_t> sector, const _STAMP_FIELDS& fields, std::uint64_t lba,
                      std::uint32_t tag, std::string_view writeTime);

    static std::uint64_t StampedLba(std::span<const std::uint8_t> sector);
    static bool LbaMatches(std::span<const std::uint8_t> sector, std::uint64_t lba);
    // Compared as texts over at most TimeLength characters: equal up to where both end, so a zero byte in
    // the sector where the expected text goes on is a mismatch, and byte 25 never matters.
    static bool WriteTimeMatches(std::span<const std::uint8_t> sector, std::string_view expected);
    // The sector's write time as text: up to its first zero byte, at most TimeLength characters.
    static std::string WriteTimeText(std::span<const std::uint8_t> sector);

private:
    static bool Stampable(std::span<const std::uint8_t> sector) {
        return sector.size() >= MinimumSectorBytes;
    }
};
