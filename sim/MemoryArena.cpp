#include "sim/MemoryArena.h"

#include <sys/mman.h>

#include <algorithm>
#include <new>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace sim {

namespace {

constexpr std::size_t kPage = std::size_t{2} << 20;
// A small first region keeps a drive that stores a few sectors from holding much, or a thread.
constexpr std::size_t kFirstRegion = kPage;
constexpr std::size_t kLaterRegion = std::size_t{64} << 20;

} // namespace

void MemoryArena::AddRegion() {
    const bool first = regions_.empty();
    const std::size_t usable = first ? kFirstRegion : kLaterRegion;
    // Room to start a later region at a huge-page boundary; the slack is never touched.
    const std::size_t mapped = first ? usable : usable + kPage;
    void* mapping =
        ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED) {
        throw std::bad_alloc();
    }
    regions_.push_back({mapping, mapped});
    auto start = reinterpret_cast<std::uintptr_t>(mapping);
    if (!first) {
        start = (start + kPage - 1) & ~(std::uintptr_t{kPage} - 1);
        // Only a hint: without huge pages the region works with small ones.
        ::madvise(reinterpret_cast<void*>(start), usable, MADV_HUGEPAGE);
    }
    next_ = reinterpret_cast<std::uint8_t*>(start);
    left_ = usable;
    if (first) {
        return;
    }
    {
        std::lock_guard lock(prefaultMutex_);
        prefaultFrom_ = next_;
        regionEnd_ = next_ + usable;
        handedOut_ = next_;
        ++region_;
    }
    if (!prefaulter_.joinable()) {
        stopPrefaulting_ = false;
        prefaulter_ = std::thread([this] { Prefault(); });
    } else {
        prefaultWake_.notify_one();
    }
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
    if (prefaulter_.joinable()) {
        std::lock_guard lock(prefaultMutex_);
        handedOut_ = next_;
        prefaultWake_.notify_one();
    }
    return at;
}

// The helper thread: keeps the pages up to kPrefaultAhead beyond the next allocation taken. Taking a page
// leaves its contents alone, so it is safe even where the medium is already copying data.
void MemoryArena::Prefault() {
    std::unique_lock lock(prefaultMutex_);
    while (!stopPrefaulting_) {
        const std::uint8_t* wanted = std::min(regionEnd_, handedOut_ + kPrefaultAhead);
        if (prefaultFrom_ >= wanted) {
            prefaultWake_.wait(lock);
            continue;
        }
        const std::uint64_t region = region_;
        std::uint8_t* from = std::max(prefaultFrom_, handedOut_);
        std::uint8_t* to = std::min(regionEnd_, from + kPage);
        lock.unlock();
        const bool taken = ::madvise(from, static_cast<std::size_t>(to - from), MADV_POPULATE_WRITE) == 0;
        lock.lock();
        if (!taken) {
            return; // a kernel without it: pages are taken when written
        }
        if (region == region_) {
            prefaultFrom_ = std::max(prefaultFrom_, to);
        }
    }
}

void MemoryArena::StopPrefaulting() {
    if (!prefaulter_.joinable()) {
        return;
    }
    {
        std::lock_guard lock(prefaultMutex_);
        stopPrefaulting_ = true;
    }
    prefaultWake_.notify_one();
    prefaulter_.join();
}

void MemoryArena::Release() {
    StopPrefaulting();
    for (const Region& region : regions_) {
        ::munmap(region.mapping, region.mappedBytes);
    }
    regions_.clear();
    next_ = nullptr;
    left_ = 0;
    prefaultFrom_ = regionEnd_ = handedOut_ = nullptr;
}

} // namespace sim
