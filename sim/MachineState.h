// The live parts of a simulated machine that its open objects share with it: disks, volumes, faults
// and the sharing registry. Open objects hold them by shared pointer, so a handle stays usable (and
// fails the way a removed device fails) even after a test installs another machine.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "sim/FilePlaces.h"
#include "sim/MachineFaults.h"
#include "sim/MachineSetup.h"
#include "sim/ShareRegistry.h"

namespace sim {

// Where a disk sits, settled when the machine is built: its controller and its place there.
struct DiskPlacement {
    std::size_t controller = 0; // ordinal of its controller (or USB bridge) on the machine
    int position = 0;           // AHCI port, adapter path; IDE: the device (0 master, 1 slave)
    int ideChannel = 0;
    std::size_t usbController = 0;
    std::vector<int> usbHubs; // ports of the external hubs on the way down
    int usbPort = 0;          // port on the last hub
};

struct SimDisk {
    DiskSetup setup;
    DiskPlacement placement;
    std::size_t index = 0;
    DWORD number = 0;
    int busType = BusTypeUnknown;
    ScsiAddressSetup address;
    std::atomic<bool> vanished{false};
    std::atomic<bool> plugged{true};

    // In the machine and answering.
    bool Reachable() const { return plugged && !vanished; }
    std::uint64_t SectorCount() const { return setup.drive->SectorCount(); }
    // The size of the sectors its LBAs count.
    std::uint32_t BytesPerSector() const { return setup.drive->SectorBytes(); }
    // Moves the layer's clock by the modelled time of a transfer of this many bytes.
    void ElapseTransfer(std::uint64_t bytes) const;
};

struct SimVolume {
    VolumeSetup setup;
    std::filesystem::path folder;
    std::filesystem::path placesFile;  // where its files lie on the disk, kept between runs
    std::filesystem::path stateFolder; // the machine's, locked around every save of the places
    std::shared_ptr<SimDisk> disk;     // null for a volume of no disk
    DWORD partition = 0;               // 1-based place among the volumes of its disk
    LbaRange partitionSectors{};       // the disk's sectors it lies on
    std::atomic<bool> full{false};
    std::atomic<bool> plugged{true};

    bool Present() const { return plugged && (!disk || disk->Reachable()); }
    bool Ready() const { return Present() && setup.mediaPresent; }
    // What files can still take. A volume of a disk counts whole sectors, as Windows counts clusters: its
    // free sectors, the modelled contents' sectors and every file's taken whole, also those of a file
    // that found no room and lies nowhere (never below none). One of no disk counts bytes: its modelled
    // size less its modelled contents and what its files hold.
    std::uint64_t FreeBytes() const;

    // What its files hold is counted once, when the machine starts, and each file gets its place on the
    // disk (the place of the last run when it still holds); from then on every file operation that
    // changes a size adds the change under the space lock, so free space costs the same however many
    // files there are. Files changed on the host behind the machine's back count from its next start.
    // A start writes the places only when they differ from what the places file held.
    void Start();
    std::unique_lock<std::mutex> LockSpace() const { return std::unique_lock(spaceMutex_); }
    // Under the space lock: whether a file may grow by `bytes`. A volume of no disk counts them against
    // its free bytes; on a volume of a disk the file's place decides in whole sectors (PlaceFile), and a
    // growth within the file's last sector needs none.
    bool RoomToGrowLocked(std::uint64_t bytes) const;
    void AddFileBytes(std::int64_t change);

    // Under the space lock, for a file named by its path below the volume's root. False (nothing changed)
    // when the partition has no free sectors for that size.
    bool PlaceFile(const std::string& file, std::uint64_t bytes);
    void ForgetFile(const std::string& file);
    // Where the files lie goes to the state folder when a handle of the volume closes (under the space
    // lock), at a start that changed them and after an erase, so that a file's growth costs the same however
    // many files the volume has. Changes a run ends without writing are reconciled at its next start.
    void KeepChangedPlaces();
    // A file the machine finds without a place (put into the folder from the host) gets one now, or
    // lies nowhere while there is no room for it. Takes the space lock itself.
    void PlaceFound(const std::string& file, std::uint64_t bytes);

    // The disk's media faults over bytes of a file: ERROR_SUCCESS (a read's bytes altered where the
    // sectors they lie on are silently corrupted), or the error Windows gives for a volume file there.
    // A read takes the space lock itself; a write is checked under the lock that places its bytes.
    DWORD ApplyReadFaults(const std::string& file, std::uint64_t offset, std::span<std::uint8_t> bytes) const;
    DWORD WriteFault(const std::string& file, std::uint64_t offset, std::uint64_t length) const;

    // Its disk was erased: every file is gone, and the modelled contents too. Handles opened before
    // (their generation is older) no longer reach the volume.
    void Erase();
    std::uint64_t Generation() const { return generation_; }

    // What tests look at.
    std::vector<LbaRange> FileRuns(const std::string& file) const;
    std::uint64_t UsedBytes() const;
    // What is wrong with the map of its files' sectors, empty when it holds.
    std::string PlacesUnsound() const;

private:
    std::uint64_t FreeBytesLocked() const;
    void SavePlaces(); // under the space lock

    mutable std::mutex spaceMutex_;
    std::uint64_t fileBytes_ = 0;  // guarded by spaceMutex_
    FilePlaces places_;            // guarded by spaceMutex_
    bool placesChanged_ = false;   // guarded by spaceMutex_: since they were last written
    bool unsavedReported_ = false; // guarded by spaceMutex_: the last save failed and was reported
    std::atomic<std::uint64_t> generation_{0};
};

struct MachineShared {
    std::shared_ptr<MachineFaults> faults = std::make_shared<MachineFaults>();
    std::shared_ptr<ShareRegistry> shares = std::make_shared<ShareRegistry>();
};

// Bytes the files below a folder hold (their sizes, holes included).
std::uint64_t FolderBytes(const std::filesystem::path& folder);

} // namespace sim
