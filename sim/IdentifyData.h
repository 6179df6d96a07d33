// The 512-byte IDENTIFY DEVICE sector of a simulated drive: 256 little-endian words, ATA texts with
// their first character in each word's high byte, and the integrity word 255 (signature 0xA5 in its
// low byte, a checksum in its high byte that makes the sector's bytes sum to zero).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace sim {

class IdentifyData {
public:
    static constexpr std::size_t kSize = 512;
    static constexpr std::uint8_t kSignature = 0xA5;

    // An all-zero sector with a valid integrity word.
    IdentifyData();
    // A sector taken verbatim; it is kept byte for byte until a word changes.
    static IdentifyData FromBytes(std::span<const std::uint8_t, kSize> bytes);

    std::uint16_t Word(unsigned index) const;
    // Changes one word; the integrity word follows (when the sector carries the signature).
    void SetWord(unsigned index, std::uint16_t value);
    void SetBit(unsigned index, unsigned bit, bool on);
    bool Bit(unsigned index, unsigned bit) const { return (Word(index) >> bit & 1u) != 0; }

    // ATA text over `words` words from `first`, blank-filled and cut to 2 * words characters.
    void SetText(unsigned first, unsigned words, std::string_view text);
    std::string Text(unsigned first, unsigned words) const;

    // Words 60-61 and 100-103.
    std::uint32_t MaxLba28() const;
    std::uint64_t MaxLba48() const;

    bool HasSignature() const { return bytes_[510] == kSignature; }
    bool ChecksumValid() const;

    const std::array<std::uint8_t, kSize>& Bytes() const { return bytes_; }

private:
    void Reseal();
    std::array<std::uint8_t, kSize> bytes_{};
};

} // namespace sim
