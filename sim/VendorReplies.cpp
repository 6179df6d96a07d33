/*
 * Lays out the firmware's 512-byte replies from a VendorSetup with two helpers: PutText copies a
 * text with no terminator, and PutLittleEndian writes a number low byte first. Every reply except
 * the EEPROM page starts from a zeroed sector, so unwritten bytes and text padding stay zero. For
 * picks the layout that belongs to a query.
 */
#include "sim/VendorReplies.h"

#include <algorithm>

namespace sim {

namespace {

constexpr std::size_t kFieldBytes = 16;
constexpr std::size_t kVersionOffset = 16;
constexpr std::size_t kPairStride = 32;
constexpr std::size_t kFirmwareNameBytes = 8;

// Copies at most `room` bytes of the text to the offset; the bytes after it keep what the sector holds.
void PutText(VendorSector& sector, std::size_t offset, std::string_view text, std::size_t room) {
    // A longer text is cut at room bytes without an error; a shorter one writes only its own
    // bytes.
    const std::size_t n = std::min(text.size(), room);
    std::copy_n(text.begin(), n, sector.begin() + static_cast<std::ptrdiff_t>(offset));
}

void PutLittleEndian(VendorSector& sector, std::size_t offset, std::uint32_t value, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) {
        // Byte i takes the value shifted down by i bytes: 97 written in 4 bytes gives 0x61, 0x00,
        // 0x00, 0x00.
        sector[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

} // namespace

VendorSector VendorReplies::HardwareModel(const VendorSetup& setup) {
    VendorSector sector{};
    PutText(sector, 0, setup.controller, kFieldBytes);
    PutText(sector, kVersionOffset, setup.version, kFieldBytes);
    for (std::size_t i = 0; i < setup.pairs.size(); ++i) {
        // Pair i sits one 32-byte stride past the controller and version fields: i = 0 puts its
        // name at 32 and its value at 48, and i = 5 at 192 and 208, so the last field ends at 224.
        const std::size_t nameOffset = kPairStride * (i + 1);
        PutText(sector, nameOffset, setup.pairs[i].name, kFieldBytes);
        PutText(sector, nameOffset + kFieldBytes, setup.pairs[i].value, kFieldBytes);
    }
    return sector;
}

VendorSector VendorReplies::Status(std::string_view header, std::uint32_t value) {
    VendorSector sector{};
    // A header shorter than four bytes leaves the rest of those bytes zero; a longer one is cut to
    // four.
    PutText(sector, 0, header, kStatusReplyHeader.size());
    PutLittleEndian(sector, kStatusValueOffset, value, 4);
    return sector;
}

VendorSector VendorReplies::FirmwareName(std::string_view name) {
    VendorSector sector{};
    PutText(sector, 0, name, kFirmwareNameBytes);
    return sector;
}

VendorSector VendorReplies::SenseKey(std::uint16_t key) {
    VendorSector sector{};
    PutLittleEndian(sector, 0, key, 2);
    return sector;
}

VendorSector VendorReplies::For(VendorQuery query, const VendorSetup& setup) {
    switch (query) {
        case VendorQuery::HardwareModel:
            return HardwareModel(setup);
        case VendorQuery::Temperature:
            return Status(setup.replyHeader, setup.temperature);
        case VendorQuery::LinkSpeed:
            return Status(setup.replyHeader, setup.linkSpeed);
        case VendorQuery::ReservedSpace:
            return Status(setup.replyHeader, setup.reservedSpace);
        case VendorQuery::FirmwareName:
            return FirmwareName(setup.firmwareName);
        case VendorQuery::SenseKey:
            return SenseKey(setup.senseKey);
    }
    // Reached only for a value outside the enum's listed members, which gets an all-zero sector.
    return {};
}

VendorSector VendorReplies::EepromPage(const EepromSetup& eeprom) {
    VendorSector sector;
    // Not zeroed first: the fill byte covers every position the fields leave free, the bytes after
    // each text included. The eight world wide name bytes end at 192, where the serial field
    // begins.
    sector.fill(eeprom.fill);
    std::copy(eeprom.wwn.begin(), eeprom.wwn.end(), sector.begin() + kEepromWwnOffset);
    PutText(sector, kEepromSerialOffset, eeprom.serial, kEepromTextBytes);
    PutText(sector, kEepromPcbaOffset, eeprom.pcba, kEepromTextBytes);
    return sector;
}

} // namespace sim
