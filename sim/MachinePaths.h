// What a Windows-form path names on the machine. Pure text work: no folder or device is touched.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sim {

enum class PathKind {
    PhysicalDrive,    // \\.\PhysicalDrive<n>
    VolumeDevice,     // \\.\X:
    DeviceInterface,  // \\?\<instance ID with # for \ and />#{guid}
    OtherDevice,      // any other \\.\ or \\?\ or UNC name
    VolumeFile,       // X:\... (also \\?\X:\...)
    CurrentDriveFile, // \... : the root of the current drive
    HostFile,         // anything else: a host path (backslashes become slashes)
};

struct ParsedPath {
    PathKind kind = PathKind::HostFile;
    std::uint32_t number = 0;  // PhysicalDrive
    char letter = 0;           // VolumeDevice, VolumeFile (upper case)
    std::string inside;        // VolumeFile/CurrentDriveFile: the path below the root, '/'-separated,
                               // with "." and ".." resolved (never above the root); HostFile: the path
    std::string interfaceKey;  // DeviceInterface: the encoded instance ID, lower case
    std::string interfaceGuid; // DeviceInterface: "{...}", lower case
};

ParsedPath ParseWindowsPath(std::string_view path);

// An instance ID as it appears inside a device-interface path ("\" and "/" become "#"), lower case.
std::string EncodeInstanceId(std::string_view instanceId);

// Case-insensitive comparison of two Windows paths ("/" and "\" count as the same).
bool SameWindowsPath(std::string_view a, std::string_view b);

// True when the path below a volume root has characters Windows refuses in names.
bool HasInvalidNameCharacters(std::string_view inside);

} // namespace sim
