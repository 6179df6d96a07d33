// The scan writes 512 KiB transfers, stamps and checksums every sector and reads them back; these
// figures show what the library and the layer cost per transfer, without the drive's modelled time
// (the virtual clock moves instead of sleeping).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "disk/device/DiskDevice.h"
#include "platform/Clock.h"
#include "platform/win32.h"
#include "sim/SimMachine.h"
#include "support/TestMachine.h"

namespace {

constexpr std::uint32_t kTransfer = 512 * 1024;
constexpr const char* kMakersDrive = "\\\\.\\PhysicalDrive0";

// A fresh default machine per benchmark, like a test: folders of its own, handles checked at the end.
class MachineScope {
public:
    MachineScope() { test::BeginTestMachine("bench"); }
    ~MachineScope() { test::EndTestMachine(); }
};

HANDLE OpenDrive() {
    return CreateFileA(kMakersDrive, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

void FillWriteBufferRandom(benchmark::State& state) {
    DiskDevice device("");
    device.AllocWriteBuffer(kTransfer);
    for (auto _ : state) {
        benchmark::DoNotOptimize(device.FillWriteBufferRandom());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kTransfer);
}
BENCHMARK(FillWriteBufferRandom);

void SectorChecksums(benchmark::State& state) {
    DiskDevice device("");
    std::vector<std::uint8_t> transfer(kTransfer, 0x5A);
    for (auto _ : state) {
        for (std::uint32_t at = 0; at < kTransfer; at += 512) {
            device.SetCheckSum(transfer.data() + at, 510);
        }
        benchmark::DoNotOptimize(device.CompareCheckSum(transfer.data() + kTransfer - 512, 510));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kTransfer);
}
BENCHMARK(SectorChecksums);

void IdentifyThroughTheStack(benchmark::State& state) {
    MachineScope machine;
    DiskDevice device("");
    HANDLE drive = OpenDrive();
    MessageList messages;
    std::uint8_t previous[8] = {};
    std::uint8_t current[8] = {};
    _IDENTIFY identify{};
    for (auto _ : state) {
        messages.clear();
        const std::uint8_t result = device.Identify(drive, &messages, previous, current, 0, 0, 0, 60, 0, 0, 0,
                                                    nullptr, 0, 11, 0, 0, 0, 0, &identify);
        if (result != 1) {
            state.SkipWithError("IDENTIFY failed");
            break;
        }
    }
    CloseHandle(drive);
}
BENCHMARK(IdentifyThroughTheStack);

void DmaReadThroughTheStack(benchmark::State& state) {
    MachineScope machine;
    DiskDevice device("");
    HANDLE drive = OpenDrive();
    MessageList messages;
    std::uint8_t previous[8] = {};
    std::uint8_t current[8] = {};
    std::vector<std::uint8_t> buffer(kTransfer);
    std::int64_t offset = 0;
    for (auto _ : state) {
        const std::uint8_t result =
            device.ReadFileATA(drive, &messages, previous, current, 0, 0, 0, buffer.data(), offset, kTransfer,
                               0, 1, 60, 0, 0, nullptr);
        if (result != 1) {
            state.SkipWithError("READ DMA EXT failed");
            break;
        }
        offset = (offset + 7 * std::int64_t{kTransfer}) % (std::int64_t{1} << 37);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kTransfer);
    CloseHandle(drive);
}
BENCHMARK(DmaReadThroughTheStack);

} // namespace

int main(int argc, char** argv) {
    platform::UseVirtualClock(true);
    sim::UseSimulatedMachine();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
