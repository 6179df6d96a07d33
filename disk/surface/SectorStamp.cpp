/*
 * Writes and checks a per-sector stamp at fixed offsets, closed by a 16-bit sum over the sector.
 * Write puts the LBA, tag and time text in place and only then calls WriteCheckSum, whose CheckSum
 * covers every byte before the last two, so any later change to the stamp needs the sum written
 * again. StampedLba, WriteTimeText and the matchers decode the same offsets. CheckSumMatches,
 * WriteCheckSum, Write and both matchers first test Stampable, so a short sector is left unwritten
 * and passes every check.
 */
#include "disk/surface/SectorStamp.h"

#include <algorithm>

namespace {

// Fills the span from its last byte backwards, lowest byte last: 0x0102 into four bytes gives 00
// 00 01 02, and bits beyond the span's width are dropped.
void PutBigEndian(std::span<std::uint8_t> bytes, std::uint64_t value) {
    for (std::size_t i = bytes.size(); i-- > 0;) {
        bytes[i] = static_cast<std::uint8_t>(value);
        value >>= 8;
    }
}

} // namespace

std::uint16_t SectorStamp::CheckSum(std::span<const std::uint8_t> sector) {
    std::uint32_t sum = 0;
    // An odd byte and the last two bytes are left out: a 512-byte sector sums 255 words over bytes
    // 0 to 509, and a sector of 0 or 1 byte sums nothing.
    const std::size_t words = sector.size() < 2 ? 0 : (sector.size() - 2) / 2;
    for (std::size_t i = 0; i < words; ++i) {
        sum += static_cast<std::uint32_t>(sector[2 * i]) | static_cast<std::uint32_t>(sector[2 * i + 1]) << 8;
    }
    return static_cast<std::uint16_t>(sum);
}

bool SectorStamp::CheckSumMatches(std::span<const std::uint8_t> sector) {
    if (!Stampable(sector)) {
        return true;
    }
    const std::size_t at = sector.size() - 2;
    // Read low byte first, the order WriteCheckSum stores it in.
    const std::uint16_t stored = static_cast<std::uint16_t>(sector[at] | sector[at + 1] << 8);
    return stored == CheckSum(sector);
}

void SectorStamp::WriteCheckSum(std::span<std::uint8_t> sector) {
    if (!Stampable(sector)) {
        return;
    }
    const std::uint16_t sum = CheckSum(sector);
    sector[sector.size() - 2] = static_cast<std::uint8_t>(sum);
    sector[sector.size() - 1] = static_cast<std::uint8_t>(sum >> 8);
}

void SectorStamp::Write(std::span<std::uint8_t> sector, const _STAMP_FIELDS& fields, std::uint64_t lba,
                        std::uint32_t tag, std::string_view writeTime) {
    if (!Stampable(sector)) {
        return;
    }
    if (fields.Lba) {
        PutBigEndian(sector.subspan(LbaOffset, 8), lba);
        if (fields.Tag) {
            PutBigEndian(sector.subspan(TagOffset, 4), tag);
        }
        if (fields.WriteTime) {
            // Clears TimeLength + 1 bytes, 12 to 25, so a 5-character text leaves bytes 17 to 25
            // zero and even a 13-character text keeps its closing zero.
            const auto time = sector.subspan(TimeOffset, TimeLength + 1);
            std::fill(time.begin(), time.end(), std::uint8_t{0});
            const std::size_t length = std::min(writeTime.size(), TimeLength);
            std::copy_n(writeTime.begin(), length, time.begin());
        }
    }
    if (fields.CheckSum) {
        WriteCheckSum(sector);
    }
}

std::uint64_t SectorStamp::StampedLba(std::span<const std::uint8_t> sector) {
    std::uint64_t lba = 0;
    for (std::size_t i = 0; i < 8 && i < sector.size(); ++i) {
        lba = lba << 8 | sector[LbaOffset + i];
    }
    return lba;
}

bool SectorStamp::LbaMatches(std::span<const std::uint8_t> sector, std::uint64_t lba) {
    return !Stampable(sector) || StampedLba(sector) == lba;
}

bool SectorStamp::WriteTimeMatches(std::span<const std::uint8_t> sector, std::string_view expected) {
    if (!Stampable(sector)) {
        return true;
    }
    for (std::size_t i = 0; i < TimeLength; ++i) {
        const char want = i < expected.size() ? expected[i] : '\0';
        const char have = static_cast<char>(sector[TimeOffset + i]);
        if (want != have) {
            return false;
        }
        if (want == '\0') {
            return true;
        }
    }
    return true;
}

std::string SectorStamp::WriteTimeText(std::span<const std::uint8_t> sector) {
    std::string text;
    for (std::size_t i = 0; i < TimeLength && TimeOffset + i < sector.size(); ++i) {
        const auto c = sector[TimeOffset + i];
        if (c == 0) {
            break;
        }
        text.push_back(static_cast<char>(c));
    }
    return text;
}
