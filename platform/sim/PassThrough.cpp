/*
 * Tells whether a control code belongs to the pass-through family: IDE pass-through, ATA and SCSI
 * pass-through in buffered and direct forms, and miniport requests; every other code gives false.
 */
#include "platform/sim/PassThrough.h"

namespace sim {

bool IsPassThroughCode(DWORD code) {
    switch (code) {
        case IOCTL_IDE_PASS_THROUGH:
        case IOCTL_ATA_PASS_THROUGH:
        case IOCTL_ATA_PASS_THROUGH_DIRECT:
        case IOCTL_SCSI_PASS_THROUGH:
        case IOCTL_SCSI_PASS_THROUGH_DIRECT:
        case IOCTL_SCSI_MINIPORT:
            return true;
        default:
            return false;
    }
}

BOOL HandlePassThrough(Drive&, Attachment, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD bytesReturned) {
    if (bytesReturned) {
        *bytesReturned = 0;
    }
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
}

} // namespace sim
