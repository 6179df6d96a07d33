// A surface test and the jobs it is compared with, timed in turn round after round on the same work, so
// that a change of the machine's load falls on both sides of a round alike. A round's ratio is the test's
// rate over a competitor's (above 1: the test moved its bytes faster); the median of the rounds' ratios
// is the figure to quote, their spread says how noisy the machine was.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace benchrounds {

// One side of a round: its time and the bytes it moved (0 seconds: it did not run).
struct Timed {
    double seconds = 0.0;
    double bytes = 0.0;
};

// The real time since start, in seconds: what every side of a round is timed with.
inline double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double MiBPerSecond(const Timed& t) {
    return t.seconds > 0.0 ? t.bytes / 1048576.0 / t.seconds : 0.0;
}

inline double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

class AlternatingRounds {
public:
    // ours names the test, competitors the jobs beside it in the order each round runs them.
    AlternatingRounds(std::string ours, std::vector<std::string> competitors)
        : ours_(std::move(ours)), competitors_(std::move(competitors)) {}

    // One counted round: the test's side, then each competitor's.
    void Add(const Timed& ours, const std::vector<Timed>& competitors) {
        rounds_.push_back({ours, competitors});
        rounds_.back().competitors.resize(competitors_.size());
    }

    std::size_t Rounds() const { return rounds_.size(); }

    // The rounds' ratios against one competitor, the rounds it did not run left out.
    std::vector<double> Ratios(std::size_t competitor) const {
        std::vector<double> ratios;
        for (const Round& round : rounds_) {
            const double theirs = MiBPerSecond(round.competitors[competitor]);
            if (theirs > 0.0 && MiBPerSecond(round.ours) > 0.0) {
                ratios.push_back(MiBPerSecond(round.ours) / theirs);
            }
        }
        return ratios;
    }

    double MedianRatio(std::size_t competitor) const { return Median(Ratios(competitor)); }

    // Each round's times, rates and ratios, then the medians.
    void Print(const std::string& title) const {
        if (rounds_.empty()) {
            return;
        }
        std::printf("\n%s: %zu rounds in turn\n", title.c_str(), rounds_.size());
        std::printf("round  %s s  MiB/s", ours_.c_str());
        for (const std::string& name : competitors_) {
            std::printf("  | %s s  MiB/s  ratio", name.c_str());
        }
        std::printf("\n");
        for (std::size_t i = 0; i < rounds_.size(); ++i) {
            const Round& round = rounds_[i];
            std::printf("%5zu  %.3f  %.0f", i + 1, round.ours.seconds, MiBPerSecond(round.ours));
            for (const Timed& theirs : round.competitors) {
                if (MiBPerSecond(theirs) > 0.0) {
                    std::printf("  | %.3f  %.0f  %.2f", theirs.seconds, MiBPerSecond(theirs),
                                MiBPerSecond(round.ours) / MiBPerSecond(theirs));
                } else {
                    std::printf("  | -");
                }
            }
            std::printf("\n");
        }
        for (std::size_t c = 0; c < competitors_.size(); ++c) {
            const std::vector<double> ratios = Ratios(c);
            if (ratios.empty()) {
                std::printf("%s / %s: not measured\n", ours_.c_str(), competitors_[c].c_str());
                continue;
            }
            std::printf("%s / %s: median %.2fx (min %.2f, max %.2f, %zu rounds)\n", ours_.c_str(),
                        competitors_[c].c_str(), Median(ratios),
                        *std::min_element(ratios.begin(), ratios.end()),
                        *std::max_element(ratios.begin(), ratios.end()), ratios.size());
        }
    }

private:
    struct Round {
        Timed ours;
        std::vector<Timed> competitors;
    };

    std::string ours_;
    std::vector<std::string> competitors_;
    std::vector<Round> rounds_;
};

// A side of a round runs its job and says why it failed, empty when it did not.
using OurSide = std::function<std::string(Timed&)>;
using CompetitorSides = std::function<std::string(std::vector<Timed>&)>;

// The test alone, once an iteration: its own rate, and the run a profile samples.
inline void RunAlone(benchmark::State& state, const OurSide& ours, double bytesPerRun) {
    for (auto _ : state) {
        Timed timed;
        if (const std::string why = ours(timed); !why.empty()) {
            state.SkipWithError(why.c_str());
            return;
        }
        state.SetIterationTime(timed.seconds);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(static_cast<double>(state.iterations()) * bytesPerRun));
}

// A round an iteration: the test, then its competitors; one round of all first to warm up, not counted
// (a competitor failing there fails again in the first counted round).
inline void RunInTurn(benchmark::State& state, AlternatingRounds& rounds, const OurSide& ours,
                      const CompetitorSides& competitors) {
    Timed warm;
    if (const std::string why = ours(warm); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    std::vector<Timed> warmCompetitors;
    competitors(warmCompetitors);
    for (auto _ : state) {
        Timed timed;
        if (const std::string why = ours(timed); !why.empty()) {
            state.SkipWithError(why.c_str());
            return;
        }
        std::vector<Timed> theirs;
        if (const std::string why = competitors(theirs); !why.empty()) {
            state.SkipWithError(why.c_str());
            return;
        }
        rounds.Add(timed, theirs);
        state.SetIterationTime(timed.seconds);
    }
}

} // namespace benchrounds
