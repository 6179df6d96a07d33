// The pass-through requests as a controller or bridge hands them to its drive: the layer's
// DeviceIoControl forwards every pass-through code here with the disk's attachment and drive.
#pragma once

#include "platform/sim/Attachment.h"
#include "platform/sim/Drive.h"
#include "platform/win32.h"

namespace sim {

// True for the control codes HandlePassThrough serves.
bool IsPassThroughCode(DWORD ioControlCode);

// Carries out one request with DeviceIoControl's contract: TRUE with *bytesReturned set, or FALSE
// with SetLastError. `handleTag` identifies the handle the request came on (for the command log).
BOOL HandlePassThrough(Drive& drive, Attachment attachment, DWORD ioControlCode, LPVOID inBuffer,
                       DWORD inSize, LPVOID outBuffer, DWORD outSize, LPDWORD bytesReturned);

} // namespace sim
