// The diagnostic scan's read half as a user's toolbox runs it (its parameter block: the raw drive, rounds
// of 300 reads of 512 KiB at random sectors, no checks), bounded by count instead of its 60 seconds: 30
// rounds, 9,000 reads of 4.5 GiB. It runs on the real clock, on a 1 GiB drive with no modelled time and
// random data in every sector; beside it, in turn round after round, fio reading as many blocks at random
// sectors of a copy of the data in a tmpfs file, and a pread loop of the very offsets the scan read from
// that copy. Every run of the scan must place its reads as a user's run does, or the benchmark fails.
// Last, the test's own work per command beside bare reads of the same offsets through the layer.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "AlternatingRounds.h"
#include "FioJob.h"
#include "OffsetSpread.h"
#include "RandomDataDrive.h"
#include "ScanHalves.h"
#include "platform/win32.h"

namespace {

constexpr std::uint64_t kSectors = 2'097'152; // a 1 GiB drive, every sector written
constexpr std::uint64_t kDriveBytes = kSectors * 512;
constexpr std::uint32_t kTransfer = 512 * 1024;
constexpr std::int32_t kRoundsPerRun = 30;
constexpr int kRounds = 11;
constexpr int kAloneRuns = 5;
constexpr const char* kDrive = "\\\\.\\PhysicalDrive0";

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

class ReadHalfBench {
public:
    ReadHalfBench() {
        params_.TimeLimit = 0;
        params_.LoopCount = kRoundsPerRun;
        discovered_ = benchscan::DiscoverDrive(0, drive_);
    }

    std::size_t Commands() const {
        return static_cast<std::size_t>(params_.CommandCount) * static_cast<std::size_t>(params_.LoopCount);
    }
    const std::filesystem::path& TmpfsPath() const { return data_.TmpfsPath(); }

    // One read half, timed; the offsets it read are in Offsets(). Empty when it passed and placed its reads
    // as a user's run does.
    std::string Run(benchrounds::Timed& timed) {
        if (!discovered_) {
            return "the drive discovery did not find PhysicalDrive0";
        }
        ResetReply(reply_);
        offsets_.clear();
        offsets_.reserve(Commands());
        const auto start = std::chrono::steady_clock::now();
        const std::uint8_t result =
            CallRandomRead(&device_, drive_, params_, reply_, [this](const std::string&) {
                offsets_.push_back(device_.LbaChannel.Value * 512);
            });
        timed.seconds = benchrounds::SecondsSince(start);
        timed.bytes = static_cast<double>(offsets_.size()) * kTransfer;
        if (result != ResultPass) {
            return "the scan's read half failed with row " + std::to_string(result);
        }
        const benchspread::Spread spread = benchspread::Measure(offsets_, kDriveBytes);
        spreads_.Add(spread, Commands());
        return benchspread::Shortfall(spread, Commands(), Commands());
    }

    const std::vector<std::uint64_t>& Offsets() const { return offsets_; }
    const benchspread::SpreadLog& Spreads() const { return spreads_; }

private:
    RandomDataDrive data_{kSectors, kTransfer, 14, "random-read"};
    benchscan::FormLocks locks_;
    PARAM_LIST params_ = ReadScanParams(&locks_.Dump, &locks_.SharedState);
    REPLY_LIST reply_;
    _HARD_DRIVE drive_;
    bool discovered_ = false;
    DiskDevice device_{""};
    std::vector<std::uint64_t> offsets_;
    benchspread::SpreadLog spreads_;
};

ReadHalfBench* bench = nullptr;
benchrounds::AlternatingRounds rounds("scan", {"fio", "pread"});

// fio reading as many blocks as the scan at random sectors of the tmpfs copy.
bool RunFioJob(benchfio::FioFigures& figures) {
    const std::string job = "--size=" + std::to_string(kDriveBytes >> 20) +
                            "M --io_size=" + std::to_string(bench->Commands() * (kTransfer / 1024)) + "k " +
                            benchfio::CompetitorOptions("randread", kTransfer / 1024, false);
    return benchfio::RunFio(bench->TmpfsPath(), job, false, figures);
}

// The scan's offsets, read with pread from the tmpfs copy.
bool PreadOffsets(benchrounds::Timed& timed) {
    return benchfio::PreadLoop(bench->TmpfsPath(), kTransfer, bench->Offsets(), timed);
}

// The scan's offsets through the layer, as the test's read step makes them: seek and ReadFile.
bool LayerReads(HANDLE drive, std::vector<std::uint8_t>& buffer) {
    for (const std::uint64_t offset : bench->Offsets()) {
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

// The read half alone, for its own rate and for a profile of where its time goes.
void ScanReadHalf(benchmark::State& state) {
    benchrounds::RunAlone(
        state, [](benchrounds::Timed& t) { return bench->Run(t); },
        static_cast<double>(bench->Commands() * kTransfer));
}
BENCHMARK(ScanReadHalf)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kAloneRuns);

// A round: the read half, fio, then the pread loop. Without fio the pread loop still runs.
void ScanReadHalfBesideFioAndPread(benchmark::State& state) {
    benchfio::RunReadRounds(
        state, rounds, [](benchrounds::Timed& t) { return bench->Run(t); }, RunFioJob, PreadOffsets, "scan");
}
BENCHMARK(ScanReadHalfBesideFioAndPread)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kRounds);

// The read half and bare layer reads of the offsets it read, in turn, each timed on the thread's CPU
// clock; the share is the scan's extra CPU over the bare reads.
double ownWorkShare = -1.0;
void ScanBesideLayerReads(benchmark::State& state) {
    HANDLE drive = CreateFileA(kDrive, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    std::vector<std::uint8_t> buffer(kTransfer);
    double scan = 0.0, layer = 0.0;
    for (auto _ : state) {
        benchrounds::Timed ignored;
        const double t0 = ThreadCpuSeconds();
        if (const std::string why = bench->Run(ignored); !why.empty()) {
            state.SkipWithError(why.c_str());
            break;
        }
        const double t1 = ThreadCpuSeconds();
        if (!LayerReads(drive, buffer)) {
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
BENCHMARK(ScanBesideLayerReads)->Unit(benchmark::kMillisecond)->Iterations(kRounds);

void PrintClosing() {
    std::printf("\nclock: %s\n", benchfio::ClockName());
    if (bench != nullptr) {
        bench->Spreads().Print("scan read half");
    }
    rounds.Print("scan read half (9,000 random reads of 512 KiB from the raw drive) beside fio randread of "
                 "a tmpfs copy (its own job time) and a pread loop of the same offsets from that copy");
    if (ownWorkShare >= -0.5) {
        std::printf("the test's own work per command / the layer's read (CPU, in turn): %.2f%% (target below "
                    "5%%)\n",
                    ownWorkShare * 100.0);
    }
}

} // namespace

int main(int argc, char** argv) {
    return benchfio::RunOnTmpfs(argc, argv, bench, PrintClosing);
}
