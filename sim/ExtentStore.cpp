/*
 * Reads and writes 512-byte sectors in a map of extents keyed by first LBA, each extent's bytes
 * taken from the arena. Read and Write both start at FirstReaching and walk forward over the
 * extents that overlap the transfer: gaps read as zeros, and new data lands in gaps through
 * StoreNew, while sectors already stored are overwritten in place. Extents are never merged or
 * split once made, and Clear drops the map together with the arena, since every extent points into
 * it.
 */
#include "sim/ExtentStore.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace sim {

namespace {

constexpr std::uint64_t kSectorBytes = 512;
// An extent is capped at the arena's largest allocation; StoreNew splits longer runs of data at
// this many sectors.
constexpr std::uint64_t kLargestExtent = MemoryArena::kLargestAllocation / kSectorBytes;

// Each byte equals the one after it and the first is zero, so all 512 are zero.
bool ZeroSector(const std::uint8_t* sector) {
    // Data other than zeros usually shows in its first bytes.
    return sector[0] == 0 && std::memcmp(sector, sector + 1, kSectorBytes - 1) == 0;
}

} // namespace

// Example: with extents at 0 (5 sectors) and at 10, lba 3 gives the one at 0 and lba 7 the one at
// 10; past every extent it gives end().
ExtentStore::Extents::const_iterator ExtentStore::FirstReaching(std::uint64_t lba) const {
    auto it = extents_.upper_bound(lba);
    if (it != extents_.begin()) {
        const auto before = std::prev(it);
        if (before->first + before->second.count > lba) {
            return before;
        }
    }
    return it;
}

// Bytes past the last whole sector of data are left untouched. Example: an extent at 10 of 4
// sectors, read from 8 for 8 sectors, zeroes 8-9, copies 10-13 and zeroes 14-15 after the loop.
void ExtentStore::Read(std::uint64_t lba, std::span<std::uint8_t> data) const {
    const std::uint64_t end = lba + data.size() / kSectorBytes;
    std::uint64_t at = lba;
    for (auto it = FirstReaching(lba); it != extents_.end() && it->first < end; ++it) {
        const std::uint64_t from = std::max(at, it->first);
        const std::uint64_t to = std::min(end, it->first + it->second.count);
        std::memset(data.data() + (at - lba) * kSectorBytes, 0, (from - at) * kSectorBytes);
        std::memcpy(data.data() + (from - lba) * kSectorBytes,
                    it->second.bytes + (from - it->first) * kSectorBytes, (to - from) * kSectorBytes);
        at = to;
    }
    std::memset(data.data() + (at - lba) * kSectorBytes, 0, (end - at) * kSectorBytes);
}

// Zero sectors written over an existing extent are stored as they are, so such an extent keeps its
// memory; NonZeroSectors counts past them.
void ExtentStore::Write(std::uint64_t lba, std::span<const std::uint8_t> data) {
    const std::uint64_t end = lba + data.size() / kSectorBytes;
    const auto bytesAt = [&](std::uint64_t from, std::uint64_t to) {
        return data.subspan((from - lba) * kSectorBytes, (to - from) * kSectorBytes);
    };
    std::uint64_t at = lba;
    // New extents go into the gaps before the one the walk stands on, which leaves the walk intact.
    for (auto it = FirstReaching(lba); it != extents_.end() && it->first < end; ++it) {
        const std::uint64_t from = std::max(at, it->first);
        const std::uint64_t to = std::min(end, it->first + it->second.count);
        if (from > at) {
            StoreNew(at, bytesAt(at, from));
        }
        const auto bytes = bytesAt(from, to);
        std::memcpy(it->second.bytes + (from - it->first) * kSectorBytes, bytes.data(), bytes.size());
        at = to;
    }
    if (end > at) {
        StoreNew(at, bytesAt(at, end));
    }
}

// Zero sectors split the data, so one call may make several extents, each starting at the LBA of
// its first nonzero sector.
void ExtentStore::StoreNew(std::uint64_t lba, std::span<const std::uint8_t> data) {
    const std::uint64_t count = data.size() / kSectorBytes;
    std::uint64_t i = 0;
    while (i < count) {
        if (ZeroSector(data.data() + i * kSectorBytes)) {
            ++i;
            continue;
        }
        std::uint64_t run = 1;
        while (i + run < count && run < kLargestExtent &&
               !ZeroSector(data.data() + (i + run) * kSectorBytes)) {
            ++run;
        }
        std::uint8_t* bytes = arena_.Allocate(run * kSectorBytes);
        std::memcpy(bytes, data.data() + i * kSectorBytes, run * kSectorBytes);
        extents_.emplace(lba + i, Extent{run, bytes});
        i += run;
    }
}

void ExtentStore::Clear() {
    extents_.clear();
    arena_.Release();
}

// Extents may hold zero sectors written over earlier data, so every sector is checked instead of
// summing counts.
std::uint64_t ExtentStore::NonZeroSectors() const {
    std::uint64_t sectors = 0;
    for (const auto& [first, extent] : extents_) {
        for (std::uint64_t i = 0; i < extent.count; ++i) {
            sectors += ZeroSector(extent.bytes + i * kSectorBytes) ? 0 : 1;
        }
    }
    return sectors;
}

} // namespace sim
