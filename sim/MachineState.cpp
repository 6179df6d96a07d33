/*
 * Holds the state of disks and volumes while the machine runs: the modelled time of disk
 * transfers, a volume's free space, and its map of where its files lie on the disk. A volume's
 * Start counts the bytes in its host folder, builds a FilePlaces over its partition's sectors,
 * restores the map from its places file, and writes the map back only when the two differ. After
 * that, size changes arrive through AddFileBytes and PlaceFile under the space lock, and
 * placesChanged_ records whether KeepChangedPlaces must write the map. Erase empties the folder
 * and builds the map again from whatever the host kept.
 */
#include "sim/MachineState.h"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/Clock.h"
#include "sim/HostErrors.h"
#include "sim/StateFile.h"
#include "sim/StateFolderLock.h"

namespace sim {

namespace {

struct HeldFiles {
    std::vector<std::pair<std::string, std::uint64_t>> files; // path below the folder -> size, sorted
    std::uint64_t bytes = 0;
};

HeldFiles FilesBelow(const std::filesystem::path& folder) {
    HeldFiles held;
    std::error_code error;
    // An error ends the walk without a word, and files whose size cannot be read are left out of
    // both the list and the total.
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code sizeError;
        if (it->is_regular_file(sizeError)) {
            const auto size = it->file_size(sizeError);
            if (!sizeError) {
                held.files.emplace_back(it->path().lexically_relative(folder).generic_string(), size);
                held.bytes += size;
            }
        }
    }
    // The list is sorted by path below the folder before FilePlaces::Restore receives it.
    std::sort(held.files.begin(), held.files.end());
    return held;
}

// Anything but what this machine wrote reads as no places at all: the files are placed afresh.
nlohmann::json ReadPlaces(const std::filesystem::path& file) {
    const StateFileText read = ReadStateFile(file);
    if (read.found != StateFileText::Found::Text) {
        return nlohmann::json();
    }
    // Parsing runs with exceptions off, so malformed text comes back discarded and is treated like
    // a missing file.
    nlohmann::json saved = nlohmann::json::parse(read.text, nullptr, false);
    return saved.is_discarded() ? nlohmann::json() : saved;
}

} // namespace

void SimDisk::ElapseTransfer(std::uint64_t bytes) const {
    // With the default 60000 ns and 520e6 bytes per second, a 1 MiB transfer costs 60000 +
    // 1048576e9 / 520e6, about 2016492 ns, which comes to about 2076492 ns. A rate of 0 or below
    // charges the access time alone.
    double nanos = static_cast<double>(setup.accessNanos);
    if (setup.bytesPerSecond > 0) {
        nanos += static_cast<double>(bytes) * 1e9 / setup.bytesPerSecond;
    }
    platform::Elapse(static_cast<platform::Nanos>(nanos));
}

std::uint64_t FolderBytes(const std::filesystem::path& folder) {
    return FilesBelow(folder).bytes;
}

std::uint64_t SimVolume::FreeBytes() const {
    const auto lock = LockSpace();
    return FreeBytesLocked();
}

std::uint64_t SimVolume::FreeBytesLocked() const {
    // The full flag overrides every count.
    if (full.load()) {
        return 0;
    }
    if (places_.OnDisk()) {
        return places_.FreeBytes();
    }
    const std::uint64_t used = places_.UsedBytes() + fileBytes_;
    // The subtraction is clamped: a size of 100 with 30 modelled and 80 file bytes gives 0, not a
    // wrapped number.
    return setup.sizeBytes > used ? setup.sizeBytes - used : 0;
}

bool SimVolume::RoomToGrowLocked(std::uint64_t bytes) const {
    // On a volume of a disk, only the full flag refuses growth here; whether there are free
    // sectors is decided later in PlaceFile.
    return places_.OnDisk() ? !full.load() : bytes <= FreeBytesLocked();
}

void SimVolume::Start() {
    // The folder walk and the places-file read happen before the space lock is taken.
    const HeldFiles held = FilesBelow(folder);
    const nlohmann::json saved = disk ? ReadPlaces(placesFile) : nlohmann::json();
    const auto lock = LockSpace();
    fileBytes_ = held.bytes;
    // A volume of no disk gets an empty sector range and a sector size of 0.
    places_ = disk ? FilePlaces(partitionSectors, disk->BytesPerSector(), setup.usedBytes)
                   : FilePlaces(LbaRange{}, 0, setup.usedBytes);
    places_.Restore(saved, held.files);
    // A start that finds the places as they were saved writes nothing, so a state folder the user may
    // not write starts without a word as long as nothing changed.
    placesChanged_ = places_.Saved() != saved;
    KeepChangedPlaces();
}

