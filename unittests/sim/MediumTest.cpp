// The medium against a plain model of it (one stored sector per written LBA, fault ranges searched one
// by one): seeded random sequences of writes, reads, erases and faults must give the same results,
// sector counts and bytes, whether the medium keeps its sectors in memory or in a host file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "sim/LbaRangeSet.h"
#include "sim/Medium.h"
#include "support/TempFolder.h"
#include "support/TestMachine.h"

namespace {

using sim::LbaRange;
using sim::LbaRangeSet;
using sim::Medium;
using sim::MediumError;

// The medium as it first was: sparse sectors, zeros erase, faults found by a linear search.
class PlainMedium {
public:
    // The model stores nothing until a sector with a nonzero byte is written, and sectorCount_ is
    // the bound for every transfer.
    explicit PlainMedium(std::uint64_t sectorCount) : sectorCount_(sectorCount) {}

    // Transfers data.size() / 512 whole sectors, so a trailing part shorter than a sector is never
    // touched. A sector that was never written, or was last written with zeros, reads as 512
    // zeros. Reading stops at the first unreadable or out-of-range sector, and the bytes of data
    // past that point keep whatever they held before the call.
    MediumError Read(std::uint64_t lba, std::span<std::uint8_t> data, std::uint64_t* done) const {
        return Walk(lba, data.size() / 512, done, unreadable_, MediumError::Unreadable,
                    [&](std::uint64_t at, std::size_t offset) {
                        const auto it = sectors_.find(at);
                        if (it == sectors_.end()) {
                            std::memset(data.data() + offset, 0, 512);
                        } else {
                            std::memcpy(data.data() + offset, it->second.data(), 512);
                        }
                        // A corrupt sector reads its stored bytes with one byte flipped at offset
                        // lba % 512, so LBA 1000 flips byte 488. The read still reports success.
                        if (In(corrupt_, at)) {
                            data[offset + at % 512] ^= 0x5A;
                        }
                    });
    }
    // An all-zero sector is erased from the map rather than stored, so StoredSectors counts only
    // sectors that hold nonzero bytes. Sectors before a failing one stay written.
    MediumError Write(std::uint64_t lba, std::span<const std::uint8_t> data, std::uint64_t* done) {
        return Walk(lba, data.size() / 512, done, unwritable_, MediumError::Unwritable,
                    [&](std::uint64_t at, std::size_t offset) {
                        const auto* in = data.data() + offset;
                        if (std::all_of(in, in + 512, [](std::uint8_t b) { return b == 0; })) {
                            sectors_.erase(at);
                        } else {
                            std::memcpy(sectors_[at].data(), in, 512);
                        }
                    });
    }
    void EraseAll() { sectors_.clear(); }
    std::size_t StoredSectors() const { return sectors_.size(); }
    // Fault lists keep every range in the order it was added, with overlaps and duplicates. Each
    // lookup tests all of them, so overlapping ranges change nothing.
    std::vector<LbaRange> unreadable_, unwritable_, corrupt_;

private:
    static bool In(const std::vector<LbaRange>& ranges, std::uint64_t lba) {
        return std::any_of(ranges.begin(), ranges.end(), [&](const LbaRange& r) { return r.Contains(lba); });
    }
    template <typename Each>
    MediumError Walk(std::uint64_t lba, std::uint64_t count, std::uint64_t* done,
                     const std::vector<LbaRange>& failing, MediumError failure, Each each) const {
        // *done holds the index of the sector being tried, so after a failure it counts the
        // sectors that completed. The range test comes before the fault test, so a sector past the
        // end gives OutOfRange even inside a fault range. For example, lba 4998 with count 5 on
        // 5000 sectors handles 4998 and 4999, then returns OutOfRange with *done at 2.
        for (std::uint64_t i = 0; i < count; ++i) {
            *done = i;
            const std::uint64_t at = lba + i;
            // at < lba catches an LBA that wrapped past the largest 64-bit value.
            if (at >= sectorCount_ || at < lba) {
                return MediumError::OutOfRange;
            }
            if (In(failing, at)) {
                return failure;
            }
            each(at, i * 512);
        }
        *done = count;
        return MediumError::None;
    }

