/*
 * Keeps covered sectors as a map of disjoint, half-open intervals with no two touching. Add merges
 * a new range into its neighbours. Lookups find the interval holding a sector, or the next one
 * after it, by upper_bound.
 */
#include "sim/LbaRangeSet.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace sim {

void LbaRangeSet::Add(LbaRange range) {
    if (range.count == 0) {
        return;
    }
    std::uint64_t first = range.first;
    // A range that would run past 2^64 is clipped to end at the largest value.
    std::uint64_t end = range.count > std::numeric_limits<std::uint64_t>::max() - range.first
                            ? std::numeric_limits<std::uint64_t>::max()
                            : range.first + range.count;
    // Swallow every interval that overlaps or touches the new one.
    auto it = ends_.upper_bound(first);
    // Steps back to an interval that ends at or after first, so a touching interval merges too:
    // adding [10,15) next to [0,10) gives [0,15).
    if (it != ends_.begin() && std::prev(it)->second >= first) {
        --it;
    }
    while (it != ends_.end() && it->first <= end) {
        first = std::min(first, it->first);
        end = std::max(end, it->second);
        it = ends_.erase(it);
    }
    ends_.emplace(first, end);
}

std::map<std::uint64_t, std::uint64_t>::const_iterator LbaRangeSet::FirstReaching(std::uint64_t lba) const {
    auto it = ends_.upper_bound(lba);
    // Uses > rather than >=, because an interval that ends exactly at lba does not hold it.
    if (it != ends_.begin() && std::prev(it)->second > lba) {
        --it;
    }
    return it;
}

std::uint64_t LbaRangeSet::FirstCovered(std::uint64_t first, std::uint64_t end) const {
    const auto it = FirstReaching(first);
    if (it == ends_.end() || it->first >= end) {
        return end;
    }
    // An interval that starts inside [first, end) yields its own start; one that already holds
    // first yields first.
    return it->first > first ? it->first : first;
}

} // namespace sim
