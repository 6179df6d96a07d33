// The vendor-unique command block of the maker's drives and the values of its second protocol.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr std::size_t VendorCommandBlockBytes = 512;
inline constexpr std::size_t VendorCommandBytes = 14;

// Directions of the channel; any other value is taken as no data.
inline constexpr int VendorDataOut = 0;
inline constexpr int VendorDataIn = 1;
inline constexpr int VendorNoData = 2;

// Protocol 2 (WRITE BUFFER / READ BUFFER), which nothing in this system selects: the three letters its
// commands carry in the LBA registers, and the marker at bytes 28-31 of its command block.
inline constexpr std::string_view VendorProtocol2GateLetters = "VUC";
inline constexpr std::array<std::uint8_t, 4> VendorProtocol2BlockMarker = {'V', 'U', 'C', 'B'};
