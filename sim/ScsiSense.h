// Sense data as a SCSI target or a SCSI-ATA translation layer returns it: fixed format (response code
// 0x70) or descriptor format (0x72), with the ATA registers of an ATA PASS-THROUGH command in the
// fixed format's information fields or in an ATA Status Return descriptor (type 0x09).
#pragma once

#include <cstdint>
#include <vector>

#include "sim/AtaCommand.h"
#include "sim/DriveSetup.h"

namespace sim {

namespace sense {
constexpr std::uint8_t kRecoveredError = 0x01;
constexpr std::uint8_t kMediumError = 0x03;
constexpr std::uint8_t kHardwareError = 0x04;
constexpr std::uint8_t kIllegalRequest = 0x05;
constexpr std::uint8_t kAbortedCommand = 0x0B;
} // namespace sense

constexpr std::uint8_t kScsiStatusGood = 0x00;
constexpr std::uint8_t kScsiStatusCheckCondition = 0x02;

class ScsiSense {
public:
    // Sense without ATA registers.
    static std::vector<std::uint8_t> Build(SenseFormat format, SenseCode code);
    // Sense for an ATA PASS-THROUGH command, carrying the returned registers.
    static std::vector<std::uint8_t> BuildWithAtaRegisters(SenseFormat format, SenseCode code,
                                                           const AtaOutcome& outcome, bool ext48);
    // The sense key and additional sense a translation layer gives an ATA error.
    static SenseCode ForAtaError(const AtaOutcome& outcome);

    static constexpr SenseCode kInvalidOpcode{sense::kIllegalRequest, 0x20, 0x00};
    static constexpr SenseCode kInvalidFieldInCdb{sense::kIllegalRequest, 0x24, 0x00};
    static constexpr SenseCode kAtaInformationAvailable{sense::kRecoveredError, 0x00, 0x1D};
};

} // namespace sim
