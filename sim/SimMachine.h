// The simulated machine: disks with sparse sectors behind their drives, volumes mapped to host folders
// under the machine's state folder, the device tree and USB topology derived from the disks, the
// Windows version and language, the registry, the network state, the libraries it offers, the record
// of shell opens, and injected faults. Disks and volumes can be plugged and unplugged while it runs.
// Safe to use from several threads at once.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/Machine.h"
#include "sim/DeviceTopology.h"
#include "sim/MachinePaths.h"
#include "sim/MachineSetup.h"
#include "sim/MachineState.h"
#include "sim/SimRegistry.h"
#include "sim/UsbObjects.h"

namespace sim {

class SimMachine : public platform::Machine {
public:
    // Builds the machine and creates its folders. Throws std::invalid_argument when the description is
    // inconsistent, std::runtime_error when its folders cannot be made.
    explicit SimMachine(MachineSetup setup);

    // From a JSON description (see MachineDescription.h); relative paths in it are taken from
    // `baseFolder`.
    static std::shared_ptr<SimMachine> FromDescription(const nlohmann::json& description,
                                                       const std::filesystem::path& baseFolder = {});

    // --- platform::Machine
    std::shared_ptr<platform::OpenObject> Open(const platform::OpenRequest& request) override;
    BOOL DeleteFile(const std::string& path) override;
    DWORD FileAttributes(const std::string& path) override;
    BOOL CreateDirectory(const std::string& path) override;
    std::string MapPath(const std::string& path) const override;
    std::vector<std::string> LogicalDriveRoots() const override;
    UINT DriveType(const std::string& root) const override;
    BOOL DiskFreeSpace(const std::string& path, ULONGLONG* freeToCaller, ULONGLONG* total,
                       ULONGLONG* totalFree) override;
    bool HasLibrary(const std::string& name) const override;
    bool HasEntryPoint(const std::string& library, const std::string& entry) const override;
    platform::WindowsVersion Version() const override;
    LANGID Language() const override;
    DWORD RecordShellOpen(const platform::ShellOpen& open) override;
    std::string ComputerName() const override;
    BOOL QueryNetworkState(DWORD* flags) override;
    std::optional<std::string> FileVersionText(const std::string& path) const override;
    std::shared_ptr<const platform::DeviceTree> Devices() const override;
    CONFIGRET Reenumerate(DEVINST devnode) override;
    bool RegistryKeyExists(const std::string& key) const override;
    std::optional<platform::RegistryValue> QueryRegistryValue(const std::string& key,
                                                              const std::string& name) const override;
    bool WriteRegistryValue(const std::string& key, const std::string& name,
                            const platform::RegistryValue& value) override;
    bool RemoveRegistryValue(const std::string& key, const std::string& name) override;

    // --- what the machine is
    const std::string& Name() const { return name_; }
    const std::filesystem::path& StateFolder() const { return stateFolder_; }
    std::size_t DiskCount() const { return disks_.size(); }
    const SimDisk& Disk(std::size_t index) const { return *disks_.at(index); }
    Drive& DiskDrive(std::size_t index) const { return *disks_.at(index)->setup.drive; }
    std::vector<char> VolumeLetters() const; // every volume, present or not
    const SimVolume* Volume(char letter) const;
    std::filesystem::path VolumeFolder(char letter) const;
    std::filesystem::path CurrentDriveFolder() const;
    // The modelled free bytes of a volume (nullopt: no such volume).
    std::optional<std::uint64_t> FreeBytes(char letter) const;

    // --- faults and changes a test makes while the machine runs
    void AddFault(const Fault& fault);
    void ClearFaults();
    void SetDiskVanished(std::size_t index, bool vanished);
    void SetVolumeFull(char letter, bool full);

    // --- plugging. A disk leaves with its volumes and, behind a USB bridge, with the bridge; its
    // controller and hubs stay. Each change is complete (device tree, USB topology, drive letters)
    // before the broadcasts go out (platform/DeviceNotifications.h): on unplugging, volume removal
    // (DBT_DEVICEREMOVECOMPLETE, one per volume) and then DBT_DEVNODES_CHANGED; on plugging,
    // DBT_DEVNODES_CHANGED and then volume arrival (DBT_DEVICEARRIVAL, one per volume). Plugging what
    // is plugged, or unplugging what is not, does nothing.
    void PlugDisk(std::size_t index);
    void UnplugDisk(std::size_t index);
    void PlugVolume(char letter); // a volume of a disk appears only while its disk is plugged
    void UnplugVolume(char letter);
    bool DiskPlugged(std::size_t index) const { return disks_.at(index)->plugged; }
    // The USB host controllers the machine has (\\.\HCD0 ...).
    std::size_t UsbControllerCount() const { return usbControllers_; }
    std::shared_ptr<const Topology> CurrentTopology() const { return topology_->Current(); }

