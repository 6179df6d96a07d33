// The diagnostic scan's write half as a user's toolbox runs it (its parameter block: 1,024 commands of
// 512 KiB at random sectors of a 512 MiB Test.tmp, each filled from a generator reseeded from the time,
// written, flushed, read back and compared; the file created and deleted), on the real clock, with the
// machine's volume folder on tmpfs; beside fio writing the same at random sectors of a file of the same
// size on the same tmpfs with a crc32c verify read after every write. The two run in turn, round after
// round; every run of the scan must place its commands as a user's run does, or the benchmark fails.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "AlternatingRounds.h"
#include "FioJob.h"
#include "OffsetSpread.h"
#include "ScanHalves.h"

namespace {

constexpr int kRounds = 11;
constexpr int kAloneRuns = 5;

class WriteHalfBench : public benchfio::UntimedMachine {
public:
    WriteHalfBench() {
        // The history is the run's own record of its offsets; the toolbox leaves it off.
        params_.RecordHistory = 1;
        discovered_ = benchscan::DiscoverDrive(0, drive_);
    }

    std::uint64_t TargetBytes() const { return static_cast<std::uint64_t>(params_.TestFileSizeKB) * 1024; }
    std::uint64_t DataBytes() const { return static_cast<std::uint64_t>(params_.DataLimitMB) << 20; }
    std::size_t Commands() const {
        return DataBytes() / (static_cast<std::uint64_t>(params_.TransferKB) * 1024);
    }

    // One write half, timed; empty when it passed and placed its commands as a user's run does.
    std::string Run(benchrounds::Timed& timed) {
        if (!discovered_) {
            return "the drive discovery did not find PhysicalDrive0";
        }
        ResetReply(reply_);
        const auto start = std::chrono::steady_clock::now();
        const std::uint8_t result = CallRandomWrite(&device_, drive_, params_, reply_);
        timed.seconds = benchrounds::SecondsSince(start);
        timed.bytes = static_cast<double>(DataBytes());
        if (result != ResultPass) {
            return "the scan's write half failed with row " + std::to_string(result);
        }
        std::vector<std::uint64_t> offsets;
        for (const _ACCESS_STEP& step : reply_.RandomHistory) {
            offsets.push_back(step.Offset);
        }
        const benchspread::Spread spread = benchspread::Measure(offsets, TargetBytes());
        spreads_.Add(spread, Commands());
        return benchspread::Shortfall(spread, Commands(), Commands());
    }

    const benchspread::SpreadLog& Spreads() const { return spreads_; }

private:
    benchscan::FormLocks locks_;
    PARAM_LIST params_ = WriteScanParams(&locks_.Dump, &locks_.SharedState);
    REPLY_LIST reply_;
    _HARD_DRIVE drive_;
    bool discovered_ = false;
    DiskDevice device_{""};
    benchspread::SpreadLog spreads_;
};

WriteHalfBench* bench = nullptr;
benchrounds::AlternatingRounds rounds("scan", {"fio", "fio+rm"});

// The write half alone, for its own rate and for a profile of where its time goes.
void ScanWriteHalf(benchmark::State& state) {
    benchrounds::RunAlone(
        state, [](benchrounds::Timed& t) { return bench->Run(t); }, static_cast<double>(bench->DataBytes()));
}
BENCHMARK(ScanWriteHalf)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kAloneRuns);

// A round: the write half, then fio on a fresh file of the test file's size beside it on the same tmpfs.
void ScanWriteHalfBesideFio(benchmark::State& state) {
    benchfio::RunWriteRounds(
        state, rounds, [](benchrounds::Timed& t) { return bench->Run(t); }, "randwrite",
        bench->TargetBytes() >> 20, 512, "scan");
}
BENCHMARK(ScanWriteHalfBesideFio)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kRounds);

void PrintClosing() {
    std::printf("\nvolume folder on tmpfs: %s; clock: %s\n",
                bench != nullptr && benchfio::OnTmpfs(bench->Volume()) ? "yes" : "no", benchfio::ClockName());
    if (bench != nullptr) {
        bench->Spreads().Print("scan write half");
    }
    rounds.Print(
        "scan write half (fill, write, flush, read-back, compare) beside fio randwrite + crc32c verify "
        "(fio: its own job time; fio+rm: and the removal of its file)");
}

} // namespace

int main(int argc, char** argv) {
    return benchfio::RunOnTmpfs(argc, argv, bench, PrintClosing);
}
