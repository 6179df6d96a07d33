// Which pass-through transport carries one command of DiskDevice::ATA, chosen from the transport flags,
// the Windows version code and the object's port-access mode alone. Internal to the disk library.
#pragma once

#include <cstdint>

enum class AtaRoute {
    Scsi,        // IOCTL_SCSI_PASS_THROUGH with a SAT command block (buffered)
    ScsiDirect,  // IOCTL_SCSI_PASS_THROUGH_DIRECT with a SAT command block
    Lsi,         // IOCTL_SCSI_MINIPORT, "LSILOGIC" frame, whether buffered or not
    Ide,         // IOCTL_IDE_PASS_THROUGH, for Windows before XP SP2; data in only
    PortIo,      // direct port access, which does nothing in this system
    Ata,         // IOCTL_ATA_PASS_THROUGH (buffered)
    CmdIde,      // IOCTL_SCSI_MINIPORT, "CMD_IDE "
    AtaDirect,   // IOCTL_ATA_PASS_THROUGH_DIRECT, the default
    NoTransport, // buffered together with "CMD_IDE ": no such request exists, nothing is sent
};

// First match wins: SAT or LSI, then the Windows version (osType below 6), then port access, then the
// buffered ATA request, then the "CMD_IDE " miniport, else the direct ATA request. A port-access mode of
// 1 turns port access on and SAT, LSI and "CMD_IDE " off. A flag counts only when it is 1.
AtaRoute ChooseAtaRoute(int buffered, int viaCmdIde, int viaPortIo, unsigned int osType, int viaSat,
                        int viaLsi, std::uint8_t portAccessMode);
