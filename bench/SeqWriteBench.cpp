// A whole sequential write pass through its runner, end to end: a test file of 1 GiB created on a volume
// whose folder lies on tmpfs, written in 1 MiB transfers, each filled, written, flushed, read back and
// compared, the file deleted; beside fio writing 1 GiB sequentially in 1 MiB blocks to a file of the
// same tmpfs with a crc32c verify read after every write, in turn in the same process run. The closing
// lines give both rates and the ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "FioJob.h"
#include "disk/device/DiskDevice.h"
#include "disk/surface/SeqWriteRunnerCall.h"
#include "support/TestMachine.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kTestFileKB = 1048576; // 1 GiB
constexpr std::uint32_t kTransferKB = 1024;
constexpr double kPassMiB = kTestFileKB / 1024.0;
constexpr double kMiB = 1048576.0;

const std::string kFioJob = "--size=" + std::to_string(kTestFileKB / 1024) +
                            "M --rw=write --bs=" + std::to_string(kTransferKB) +
                            "k --ioengine=psync --verify=crc32c --verify_interval=512 --verify_backlog=1";

double passRate = 0.0; // MiB/s of the latest run of each
double fioRate = 0.0;

class SeqWriteBench : public benchfio::UntimedMachine {
public:
    // One pass over the whole test file with the word fill, read-back and compare.
    std::uint8_t RunPass() {
        test::SeqWriteRunParameters p;
        p.TestFileSizeKB = kTestFileKB;
        p.Test.transferKB = kTransferKB;
        p.Test.recordHistory = 0;
        test::SeqWriteRunReply reply;
        return test::RunSeqWrite(device_, p, reply);
    }

private:
    DiskDevice device_{""};
};

SeqWriteBench* bench = nullptr;

void SeqWritePass(benchmark::State& state) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (bench->RunPass() != ResultPass) {
            state.SkipWithError("the sequential write pass failed");
            return;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double runs = static_cast<double>(state.iterations());
    passRate = runs * kPassMiB / seconds;
    state.SetBytesProcessed(static_cast<std::int64_t>(runs * kPassMiB * kMiB));
    state.counters["MiB_per_s"] = passRate;
}
BENCHMARK(SeqWritePass)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void FioSeqWrite(benchmark::State& state) {
    const benchfio::FioFigures total = benchfio::TimeFioJobs(state, kFioJob);
    if (total.seconds > 0.0) {
        fioRate = total.writeBytes / kMiB / total.seconds;
        state.counters["MiB_per_s"] = fioRate;
    }
}
BENCHMARK(FioSeqWrite)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);

void PrintRatio() {
    std::printf("\nvolume folder on tmpfs: %s\n",
                bench != nullptr && benchfio::OnTmpfs(bench->Volume()) ? "yes" : "no");
    if (passRate == 0.0 || fioRate == 0.0) {
        return;
    }
    std::printf("sequential write pass (fill, write, flush, read-back, compare): %.0f MiB/s\n", passRate);
    std::printf("fio write + crc32c verify: %.0f MiB/s\n", fioRate);
    std::printf("pass / fio: %.2fx\n", passRate / fioRate);
}

} // namespace

int main(int argc, char** argv) {
    return benchfio::RunOnTmpfs(argc, argv, bench, PrintRatio);
}
