#include "sim/MemoryArena.h"

#include <sys/mman.h>

#include <new>

namespace sim {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// A small first region keeps a drive that stores a few sectors from holding a huge page.
constexpr std::size_t kFirstRegion = kHugePage;
constexpr std::size_t kLaterRegion = std::size_t{64} << 20;

} // namespace

void MemoryArena::AddRegion() {
    const bool first = regions_.empty();
    const std::size_t usable = first ? kFirstRegion : kLaterRegion;
    // Room to start the usable part at a huge-page boundary; the slack is never touched.
    const std::size_t mapped = first ? usable : usable + kHugePage;
    void* mapping =
        ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED) {
        throw std::bad_alloc();
    }
    regions_.push_back({mapping, mapped});
    auto start = reinterpret_cast<std::uintptr_t>(mapping);
    if (!first) {
        start = (start + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1);
        // Only a hint: without huge pages the region works with small ones.
        ::madvise(reinterpret_cast<void*>(start), usable, MADV_HUGEPAGE);
    }
    next_ = reinterpret_cast<std::uint8_t*>(start);
    left_ = usable;
}

std::uint8_t* MemoryArena::Allocate(std::size_t bytes) {
    if (bytes > kLargestAllocation) {
        throw std::bad_alloc();
    }
    if (bytes > left_) {
        AddRegion();
    }
    std::uint8_t* at = next_;
    next_ += bytes;
    left_ -= bytes;
    return at;
}

void MemoryArena::Release() {
    for (const Region& region : regions_) {
        ::munmap(region.mapping, region.mappedBytes);
    }
    regions_.clear();
    next_ = nullptr;
    left_ = 0;
}

} // namespace sim
