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
#include "sim/Attachment.h"
#include "sim/Drive.h"

namespace sim {

struct ScsiAddressSetup {
    std::uint8_t port = 0;
    std::uint8_t path = 0;
    std::uint8_t target = 0;
    std::uint8_t lun = 0;
};

// Where a USB disk's bridge sits: a port of a host controller's root hub, or of an external hub
// behind it.
struct UsbPlacement {
    std::size_t controller = 0; // host controller index (\\.\HCD<n>)
    std::vector<int> hubs;      // ports of the external hubs on the way down from the root hub
    std::optional<int> port;    // port on the last hub; default: the next free one
    WORD vendorId = 0x152D;
    WORD productId = 0x2338;
    WORD release = 0x0100;    // bcdDevice
    std::string manufacturer; // string descriptors; empty: the disk's vendor, else "USB"
    std::string product;      // empty: the disk's product text
    std::string serial;       // empty: the disk's serial
    bool configured = true;   // false: the bridge has no current configuration
};

// Where a disk sits on a legacy IDE controller.
struct IdePlacement {
    int channel = 0;           // 0 primary, 1 secondary
    std::optional<int> device; // 0 master, 1 slave; default: the next free one
    bool resources = true;     // the channel's ports appear among its allocated resources
};

struct DiskSetup {
    std::shared_ptr<Drive> drive; // required
    Attachment attachment = Attachment::Ahci;
    std::optional<DWORD> number; // \\.\PhysicalDrive<number>; default: the disk's index
    bool removable = false;
    std::optional<int> busType;                  // STORAGE_BUS_TYPE of the descriptor; default: by attachment
    std::optional<ScsiAddressSetup> scsiAddress; // default: port 0, path = index, target 0, LUN 0
    std::string instanceId;                      // device instance ID; default: built from the product text
    std::string controllerInstanceId;            // default: one controller per kind of attachment; a USB
                                                 // disk: its own bridge device
    std::optional<int> port;                     // position on the controller (AHCI port, adapter path);
                                                 // default: the next free one
    IdePlacement ide;                            // attachment "ide"
    UsbPlacement usb;                            // attachment "usb-bridge"
    bool plugged = true;                         // false: not in the machine until a test plugs it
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
    // The sectors in a sparse file of the machine's state folder (disks/PhysicalDrive<number>.sectors),
    // kept between runs, instead of in memory: a whole-disk write then holds no memory.
    bool fileBacked = false;
};

struct VolumeSetup {
    char letter = 'C';
    std::optional<std::size_t> disk; // index into the disks; none: a volume of no disk (CD-ROM, net)
    UINT type = DRIVE_FIXED;
    // A volume of a disk lies on it: the first partition 1 MiB into the disk, each next one behind the
    // one before it. 0: an equal share of what the sized volumes of its disk leave (alone on its disk:
    // the disk's capacity less 1 MiB).
    std::uint64_t sizeBytes = 0;
    std::uint64_t usedBytes = 0; // modelled contents besides the folder's files, at the partition's start
    bool full = false;           // no free space at all, whatever the folder holds
    bool mediaPresent = true;    // a removable or CD-ROM volume without a medium is not ready
    bool plugged = true;         // false: not in the machine until a test plugs it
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
    UsbNameSize,       // a USB driver's name answer claims `bytes` as its whole size (ActualLength)
    UsbNameCut,        // a USB driver's name answer returns only its first `bytes` bytes
    CorruptRead,       // ReadFile succeeds with one byte of every 512 flipped (the stored data is intact)
    ShellOpenFails,    // ShellExecuteA of a page, folder or program fails with `error` (path: what it opens)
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

// The keys every Windows has that the programs open: the current user's Run key and the product
// options with ProductType "WinNT".
std::map<std::string, std::map<std::string, platform::RegistryValue>> StandardRegistry();

struct MachineSetup {
    std::string name = "default";
    std::filesystem::path stateFolder; // empty: the user's cache folder + "quorvane/<name>"
    platform::WindowsVersion windows;
    std::optional<LANGID> language; // none: the user's locale ($LC_ALL, $LC_MESSAGES, $LANG)
    std::string computerName = "USER-PC";
    std::size_t usbControllers = 2; // USB host controllers (more when a USB disk names a later one)
    char currentDrive = 'C';        // "\" paths go to this volume's folder
    std::vector<DiskSetup> disks;
    std::vector<VolumeSetup> volumes;
    // Libraries the machine offers and their entry points.
    std::map<std::string, std::vector<std::string>> libraries = StandardLibraries();
    // Registry keys (e.g. "HKCU\Software\...\Run") -> value name -> value; a key with no values
    // exists all the same. The standard keys (StandardRegistry) are there unless removed.
    std::map<std::string, std::map<std::string, platform::RegistryValue>> registry = StandardRegistry();
    // Version texts of files' version resources, by Windows path ("C:\Windows\ehome\ehshell.exe").
    std::map<std::string, std::string> fileVersions;
    bool networkConnected = true;
    std::vector<Fault> faults;
};

} // namespace sim
