// One volume root mapped to the physical drive that holds it.
#pragma once

#include <string>

struct _DRIVE_NAME_LETTER {
    std::string PhysicalPath; // "\\.\PhysicalDrive" followed by the disk number
    std::string Root;         // the volume root as Windows lists it, e.g. "C:\"
    int DriveType = 0;        // filled by the drive discovery; the disk device leaves it 0
};
