// The scan writes 512 KiB transfers, stamps and checksums every sector and reads them back; these
// figures show what the library and the layer cost per transfer, without the drive's modelled time
// (the virtual clock moves instead of sleeping). memset and memcpy of a transfer run beside the fills
// in the same run, so their ratio shows whatever the machine's load.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "disk/device/DiskDevice.h"
#include "platform/win32.h"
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

void SetTransferBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kTransfer);
}

// One fill of the write buffer per iteration, the buffer as large as a transfer.
void RunWriteBufferFill(benchmark::State& state, bool (DiskDevice::*fill)()) {
    DiskDevice device("");
    device.AllocWriteBuffer(kTransfer);
    for (auto _ : state) {
        benchmark::DoNotOptimize((device.*fill)());
        benchmark::ClobberMemory();
    }
    SetTransferBytes(state);
}

// One generator value per 2-byte word.
void FillWriteBufferRandom(benchmark::State& state) {
    RunWriteBufferFill(state, &DiskDevice::FillWriteBufferRandom);
}
BENCHMARK(FillWriteBufferRandom);

// One random sector repeated.
void FillWriteBufferRandomSector(benchmark::State& state) {
    RunWriteBufferFill(state, &DiskDevice::FillWriteBufferRandomSector);
}
BENCHMARK(FillWriteBufferRandomSector);

void MemsetOfATransfer(benchmark::State& state) {
    std::vector<std::uint8_t> transfer(kTransfer);
    std::uint8_t value = 0;
    for (auto _ : state) {
        std::memset(transfer.data(), ++value, kTransfer);
        benchmark::DoNotOptimize(transfer.data());
        benchmark::ClobberMemory();
    }
    SetTransferBytes(state);
}
BENCHMARK(MemsetOfATransfer);

void MemcpyOfATransfer(benchmark::State& state) {
    std::vector<std::uint8_t> source(kTransfer, 0x5A);
    std::vector<std::uint8_t> transfer(kTransfer);
    for (auto _ : state) {
        benchmark::DoNotOptimize(source.data());
        std::memcpy(transfer.data(), source.data(), kTransfer);
        benchmark::DoNotOptimize(transfer.data());
        benchmark::ClobberMemory();
    }
    SetTransferBytes(state);
}
BENCHMARK(MemcpyOfATransfer);

void SectorChecksums(benchmark::State& state) {
    DiskDevice device("");
    std::vector<std::uint8_t> transfer(kTransfer, 0x5A);
    for (auto _ : state) {
        for (std::uint32_t at = 0; at < kTransfer; at += 512) {
            device.SetCheckSum(transfer.data() + at, 510);
        }
        benchmark::DoNotOptimize(device.CompareCheckSum(transfer.data() + kTransfer - 512, 510));
    }
    SetTransferBytes(state);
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

// 512 KiB DMA transfers of the maker's drive at offsets 7 transfers apart, wrapping at `span` bytes.
class DmaTransfers {
public:
    explicit DmaTransfers(std::int64_t span) : span_(span), buffer_(kTransfer, 0xA5), drive_(OpenDrive()) {}
    ~DmaTransfers() { CloseHandle(drive_); }
    DmaTransfers(const DmaTransfers&) = delete;
    DmaTransfers& operator=(const DmaTransfers&) = delete;

    bool Read() {
        messages_.clear();
        return Advance(device_.ReadFileATA(drive_, &messages_, previous_, current_, 0, 0, 0, buffer_.data(),
                                           offset_, kTransfer, 0, 1, 60, 0, 0, nullptr));
    }
    bool Write() {
        messages_.clear();
        return Advance(device_.WriteFileATA(drive_, &messages_, previous_, current_, 0, 0, 0, buffer_.data(),
                                            offset_, kTransfer, 0, 1, 60, 0, 0, 0, nullptr, 0));
    }
    // Writes every transfer of the span once, ending where it started.
    bool WriteSpan() {
        for (std::int64_t at = 0; at < span_; at += kTransfer) {
            if (!Write()) {
                return false;
            }
        }
        return true;
    }

private:
    bool Advance(std::uint8_t result) {
        offset_ = (offset_ + 7 * std::int64_t{kTransfer}) % span_;
        return result == 1;
    }

    MachineScope machine_;
    std::int64_t span_;
    std::vector<std::uint8_t> buffer_;
    DiskDevice device_{""};
    HANDLE drive_;
    MessageList messages_;
    std::uint8_t previous_[8] = {};
    std::uint8_t current_[8] = {};
    std::int64_t offset_ = 0;
};

constexpr std::int64_t kWholeSpan = std::int64_t{1} << 37;
constexpr std::int64_t kWrittenSpan = std::int64_t{64} << 20;

enum class Written { Before, Never };
enum class Direction { Read, Write };

// Transfers over the span, timed; the span is written whole first (not timed) when asked.
void RunDma(benchmark::State& state, std::int64_t span, Written written, Direction direction) {
    DmaTransfers transfers(span);
    if (written == Written::Before && !transfers.WriteSpan()) {
        state.SkipWithError("WRITE DMA EXT failed");
        return;
    }
    const bool read = direction == Direction::Read;
    for (auto _ : state) {
        if (!(read ? transfers.Read() : transfers.Write())) {
            state.SkipWithError(read ? "READ DMA EXT failed" : "WRITE DMA EXT failed");
            break;
        }
    }
    SetTransferBytes(state);
}

// Sectors never written read as zeros.
void DmaReadThroughTheStack(benchmark::State& state) {
    RunDma(state, kWholeSpan, Written::Never, Direction::Read);
}
BENCHMARK(DmaReadThroughTheStack);

// 64 MiB written, then read over and over.
void DmaReadOfWrittenSectors(benchmark::State& state) {
    RunDma(state, kWrittenSpan, Written::Before, Direction::Read);
}
BENCHMARK(DmaReadOfWrittenSectors);

// Writes over sectors written before.
void DmaOverwrite(benchmark::State& state) {
    RunDma(state, kWrittenSpan, Written::Before, Direction::Write);
}
BENCHMARK(DmaOverwrite);

// Writes of sectors never written before. The iterations are fixed: every one adds 512 KiB to what
// the simulated drive stores.
void DmaFirstWrite(benchmark::State& state) {
    RunDma(state, kWholeSpan, Written::Never, Direction::Write);
}
BENCHMARK(DmaFirstWrite)->Iterations(1024);

} // namespace
