// The sectors a kind of media fault covers, as the union of the ranges a test injected: kept as
// disjoint, non-adjacent intervals so that a transfer finds the first covered sector of its span with
// one ordered lookup, however many ranges there are. Not thread-safe by itself: the medium holds its
// lock around every use.
#pragma once

#include <cstdint>
#include <map>

namespace sim {

struct LbaRange {
    std::uint64_t first = 0;
    std::uint64_t count = 0;
    bool Contains(std::uint64_t lba) const { return lba >= first && lba - first < count; }
};

class LbaRangeSet {
public:
    // A range reaching past the last LBA covers everything from its first sector on.
    void Add(LbaRange range);
    void Clear() { ends_.clear(); }
    bool Empty() const { return ends_.empty(); }

    // The first covered sector in [first, end), or end when none is.
    std::uint64_t FirstCovered(std::uint64_t first, std::uint64_t end) const;
    // Calls each(lba) for every covered sector in [first, end), in order.
    template <typename Each>
    void ForEachCovered(std::uint64_t first, std::uint64_t end, Each each) const;

private:
    // The interval holding or following lba.
    std::map<std::uint64_t, std::uint64_t>::const_iterator FirstReaching(std::uint64_t lba) const;

    std::map<std::uint64_t, std::uint64_t> ends_; // first sector -> one past the last
};

template <typename Each>
void LbaRangeSet::ForEachCovered(std::uint64_t first, std::uint64_t end, Each each) const {
    for (auto it = FirstReaching(first); it != ends_.end() && it->first < end; ++it) {
        const std::uint64_t stop = it->second < end ? it->second : end;
        for (std::uint64_t lba = it->first > first ? it->first : first; lba < stop; ++lba) {
            each(lba);
        }
    }
}

} // namespace sim
