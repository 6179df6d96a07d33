/*
 * Opens devices and test files with retries, sizes test files, reads disk geometry and a capacity
 * class, reports volume free space, and maps drive letters to physical drive paths.
 * OpenWithRetries is the shared open loop for OpenDevice and OpenTestFile. OpenTestFile checks
 * free space, chooses between creating a new file and reopening an existing one, and then grows
 * the new file with SizeTestFile or checks the old one with SizeReusedFile. GetCapacityClass fills
 * the Geometry member through GetDriveGeometry and classifies the bytes from ClassBytes.
 * GetDriveLetters rebuilds DriveLetterMap through MapLogicalDrives and AddDriveLetter, then
 * filters it into DriveLetters. The StopRequested member can end an open between retries.
 */
#include <algorithm>
#include <limits>

#include "disk/AnsiString.h"
#include "disk/device/DiskDevice.h"
#include "platform/Paths.h"

namespace {

// Every open here asks for read and write access and lets other openers read and write too.
constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;
// Pause between failed CreateFile attempts in OpenWithRetries.
constexpr double kRetryWaitSeconds = 3.0;
// Binary units, used only for the Mb and Gb columns of message lines; the capacity class uses
// decimal GB instead.
constexpr std::uint64_t kMiB = 1048576;
constexpr std::uint64_t kGiB = 1073741824;
// Below this much free space a new test file is checked against it before it is created.
constexpr std::uint64_t kSmallVolumeBytes = 0x100000000ULL;

// A single attempt with no retries, used by the geometry, capacity and drive letter queries; flags
// default to none.
HANDLE OpenExisting(const std::string& path, DWORD flags = 0) {
    return CreateFileA(path.c_str(), kReadWrite, kShareReadWrite, nullptr, OPEN_EXISTING, flags, nullptr);
}

// Closes a handle this operation opened, also when a step throws.
class OwnedHandle {
public:
    // Takes ownership of handle; both INVALID_HANDLE_VALUE and null count as nothing to close.
    explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
    ~OwnedHandle() {
        if (valid()) {
            CloseHandle(handle_);
        }
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// number is zeroed first. The result is true only when the call succeeds and fills the whole
// structure.
bool QueryDeviceNumber(HANDLE handle, STORAGE_DEVICE_NUMBER& number) {
    DWORD returned = 0;
    number = {};
    return DeviceIoControl(handle, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number,
                           &returned, nullptr) &&
           returned >= sizeof number;
}

std::string PhysicalDrivePath(const STORAGE_DEVICE_NUMBER& number) {
    // For example, DeviceNumber 2 gives "\\.\PhysicalDrive2", the form compared against in
    // GetDriveLetters.
    return AnsiFormat("%s%d", "\\\\.\\PhysicalDrive", static_cast<int>(number.DeviceNumber));
}

// "<C:>" for the root "C:\".
std::string VolumeTag(const std::string& root) {
    return "<" + root.substr(0, 2) + ">";
}

std::uint64_t KilobytesToBytes(std::uint64_t kilobytes) {
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max() / 1024;
    // Saturates instead of wrapping: 4 KB gives 4096, and anything above max/1024 gives the
    // largest value.
    return kilobytes > most ? std::numeric_limits<std::uint64_t>::max() : kilobytes * 1024;
}

// Sectors of the disk the file lies on; a size that is no sector size at all counts 512-byte ones.
std::string FileSizeLine(std::uint64_t size, std::uint32_t bytesPerSector) {
    // For example, a size of 1,073,741,824 with 4096-byte sectors gives 1024 Mb and 262,144
    // (0x40000) sectors. The hex column shows only the low 32 bits of the sector count.
    const std::uint64_t sectors = size / (bytesPerSector != 0 ? bytesPerSector : 512);
    return AnsiFormat("File Size = %lld (Bytes) : %lld (Mb) : %lld (Sectors) : 0x%X (Sectors)",
                      static_cast<long long>(size), static_cast<long long>(size / kMiB),
                      static_cast<long long>(sectors), static_cast<unsigned>(sectors & 0xFFFFFFFF));
}

// The disk's length in bytes as the system gives it, or 0 when it does not.
std::uint64_t LengthBytes(HANDLE handle) {
    GET_LENGTH_INFORMATION length{};
    DWORD returned = 0;
    if (!DeviceIoControl(handle, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof length, &returned,
                         nullptr) ||
        returned < sizeof length || length.Length.QuadPart < 0) {
        // A failed call, a short reply or a negative length all come back as 0, which ClassBytes
        // treats as unknown.
        return 0;
    }
    return static_cast<std::uint64_t>(length.Length.QuadPart);
}

// The size a capacity class is read from: the geometry's whole cylinders. A cylinder of larger sectors
// holds more bytes, so a disk of them would lose up to a cylinder that its 512-byte twin of the same length
// keeps and fall below the twin's class: it is measured in the twin's whole cylinders instead (its
// geometry's bytes when its length is not known).
std::uint64_t ClassBytes(HANDLE disk, const DISK_GEOMETRY& geometry, std::uint64_t geometryBytes) {
    constexpr std::uint64_t kTwinSectorBytes = 512;
    // A 512-byte-sector disk is its own twin, so its geometry bytes are used unchanged.
    if (geometry.BytesPerSector == kTwinSectorBytes) {
        return geometryBytes;
    }
    const std::uint64_t length = LengthBytes(disk);
    const std::uint64_t twinCylinder =
        std::uint64_t{geometry.TracksPerCylinder} * geometry.SectorsPerTrack * kTwinSectorBytes;
    // An unknown length falls back to the geometry's bytes, and so does an empty twin cylinder,
    // which would otherwise divide by zero.
    if (length == 0 || twinCylinder == 0) {
        return geometryBytes;
    }
    // Example: 255 tracks, 63 sectors, 4096-byte sectors and a length of 128,010,000,000. The
    // disk's 1945 whole 65,802,240-byte cylinders give 127,985,356,800, below class 128. Its
    // 15,562 twin cylinders of 8,225,280 bytes give 128,001,807,360, which lies inside class 128.
    return length / twinCylinder * twinCylinder;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Opening with retries
// ---------------------------------------------------------------------------------------------
std::uint8_t DiskDevice::OpenWithRetries(MessageList* messages, HANDLE& handle, const std::string& path,
                                         const std::string& pathCaption, DWORD disposition, DWORD flags,
                                         int retries, const std::string& label) {
    // Reports a retry count only when at least one retry was made, and always yields
    // ResultUserCancel.
    auto stopped = [&](int tries) {
        if (tries > 0) {
            AppendLine(messages, "CreateFile Retry Count : " + std::to_string(tries), clRed);
        }
        return ResultUserCancel;
    };
    // Try 0 is the first open, and retries counts the further ones. With retries 3 there are at
    // most 4 CreateFile calls and 3 waits.
    for (int i = 0;; ++i) {
        if (i > 0) {
            AppendLine(messages, "Retry [" + std::to_string(i) + "] .. ", clYellow);
        }
        // handle is rewritten on each attempt, so after a failed attempt it holds
        // INVALID_HANDLE_VALUE.
        handle = CreateFileA(path.c_str(), kReadWrite, kShareReadWrite, nullptr, disposition, flags, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            if (i > 0) {
                AppendLine(messages, "Total CreateFile Retry Count : " + std::to_string(i), clYellow);
            }
            return ResultPass;
        }
        // Taken right after the failed call, before any line is appended.
        const std::string errorText = LastSystemErrorText();
        if (i == 0) {
            // The path is shown once, before the first error line; the "Starting Retry" line
            // likewise appears only after the first failure.
            AppendLine(messages, pathCaption + path, clRed);
        }
        AppendLine(messages, label + " - CreateFile Error Code : " + errorText, clRed);
        if (i == 0) {
            AppendLine(messages, "Starting Retry ...", clYellow);
        }
        // The count is checked before the stop request, so once the retries are used up the result
        // is ResultOpenFailed even when a stop is pending.
        if (i >= retries) {
            AppendLine(messages, "Total CreateFile Retry Count : " + std::to_string(i), clRed);
            return ResultOpenFailed;
        }
        if (StopRequested == 1) {
            return stopped(i);
        }
        // A stopwatch of the call's own: a stop request lets the running wait end at its time.
        HiTimer wait;
        wait.WaitSeconds(kRetryWaitSeconds);
        // Checked again after the wait, so a stop raised during the pause ends the loop without
        // another open.
        if (StopRequested == 1) {
            return stopped(i);
        }
    }
}

std::uint8_t DiskDevice::OpenDevice(MessageList* messages, HANDLE& handle, const std::string& path,
                                    int retries, const std::string& label) {
    try {
        // Reset before the call, so a throw leaves the caller with an invalid handle rather than
        // an old one.
        handle = INVALID_HANDLE_VALUE;
        return OpenWithRetries(messages, handle, path, "Device Path : ", OPEN_EXISTING, 0, retries, label);
    } catch (...) {
        AppendExceptionLines(messages, "CommandRunner-" + label + "(CreateFile)");
        return ResultException;
    }
}

// ---------------------------------------------------------------------------------------------
// The test file
// ---------------------------------------------------------------------------------------------
std::uint8_t DiskDevice::SizeTestFile(MessageList* messages, HANDLE handle, std::uint64_t size,
                                      std::uint32_t bytesPerSector) {
    AppendLine(messages, FileSizeLine(size, bytesPerSector), clAqua);
    const auto distance = static_cast<std::int64_t>(size);
    // The file pointer is moved to size and the end is set there, which grows or cuts the file.
    // FileSeek returns -1 on failure, so any mismatch with distance counts as an error.
    if (FileSeek(handle, FILE_BEGIN, distance) != distance || !SetEndOfFile(handle)) {
        AppendLine(messages, "Resize file error !", clRed);
        return ResultFail;
    }
    return ResultPass;
}

// A file this run did not create is read as it stands: it is neither grown nor cut, so a size asked
// for must lie within it, and an empty file has nothing to read. A refusal closes the file again.
std::uint8_t DiskDevice::SizeReusedFile(MessageList* messages, HANDLE& handle, const std::string& path,
                                        std::uint64_t& size, std::uint64_t requested,
                                        std::uint32_t bytesPerSector) {
    LARGE_INTEGER existing{};
    // A failed size query counts as an empty file, the same as a size of 0.
    const std::uint64_t existingBytes = GetFileSizeEx(handle, &existing) && existing.QuadPart > 0
                                            ? static_cast<std::uint64_t>(existing.QuadPart)
                                            : 0;
    std::string refusal;
    if (existingBytes == 0) {
        refusal = "Existing file is empty, it is not resized : ";
    } else if (requested > existingBytes) {
        refusal =
            AnsiFormat("Existing file is smaller than the test size of %lld (Bytes), it is not resized : ",
                       static_cast<long long>(requested));
    }
    if (!refusal.empty()) {
        AppendLine(messages, refusal + path, clRed);
        CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
        return ResultFail;
    }
    // A requested size of 0 means the whole file. For example, an 8 MiB file with nothing asked
    // gets size 8 MiB, and the size line is printed because 0 differs from the existing size.
    size = requested != 0 ? requested : existingBytes;
    // As for a file that is sized: a line unless the file already has the size asked for.
    if (requested != existingBytes) {
        AppendLine(messages, FileSizeLine(size, bytesPerSector), clAqua);
    }
    return ResultPass;
}

std::uint8_t DiskDevice::OpenTestFile(MessageList* messages, HANDLE& handle, const std::string& path,
                                      std::uint64_t& size, bool randomAccess, int retries,
                                      const std::string& label, bool reuseExisting, bool* created,
                                      std::uint32_t bytesPerSector) {
    // Cleared first, so every early return, a throw included, reports that no file was created.
    if (created != nullptr) {
        *created = false;
    }
    try {
        const std::string trimmed = Trim(path);
        // Only drive-letter paths are accepted: the colon must be the second character, as in
        // "D:\test.bin". root is then the first three characters, "D:\".
        if (trimmed.find(':') != 1) {
            return ResultFail;
        }

        const std::string root = trimmed.substr(0, 3);
        ULARGE_INTEGER available{}, total{}, free{};
        if (!GetDiskFreeSpaceExA(root.c_str(), &available, &total, &free)) {
            // Without the free space nothing below can be decided.
            AppendLine(messages, label + " - GetDiskFreeSpaceEx Error Code : " + LastSystemErrorText(),
                       clRed);
            return ResultFail;
        }
        const std::uint64_t freeBytes = free.QuadPart;
        AppendLine(messages,
                   AnsiFormat("Disk %s free size = %lld (Bytes) : %lld (Mb)", root.c_str(),
                              static_cast<long long>(freeBytes), static_cast<long long>(freeBytes / kMiB)),
                   clRed);

        // size arrives in kilobytes, with 0 meaning none asked, and leaves as the file's size in
        // bytes.
        const bool asked = size != 0;
        const std::uint64_t requested = KilobytesToBytes(size);
        const bool exists = platform::FileExists(path);
        DWORD disposition = OPEN_EXISTING;
        if (exists) {
            AppendLine(messages, "File exist ! ", clAqua);
            if (!reuseExisting) {
                // Not this caller's file: it is neither opened for writing nor resized.
                AppendLine(messages, ForeignTestFileLine + path, clRed);
                return ResultFail;
            }
            AppendLine(messages, "Open File : " + path, clAqua);
        } else {
            AppendLine(messages, "File do not exist ! ", clAqua);
            AppendLine(messages, "Create File : " + path, clAqua);
            // Created new, so a file that appears meanwhile is never taken over.
            disposition = CREATE_NEW;
            // Only a new file on a volume under 4 GiB free is refused beforehand, when the asked
            // size exceeds the free space.
            if (asked && freeBytes < kSmallVolumeBytes && requested > freeBytes) {
                AppendLine(messages, "Disk size is not enough !", clRed);
                return ResultDiskTooSmall;
            }
        }

        const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_NO_BUFFERING |
                            (randomAccess ? FILE_FLAG_RANDOM_ACCESS : FILE_FLAG_SEQUENTIAL_SCAN);
        handle = INVALID_HANDLE_VALUE;
        const std::uint8_t opened =
            OpenWithRetries(messages, handle, path, "File Path : ", disposition, flags, retries, label);
        if (opened != ResultPass) {
            return opened;
        }
        if (!exists) {
            if (created != nullptr) {
                *created = true;
            }
            // A new file with no size asked takes all the free bytes of its volume.
            size = asked ? requested : freeBytes;
            return SizeTestFile(messages, handle, size, bytesPerSector);
        }

        // An existing file passes 0 when nothing was asked, so it is read at its full length.
        return SizeReusedFile(messages, handle, path, size, asked ? requested : 0, bytesPerSector);
    } catch (...) {
        AppendExceptionLines(messages, "CommandRunner-" + label + "(CreateFile)");
        return ResultException;
    }
}

// ---------------------------------------------------------------------------------------------
// Geometry and capacity class
// ---------------------------------------------------------------------------------------------
std::uint8_t DiskDevice::GetDriveGeometry(HANDLE handle, DISK_GEOMETRY& geometry) {
    DWORD returned = 0;
    const bool ok = DeviceIoControl(handle, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry,
                                    sizeof geometry, &returned, nullptr) &&
                    returned >= sizeof geometry;
    // Geometry is cleared before it is filled, so a failed call never leaves the values of an
    // earlier disk.
    Geometry = {};
    if (ok) {
        Geometry.Cylinders = static_cast<std::uint64_t>(geometry.Cylinders.QuadPart);
        Geometry.TracksPerCylinder = geometry.TracksPerCylinder;
        Geometry.SectorsPerTrack = geometry.SectorsPerTrack;
        Geometry.BytesPerSector = geometry.BytesPerSector;
        // For example, 1000 cylinders, 255 tracks, 63 sectors and 512 bytes give 8,225,280,000
        // bytes.
        Geometry.TotalBytes = Geometry.Cylinders * Geometry.TracksPerCylinder * Geometry.SectorsPerTrack *
                              Geometry.BytesPerSector;
    }
    // A reply that multiplies out to zero bytes fails like a failed call and leaves Geometry
    // cleared.
    if (!ok || Geometry.TotalBytes == 0) {
        Geometry = {};
        return ResultFail;
    }
    return ResultPass;
}

std::uint8_t DiskDevice::GetDriveGeometry(const std::string& path, DISK_GEOMETRY& geometry) {
    try {
        // The handle is closed on every return, including when the query throws.
        OwnedHandle handle(OpenExisting(path));
        if (!handle.valid()) {
            return ResultOpenFailed;
        }
        return GetDriveGeometry(handle.get(), geometry);
    } catch (...) {
        return ResultException;
    }
}

std::uint8_t DiskDevice::GetCapacityClass(const std::string& path, DISK_GEOMETRY& geometry,
                                          int& capacityClass) {
    try {
        OwnedHandle disk(OpenExisting(path));
        const std::uint8_t result = disk.valid() ? GetDriveGeometry(disk.get(), geometry) : ResultOpenFailed;
        if (result != ResultPass) {
            // -1 marks no class on a failed open or geometry query.
            capacityClass = -1;
            return result;
        }
        Geometry.TotalBytes = static_cast<std::uint64_t>(geometry.Cylinders.QuadPart) *
                              geometry.TracksPerCylinder * geometry.SectorsPerTrack * geometry.BytesPerSector;
        const std::uint64_t bytes = ClassBytes(disk.get(), geometry, Geometry.TotalBytes);
        // The classes are decimal GB, and a match needs the bytes to lie from n GB to n+1 GB
        // inclusive. For example, 256,060,514,304 bytes gives class 256. A size outside every
        // range still passes, with class -1.
        constexpr std::uint64_t kClasses[] = {64, 120, 128, 250, 256, 512, 768, 1024};
        constexpr std::uint64_t kGB = 1000000000;
        const auto match = std::find_if(std::begin(kClasses), std::end(kClasses), [&](std::uint64_t n) {
            return n * kGB <= bytes && bytes <= (n + 1) * kGB;
        });
        capacityClass = match != std::end(kClasses) ? static_cast<int>(*match) : -1;
        return ResultPass;
    } catch (...) {
        return ResultException;
    }
}

// ---------------------------------------------------------------------------------------------
// Free space and drive letters
// ---------------------------------------------------------------------------------------------
std::uint8_t DiskDevice::GetDisksFreeSpace(MessageList* messages, const std::vector<std::string>* roots,
                                           std::uint64_t& totalFree) {
    try {
        // totalFree starts at 0 on every call; without roots it stays 0 and the result is
        // ResultNoLogicalDrive.
        totalFree = 0;
        if (roots == nullptr || roots->empty()) {
            AppendLine(messages, "No logical drives", clRed);
            return ResultNoLogicalDrive;
        }
        std::string letters;
        for (const auto& root : *roots) {
            letters += VolumeTag(root) + " ";
        }
        // Drops the trailing space; the list is not empty here, so there is always one to drop.
        letters.pop_back();
        AppendLine(messages, "Hard Drive Letter : " + letters, clAqua);

        auto freeLine = [](const std::string& volumes, std::uint64_t bytes) {
            return AnsiFormat("Disk %s free size = %lld (Bytes) : %lld (Mb) : %lld (Gb)", volumes.c_str(),
                              static_cast<long long>(bytes), static_cast<long long>(bytes / kMiB),
                              static_cast<long long>(bytes / kGiB));
        };
        for (const auto& root : *roots) {
            ULARGE_INTEGER available{}, total{}, free{};
            // A volume whose query fails gets no line and adds nothing to totalFree, though its
            // tag still appears in the summary line.
            if (GetDiskFreeSpaceExA(root.c_str(), &available, &total, &free)) {
                totalFree += free.QuadPart;
                AppendLine(messages, freeLine(VolumeTag(root), free.QuadPart), clWhite);
            }
        }
        AppendLine(messages, freeLine(letters, totalFree), clAqua);
        return ResultPass;
    } catch (...) {
        return ResultFail;
    }
}

bool DiskDevice::GetPhysicalDrivePath(HANDLE handle, std::string& path) {
    STORAGE_DEVICE_NUMBER number;
    // On failure path is left as it was.
    if (!QueryDeviceNumber(handle, number)) {
        return false;
    }
    path = PhysicalDrivePath(number);
    return true;
}

bool DiskDevice::MapLogicalDrives() {
    // With no buffer, the call returns the length the list needs, including its terminating nulls.
    const DWORD length = GetLogicalDriveStringsA(0, nullptr);
    if (length == 0) {
        return false;
    }
    // One spare zero keeps the list terminated even when the list is written to its full length.
    std::vector<char> list(static_cast<std::size_t>(length) + 1, '\0');
    const DWORD written = GetLogicalDriveStringsA(length, list.data());
    // The list may have grown since the length was asked; only what fits is read.
    const std::size_t used = std::min<std::size_t>(written, length);

    DriveLetterMap.clear();
    // The list is roots such as "C:\" each ended by a null, and the list ends at an empty root or
    // at the bytes used.
    for (std::size_t at = 0; at < used && list[at] != '\0';) {
        const std::string root(list.data() + at);
        at += root.size() + 1;
        const UINT type = GetDriveTypeA(root.c_str());
        // Only removable, fixed and RAM-disk volumes are mapped; every other type is left out.
        if (type == DRIVE_REMOVABLE || type == DRIVE_FIXED || type == DRIVE_RAMDISK) {
            AddDriveLetter(root.c_str());
        }
    }
    return true;
}

bool DiskDevice::AddDriveLetter(const char* root) {
    const std::string volumeRoot = root != nullptr ? root : "";
    STORAGE_DEVICE_NUMBER number;
    {
        // For the root "C:\" this opens "\\.\C:". The handle closes at the end of this block,
        // before the map changes.
        OwnedHandle handle(OpenExisting("\\\\.\\" + volumeRoot.substr(0, 2)));
        if (!handle.valid() || !QueryDeviceNumber(handle.get(), number)) {
            return false;
        }
    }
    // DriveLetterWork keeps the entry added last; a volume whose number cannot be read adds none.
    DriveLetterWork = _DRIVE_NAME_LETTER{PhysicalDrivePath(number), volumeRoot, 0};
    DriveLetterMap.push_back(DriveLetterWork);
    return true;
}

void DiskDevice::GetDriveLetters(std::string physicalPath) {
    // Returns false without clearing when the drive list cannot be read, so the previous map is
    // filtered then.
    MapLogicalDrives();
    DriveLetters.clear();
    for (const auto& entry : DriveLetterMap) {
        if (entry.PhysicalPath == physicalPath) {
            DriveLetters.push_back(entry.Root);
        }
    }
}

std::int64_t DiskDevice::FileSeek(HANDLE handle, int moveMethod, std::int64_t distance) {
    LARGE_INTEGER move{};
    move.QuadPart = distance;
    if (!SetFilePointerEx(handle, move, nullptr, static_cast<DWORD>(moveMethod))) {
        return -1;
    }
    // Returns the distance asked for, not the new position; the two agree only for FILE_BEGIN. -1
    // means the move failed.
    return distance;
}
