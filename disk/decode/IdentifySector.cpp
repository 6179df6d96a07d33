/*
 * Turns a raw IDENTIFY DEVICE sector into an _IDENTIFY record. Sixteen-bit words are read
 * little-endian by index, texts are byte-swapped per word and then cut or cleaned, and flags and
 * sizes come from fixed words. The logical sector size and the LBA count chosen by word 83 combine
 * into the capacity in decimal gigabytes.
 */
#include "disk/decode/IdentifySector.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "disk/AnsiString.h"
#include "disk/ByteHelpers.h"

namespace {

using Sector = std::span<const std::uint8_t, IdentifySectorBytes>;

std::uint16_t Word(Sector sector, std::size_t index) {
    // Word n occupies bytes 2n and 2n+1 with the low byte first; word 217, for example, is bytes
    // 434-435.
    return static_cast<std::uint16_t>(sector[2 * index] | sector[2 * index + 1] << 8);
}

bool Bit(Sector sector, std::size_t word, unsigned bit) {
    return (Word(sector, word) >> bit & 1u) != 0;
}

std::uint8_t Flag(Sector sector, std::size_t word, unsigned bit) {
    return Bit(sector, word, bit) ? 1 : 0;
}

std::uint64_t LittleEndian(Sector sector, std::size_t first, std::size_t bytes) {
    std::uint64_t value = 0;
    // Runs from the last byte down, so sector[first] ends up least significant.
    for (std::size_t i = bytes; i-- > 0;) {
        value = value << 8 | sector[first + i];
    }
    return value;
}

// The bytes of an ATA text with each pair swapped into reading order.
std::string SwappedText(Sector sector, std::size_t first, std::size_t bytes) {
    std::vector<std::uint8_t> text(sector.begin() + static_cast<std::ptrdiff_t>(first),
                                   sector.begin() + static_cast<std::ptrdiff_t>(first + bytes));
    SwapBytePairs(text.data(), static_cast<int>(text.size()));
    return std::string(text.begin(), text.end());
}

// Some drives fill a text with zero bytes instead of blanks; zeros after the last character are its
// fill, while any other control byte is shown as '?'.
std::string Printable(std::string text) {
    // Zeros before the last character stay and become '?', and trailing ones become blanks:
    // "AB\0C\0\0" becomes "AB?C  ". Trailing blanks are kept.
    const std::size_t last = text.find_last_not_of(std::string_view("\0 ", 2));
    const std::size_t fill = last == std::string::npos ? 0 : last + 1;
    std::replace(text.begin() + static_cast<std::ptrdiff_t>(fill), text.end(), '\0', ' ');
    std::replace_if(
        text.begin(), text.end(),
        [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte < 0x20 || byte > 0x7E;
        },
        '?');
    return text;
}

std::string UpToNul(const std::string& text) {
    return text.substr(0, text.find('\0'));
}

bool IsAsciiLetterOrDigit(std::uint8_t byte) {
    return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

void SplitModel(const std::string& model, std::string& vendor, std::string& product) {
    vendor.clear();
    product.clear();
    const std::string trimmed = Trim(model);
    if (trimmed.empty()) {
        return;
    }
    // The blank is searched for in the untrimmed model, so a single word padded with blanks, "ABC
    // ", gives vendor "ABC" and an empty product.
    const std::size_t blank = model.find(' ');
    if (blank == std::string::npos) {
        product = trimmed;
        return;
    }
    vendor = Trim(model.substr(0, blank + 1));
    product = Trim(model.substr(blank + 1));
}

// Word 106 counts when bit 14 is set and bit 15 clear; its bit 12 says that words 117-118 give the
// logical sector's length in words.
std::uint32_t LogicalSectorBytes(Sector sector) {
    const std::uint16_t word106 = Word(sector, 106);
    if ((word106 & 0xC000) != 0x4000 || (word106 & 0x1000) == 0) {
        return 512;
    }
    // Words 117-118 start at byte 234 and count 16-bit words; with word 106 = 0x5000, a count of
    // 2048 words gives 4096 bytes.
    const std::uint64_t bytes = 2 * LittleEndian(sector, 234, 4);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, 0xFFFFFFFF));
}

} // namespace

_IDENTIFY DecodeIdentifySector(Sector sector) {
    _IDENTIFY id;
    id.NonRotating = Word(sector, 217) == 1 ? 1 : 0;
    // Bytes 20 and 22 are the low bytes of words 10 and 11; if either fails the test, SerialNumber
    // stays empty.
    if (IsAsciiLetterOrDigit(sector[20]) && IsAsciiLetterOrDigit(sector[22])) {
        id.SerialNumber = Printable(SwappedText(sector, 20, 20));
    }
    // Firmware and additional product id are cut at the first NUL rather than cleaned like the
    // serial and model.
    id.FirmwareRevision = UpToNul(SwappedText(sector, 46, 8));
    id.AdditionalProductId = UpToNul(SwappedText(sector, 340, 8));
    id.ModelNumber = Printable(SwappedText(sector, 54, 40));
    SplitModel(id.ModelNumber, id.VendorId, id.ProductId);
    // Bytes 216-223 (words 108-111) are printed in memory order without swapping, giving 16
    // hexadecimal digits.
    for (std::size_t i = 216; i < 224; ++i) {
        id.WorldWideName += AnsiFormat("%02X", sector[i]);
    }
    id.SecurityFeatureSupported = Flag(sector, 82, 1);
    id.SecuritySupported = Flag(sector, 128, 0);
    id.SecurityFeatureEnabled = Flag(sector, 85, 1);
    id.SecurityEnabled = Flag(sector, 128, 1);
    id.SecurityLocked = Flag(sector, 128, 2);
    id.SecurityFrozen = Flag(sector, 128, 3);
    id.SecurityCountExpired = Flag(sector, 128, 4);
    id.SecurityLevelMaximum = Flag(sector, 128, 8);
    // Bytes 120-123 are words 60-61; bytes 200-207 are words 100-103.
    id.MaxLba28 = LittleEndian(sector, 120, 4);
    id.MaxLba48 = LittleEndian(sector, 200, 8);
    id.Lba48Supported = Flag(sector, 83, 10);
    id.LogicalSectorBytes = LogicalSectorBytes(sector);
    const std::uint64_t sectors = id.Lba48Supported == 1 ? id.MaxLba48 : id.MaxLba28;
    // Example: 976773168 sectors of 512 bytes are 500107862016 bytes, 500 after integer division
    // by 10^9; the cast keeps the low 32 bits.
    id.CapacityGB = static_cast<std::uint32_t>(sectors * id.LogicalSectorBytes / 1000000000ULL);
    return id;
}
