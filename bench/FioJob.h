// What the write benchmarks share: a machine whose disks take no modelled time, with its volume folders
// on tmpfs when TMPDIR points there, and one fio job on a file of that tmpfs, run with our own fixed
// arguments and read back from its JSON report.
#pragma once

#include <benchmark/benchmark.h>

#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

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

// One job's write bytes over its job time (the verify reads included) and its user and system CPU.
struct FioFigures {
    double seconds = 0.0;
    double cpuSeconds = 0.0;
    double writeBytes = 0.0;
};

// jobArguments: the job's own options after --filename; false when fio did not run or wrote nothing.
inline bool RunFio(const fs::path& file, const std::string& jobArguments, FioFigures& figures) {
    const std::string command = "fio --name=bench --filename=" + file.string() + " " + jobArguments +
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
    figures.seconds = job.value("job_runtime", 0.0) / 1000.0;
    figures.writeBytes = job["write"].value("io_bytes", 0.0);
    figures.cpuSeconds = (job.value("usr_cpu", 0.0) + job.value("sys_cpu", 0.0)) / 100.0 * figures.seconds;
    return figures.seconds > 0.0 && figures.writeBytes > 0.0;
}

// The fio benchmark's loop: one job an iteration on a file of our own beside the machine's volume, each
// timed by fio's own job time; returns the sums, all zero when fio did not run.
inline FioFigures TimeFioJobs(benchmark::State& state, const std::string& jobArguments) {
    const fs::path file = fs::path(kShm) / ("quorvane-fio-" + std::to_string(::getpid()));
    FioFigures total;
    for (auto _ : state) {
        FioFigures job;
        if (!RunFio(file, jobArguments, job)) {
            state.SkipWithError("fio did not run (is the Debian package fio installed?)");
            total = {};
            break;
        }
        total.seconds += job.seconds;
        total.cpuSeconds += job.cpuSeconds;
        total.writeBytes += job.writeBytes;
        state.SetIterationTime(job.seconds);
    }
    fs::remove(file);
    state.SetBytesProcessed(static_cast<std::int64_t>(total.writeBytes));
    return total;
}

// main of a write benchmark: the machine's folders, and so its volume, go to tmpfs beside fio's file; the
// benchmarks run on one Machine (held in current while they run), then printRatio closes the output.
template <class Machine>
int RunOnTmpfs(int argc, char** argv, Machine*& current, void (*printRatio)()) {
    if (fs::exists(kShm)) {
        setenv("TMPDIR", kShm, 1);
    }
    const auto processFolder = test::BeginTestProcess();
    benchmark::Initialize(&argc, argv);
    {
        Machine machine;
        current = &machine;
        benchmark::RunSpecifiedBenchmarks();
        printRatio();
        current = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}

} // namespace benchfio
