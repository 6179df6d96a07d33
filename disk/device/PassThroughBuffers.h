// The pass-through requests with the sense and data areas that follow them in memory, as the disk
// device keeps them. Offsets are taken with offsetof, so each build has its own layout.
#pragma once

#include <cstddef>

#include "platform/win32.h"

inline constexpr std::size_t ScsiSenseRoom = 64;
inline constexpr std::size_t ScsiBufferedDataRoom = 16384;

struct _SCSI_PASS_THROUGH_WITH_BUFFERS {
    SCSI_PASS_THROUGH Spt;
    ULONG Filler;
    UCHAR SenseBuf[ScsiSenseRoom];
    UCHAR DataBuf[ScsiBufferedDataRoom];
};

struct _SCSI_PASS_THROUGH_DIRECT_WITH_BUFFER {
    SCSI_PASS_THROUGH_DIRECT Sptd;
    ULONG Filler;
    UCHAR SenseBuf[ScsiSenseRoom];
};

// The buffered ATA request: the header, a filler, then the data area.
inline constexpr std::size_t AtaBufferedDataOffset = sizeof(ATA_PASS_THROUGH_EX) + sizeof(ULONG);
