// Rules that read a discovered drive record: the transport flags of its commands and whether it is one
// of the maker's drives. The discovery, the toolbox and the check program all decide these the same way,
// so they live here once.
#pragma once

#include "disk/HardDrive.h"

// The transport flags a drive's commands carry; the disk device picks its route from them. Direct port
// access and buffered requests are never chosen from a record, so they have no flag here.
struct TRANSPORT_FLAGS {
    int ViaCmdIde = 0; // the SCSI miniport request with the "CMD_IDE " signature
    int ViaSat = 0;    // SCSI pass-through carrying an ATA PASS-THROUGH command block
    int ViaLsi = 0;    // the SCSI miniport request with the "LSILOGIC" signature
};

// How the bus text is compared. The programs compare the whole text exactly, case as stored.
// The discovery's own probe also takes "iSCSI" as SCSI and trims the text before comparing it with
// "SCSI" or "iSCSI"; "USB", "SAS" and "RAID" stay exact there too.
enum class BusTextMatch { Exact, TrimmedScsiOrIscsi };

// "USB" or "SAS": ViaSat; "SCSI" (and under TrimmedScsiOrIscsi "iSCSI"): ViaCmdIde; "RAID": ViaLsi;
// any other text, "SATA", "ATA" and "RAID-Intel" among them, no flag. At most one flag is set.
TRANSPORT_FLAGS TransportFlagsOf(const _HARD_DRIVE& drive, BusTextMatch match);

// A drive of the maker's: its customer code is 13 or 50.
bool IsMakerDrive(const _HARD_DRIVE& drive);
