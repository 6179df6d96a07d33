/*
 * Turns a SCSI ATA PASS-THROUGH command block into a SatCommand, or into the sense code that
 * refuses it. Parse checks the opcode, then the length for that form, then the protocol, before it
 * reads CK_COND, T_DIR and the task-file registers. Direction then uses the protocol and T_DIR to
 * say which way data moves.
 */
#include "sim/SatCommand.h"

#include "sim/ScsiSense.h"

namespace sim {

namespace {
constexpr std::uint8_t kAtaPassThrough12 = 0xA1;
constexpr std::uint8_t kAtaPassThrough16 = 0x85;
constexpr std::uint8_t kProtocolNonData = 3;

// Non-data, PIO in and out, DMA, UDMA in and out, queued DMA. Resets, diagnostics and the response
// protocol are not carried.
bool ProtocolCarried(std::uint8_t protocol) {
    switch (protocol) {
        case 3:
        case 4:
        case 5:
        case 6:
        case 10:
        case 11:
        case 12:
            return true;
        default:
            return false;
    }
}
} // namespace

DataDirection SatCommand::Direction() const {
    // Only protocol 3 gives None. Every other carried protocol follows toHost, so a PIO or DMA
    // command with T_DIR clear counts as Out.
    if (protocol == kProtocolNonData) {
        return DataDirection::None;
    }
    return toHost ? DataDirection::In : DataDirection::Out;
}

SatCommandParse SatCommand::Parse(std::span<const std::uint8_t> cdb) {
    // The opcode is tested before the length, so cdb[0] is read only after the empty check.
    if (cdb.empty() || (cdb[0] != kAtaPassThrough12 && cdb[0] != kAtaPassThrough16)) {
        return {std::nullopt, ScsiSense::kInvalidOpcode};
    }
    const bool sixteen = cdb[0] == kAtaPassThrough16;
    // A 0x85 block shorter than 16 bytes is refused as an invalid field, not as an invalid opcode.
    if (cdb.size() < (sixteen ? 16u : 12u)) {
        return {std::nullopt, ScsiSense::kInvalidFieldInCdb};
    }
    SatCommand c;
    // The protocol is bits 4:1 of byte 1. For example, byte 1 = 0x09 gives protocol 4, and in the
    // 16-byte form bit 0 also sets EXTEND.
    c.protocol = static_cast<std::uint8_t>(cdb[1] >> 1 & 0x0F);
    if (!ProtocolCarried(c.protocol)) {
        return {std::nullopt, ScsiSense::kInvalidFieldInCdb};
    }
    c.checkCondition = (cdb[2] & 0x20) != 0;
    c.toHost = (cdb[2] & 0x08) != 0;
    if (sixteen) {
        // EXTEND is read only in the 16-byte form, so a 12-byte command keeps ext48 false and a
        // zeroed previous.
        c.ext48 = (cdb[1] & 0x01) != 0;
        if (c.ext48) {
            // The 16-byte form interleaves the registers: previous halves are in odd bytes 3–11,
            // current halves in even bytes 4–12.
            c.previous.features = cdb[3];
            c.previous.count = cdb[5];
            c.previous.lbaLow = cdb[7];
            c.previous.lbaMid = cdb[9];
            c.previous.lbaHigh = cdb[11];
        }
        c.current.features = cdb[4];
        c.current.count = cdb[6];
        c.current.lbaLow = cdb[8];
        c.current.lbaMid = cdb[10];
        c.current.lbaHigh = cdb[12];
        c.current.device = cdb[13];
        c.current.command = cdb[14];
    } else {
        c.current.features = cdb[3];
        c.current.count = cdb[4];
        c.current.lbaLow = cdb[5];
        c.current.lbaMid = cdb[6];
        c.current.lbaHigh = cdb[7];
        c.current.device = cdb[8];
        c.current.command = cdb[9];
    }
    return {c, {}};
}

} // namespace sim
