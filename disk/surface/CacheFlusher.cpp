/*
 * The closing flush of the write tests. Without ATA flushing it calls FlushFileBuffers on the I/O
 * handle, ignores its outcome and keeps the result. Otherwise it sends FLUSH CACHE (0xE7) with no
 * data phase through DiskDevice::ATA on the stored drive target.
 */
#include "disk/surface/CacheFlusher.h"

#include "disk/device/DiskDevice.h"

namespace {
constexpr int kFlushCache = 0xE7;
constexpr int kNoData = 0;
} // namespace

CacheFlusher::CacheFlusher(DiskDevice& device, MessageList* messages, const _ATA_TARGET& ata, HANDLE io,
                           bool ataFlushCache, int randomSectorFill)
    : device_(device), messages_(messages), ata_(ata), io_(io), ataFlushCache_(ataFlushCache),
      randomSectorFill_(randomSectorFill) {}

std::uint8_t CacheFlusher::Flush(std::uint8_t result) {
    if (!ataFlushCache_) {
        FlushFileBuffers(io_);
        return result;
    }
    // The executor's default time-out; none of the test's own routes (buffered, CMD_IDE, port I/O).
    const std::uint8_t row = device_.ATA(
        ata_.Drive, messages_, ata_.TaskFileOutPrev, ata_.TaskFileOut, static_cast<int>(ata_.CommandPortBase),
        static_cast<int>(ata_.ControlPortBase), ata_.Master, kFlushCache, 0, 0, 0, 0, 0, 0, kNoData, kNoData,
        0, 0, 0, 0, 0, 0, ata_.ScsiAddress, 0, static_cast<unsigned int>(ata_.OsType), randomSectorFill_, 0,
        ata_.ViaSat, 0, ata_.ViaLsi, 0, 2);
    // The flush's row wins only over a pass: a run that already failed keeps its own code even
    // when the flush also fails.
    return result == ResultPass ? row : result;
}
