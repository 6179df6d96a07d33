// Whether a benchmark's run placed its commands as a user's run does: a run whose offsets collapse (a
// generator reseeded from a clock that does not move writes one place over and over, and the host's
// cache does the rest) measures nothing a user waits for, so the benchmark fails instead of reporting it.
// A user's random run on a target of at least 128 MiB draws distinct sectors for all but a few commands
// and spreads them evenly; a sequential pass touches every transfer of its target once.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

namespace benchspread {

// At least 49 of every 50 places a user's run reaches (its write half: 1,023 distinct of 1,024 commands).
constexpr std::size_t kDistinctPerFifty = 49;
// The target in this many equal bands, each holding at least a quarter of its even share of commands.
constexpr std::size_t kBands = 8;
constexpr std::size_t kBandShareDivisor = 4;

struct Spread {
    std::size_t commands = 0;
    std::size_t distinct = 0;
    std::size_t emptiestBand = 0;
};

inline Spread Measure(const std::vector<std::uint64_t>& offsets, std::uint64_t targetBytes) {
    Spread spread;
    spread.commands = offsets.size();
    spread.distinct = std::unordered_set<std::uint64_t>(offsets.begin(), offsets.end()).size();
    std::vector<std::size_t> bands(kBands, 0);
    for (const std::uint64_t offset : offsets) {
        const std::uint64_t band = targetBytes == 0 ? 0 : offset / ((targetBytes + kBands - 1) / kBands);
        ++bands[std::min<std::uint64_t>(band, kBands - 1)];
    }
    spread.emptiestBand = *std::min_element(bands.begin(), bands.end());
    return spread;
}

inline std::size_t DistinctNeeded(std::size_t commands) {
    return (commands * kDistinctPerFifty + 49) / 50;
}

inline std::size_t BandNeeded(std::size_t commands) {
    return commands / (kBands * kBandShareDivisor);
}

// Why the run's offsets fall short of a user's run, or empty. expectedCommands: the commands a user's
// run of the same parameters makes; expectedDistinct: the places they go to (a random run: one per
// command; passes over a target: one per transfer of the target).
inline std::string Shortfall(const Spread& s, std::size_t expectedCommands, std::size_t expectedDistinct) {
    char text[200];
    if (s.commands != expectedCommands) {
        std::snprintf(text, sizeof text, "%zu commands where a user's run makes %zu", s.commands,
                      expectedCommands);
        return text;
    }
    if (s.distinct < DistinctNeeded(expectedDistinct)) {
        std::snprintf(text, sizeof text, "%zu distinct offsets of %zu commands (a user's run: at least %zu)",
                      s.distinct, s.commands, DistinctNeeded(expectedDistinct));
        return text;
    }
    if (s.emptiestBand < BandNeeded(s.commands)) {
        std::snprintf(text, sizeof text,
                      "offsets not spread: %zu commands in the emptiest eighth of the target (at least %zu)",
                      s.emptiestBand, BandNeeded(s.commands));
        return text;
    }
    return {};
}

// The fewest distinct offsets and band commands over the runs a benchmark checked.
class SpreadLog {
public:
    void Add(const Spread& s, std::size_t expectedDistinct) {
        if (runs_ == 0 || s.distinct < least_.distinct) {
            least_.distinct = s.distinct;
            least_.commands = s.commands;
            distinctNeeded_ = DistinctNeeded(expectedDistinct);
        }
        if (runs_ == 0 || s.emptiestBand < least_.emptiestBand) {
            least_.emptiestBand = s.emptiestBand;
        }
        ++runs_;
    }

    void Print(const char* what) const {
        if (runs_ == 0) {
            return;
        }
        std::printf("%s offsets, fewest over %zu runs: %zu distinct of %zu commands (needed %zu), %zu in the "
                    "emptiest eighth of the target (needed %zu)\n",
                    what, runs_, least_.distinct, least_.commands, distinctNeeded_, least_.emptiestBand,
                    BandNeeded(least_.commands));
    }

private:
    Spread least_;
    std::size_t distinctNeeded_ = 0;
    std::size_t runs_ = 0;
};

} // namespace benchspread
