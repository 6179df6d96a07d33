// The diagnostic scan's read half through its runner on a drive with no modelled time, beside the same reads
// as a plain loop: through the layer (what the test's read step costs by itself) and as pread from a tmpfs
// file (what the host's file system costs). All three read the same offsets of the same data in the same
// run; the closing lines give the test's own work per command as a share of the read. Each runs for some
// seconds: on a shared machine shorter runs scatter by more than the share they measure.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <vector>

#include "RandomDataDrive.h"
#include "disk/device/DiskDevice.h"
#include "disk/surface/CommandRunner.h"
#include "disk/surface/ReadPlan.h"
#include "platform/win32.h"
#include "support/TempFolder.h"
#include "support/TestMachine.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kSectors = 262144; // a 128 MiB drive, every sector written
constexpr std::uint32_t kTransfer = 512 * 1024;
constexpr std::uint32_t kRound = 300; // reads per round of the scan
constexpr const char* kDrive = "\\\\.\\PhysicalDrive0";

// Seconds per read of each benchmark's latest run (real time and CPU).
struct ReadCost {
    double realSeconds = 0.0;
    double cpuSeconds = 0.0;
};
ReadCost scanCost, layerCost, preadCost;

// One machine for the whole program: its drive holds random data in every sector, and the generator state
// of the runner's device is kept so the plain loops read the offsets the scan reads.
class ScanBench {
public:
    // One round of the scan's read half: the raw drive, 300 reads of 512 KiB at random slots, no checks.
    // The offsets it reads are added to offsets.
    std::uint8_t RunRound(std::vector<std::uint64_t>* offsets) {
        const auto state = device_.RandomState;
        MessageList messages, pending;
        std::vector<_ACCESS_STEP> history;
        _RDT_DATA rdt;
        std::uint8_t previous[8] = {}, current[8] = {};
        SCSI_ADDRESS scsi{};
        std::int32_t sharedState = 0, sharedCount = 0, loop = 0;
        std::uint64_t lba = 0;
        double progress = 0.0;
        const std::uint8_t result = CommandRunner::RadnomRead(
            &device_, nullptr, nullptr, kDrive, "", "", 0, &messages, &pending, previous, current, 0, 0, 0,
            nullptr, nullptr, nullptr, 512, 1, 0, kRound, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
            0, &rdt, 0, &history, 0, &scsi, 0, "", 11, 0, 0, 0.0, 0, 0, 0, 0, 0, &sharedState, &sharedCount,
            1.0, 0, 0, 0, 0, 0, 0, &lba, &progress, &loop);
        if (offsets != nullptr) {
            AppendOffsets(state, *offsets);
        }
        return result;
    }

    const fs::path& TmpfsPath() const { return drive_.TmpfsPath(); }

private:
    // The slots the runner drew from the given generator state, as the random read test draws them.
    void AppendOffsets(decltype(DiskDevice::RandomState) state, std::vector<std::uint64_t>& offsets) {
        _SLOT_REQUEST request;
        request.DiskBytes = kSectors * 512;
        request.TransferKB = kTransfer / 1024;
        _SLOT_PLAN plan;
        std::string refusal;
        ReadPlan::PlanSlots(request, plan, refusal);
        DiskDevice generator("");
        generator.RandomState = state;
        for (std::uint32_t i = 0; i < kRound; ++i) {
            const std::uint32_t high = ReadPlan::SlotDraws(plan) == 2 ? generator.XorShift128() : 0;
            const std::uint64_t slot = ReadPlan::Slot(plan, high, generator.XorShift128());
            offsets.push_back(ReadPlan::SlotCommand(plan, slot, kTransfer).Offset);
        }
    }

    RandomDataDrive drive_{kSectors, kTransfer, 14, "bench"};
    DiskDevice device_{""};
};

ScanBench* bench = nullptr;
std::vector<std::uint64_t> offsets; // the offsets of the first round of the scan

