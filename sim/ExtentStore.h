// Sector data held in memory as extents: runs of consecutive written sectors, each in one piece of
// memory, found by an ordered lookup of their first LBA. A transfer touches a handful of extents
// instead of one node per sector, and the memory held stays close to the bytes written. Sectors never
// written read as zeros; runs of zero sectors written where nothing was stored take no memory. Not
// thread-safe by itself: the medium holds its lock around every use.
#pragma once

#include <cstdint>
#include <map>
#include <span>

#include "sim/MemoryArena.h"

namespace sim {

class ExtentStore {
public:
    // data.size() / 512 sectors from lba.
    void Read(std::uint64_t lba, std::span<std::uint8_t> data) const;
    void Write(std::uint64_t lba, std::span<const std::uint8_t> data);
    void Clear();
    // Sectors that hold data other than zeros.
    std::uint64_t NonZeroSectors() const;
    // The extents, each as (first LBA, sectors, bytes), in order of LBA.
    template <typename Each>
    void ForEachExtent(Each each) const;

private:
    struct Extent {
        std::uint64_t count = 0;
        std::uint8_t* bytes = nullptr;
    };
    using Extents = std::map<std::uint64_t, Extent>;

    // The extent holding or following lba.
    Extents::const_iterator FirstReaching(std::uint64_t lba) const;
    // Stores sectors where no extent is, leaving out runs of zero sectors.
    void StoreNew(std::uint64_t lba, std::span<const std::uint8_t> data);

    Extents extents_;
    MemoryArena arena_;
};

template <typename Each>
void ExtentStore::ForEachExtent(Each each) const {
    for (const auto& [first, extent] : extents_) {
        each(first, extent.count, extent.bytes);
    }
}

} // namespace sim
