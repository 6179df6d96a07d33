/*
 * Keeps a drive's sectors in a SectorFile behind one mutex, alongside three LbaRangeSets of
 * injected faults. Raw Read and Write both go through Transfer, which clips a request to the
 * medium's end and to the first faulting sector and hands what is left to a lambda that moves the
 * bytes. Read then flips one byte of each silently corrupted sector in the copy it returns.
 * ApplyReadFaults and WriteFault map a byte range kept elsewhere onto sectors with SectorsTouched
 * and apply the same fault sets to it. BackWithFile copies the in-memory sectors into a host-file
 * SectorFile and then swaps it in.
 */
#include "sim/Medium.h"

#include <algorithm>
#include <stdexcept>

namespace sim {

Medium::Medium(std::uint64_t sectorCount, std::uint32_t sectorBytes)
    : sectorCount_(sectorCount), sectorBytes_(sectorBytes),
      sectors_(std::make_unique<SectorFile>(sectorCount, sectorBytes)) {}

void Medium::BackWithFile(const std::filesystem::path& path) {
    // The file is opened before the lock is taken; the copy and the swap happen under it, so no
    // write can land between them. When CopyTo fails, the throw leaves the old sectors in place
    // and fileBacked_ false.
    auto file = std::make_unique<SectorFile>(path, sectorCount_, sectorBytes_);
    std::lock_guard lock(mutex_);
    if (!sectors_->CopyTo(*file)) {
        throw std::runtime_error("cannot write the disk file " + path.string());
    }
    sectors_ = std::move(file);
    fileBacked_ = true;
}

bool Medium::FileBacked() const {
    std::lock_guard lock(mutex_);
    return fileBacked_;
}

template <typename Move>
MediumError Medium::Transfer(std::uint64_t lba, std::uint64_t count, std::uint64_t* done,
                             const LbaRangeSet& failing, MediumError failure, Move move) const {
    std::lock_guard lock(mutex_);
    // The sectors of the request that lie on the medium. With 100 sectors, lba 98 and count 5 give
    // 2; an lba at or past the end gives 0.
    const std::uint64_t onMedium = lba < sectorCount_ ? std::min(count, sectorCount_ - lba) : 0;
    // FirstCovered gives the first failing sector in the range, or the range's end when none
    // fails. An unreadable sector 99 cuts the 2 above to 1.
    const std::uint64_t moving = failing.FirstCovered(lba, lba + onMedium) - lba;
    // A refused move fails the whole transfer from its first sector, so done reports 0.
    if (moving > 0 && !move(moving)) {
        if (done) {
            *done = 0;
        }
        return failure;
    }
    if (done) {
        *done = moving;
    }
    if (moving == count) {
        return MediumError::None;
    }
    // A short transfer stopped at a faulting sector when that sector lies before the medium's end,
    // and otherwise at the end itself. Count 5 at lba 98 of 100 sectors, with no faults, moves 2
    // and reports OutOfRange.
    return moving < onMedium ? failure : MediumError::OutOfRange;
}

MediumError Medium::Read(std::uint64_t lba, std::span<std::uint8_t> data, std::uint64_t* done) const {
    // A trailing partial sector of data is ignored: 1000 bytes with 512-byte sectors read one
    // sector.
    return Transfer(lba, data.size() / sectorBytes_, done, unreadable_, MediumError::Unreadable,
                    [&](std::uint64_t sectors) {
                        const std::span<std::uint8_t> out = data.first(sectors * sectorBytes_);
                        if (!sectors_->Read(lba, out)) {
                            return false;
                        }
                        // The flip is made in the caller's copy only. With 512-byte sectors, lba
                        // 10 and corrupt sector 11, byte 512 + 11 = 523 of data is XORed with
                        // kAlteration.
                        corrupt_.ForEachCovered(lba, lba + sectors, [&](std::uint64_t at) {
                            out[(at - lba) * sectorBytes_ + AlteredByte(at)] ^= kAlteration;
                        });
                        return true;
                    });
}

MediumError Medium::Write(std::uint64_t lba, std::span<const std::uint8_t> data, std::uint64_t* done) {
    // Writes ignore corrupt_, which only alters what reads return.
    return Transfer(
        lba, data.size() / sectorBytes_, done, unwritable_, MediumError::Unwritable,
        [&](std::uint64_t sectors) { return sectors_->Write(lba, data.first(sectors * sectorBytes_)); });
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> Medium::SectorsTouched(std::uint64_t diskByte,
                                                                              std::uint64_t length) const {
    const std::uint64_t first = diskByte / sectorBytes_;
    // Byte 1000 with length 100 on 512-byte sectors touches sectors 1 and 2, returned as [1, 3).
    // Both callers reject a zero length before coming here.
    const std::uint64_t last = (diskByte + length - 1) / sectorBytes_;
    if (diskByte + length < diskByte || last >= sectorCount_) {
        return std::nullopt;
    }
    return std::make_pair(first, last + 1);
}

MediumError Medium::ApplyReadFaults(std::uint64_t diskByte, std::span<std::uint8_t> bytes) const {
    if (bytes.empty()) {
        return MediumError::None;
    }
    const auto sectors = SectorsTouched(diskByte, bytes.size());
    if (!sectors) {
        return MediumError::OutOfRange;
    }
    const auto [first, end] = *sectors;
    std::lock_guard lock(mutex_);
    // One unreadable sector fails the whole read, and nothing is altered then.
    if (unreadable_.FirstCovered(first, end) != end) {
        return MediumError::Unreadable;
    }
    corrupt_.ForEachCovered(first, end, [&](std::uint64_t at) {
        // This is the disk offset of the byte a raw Read would flip, and it is flipped only when
        // it falls inside bytes. For diskByte 1000 and 100 bytes, sector 1's byte 513 lies before
        // them and is left alone, while sector 2's byte 1026 flips bytes[26].
        const std::uint64_t altered = at * sectorBytes_ + AlteredByte(at);
        if (altered >= diskByte && altered - diskByte < bytes.size()) {
            bytes[altered - diskByte] ^= kAlteration;
        }
    });
    return MediumError::None;
}

// This only checks: nothing is written, and corruption plays no part.
MediumError Medium::WriteFault(std::uint64_t diskByte, std::uint64_t length) const {
    if (length == 0) {
        return MediumError::None;
    }
    const auto sectors = SectorsTouched(diskByte, length);
    if (!sectors) {
        return MediumError::OutOfRange;
    }
    std::lock_guard lock(mutex_);
    return unwritable_.FirstCovered(sectors->first, sectors->second) != sectors->second
               ? MediumError::Unwritable
               : MediumError::None;
}

void Medium::EraseAll() {
    std::lock_guard lock(mutex_);
    // Injected faults stay in place; ClearFaults removes them.
    sectors_->Clear();
}

std::size_t Medium::StoredSectors() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(sectors_->NonZeroSectors());
}

std::uint64_t Medium::HeldBytes() const {
    std::lock_guard lock(mutex_);
    return sectors_->HeldBytes();
}

void Medium::AddUnreadable(LbaRange range) {
    std::lock_guard lock(mutex_);
    unreadable_.Add(range);
}

void Medium::AddUnwritable(LbaRange range) {
    std::lock_guard lock(mutex_);
    unwritable_.Add(range);
}

void Medium::AddSilentCorruption(LbaRange range) {
    std::lock_guard lock(mutex_);
    corrupt_.Add(range);
}

void Medium::ClearFaults() {
    std::lock_guard lock(mutex_);
    // Stored sector data is left as it is.
    unreadable_.Clear();
    unwritable_.Clear();
    corrupt_.Clear();
}

} // namespace sim
