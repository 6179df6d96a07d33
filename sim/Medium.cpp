#include "sim/Medium.h"

#include <algorithm>
#include <cstring>

namespace sim {

Medium::Medium(std::uint64_t sectorCount) : sectorCount_(sectorCount) {}

bool Medium::InAny(const std::vector<LbaRange>& ranges, std::uint64_t lba) const {
    return std::any_of(ranges.begin(), ranges.end(), [lba](const LbaRange& r) { return r.Contains(lba); });
}

template <typename EachSector>
MediumError Medium::ForEachSector(std::uint64_t lba, std::uint64_t count, std::uint64_t* done,
                                  const std::vector<LbaRange>& failing, MediumError failure,
                                  EachSector eachSector) const {
    std::lock_guard lock(mutex_);
    for (std::uint64_t i = 0; i < count; ++i) {
        if (done) {
            *done = i;
        }
        const std::uint64_t at = lba + i;
        if (at >= sectorCount_ || at < lba) {
            return MediumError::OutOfRange;
        }
        if (InAny(failing, at)) {
            return failure;
        }
        eachSector(at, i * kSectorSize);
    }
    if (done) {
        *done = count;
    }
    return MediumError::None;
}

MediumError Medium::Read(std::uint64_t lba, std::span<std::uint8_t> data, std::uint64_t* done) const {
    return ForEachSector(lba, data.size() / kSectorSize, done, unreadable_, MediumError::Unreadable,
                         [&](std::uint64_t at, std::size_t offset) {
                             std::uint8_t* out = data.data() + offset;
                             if (auto it = sectors_.find(at); it != sectors_.end()) {
                                 std::memcpy(out, it->second.data(), kSectorSize);
                             } else {
                                 std::memset(out, 0, kSectorSize);
                             }
                             if (InAny(corrupt_, at)) {
                                 out[at % kSectorSize] ^= 0x5A;
                             }
                         });
}

MediumError Medium::Write(std::uint64_t lba, std::span<const std::uint8_t> data, std::uint64_t* done) {
    return ForEachSector(lba, data.size() / kSectorSize, done, unwritable_, MediumError::Unwritable,
                         [&](std::uint64_t at, std::size_t offset) {
                             const std::uint8_t* in = data.data() + offset;
                             const bool zero =
                                 std::all_of(in, in + kSectorSize, [](std::uint8_t b) { return b == 0; });
                             if (zero) {
                                 sectors_.erase(at);
                             } else {
                                 std::memcpy(sectors_[at].data(), in, kSectorSize);
                             }
                         });
}

void Medium::EraseAll() {
    std::lock_guard lock(mutex_);
    sectors_.clear();
}

std::size_t Medium::StoredSectors() const {
    std::lock_guard lock(mutex_);
    return sectors_.size();
}

void Medium::AddUnreadable(LbaRange range) {
    std::lock_guard lock(mutex_);
    unreadable_.push_back(range);
}

void Medium::AddUnwritable(LbaRange range) {
    std::lock_guard lock(mutex_);
    unwritable_.push_back(range);
}

void Medium::AddSilentCorruption(LbaRange range) {
    std::lock_guard lock(mutex_);
    corrupt_.push_back(range);
}

void Medium::ClearFaults() {
    std::lock_guard lock(mutex_);
    unreadable_.clear();
    unwritable_.clear();
    corrupt_.clear();
}

} // namespace sim
