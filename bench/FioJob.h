// What the surface-test benchmarks share: a machine whose disks take no modelled time, with its volume
// folders on tmpfs, run on the host's real clock; and fio, the competitor, run as one job on a file of
// the same tmpfs with our own fixed arguments and read back from its JSON report.
#pragma once

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "AlternatingRounds.h"
#include "platform/Clock.h"
#include "support/TempFolder.h"
#include "support/TestMachine.h"

namespace benchfio {

namespace fs = std::filesystem;

constexpr const char* kShm = "/dev/shm";
constexpr long kTmpfsMagic = 0x01021994;

inline bool OnTmpfs(const fs::path& path) {
    struct statfs info {};
    return ::statfs(path.c_str(), &info) == 0 && static_cast<long>(info.f_type) == kTmpfsMagic;
}

// The default machine for the whole program, every disk answering at once.
class UntimedMachine {
public:
    UntimedMachine() {
        test::BeginTestMachine("bench");
        nlohmann::json description = test::DefaultDescription();
        for (auto& disk : description["disks"]) {
            disk["access_us"] = 0;
            disk["bytes_per_second"] = 0;
        }
        test::InstallMachine(description);
    }
    ~UntimedMachine() { test::EndTestMachine(); }
    UntimedMachine(const UntimedMachine&) = delete;
    UntimedMachine& operator=(const UntimedMachine&) = delete;

    fs::path Volume() const { return test::Machine().VolumeFolder('C'); }
};

// The options fio is compared with: psync in the test's block size, offsets on any sector of a file of
// the test's size, drawn with repeats as the test draws them, the file never preallocated; a write job
// reads back and checks every block before the next write. The job names the rest (--rw, --size and,
// for reads, how much to read).
inline std::string CompetitorOptions(const std::string& rw, std::uint32_t blockKB, bool verifyWrites) {
    std::string options = "--rw=" + rw + " --bs=" + std::to_string(blockKB) +
                          "k --norandommap --blockalign=512 --fallocate=none --ioengine=psync";
    if (verifyWrites) {
        options += " --verify=crc32c --verify_interval=512 --verify_backlog=1";
    }
    return options;
}

// One job: the bytes of its direction and fio's own job time (a write job's verify reads included). The
// fio process itself takes about half a second more to start and end whatever the job, which is not the
// work compared.
struct FioFigures {
    double jobSeconds = 0.0;
    double bytes = 0.0;
};

// Whether fio can be started at all; the comparisons are skipped with a message without it.
inline bool FioFound() {
    static const bool found = std::system("fio --version >/dev/null 2>&1") == 0;
    return found;
}

inline constexpr const char* kNoFio =
    "fio is not on PATH (the Debian package fio; scripts/install-deps bench)";

// jobOptions: the job's own options after --filename; writes: the bytes counted are the written ones,
// else the read ones. False when fio did not run, failed its verify, or moved nothing.
inline bool RunFio(const fs::path& file, const std::string& jobOptions, bool writes, FioFigures& figures) {
    const std::string command = "fio --name=bench --filename=" + file.string() + " " + jobOptions +
                                " --verify_state_save=0 --output-format=json 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return false;
    }
    std::string output;
    std::array<char, 4096> chunk{};
    while (const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe)) {
        output.append(chunk.data(), n);
    }
    if (::pclose(pipe) != 0) {
        return false;
    }
    const nlohmann::json report = nlohmann::json::parse(output, nullptr, false);
    if (report.is_discarded() || !report.contains("jobs") || report["jobs"].empty()) {
        return false;
    }
    const nlohmann::json& job = report["jobs"][0];
    if (job.value("error", 0) != 0) {
        return false;
    }
    figures.jobSeconds = job.value("job_runtime", 0.0) / 1000.0;
    figures.bytes = job[writes ? "write" : "read"].value("io_bytes", 0.0);
    return figures.jobSeconds > 0.0 && figures.bytes > 0.0;
}

// A file of our own for fio beside the machine's volume, on the same tmpfs.
inline fs::path FioFile(const std::string& name) {
    return fs::path(kShm) / ("quorvane-fio-" + name + "-" + std::to_string(::getpid()));
}

