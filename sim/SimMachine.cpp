/*
 * Builds a simulated machine from a MachineSetup and answers the platform's file, device, volume,
 * registry and device-tree calls from it. The constructor checks and numbers the disks, places
 * them on controllers and USB hubs, and indexes their interface paths. It then creates the
 * volumes, lays out their partitions from the disks' sizes, and gives each volume a folder under
 * the state folder; the topology is built last, from both. Every open first meets fault injection,
 * then takes either the device route or the host-file route, registering the handle with the share
 * registry. Plugging and unplugging rebuild the topology under plugMutex_ and broadcast
 * device-change messages after the lock is released.
 */
#include "sim/SimMachine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <system_error>

#include "platform/DeviceNotifications.h"
#include "sim/ControllerObject.h"
#include "sim/DiskObject.h"
#include "sim/HostErrors.h"
#include "sim/HostFileObject.h"
#include "sim/LocaleLanguage.h"
#include "sim/MachineDescription.h"
#include "sim/PartitionLayout.h"
#include "sim/StateFile.h"
#include "sim/StateFolderLock.h"
#include "sim/VolumeObject.h"

namespace sim {

namespace {

// Interface class GUIDs of device-interface paths.
constexpr std::string_view kDiskInterface = "{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
constexpr std::string_view kStoragePortInterface = "{2accfe60-c130-11d2-b082-00a0c91efb8b}";
constexpr std::string_view kHdcClass = "{4d36e96a-e325-11ce-bfc1-08002be10318}";
constexpr std::string_view kUsbDeviceInterface = "{a5dcbf10-6530-11d2-901f-00c04fb951ed}";

// The cast to unsigned char keeps std::tolower away from negative char values, on which it is
// undefined.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A folder name from a machine name: only characters that cannot leave the folder or confuse a shell.
std::string SafeFolderName(const std::string& name) {
    // Any other character becomes an underscore: "my machine/../x" gives "my_machine_.._x". Only a
    // whole name of "." or ".." is replaced, since a dot inside a folder name is harmless.
    std::string out;
    for (char c : name) {
        out += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' ? c : '_';
    }
    if (out.empty() || out == "." || out == "..") {
        out = "machine";
    }
    return out;
}

// Used only when the disk's setup gives no bus type.
int DefaultBusType(Attachment attachment) {
    switch (attachment) {
        case Attachment::Ahci:
        case Attachment::ScsiAdapter:
            return BusTypeSata;
        case Attachment::IdeChannel:
            return BusTypeAta;
        case Attachment::IntelRaid:
        case Attachment::LsiRaid:
            return BusTypeRAID;
        case Attachment::UsbBridge:
            return BusTypeUsb;
        case Attachment::SasDisk:
            return BusTypeSas;
    }
    // Reached only for a value outside the listed enumerators.
    return BusTypeUnknown;
}

std::string Trimmed(std::string text) {
    const auto first = text.find_first_not_of(' ');
    const auto last = text.find_last_not_of(' ');
    // Trims only spaces, the padding of IDENTIFY text: "  ABC  " gives "ABC", and a field of
    // spaces gives an empty string.
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// Only texts the setup left empty are taken from the drive's IDENTIFY data, so given values win.
void FillDescriptorTexts(DiskSetup& disk) {
    const IdentifyData identify = disk.drive->Identify();
    if (disk.product.empty()) {
        disk.product = Trimmed(identify.Text(27, 20));
    }
    if (disk.revision.empty()) {
        disk.revision = Trimmed(identify.Text(23, 4));
    }
    if (disk.serial.empty()) {
        disk.serial = Trimmed(identify.Text(10, 10));
    }
}

void MakeFolder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // create_directories reports no error for a folder that already exists; the is_directory check
    // catches a plain file standing at that name.
    if (error || !std::filesystem::is_directory(folder)) {
        throw std::runtime_error("cannot create the machine folder " + folder.string() + ": " +
                                 error.message());
    }
}

constexpr const char* kRegistryFileName = "registry.json";

// The name a volume's places are saved under, in the state folder's "volumes".
std::string PlacesFileName(char letter) {
    // Letter C gives "C.places.json".
    return std::string(1, letter) + ".places.json";
}

// What saves of runs that stopped on the way left in the state folder: the registry's temporary files
// and the places' of any volume letter (a volume may have left the description since). Under the folder's
// lock no save of a running program is under way, and the lock is given back before this machine's own
// first save takes it.
void RemoveStoppedSaves(const std::filesystem::path& stateFolder) {
    // When the lock cannot be taken, nothing is removed.
    const StateFolderLock lock(stateFolder);
    if (!lock.Held()) {
        return;
    }
    const std::string registry[] = {kRegistryFileName};
    RemoveLeftTemporaries(stateFolder, registry);
    std::vector<std::string> places;
    // Every letter from A to Z is listed, not only the volumes of this description.
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        places.push_back(PlacesFileName(letter));
    }
    RemoveLeftTemporaries(stateFolder / "volumes", places);
}

// stat follows links. *isDirectory is written only when the path exists.
bool Exists(const std::filesystem::path& path, bool* isDirectory) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return false;
    }
    *isDirectory = S_ISDIR(st.st_mode);
    return true;
}

LONGLONG HostFileSize(const std::filesystem::path& path) {
    struct stat st {};
    // A missing path, or one that is not a regular file, counts as zero bytes.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<LONGLONG>(st.st_size) : 0;
}

// The error Windows gives for a missing file: "file not found" when its folder exists.
DWORD MissingFileError(const std::filesystem::path& host) {
    bool isDirectory = false;
    const auto parent = host.parent_path();
    // A missing file in a folder that exists gives ERROR_FILE_NOT_FOUND; when the folder itself is
    // missing, ERROR_PATH_NOT_FOUND. A bare name without a parent counts as being in an existing
    // folder.
    return parent.empty() || (Exists(parent, &isDirectory) && isDirectory) ? ERROR_FILE_NOT_FOUND
                                                                           : ERROR_PATH_NOT_FOUND;
}

std::string ShareKey(const std::filesystem::path& host) {
    std::error_code error;
    // weakly_canonical accepts a tail that does not exist yet, so "dir/../a.txt" and "a.txt" get
    // one key even before creation. On any error the path is used as given.
    const auto canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(host, error), error);
    return "file:" + (error ? host.string() : canonical.string());
}

} // namespace

