// The Win32 error a host file-system failure shows as.
#pragma once

#include "platform/win32.h"

namespace sim {

DWORD Win32ErrorFromErrno(int error);

} // namespace sim
