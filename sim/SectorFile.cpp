/*
 * Backs a simulated medium with one file descriptor: either an anonymous memory file or a host
 * file opened without following links, sized once to sectorCount times sectorBytes. Read and Write
 * move bytes with pread and pwrite at lba times the sector size and retry on EINTR. Write turns an
 * all-zero transfer into a punched hole when the file system accepts it. ForEachDataRegion walks
 * the file's data regions with SEEK_DATA and SEEK_HOLE, so NonZeroSectors and CopyTo read only
 * what was written. Clear empties the file by truncating it to zero and back, or else by
 * overwriting it with zeros.
 */
#include "sim/SectorFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

namespace sim {

namespace {

// The message takes errno as it is at the moment of the call, which is why the size check and the
// not-a-plain-file case set errno just before calling.
[[noreturn]] void Fail(const std::filesystem::path& where, const char* what) {
    throw std::runtime_error(std::string(what) + " " + where.string() + ": " + std::strerror(errno));
}

// Compares the buffer with itself shifted by one byte: when every byte equals the next and the
// first is zero, all are zero. An empty span counts as all zero.
bool AllZero(std::span<const std::uint8_t> data) {
    return data.empty() || (data[0] == 0 && std::memcmp(data.data(), data.data() + 1, data.size() - 1) == 0);
}

// A medium larger than a file's offsets reach cannot be held; the caller's size checks keep it far below.
std::uint64_t MediumBytes(std::uint64_t sectorCount, std::uint64_t sectorBytes,
                          const std::filesystem::path& where) {
    // The largest byte offset a file can take; the medium's total size must stay within it.
    constexpr auto kMost = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    // The limit is divided rather than the product formed, so the test cannot overflow. With
    // 512-byte sectors, kMost / 512 is the largest count whose size still fits. A zero sector size
    // is refused here, before the division could run with it.
    if (sectorBytes == 0 || sectorCount > kMost / sectorBytes) {
        errno = EFBIG;
        Fail(where, "cannot size a medium for");
    }
    return sectorCount * sectorBytes;
}

} // namespace

// The size check runs in the initializer list, before any descriptor exists, so a medium too large
// throws with nothing to close.
SectorFile::SectorFile(std::uint64_t sectorCount, std::uint32_t sectorBytes)
    : sectorBytes_(sectorBytes), bytes_(MediumBytes(sectorCount, sectorBytes, "memory")) {
    // MFD_CLOEXEC keeps the descriptor out of child processes; the name only labels the file.
    fd_ = ::memfd_create("sim-medium", MFD_CLOEXEC);
    if (fd_ < 0) {
        Fail("memory", "cannot make a medium in");
    }
    // Sizing leaves the whole medium one hole, so the memory file holds no pages until sectors are
    // written.
    if (::ftruncate(fd_, static_cast<off_t>(bytes_)) != 0) {
        ::close(fd_);
        Fail("memory", "cannot size a medium in");
    }
}

SectorFile::SectorFile(const std::filesystem::path& path, std::uint64_t sectorCount,
                       std::uint32_t sectorBytes)
    : sectorBytes_(sectorBytes), bytes_(MediumBytes(sectorCount, sectorBytes, path)) {
    // Never through a link: the file belongs to the machine's state folder.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        Fail(path, "cannot open the disk file");
    }
    struct stat st {};
    // Refuses directories, devices and pipes. errno is set to EINVAL so the message carries a
    // reason.
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        errno = EINVAL;
        Fail(path, "not a plain file:");
    }
    // A file of another size is cut or extended with a hole to the medium's size. A file already
    // the right size keeps its data for the next start.
    if (static_cast<std::uint64_t>(st.st_size) != bytes_ &&
        ::ftruncate(fd_, static_cast<off_t>(bytes_)) != 0) {
        ::close(fd_);
        Fail(path, "cannot size the disk file");
    }
}

SectorFile::~SectorFile() {
    ::close(fd_);
}

bool SectorFile::Read(std::uint64_t lba, std::span<std::uint8_t> data) const {
    std::size_t moved = 0;
    const auto offset = static_cast<off_t>(lba * sectorBytes_);
    while (moved < data.size()) {
        const ssize_t n =
            ::pread(fd_, data.data() + moved, data.size() - moved, offset + static_cast<off_t>(moved));
        // An interrupted call moved nothing, so the same remaining part is asked for again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        // End of file before the request is met means the file is shorter than the medium; the
        // rest of the buffer is zeroed and the read still succeeds.
        if (n == 0) {
            // Cut short behind our back: what is missing was never written.
            std::memset(data.data() + moved, 0, data.size() - moved);
            break;
        }
        moved += static_cast<std::size_t>(n);
    }
    return true;
}

