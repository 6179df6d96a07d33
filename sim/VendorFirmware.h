// The maker's firmware on a simulated drive: the commands the standard command set leaves to the vendor.
//
// Vendor-unique channel, opcode 0xFF:
//   feature 0xFC, count 1, 512 bytes out: the command block. Bytes 0-1 name the query (VendorQuery);
//     every other byte, the command bytes 2-13 and the reserved bytes 14-511 alike, must be 0. A block
//     that does not fit, or names no query, ends with ABRT and leaves no command pending.
//   feature 0xFD, count 1, 512 bytes in: the reply of the pending command (VendorReplies). Without a
//     pending command, or with another count or direction, ABRT. Either way nothing stays pending.
//   any other feature: ABRT.
// EEPROM, READ BUFFER (0xE4), the gate letters in SN, CL and CH (LBA bits 7:0, 15:8, 23:16):
//   feature 0xFE, 512 bytes in: the gate. Right letters: 512 zero bytes, and the gate opens for the next
//     READ BUFFER. Wrong letters, or one of the injected failures: ABRT, the gate stays shut.
//   feature 0x01 (the manufacturing page), 512 bytes in, the same letters, right after the gate: the
//     EEPROM page. Any other READ BUFFER, or one without an open gate: ABRT. Every READ BUFFER shuts
//     the gate again.
// Other opcodes are not the firmware's: the drive answers them itself (or aborts them).
//
// The drive calls Answer with its own lock held; the firmware's values can change while the drive runs
// (Update), for tests that let a value move between two queries.
#pragma once

#include <mutex>
#include <optional>

#include "sim/AtaCommand.h"
#include "sim/VendorSetup.h"

namespace sim {

class VendorFirmware {
public:
    static constexpr std::uint8_t kVendorUnique = 0xFF;
    static constexpr std::uint8_t kCommandBlockFeature = 0xFC;
    static constexpr std::uint8_t kDataFeature = 0xFD;
    static constexpr std::uint8_t kReadBuffer = 0xE4;
    static constexpr std::uint8_t kGateFeature = 0xFE;
    static constexpr std::uint8_t kEepromPageFeature = 0x01;

    // Throws std::invalid_argument when the description does not fit its replies (CheckVendorSetup).
    explicit VendorFirmware(VendorSetup setup);

    // The answer to a command of the firmware's, or none for an opcode that is not its.
    std::optional<AtaOutcome> Answer(const AtaRequest& request);

    // The values, and the phase faults with the uses they have left.
    VendorSetup Setup() const;
    // New values and faults; the fault counts start again and nothing stays pending.
    void Update(VendorSetup setup);

private:
    AtaOutcome CommandBlock(const AtaRequest& request);
    AtaOutcome DataPhase(const AtaRequest& request);
    AtaOutcome Gate(const AtaRequest& request);
    AtaOutcome EepromPage(const AtaRequest& request);
    bool GateLettersMatch(const AtaRequest& request) const;
    bool TakePhaseFault(VendorQuery query, VendorPhase phase);

    mutable std::mutex mutex_;
    VendorSetup setup_;
    std::optional<VendorQuery> pending_{};
    bool gateOpen_ = false;
    unsigned gateFailuresLeft_ = 0;
};

} // namespace sim
