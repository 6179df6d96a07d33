// Where the files of a volume lie on its disk. The volume's partition is a range of the disk's sectors;
// its modelled contents (the description's used bytes) take the partition's first sectors, and each
// file's bytes sit, in file order, on runs of the sectors that are left. A file that grows extends its
// last run when the sectors behind it are free, else takes the first free run that holds all it needs,
// else the free runs in disk order, so it gets room whenever the partition has that many free sectors;
// a file that shrinks gives its last sectors back. A file found in the volume's folder that finds no room
// (put there from the host, or left behind by modelled contents that grew) lies nowhere, and its sectors
// are owed: they count against the free ones until it gets a place or goes. Files are named by their
// path below the volume's root. Not thread-safe by itself: the volume holds its space lock around every
// use.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "sim/LbaRangeSet.h"

namespace sim {

class FilePlaces {
public:
    // A volume of no disk: it has no sectors, places nothing and every size fits.
    FilePlaces() = default;
    FilePlaces(LbaRange partition, std::uint32_t sectorBytes, std::uint64_t usedBytes);

    bool OnDisk() const { return sectorBytes_ != 0; }
    LbaRange Partition() const { return partition_; }
    // The modelled contents besides the files.
    std::uint64_t UsedBytes() const { return usedBytes_; }
    // What files can still take: the free sectors less those owed, never below none.
    std::uint64_t FreeSectors() const {
        return freeSectors_ > owedSectors_ ? freeSectors_ - owedSectors_ : 0;
    }
    std::uint64_t FreeBytes() const { return FreeSectors() * sectorBytes_; }

    // Gives the file whole sectors for `bytes` bytes, taking more or giving its last ones back. False,
    // with nothing changed, when it would take more than FreeSectors(). A file that lies nowhere gets
    // its place when the partition has room for it, else stays there with its new size. *changed (when
    // given) tells whether any place moved.
    bool Resize(const std::string& file, std::uint64_t bytes, bool* changed = nullptr);
    // A file of `bytes` bytes found in the volume's folder: one without a place gets one where the
    // partition has room for it, else lies nowhere. True when it got a place.
    bool Find(const std::string& file, std::uint64_t bytes);
    // The file's sectors are free again, or owed no more. False when it had none.
    bool Remove(const std::string& file);
    bool Placed(const std::string& file) const { return runs_.count(file) != 0; }
    // The file's runs in file order.
    std::vector<LbaRange> Runs(const std::string& file) const;
    // Every file is gone and the modelled contents too: the whole partition is free (an erased disk).
    void Clear();

    // What is wrong with the books, empty when they hold: every run and free run lies in the partition
    // behind the modelled contents, no sector lies in two of them, free sectors, the modelled contents'
    // sectors and the files' sectors add up to the partition, and a file that lies nowhere has no run.
    std::string Unsound() const;

    // Calls each(diskByte, at, length) for every part of the file's bytes [offset, offset + length) that
    // lies on the disk, in file order: the part starts `at` bytes into the range and at byte `diskByte`
    // of the disk. Bytes beyond the file's sectors lie nowhere and are left out.
    template <typename Each>
    void ForEachPart(const std::string& file, std::uint64_t offset, std::uint64_t length, Each each) const;

    // The places and the modelled contents as the state folder keeps them.
    nlohmann::json Saved() const;
    // Starts over from what an earlier run saved (anything at all: what does not hold is left out) for
    // the files the volume's folder holds now (path below the root -> size). The modelled contents are
    // the saved ones when the description still gives the same used bytes as then. A file keeps its
    // saved runs only when each lies in the partition, clear of the modelled contents and of every run
    // taken before it, and together they hold exactly its size; every other file is placed anew, in the
    // order given. A file that finds no room lies nowhere (Find): no fault reaches it, and it gets
    // sectors when it is next found or changes its size and there are enough.
    void Restore(const nlohmann::json& saved,
                 const std::vector<std::pair<std::string, std::uint64_t>>& files);

private:
    std::uint64_t SectorsFor(std::uint64_t bytes) const;
    // The partition's first sectors that the modelled contents take.
    std::uint64_t UsedSectors() const;
    std::uint64_t HeldSectors(const std::vector<LbaRange>& runs) const;
    // Starts over with every sector after the modelled contents free.
    void FreeAllAfterUsed();
    // Free-space bookkeeping.
    bool IsFree(LbaRange range) const;
    void Take(LbaRange range);
    void Give(LbaRange range);
    std::optional<std::uint64_t> FirstFit(std::uint64_t count) const;
    void Grow(std::vector<LbaRange>& runs, std::uint64_t more);
    void Shrink(std::vector<LbaRange>& runs, std::uint64_t fewer);
    // Takes the saved runs of a file when they hold; false (nothing taken) otherwise.
    bool TakeSaved(const nlohmann::json& saved, const std::string& file, std::uint64_t bytes);
    // A file that lies nowhere owes its sectors no more.
    void Unowe(const std::string& file);

    LbaRange partition_{};
    std::uint32_t sectorBytes_ = 0;
    std::uint64_t describedUsedBytes_ = 0;
    std::uint64_t usedBytes_ = 0;
    std::map<std::uint64_t, std::uint64_t> free_; // first sector -> one past the last, disjoint, apart
    std::uint64_t freeSectors_ = 0;
    std::unordered_map<std::string, std::vector<LbaRange>> runs_;
    std::unordered_map<std::string, std::uint64_t> nowhere_; // files that lie nowhere -> their bytes
    std::uint64_t owedSectors_ = 0;                          // their sectors, whole
};

template <typename Each>
void FilePlaces::ForEachPart(const std::string& file, std::uint64_t offset, std::uint64_t length,
                             Each each) const {
    const auto it = runs_.find(file);
    if (it == runs_.end() || length == 0) {
        return;
    }
    const std::uint64_t end = offset + length;
    std::uint64_t runStart = 0; // file byte where the run starts
    for (const LbaRange& run : it->second) {
        const std::uint64_t runEnd = runStart + run.count * sectorBytes_;
        if (runEnd > offset) {
            const std::uint64_t from = offset > runStart ? offset : runStart;
            const std::uint64_t to = end < runEnd ? end : runEnd;
            each(run.first * sectorBytes_ + (from - runStart), from - offset, to - from);
        }
        if (runEnd >= end) {
            return;
        }
        runStart = runEnd;
    }
}

} // namespace sim
