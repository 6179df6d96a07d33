// The recording surface of a simulated drive: sectors of the drive's logical sector size, 512 or 4096
// bytes (unwritten sectors read as zeros), with the media faults a test can inject. Raw ReadFile/WriteFile on
// the disk and the drive's ATA commands work on the same Medium. The sectors live in a sparse file in memory,
// or in a sparse host file when the machine backs the disk with one. Safe to use from several threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>

#include "sim/LbaRangeSet.h"
#include "sim/SectorFile.h"

namespace sim {

// The sector size of a disk that names no other, and the unit of the drive's 512-byte data blocks.
constexpr std::uint32_t kSectorSize = 512;

// Why a sector transfer failed; the routes translate this into their own error forms.
enum class MediumError { None, Unreadable, Unwritable, OutOfRange };

class Medium {
public:
    // Throws std::runtime_error when the system has no memory file of the size.
    explicit Medium(std::uint64_t sectorCount, std::uint32_t sectorBytes = kSectorSize);

    std::uint64_t SectorCount() const { return sectorCount_; }
    std::uint32_t SectorBytes() const { return sectorBytes_; }

    // Keeps the sectors in the host file at `path` from now on: what the file holds stays (the data of
    // an earlier run), what was written here so far is written over it. Throws std::runtime_error when
    // the file cannot be opened or sized.
    void BackWithFile(const std::filesystem::path& path);
    bool FileBacked() const;

    // Reads or writes data.size() / SectorBytes() whole sectors starting at lba. On a failure, *done (when
    // given) receives the number of sectors moved before the failing one. A host file that refuses a transfer
    // fails it as unreadable or unwritable from its first sector.
    MediumError Read(std::uint64_t lba, std::span<std::uint8_t> data, std::uint64_t* done = nullptr) const;
    MediumError Write(std::uint64_t lba, std::span<const std::uint8_t> data, std::uint64_t* done = nullptr);

    // The media faults that reach bytes kept elsewhere but lying on this medium (a volume's files):
    // `diskByte` is where the first of them lies. A read fails as unreadable when one of the sectors they
    // touch is unreadable, and otherwise alters them just as a raw read of silently corrupted sectors
    // alters the same bytes; a write fails as unwritable when one of the sectors refuses writes.
    MediumError ApplyReadFaults(std::uint64_t diskByte, std::span<std::uint8_t> bytes) const;
    MediumError WriteFault(std::uint64_t diskByte, std::uint64_t length) const;

    // Every sector reads as zeros afterwards (an erase).
    void EraseAll();
    // Sectors that hold data other than zeros, for tests and benchmarks.
    std::size_t StoredSectors() const;
    // Bytes the sectors take in memory or in the host file, for benchmarks.
    std::uint64_t HeldBytes() const;

    // Faults.
    void AddUnreadable(LbaRange range);
    void AddUnwritable(LbaRange range);
    // Data read back from this range has one byte flipped per sector (the data on the medium is intact).
    void AddSilentCorruption(LbaRange range);
    void ClearFaults();

private:
    // Under the lock: the sectors of count from lba that lie on the medium before the first one in
    // failing are handed to move(sectors); the result tells how far the transfer got and why it stopped.
    template <typename Move>
    MediumError Transfer(std::uint64_t lba, std::uint64_t count, std::uint64_t* done,
                         const LbaRangeSet& failing, MediumError failure, Move move) const;

    // The sectors [first, end) that bytes [diskByte, diskByte + length) touch, or nullopt when some lie
    // past the medium's end.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> SectorsTouched(std::uint64_t diskByte,
                                                                          std::uint64_t length) const;
    // The byte of a silently corrupted sector that a read finds altered, and how.
    std::uint32_t AlteredByte(std::uint64_t lba) const {
        return static_cast<std::uint32_t>(lba % sectorBytes_);
    }
    static constexpr std::uint8_t kAlteration = 0x5A;

    std::uint64_t sectorCount_;
    std::uint32_t sectorBytes_;
    mutable std::mutex mutex_;
    std::unique_ptr<SectorFile> sectors_;
    bool fileBacked_ = false;
    LbaRangeSet unreadable_;
    LbaRangeSet unwritable_;
    LbaRangeSet corrupt_;
};

} // namespace sim