// The current drive letter is kept in upper case, as VolumeByLetter compares.
SimMachine::SimMachine(MachineSetup setup)
    : name_(setup.name),
      currentDrive_(static_cast<char>(std::toupper(static_cast<unsigned char>(setup.currentDrive)))),
      windows_(setup.windows), computerName_(setup.computerName), fileVersions_(setup.fileVersions),
      usbControllers_(setup.usbControllers), language_(setup.language),
      networkConnected_(setup.networkConnected) {
    // An empty state folder means the per-name default under the user's cache folder.
    stateFolder_ = setup.stateFolder.empty() ? DefaultStateFolder(setup.name) : setup.stateFolder;
    for (const auto& [library, entries] : setup.libraries) {
        // Library names are keyed in lower case for case-insensitive lookups; entry point names
        // are kept as given and compared exactly.
        libraries_[Lower(library)] = entries;
    }

    std::set<DWORD> numbers;
    for (std::size_t i = 0; i < setup.disks.size(); ++i) {
        auto disk = std::make_shared<SimDisk>();
        disk->setup = std::move(setup.disks[i]);
        const std::string where = "disks[" + std::to_string(i) + "]";
        if (!disk->setup.drive) {
            throw std::invalid_argument(where + ": has no drive");
        }
        disk->index = i;
        // The number defaults to the disk's index. A disk given number 1 followed by a second disk
        // left to default to 1 makes the second one throw.
        disk->number = disk->setup.number.value_or(static_cast<DWORD>(i));
        if (!numbers.insert(disk->number).second) {
            throw std::invalid_argument(where + ": number " + std::to_string(disk->number) + " is taken");
        }
        FillDescriptorTexts(disk->setup);
        disk->busType = disk->setup.busType.value_or(DefaultBusType(disk->setup.attachment));
        disk->vanished = disk->setup.vanished;
        disk->plugged = disk->setup.plugged;
        disks_.push_back(std::move(disk));
    }
    // PlaceDisks fills in the instance IDs that IndexInterfacePaths then encodes, so the order of
    // these two calls matters.
    PlaceDisks();
    IndexInterfacePaths();

    std::set<char> letters;
    std::map<std::size_t, DWORD> partitions;
    for (std::size_t i = 0; i < setup.volumes.size(); ++i) {
        auto volume = std::make_shared<SimVolume>();
        volume->setup = setup.volumes[i];
        const std::string where = "volumes[" + std::to_string(i) + "]";
        volume->setup.letter =
            static_cast<char>(std::toupper(static_cast<unsigned char>(volume->setup.letter)));
        // Checked after upper-casing, so "c" is accepted as C.
        if (volume->setup.letter < 'A' || volume->setup.letter > 'Z') {
            throw std::invalid_argument(where + ": the letter must be A to Z");
        }
        if (!letters.insert(volume->setup.letter).second) {
            throw std::invalid_argument(where + ": letter " + std::string(1, volume->setup.letter) +
                                        " is taken");
        }
        if (volume->setup.disk) {
            if (*volume->setup.disk >= disks_.size()) {
                throw std::invalid_argument(where + ": there is no disk " +
                                            std::to_string(*volume->setup.disk));
            }
            volume->disk = disks_[*volume->setup.disk];
            // Partitions are numbered per disk from 1, in description order: two volumes on disk 0
            // get partitions 1 and 2.
            volume->partition = ++partitions[*volume->setup.disk];
        }
        volume->full = volume->setup.full;
        volume->plugged = volume->setup.plugged;
        const std::string letter(1, volume->setup.letter);
        volume->folder = stateFolder_ / "volumes" / letter;
        volume->placesFile = stateFolder_ / "volumes" / PlacesFileName(volume->setup.letter);
        volume->stateFolder = stateFolder_;
        volumes_.push_back(std::move(volume));
    }
    std::vector<DiskRoom> rooms;
    for (const auto& disk : disks_) {
        rooms.push_back({disk->SectorCount(), disk->BytesPerSector()});
    }
    // The layout reads the volumes in description order, the same order as volumes_ before the
    // sort, so index i names the same volume on both sides.
    const std::vector<std::optional<LbaRange>> partitionSectors = LayOutPartitions(setup.volumes, rooms);
    for (std::size_t i = 0; i < volumes_.size(); ++i) {
        // The size is read back from the description after the layout, so the volume keeps any
        // size the layout settled.
        volumes_[i]->setup.sizeBytes = setup.volumes[i].sizeBytes;
        // A volume the layout gives no range gets an empty LbaRange.
        volumes_[i]->partitionSectors = partitionSectors[i].value_or(LbaRange{});
    }
    // Sorting comes after the index-matched copying above. From here on volumes_ is in letter
    // order, which LogicalDriveRoots and the volume masks follow.
    std::sort(volumes_.begin(), volumes_.end(),
              [](const auto& a, const auto& b) { return a->setup.letter < b->setup.letter; });

    rootFolder_ = stateFolder_ / "root";
    MakeFolder(stateFolder_);
    MakeFolder(rootFolder_);
    // Leftovers of stopped runs are removed before any volume starts and loads its places.
    RemoveStoppedSaves(stateFolder_);
    for (const auto& volume : volumes_) {
        MakeFolder(volume->folder);
        volume->Start();
    }
    // Run only once volumes_ is complete, since each hook captures the volumes lying on its disk.
    HookErasesToVolumes();
    for (const auto& disk : disks_) {
        if (disk->setup.fileBacked) {
            MakeFolder(stateFolder_ / "disks");
            // Each file-backed disk keeps its sectors under "disks", named by its disk number.
            disk->setup.drive->Sectors().BackWithFile(
                stateFolder_ / "disks" / ("PhysicalDrive" + std::to_string(disk->number) + ".sectors"));
        }
    }
    for (const auto& fault : setup.faults) {
        shared_.faults->Add(fault);
    }
    // The registry keeps its data in the state folder.
    registry_ = std::make_unique<SimRegistry>(setup.registry, stateFolder_ / kRegistryFileName);
    // The device tree is built last, from the final disks, volumes and USB controller count.
    RebuildTopology();
}

std::shared_ptr<SimMachine> SimMachine::FromDescription(const nlohmann::json& description,
                                                        const std::filesystem::path& baseFolder) {
    return std::make_shared<SimMachine>(MachineSetupFromJson(description, baseFolder));
}

// ---------------------------------------------------------------------------------------------
// Lookups
// ---------------------------------------------------------------------------------------------
std::shared_ptr<SimDisk> SimMachine::DiskByNumber(DWORD number) const {
    // Numbers are unique, as the constructor refuses duplicates, so the first match is the only
    // one.
    for (const auto& disk : disks_) {
        if (disk->number == number) {
            return disk;
        }
    }
    return nullptr;
}

