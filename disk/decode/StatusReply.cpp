/*
 * Decodes the vendor status reply into a header flag and one value. It also turns the values of
 * the temperature, link-speed and reserved-space queries into the lines written for them. The
 * decode reads only fixed offsets, so any 512-byte buffer yields a result.
 */
#include "disk/decode/StatusReply.h"

#include <cstring>

namespace {

constexpr char kHeader[4] = {'T', 'm', 'B', 'r'};
constexpr std::size_t kValueOffset = 16;

} // namespace

_STATUS_REPLY DecodeStatusReply(std::span<const std::uint8_t, StatusReplyBytes> reply) {
    _STATUS_REPLY decoded;
    // A wrong header only clears HeaderValid; Value is still read, so callers must check the flag.
    decoded.HeaderValid = std::memcmp(reply.data(), kHeader, sizeof kHeader) == 0;
    // Byte 16 is the least significant, so bytes 01 02 00 00 give 513.
    decoded.Value = static_cast<std::uint32_t>(reply[kValueOffset]) |
                    static_cast<std::uint32_t>(reply[kValueOffset + 1]) << 8 |
                    static_cast<std::uint32_t>(reply[kValueOffset + 2]) << 16 |
                    static_cast<std::uint32_t>(reply[kValueOffset + 3]) << 24;
    return decoded;
}

// The texts are the drive log's own, spellings included.
std::string TemperatureText(std::uint32_t value) {
    switch (value) {
        case 0:
            return "Low Temperture";
        case 255:
            return "High Temperture";
        default:
            return "Unkonwn Temperture";
    }
}

std::string SataSpeedText(std::uint32_t value) {
    switch (value) {
        case 1:
            return "SATA Link Speed : 1.5G";
        case 2:
            return "SATA Link Speed : 3G";
        case 3:
            return "SATA Link Speed : 6G";
        default:
            return "SATA Link Speed : Unknown";
    }
}

std::string ReservedSpaceText(std::uint32_t value) {
    return "Available Reserved Space : " + std::to_string(value) + " %";
}
