/*
 * Gives each volume a run of consecutive sectors on its disk and rewrites its sizeBytes to the
 * whole sectors it gets. LayOutPartitions checks each volume's used bytes and groups volume
 * indices by disk, in description order. LayOutDisk then sums the sized volumes in one pass and
 * places every volume in a second pass, splitting what remains evenly among the volumes given no
 * size.
 */
#include "sim/PartitionLayout.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace sim {

namespace {

// 1 MiB is 2048 sectors at 512 bytes and 256 at 4096.
constexpr std::uint64_t kFirstPartitionByte = 1 << 20;

// Rounds up: 1000 bytes at 512 per sector take 2.
std::uint64_t SectorsFor(std::uint64_t bytes, std::uint32_t sectorBytes) {
    return bytes / sectorBytes + (bytes % sectorBytes != 0 ? 1 : 0);
}

std::string Where(std::size_t volume) {
    return "volumes[" + std::to_string(volume) + "]";
}

void CheckUsedBytes(const VolumeSetup& volume, std::size_t index, const DiskRoom& disk) {
    const std::uint64_t capacity = disk.sectors * disk.sectorBytes;
    if (volume.usedBytes > capacity) {
        throw std::invalid_argument(Where(index) + ".used_bytes: " + std::to_string(volume.usedBytes) +
                                    " bytes do not fit the " + std::to_string(capacity) + " bytes of disk " +
                                    std::to_string(*volume.disk));
    }
}

// Lays out the volumes of one disk (indices into `volumes`, in description order).
void LayOutDisk(std::vector<VolumeSetup>& volumes, const std::vector<std::size_t>& onDisk,
                const DiskRoom& disk, std::vector<std::optional<LbaRange>>& partitions) {
    // Clamped so that a disk smaller than 1 MiB starts at its end, where any sized volume then
    // fails to fit.
    const std::uint64_t start = std::min(kFirstPartitionByte / disk.sectorBytes, disk.sectors);
    std::uint64_t sized = 0;
    std::size_t unsized = 0;
    for (const std::size_t i : onDisk) {
        if (volumes[i].sizeBytes == 0) {
            ++unsized;
        } else {
            // Each size is clamped to the disk; a volume that large is refused by the fit check in
            // the second pass anyway.
            sized += std::min(SectorsFor(volumes[i].sizeBytes, disk.sectorBytes), disk.sectors);
        }
    }
    // Zero when the sized volumes use up the room, so unsized volumes then get empty ranges.
    const std::uint64_t left = disk.sectors - start > sized ? disk.sectors - start - sized : 0;
    // With 10240 sectors, start 2048, 4096 sized sectors and 3 unsized volumes: left is 4096,
    // share is 1365, and the last unsized volume takes 4096 - 2730 = 1366.
    const std::uint64_t share = unsized == 0 ? 0 : left / unsized;
    std::uint64_t at = start;
    std::size_t unsizedSeen = 0;
    for (const std::size_t i : onDisk) {
        VolumeSetup& volume = volumes[i];
        std::uint64_t sectors = 0;
        if (volume.sizeBytes != 0) {
            sectors = SectorsFor(volume.sizeBytes, disk.sectorBytes);
            // Fit is checked against what remains after the volumes listed before this one, so
            // description order decides which volume is refused.
            if (sectors > disk.sectors - at) {
                throw std::invalid_argument(Where(i) + ".size_bytes: " + std::to_string(volume.sizeBytes) +
                                            " bytes do not fit the " +
                                            std::to_string((disk.sectors - at) * disk.sectorBytes) +
                                            " bytes of disk " + std::to_string(*volume.disk) + " from byte " +
                                            std::to_string(at * disk.sectorBytes) + " on");
            }
            // A volume holds whole sectors, as Windows counts whole clusters: its size is theirs.
            volume.sizeBytes = sectors * disk.sectorBytes;
        } else {
            // The last volume without a size takes what the shares leave over.
            sectors = ++unsizedSeen == unsized ? left - share * (unsized - 1) : share;
            volume.sizeBytes = sectors * disk.sectorBytes;
        }
        // Partitions are indexed like volumes, and a volume of no disk keeps nullopt.
        partitions[i] = LbaRange{at, sectors};
        at += sectors;
    }
}

} // namespace

std::vector<std::optional<LbaRange>> LayOutPartitions(std::vector<VolumeSetup>& volumes,
                                                      const std::vector<DiskRoom>& disks) {
    std::vector<std::optional<LbaRange>> partitions(volumes.size());
    std::vector<std::vector<std::size_t>> byDisk(disks.size());
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        if (volumes[i].disk) {
            // disks.at throws std::out_of_range for a disk index past the list, before byDisk is
            // indexed with it.
            CheckUsedBytes(volumes[i], i, disks.at(*volumes[i].disk));
            byDisk[*volumes[i].disk].push_back(i);
        }
    }
    for (std::size_t d = 0; d < disks.size(); ++d) {
        LayOutDisk(volumes, byDisk[d], disks[d], partitions);
    }
    return partitions;
}

} // namespace sim
