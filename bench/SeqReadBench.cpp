// A whole sequential read pass of a 1 GiB drive in 1 MiB chunks, through the runner and the sequential read
// test, on a drive with no modelled time and random data in every sector, beside a pread loop of the same
// chunks from a copy of the data in a tmpfs file, in the same run. The closing line gives both rates and
// their ratio.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "RandomDataDrive.h"
#include "disk/device/DiskDevice.h"
#include "disk/surface/CommandRunner.h"
#include "support/TempFolder.h"
#include "support/TestMachine.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kSectors = 2'097'152; // 1 GiB
constexpr std::uint64_t kDriveBytes = kSectors * 512;
constexpr std::uint32_t kChunk = 1024 * 1024;
constexpr const char* kDrive = "\\\\.\\PhysicalDrive0";
constexpr double kMiB = 1024.0 * 1024.0;

double seqRate = 0.0; // MiB/s of the latest run of each
double preadRate = 0.0;

class SeqBench {
public:
    // One pass over the whole raw drive in 1 MiB chunks, no checks.
    std::uint8_t RunPass() {
        MessageList messages, pending;
        std::vector<_ACCESS_STEP> history;
        _RDT_DATA rdt;
        std::uint8_t previous[8] = {}, current[8] = {};
        SCSI_ADDRESS scsi{};
        std::int32_t sharedState = 0, sharedCount = 0, loop = 0;
        std::uint64_t lba = 0;
        double progress = 0.0;
        return CommandRunner::SeqRead(&device_, nullptr, nullptr, kDrive, "", "", 0, &messages, &pending,
                                      previous, current, 0, 0, 0, nullptr, nullptr, nullptr, kChunk / 1024, 1,
                                      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, &rdt, 0, 0, 0,
                                      &history, 0, &scsi, 0, "", 11, 0, 0, 0.0, 0, 0, 0, 0, 0, &sharedState,
                                      &sharedCount, 1.0, 0, 0, 0, 0, 0, 0, &lba, &progress, &loop);
    }

    const fs::path& TmpfsPath() const { return drive_.TmpfsPath(); }

private:
    RandomDataDrive drive_{kSectors, kChunk, 19, "seq-bench"};
    DiskDevice device_{""};
};

SeqBench* bench = nullptr;

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Record(benchmark::State& state, double seconds) {
    const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(kDriveBytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    return seconds > 0.0 ? bytes / kMiB / seconds : 0.0;
}

void SequentialReadPass(benchmark::State& state) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (bench->RunPass() != 1) {
            state.SkipWithError("the sequential read pass failed");
            return;
        }
    }
    seqRate = Record(state, Seconds(start));
}
BENCHMARK(SequentialReadPass)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void PreadLoop(benchmark::State& state) {
    const int file = ::open(bench->TmpfsPath().c_str(), O_RDONLY);
    std::vector<std::uint8_t> buffer(kChunk);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (std::uint64_t offset = 0; offset < kDriveBytes; offset += kChunk) {
            if (::pread(file, buffer.data(), kChunk, static_cast<off_t>(offset)) != kChunk) {
                state.SkipWithError("pread failed");
                break;
            }
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    preadRate = Record(state, Seconds(start));
    ::close(file);
}
BENCHMARK(PreadLoop)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

int main(int argc, char** argv) {
    const auto processFolder = test::BeginTestProcess();
    benchmark::Initialize(&argc, argv);
    {
        SeqBench seq;
        bench = &seq;
        benchmark::RunSpecifiedBenchmarks();
        bench = nullptr;
    }
    benchmark::Shutdown();
    if (seqRate > 0.0 && preadRate > 0.0) {
        std::printf("\nsequential read pass %.0f MiB/s, pread from tmpfs %.0f MiB/s, ratio %.2f\n", seqRate,
                    preadRate, seqRate / preadRate);
    }
    return 0;
}
