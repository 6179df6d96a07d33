// An ATA PASS-THROUGH command block of the SCSI-ATA translation standard, as a translating bridge
// reads it: 12 bytes (0xA1, 28-bit registers) or 16 bytes (0x85, with the 48-bit halves when EXTEND is
// set), the protocol, the transfer direction and CK_COND.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "sim/AtaCommand.h"

namespace sim {

struct SatCommandParse;

struct SatCommand {
    std::uint8_t protocol = 0;
    bool ext48 = false;
    bool checkCondition = false; // CK_COND: return the registers even on success
    bool toHost = false;         // T_DIR
    TaskFile previous{};
    TaskFile current{};

    // None for the non-data protocol, else the way T_DIR points.
    DataDirection Direction() const;

    static SatCommandParse Parse(std::span<const std::uint8_t> cdb);
};

// A command block the bridge accepts, or the sense code it refuses it with.
struct SatCommandParse {
    std::optional<SatCommand> command{};
    SenseCode refusal{};
};

} // namespace sim
