/*
 * Pulls the drive serial, PCBA number and world wide name out of an EEPROM page at fixed offsets,
 * and can blank the padding of the two text fields in place.
 */
#include "disk/decode/EepromPage.h"

#include "disk/AnsiString.h"

namespace {

constexpr std::size_t kWwnOffset = 184;
constexpr std::size_t kWwnBytes = 8;
constexpr std::size_t kSerialOffset = 192;
constexpr std::size_t kPcbaOffset = 224;
constexpr std::size_t kTextBytes = 32;

bool EndsText(std::uint8_t byte) {
    return byte == 0x00 || byte == 0x20 || byte == 0xFF;
}

std::string FieldText(std::span<const std::uint8_t, EepromPageBytes> page, std::size_t offset) {
    std::string text;
    // Any 0x20 also ends the text, so an embedded blank cuts it short: "AB CD" reads as "AB".
    for (std::size_t i = offset; i < offset + kTextBytes && !EndsText(page[i]); ++i) {
        text.push_back(static_cast<char>(page[i]));
    }
    return Trim(text);
}

} // namespace

_Q4T_EEPROM_TABLE DecodeEepromPage(std::span<const std::uint8_t, EepromPageBytes> page) {
    _Q4T_EEPROM_TABLE table;
    table.DriveSerialNumber = FieldText(page, kSerialOffset);
    table.PcbaNumber = FieldText(page, kPcbaOffset);
    for (std::size_t i = kWwnOffset; i < kWwnOffset + kWwnBytes; ++i) {
        table.WorldWideName += AnsiFormat("%02X", page[i]);
    }
    return table;
}

void ClearEepromTextPadding(std::span<std::uint8_t, EepromPageBytes> page) {
    // The serial and PCBA fields are adjacent (192 + 32 = 224), so one pass over bytes 192-255
    // covers both.
    for (std::size_t i = kSerialOffset; i < kPcbaOffset + kTextBytes; ++i) {
        if (EndsText(page[i])) {
            page[i] = 0;
        }
    }
}
