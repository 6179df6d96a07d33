/*
 * Builds sense data as byte vectors and picks the sense code for an ATA error. Fixed format is an
 * 18-byte block. Descriptor format is an 8-byte header, with an ATA Status Return descriptor
 * appended when registers are carried. Both register forms start from the same header helpers as
 * Build, so the response code, key, ASC and ASCQ sit in the same places.
 */
#include "sim/ScsiSense.h"

namespace sim {

namespace {
constexpr std::uint8_t kFixedCurrent = 0x70;
constexpr std::uint8_t kDescriptorCurrent = 0x72;
constexpr std::size_t kFixedLength = 18;
constexpr std::uint8_t kAtaStatusReturn = 0x09;
constexpr std::uint8_t kAtaStatusReturnLength = 0x0C;

std::vector<std::uint8_t> FixedHeader(SenseCode code) {
    std::vector<std::uint8_t> s(kFixedLength, 0);
    s[0] = kFixedCurrent;
    s[2] = code.key;
    // The additional sense length counts the bytes after byte 7: 18 − 8 = 10.
    s[7] = kFixedLength - 8;
    s[12] = code.asc;
    s[13] = code.ascq;
    return s;
}

std::vector<std::uint8_t> DescriptorHeader(SenseCode code) {
    // The header's additional length at byte 7 is 0 here. BuildWithAtaRegisters overwrites it when
    // it appends its descriptor.
    return {kDescriptorCurrent, code.key, code.asc, code.ascq, 0, 0, 0, 0};
}
} // namespace

std::vector<std::uint8_t> ScsiSense::Build(SenseFormat format, SenseCode code) {
    return format == SenseFormat::Fixed ? FixedHeader(code) : DescriptorHeader(code);
}

std::vector<std::uint8_t> ScsiSense::BuildWithAtaRegisters(SenseFormat format, SenseCode code,
                                                           const AtaOutcome& outcome, bool ext48) {
    const TaskFile& cur = outcome.current;
    const TaskFile& prev = outcome.previous;
    if (format == SenseFormat::Fixed) {
        // Information: ERROR, STATUS, DEVICE, COUNT 7:0. Command-specific information: EXTEND, whether
        // the upper count and LBA bytes are non-zero, then LBA 7:0, 15:8, 23:16.
        std::vector<std::uint8_t> s = FixedHeader(code);
        // Bytes 3–6 form the information field.
        s[3] = cur.error();
        s[4] = cur.status();
        s[5] = cur.device;
        s[6] = cur.count;
        if (ext48) {
            // Bit 7 is EXTEND, bit 6 means the upper count byte is non-zero, and bit 5 means an
            // upper LBA byte is non-zero. For example, prev.count = 1 with all upper LBA bytes 0
            // gives 0xC0. Without ext48, byte 8 stays 0 whatever previous holds.
            s[8] = 0x80;
            s[8] |= prev.count != 0 ? 0x40 : 0;
            s[8] |= (prev.lbaLow | prev.lbaMid | prev.lbaHigh) != 0 ? 0x20 : 0;
        }
        s[9] = cur.lbaLow;
        s[10] = cur.lbaMid;
        s[11] = cur.lbaHigh;
        return s;
    }
    std::vector<std::uint8_t> s = DescriptorHeader(code);
    // The additional length is the descriptor's own 2-byte header plus 12 bytes, so 14. The whole
    // sense is then 8 + 14 = 22 bytes.
    s[7] = 2 + kAtaStatusReturnLength;
    const std::uint8_t extend = ext48 ? 1 : 0;
    // The upper (previous) bytes appear only when ext48 is set; otherwise they are sent as 0.
    const std::uint8_t d[] = {kAtaStatusReturn,
                              kAtaStatusReturnLength,
                              extend,
                              cur.error(),
                              static_cast<std::uint8_t>(ext48 ? prev.count : 0),
                              cur.count,
                              static_cast<std::uint8_t>(ext48 ? prev.lbaLow : 0),
                              cur.lbaLow,
                              static_cast<std::uint8_t>(ext48 ? prev.lbaMid : 0),
                              cur.lbaMid,
                              static_cast<std::uint8_t>(ext48 ? prev.lbaHigh : 0),
                              cur.lbaHigh,
                              cur.device,
                              cur.status()};
    s.insert(s.end(), std::begin(d), std::end(d));
    return s;
}

// A device fault first, then the most specific error bit; a plain abort has no additional sense.
SenseCode ScsiSense::ForAtaError(const AtaOutcome& outcome) {
    const std::uint8_t status = outcome.current.status();
    const std::uint8_t error = outcome.current.error();
    // The order decides the result: an outcome with both a device fault and an uncorrectable error
    // reports a hardware error.
    if (status & kStatusDeviceFault) {
        return {sense::kHardwareError, 0x44, 0x00};
    }
    if (error & kErrorUncorrectable) {
        return {sense::kMediumError, 0x11, 0x04};
    }
    if (error & kErrorIdNotFound) {
        return {sense::kAbortedCommand, 0x14, 0x00};
    }
    if (error & kErrorInterfaceCrc) {
        return {sense::kAbortedCommand, 0x47, 0x00};
    }
    // This also covers error bits that none of the checks above test.
    return {sense::kAbortedCommand, 0x00, 0x00};
}

} // namespace sim
