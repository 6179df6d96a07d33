// Memory for sector data that is only ever added to until it is all dropped at once: handed out from
// large anonymous mappings one after the other, so the process holds about what was handed out (pages
// are taken when first written), with no per-allocation header and no fragmentation. Later regions ask
// the kernel for huge pages, so storing data for the first time takes one page fault per 2 MiB rather
// than one per 4 KiB. Not thread-safe by itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

class MemoryArena {
public:
    MemoryArena() = default;
    ~MemoryArena() { Release(); }
    MemoryArena(const MemoryArena&) = delete;
    MemoryArena& operator=(const MemoryArena&) = delete;

    // At most kLargestAllocation bytes. Throws std::bad_alloc when the address space is exhausted.
    std::uint8_t* Allocate(std::size_t bytes);
    // Drops every allocation and gives the memory back.
    void Release();

    static constexpr std::size_t kLargestAllocation = std::size_t{1} << 20;

private:
    struct Region {
        void* mapping = nullptr;
        std::size_t mappedBytes = 0;
    };
    void AddRegion();

    std::vector<Region> regions_;
    std::uint8_t* next_ = nullptr;
    std::size_t left_ = 0;
};

} // namespace sim
