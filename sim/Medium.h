// The recording surface of a simulated drive: sparse 512-byte sectors (unwritten sectors read as
// zeros) with the media faults a test can inject. Raw ReadFile/WriteFile on the disk and the drive's
// ATA commands work on the same Medium. Safe to use from several threads.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <unordered_map>
#include <vector>

namespace sim {

constexpr std::uint32_t kSectorSize = 512;

// Why a sector transfer failed; the routes translate this into their own error forms.
enum class MediumError { None, Unreadable, Unwritable, OutOfRange };

struct LbaRange {
    std::uint64_t first = 0;
    std::uint64_t count = 0;
    bool Contains(std::uint64_t lba) const { return lba >= first && lba - first < count; }
};

class Medium {
public:
    explicit Medium(std::uint64_t sectorCount);

    std::uint64_t SectorCount() const { return sectorCount_; }

    // Reads or writes data.size() / 512 whole sectors starting at lba. On a failure, *done (when given)
    // receives the number of sectors moved before the failing one.
    MediumError Read(std::uint64_t lba, std::span<std::uint8_t> data, std::uint64_t* done = nullptr) const;
    MediumError Write(std::uint64_t lba, std::span<const std::uint8_t> data, std::uint64_t* done = nullptr);

    // Every sector reads as zeros afterwards (an erase).
    void EraseAll();
    // Sectors that hold data other than zeros, for tests and benchmarks.
    std::size_t StoredSectors() const;

    // Faults.
    void AddUnreadable(LbaRange range);
    void AddUnwritable(LbaRange range);
    // Data read back from this range has one byte flipped per sector (the data on the medium is intact).
    void AddSilentCorruption(LbaRange range);
    void ClearFaults();

private:
    using Sector = std::array<std::uint8_t, kSectorSize>;
    bool InAny(const std::vector<LbaRange>& ranges, std::uint64_t lba) const;
    // The walk reads and writes share, under the lock: count sectors from lba, failing at the end of the
    // medium or at the first sector in failing; eachSector(lba, offset in the data) moves one sector.
    template <typename EachSector>
    MediumError ForEachSector(std::uint64_t lba, std::uint64_t count, std::uint64_t* done,
                              const std::vector<LbaRange>& failing, MediumError failure,
                              EachSector eachSector) const;

    std::uint64_t sectorCount_;
    mutable std::mutex mutex_;
    std::unordered_map<std::uint64_t, Sector> sectors_;
    std::vector<LbaRange> unreadable_;
    std::vector<LbaRange> unwritable_;
    std::vector<LbaRange> corrupt_;
};

} // namespace sim
