// The Win32 error a host file-system failure shows as, and the one a volume file gives for a sector of
// its disk that fails.
#pragma once

#include "platform/win32.h"
#include "sim/Medium.h"

namespace sim {

DWORD Win32ErrorFromErrno(int error);
DWORD Win32ErrorFromMedium(MediumError error);

} // namespace sim
