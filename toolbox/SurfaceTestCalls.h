// The library's random tests called with a parameter and result block, as the scan's worker thread calls
// them: the drive record's path, ports and transport, the block's settings, and the result block's
// outputs. Plain calls without Qt, so that a benchmark runs what a user's scan runs.
#pragma once

#include <cstdint>

#include "disk/HardDrive.h"
#include "disk/device/DiskDevice.h"
#include "toolbox/SurfaceTestBlocks.h"

// lbaDisplay: the test's LBA status channel, which the toolbox leaves empty.
std::uint8_t CallRandomRead(DiskDevice* device, _HARD_DRIVE& drive, const PARAM_LIST& p, REPLY_LIST& r,
                            StatusDisplay lbaDisplay = nullptr);
std::uint8_t CallRandomWrite(DiskDevice* device, _HARD_DRIVE& drive, const PARAM_LIST& p, REPLY_LIST& r);