void SimVolume::AddFileBytes(std::int64_t change) {
    // A shrink larger than the count stops at 0: 10 bytes less 25 gives 0.
    const auto shrink = static_cast<std::uint64_t>(change < 0 ? -change : 0);
    fileBytes_ = change >= 0 ? fileBytes_ + static_cast<std::uint64_t>(change)
                             : fileBytes_ - std::min(fileBytes_, shrink);
}

void SimVolume::SavePlaces() {
    // A map that is not on a disk, or that has no file to go to, is never written and counts as
    // saved.
    if (!places_.OnDisk() || placesFile.empty()) {
        placesChanged_ = false;
        return;
    }
    // A save that fails leaves the places changed, so the next handle that closes tries again; it is
    // reported once until one succeeds.
    const std::string text =
        places_.Saved().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    // The state folder lock is held while the file is replaced.
    const StateFolderLock lock(stateFolder);
    const std::error_code failed = ReplaceStateFile(placesFile, text);
    if (failed && !unsavedReported_) {
        std::fprintf(stderr,
                     "quorvane: the places file %s could not be saved (%s); it is saved again when a file of "
                     "the volume closes, and a start places the files anew\n",
                     placesFile.c_str(), failed.message().c_str());
    }
    // A failure keeps placesChanged_ set for a retry, and unsavedReported_ follows it, so a
    // success lets the next failure be reported again.
    placesChanged_ = static_cast<bool>(failed);
    unsavedReported_ = placesChanged_;
}

bool SimVolume::PlaceFile(const std::string& file, std::uint64_t bytes) {
    bool changed = false;
    const bool placed = places_.Resize(file, bytes, &changed);
    // A PlaceFile that changes nothing leaves an earlier unsaved change marked.
    placesChanged_ = placesChanged_ || changed;
    return placed;
}

void SimVolume::PlaceFound(const std::string& file, std::uint64_t bytes) {
    const auto lock = LockSpace();
    if (places_.Find(file, bytes)) {
        placesChanged_ = true;
    }
}

void SimVolume::ForgetFile(const std::string& file) {
    if (places_.Remove(file)) {
        placesChanged_ = true;
    }
}

void SimVolume::KeepChangedPlaces() {
    if (placesChanged_) {
        SavePlaces();
    }
}

DWORD SimVolume::ApplyReadFaults(const std::string& file, std::uint64_t offset,
                                 std::span<std::uint8_t> bytes) const {
    if (!disk) {
        return ERROR_SUCCESS;
    }
    const Medium& medium = disk->setup.drive->Sectors();
    MediumError error = MediumError::None;
    const auto lock = LockSpace();
    // The first media error wins; later parts are still walked but not applied. Each part is
    // altered in place at its offset `at` in the caller's buffer.
    places_.ForEachPart(file, offset, bytes.size(),
                        [&](std::uint64_t diskByte, std::uint64_t at, std::uint64_t length) {
                            if (error == MediumError::None) {
                                error = medium.ApplyReadFaults(diskByte, bytes.subspan(at, length));
                            }
                        });
    return Win32ErrorFromMedium(error);
}

DWORD SimVolume::WriteFault(const std::string& file, std::uint64_t offset, std::uint64_t length) const {
    if (!disk) {
        return ERROR_SUCCESS;
    }
    const Medium& medium = disk->setup.drive->Sectors();
    MediumError error = MediumError::None;
    // Takes no lock itself, because its caller holds the space lock while it places the bytes.
    places_.ForEachPart(file, offset, length, [&](std::uint64_t diskByte, std::uint64_t, std::uint64_t part) {
        if (error == MediumError::None) {
            error = medium.WriteFault(diskByte, part);
        }
    });
    return Win32ErrorFromMedium(error);
}

void SimVolume::Erase() {
    const auto lock = LockSpace();
    // The generation goes up first, so handles opened before the erase stop reaching the volume.
    ++generation_;
    // Entries are collected before any is removed, so the walk never runs over a folder that is
    // changing.
    std::vector<std::filesystem::path> entries;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        entries.push_back(it->path());
    }
    for (const auto& entry : entries) {
        std::error_code removeError;
        // Removal errors are ignored; what stays behind is counted below.
        std::filesystem::remove_all(entry, removeError);
    }
    // What the host would not let go of still takes its room.
    const HeldFiles left = FilesBelow(folder);
    fileBytes_ = left.bytes;
    places_.Clear();
    for (const auto& [file, bytes] : left.files) {
        places_.Find(file, bytes);
    }
    // The map is written straight away, whether or not it was marked changed.
    SavePlaces();
}

std::vector<LbaRange> SimVolume::FileRuns(const std::string& file) const {
    const auto lock = LockSpace();
    return places_.Runs(file);
}

std::uint64_t SimVolume::UsedBytes() const {
    const auto lock = LockSpace();
    return places_.UsedBytes();
}

std::string SimVolume::PlacesUnsound() const {
    const auto lock = LockSpace();
    return places_.Unsound();
}

} // namespace sim