    std::uint64_t sectorCount_;
    // Keyed by LBA. The entry for a missing LBA is created by operator[] in Write.
    std::map<std::uint64_t, std::array<std::uint8_t, 512>> sectors_;
};

// One seeded run. The same seed always gives the same sequence of operations.
struct Sequence {
    std::uint32_t seed;
    std::uint64_t sectors; // size of the medium
    std::uint64_t longest; // longest transfer, in sectors (above 2048: more than one extent)
    int steps;
    bool fileBacked;
};

class MediumAgainstPlain : public ::testing::TestWithParam<Sequence> {};

// Data with runs of zero sectors now and then, so that zeros both erase and fill gaps.
std::vector<std::uint8_t> SomeData(std::mt19937_64& random, std::uint64_t sectors) {
    std::vector<std::uint8_t> data(sectors * 512);
    // Kind 0 (a quarter of calls) makes every sector zero, kind 1 makes about a third of sectors
    // zero, and kinds 2 and 3 make none zero.
    const int kind = static_cast<int>(random() % 4);
    for (std::uint64_t s = 0; s < sectors; ++s) {
        const bool zero = kind == 0 || (kind == 1 && random() % 3 == 0);
        if (!zero) {
            for (std::size_t b = 0; b < 512; b += 8) {
                const std::uint64_t v = random();
                std::memcpy(&data[s * 512 + b], &v, 8);
            }
            // Setting the low bit of the first byte guarantees the sector is nonzero even if every
            // random word was zero, so only kind decides which sectors are zero.
            data[s * 512] |= 1;
        }
    }
    return data;
}

TEST_P(MediumAgainstPlain, SameResultsBytesAndCounts) {
    const Sequence& c = GetParam();
    test::TempFolder folder("medium");
    Medium medium(c.sectors);
    PlainMedium plain(c.sectors);
    std::mt19937_64 random(c.seed);
    // some(0) returns 0 instead of taking a remainder by zero.
    const auto some = [&](std::uint64_t below) { return below == 0 ? 0 : random() % below; };
    // Some writes before the file takes over must carry into it.
    for (int i = 0; i < 5; ++i) {
        const std::uint64_t lba = some(c.sectors);
        // lba is below sectors and the count is 1 to min(longest, sectors - lba), so these writes
        // always fit. With 300 sectors and lba 290, the count is 1 to 10.
        const auto data = SomeData(random, 1 + some(std::min<std::uint64_t>(c.longest, c.sectors - lba)));
        std::uint64_t done = 0;
        ASSERT_EQ(medium.Write(lba, data), plain.Write(lba, data, &done));
    }
    if (c.fileBacked) {
        // Switched to the file only after the first writes, so the file must start with the
        // sectors the medium already holds.
        medium.BackWithFile(folder.Path() / "disk.sectors");
        ASSERT_TRUE(medium.FileBacked());
    }
    for (int step = 0; step < c.steps; ++step) {
        // 0–3 adds a fault (0 unreadable, 1 unwritable, 2 and 3 silent corruption), 4 clears
        // faults, 5 erases, 6–54 write, and 55–99 read.
        const int what = static_cast<int>(some(100));
        // Near the end now and then, so transfers run off the medium.
        const std::uint64_t lba = some(4) == 0 ? c.sectors - some(c.longest) : some(c.sectors);
        // count can be 0, which tests empty transfers.
        const std::uint64_t count = some(c.longest + 1);
        if (what < 4) {
            // Faults overlapping and touching earlier ones.
            const LbaRange range{some(8) == 0 ? lba : lba - std::min(lba, some(3)), 1 + some(40)};
            // The member pointer and the model's list are chosen together, so both sides get the
            // same range.
            const auto [mine, theirs] = what == 0 ? std::pair{&Medium::AddUnreadable, &plain.unreadable_}
                                        : what == 1
                                            ? std::pair{&Medium::AddUnwritable, &plain.unwritable_}
                                            : std::pair{&Medium::AddSilentCorruption, &plain.corrupt_};
            (medium.*mine)(range);
            theirs->push_back(range);
        } else if (what == 4) {
            medium.ClearFaults();
            plain.unreadable_.clear();
            plain.unwritable_.clear();
            plain.corrupt_.clear();
        } else if (what == 5) {
            medium.EraseAll();
            plain.EraseAll();
        } else if (what < 55) {
            const auto data = SomeData(random, count);
            // Both counters start at 99, so each side must set its own count for the comparison to
            // pass.
            std::uint64_t done = 99;
            std::uint64_t plainDone = 99;
            ASSERT_EQ(medium.Write(lba, data, &done), plain.Write(lba, data, &plainDone)) << "step " << step;
            ASSERT_EQ(done, plainDone) << "step " << step;
        } else {
            // Both buffers are prefilled with 0xEE, so any bytes left unwritten after a failure
            // must match on both sides.
            std::vector<std::uint8_t> back(count * 512, 0xEE);
            std::vector<std::uint8_t> expected(count * 512, 0xEE);
            std::uint64_t done = 99;
            std::uint64_t plainDone = 99;
            ASSERT_EQ(medium.Read(lba, back, &done), plain.Read(lba, expected, &plainDone))
                << "step " << step;
            ASSERT_EQ(done, plainDone) << "step " << step;
            ASSERT_TRUE(back == expected) << "step " << step << " lba " << lba << " count " << count;
        }
    }
    // Compares how many nonzero sectors each side holds after all the zero writes and erases.
    EXPECT_EQ(medium.StoredSectors(), plain.StoredSectors());
}

// Each seed is run once in memory and once file-backed. The 300-sector medium with 300-sector
// transfers sends most transfers off the end.
INSTANTIATE_TEST_SUITE_P(
    Sequences, MediumAgainstPlain,
    ::testing::Values(Sequence{1, 5000, 64, 3000, false}, Sequence{2, 5000, 64, 3000, true},
                      Sequence{3, 40000, 5000, 400, false}, Sequence{4, 40000, 5000, 400, true},
                      Sequence{5, 300, 300, 2000, false}, Sequence{6, 300, 300, 2000, true}));

TEST(Medium, FileKeepsItsSectorsForTheNextStart) {
    test::TempFolder folder("medium");
    const auto path = folder.Path() / "disk.sectors";
    std::vector<std::uint8_t> data(3 * 512, 0x3C);
    {
        Medium medium(1000);
        medium.BackWithFile(path);
        // Sectors 998 and 999 are written before 1000 fails, so a failed write keeps its earlier
        // sectors.
        ASSERT_EQ(medium.Write(998, data), MediumError::OutOfRange);
        ASSERT_EQ(medium.Write(10, data), MediumError::None);
    }
    EXPECT_EQ(std::filesystem::file_size(path), 1000u * 512); // sized to the medium, sparse
    // A new medium on the same path, opened after the first one was destroyed at the end of the
    // block.
    Medium again(1000);
    again.BackWithFile(path);
    std::vector<std::uint8_t> back(5 * 512, 0xEE);
    // Reads LBAs 9 to 13. Sector 9 was never written and reads zero; 10 to 12 hold the data.
    ASSERT_EQ(again.Read(9, back), MediumError::None);
    EXPECT_TRUE(std::all_of(back.begin(), back.begin() + 512, [](auto b) { return b == 0; }));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin() + 512));
    EXPECT_EQ(again.StoredSectors(), 5u); // 998 and 999 as well, written before the end was reached
}

