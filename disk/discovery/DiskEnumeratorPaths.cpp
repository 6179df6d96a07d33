// Device-interface paths, SCSI addresses, physical drive paths and the map of volume roots.
#include <cstring>

#include "disk/discovery/DiskEnumerator.h"

namespace {

// Builds a device-interface path from an instance id. Each backslash or forward slash becomes '#',
// then "\\?\" goes in front and the given suffix after. For example, "USB\VID_X\123" with suffix S
// gives "\\?\USB#VID_X#123" followed by S. The id is taken by value, so the caller's string is
// untouched.
void InterfacePath(std::string& out, std::string instanceId, const char* guid) {
    for (char& c : instanceId) {
        if (c == '\\' || c == '/') {
            c = '#';
        }
    }
    out = "\\\\?\\" + instanceId + guid;
}

// Opens an existing device for reading and writing while still sharing both with other openers.
// The caller must test for INVALID_HANDLE_VALUE and close the handle.
HANDLE OpenShared(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

// The device number of an opened disk or volume.
bool QueryDeviceNumber(HANDLE handle, DWORD& number) {
    STORAGE_DEVICE_NUMBER device{};
    DWORD returned = 0;
    // A FALSE from DeviceIoControl and a reply shorter than the structure both count as no answer.
    const bool answered = DeviceIoControl(handle, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &device,
                                          sizeof(device), &returned, nullptr) != FALSE &&
                          returned >= sizeof(device);
    // This is written even when the query fails. The structure was zeroed, so number is then 0,
    // and callers must go by the returned flag instead.
    number = device.DeviceNumber;
    return answered;
}

} // namespace

// The four path builders differ only in the interface suffix they pass. Each one overwrites out.
void DiskEnumerator::GetUsbDevicePath(std::string& out, std::string instanceId) {
    InterfacePath(out, std::move(instanceId), "#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
}

void DiskEnumerator::GetDiskDevicePath(std::string& out, std::string instanceId) {
    InterfacePath(out, std::move(instanceId), "#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}");
}

void DiskEnumerator::GetStoragePortPath(std::string& out, std::string instanceId) {
    InterfacePath(out, std::move(instanceId), "#{2accfe60-c130-11d2-b082-00a0c91efb8b}");
}

void DiskEnumerator::GetHdcPath(std::string& out, std::string instanceId) {
    InterfacePath(out, std::move(instanceId), "#{4d36e96a-e325-11ce-bfc1-08002be10318}");
}

bool DiskEnumerator::GetScsiAddress(const std::string& path, SCSI_ADDRESS& raw, std::uint16_t& port,
                                    std::uint16_t& target, std::uint16_t& lun, std::uint16_t& pathId) {
    // Marks an address that could not be learned. Every output, and every field of the raw address
    // except Length (left 0), gets the placeholder 9. This is the same placeholder as the
    // "9-9-9-9" location PlaceOnBus falls back to.
    const auto unknown = [&] {
        port = target = lun = pathId = 9;
        raw = SCSI_ADDRESS{0, 9, 9, 9, 9};
    };
    // The device is opened only for this one query and closed before the reply is examined.
    const HANDLE handle = OpenShared(path);
    if (handle == INVALID_HANDLE_VALUE) {
        // LastError keeps the open's failure code for the caller.
        LastError = static_cast<int>(GetLastError());
        unknown();
        return false;
    }
    DWORD returned = 0;
    // IOCTL_SCSI_GET_ADDRESS uses raw as both the input and the output buffer.
    const bool answered = DeviceIoControl(handle, IOCTL_SCSI_GET_ADDRESS, &raw, sizeof(raw), &raw,
                                          sizeof(raw), &returned, nullptr) != FALSE &&
                          returned >= sizeof(raw);
    CloseHandle(handle);
    if (!answered) {
        unknown();
        return true;
    }
    // A reply whose Length is 0 returns false. It leaves port, target, lun and pathId as the
    // caller had them.
    if (raw.Length == 0) {
        return false;
    }
    port = raw.PortNumber;
    target = raw.TargetId;
    lun = raw.Lun;
    pathId = raw.PathId;
    return true;
}

// Maps a device path to its physical drive through the storage device number. For example, number
// 2 gives "\\.\PhysicalDrive2" and returns 1. If the open or the query fails, the result is 0 and
// out is left empty.
int DiskEnumerator::GetPhysicalDrivePath(std::string& out, std::string devicePath) {
    out.clear();
    const HANDLE handle = OpenShared(devicePath);
    if (handle == INVALID_HANDLE_VALUE) {
        return 0;
    }
    DWORD number = 0;
    const bool answered = QueryDeviceNumber(handle, number);
    CloseHandle(handle);
    if (!answered) {
        return 0;
    }
    out = AnsiFormat("%s%d", "\\\\.\\PhysicalDrive", static_cast<int>(number));
    return 1;
}

bool DiskEnumerator::GetDriveLetters() {
    // A call with size 0 asks only for the buffer length needed, including the final NUL of the
    // list.
    const DWORD size = GetLogicalDriveStringsA(0, nullptr);
    if (size == 0) {
        return false;
    }
    const HANDLE heap = GetProcessHeap();
    if (heap == nullptr) {
        return false;
    }
    // Zero-filled, so a partly written buffer still ends in NULs for the scan below.
    auto* buffer = static_cast<char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, size));
    if (buffer == nullptr) {
        return false;
    }
    const DWORD filled = GetLogicalDriveStringsA(size, buffer);
    // The map is rebuilt on every call, so stale roots never survive a re-read.
    DriveLetterMap.clear();
    // A volume that arrived since the size was asked leaves the buffer unfilled: no roots this time.
    const std::size_t end = filled < size ? filled : 0;
    std::size_t at = 0;
    // The buffer holds NUL-terminated roots such as "C:\", ended by an empty string. The walk
    // stops at that empty string or at the filled length.
    while (at < end && buffer[at] != '\0') {
        const std::string root(buffer + at, strnlen(buffer + at, end - at));
        // Every root is struck from VolumeNames, whatever its drive type.
        RemoveVolumeName(root);
        const UINT type = GetDriveTypeA(root.c_str());
        // Only removable, fixed and RAM-disk roots are mapped; network, optical and other kinds
        // are passed over.
        if (type == DRIVE_REMOVABLE || type == DRIVE_FIXED || type == DRIVE_RAMDISK) {
            AddDriveLetter(root, type);
        }
        // Steps past the root and its NUL: "C:\" advances the position by 4.
        at += root.size() + 1;
    }
    HeapFree(heap, 0, buffer);
    return true;
}

