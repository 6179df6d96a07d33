/*
 * Maps a drive record's bus text to at most one transport flag and tests its customer code for the
 * maker's. Only the SCSI comparison changes with the caller's chosen match, and unmatched text
 * yields no flag.
 */
#include "disk/discovery/DriveRules.h"

#include "disk/AnsiString.h"
#include "disk/decode/CustomerCode.h"

namespace {

bool IsScsiText(const std::string& busType, BusTextMatch match) {
    if (match == BusTextMatch::Exact) {
        return busType == "SCSI";
    }
    const std::string trimmed = Trim(busType);
    return trimmed == "SCSI" || trimmed == "iSCSI";
}

} // namespace

TRANSPORT_FLAGS TransportFlagsOf(const _HARD_DRIVE& drive, BusTextMatch match) {
    TRANSPORT_FLAGS flags;
    if (drive.BusType == "USB" || drive.BusType == "SAS") {
        flags.ViaSat = 1;
    } else if (IsScsiText(drive.BusType, match)) {
        flags.ViaCmdIde = 1;
    } else if (drive.BusType == "RAID") {
        flags.ViaLsi = 1;
    }
    return flags;
}

bool IsMakerDrive(const _HARD_DRIVE& drive) {
    return IsMakersCustomerCode(drive.CustomerCode);
}
