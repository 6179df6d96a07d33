/*
 * Picks the transport for one ATA command by a fixed order of checks on the flags, after a
 * port-access mode of 1 has rewritten the local flag copies.
 */
#include "disk/device/AtaRoute.h"

namespace {

// Windows versions below this code (before XP SP2) have no ATA pass-through.
constexpr unsigned int kFirstAtaPassThroughOs = 6;

} // namespace

AtaRoute ChooseAtaRoute(int buffered, int viaCmdIde, int viaPortIo, unsigned int osType, int viaSat,
                        int viaLsi, std::uint8_t portAccessMode) {
    // Only the parameter copies change, so with mode 1 an osType below 6 still yields Ide.
    if (portAccessMode == 1) {
        viaPortIo = 1;
        viaSat = 0;
        viaLsi = 0;
        viaCmdIde = 0;
    }
    if (viaSat == 1) {
        return buffered == 1 ? AtaRoute::Scsi : AtaRoute::ScsiDirect;
    }
    if (viaLsi == 1) {
        return AtaRoute::Lsi;
    }
    if (osType < kFirstAtaPassThroughOs) {
        return AtaRoute::Ide;
    }
    if (viaPortIo == 1) {
        return AtaRoute::PortIo;
    }
    if (buffered == 1) {
        return viaCmdIde == 1 ? AtaRoute::NoTransport : AtaRoute::Ata;
    }
    // Reached only when the request is unbuffered.
    if (viaCmdIde == 1) {
        return AtaRoute::CmdIde;
    }
    return AtaRoute::AtaDirect;
}
