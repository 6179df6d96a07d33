/*
 * Keeps the IDENTIFY sector as raw bytes and reseals the checksum byte after every word change
 * that alters a byte. A sector built here therefore stays valid. One taken verbatim keeps its
 * bytes, including a bad checksum, until a word is first edited.
 */
#include "sim/IdentifyData.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace sim {

IdentifyData::IdentifyData() {
    // The signature must go in before Reseal, which does nothing without it.
    bytes_[510] = kSignature;
    Reseal();
}

IdentifyData IdentifyData::FromBytes(std::span<const std::uint8_t, kSize> bytes) {
    IdentifyData data;
    // No Reseal here, so a copied sector with a wrong checksum still fails ChecksumValid.
    std::copy(bytes.begin(), bytes.end(), data.bytes_.begin());
    return data;
}

std::uint16_t IdentifyData::Word(unsigned index) const {
    if (index >= kSize / 2) {
        throw std::out_of_range("IDENTIFY word index");
    }
    return static_cast<std::uint16_t>(bytes_[2 * index] | bytes_[2 * index + 1] << 8);
}

void IdentifyData::SetWord(unsigned index, std::uint16_t value) {
    // Index 255 is the integrity word and is refused here; Reseal alone writes its high byte.
    if (index >= kSize / 2 - 1) {
        throw std::out_of_range("IDENTIFY word index");
    }
    // Skipping an unchanged value keeps a verbatim sector's bytes, checksum included, exactly as
    // given.
    if (Word(index) == value) {
        return;
    }
    bytes_[2 * index] = static_cast<std::uint8_t>(value);
    bytes_[2 * index + 1] = static_cast<std::uint8_t>(value >> 8);
    Reseal();
}

void IdentifyData::SetBit(unsigned index, unsigned bit, bool on) {
    const auto mask = static_cast<std::uint16_t>(1u << bit);
    SetWord(index, static_cast<std::uint16_t>(on ? Word(index) | mask : Word(index) & ~mask));
}

void IdentifyData::SetText(unsigned first, unsigned words, std::string_view text) {
    for (unsigned w = 0; w < words; ++w) {
        const std::size_t at = 2 * w;
        // The first character of each pair goes into the high byte: "AB" gives 0x4142. Positions
        // past the text become blanks.
        const auto high = static_cast<std::uint8_t>(at < text.size() ? text[at] : ' ');
        const auto low = static_cast<std::uint8_t>(at + 1 < text.size() ? text[at + 1] : ' ');
        SetWord(first + w, static_cast<std::uint16_t>(high << 8 | low));
    }
}

std::string IdentifyData::Text(unsigned first, unsigned words) const {
    std::string text;
    for (unsigned w = 0; w < words; ++w) {
        const std::uint16_t word = Word(first + w);
        text.push_back(static_cast<char>(word >> 8));
        text.push_back(static_cast<char>(word & 0xFF));
    }
    return text;
}

std::uint32_t IdentifyData::MaxLba28() const {
    return std::uint32_t{Word(60)} | std::uint32_t{Word(61)} << 16;
}

std::uint64_t IdentifyData::MaxLba48() const {
    std::uint64_t value = 0;
    for (unsigned i = 0; i < 4; ++i) {
        value |= std::uint64_t{Word(100 + i)} << (16 * i);
    }
    return value;
}

bool IdentifyData::ChecksumValid() const {
    return std::accumulate(bytes_.begin(), bytes_.end(), 0u) % 256 == 0;
}

// A sector without the signature has no integrity word to keep; it stays as the drive gave it.
void IdentifyData::Reseal() {
    if (!HasSignature()) {
        return;
    }
    // Sums bytes 0 to 510 and sets byte 511 so the total is 0 modulo 256. A sum of 0x1A5 gives 256
    // - 0xA5 = 0x5B. A sum that is already a multiple of 256 gives 256, which the cast turns into
    // 0.
    const unsigned sum = std::accumulate(bytes_.begin(), bytes_.end() - 1, 0u);
    bytes_[511] = static_cast<std::uint8_t>(256 - sum % 256);
}

} // namespace sim