bool SectorFile::Write(std::uint64_t lba, std::span<const std::uint8_t> data) {
    const auto offset = static_cast<off_t>(lba * sectorBytes_);
    // KEEP_SIZE keeps the file's length while its blocks are dropped. When punching fails, the
    // zeros are written as ordinary data below.
    if (AllZero(data) && ::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, offset,
                                     static_cast<off_t>(data.size())) == 0) {
        return true;
    }
    std::size_t moved = 0;
    while (moved < data.size()) {
        const ssize_t n =
            ::pwrite(fd_, data.data() + moved, data.size() - moved, offset + static_cast<off_t>(moved));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write that moves zero bytes would loop for ever, so it fails like an error.
        if (n <= 0) {
            return false;
        }
        moved += static_cast<std::size_t>(n);
    }
    return true;
}

void SectorFile::Clear() {
    // Truncating to zero and back drops every block, leaving one hole the size of the medium.
    if (::ftruncate(fd_, 0) != 0 || ::ftruncate(fd_, static_cast<off_t>(bytes_)) != 0) {
        // Without truncation, zeros written over the data erase it all the same.
        const std::vector<std::uint8_t> zeros(std::size_t{1} << 20);
        // Writes in 1 MiB pieces, the last one shortened: a 3 MiB + 512-byte medium takes three
        // full pieces and one of 512 bytes. A failed write stops the loop, and Clear reports
        // nothing.
        for (std::uint64_t at = 0; at < bytes_; at += zeros.size()) {
            const std::size_t length =
                static_cast<std::size_t>(std::min<std::uint64_t>(zeros.size(), bytes_ - at));
            if (::pwrite(fd_, zeros.data(), length, static_cast<off_t>(at)) < 0) {
                break;
            }
        }
    }
}

template <typename Each>
bool SectorFile::ForEachDataRegion(Each each) const {
    // lseek gives -1 when no data follows the offset, which ends the loop.
    off_t data = ::lseek(fd_, 0, SEEK_DATA);
    while (data >= 0 && static_cast<std::uint64_t>(data) < bytes_) {
        off_t hole = ::lseek(fd_, data, SEEK_HOLE);
        // A failed SEEK_HOLE, or one past the medium's end, is clamped to bytes_, so no region
        // reaches past the medium.
        if (hole < 0 || static_cast<std::uint64_t>(hole) > bytes_) {
            hole = static_cast<off_t>(bytes_);
        }
        // A callback that returns false stops the walk, and the false is passed back to the
        // caller.
        if (!each(data, static_cast<std::uint64_t>(hole - data))) {
            return false;
        }
        data = ::lseek(fd_, hole, SEEK_DATA);
    }
    return true;
}

std::uint64_t SectorFile::NonZeroSectors() const {
    std::uint64_t sectors = 0;
    std::vector<std::uint8_t> chunk(std::size_t{1} << 20);
    // Data regions fall on pages or file-system blocks, which hold whole sectors.
    ForEachDataRegion([&](off_t at, std::uint64_t length) {
        for (std::uint64_t done = 0; done < length;) {
            const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), length - done));
            if (::pread(fd_, chunk.data(), part, at + static_cast<off_t>(done)) !=
                static_cast<ssize_t>(part)) {
                return false;
            }
            // Only whole sectors inside the piece are tested; a 1 MiB piece holds a whole number
            // of 512- or 4096-byte sectors.
            for (std::size_t s = 0; s + sectorBytes_ <= part; s += sectorBytes_) {
                sectors += AllZero({chunk.data() + s, sectorBytes_}) ? 0 : 1;
            }
            done += part;
        }
        return true;
    });
    return sectors;
}

std::uint64_t SectorFile::HeldBytes() const {
    struct stat st {};
    // st_blocks counts 512-byte units whatever the block size is, so holes add nothing. A memory
    // file that was never written reports near zero.
    return ::fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_blocks) * 512 : 0;
}

bool SectorFile::CopyTo(SectorFile& other) const {
    std::vector<std::uint8_t> chunk(std::size_t{1} << 20);
    // Only the source's data regions are written. Where this file has holes, the other file keeps
    // whatever it held before.
    return ForEachDataRegion([&](off_t at, std::uint64_t length) {
        for (std::uint64_t done = 0; done < length;) {
            const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), length - done));
            const auto offset = static_cast<std::uint64_t>(at) + done;
            if (::pread(fd_, chunk.data(), part, static_cast<off_t>(offset)) != static_cast<ssize_t>(part) ||
                !other.Write(offset / other.sectorBytes_, {chunk.data(), part})) {
                return false;
            }
            done += part;
        }
        return true;
    });
}

} // namespace sim