void Record(benchmark::State& state, std::clock_t cpuStart, double realSeconds, ReadCost& cost) {
    const double reads = static_cast<double>(state.iterations()) * kRound;
    cost.cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC / reads;
    cost.realSeconds = realSeconds / reads;
    state.SetItemsProcessed(static_cast<std::int64_t>(reads));
    state.SetBytesProcessed(static_cast<std::int64_t>(reads) * kTransfer);
    state.counters["cpu_us_per_read"] = cost.cpuSeconds * 1e6;
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The same reads as LayerReadLoop, one round.
bool LayerRound(HANDLE drive, std::vector<std::uint8_t>& buffer) {
    for (const std::uint64_t offset : offsets) {
        LARGE_INTEGER distance{};
        distance.QuadPart = static_cast<LONGLONG>(offset);
        DWORD done = 0;
        if (!SetFilePointerEx(drive, distance, nullptr, FILE_BEGIN) ||
            !ReadFile(drive, buffer.data(), kTransfer, &done, nullptr) || done != kTransfer) {
            return false;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    return true;
}

// The scan's read half: rounds of 300 reads through the runner and the random read test.
void ScanReadHalf(benchmark::State& state) {
    const std::clock_t cpu = std::clock();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (bench->RunRound(nullptr) != 1) {
            state.SkipWithError("the scan's read half failed");
            return;
        }
    }
    Record(state, cpu, Seconds(start), scanCost);
}
BENCHMARK(ScanReadHalf)->Unit(benchmark::kMillisecond)->MinTime(4.0);

// The reads alone, as the test's read step makes them: seek and ReadFile on the raw drive.
void LayerReadLoop(benchmark::State& state) {
    HANDLE drive = CreateFileA(kDrive, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    std::vector<std::uint8_t> buffer(kTransfer);
    const std::clock_t cpu = std::clock();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!LayerRound(drive, buffer)) {
            state.SkipWithError("a read of the layer failed");
            break;
        }
    }
    Record(state, cpu, Seconds(start), layerCost);
    CloseHandle(drive);
}
BENCHMARK(LayerReadLoop)->Unit(benchmark::kMillisecond)->MinTime(4.0);

// The same offsets of the same data with pread from a file in tmpfs.
void PreadLoop(benchmark::State& state) {
    const int file = ::open(bench->TmpfsPath().c_str(), O_RDONLY);
    std::vector<std::uint8_t> buffer(kTransfer);
    const std::clock_t cpu = std::clock();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (const std::uint64_t offset : offsets) {
            if (::pread(file, buffer.data(), kTransfer, static_cast<off_t>(offset)) != kTransfer) {
                state.SkipWithError("pread failed");
                break;
            }
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    Record(state, cpu, Seconds(start), preadCost);
    ::close(file);
}
BENCHMARK(PreadLoop)->Unit(benchmark::kMillisecond)->MinTime(4.0);

// A round of the scan and a round of bare layer reads in turn, each timed on the thread's CPU clock, so that
// a change of the machine's load falls on both alike; the share is the scan's extra CPU over the bare reads.
double ownWorkShare = -1.0;
void ScanBesideLayerReads(benchmark::State& state) {
    HANDLE drive = CreateFileA(kDrive, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    std::vector<std::uint8_t> buffer(kTransfer);
    double scan = 0.0, layer = 0.0;
    for (auto _ : state) {
        const double t0 = ThreadCpuSeconds();
        if (bench->RunRound(nullptr) != 1) {
            state.SkipWithError("the scan's read half failed");
            break;
        }
        const double t1 = ThreadCpuSeconds();
        if (!LayerRound(drive, buffer)) {
            state.SkipWithError("a read of the layer failed");
            break;
        }
        scan += t1 - t0;
        layer += ThreadCpuSeconds() - t1;
    }
    CloseHandle(drive);
    if (layer > 0.0) {
        ownWorkShare = (scan - layer) / layer;
        state.counters["own_work_percent"] = ownWorkShare * 100.0;
    }
}
BENCHMARK(ScanBesideLayerReads)->Unit(benchmark::kMillisecond)->MinTime(4.0);

void PrintRatios() {
    if (scanCost.realSeconds == 0.0 || layerCost.realSeconds == 0.0 || preadCost.realSeconds == 0.0) {
        return;
    }
    std::printf("\nper read (CPU): scan %.1f us, layer read %.1f us, pread %.1f us\n",
                scanCost.cpuSeconds * 1e6, layerCost.cpuSeconds * 1e6, preadCost.cpuSeconds * 1e6);
    if (ownWorkShare >= -0.5) {
        std::printf(
            "the test's own work per command / the layer's read (rounds in turn): %.2f%% (target below "
            "5%%)\n",
            ownWorkShare * 100.0);
    }
    std::printf("scan read / pread from tmpfs: %.2f\n", scanCost.realSeconds / preadCost.realSeconds);
}

} // namespace

int main(int argc, char** argv) {
    const auto processFolder = test::BeginTestProcess();
    benchmark::Initialize(&argc, argv);
    {
        ScanBench scan;
        bench = &scan;
        scan.RunRound(&offsets); // the offsets of one round, and a warm device
        benchmark::RunSpecifiedBenchmarks();
        bench = nullptr;
    }
    benchmark::Shutdown();
    PrintRatios();
    return 0;
}
