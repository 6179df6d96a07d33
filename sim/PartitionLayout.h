// Where the volumes of a disk lie on it, as Windows lays out a disk: the first partition starts 1 MiB into
// the disk, each further one where the one before it ends, in the order the description lists them. A
// volume given no size shares what the sized volumes of its disk leave with the other volumes given
// none; alone on its disk, it takes the disk's capacity less that first 1 MiB.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/LbaRangeSet.h"
#include "sim/MachineSetup.h"

namespace sim {

// What a disk offers its volumes.
struct DiskRoom {
    std::uint64_t sectors = 0;
    std::uint32_t sectorBytes = 512;
};

// Sets the size of every volume of a disk that has none and returns each volume's partition (nullopt for
// a volume of no disk). Throws std::invalid_argument naming the volume ("volumes[1].size_bytes: ...") when
// it does not fit its disk, or its used bytes do not fit the disk at all.
std::vector<std::optional<LbaRange>> LayOutPartitions(std::vector<VolumeSetup>& volumes,
                                                      const std::vector<DiskRoom>& disks);

} // namespace sim
