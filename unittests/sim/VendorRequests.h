// Test-only builders of the maker's commands as a program puts them into its register blocks: the two
// phases of a vendor-unique command (0xFF) and the EEPROM's READ BUFFER pair (0xE4).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "PassThroughRequests.h"

namespace simtest {

// 0xFF, feature 0xFC, count 1: the 512-byte block with the command bytes at 0 to 13.
inline Command VendorBlock(std::array<std::uint8_t, 14> bytes) {
    Command c;
    c.current.command = 0xFF;
    c.current.features = 0xFC;
    c.current.count = 1;
    c.current.device = 0x40;
    c.dir = Dir::Out;
    c.length = 512;
    c.out.assign(512, 0);
    std::copy(bytes.begin(), bytes.end(), c.out.begin());
    return c;
}

inline Command VendorBlock(std::uint8_t byte0, std::uint8_t byte1) {
    return VendorBlock({byte0, byte1});
}

// 0xFF, feature 0xFD: `sectors` sectors in.
inline Command VendorData(std::uint8_t sectors = 1) {
    Command c;
    c.current.command = 0xFF;
    c.current.features = 0xFD;
    c.current.count = sectors;
    c.current.device = 0x40;
    c.dir = sectors == 0 ? Dir::None : Dir::In;
    c.length = sectors * 512u;
    return c;
}

// READ BUFFER with the three letters in SN, CL and CH.
inline Command ReadBuffer(std::uint8_t feature, std::string_view letters, std::uint8_t count = 0) {
    Command c;
    c.current.command = 0xE4;
    c.current.features = feature;
    c.current.count = count;
    c.current.lbaLow = static_cast<std::uint8_t>(letters.at(0));
    c.current.lbaMid = static_cast<std::uint8_t>(letters.at(1));
    c.current.lbaHigh = static_cast<std::uint8_t>(letters.at(2));
    c.dir = Dir::In;
    c.length = 512;
    return c;
}

inline Command EepromGate(std::string_view letters) {
    return ReadBuffer(0xFE, letters);
}

inline Command EepromPage(std::string_view letters) {
    return ReadBuffer(0x01, letters);
}

} // namespace simtest
