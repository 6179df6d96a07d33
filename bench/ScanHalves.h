// The diagnostic scan's two halves as a user's toolbox runs them: the record its drive discovery gives for
// the machine's first disk, the parameter block the toolbox fills for the half (WriteScanParams,
// ReadScanParams), the form's two locks; the runner is called through the toolbox's own calls.
// A benchmark changes only what it says it changes, and may watch the LBA of every command on the LBA
// display, which the toolbox leaves empty.
#pragma once

#include <string>
#include <vector>

#include "disk/device/DiskDevice.h"
#include "disk/discovery/DiskEnumerator.h"
#include "toolbox/SurfaceTestBlocks.h"
#include "toolbox/SurfaceTestCalls.h"

namespace benchscan {

// The discovered record of \\.\PhysicalDrive<number>; false when discovery did not find it.
inline bool DiscoverDrive(int number, _HARD_DRIVE& drive) {
    DiskEnumerator enumerator;
    std::vector<_HARD_DRIVE> drives;
    enumerator.ClearFirmwareFilter();
    if (!enumerator.Enumerate(drives)) {
        return false;
    }
    const std::string path = "\\\\.\\PhysicalDrive" + std::to_string(number);
    for (const _HARD_DRIVE& found : drives) {
        if (found.PhysicalDrivePath == path) {
            drive = found;
            return true;
        }
    }
    return false;
}

// The main form's dump and shared-state sections.
class FormLocks {
public:
    FormLocks() {
        InitializeCriticalSection(&Dump);
        InitializeCriticalSection(&SharedState);
    }
    ~FormLocks() {
        DeleteCriticalSection(&Dump);
        DeleteCriticalSection(&SharedState);
    }
    FormLocks(const FormLocks&) = delete;
    FormLocks& operator=(const FormLocks&) = delete;

    CRITICAL_SECTION Dump{};
    CRITICAL_SECTION SharedState{};
};

} // namespace benchscan
