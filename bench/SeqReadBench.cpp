// Four sequential read passes of a 1 GiB drive in 1 MiB chunks, through the runner and the sequential read
// test, on the real clock, on a drive with no modelled time and random data in every sector; beside them,
// in turn round after round, fio reading a copy of the data in a tmpfs file sequentially in 1 MiB blocks as
// often, and a pread loop of the same chunks from that copy. Every run must read each chunk of the drive
// once a pass, or the benchmark fails.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "AlternatingRounds.h"
#include "FioJob.h"
#include "OffsetSpread.h"
#include "RandomDataDrive.h"
#include "disk/device/DiskDevice.h"
#include "disk/surface/CommandRunner.h"

namespace {

constexpr std::uint64_t kSectors = 2'097'152; // 1 GiB
constexpr std::uint64_t kDriveBytes = kSectors * 512;
constexpr std::uint32_t kChunk = 1024 * 1024;
constexpr std::size_t kChunks = kDriveBytes / kChunk;
constexpr std::int32_t kPasses = 4; // a run long enough that a busy machine's hiccups stay small in it
constexpr std::uint64_t kRunBytes = kPasses * kDriveBytes;
constexpr const char* kDrive = "\\\\.\\PhysicalDrive0";
constexpr int kRounds = 11;
constexpr int kAloneRuns = 5;

class SeqBench {
public:
    // The passes over the whole raw drive in 1 MiB chunks, no checks, timed; empty when they passed and read
    // every chunk once a pass.
    std::string Run(benchrounds::Timed& timed) {
        MessageList messages, pending;
        std::vector<_ACCESS_STEP> history;
        _RDT_DATA rdt;
        std::uint8_t previous[8] = {}, current[8] = {};
        SCSI_ADDRESS scsi{};
        std::int32_t sharedState = 0, sharedCount = 0, loop = 0;
        std::uint64_t lba = 0;
        double progress = 0.0;
        std::vector<std::uint64_t> offsets;
        offsets.reserve(kPasses * kChunks);
        const auto start = std::chrono::steady_clock::now();
        const std::uint8_t result = CommandRunner::SeqRead(
            &device_, nullptr, nullptr, kDrive, "", "", 0, &messages, &pending, previous, current, 0, 0, 0,
            [&](const std::string&) { offsets.push_back(device_.LbaChannel.Value * 512); }, nullptr, nullptr,
            kChunk / 1024, kPasses, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, &rdt, 0, 0, 0,
            &history, 0, &scsi, 0, "", 11, 0, 0, 0.0, 0, 0, 0, 0, 0, &sharedState, &sharedCount, 1.0, 0, 0, 0,
            0, 0, 0, &lba, &progress, &loop);
        timed.seconds = benchrounds::SecondsSince(start);
        timed.bytes = static_cast<double>(kRunBytes);
        if (result != ResultPass) {
            return "the sequential read passes failed with row " + std::to_string(result);
        }
        const benchspread::Spread spread = benchspread::Measure(offsets, kDriveBytes);
        spreads_.Add(spread, kChunks);
        return benchspread::Shortfall(spread, kPasses * kChunks, kChunks);
    }

    const std::filesystem::path& TmpfsPath() const { return drive_.TmpfsPath(); }
    const benchspread::SpreadLog& Spreads() const { return spreads_; }

private:
    RandomDataDrive drive_{kSectors, kChunk, 19, "seq-read"};
    DiskDevice device_{""};
    benchspread::SpreadLog spreads_;
};

SeqBench* bench = nullptr;
benchrounds::AlternatingRounds rounds("pass", {"fio", "pread"});

bool RunFioJob(benchfio::FioFigures& figures) {
    const std::string job = "--size=" + std::to_string(kDriveBytes >> 20) +
                            "M --io_size=" + std::to_string(kRunBytes >> 20) + "M " +
                            benchfio::CompetitorOptions("read", kChunk / 1024, false);
    return benchfio::RunFio(bench->TmpfsPath(), job, false, figures);
}

bool PreadPass(benchrounds::Timed& timed) {
    static const std::vector<std::uint64_t> offsets = [] {
        std::vector<std::uint64_t> all;
        for (std::int32_t pass = 0; pass < kPasses; ++pass) {
            for (std::uint64_t offset = 0; offset < kDriveBytes; offset += kChunk) {
                all.push_back(offset);
            }
        }
        return all;
    }();
    return benchfio::PreadLoop(bench->TmpfsPath(), kChunk, offsets, timed);
}

// The passes alone, for its own rate and for a profile of where its time goes.
void SequentialReadPass(benchmark::State& state) {
    benchrounds::RunAlone(
        state, [](benchrounds::Timed& t) { return bench->Run(t); }, static_cast<double>(kRunBytes));
}
BENCHMARK(SequentialReadPass)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kAloneRuns);

// A round: the passes, fio, then the pread loop. Without fio the pread loop still runs.
void SequentialReadPassBesideFioAndPread(benchmark::State& state) {
    benchfio::RunReadRounds(
        state, rounds, [](benchrounds::Timed& t) { return bench->Run(t); }, RunFioJob, PreadPass, "pass");
}
BENCHMARK(SequentialReadPassBesideFioAndPread)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kRounds);

void PrintClosing() {
    std::printf("\nclock: %s\n", benchfio::ClockName());
    if (bench != nullptr) {
        bench->Spreads().Print("sequential read passes");
    }
    rounds.Print("sequential read, 4 passes (1 GiB in 1 MiB chunks from the raw drive) beside fio read of a "
                 "tmpfs copy (its own job time) and a pread loop of the same chunks from that copy");
}

} // namespace

int main(int argc, char** argv) {
    return benchfio::RunOnTmpfs(argc, argv, bench, PrintClosing);
}