TEST(Medium, MachineKeepsAFileBackedDiskInItsStateFolder) {
    auto description = test::DefaultDescription();
    // Only the second disk is file-backed, so the first must stay in memory.
    description["disks"][1]["file_backed"] = true;
    auto& machine = test::InstallMachine(description);
    EXPECT_FALSE(machine.DiskDrive(0).Sectors().FileBacked());
    ASSERT_TRUE(machine.DiskDrive(1).Sectors().FileBacked());
    std::vector<std::uint8_t> data(512, 0x42);
    ASSERT_EQ(machine.DiskDrive(1).Sectors().Write(7, data), MediumError::None);
    const auto file = test::StateFolder() / "disks" / "PhysicalDrive1.sectors";
    ASSERT_TRUE(std::filesystem::exists(file));
    // The file is sized to the whole disk even though only one sector was written.
    EXPECT_EQ(std::filesystem::file_size(file), machine.DiskDrive(1).SectorCount() * 512);
}

// The set of covered sectors is the union of the ranges, whichever way they overlap or touch.
TEST(LbaRangeSet, CoversTheUnionOfOverlappingAndAdjacentRanges) {
    // first and end bound a half-open window. firstCovered is the expected FirstCovered result,
    // and it equals end when nothing in the window is covered.
    struct Case {
        std::vector<LbaRange> ranges;
        std::uint64_t first, end, firstCovered;
        std::vector<std::uint64_t> covered;
    };
    // The last case places a range 3 below the largest value with a length of 100, which runs past
    // the top. The window [top-5, top-1) therefore covers top-3 and top-2.
    const Case cases[] = {
        {{}, 0, 10, 10, {}},
        {{{5, 0}}, 0, 10, 10, {}},
        {{{5, 2}}, 0, 10, 5, {5, 6}},
        {{{5, 2}, {7, 2}}, 6, 10, 6, {6, 7, 8}},                        // adjacent
        {{{7, 2}, {5, 2}}, 0, 10, 5, {5, 6, 7, 8}},                     // adjacent, added the other way
        {{{5, 4}, {6, 1}}, 0, 20, 5, {5, 6, 7, 8}},                     // inside another
        {{{6, 1}, {5, 4}}, 0, 20, 5, {5, 6, 7, 8}},                     // swallowing another
        {{{2, 3}, {8, 2}, {4, 5}}, 0, 20, 2, {2, 3, 4, 5, 6, 7, 8, 9}}, // bridging two
        {{{2, 2}, {6, 2}}, 4, 6, 6, {}},                                // the gap between two
        {{{2, 2}, {6, 2}}, 3, 7, 3, {3, 6}},
        {{{10, 5}}, 0, 10, 10, {}},                                                    // just past the span
        {{{~0ULL - 3, 100}}, ~0ULL - 5, ~0ULL - 1, ~0ULL - 3, {~0ULL - 3, ~0ULL - 2}}, // to the very end
    };
    for (const Case& c : cases) {
        // A fresh set for each case, so ranges from one case never leak into the next.
        LbaRangeSet set;
        for (const LbaRange& r : c.ranges) {
            set.Add(r);
        }
        EXPECT_EQ(set.FirstCovered(c.first, c.end), c.firstCovered) << c.first;
        std::vector<std::uint64_t> covered;
        set.ForEachCovered(c.first, c.end, [&](std::uint64_t lba) { covered.push_back(lba); });
        EXPECT_EQ(covered, c.covered) << c.first;
    }
}

} // namespace
