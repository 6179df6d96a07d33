// Sector data held in a sparse host file, one byte of the file per byte of the medium: the process
// holds nothing per sector, whatever is written. Sectors never written are holes and read as zeros; a
// transfer of zeros only punches a hole. The file keeps its data for the next start of the machine.
// Not thread-safe by itself: the medium holds its lock around every use.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace sim {

class SectorFile {
public:
    // Opens or creates the file and sizes it to the medium. Throws std::runtime_error naming the file.
    SectorFile(const std::filesystem::path& path, std::uint64_t sectorCount);
    ~SectorFile();
    SectorFile(const SectorFile&) = delete;
    SectorFile& operator=(const SectorFile&) = delete;

    // data.size() / 512 sectors from lba; false when the host refused the transfer.
    bool Read(std::uint64_t lba, std::span<std::uint8_t> data) const;
    bool Write(std::uint64_t lba, std::span<const std::uint8_t> data);
    void Clear();
    // Sectors that hold data other than zeros.
    std::uint64_t NonZeroSectors() const;

private:
    int fd_ = -1;
    std::uint64_t bytes_ = 0;
    std::filesystem::path path_;
};

} // namespace sim