std::shared_ptr<SimVolume> SimMachine::VolumeByLetter(char letter) const {
    // Letters are matched case-insensitively against the upper-case letters stored in the setup.
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    for (const auto& volume : volumes_) {
        if (volume->setup.letter == upper) {
            return volume;
        }
    }
    return nullptr;
}

std::vector<char> SimMachine::VolumeLetters() const {
    std::vector<char> letters;
    for (const auto& volume : volumes_) {
        letters.push_back(volume->setup.letter);
    }
    return letters;
}

// The pointer does not share ownership; the machine keeps the volume alive.
const SimVolume* SimMachine::Volume(char letter) const {
    return VolumeByLetter(letter).get();
}

std::filesystem::path SimMachine::VolumeFolder(char letter) const {
    const auto volume = VolumeByLetter(letter);
    return volume ? volume->folder : std::filesystem::path();
}

std::filesystem::path SimMachine::CurrentDriveFolder() const {
    const auto volume = VolumeByLetter(currentDrive_);
    // A current drive without a volume falls back to the root folder.
    return volume ? volume->folder : rootFolder_;
}

std::optional<std::uint64_t> SimMachine::FreeBytes(char letter) const {
    const auto volume = VolumeByLetter(letter);
    return volume ? std::optional<std::uint64_t>(volume->FreeBytes()) : std::nullopt;
}

// Builds the site that fault injection matches against: the path, and when they can be found, the
// disk index and volume letter.
FaultSite SimMachine::SiteOf(const std::string& path, const ParsedPath& parsed) const {
    FaultSite site{path, std::nullopt, std::nullopt};
    std::shared_ptr<SimVolume> volume;
    switch (parsed.kind) {
        case PathKind::PhysicalDrive:
            if (const auto disk = DiskByNumber(parsed.number)) {
                site.disk = disk->index;
            }
            break;
        case PathKind::DeviceInterface:
            if (const auto it = diskByInterfaceKey_.find(parsed.interfaceKey);
                it != diskByInterfaceKey_.end()) {
                site.disk = it->second;
            }
            break;
        case PathKind::VolumeDevice:
        case PathKind::VolumeFile:
            // The letter goes into the site even when no volume has it, unlike the current-drive
            // case below.
            volume = VolumeByLetter(parsed.letter);
            site.volume = parsed.letter;
            break;
        case PathKind::CurrentDriveFile:
            volume = VolumeByLetter(currentDrive_);
            if (volume) {
                site.volume = currentDrive_;
            }
            break;
        default:
            break;
    }
    // A volume on a disk also puts that disk's index into the site.
    if (volume && volume->disk) {
        site.disk = volume->disk->index;
    }
    return site;
}

// ---------------------------------------------------------------------------------------------
// Files and devices
// ---------------------------------------------------------------------------------------------
std::shared_ptr<platform::OpenObject> SimMachine::Open(const platform::OpenRequest& request) {
    // The dispositions CREATE_NEW to TRUNCATE_EXISTING are the consecutive values 1 to 5 of the
    // Windows headers, so one range test refuses all others.
    if (request.disposition < CREATE_NEW || request.disposition > TRUNCATE_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const ParsedPath parsed = ParseWindowsPath(request.path);
    // An injected open failure is taken before the path is looked up, so it applies even to paths
    // that would not be found.
    if (const auto fault = shared_.faults->Take(FaultKind::OpenFails, SiteOf(request.path, parsed))) {
        SetLastError(fault->error);
        return nullptr;
    }
    switch (parsed.kind) {
        case PathKind::PhysicalDrive:
        case PathKind::VolumeDevice:
        case PathKind::DeviceInterface:
        case PathKind::OtherDevice:
            return OpenDevice(request, parsed);
        default:
            return OpenFile(request, parsed);
    }
}

std::shared_ptr<platform::OpenObject> SimMachine::OpenDevice(const platform::OpenRequest& request,
                                                             const ParsedPath& parsed) {
    // USB host controller and hub names are tried first, whatever kind the parser gave the path.
    if (auto usb = OpenUsbDevice(request.path)) {
        SetLastError(ERROR_SUCCESS);
        return usb;
    }
    std::shared_ptr<SimDisk> disk;
    if (parsed.kind == PathKind::PhysicalDrive) {
        disk = DiskByNumber(parsed.number);
    } else if (parsed.kind == PathKind::DeviceInterface) {
        // Only the disk interface GUID maps a key to a disk.
        if (parsed.interfaceGuid == kDiskInterface) {
            if (const auto it = diskByInterfaceKey_.find(parsed.interfaceKey);
                it != diskByInterfaceKey_.end()) {
                disk = disks_[it->second];
            }
        }
        // For controller GUIDs, the first disk on that controller that does not rule it out gives
        // the controller object. When no disk qualifies, disk stays null and the open fails with
        // ERROR_FILE_NOT_FOUND below.
        const bool controllerGuid = parsed.interfaceGuid == kHdcClass ||
                                    parsed.interfaceGuid == kStoragePortInterface ||
                                    parsed.interfaceGuid == kUsbDeviceInterface;
        const auto controller = disksByControllerKey_.find(parsed.interfaceKey);
        if (controllerGuid && controller != disksByControllerKey_.end()) {
            for (const std::size_t index : controller->second) {
                const auto& candidate = disks_[index];
                // A USB bridge leaves with its disk; a PCI controller stays when its disks are unplugged.
                if (candidate->setup.attachment != Attachment::UsbBridge || candidate->plugged) {
                    SetLastError(ERROR_SUCCESS);
                    return std::make_shared<ControllerObject>(candidate, shared_.faults, request.path);
                }
            }
        }
    } else if (parsed.kind == PathKind::VolumeDevice) {
        const auto volume = VolumeByLetter(parsed.letter);
        // A volume that is not present answers like one that does not exist.
        if (!volume || !volume->Present()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return nullptr;
        }
        // Volume handles share under "volume:" plus the letter, for example "volume:C".
        auto share = shared_.shares->Register(std::string("volume:") + parsed.letter, request.access,
                                              request.share, false);
        if (!share) {
            return nullptr;
        }
        SetLastError(ERROR_SUCCESS);
        return std::make_shared<VolumeObject>(volume, shared_.faults, request.path, std::move(share));
    }
    if (!disk || !disk->Reachable()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    // A device always exists, so an open that insists on creating it fails.
    if (request.disposition == CREATE_NEW) {
        SetLastError(ERROR_FILE_EXISTS);
        return nullptr;
    }
    // The key is the disk number, so PhysicalDrive and interface-path opens of one disk share one
    // set of rules.
    auto share = shared_.shares->Register("disk:" + std::to_string(disk->number), request.access,
                                          request.share, false);
    if (!share) {
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return std::make_shared<DiskObject>(disk, shared_.faults, request.path, request.access, std::move(share));
}

std::optional<SimMachine::ResolvedFile> SimMachine::ResolveFile(const ParsedPath& parsed) const {
    ResolvedFile file;
    if (parsed.kind == PathKind::HostFile) {
        // A host-file path with nothing after its prefix names no file.
        if (parsed.inside.empty()) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return std::nullopt;
        }
        file.host = parsed.inside;
        return file;
    }
    if (parsed.kind != PathKind::VolumeFile && parsed.kind != PathKind::CurrentDriveFile) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return std::nullopt;
    }
    file.volumePath = true;
    file.volume = VolumeByLetter(parsed.kind == PathKind::VolumeFile ? parsed.letter : currentDrive_);
    // A letter given explicitly must exist and be present. A path on the current drive without a
    // volume falls through to the root folder.
    if (parsed.kind == PathKind::VolumeFile && (!file.volume || !file.volume->Present())) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return std::nullopt;
    }
    if (file.volume && !file.volume->Ready()) {
        // Present but not ready gives ERROR_NOT_READY; a current drive whose volume is absent
        // gives ERROR_PATH_NOT_FOUND.
        SetLastError(file.volume->Present() ? ERROR_NOT_READY : ERROR_PATH_NOT_FOUND);
        return std::nullopt;
    }
    if (HasInvalidNameCharacters(parsed.inside)) {
        SetLastError(ERROR_INVALID_NAME);
        return std::nullopt;
    }
    const std::filesystem::path base = file.volume ? file.volume->folder : rootFolder_;
    // An empty inside path resolves to the folder itself: the volume root or the machine's root
    // folder.
    file.host = parsed.inside.empty() ? base : base / parsed.inside;
    return file;
}

