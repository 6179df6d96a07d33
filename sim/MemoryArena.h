// Memory for sector data that is only ever added to until it is all dropped at once: handed out from
// large anonymous mappings one after the other, so the process holds about what was handed out (pages
// are taken when first written), with no per-allocation header and no fragmentation.
//
// Taking a fresh page from the kernel costs more than copying a sector into it, so once an arena grows
// past its small first region a helper thread asks the kernel for the pages a little ahead of the next
// allocation (without touching their contents): storing data for the first time then costs about what
// overwriting it does, and the process holds at most kPrefaultAhead bytes more than was handed out.
// Allocate and Release are not thread-safe by themselves (the medium holds its lock around them).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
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
    static constexpr std::size_t kPrefaultAhead = std::size_t{8} << 20;

private:
    struct Region {
        void* mapping = nullptr;
        std::size_t mappedBytes = 0;
    };
    void AddRegion();
    void StopPrefaulting();
    void Prefault();

    std::vector<Region> regions_;
    std::uint8_t* next_ = nullptr;
    std::size_t left_ = 0;

    // Shared with the helper thread, under prefaultMutex_.
    std::mutex prefaultMutex_;
    std::condition_variable prefaultWake_;
    std::uint8_t* prefaultFrom_ = nullptr; // pages below it (in the current region) are taken
    std::uint8_t* regionEnd_ = nullptr;
    std::uint8_t* handedOut_ = nullptr; // where the next allocation starts
    std::uint64_t region_ = 0;          // counts the regions, so a late answer for an old one is ignored
    bool stopPrefaulting_ = false;
    std::thread prefaulter_;
};

} // namespace sim
