// The pass-through requests as a controller or bridge hands them to its drive: the layer's
// DeviceIoControl forwards every pass-through code here with the disk's attachment and drive. The
// request is routed by the handle it came on; SCSI addresses inside it are recorded, not used.
#pragma once

#include "platform/win32.h"
#include "sim/Attachment.h"
#include "sim/Drive.h"

namespace sim {

// True for the control codes HandlePassThrough serves.
bool IsPassThroughCode(DWORD ioControlCode);

// Carries out one request with DeviceIoControl's contract: TRUE with *bytesReturned set to the whole
// request length (header and data area), or FALSE with SetLastError. Header and buffered data travel
// as with METHOD_BUFFERED (read from inBuffer, written to outBuffer); direct requests move their data
// through the pointer they carry. Errors come back as each route reports them:
// - the call fails: ERROR_INVALID_FUNCTION when the attachment does not take the request (or the
//   miniport signature or control code is unknown), ERROR_INVALID_PARAMETER for a malformed request,
//   ERROR_NOACCESS for a missing buffer, or a fault's own Win32 error;
// - IDE, ATA and "CMD_IDE ": the returned registers (status bit 0, error register);
// - SCSI and "LSILOGIC": SCSI status CHECK CONDITION with sense in the drive's format, the ATA
//   registers in the information fields (fixed) or an ATA Status Return descriptor (descriptor).
// The bytes the drive moved come back as each request reports them: IDE in DataBufferSize (the call
// returning the header and that much data), ATA and SCSI in DataTransferLength (the buffered forms
// returning that much data after the data offset), both miniport frames in their data length field.
BOOL HandlePassThrough(Drive& drive, Attachment attachment, DWORD ioControlCode, LPVOID inBuffer,
                       DWORD inSize, LPVOID outBuffer, DWORD outSize, LPDWORD bytesReturned);

} // namespace sim