    // --- the outside world, as simple containers
    std::vector<platform::ShellOpen> ShellOpens() const;
    // A text value (REG_SZ); nullopt when it is missing or of another type.
    std::optional<std::string> RegistryValue(const std::string& key, const std::string& name) const;
    // Sets a text value, creating its key when needed (a test's set-up; programs cannot create keys).
    void SetRegistryValue(const std::string& key, const std::string& name, const std::string& value);
    bool DeleteRegistryValue(const std::string& key, const std::string& name);
    // What programs wrote and deleted, in order.
    std::vector<SimRegistry::Change> RegistryChanges() const { return registry_->Changes(); }
    std::optional<std::string> RegistryDamage() const { return registry_->Damage(); }
    bool NetworkConnected() const;
    void SetNetworkConnected(bool connected);
    int NetworkQueryCount() const;
    int ReenumerationCount() const;
    void SetLanguage(LANGID language);

private:
    struct ResolvedFile {
        std::filesystem::path host;
        std::shared_ptr<SimVolume> volume; // null for host files and a machine without volumes
        bool volumePath = false;           // the path named a volume or the current drive
    };

    std::shared_ptr<SimDisk> DiskByNumber(DWORD number) const;
    std::shared_ptr<SimVolume> VolumeByLetter(char letter) const;
    FaultSite SiteOf(const std::string& path, const ParsedPath& parsed) const;
    // Host path of a file path, with the volume checks of the system (null result: last error set).
    std::optional<ResolvedFile> ResolveFile(const ParsedPath& parsed) const;
    std::shared_ptr<platform::OpenObject> OpenDevice(const platform::OpenRequest& request,
                                                     const ParsedPath& parsed);
    std::shared_ptr<platform::OpenObject> OpenFile(const platform::OpenRequest& request,
                                                   const ParsedPath& parsed);
    std::shared_ptr<platform::OpenObject> OpenUsbDevice(const std::string& path) const;
    void PlaceDisks(); // settles every disk's controller, place, SCSI address and instance IDs
    void HookErasesToVolumes();
    void IndexInterfacePaths();
    void RebuildTopology();
    DWORD PresentVolumeMask(const std::shared_ptr<SimDisk>& disk) const;

    std::string name_;
    std::filesystem::path stateFolder_;
    std::filesystem::path rootFolder_; // "\" when the machine has no volume for its current drive
    char currentDrive_;
    platform::WindowsVersion windows_;
    std::map<std::string, std::vector<std::string>> libraries_; // keys in lower case
    std::vector<std::shared_ptr<SimDisk>> disks_;
    // Encoded instance IDs of device-interface paths -> the disk, or the disks behind the controller.
    std::unordered_map<std::string, std::size_t> diskByInterfaceKey_;
    std::unordered_map<std::string, std::vector<std::size_t>> disksByControllerKey_;
    std::vector<std::shared_ptr<SimVolume>> volumes_;
    MachineShared shared_;
    std::string computerName_;
    std::map<std::string, std::string> fileVersions_;
    std::size_t usbControllers_ = 0;
    std::unique_ptr<SimRegistry> registry_;
    std::shared_ptr<TopologyHolder> topology_ = std::make_shared<TopologyHolder>();

    std::mutex plugMutex_; // one plug or unplug at a time; guards identities_
    DeviceIdentities identities_;

    mutable std::mutex mutex_; // guards what follows
    std::optional<LANGID> language_;
    bool networkConnected_;
    int networkQueries_ = 0;
    int reenumerations_ = 0;
    std::vector<platform::ShellOpen> shellOpens_;
};

// The machine a program gets when it installs none: the description $QUORVANE_MACHINE names, else the
// built-in default. Throws std::runtime_error with a readable text for a bad description.
std::shared_ptr<SimMachine> CreateMachineFromEnvironment();

// The one call a program makes to run on the simulated machine: the layer builds the machine of
// CreateMachineFromEnvironment() at its first use, unless the program installs another.
void UseSimulatedMachine();

// The state folder of a machine whose description names none: the user's cache folder.
std::filesystem::path DefaultStateFolder(const std::string& machineName);

} // namespace sim
