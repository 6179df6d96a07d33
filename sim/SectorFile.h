// Sector data held in a sparse file, one byte of the file per byte of the medium: an anonymous file in
// memory, or a host file that keeps its data for the next start of the machine. Sectors never written
// are holes and read as zeros; a transfer of zeros only punches a hole. In memory, the file holds the
// pages written and nothing per sector; on the host, the process holds nothing whatever is written.
// The kernel fills new pages of a file from the data written, where pages of the process's own memory
// would first be cleared page by page on their first touch: a first write costs about an overwrite.
// Not thread-safe by itself: the medium holds its lock around every use.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace sim {

class SectorFile {
public:
    // In memory. Throws std::runtime_error when the system has no file to give.
    SectorFile(std::uint64_t sectorCount, std::uint32_t sectorBytes);
    // Opens or creates the host file and sizes it to the medium. Throws std::runtime_error naming it.
    SectorFile(const std::filesystem::path& path, std::uint64_t sectorCount, std::uint32_t sectorBytes);
    ~SectorFile();
    SectorFile(const SectorFile&) = delete;
    SectorFile& operator=(const SectorFile&) = delete;

    // data.size() / the sector size sectors from lba; false when the host refused the transfer.
    bool Read(std::uint64_t lba, std::span<std::uint8_t> data) const;
    bool Write(std::uint64_t lba, std::span<const std::uint8_t> data);
    void Clear();
    // Sectors that hold data other than zeros.
    std::uint64_t NonZeroSectors() const;
    // Bytes the file takes (in memory: the memory it holds).
    std::uint64_t HeldBytes() const;
    // Writes the data this file holds into another of the same size; false when the host refused.
    bool CopyTo(SectorFile& other) const;

private:
    // Calls each(offset, bytes) for the data regions of the file, in order, until it returns false.
    template <typename Each>
    bool ForEachDataRegion(Each each) const;

    int fd_ = -1;
    std::uint64_t sectorBytes_;
    std::uint64_t bytes_ = 0;
};

} // namespace sim