// The competitor of a read test without fio: pread of blockBytes at each offset of a file, timed. False
// when the file could not be opened or a read came back short.
inline bool PreadLoop(const fs::path& file, std::size_t blockBytes, const std::vector<std::uint64_t>& offsets,
                      benchrounds::Timed& timed) {
    const int fd = ::open(file.c_str(), O_RDONLY);
    std::vector<std::uint8_t> buffer(blockBytes);
    bool read = fd >= 0;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; read && i < offsets.size(); ++i) {
        read = ::pread(fd, buffer.data(), blockBytes, static_cast<off_t>(offsets[i])) ==
               static_cast<ssize_t>(blockBytes);
        benchmark::DoNotOptimize(buffer.data());
    }
    timed.seconds = benchrounds::SecondsSince(start);
    timed.bytes = static_cast<double>(offsets.size()) * static_cast<double>(blockBytes);
    if (fd >= 0) {
        ::close(fd);
    }
    return read;
}

// A write job (rw "write" or "randwrite") on a fresh file of sizeMiB, so that it fills new pages as a
// test's new test file does: the two sides of a round, fio's job time alone and with the file's removal
// (a test's time holds its own file's deletion). Empty when it ran, else why not.
inline std::string RunFreshWriteJob(const std::string& rw, std::uint64_t sizeMiB, std::uint32_t blockKB,
                                    std::vector<benchrounds::Timed>& sides) {
    const fs::path file = FioFile(rw);
    fs::remove(file);
    FioFigures figures;
    const bool ran =
        RunFio(file, "--size=" + std::to_string(sizeMiB) + "M " + CompetitorOptions(rw, blockKB, true), true,
               figures);
    const auto start = std::chrono::steady_clock::now();
    fs::remove(file);
    const double removal = benchrounds::SecondsSince(start);
    if (!ran) {
        return "fio's job failed";
    }
    sides = {{figures.jobSeconds, figures.bytes}, {figures.jobSeconds + removal, figures.bytes}};
    return "";
}

// Rounds of a write test beside fio's write job of the same size and block (RunFreshWriteJob); the
// counter "<prefix>_per_fio" is the median ratio.
inline void RunWriteRounds(benchmark::State& state, benchrounds::AlternatingRounds& rounds,
                           const benchrounds::OurSide& ours, const std::string& rw, std::uint64_t sizeMiB,
                           std::uint32_t blockKB, const std::string& prefix) {
    if (!FioFound()) {
        state.SkipWithError(kNoFio);
        return;
    }
    benchrounds::RunInTurn(state, rounds, ours, [&](std::vector<benchrounds::Timed>& sides) {
        return RunFreshWriteJob(rw, sizeMiB, blockKB, sides);
    });
    state.counters[prefix + "_per_fio"] = rounds.MedianRatio(0);
}

// Rounds of a read test beside fio's read job and a pread loop of the same reads; without fio the pread
// loop still runs. The counters "<prefix>_per_fio" and "<prefix>_per_pread" are the median ratios.
inline void RunReadRounds(benchmark::State& state, benchrounds::AlternatingRounds& rounds,
                          const benchrounds::OurSide& ours, bool (*fioJob)(FioFigures&),
                          bool (*preadLoop)(benchrounds::Timed&), const std::string& prefix) {
    const bool fioFound = FioFound();
    benchrounds::RunInTurn(state, rounds, ours, [&](std::vector<benchrounds::Timed>& sides) -> std::string {
        FioFigures fio;
        if (fioFound && !fioJob(fio)) {
            return "fio's job failed";
        }
        benchrounds::Timed pread;
        if (!preadLoop(pread)) {
            return "pread failed";
        }
        sides = {{fio.jobSeconds, fio.bytes}, pread};
        return "";
    });
    state.counters[prefix + "_per_pread"] = rounds.MedianRatio(1);
    if (fioFound) {
        state.counters[prefix + "_per_fio"] = rounds.MedianRatio(0);
    }
}

inline const char* ClockName() {
    return platform::VirtualClockInUse() ? "virtual" : "real";
}

// main of a surface-test benchmark: the machine's folders, and so its volumes, go to tmpfs beside fio's
// file; the layer runs on the host's real clock (its disks take no modelled time, so nothing sleeps) so
// that what the tests draw from the time moves as in a user's run. The benchmarks run on one Machine
// (held in current while they run), then printClosing closes the output.
template <class Machine>
int RunOnTmpfs(int argc, char** argv, Machine*& current, void (*printClosing)()) {
    if (fs::exists(kShm)) {
        setenv("TMPDIR", kShm, 1);
    }
    const auto processFolder = test::BeginTestProcess();
    platform::UseVirtualClock(false);
    benchmark::Initialize(&argc, argv);
    {
        Machine machine;
        current = &machine;
        benchmark::RunSpecifiedBenchmarks();
        printClosing();
        current = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}

} // namespace benchfio
