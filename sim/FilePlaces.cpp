/*
 * Keeps the books of where files' sectors lie in a partition: the first UsedSectors() sectors are
 * the modelled contents, the rest start as one free run, and each file holds an ordered list of
 * runs taken from the free map. free_ maps a run's first LBA to its end, freeSectors_ keeps their
 * total, and a file that found no room waits in nowhere_ with its bytes, owedSectors_ summing
 * their sectors. Resize, Find and Remove move sectors between files and the free map through Take
 * and Give; Unsound checks these rules, and Saved with Restore carries a layout over.
 */
#include "sim/FilePlaces.h"

#include <algorithm>
#include <iterator>
#include <tuple>

#include <nlohmann/json.hpp>

namespace sim {

FilePlaces::FilePlaces(LbaRange partition, std::uint32_t sectorBytes, std::uint64_t usedBytes)
    : partition_(partition), sectorBytes_(sectorBytes), describedUsedBytes_(usedBytes),
      usedBytes_(usedBytes) {
    FreeAllAfterUsed();
}

// Rounds up: at 512 bytes, 0 gives 0, 512 gives 1 and 513 gives 2.
std::uint64_t FilePlaces::SectorsFor(std::uint64_t bytes) const {
    return bytes / sectorBytes_ + (bytes % sectorBytes_ != 0 ? 1 : 0);
}

std::uint64_t FilePlaces::UsedSectors() const {
    // Clamped to the partition so the free run after it, and the bounds Unsound checks, never go
    // below zero.
    return std::min(SectorsFor(usedBytes_), partition_.count);
}

std::uint64_t FilePlaces::HeldSectors(const std::vector<LbaRange>& runs) const {
    std::uint64_t sectors = 0;
    for (const LbaRange& run : runs) {
        sectors += run.count;
    }
    return sectors;
}

// Drops every file, owed file and free run, then frees all that follows the modelled contents as
// one run; a volume not on disk keeps no books at all.
void FilePlaces::FreeAllAfterUsed() {
    runs_.clear();
    nowhere_.clear();
    owedSectors_ = 0;
    free_.clear();
    freeSectors_ = 0;
    if (!OnDisk()) {
        return;
    }
    const std::uint64_t used = UsedSectors();
    Give({partition_.first + used, partition_.count - used});
}

// Forgets the modelled contents too, so the whole partition becomes one free run;
// describedUsedBytes_ is kept for Restore's comparison.
void FilePlaces::Clear() {
    usedBytes_ = 0;
    FreeAllAfterUsed();
}

// Returns an empty string when the books hold, else the first broken rule found, as text. Free and
// file runs are sorted into one list and walked with `reached`, the end of the last span, starting
// after the modelled contents.
std::string FilePlaces::Unsound() const {
    if (!OnDisk()) {
        return free_.empty() && runs_.empty() ? std::string() : "a volume of no disk holds sectors";
    }
    const std::uint64_t first = partition_.first + UsedSectors();
    const std::uint64_t end = partition_.first + partition_.count;
    // Every interval of the books, free or a file's: [first, end) -> whose ("" when free: no file's name
    // is empty).
    std::vector<std::tuple<std::uint64_t, std::uint64_t, std::string>> spans;
    std::uint64_t freeSectors = 0;
    for (const auto& [from, to] : free_) {
        spans.emplace_back(from, to, std::string());
        freeSectors += to - from;
    }
    std::uint64_t fileSectors = 0;
    for (const auto& [file, runs] : runs_) {
        if (runs.empty()) {
            return file + " is kept with no run";
        }
        for (const LbaRange& run : runs) {
            // The count is compared with end - run.first so a count near 2^64 cannot wrap first +
            // count past end.
            if (run.first < first || run.first >= end || run.count == 0 || run.count > end - run.first) {
                return file + " has a run [" + std::to_string(run.first) + ", +" + std::to_string(run.count) +
                       ") outside [" + std::to_string(first) + ", " + std::to_string(end) + ")";
            }
            spans.emplace_back(run.first, run.first + run.count, file);
            fileSectors += run.count;
        }
    }
    std::sort(spans.begin(), spans.end());
    std::uint64_t reached = first;
    const auto named = [](const std::string& whose) { return whose.empty() ? std::string("free") : whose; };
    std::optional<std::string> before; // none: the modelled contents
    for (const auto& [from, to, whose] : spans) {
        if (from < reached || to <= from || to > end) {
            return named(whose) + " at [" + std::to_string(from) + ", " + std::to_string(to) + ") overlaps " +
                   (before ? named(*before) : std::string("the modelled contents")) +
                   " or leaves the partition";
        }
        // Free runs that touch would hide room that a first fit looks for.
        if (from == reached && whose.empty() && before && before->empty()) {
            return "free runs touch at " + std::to_string(from);
        }
        reached = to;
        before = whose;
    }
    if (freeSectors != freeSectors_) {
        return "the free count " + std::to_string(freeSectors_) + " is not the " +
               std::to_string(freeSectors) + " free sectors";
    }
    // Overlaps are ruled out above, so an equal sum means every sector after the modelled contents
    // is free or a file's, none lost.
    if (UsedSectors() + freeSectors + fileSectors != partition_.count) {
        return "free, used and files' sectors do not add up to the partition";
    }
    std::uint64_t owed = 0;
    for (const auto& [file, bytes] : nowhere_) {
        // A file that lies nowhere must owe at least one sector and hold no runs.
        if (bytes == 0 || runs_.count(file) != 0) {
            return file + " lies nowhere with " + std::to_string(bytes) + " bytes and " +
                   std::to_string(HeldSectors(Runs(file))) + " sectors";
        }
        owed += SectorsFor(bytes);
    }
    if (owed != owedSectors_) {
        return "the owed count " + std::to_string(owedSectors_) + " is not the " + std::to_string(owed) +
               " sectors of the files that lie nowhere";
    }
    return std::string();
}

// True when the whole range lies inside one free run. Example: with [10, 20) free, {12, 8} fits
// and {12, 9} does not.
bool FilePlaces::IsFree(LbaRange range) const {
    auto it = free_.upper_bound(range.first);
    if (it == free_.begin()) {
        return false;
    }
    --it;
    // The run before may end before the range starts; only then is `end - first` meaningless.
    return range.first < it->second && range.count <= it->second - range.first;
}

// The range must lie inside one free run, as IsFree checks; what is left on either side of it
// stays free as up to two runs.
void FilePlaces::Take(LbaRange range) {
    auto it = std::prev(free_.upper_bound(range.first));
    const std::uint64_t first = it->first;
    const std::uint64_t end = it->second;
    free_.erase(it);
    if (first < range.first) {
        free_.emplace(first, range.first);
    }
    if (range.first + range.count < end) {
        free_.emplace(range.first + range.count, end);
    }
    freeSectors_ -= range.count;
}

// Merges with a free run ending at first and one starting at end, so free runs never touch. The
// range must not be free already. next stays valid when the run before it is erased.
void FilePlaces::Give(LbaRange range) {
    if (range.count == 0) {
        return;
    }
    std::uint64_t first = range.first;
    std::uint64_t end = range.first + range.count;
    auto next = free_.lower_bound(first);
    if (next != free_.begin() && std::prev(next)->second == first) {
        first = std::prev(next)->first;
        free_.erase(std::prev(next));
    }
    if (next != free_.end() && next->first == end) {
        end = next->second;
        free_.erase(next);
    }
    free_.emplace(first, end);
    freeSectors_ += range.count;
}

// The lowest-LBA free run with room for count sectors, whole.
std::optional<std::uint64_t> FilePlaces::FirstFit(std::uint64_t count) const {
    for (const auto& [first, end] : free_) {
        if (end - first >= count) {
            return first;
        }
    }
    return std::nullopt;
}

// Prefers extending the file's last run in place, then one free run big enough, then pieces of the
// lowest free runs in turn. Callers keep more within freeSectors_; the last loop relies on it.
void FilePlaces::Grow(std::vector<LbaRange>& runs, std::uint64_t more) {
    const auto append = [&runs](LbaRange run) {
        if (!runs.empty() && runs.back().first + runs.back().count == run.first) {
            runs.back().count += run.count;
        } else {
            runs.push_back(run);
        }
    };
    if (!runs.empty() && IsFree({runs.back().first + runs.back().count, more})) {
        Take({runs.back().first + runs.back().count, more});
        runs.back().count += more;
        return;
    }
    if (const auto first = FirstFit(more)) {
        Take({*first, more});
        append({*first, more});
        return;
    }
    // No free run is big enough, so the file is split across runs in LBA order; append joins a
    // piece to the last run when they touch.
    while (more > 0) {
        const auto [first, end] = *free_.begin();
        const std::uint64_t taken = std::min(more, end - first);
        Take({first, taken});
        append({first, taken});
        more -= taken;
    }
}

// Cuts from the file's end backwards, giving each cut back to the free map; fewer must not exceed
// the sectors held.
void FilePlaces::Shrink(std::vector<LbaRange>& runs, std::uint64_t fewer) {
    while (fewer > 0) {
        LbaRange& last = runs.back();
        const std::uint64_t cut = std::min(fewer, last.count);
        last.count -= cut;
        Give({last.first + last.count, cut});
        fewer -= cut;
        if (last.count == 0) {
            runs.pop_back();
        }
    }
}

void FilePlaces::Unowe(const std::string& file) {
    const auto it = nowhere_.find(file);
    if (it != nowhere_.end()) {
        owedSectors_ -= SectorsFor(it->second);
        nowhere_.erase(it);
    }
}

// Returns false only when the file would need more sectors than FreeSectors() has; changed turns
// true only when its runs change. Example: at 512 bytes, a file of 3 sectors resized to 1000 bytes
// gives one sector back.
bool FilePlaces::Resize(const std::string& file, std::uint64_t bytes, bool* changed) {
    if (changed != nullptr) {
        *changed = false;
    }
    if (!OnDisk()) {
        return true;
    }
    const std::uint64_t wanted = SectorsFor(bytes);
    const auto it = runs_.find(file);
    const std::uint64_t held = it == runs_.end() ? 0 : HeldSectors(it->second);
    const auto nowhere = nowhere_.find(file);
    if (nowhere != nowhere_.end()) {
        // Its sectors are counted already: only what it adds to them must be free, and it gets a place
        // wherever the partition has that many sectors.
        const std::uint64_t owed = SectorsFor(nowhere->second);
        if (wanted > owed && wanted - owed > FreeSectors()) {
            return false;
        }
        // Still not enough free sectors for all of it: it stays nowhere, owing the new count.
        if (wanted > freeSectors_) {
            owedSectors_ = owedSectors_ - owed + wanted;
            nowhere->second = bytes;
            return true;
        }
        // It leaves nowhere holding no runs, so below it grows from zero to wanted.
        Unowe(file);
    } else if (wanted > held && wanted - held > FreeSectors()) {
        return false;
    }
    if (wanted == held) {
        return true;
    }
    // runs_[file] makes the entry for a file new to the books; it is dropped again if it ends with
    // no runs, since Unsound allows no file kept with none.
    std::vector<LbaRange>& runs = it == runs_.end() ? runs_[file] : it->second;
    if (wanted > held) {
        Grow(runs, wanted - held);
    } else {
        Shrink(runs, held - wanted);
    }
    if (runs.empty()) {
        runs_.erase(file);
    }
    if (changed != nullptr) {
        *changed = true;
    }
    return true;
}

// Places a file not yet placed and returns whether it got runs. Owing is cleared first so a
// repeated call does not count the file twice; a file of no bytes gets nothing, and one that does
// not fit goes nowhere, owing its sectors.
bool FilePlaces::Find(const std::string& file, std::uint64_t bytes) {
    if (!OnDisk() || Placed(file)) {
        return false;
    }
    Unowe(file);
    const std::uint64_t wanted = SectorsFor(bytes);
    if (wanted == 0) {
        return false;
    }
    // A file that is there takes its room whether or not any is left, so it needs only free sectors.
    if (wanted <= freeSectors_) {
        Grow(runs_[file], wanted);
        return true;
    }
    nowhere_[file] = bytes;
    owedSectors_ += wanted;
    return false;
}

// Returns whether the file held runs; its owed sectors are dropped either way.
bool FilePlaces::Remove(const std::string& file) {
    Unowe(file);
    const auto it = runs_.find(file);
    if (it == runs_.end()) {
        return false;
    }
    for (const LbaRange& run : it->second) {
        Give(run);
    }
    runs_.erase(it);
    return true;
}

std::vector<LbaRange> FilePlaces::Runs(const std::string& file) const {
    const auto it = runs_.find(file);
    return it == runs_.end() ? std::vector<LbaRange>{} : it->second;
}

// Form: {described_used_bytes, used_bytes, files: {name: [[first, count], ...]}}; files lying
// nowhere are left out.
nlohmann::json FilePlaces::Saved() const {
    nlohmann::json files = nlohmann::json::object();
    for (const auto& [file, runs] : runs_) {
        nlohmann::json list = nlohmann::json::array();
        for (const LbaRange& run : runs) {
            list.push_back({run.first, run.count});
        }
        files[file] = std::move(list);
    }
    return {{"described_used_bytes", describedUsedBytes_}, {"used_bytes", usedBytes_}, {"files", files}};
}

// Puts a file back on its saved runs only when each is still free and they add up to exactly
// SectorsFor(bytes); otherwise every run taken is given back and false returned. A file of zero
// bytes with an empty list succeeds with no entry.
bool FilePlaces::TakeSaved(const nlohmann::json& saved, const std::string& file, std::uint64_t bytes) {
    if (!saved.is_object()) {
        return false;
    }
    const auto files = saved.find("files");
    if (files == saved.end() || !files->is_object()) {
        return false;
    }
    const auto list = files->find(file);
    if (list == files->end() || !list->is_array()) {
        return false;
    }
    // Every number is checked for its type and against what is left before any sum is made of it, so no
    // value of the file can wrap the books.
    std::uint64_t wanted = SectorsFor(bytes);
    std::vector<LbaRange> runs;
    bool holds = true;
    for (const auto& entry : *list) {
        if (!entry.is_array() || entry.size() != 2 || !entry[0].is_number_unsigned() ||
            !entry[1].is_number_unsigned()) {
            holds = false;
            break;
        }
        const LbaRange run{entry[0].get<std::uint64_t>(), entry[1].get<std::uint64_t>()};
        // run.count > wanted keeps the subtraction below from wrapping; IsFree also rules out a
        // run overlapping one taken earlier in this list.
        if (run.count == 0 || run.count > wanted || !IsFree(run)) {
            holds = false;
            break;
        }
        Take(run);
        runs.push_back(run);
        wanted -= run.count;
    }
    if (!holds || wanted != 0) {
        for (const LbaRange& run : runs) {
            Give(run);
        }
        return false;
    }
    if (!runs.empty()) {
        runs_[file] = std::move(runs);
    }
    return true;
}

// The saved used bytes count only when the saved described size equals the current one, and never
// above it; anything else starts from the description.
void FilePlaces::Restore(const nlohmann::json& saved,
                         const std::vector<std::pair<std::string, std::uint64_t>>& files) {
    if (saved.is_object() && saved.contains("described_used_bytes") && saved.contains("used_bytes") &&
        saved["described_used_bytes"].is_number_unsigned() && saved["used_bytes"].is_number_unsigned() &&
        saved["described_used_bytes"].get<std::uint64_t>() == describedUsedBytes_) {
        usedBytes_ = std::min(saved["used_bytes"].get<std::uint64_t>(), describedUsedBytes_);
    } else {
        usedBytes_ = describedUsedBytes_;
    }
    // The books are rebuilt from the used bytes before any file is placed.
    FreeAllAfterUsed();
    if (!OnDisk()) {
        return;
    }
    // Files whose saved runs fail are placed only after every saved file, so Find cannot take
    // sectors a saved run needs.
    std::vector<const std::pair<std::string, std::uint64_t>*> others;
    for (const auto& file : files) {
        if (!TakeSaved(saved, file.first, file.second)) {
            others.push_back(&file);
        }
    }
    for (const auto* file : others) {
        Find(file->first, file->second);
    }
}

} // namespace sim
