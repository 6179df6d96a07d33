/*
 * Answers fixed questions about one ATA opcode byte by searching hard-coded lists: whether it
 * takes the 48-bit register layout, which data class it falls in, which SAT protocol that class
 * maps to, how many bytes it moves, how much sense data to decode and whether it goes out with the
 * DMA flag. AtaOpcodeClass feeds the direction tests, SatProtocolOf and AtaExpectedLength, whose
 * non-data check runs before its length lists. An opcode outside a list gives Unlisted, 32, false
 * or -1.
 */
#include "disk/device/AtaOpcodes.h"

#include <algorithm>
#include <initializer_list>

namespace {

// Linear search over the given list; an opcode that appears nowhere in it gives false.
bool OneOf(std::uint8_t opcode, std::initializer_list<std::uint8_t> list) {
    return std::find(list.begin(), list.end(), opcode) != list.end();
}

// Every length below is a whole multiple of this sector size.
constexpr std::int64_t kSector = 512;

// A count of 0 standing for the largest transfer the field encodes.
std::int64_t Sectors(int count, int zeroMeans) {
    return count == 0 ? zeroMeans : count;
}

} // namespace

bool IsAta48BitOpcode(std::uint8_t opcode) {
    return OneOf(opcode,
                 {0x06, 0x24, 0x25, 0x27, 0x29, 0x2F, 0x34, 0x35, 0x37, 0x39, 0x3F, 0x42, 0x60, 0x61, 0xEA});
}

AtaDataClass AtaOpcodeClass(std::uint8_t opcode) {
    if (OneOf(opcode, {0x00, 0x27, 0x37, 0x40, 0x42, 0x70, 0xC6, 0xD2, 0xD4, 0xD8, 0xD9, 0xDA, 0xE0,
                       0xE1, 0xE2, 0xE3, 0xE5, 0xE6, 0xE7, 0xEA, 0xEF, 0xF3, 0xF5, 0xF8, 0xF9})) {
        return AtaDataClass::NonData;
    }
    if (OneOf(opcode, {0x20, 0x24, 0x29, 0x2F, 0x8A, 0xC4, 0xD0, 0xD5, 0xE4, 0xEC})) {
        return AtaDataClass::PioDataIn;
    }
    if (OneOf(opcode, {0x30, 0x34, 0x39, 0x3F, 0x8F, 0x92, 0xC5, 0xD6, 0xE8, 0xF1, 0xF2, 0xF4, 0xF6})) {
        return AtaDataClass::PioDataOut;
    }
    if (OneOf(opcode, {0x25, 0x86, 0xC8})) {
        return AtaDataClass::DmaDataIn;
    }
    if (OneOf(opcode, {0x06, 0x35, 0x88, 0xCA})) {
        return AtaDataClass::DmaDataOut;
    }
    if (opcode == 0x60) {
        return AtaDataClass::QueuedDmaDataIn;
    }
    if (opcode == 0x61) {
        return AtaDataClass::QueuedDmaDataOut;
    }
    return AtaDataClass::Unlisted;
}

bool IsDataInClass(AtaDataClass dataClass) {
    return dataClass == AtaDataClass::PioDataIn || dataClass == AtaDataClass::DmaDataIn ||
           dataClass == AtaDataClass::QueuedDmaDataIn;
}

bool IsDataOutClass(AtaDataClass dataClass) {
    return dataClass == AtaDataClass::PioDataOut || dataClass == AtaDataClass::DmaDataOut ||
           dataClass == AtaDataClass::QueuedDmaDataOut;
}

std::uint8_t SatProtocolOf(AtaDataClass dataClass) {
    switch (dataClass) {
        case AtaDataClass::PioDataIn:
            return SatProtocolPioDataIn;
        case AtaDataClass::PioDataOut:
            return SatProtocolPioDataOut;
        case AtaDataClass::DmaDataIn:
        case AtaDataClass::DmaDataOut:
            return SatProtocolDma;
        case AtaDataClass::QueuedDmaDataIn:
        case AtaDataClass::QueuedDmaDataOut:
            return SatProtocolQueuedDma;
        case AtaDataClass::NonData:
        case AtaDataClass::Unlisted:
            break;
    }
    return SatProtocolNonData;
}

std::int64_t AtaExpectedLength(std::uint8_t opcode, int count, int feature, int sectorNumber, int lbaHigh) {
    // Only the low 16 bits count: a count of 0x10005 acts as 5.
    count &= 0xFFFF;
    feature &= 0xFFFF;
    const int countLow = count & 0xFF;
    // Checked first, so a non-data opcode gives 0 whatever its other arguments are.
    if (AtaOpcodeClass(opcode) == AtaDataClass::NonData) {
        return 0;
    }
    if (OneOf(opcode, {0x20, 0x30, 0x86, 0x88, 0x8A, 0x8F, 0xC4, 0xC5, 0xC8, 0xCA})) {
        // Only the 8-bit count field is used: count 0x0100 has low byte 0, so it means 256
        // sectors, or 131072 bytes.
        return kSector * Sectors(countLow, 256);
    }
    if (OneOf(opcode, {0x24, 0x25, 0x29, 0x34, 0x35, 0x39})) {
        // The full 16-bit count is used: 0 means 65536 sectors, or 33554432 bytes.
        return kSector * Sectors(count, 65536);
    }
    if (OneOf(opcode, {0x06, 0x2F, 0x3F})) {
        // A count of 0 is not replaced here, so it yields 0 bytes.
        return kSector * count;
    }
    if (OneOf(opcode, {0xD5, 0xD6})) {
        return kSector * countLow;
    }
    if (opcode == 0x92) {
        // The sector-number byte widens the mask. With sectorNumber 1 the mask is 511, so count
        // 0x0300 leaves 0x0100, which is 256 sectors or 131072 bytes. With sectorNumber 0 only the
        // low byte of count is kept.
        return kSector * (count & ((sectorNumber & 0xFF) * 256 + 255));
    }
    if (opcode == 0x60 || opcode == 0x61) {
        const int lba47To32 = lbaHigh & 0xFFFF;
        // An LBA 47:32 value from 0xFF01 to 0xFF06 takes the length from count, and any other
        // value takes it from feature; in both cases 0 means 65536 sectors. For example, lbaHigh
        // 0xFF03 with count 8 gives 4096 bytes.
        if (lba47To32 >= 0xFF01 && lba47To32 <= 0xFF06) {
            return kSector * Sectors(count, 65536);
        }
        return kSector * Sectors(feature, 65536);
    }
    if (OneOf(opcode, {0xD0, 0xE4, 0xE8, 0xEC, 0xF1, 0xF2, 0xF4, 0xF6})) {
        return kSector;
    }
    // Reached only by Unlisted opcodes, because every opcode of a data class appears in one of the
    // lists above.
    return -1;
}

std::uint8_t AtaSenseLength(std::uint8_t opcode) {
    return OneOf(opcode, {0x2F, 0xE5, 0xEC, 0xEF}) ? 64 : 32;
}

bool IsAtaDmaOpcode(std::uint8_t opcode) {
    // A list of its own that is not derived from AtaOpcodeClass: 0x26, for one, is listed here yet
    // is Unlisted there.
    return OneOf(opcode, {0x06, 0x25, 0x26, 0x2A, 0x35, 0x36, 0x3A, 0x3D, 0x3E, 0x60, 0x61, 0x86, 0x88, 0xC7,
                          0xC8, 0xCA, 0xCC});
}
