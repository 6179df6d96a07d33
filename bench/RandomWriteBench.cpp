// The diagnostic scan's write half through its runner, end to end (test file created, 1,024 commands of
// 512 KiB each filled, written, flushed, read back and compared, file deleted), on a machine whose volume
// folder lies on tmpfs, beside fio writing the same amount at random 512 KiB offsets of a file of the same
// size on the same tmpfs with a crc32c verify read after every write. Both run in turn in the same process
// run; the closing lines give MiB/s, CPU per command and the scan's rate as a multiple of fio's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "FioJob.h"
#include "disk/device/DiskDevice.h"
#include "disk/surface/CommandRunner.h"
#include "support/TestMachine.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kTestFileKB = 524288; // the scan's Test.tmp
constexpr std::uint32_t kTransferKB = 512;
constexpr std::uint32_t kDataLimitMB = 512;
constexpr double kMiB = 1048576.0;
constexpr double kCommands = kDataLimitMB * 1024.0 / kTransferKB;

// MiB/s and CPU seconds per command of each benchmark's latest run.
struct WriteCost {
    double mibPerSecond = 0.0;
    double cpuSecondsPerCommand = 0.0;
};
WriteCost scanCost, fioCost;

// One machine for the whole program, its volume folders inside the test folder.
class ScanBench : public benchfio::UntimedMachine {
public:
    // The scan's write half as the toolbox's worker thread asks for it.
    std::uint8_t RunWriteHalf() {
        MessageList messages, pending;
        std::vector<_ACCESS_STEP> history;
        _RDT_DATA rdt;
        std::uint8_t previous[8] = {}, current[8] = {};
        SCSI_ADDRESS scsi{};
        std::int32_t sharedState = 0, sharedCount = 0, loop = 0;
        std::uint64_t lba = 0;
        double progress = 0.0;
        return CommandRunner::RandomWrite(
            &device_, nullptr, nullptr, "\\\\.\\PhysicalDrive0", "", "Test.tmp", kTestFileKB, &messages,
            &pending, previous, current, 0, 0, 0, nullptr, nullptr, nullptr, kTransferKB, 1, 0, 300, 0, 0, 0,
            kDataLimitMB, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, &rdt, 0, &history, 0,
            &scsi, 0, "", 11, 0, 0, 0.0, 0, 0, 0, 0, 0, 0, 0, 0, &sharedState, &sharedCount, 0, 0, 0, 0, 0, 0,
            0, &lba, &progress, &loop);
    }

private:
    DiskDevice device_{""};
};

ScanBench* bench = nullptr;

double CpuSeconds(std::clock_t start) {
    return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

void ScanWriteHalf(benchmark::State& state) {
    const std::clock_t cpu = std::clock();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (bench->RunWriteHalf() != ResultPass) {
            state.SkipWithError("the scan's write half failed");
            return;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double runs = static_cast<double>(state.iterations());
    scanCost.mibPerSecond = runs * kDataLimitMB / seconds;
    scanCost.cpuSecondsPerCommand = CpuSeconds(cpu) / (runs * kCommands);
    state.SetBytesProcessed(static_cast<std::int64_t>(runs * kDataLimitMB * kMiB));
    state.counters["MiB_per_s"] = scanCost.mibPerSecond;
    state.counters["cpu_us_per_cmd"] = scanCost.cpuSecondsPerCommand * 1e6;
}
BENCHMARK(ScanWriteHalf)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// One fio job of the same size on the same tmpfs.
const std::string kFioJob = "--size=" + std::to_string(kDataLimitMB) +
                            "M --rw=randwrite --bs=" + std::to_string(kTransferKB) +
                            "k --ioengine=psync --verify=crc32c --verify_interval=512 --verify_backlog=1";

void FioRandomWrite(benchmark::State& state) {
    const benchfio::FioFigures total = benchfio::TimeFioJobs(state, kFioJob);
    if (total.seconds > 0.0) {
        fioCost.mibPerSecond = total.writeBytes / kMiB / total.seconds;
        fioCost.cpuSecondsPerCommand = total.cpuSeconds / (total.writeBytes / (kTransferKB * 1024.0));
        state.counters["MiB_per_s"] = fioCost.mibPerSecond;
        state.counters["cpu_us_per_cmd"] = fioCost.cpuSecondsPerCommand * 1e6;
    }
}
BENCHMARK(FioRandomWrite)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);

void PrintRatio() {
    std::printf("\nvolume folder on tmpfs: %s\n",
                bench != nullptr && benchfio::OnTmpfs(bench->Volume()) ? "yes" : "no");
    if (scanCost.mibPerSecond == 0.0 || fioCost.mibPerSecond == 0.0) {
        return;
    }
    std::printf(
        "scan write half: %.0f MiB/s, %.1f us CPU per command (fill, write, flush, read-back, compare)\n",
        scanCost.mibPerSecond, scanCost.cpuSecondsPerCommand * 1e6);
    std::printf("fio randwrite + crc32c verify: %.0f MiB/s, %.1f us CPU per command\n", fioCost.mibPerSecond,
                fioCost.cpuSecondsPerCommand * 1e6);
    std::printf("scan / fio: %.2fx (target at least 1.5x)\n", scanCost.mibPerSecond / fioCost.mibPerSecond);
}

} // namespace

int main(int argc, char** argv) {
    return benchfio::RunOnTmpfs(argc, argv, bench, PrintRatio);
}
