// A whole sequential write pass through its runner, end to end: a test file of 1 GiB created on a volume
// whose folder lies on tmpfs, written in 1 MiB transfers, each filled from a generator reseeded from the
// time, written, flushed, read back and compared, the file deleted; on the real clock, beside fio writing
// 1 GiB sequentially in 1 MiB blocks to a file of the same size on the same tmpfs with a crc32c verify
// read after every write. The two run in turn, round after round; every pass must write each transfer
// of its file once, or the benchmark fails.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "AlternatingRounds.h"
#include "FioJob.h"
#include "OffsetSpread.h"
#include "disk/device/DiskDevice.h"
#include "disk/surface/SeqWriteRunnerCall.h"
#include "support/TestMachine.h"

namespace {

constexpr std::int64_t kTestFileKB = 1048576; // 1 GiB
constexpr std::uint32_t kTransferKB = 1024;
constexpr std::uint64_t kTestFileBytes = kTestFileKB * 1024;
constexpr std::size_t kCommands = kTestFileKB / kTransferKB;
constexpr int kRounds = 11;
constexpr int kAloneRuns = 5;

class SeqWriteBench : public benchfio::UntimedMachine {
public:
    // One pass over the whole test file with the word fill, read-back and compare, timed; empty when it
    // passed and wrote every transfer of the file once.
    std::string Run(benchrounds::Timed& timed) {
        test::SeqWriteRunParameters p;
        p.TestFileSizeKB = kTestFileKB;
        p.Test.transferKB = kTransferKB;
        p.Test.recordHistory = 1;
        test::SeqWriteRunReply reply;
        const auto start = std::chrono::steady_clock::now();
        const std::uint8_t result = test::RunSeqWrite(device_, p, reply);
        timed.seconds = benchrounds::SecondsSince(start);
        timed.bytes = static_cast<double>(kTestFileBytes);
        if (result != ResultPass) {
            return "the sequential write pass failed with row " + std::to_string(result);
        }
        std::vector<std::uint64_t> offsets;
        for (const _ACCESS_STEP& step : reply.RandomHistory) {
            offsets.push_back(step.Offset);
        }
        const benchspread::Spread spread = benchspread::Measure(offsets, kTestFileBytes);
        spreads_.Add(spread, kCommands);
        return benchspread::Shortfall(spread, kCommands, kCommands);
    }

    const benchspread::SpreadLog& Spreads() const { return spreads_; }

private:
    DiskDevice device_{""};
    benchspread::SpreadLog spreads_;
};

SeqWriteBench* bench = nullptr;
benchrounds::AlternatingRounds rounds("pass", {"fio", "fio+rm"});

// The pass alone, for its own rate and for a profile of where its time goes.
void SeqWritePass(benchmark::State& state) {
    benchrounds::RunAlone(
        state, [](benchrounds::Timed& t) { return bench->Run(t); }, static_cast<double>(kTestFileBytes));
}
BENCHMARK(SeqWritePass)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kAloneRuns);

// A round: the pass, then fio on a fresh file of the test file's size beside it on the same tmpfs.
void SeqWritePassBesideFio(benchmark::State& state) {
    benchfio::RunWriteRounds(
        state, rounds, [](benchrounds::Timed& t) { return bench->Run(t); }, "write", kTestFileKB / 1024,
        kTransferKB, "pass");
}
BENCHMARK(SeqWritePassBesideFio)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kRounds);

void PrintClosing() {
    std::printf("\nvolume folder on tmpfs: %s; clock: %s\n",
                bench != nullptr && benchfio::OnTmpfs(bench->Volume()) ? "yes" : "no", benchfio::ClockName());
    if (bench != nullptr) {
        bench->Spreads().Print("sequential write pass");
    }
    rounds.Print("sequential write pass (fill, write, flush, read-back, compare) beside fio write + crc32c "
                 "verify (fio: its own job time; fio+rm: and the removal of its file)");
}

} // namespace

int main(int argc, char** argv) {
    return benchfio::RunOnTmpfs(argc, argv, bench, PrintClosing);
}
