// The cache flush of the write tests: ATA FLUSH CACHE on the drive when the test asks for it, otherwise
// FlushFileBuffers on the test's I/O handle. A flush only ever adds to what a run has found: a passing
// one neither turns an earlier failure into a pass nor drops the lines that tell of it, and a failing
// one records its own row only over a passing result.
#pragma once

#include <cstdint>

#include "disk/Message.h"
#include "disk/surface/SurfaceMover.h"

class DiskDevice;

class CacheFlusher {
public:
    CacheFlusher(DiskDevice& device, MessageList* messages, const _ATA_TARGET& ata, HANDLE io,
                 bool ataFlushCache, int randomSectorFill);

    // The run's result after the flush.
    std::uint8_t Flush(std::uint8_t result);

private:
    DiskDevice& device_;
    MessageList* messages_;
    const _ATA_TARGET& ata_;
    HANDLE io_;
    bool ataFlushCache_;
    int randomSectorFill_;
};