std::shared_ptr<platform::OpenObject> SimMachine::OpenFile(const platform::OpenRequest& request,
                                                           const ParsedPath& parsed) {
    const auto file = ResolveFile(parsed);
    if (!file) {
        return nullptr;
    }
    bool isDirectory = false;
    const bool existed = Exists(file->host, &isDirectory);
    // Existing folders are refused before any share is registered.
    if (existed && isDirectory) {
        SetLastError(ERROR_ACCESS_DENIED); // a folder is opened only with backup semantics
        return nullptr;
    }
    if (existed && request.disposition == CREATE_NEW) {
        SetLastError(ERROR_FILE_EXISTS);
        return nullptr;
    }
    if (request.disposition == TRUNCATE_EXISTING && !(request.access & GENERIC_WRITE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The share is registered before the host open. If the open fails, returning null destroys the
    // token, which releases the entry again.
    auto share = shared_.shares->Register(ShareKey(file->host), request.access, request.share,
                                          (request.flags & FILE_FLAG_DELETE_ON_CLOSE) != 0);
    if (!share) {
        return nullptr;
    }

    // Neither read nor write access still opens read-only, since a POSIX open needs some access
    // mode.
    int mode = O_RDONLY;
    if ((request.access & GENERIC_READ) && (request.access & GENERIC_WRITE)) {
        mode = O_RDWR;
    } else if (request.access & GENERIC_WRITE) {
        mode = O_WRONLY;
    }
    // OPEN_EXISTING adds no flags, so a missing file fails with ENOENT and maps to a not-found
    // error.
    switch (request.disposition) {
        case CREATE_NEW:
            mode |= O_CREAT | O_EXCL;
            break;
        case CREATE_ALWAYS:
            mode |= O_CREAT | O_TRUNC;
            break;
        case OPEN_ALWAYS:
            mode |= O_CREAT;
            break;
        case TRUNCATE_EXISTING:
            mode |= O_TRUNC;
            break;
        default:
            break;
    }
    // A truncating open gives the volume back what the file held, and the sectors it lay on.
    std::unique_lock<std::mutex> space;
    LONGLONG truncated = 0;
    // Only an existing file on a volume counts as truncated. The volume's space lock is held from
    // reading the old size through the open, so the accounting matches what the open removed.
    const bool truncating = file->volume && existed && (mode & O_TRUNC);
    if (truncating) {
        space = file->volume->LockSpace();
        truncated = HostFileSize(file->host);
    }
    const int fd = ::open(file->host.c_str(), mode | O_CLOEXEC, 0644);
    // The volume gets the bytes back only when the open succeeded; a failed open truncated
    // nothing.
    if (fd >= 0 && truncating) {
        file->volume->AddFileBytes(-truncated);
        file->volume->ForgetFile(parsed.inside);
    }
    if (space) {
        space.unlock();
    }
    if (fd < 0) {
        const int error = errno;
        // errno is saved at once, since MissingFileError calls stat and may change it.
        SetLastError(error == ENOENT ? MissingFileError(file->host) : Win32ErrorFromErrno(error));
        return nullptr;
    }
    // An existing file opened without truncation has its current size recorded through PlaceFound.
    if (file->volume && existed && !truncating) {
        file->volume->PlaceFound(parsed.inside, static_cast<std::uint64_t>(HostFileSize(file->host)));
    }
    // CREATE_ALWAYS or OPEN_ALWAYS on an existing file succeeds with ERROR_ALREADY_EXISTS as the
    // last error, as Windows reports.
    const bool reopened =
        existed && (request.disposition == CREATE_ALWAYS || request.disposition == OPEN_ALWAYS);
    SetLastError(reopened ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return std::make_shared<HostFileObject>(fd, file->host, request.path, request.access, request.flags,
                                            file->volume, file->volume ? parsed.inside : std::string(),
                                            shared_.faults, std::move(share));
}

BOOL SimMachine::DeleteFile(const std::string& path) {
    const ParsedPath parsed = ParseWindowsPath(path);
    const auto file = ResolveFile(parsed);
    if (!file) {
        return FALSE;
    }
    bool isDirectory = false;
    // The checks run in the order Windows reports them: not found, then a folder, then a handle
    // that does not share deletion.
    if (!Exists(file->host, &isDirectory)) {
        SetLastError(MissingFileError(file->host));
        return FALSE;
    }
    if (isDirectory) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!shared_.shares->MayDelete(ShareKey(file->host))) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    std::unique_lock<std::mutex> space;
    if (file->volume) {
        space = file->volume->LockSpace();
    }
    // The size is read under the space lock before the unlink, so the bytes given back are those
    // the file held.
    const LONGLONG size = HostFileSize(file->host);
    if (::unlink(file->host.c_str()) != 0) {
        SetLastError(Win32ErrorFromErrno(errno));
        return FALSE;
    }
    // Accounting changes only after the unlink succeeded.
    if (file->volume) {
        file->volume->AddFileBytes(-size);
        file->volume->ForgetFile(parsed.inside);
    }
    return TRUE;
}

DWORD SimMachine::FileAttributes(const std::string& path) {
    const auto file = ResolveFile(ParseWindowsPath(path));
    if (!file) {
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat st {};
    if (::stat(file->host.c_str(), &st) != 0) {
        SetLastError(errno == ENOENT ? MissingFileError(file->host) : Win32ErrorFromErrno(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    if (S_ISDIR(st.st_mode)) {
        return FILE_ATTRIBUTE_DIRECTORY;
    }
    // access checks what this process may write; any regular file it cannot write reports as
    // read-only.
    return ::access(file->host.c_str(), W_OK) == 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

BOOL SimMachine::CreateDirectory(const std::string& path) {
    const ParsedPath parsed = ParseWindowsPath(path);
    const auto file = ResolveFile(parsed);
    if (!file) {
        return FALSE;
    }
    // The root of a volume always exists and cannot be created.
    if (file->volumePath && parsed.inside.empty()) {
        SetLastError(ERROR_ACCESS_DENIED); // the root of a volume
        return FALSE;
    }
    if (::mkdir(file->host.c_str(), 0755) != 0) {
        const int error = errno;
        // An existing folder gives ERROR_ALREADY_EXISTS; a missing parent gives
        // ERROR_PATH_NOT_FOUND.
        SetLastError(error == EEXIST   ? ERROR_ALREADY_EXISTS
                     : error == ENOENT ? ERROR_PATH_NOT_FOUND
                                       : Win32ErrorFromErrno(error));
        return FALSE;
    }
    return TRUE;
}

// Maps a Windows path to a host path without checking whether the volume is present or ready.
std::string SimMachine::MapPath(const std::string& path) const {
    const ParsedPath parsed = ParseWindowsPath(path);
    switch (parsed.kind) {
        case PathKind::VolumeFile: {
            const auto volume = VolumeByLetter(parsed.letter);
            // A letter the machine lacks maps below a folder that never exists, so opens there fail.
            const std::filesystem::path base =
                volume ? volume->folder : stateFolder_ / "no-such-volume" / std::string(1, parsed.letter);
            return (parsed.inside.empty() ? base : base / parsed.inside).string();
        }
        case PathKind::CurrentDriveFile:
            return (parsed.inside.empty() ? CurrentDriveFolder() : CurrentDriveFolder() / parsed.inside)
                .string();
        case PathKind::HostFile:
            return parsed.inside;
        default:
            return path; // device names are no files
    }
}

// ---------------------------------------------------------------------------------------------
// Volumes
// ---------------------------------------------------------------------------------------------
std::vector<std::string> SimMachine::LogicalDriveRoots() const {
    // Roots come in letter order, since volumes_ is sorted; absent volumes are left out.
    std::vector<std::string> roots;
    for (const auto& volume : volumes_) {
        if (volume->Present()) {
            roots.push_back(std::string(1, volume->setup.letter) + ":\\");
        }
    }
    return roots;
}

UINT SimMachine::DriveType(const std::string& root) const {
    char letter = currentDrive_;
    if (!root.empty()) {
        // Accepts "C:", "C:\" and "C:/"; "C:\x" or "CC:" give DRIVE_NO_ROOT_DIR. An empty root
        // means the current drive.
        const bool form = (root.size() == 2 || (root.size() == 3 && (root[2] == '\\' || root[2] == '/'))) &&
                          std::isalpha(static_cast<unsigned char>(root[0])) && root[1] == ':';
        if (!form) {
            return DRIVE_NO_ROOT_DIR;
        }
        letter = root[0];
    }
    const auto volume = VolumeByLetter(letter);
    return volume && volume->Present() ? volume->setup.type : DRIVE_NO_ROOT_DIR;
}

BOOL SimMachine::DiskFreeSpace(const std::string& path, ULONGLONG* freeToCaller, ULONGLONG* total,
                               ULONGLONG* totalFree) {
    const ParsedPath parsed = ParseWindowsPath(path);
    // Paths without a letter (and host paths) are on the current drive; never the host's own space.
    const auto volume = VolumeByLetter(parsed.kind == PathKind::VolumeFile ? parsed.letter : currentDrive_);
    if (!volume || !volume->Present()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    if (!volume->Ready()) {
        SetLastError(ERROR_NOT_READY);
        return FALSE;
    }
    // The same free count is reported to the caller and as the volume's total free space.
    const std::uint64_t free = volume->FreeBytes();
    if (freeToCaller) {
        *freeToCaller = free;
    }
    if (total) {
        *total = volume->setup.sizeBytes;
    }
    if (totalFree) {
        *totalFree = free;
    }
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Libraries, system, outside world
// ---------------------------------------------------------------------------------------------
bool SimMachine::HasLibrary(const std::string& name) const {
    // Lower-cased to match the keys the constructor stored.
    return libraries_.count(Lower(name)) != 0;
}

bool SimMachine::HasEntryPoint(const std::string& library, const std::string& entry) const {
    const auto it = libraries_.find(Lower(library));
    return it != libraries_.end() &&
           std::find(it->second.begin(), it->second.end(), entry) != it->second.end();
}

platform::WindowsVersion SimMachine::Version() const {
    return windows_;
}

LANGID SimMachine::Language() const {
    std::lock_guard lock(mutex_);
    // Until SetLanguage runs or the setup gives one, the language is read from the environment on
    // every call.
    return language_ ? *language_ : LangIdFromEnvironment();
}

void SimMachine::SetLanguage(LANGID language) {
    std::lock_guard lock(mutex_);
    language_ = language;
}

// The open is recorded even when an injected failure makes it fail.
DWORD SimMachine::RecordShellOpen(const platform::ShellOpen& open) {
    {
        std::lock_guard lock(mutex_);
        shellOpens_.push_back(open);
    }
    const auto fault =
        shared_.faults->Take(FaultKind::ShellOpenFails, FaultSite{open.file, std::nullopt, std::nullopt});
    return fault ? fault->error : 0;
}

std::vector<platform::ShellOpen> SimMachine::ShellOpens() const {
    std::lock_guard lock(mutex_);
    return shellOpens_;
}

std::optional<std::string> SimMachine::RegistryValue(const std::string& key, const std::string& name) const {
    const auto value = registry_->Query(key, name);
    return value ? ValueText(*value) : std::nullopt;
}

void SimMachine::SetRegistryValue(const std::string& key, const std::string& name, const std::string& value) {
    registry_->Set(key, name, TextValue(value));
}

bool SimMachine::DeleteRegistryValue(const std::string& key, const std::string& name) {
    return registry_->Remove(key, name);
}

bool SimMachine::RegistryKeyExists(const std::string& key) const {
    return registry_->KeyExists(key);
}

std::optional<platform::RegistryValue> SimMachine::QueryRegistryValue(const std::string& key,
                                                                      const std::string& name) const {
    return registry_->Query(key, name);
}

bool SimMachine::WriteRegistryValue(const std::string& key, const std::string& name,
                                    const platform::RegistryValue& value) {
    return registry_->Write(key, name, value);
}

bool SimMachine::RemoveRegistryValue(const std::string& key, const std::string& name) {
    return registry_->Remove(key, name);
}

std::string SimMachine::ComputerName() const {
    return computerName_;
}

BOOL SimMachine::QueryNetworkState(DWORD* flags) {
    std::lock_guard lock(mutex_);
    ++networkQueries_;
    *flags = networkConnected_ ? INTERNET_CONNECTION_LAN | INTERNET_CONNECTION_CONFIGURED : 0;
    return networkConnected_ ? TRUE : FALSE;
}

int SimMachine::NetworkQueryCount() const {
    std::lock_guard lock(mutex_);
    return networkQueries_;
}

std::optional<std::string> SimMachine::FileVersionText(const std::string& path) const {
    for (const auto& [file, version] : fileVersions_) {
        // The first configured entry naming the same Windows path wins.
        if (SameWindowsPath(file, path)) {
            return version;
        }
    }
    bool isDirectory = false;
    // Without a configured version, an existing file gives ERROR_RESOURCE_TYPE_NOT_FOUND and a
    // missing one ERROR_FILE_NOT_FOUND.
    SetLastError(Exists(MapPath(path), &isDirectory) ? ERROR_RESOURCE_TYPE_NOT_FOUND : ERROR_FILE_NOT_FOUND);
    return std::nullopt;
}

std::shared_ptr<const platform::DeviceTree> SimMachine::Devices() const {
    const auto topology = topology_->Current();
    // The returned pointer shares ownership of the whole topology, so the tree stays valid even
    // after a rebuild replaces it.
    return std::shared_ptr<const platform::DeviceTree>(topology, &topology->tree);
}

CONFIGRET SimMachine::Reenumerate(DEVINST) {
    // The tree always shows what is plugged; asking again finds nothing new.
    std::lock_guard lock(mutex_);
    ++reenumerations_;
    return CR_SUCCESS;
}

int SimMachine::ReenumerationCount() const {
    std::lock_guard lock(mutex_);
    return reenumerations_;
}

bool SimMachine::NetworkConnected() const {
    std::lock_guard lock(mutex_);
    return networkConnected_;
}

void SimMachine::SetNetworkConnected(bool connected) {
    std::lock_guard lock(mutex_);
    networkConnected_ = connected;
}

void SimMachine::AddFault(const Fault& fault) {
    shared_.faults->Add(fault);
}

void SimMachine::ClearFaults() {
    shared_.faults->Clear();
}

void SimMachine::SetDiskVanished(std::size_t index, bool vanished) {
    // at throws std::out_of_range for an index past the disks.
    disks_.at(index)->vanished = vanished;
}

// A drive that completes SECURITY ERASE UNIT empties the volumes that lie on it. A drive used by an
// earlier machine answers to this one from now on.
void SimMachine::HookErasesToVolumes() {
    for (const auto& disk : disks_) {
        std::vector<std::weak_ptr<SimVolume>> onDisk;
        for (const auto& volume : volumes_) {
            if (volume->disk == disk) {
                onDisk.push_back(volume);
            }
        }
        // The hook holds weak pointers, so the drive that keeps the hook does not keep the volumes
        // alive. A volume already gone is skipped.
        disk->setup.drive->SetEraseHook([onDisk] {
            for (const auto& weak : onDisk) {
                if (const auto volume = weak.lock()) {
                    volume->Erase();
                }
            }
        });
    }
}

void SimMachine::SetVolumeFull(char letter, bool full) {
    const auto volume = VolumeByLetter(letter);
    if (!volume) {
        throw std::invalid_argument(std::string("there is no volume ") + letter);
    }
    volume->full = full;
}

// ---------------------------------------------------------------------------------------------
// Device tree, USB and plugging
// ---------------------------------------------------------------------------------------------
std::shared_ptr<platform::OpenObject> SimMachine::OpenUsbDevice(const std::string& path) const {
    // Both "\\.\" and "\\?\" prefixes are four characters, and at least one character must follow
    // them.
    if (path.size() < 5 || !(path.rfind("\\\\.\\", 0) == 0 || path.rfind("\\\\?\\", 0) == 0)) {
        return nullptr;
    }
    const std::string name = path.substr(4);
    // "HCD" in any case with one to four digits: "\\.\HCD2" gives index 2, which opens only when
    // there are more than 2 controllers.
    if (name.size() > 3 && Lower(name.substr(0, 3)) == "hcd" &&
        std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
        name.size() < 8) {
        const auto index = static_cast<std::size_t>(std::stoul(name.substr(3)));
        return index < usbControllers_
                   ? std::make_shared<HostControllerObject>(topology_, shared_.faults, index)
                   : nullptr;
    }
    const auto topology = topology_->Current();
    // Any other name opens only when the current topology has a hub of that name.
    if (topology && topology->FindHub(name)) {
        return std::make_shared<HubObject>(topology_, shared_.faults, name);
    }
    return nullptr;
}

void SimMachine::PlaceDisks() {
    std::map<std::string, std::size_t> ordinals; // controller ID (lower case) -> ordinal
    std::map<std::size_t, Attachment> kinds;
    std::map<std::size_t, int> channels;                // IDE controllers: their channel
    std::map<std::size_t, std::set<int>> positions;     // per controller
    std::map<std::vector<int>, std::set<int>> hubPorts; // {controller, hub ports...} -> ports holding hubs
    std::map<std::vector<int>, std::set<int>> diskPorts;

    const auto refuse = [](std::size_t i, const std::string& what) {
        throw std::invalid_argument("disks[" + std::to_string(i) + "]: " + what);
    };
    // Returns the first port from `from` that is in neither set: with used {0, 1}, alsoUsed {2}
    // and from 0, it gives 3.
    const auto firstFree = [](const std::set<int>& used, const std::set<int>& alsoUsed, int from) {
        int p = from;
        while (used.count(p) || alsoUsed.count(p)) {
            ++p;
        }
        return p;
    };
    // The root hub has 8 ports and each further hub 4.
    const auto portCount = [](std::size_t level) { return level == 0 ? 8 : 4; };

    // The hubs first, so that a disk's default port avoids every hub.
    for (std::size_t i = 0; i < disks_.size(); ++i) {
        const DiskSetup& setup = disks_[i]->setup;
        if (setup.attachment != Attachment::UsbBridge) {
            continue;
        }
        if (setup.usb.hubs.size() > 5) {
            refuse(i, "usb.hubs: at most 5 hubs deep");
        }
        // The controller count grows to cover the highest USB controller index any disk names.
        usbControllers_ = std::max(usbControllers_, setup.usb.controller + 1);
        // Each hub is stored under the chain that leads to it. Controller 0 with hubs [2, 3] puts
        // port 2 under {0} and port 3 under {0, 2}, and the disk itself goes under {0, 2, 3}.
        std::vector<int> key{static_cast<int>(setup.usb.controller)};
        for (std::size_t level = 0; level < setup.usb.hubs.size(); ++level) {
            const int port = setup.usb.hubs[level];
            if (port < 1 || port > portCount(level)) {
                refuse(i, "usb.hubs: port " + std::to_string(port) + " is not on the hub");
            }
            hubPorts[key].insert(port);
            key.push_back(port);
        }
    }
    if (usbControllers_ > 10) {
        throw std::invalid_argument("usb_controllers: at most 10 host controllers");
    }

    for (std::size_t i = 0; i < disks_.size(); ++i) {
        SimDisk& disk = *disks_[i];
        DiskSetup& setup = disk.setup;
        DiskPlacement& where = disk.placement;
        const bool usb = setup.attachment == Attachment::UsbBridge;
        // Bridges whose default ID is already taken get "&" and the disk's index appended, so each
        // becomes its own controller.
        if (setup.controllerInstanceId.empty()) {
            setup.controllerInstanceId = DefaultControllerInstanceId(setup, i);
            // Two bridges with the same serial number still are two devices.
            if (usb && ordinals.count(Lower(setup.controllerInstanceId))) {
                setup.controllerInstanceId += "&" + std::to_string(i);
            }
        }
        // A new ID gets the next ordinal (0, then 1, and so on); an ID seen before reuses its
        // ordinal.
        const auto [it, added] = ordinals.emplace(Lower(setup.controllerInstanceId), ordinals.size());
        where.controller = it->second;
        // A USB bridge never shares its controller; other disks share one only when their
        // attachment kinds agree.
        if (!added && (usb || kinds.at(where.controller) != setup.attachment)) {
            refuse(i, "controller_instance_id \"" + setup.controllerInstanceId +
                          "\" belongs to another disk's " + (usb ? "bridge" : "controller of another kind"));
        }
        kinds[where.controller] = setup.attachment;

        ScsiAddressSetup address{static_cast<std::uint8_t>(where.controller), 0, 0, 0};
        if (setup.attachment == Attachment::IdeChannel) {
            if (setup.ide.channel < 0 || setup.ide.channel > 1) {
                refuse(i, "ide.channel must be 0 or 1");
            }
            // The first disk on an IDE controller fixes its channel; later disks must name the
            // same one.
            const auto channel = channels.emplace(where.controller, setup.ide.channel).first->second;
            if (channel != setup.ide.channel) {
                refuse(i, "ide.channel differs from the other disks of its channel");
            }
            where.ideChannel = channel;
            auto& used = positions[where.controller];
            where.position = setup.ide.device.value_or(firstFree(used, {}, 0));
            // Devices 0 and 1 only: a third disk on one IDE controller gets 2 from firstFree and
            // is refused.
            if (where.position < 0 || where.position > 1 || used.count(where.position)) {
                refuse(i, "ide.device: the channel has no free device " + std::to_string(where.position));
            }
            used.insert(where.position);
            address.target = static_cast<std::uint8_t>(where.position);
        } else if (usb) {
            where.usbController = setup.usb.controller;
            where.usbHubs = setup.usb.hubs;
            std::vector<int> key{static_cast<int>(setup.usb.controller)};
            key.insert(key.end(), setup.usb.hubs.begin(), setup.usb.hubs.end());
            auto& used = diskPorts[key];
            where.usbPort = setup.usb.port.value_or(firstFree(used, hubPorts[key], 1));
            // With no hubs the port must be 1 to 8; behind a hub it must be 1 to 4.
            if (where.usbPort < 1 || where.usbPort > portCount(setup.usb.hubs.size()) ||
                used.count(where.usbPort) || hubPorts[key].count(where.usbPort)) {
                refuse(i, "usb.port: port " + std::to_string(where.usbPort) + " of its hub is not free");
            }
            used.insert(where.usbPort);
        } else {
            auto& used = positions[where.controller];
            where.position = setup.port.value_or(firstFree(used, {}, 0));
            // Other attachments take positions 0 to 255 on their controller.
            if (where.position < 0 || where.position > 255 || used.count(where.position)) {
                refuse(i, "port " + std::to_string(where.position) + " of its controller is taken");
            }
            used.insert(where.position);
            address.path = static_cast<std::uint8_t>(where.position);
        }
        // An explicit SCSI address replaces the derived one entirely.
        disk.address = setup.scsiAddress.value_or(address);
        if (setup.instanceId.empty()) {
            // The default instance ID is made from the disk after placement, so it can use the
            // placement.
            setup.instanceId = DefaultDiskInstanceId(disk);
        }
    }
}

// Instance IDs are settled once the disks are placed; a path names the last disk with its ID, as a
// later device of the same ID hides an earlier one.
void SimMachine::IndexInterfacePaths() {
    for (const auto& disk : disks_) {
        // A later disk with the same encoded ID replaces an earlier one here, while the controller
        // key collects every disk on that controller.
        diskByInterfaceKey_[EncodeInstanceId(disk->setup.instanceId)] = disk->index;
        disksByControllerKey_[EncodeInstanceId(disk->setup.controllerInstanceId)].push_back(disk->index);
    }
}

void SimMachine::RebuildTopology() {
    TopologyInput input;
    input.disks = disks_;
    input.volumes = volumes_;
    input.usbControllers = usbControllers_;
    // Callers already holding a tree from Devices keep their own copy; only later calls see the
    // new one.
    topology_->Replace(BuildTopology(input, identities_));
}

DWORD SimMachine::PresentVolumeMask(const std::shared_ptr<SimDisk>& disk) const {
    DWORD mask = 0;
    for (const auto& volume : volumes_) {
        if (volume->disk == disk && volume->Present()) {
            // Letter C sets bit 2, as in the drive masks Windows uses.
            mask |= 1u << (volume->setup.letter - 'A');
        }
    }
    return mask;
}

void SimMachine::PlugDisk(std::size_t index) {
    const auto disk = disks_.at(index);
    DWORD arrived = 0;
    {
        std::lock_guard lock(plugMutex_);
        // exchange returns the old value, so plugging a disk that is already plugged neither
        // rebuilds nor broadcasts anything.
        if (disk->plugged.exchange(true)) {
            return;
        }
        RebuildTopology();
        // The mask is taken after the rebuild, once the disk counts as plugged.
        arrived = PresentVolumeMask(disk);
    }
    // Broadcasts run after plugMutex_ is released. On arrival the node change goes first and the
    // volumes follow; on removal the order is the reverse.
    platform::BroadcastDeviceChange(DBT_DEVNODES_CHANGED, nullptr);
    for (int bit = 0; bit < 26; ++bit) {
        if (arrived & (1u << bit)) {
            platform::BroadcastVolumeChange(DBT_DEVICEARRIVAL, 1u << bit);
        }
    }
}

void SimMachine::UnplugDisk(std::size_t index) {
    const auto disk = disks_.at(index);
    DWORD removed = 0;
    {
        std::lock_guard lock(plugMutex_);
        if (!disk->plugged) {
            return;
        }
        // The mask is taken while the disk still counts as plugged, so it names the volumes that
        // were present.
        removed = PresentVolumeMask(disk);
        disk->plugged = false;
        RebuildTopology();
    }
    for (int bit = 0; bit < 26; ++bit) {
        if (removed & (1u << bit)) {
            platform::BroadcastVolumeChange(DBT_DEVICEREMOVECOMPLETE, 1u << bit);
        }
    }
    platform::BroadcastDeviceChange(DBT_DEVNODES_CHANGED, nullptr);
}

void SimMachine::PlugVolume(char letter) {
    const auto volume = VolumeByLetter(letter);
    if (!volume) {
        throw std::invalid_argument(std::string("there is no volume ") + letter);
    }
    bool arrived = false;
    {
        std::lock_guard lock(plugMutex_);
        if (volume->plugged.exchange(true)) {
            return;
        }
        RebuildTopology();
        arrived = volume->Present();
    }
    platform::BroadcastDeviceChange(DBT_DEVNODES_CHANGED, nullptr);
    if (arrived) {
        // Remote volumes carry DBTF_NET in their arrival and removal messages.
        platform::BroadcastVolumeChange(DBT_DEVICEARRIVAL, 1u << (volume->setup.letter - 'A'),
                                        volume->setup.type == DRIVE_REMOTE ? DBTF_NET : 0);
    }
}

void SimMachine::UnplugVolume(char letter) {
    const auto volume = VolumeByLetter(letter);
    if (!volume) {
        throw std::invalid_argument(std::string("there is no volume ") + letter);
    }
    bool removed = false;
    {
        std::lock_guard lock(plugMutex_);
        if (!volume->plugged) {
            return;
        }
        removed = volume->Present();
        volume->plugged = false;
        RebuildTopology();
    }
    if (removed) {
        platform::BroadcastVolumeChange(DBT_DEVICEREMOVECOMPLETE, 1u << (volume->setup.letter - 'A'),
                                        volume->setup.type == DRIVE_REMOTE ? DBTF_NET : 0);
    }
    platform::BroadcastDeviceChange(DBT_DEVNODES_CHANGED, nullptr);
}

// ---------------------------------------------------------------------------------------------
// The machine a program starts with
// ---------------------------------------------------------------------------------------------
std::filesystem::path DefaultStateFolder(const std::string& machineName) {
    std::filesystem::path cache;
    // XDG_CACHE_HOME counts only when it is an absolute path; otherwise HOME's .cache is used, and
    // without HOME the system temporary folder.
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') {
        cache = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        cache = std::filesystem::path(home) / ".cache";
    } else {
        cache = std::filesystem::temp_directory_path();
    }
    // The machine name passes through SafeFolderName, so it stays one folder level below
    // "machines".
    return cache / "quorvane" / "machines" / SafeFolderName(machineName);
}

std::shared_ptr<SimMachine> CreateMachineFromEnvironment() {
    const char* file = std::getenv("QUORVANE_MACHINE");
    try {
        // When the environment names a description file, relative paths inside it are taken from
        // that file's folder.
        if (file && *file) {
            // The file's own errors name it already; those of its contents are given its name once.
            const std::filesystem::path path(file);
            const nlohmann::json description = ReadDescriptionFile(path);
            try {
                return SimMachine::FromDescription(description, path.parent_path());
            } catch (const std::invalid_argument& e) {
                // Errors in the contents are prefixed with the file's path; errors reading the
                // file come from ReadDescriptionFile and pass unchanged.
                throw std::invalid_argument(path.string() + ": " + e.what());
            }
        }
        try {
            return SimMachine::FromDescription(DefaultMachineDescription());
        } catch (const std::invalid_argument& e) {
            throw std::invalid_argument(std::string("(built-in): ") + e.what());
        }
    } catch (const std::invalid_argument& e) {
        // Every invalid_argument becomes a runtime_error starting "machine description"; any other
        // exception passes through as it is.
        throw std::runtime_error(std::string("machine description ") + e.what());
    }
}

void UseSimulatedMachine() {
    // The factory creates a new machine each time it is called, reading the environment again.
    platform::SetMachineFactory(
        [] { return std::shared_ptr<platform::Machine>(CreateMachineFromEnvironment()); });
}

} // namespace sim
