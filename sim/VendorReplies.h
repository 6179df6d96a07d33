// The 512-byte replies of the maker's firmware, laid out from a VendorSetup: pure functions, no state.
//   hardware model (0x21): sixteen-byte text fields, each ending at its first NUL or filling its 16
//     bytes: controller name at 0, version text at 16, pair n (1 to 6) name at 32 * n, value at
//     32 * n + 16; bytes 224-511 zero.
//   status (0x0D 0x50 / 0x51 / 0x53): a 4-byte header ("TmBr") at 0, the value as a 32-bit
//     little-endian number at 16, every other byte zero.
//   firmware name (0x0A 0x07): up to 8 bytes of text at 0, NUL-padded; the rest zero.
//   sense key (0x1A 0x00): the key as a 16-bit little-endian number at 0; the rest zero.
//   EEPROM page: the world wide name's 8 bytes at 184 (0xB8), the drive serial at 192 (0xC0) and the
//     PCBA number at 224 (0xE0), each text in a 32-byte field; every other byte, the texts' padding
//     included, is the page's fill byte.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "sim/VendorSetup.h"

namespace sim {

using VendorSector = std::array<std::uint8_t, 512>;

class VendorReplies {
public:
    static constexpr std::size_t kStatusValueOffset = 16;
    static constexpr std::size_t kEepromWwnOffset = 184;
    static constexpr std::size_t kEepromSerialOffset = 192;
    static constexpr std::size_t kEepromPcbaOffset = 224;
    static constexpr std::size_t kEepromTextBytes = 32;

    static VendorSector HardwareModel(const VendorSetup& setup);
    static VendorSector Status(std::string_view header, std::uint32_t value);
    static VendorSector FirmwareName(std::string_view name);
    static VendorSector SenseKey(std::uint16_t key);
    // The reply of one query with the description's values.
    static VendorSector For(VendorQuery query, const VendorSetup& setup);

    static VendorSector EepromPage(const EepromSetup& eeprom);
};

} // namespace sim