bool DiskEnumerator::AddDriveLetter(const std::string& root, UINT driveType) {
    // root.substr(0, 2) turns "C:\" into "C:", so the volume itself is opened as "\\.\C:".
    const HANDLE handle = OpenShared("\\\\.\\" + root.substr(0, 2));
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD number = 0;
    const bool answered = QueryDeviceNumber(handle, number);
    CloseHandle(handle);
    if (!answered) {
        return false;
    }
    // DriveLetterWork is member scratch space. push_back stores a copy of it, so the next root may
    // overwrite it.
    DriveLetterWork.PhysicalPath = AnsiFormat("%s%d", "\\\\.\\PhysicalDrive", static_cast<int>(number));
    DriveLetterWork.Root = root;
    DriveLetterWork.DriveType = static_cast<int>(driveType);
    DriveLetterMap.push_back(DriveLetterWork);
    return true;
}

// Only the first equal entry is removed; any duplicates stay in VolumeNames.
void DiskEnumerator::RemoveVolumeName(const std::string& root) {
    for (auto it = VolumeNames.begin(); it != VolumeNames.end(); ++it) {
        if (*it == root) {
            VolumeNames.erase(it);
            return;
        }
    }
}

// Pads only up to width and never shortens: "USB" at width 4 becomes "USB ", while "RAID-Intel"
// stays whole.
void DiskEnumerator::PadRight(std::string& text, unsigned width, char fill) {
    if (text.size() < width) {
        text.append(width - text.size(), fill);
    }
}
