// The status reply of the maker's drives (vendor-unique commands 0x0D 0x50, 0x51 and 0x53): a 4-byte
// header "TmBr" and one 32-bit little-endian value at byte 16; and the lines the status queries write
// for the values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

inline constexpr std::size_t StatusReplyBytes = 512;

struct _STATUS_REPLY {
    bool HeaderValid = false;
    std::uint32_t Value = 0;
};

_STATUS_REPLY DecodeStatusReply(std::span<const std::uint8_t, StatusReplyBytes> reply);

// 0 low, 255 high, anything else unknown.
std::string TemperatureText(std::uint32_t value);
// 1, 2 and 3: 1.5, 3 and 6 Gb/s.
std::string SataSpeedText(std::uint32_t value);
std::string ReservedSpaceText(std::uint32_t value);
