// A simulated machine as plain data: what a JSON description says, and what a test fills in C++.
// SimMachine is built from one of these.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Machine.h"
#include "platform/sim/Attachment.h"
#include "platform/sim/Drive.h"

namespace sim {

struct ScsiAddressSpec {
    std::uint8_t port = 0;
    std::uint8_t path = 0;
    std::uint8_t target = 0;
    std::uint8_t lun = 0;
};

struct DiskSpec {
    std::shared_ptr<Drive> drive; // required
    Attachment attachment = Attachment::Ahci;
    std::optional<DWORD> number; // \\.\PhysicalDrive<number>; default: the disk's index
    bool removable = false;
    std::optional<int> busType;                 // STORAGE_BUS_TYPE of the descriptor; default: by attachment
    std::optional<ScsiAddressSpec> scsiAddress; // default: port 0, path = index, target 0, LUN 0
    std::string instanceId;                     // device instance ID; default: built from the product text
    std::string controllerInstanceId;           // default: a PCI controller of the attachment's kind
    // Texts of the storage device descriptor. An empty vendor has no text, as for ATA disks; empty
    // product, revision and serial come from the drive's IDENTIFY data, as Windows takes them.
    std::string vendor;
    std::string product;
    std::string revision;
    std::string serial;
    bool vanished = false;
    // Modelled speed of raw transfers and of file transfers on the disk's volumes (the clock moves by
    // access time + bytes / rate per transfer).
    double bytesPerSecond = 520e6;
    std::int64_t accessNanos = 60'000;
};

struct VolumeSpec {
    char letter = 'C';
    std::optional<std::size_t> disk; // index into the disks; none: a volume of no disk (CD-ROM, net)
    UINT type = DRIVE_FIXED;
    std::uint64_t sizeBytes = 0; // 0: the disk's capacity less 1 MiB
    std::uint64_t usedBytes = 0; // modelled contents besides the folder's files
    bool full = false;           // no free space at all, whatever the folder holds
    bool mediaPresent = true;    // a removable or CD-ROM volume without a medium is not ready
};

enum class FaultKind {
    OpenFails,         // CreateFileA fails with `error`
    ShortRead,         // ReadFile moves `bytes` only (TRUE), or fails with `error` after them
    ShortWrite,        // WriteFile likewise
    MisplacedSeek,     // SetFilePointer(Ex) lands `offset` bytes away from where it was asked to
    FlushFails,        // FlushFileBuffers fails with `error`
    GeometryFails,     // IOCTL_DISK_GET_DRIVE_GEOMETRY fails with `error`
    DeviceNumberFails, // IOCTL_STORAGE_GET_DEVICE_NUMBER fails with `error`
    DescriptorFails,   // IOCTL_STORAGE_QUERY_PROPERTY fails with `error`
    ScsiAddressFails,  // IOCTL_SCSI_GET_ADDRESS fails with `error`
};

// One injected fault. The target narrows where it applies: a Windows path (compared without regard to
// case), a disk (its device paths and raw I/O), or a volume (its files and its device path); without a
// target it applies everywhere. It lets `skip` matching operations pass, then fires `count` times
// (count < 0: for ever).
struct Fault {
    FaultKind kind = FaultKind::OpenFails;
    std::string path;
    std::optional<std::size_t> disk;
    std::optional<char> volume;
    int skip = 0;
    int count = -1;
    DWORD error = 0;           // 0: the kind's usual error
    std::int64_t bytes = -1;   // short transfers: bytes moved (< 0: half the request)
    std::int64_t offset = 512; // misplaced seeks
};

// The libraries every machine offers unless its description lists its own: fmifs.dll and Shell32.dll
// with the formatting entry points, kernel32.dll with the system-information entry points.
std::map<std::string, std::vector<std::string>> StandardLibraries();

struct MachineSpec {
    std::string name = "default";
    std::filesystem::path stateFolder; // empty: the user's cache folder + "quorvane/<name>"
    platform::WindowsVersion windows;
    LANGID language = 0x0409;
    char currentDrive = 'C'; // "\" paths go to this volume's folder
    std::vector<DiskSpec> disks;
    std::vector<VolumeSpec> volumes;
    // Libraries the machine offers and their entry points.
    std::map<std::string, std::vector<std::string>> libraries = StandardLibraries();
    // Registry values: key path (e.g. "HKCU\Software\...\Run") -> value name -> text.
    std::map<std::string, std::map<std::string, std::string>> registry;
    bool networkConnected = true;
    std::vector<Fault> faults;
};

} // namespace sim
