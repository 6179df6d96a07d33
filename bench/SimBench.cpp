// Speed and memory figures of the simulated machine under a long surface test: the medium's writes and
// reads (in memory and in a host file), its memory, media faults, free space of volumes with many
// files and disk discovery on machines with many disks. Where a target is a ratio, both sides run in
// the same iteration and the ratio is a counter, so the machine's load cancels out.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "disk/discovery/DiskEnumerator.h"
#include "platform/win32.h"
#include "sim/Medium.h"
#include "support/TempFolder.h"
#include "support/TestMachine.h"

namespace {

constexpr std::size_t kTransfer = 512 * 1024;
constexpr std::uint64_t kTransferSectors = kTransfer / sim::kSectorSize;
constexpr std::uint64_t kLargeDisk = std::uint64_t{1} << 33; // 4 TiB
using Clock = std::chrono::steady_clock;

std::vector<std::uint8_t> RandomBytes(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t x = seed | 1;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return bytes;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

template <typename Action>
double Timed(Action action) {
    const auto start = Clock::now();
    action();
    return Seconds(Clock::now() - start);
}

std::int64_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::int64_t size = 0;
    std::int64_t resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

// Transfers 7 apart: scattered, never touching each other.
std::uint64_t ScatteredLba(std::int64_t i) {
    return static_cast<std::uint64_t>(i) * 7 * kTransferSectors;
}

// A host file of its own, for the side-by-side host transfers.
class HostFile {
public:
    HostFile(const std::filesystem::path& path, std::size_t bytes) : path_(path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const auto data = RandomBytes(bytes, 7);
        ok_ = fd_ >= 0 && ::pwrite(fd_, data.data(), data.size(), 0) == static_cast<ssize_t>(data.size());
    }
    ~HostFile() {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    HostFile(const HostFile&) = delete;
    HostFile& operator=(const HostFile&) = delete;
    bool Ok() const { return ok_; }
    int Fd() const { return fd_; }

private:
    std::filesystem::path path_;
    int fd_ = -1;
    bool ok_ = false;
};

// ---------------------------------------------------------------------------------------------
// The medium
// ---------------------------------------------------------------------------------------------

// Each iteration writes one block never written before and overwrites one of 128 written before (64 MiB,
// more than the caches keep, as a surface test's overwrites).
void MediumFirstWriteBesideOverwrite(benchmark::State& state) {
    constexpr std::int64_t kWritten = 128;
    sim::Medium medium(kLargeDisk);
    const auto data = RandomBytes(kTransfer, 1);
    const auto overwritten = [](std::int64_t i) {
        return kLargeDisk - (1 + i % kWritten) * kTransferSectors;
    };
    for (std::int64_t i = 0; i < kWritten; ++i) {
        medium.Write(overwritten(i), data);
    }
    double first = 0;
    double over = 0;
    std::int64_t i = 0;
    for (auto _ : state) {
        first += Timed([&] { medium.Write(ScatteredLba(i), data); });
        over += Timed([&] { medium.Write(overwritten(i), data); });
        ++i;
    }
    state.counters["first_us"] = first * 1e6 / static_cast<double>(i);
    state.counters["overwrite_us"] = over * 1e6 / static_cast<double>(i);
    state.counters["first_per_overwrite"] = first / over;
}
BENCHMARK(MediumFirstWriteBesideOverwrite)->Iterations(2048)->Unit(benchmark::kMicrosecond);

// Scattered blocks written: what the medium holds per byte written (in memory: the pages of its file),
// and what the process itself holds besides.
void MediumMemoryHeld(benchmark::State& state, bool fileBacked) {
    const auto data = RandomBytes(kTransfer, 2);
    const std::int64_t blocks = state.range(0);
    test::TempFolder folder("simbench");
    for (auto _ : state) {
        const std::int64_t before = ResidentBytes();
        sim::Medium medium(kLargeDisk);
        if (fileBacked) {
            medium.BackWithFile(folder.Path() / "disk.sectors");
        }
        for (std::int64_t i = 0; i < blocks; ++i) {
            medium.Write(ScatteredLba(i), data);
        }
        const auto written = static_cast<double>(blocks) * kTransfer;
        state.counters["written_MiB"] = written / (1 << 20);
        state.counters[fileBacked ? "file_per_written" : "held_per_written"] =
            static_cast<double>(medium.HeldBytes()) / written;
        state.counters["process_KiB"] = static_cast<double>(ResidentBytes() - before) / 1024;
    }
}
BENCHMARK_CAPTURE(MediumMemoryHeld, InMemory, false)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MediumMemoryHeld, FileBacked, true)
    ->Arg(250)
    ->Arg(2000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Reads of written data beside a pread of as many bytes from a tmpfs file.
void ReadBesidePread(benchmark::State& state, bool fileBacked) {
    constexpr std::int64_t kBlocks = 64;
    test::TempFolder folder("simbench");
    sim::Medium medium(kLargeDisk);
    if (fileBacked) {
        medium.BackWithFile(folder.Path() / "disk.sectors");
    }
    const auto data = RandomBytes(kTransfer, 4);
    for (std::int64_t i = 0; i < kBlocks; ++i) {
        medium.Write(ScatteredLba(i), data);
    }
    HostFile tmpfs("/dev/shm/simbench-" + std::to_string(::getpid()), kBlocks * kTransfer);
    if (!tmpfs.Ok()) {
        state.SkipWithError("no tmpfs file");
        return;
    }
    std::vector<std::uint8_t> buffer(kTransfer);
    double read = 0;
    double pread = 0;
    std::int64_t i = 0;
    for (auto _ : state) {
        const std::int64_t block = (i++ * 5) % kBlocks;
        read += Timed([&] { medium.Read(ScatteredLba(block), buffer); });
        benchmark::DoNotOptimize(buffer.data());
        pread += Timed([&] {
            benchmark::DoNotOptimize(::pread(tmpfs.Fd(), buffer.data(), kTransfer, block * kTransfer));
        });
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["read_us"] = read * 1e6 / static_cast<double>(i);
    state.counters["pread_us"] = pread * 1e6 / static_cast<double>(i);
    state.counters["read_per_pread"] = read / pread;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kTransfer);
}
BENCHMARK_CAPTURE(ReadBesidePread, InMemory, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ReadBesidePread, FileBacked, true)->Unit(benchmark::kMicrosecond);

// 512 KiB reads of written data with `ranges` unreadable and corrupt ranges elsewhere on the medium,
// beside the same reads on a medium without faults.
void ReadWithFaultRanges(benchmark::State& state) {
    const std::int64_t ranges = state.range(0);
    sim::Medium faulty(kLargeDisk);
    sim::Medium clean(kLargeDisk);
    const auto data = RandomBytes(kTransfer, 5);
    faulty.Write(0, data);
    clean.Write(0, data);
    for (std::int64_t r = 0; r < ranges; ++r) {
        const std::uint64_t at = kTransferSectors + static_cast<std::uint64_t>(r) * 1000;
        faulty.AddUnreadable({at, 3});
        faulty.AddSilentCorruption({at + 500, 2});
    }
    std::vector<std::uint8_t> buffer(kTransfer);
    double withRanges = 0;
    double without = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        withRanges += Timed([&] { faulty.Read(0, buffer); });
        without += Timed([&] { clean.Read(0, buffer); });
        benchmark::DoNotOptimize(buffer.data());
        ++n;
    }
    state.counters["read_us"] = withRanges * 1e6 / static_cast<double>(n);
    state.counters["per_read_without_ranges"] = withRanges / without;
}
BENCHMARK(ReadWithFaultRanges)->Arg(0)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------------------------
// Volumes and discovery
// ---------------------------------------------------------------------------------------------
class MachineScope {
public:
    MachineScope() { test::BeginTestMachine("simbench"); }
    ~MachineScope() { test::EndTestMachine(); }
};

HANDLE CreateVolumeFile(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
}

// Appends of 512 KiB to a file on C: with `files` other files on the volume, beside appends of 512 KiB
// to a host file with pwrite. The files start over every 64 appends (not timed).
void AppendBesideHostWrite(benchmark::State& state) {
    MachineScope machine;
    const std::int64_t files = state.range(0);
    const std::vector<std::uint8_t> one(1, 1);
    DWORD done = 0;
    if (!CreateDirectoryA("C:\\Many", nullptr)) {
        state.SkipWithError("no folder");
        return;
    }
    for (std::int64_t f = 0; f < files; ++f) {
        HANDLE h = CreateVolumeFile("C:\\Many\\F" + std::to_string(f) + ".bin");
        WriteFile(h, one.data(), 1, &done, nullptr);
        CloseHandle(h);
    }
    HANDLE file = CreateVolumeFile("C:\\Append.bin");
    HostFile host(test::StateFolder() / "host-append.bin", 0);
    const auto data = RandomBytes(kTransfer, 6);
    double append = 0;
    double plain = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        if (n % 64 == 0) {
            state.PauseTiming();
            SetFilePointer(file, 0, nullptr, FILE_BEGIN);
            SetEndOfFile(file);
            ::ftruncate(host.Fd(), 0);
            state.ResumeTiming();
        }
        bool ok = true;
        append += Timed([&] { ok = WriteFile(file, data.data(), kTransfer, &done, nullptr) != FALSE; });
        plain += Timed([&] {
            benchmark::DoNotOptimize(::pwrite(host.Fd(), data.data(), kTransfer, (n % 64) * kTransfer));
        });
        if (!ok) {
            state.SkipWithError("append failed");
            break;
        }
        ++n;
    }
    CloseHandle(file);
    state.counters["append_us"] = append * 1e6 / static_cast<double>(n);
    state.counters["per_host_write"] = append / plain;
}
BENCHMARK(AppendBesideHostWrite)->Arg(0)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A whole scan of a machine with `disks` disks: the CPU time per disk stays flat when discovery is
// linear in the disks.
void DiscoveryOfDisks(benchmark::State& state) {
    MachineScope machine;
    const std::int64_t disks = state.range(0);
    nlohmann::json description = test::DefaultDescription();
    auto& list = description["disks"];
    list.erase(list.begin() + 1, list.end());
    auto& volumes = description["volumes"];
    volumes.erase(volumes.begin() + 1, volumes.end());
    for (std::int64_t d = 1; d < disks; ++d) {
        list.push_back({{"drive",
                         {{"capacity_sectors", 1953525168ULL},
                          {"model", "Bench Disk " + std::to_string(d)},
                          {"serial", "BENCH" + std::to_string(d)}}}});
    }
    test::InstallMachine(description);
    for (auto _ : state) {
        DiskEnumerator enumerator;
        enumerator.ClearFirmwareFilter();
        std::vector<_HARD_DRIVE> drives;
        if (!enumerator.Enumerate(drives) || static_cast<std::int64_t>(drives.size()) != disks) {
            state.SkipWithError("scan failed");
            break;
        }
    }
    state.counters["disks"] = static_cast<double>(disks);
    state.counters["cpu_per_disk"] =
        benchmark::Counter(static_cast<double>(disks),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(DiscoveryOfDisks)->Arg(1)->Arg(8)->Arg(32)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);

} // namespace
