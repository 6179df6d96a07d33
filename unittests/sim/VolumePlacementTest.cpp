// Volumes lie on their disks: each volume on a partition of its disk's sectors, each file's bytes on
// sectors of that partition, placed by the machine and found in the same places at its next start; the
// disk's media faults reach the files there, and a completed erase of the disk empties its volumes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "PassThroughRequests.h"
#include "platform/Paths.h"
#include "platform/win32.h"
#include "support/ScopedHandle.h"
#include "support/TestMachine.h"

namespace {

using nlohmann::json;
using sim::LbaRange;
using test::OpenReadWrite;
using test::ScopedHandle;

constexpr std::uint64_t kFirstPartitionLba = 2048; // 1 MiB into the disk

json DiskOf(std::uint64_t sectors) {
    return {{"attachment", "ahci"}, {"drive", {{"capacity_sectors", sectors}}}};
}

// A machine with a disk of a million sectors (C:, its modelled contents 1,000,000 bytes) and the
// built-in machine's D: on its 1 TB disk.
json SmallMachine() {
    json description = test::DefaultDescription();
    description["disks"][0] = DiskOf(1'000'000);
    description["disks"][0]["drive"]["security"] = {{"supported", true}};
    description["volumes"][0]["used_bytes"] = 1'000'000;
    return description;
}

const sim::SimVolume& VolumeOf(char letter) {
    return *test::Machine().Volume(letter);
}

std::uint64_t FreeBytes(const char* root) {
    ULARGE_INTEGER free{};
    EXPECT_TRUE(GetDiskFreeSpaceExA(root, nullptr, nullptr, &free));
    return free.QuadPart;
}

bool SetEnd(HANDLE h, LONGLONG size) {
    LARGE_INTEGER to{};
    to.QuadPart = size;
    return SetFilePointerEx(h, to, nullptr, FILE_BEGIN) && SetEndOfFile(h);
}

bool MoveTo(HANDLE h, LONGLONG offset) {
    LARGE_INTEGER to{};
    to.QuadPart = offset;
    return SetFilePointerEx(h, to, nullptr, FILE_BEGIN) != FALSE;
}

// Creates (or replaces) a file of the volume with these bytes.
void PutFile(const char* path, const std::vector<std::uint8_t>& bytes) {
    ScopedHandle h(OpenReadWrite(path, CREATE_ALWAYS));
    ASSERT_TRUE(h.Valid()) << path << ": " << GetLastError();
    DWORD done = 0;
    ASSERT_TRUE(bytes.empty() ||
                WriteFile(h.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr))
        << path << ": " << GetLastError();
}

std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(seed + i * 13 + i / 512);
    }
    return bytes;
}

// Every file of the volume's folder lies on free sectors of the partition behind the modelled contents,
// on runs that hold its size and that no other file shares.
void ExpectSoundPlaces(char letter) {
    const sim::SimVolume& volume = VolumeOf(letter);
    const std::uint64_t sectorBytes = volume.disk->BytesPerSector();
    const std::uint64_t firstFree =
        volume.partitionSectors.first + (volume.UsedBytes() + sectorBytes - 1) / sectorBytes;
    const std::uint64_t end = volume.partitionSectors.first + volume.partitionSectors.count;
    std::map<std::uint64_t, std::uint64_t> taken; // first -> end
    for (const auto& entry : std::filesystem::recursive_directory_iterator(volume.folder)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        const std::string name = entry.path().lexically_relative(volume.folder).generic_string();
        std::uint64_t held = 0;
        for (const LbaRange& run : volume.FileRuns(name)) {
            EXPECT_GE(run.first, firstFree) << name;
            EXPECT_LE(run.first + run.count, end) << name;
            EXPECT_TRUE(taken.emplace(run.first, run.first + run.count).second) << name;
            held += run.count;
        }
        EXPECT_EQ(held, (entry.file_size() + sectorBytes - 1) / sectorBytes) << name;
    }
    std::uint64_t last = 0;
    for (const auto& [first, stop] : taken) {
        EXPECT_GE(first, last) << "runs overlap at " << first;
        last = stop;
    }
}

TEST(VolumePlacement, PartitionsFollowTheDescription) {
    struct Case {
        const char* what;
        json volumes;
        std::map<char, std::pair<LbaRange, std::uint64_t>> expected; // partition, size in bytes
        const char* refusal;
    };
    // Disk 0: 1,000,000 sectors; disk 1: 4096; disk 2: 100.
    const Case cases[] = {
        {"alone on its disk",
         json::array({{{"letter", "C"}, {"disk", 0}}}),
         {{'C', {{2048, 997952}, 997952ULL * 512}}},
         nullptr},
        {"a sized volume and one behind it",
         json::array(
             {{{"letter", "C"}, {"disk", 0}, {"size_bytes", 100'000'000}}, {{"letter", "D"}, {"disk", 0}}}),
         // A volume holds whole sectors: 100,000,000 bytes take 195,313 of them.
         {{'C', {{2048, 195313}, 195313ULL * 512}}, {'D', {{197361, 802639}, 802639ULL * 512}}},
         nullptr},
        {"volumes without a size share the rest",
         json::array({{{"letter", "E"}, {"disk", 0}},
                      {{"letter", "F"}, {"disk", 0}},
                      {{"letter", "G"}, {"disk", 0}, {"size_bytes", 512}}}),
         {{'E', {{2048, 498975}, 498975ULL * 512}},
          {'F', {{501023, 498976}, 498976ULL * 512}},
          {'G', {{999999, 1}, 512}}},
         nullptr},
        {"a small disk and one smaller than 1 MiB",
         json::array({{{"letter", "C"}, {"disk", 1}}, {{"letter", "D"}, {"disk", 2}}}),
         {{'C', {{2048, 2048}, 1 << 20}}, {'D', {{100, 0}, 0}}},
         nullptr},
        {"a volume of no disk",
         json::array({{{"letter", "Z"}, {"type", "cdrom"}}}),
         {{'Z', {{0, 0}, 0}}},
         nullptr},
        {"a volume larger than what is left of its disk",
         json::array({{{"letter", "C"}, {"disk", 1}, {"size_bytes", 1 << 20}},
                      {{"letter", "D"}, {"disk", 1}, {"size_bytes", 1}}}),
         {},
         "volumes[1].size_bytes: 1 bytes do not fit the 0 bytes of disk 1 from byte 2097152 on"},
        {"a volume larger than its disk",
         json::array({{{"letter", "C"}, {"disk", 1}, {"size_bytes", (1 << 20) + 1}}}),
         {},
         "volumes[0].size_bytes: 1048577 bytes do not fit the 1048576 bytes of disk 1 from byte 1048576 on"},
    };
    for (const Case& c : cases) {
        json description = test::DefaultDescription();
        description["disks"] = json::array({DiskOf(1'000'000), DiskOf(4096), DiskOf(100)});
        description["volumes"] = c.volumes;
        if (c.refusal != nullptr) {
            try {
                test::InstallMachine(description);
                ADD_FAILURE() << c.what << ": taken";
            } catch (const std::invalid_argument& e) {
                EXPECT_EQ(std::string(e.what()), c.refusal) << c.what;
            }
            continue;
        }
        test::InstallMachine(description);
        for (const auto& [letter, expected] : c.expected) {
            const sim::SimVolume& volume = VolumeOf(letter);
            EXPECT_EQ(volume.partitionSectors.first, expected.first.first) << c.what << " " << letter;
            EXPECT_EQ(volume.partitionSectors.count, expected.first.count) << c.what << " " << letter;
            EXPECT_EQ(volume.setup.sizeBytes, expected.second) << c.what << " " << letter;
        }
    }
}

// First fit, growth in place where the sectors behind are free, and a file that needs every free sector
// gets them even when they lie in pieces. The places hold over a restart.
TEST(VolumePlacement, FilesTakeFreeSectorsBehindTheModelledContents) {
    test::InstallMachine(SmallMachine());
    const std::uint64_t files = kFirstPartitionLba + 1954; // 1,000,000 bytes take 1954 sectors
    PutFile("C:\\A.bin", Pattern(3000, 1));
    PutFile("C:\\B.bin", Pattern(1024, 2));
    {
        ScopedHandle a(OpenReadWrite("C:\\A.bin"));
        ASSERT_TRUE(SetEnd(a.Get(), 10 * 512)); // B lies behind A
    }
    ASSERT_TRUE(DeleteFileA("C:\\B.bin"));
    ASSERT_TRUE(platform::ForceDirectories("C:\\Sub"));
    PutFile("C:\\Sub\\C.bin", Pattern(3 * 512, 3)); // B's two sectors are too few
    PutFile("C:\\D.bin", Pattern(100, 4));          // one of them is enough
    const std::map<std::string, std::vector<LbaRange>> expected{
        {"A.bin", {{files, 6}, {files + 8, 4}}},
        {"Sub/C.bin", {{files + 12, 3}}},
        {"D.bin", {{files + 6, 1}}},
    };
    const auto expectPlaces = [&](const char* when) {
        for (const auto& [name, runs] : expected) {
            const auto found = VolumeOf('C').FileRuns(name);
            ASSERT_EQ(found.size(), runs.size()) << when << " " << name;
            for (std::size_t i = 0; i < runs.size(); ++i) {
                EXPECT_EQ(found[i].first, runs[i].first) << when << " " << name;
                EXPECT_EQ(found[i].count, runs[i].count) << when << " " << name;
            }
        }
    };
    expectPlaces("placed");

    // Every sector left: the one between D and C and all behind C.
    const std::uint64_t freeSectors = 997952 - 1954 - 14;
    ASSERT_EQ(FreeBytes("C:\\"), freeSectors * 512);
    {
        ScopedHandle e(OpenReadWrite("C:\\E.bin", CREATE_NEW));
        ASSERT_TRUE(SetEnd(e.Get(), static_cast<LONGLONG>(freeSectors * 512)));
        const auto runs = VolumeOf('C').FileRuns("E.bin");
        ASSERT_EQ(runs.size(), 2u);
        EXPECT_EQ(runs[0].first, files + 7);
        EXPECT_EQ(runs[1].first, files + 15);
        // Exactly the free space fits, and then none is left.
        EXPECT_EQ(FreeBytes("C:\\"), 0u);
        EXPECT_FALSE(SetEnd(e.Get(), static_cast<LONGLONG>(freeSectors * 512 + 1)));
        EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
        ASSERT_TRUE(SetEnd(e.Get(), 512));
    }
    ExpectSoundPlaces('C');

    test::InstallMachine(SmallMachine());
    expectPlaces("after a restart");
    EXPECT_EQ(VolumeOf('C').FileRuns("E.bin").size(), 1u);
    ExpectSoundPlaces('C');
}

// A volume of a disk counts its free space in whole sectors, as Windows counts clusters: a file of
// exactly the free space fits and leaves none, and a file still grows within its last sector.
TEST(VolumePlacement, TheFreeSpaceIsTheSectorsFilesCanStillTake) {
    constexpr std::uint64_t kVolumeBytes = 8 << 20;
    for (const std::uint64_t sectorBytes : {512u, 4096u}) {
        SCOPED_TRACE(sectorBytes);
        json description = test::DefaultDescription();
        description["disks"][0] = DiskOf(((1 << 20) + kVolumeBytes) / sectorBytes);
        description["disks"][0]["drive"]["logical_sector_bytes"] = sectorBytes;
        description["volumes"][0].erase("used_bytes");
        test::InstallMachine(description);
        PutFile("C:\\A.bin", Pattern(1000, 1));
        const std::uint64_t lastSectorEnd = (1000 + sectorBytes - 1) / sectorBytes * sectorBytes;
        ULARGE_INTEGER free{}, total{};
        ASSERT_TRUE(GetDiskFreeSpaceExA("C:\\", nullptr, &total, &free));
        EXPECT_EQ(total.QuadPart, kVolumeBytes);
        EXPECT_EQ(free.QuadPart, kVolumeBytes - lastSectorEnd);

        {
            ScopedHandle b(OpenReadWrite("C:\\B.bin", CREATE_NEW));
            ASSERT_TRUE(SetEnd(b.Get(), static_cast<LONGLONG>(free.QuadPart))) << GetLastError();
            EXPECT_EQ(FreeBytes("C:\\"), 0u);
            ScopedHandle a(OpenReadWrite("C:\\A.bin"));
            EXPECT_TRUE(SetEnd(a.Get(), static_cast<LONGLONG>(lastSectorEnd))) << GetLastError();
            EXPECT_FALSE(SetEnd(a.Get(), static_cast<LONGLONG>(lastSectorEnd + 1)));
            EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
            EXPECT_FALSE(SetEnd(b.Get(), static_cast<LONGLONG>(free.QuadPart + 1)));
            EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
            ExpectSoundPlaces('C');
        }
        ASSERT_TRUE(DeleteFileA("C:\\A.bin") && DeleteFileA("C:\\B.bin"));
    }
}

// What the host did to the folder behind the machine's back, and a places file that is not the one the
// machine wrote: every file still lies on sectors of its own at the next start, and the places of the
// files nothing happened to stay.
TEST(VolumePlacement, AStartReconcilesThePlacesWithTheFolder) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path& folder, const std::filesystem::path& places)> change;
        bool keepsB; // B.bin keeps its place
    };
    const auto write = [](const std::filesystem::path& file, const std::string& text) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    };
    const Case cases[] = {
        {"nothing", [](const auto&, const auto&) {}, true},
        {"a file removed and one added",
         [&](const auto& folder, const auto&) {
             std::filesystem::remove(folder / "A.bin");
             write(folder / "New.bin", std::string(5000, 'n'));
         },
         true},
        {"a file grown past its sectors",
         [&](const auto& folder, const auto&) { write(folder / "A.bin", std::string(9000, 'g')); }, true},
        {"a damaged places file", [&](const auto&, const auto& places) { write(places, "{\"files\": [1,"); },
         false},
        {"places of another shape", [&](const auto&, const auto& places) { write(places, "[1, 2, 3]"); },
         false},
        {"places that overlap and leave the partition",
         [&](const auto&, const auto& places) {
             write(places, R"({"described_used_bytes": 1000000, "used_bytes": 1000000,
                               "files": {"A.bin": [[4002, 6]], "B.bin": [[4004, 4]],
                                         "Sub/C.bin": [[999999, 5]]}})");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::InstallMachine(SmallMachine());
        const std::filesystem::path folder = VolumeOf('C').folder;
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "Sub");
        test::InstallMachine(SmallMachine());
        PutFile("C:\\A.bin", Pattern(3000, 1));
        PutFile("C:\\B.bin", Pattern(2000, 2));
        PutFile("C:\\Sub\\C.bin", Pattern(700, 3));
        const auto before = VolumeOf('C').FileRuns("B.bin");
        c.change(folder, VolumeOf('C').placesFile);

        test::InstallMachine(SmallMachine());
        ExpectSoundPlaces('C');
        if (c.keepsB) {
            const auto after = VolumeOf('C').FileRuns("B.bin");
            ASSERT_EQ(after.size(), before.size());
            EXPECT_EQ(after[0].first, before[0].first);
        }
        // The machine writes what it found, so the next start agrees.
        PutFile("C:\\Last.bin", Pattern(600, 5));
        test::InstallMachine(SmallMachine());
        ExpectSoundPlaces('C');
    }
}

// The disk's media faults over a file's sectors reach its reads and writes, with the errors a volume
// file gives; faults elsewhere on the disk do not. A silently corrupted sector alters the same bytes
// whether the file or a raw read of the disk reads them.
TEST(VolumePlacement, MediaFaultsReachTheFilesOnTheirSectors) {
    test::InstallMachine(SmallMachine());
    const std::vector<std::uint8_t> content = Pattern(8 * 512, 7);
    PutFile("C:\\F.bin", content);
    const auto runs = VolumeOf('C').FileRuns("F.bin");
    ASSERT_EQ(runs.size(), 1u);
    const std::uint64_t lba = runs[0].first;

    // The same bytes written raw on the file's sectors, to compare a raw read with the file's.
    {
        ScopedHandle disk(OpenReadWrite("\\\\.\\PhysicalDrive0"));
        ASSERT_TRUE(MoveTo(disk.Get(), static_cast<LONGLONG>(lba * 512)));
        DWORD done = 0;
        ASSERT_TRUE(
            WriteFile(disk.Get(), content.data(), static_cast<DWORD>(content.size()), &done, nullptr));
    }
    // Bytes [offset, offset + length) of the file's sectors, read raw.
    const auto rawRead = [&](std::uint64_t offset, std::size_t length) {
        ScopedHandle disk(OpenReadWrite("\\\\.\\PhysicalDrive0"));
        const std::uint64_t skip = offset % 512;
        std::vector<std::uint8_t> sectors((skip + length + 511) / 512 * 512);
        DWORD done = 0;
        EXPECT_TRUE(MoveTo(disk.Get(), static_cast<LONGLONG>((lba + offset / 512) * 512)));
        EXPECT_TRUE(ReadFile(disk.Get(), sectors.data(), static_cast<DWORD>(sectors.size()), &done, nullptr));
        return std::vector<std::uint8_t>(sectors.begin() + static_cast<std::ptrdiff_t>(skip),
                                         sectors.begin() + static_cast<std::ptrdiff_t>(skip + length));
    };

    enum class Kind { Unreadable, Unwritable, Corrupt };
    struct Case {
        const char* what;
        Kind kind;
        LbaRange range; // relative to the file's first sector
        std::uint64_t offset;
        std::size_t length;
        DWORD readError;  // of a read of [offset, offset + length)
        DWORD writeError; // of a write there
        bool altered;     // the read's bytes differ from the file's
    };
    const Case cases[] = {
        {"unreadable sector read", Kind::Unreadable, {3, 1}, 0, 8 * 512, ERROR_CRC, ERROR_SUCCESS, false},
        {"unreadable sector missed",
         Kind::Unreadable,
         {3, 1},
         0,
         3 * 512,
         ERROR_SUCCESS,
         ERROR_SUCCESS,
         false},
        {"unreadable within a part of a sector",
         Kind::Unreadable,
         {2, 1},
         1500,
         10,
         ERROR_CRC,
         ERROR_SUCCESS,
         false},
        {"unwritable sector written",
         Kind::Unwritable,
         {5, 2},
         4 * 512,
         1000,
         ERROR_SUCCESS,
         ERROR_IO_DEVICE,
         false},
        {"unwritable sector missed",
         Kind::Unwritable,
         {5, 2},
         0,
         5 * 512,
         ERROR_SUCCESS,
         ERROR_SUCCESS,
         false},
        {"corrupt sectors", Kind::Corrupt, {0, 8}, 0, 8 * 512, ERROR_SUCCESS, ERROR_SUCCESS, true},
        {"a corrupt sector read from its middle",
         Kind::Corrupt,
         {1, 1},
         700,
         1000,
         ERROR_SUCCESS,
         ERROR_SUCCESS,
         true},
        {"faults behind the file", Kind::Corrupt, {8, 100}, 0, 8 * 512, ERROR_SUCCESS, ERROR_SUCCESS, false},
        {"faults before the partition",
         Kind::Unreadable,
         {0, 0},
         0,
         8 * 512,
         ERROR_SUCCESS,
         ERROR_SUCCESS,
         false},
    };
    sim::Medium& medium = test::Machine().DiskDrive(0).Sectors();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LbaRange range = c.range.count == 0 ? LbaRange{0, kFirstPartitionLba + 1954}
                                                  : LbaRange{lba + c.range.first, c.range.count};
        switch (c.kind) {
            case Kind::Unreadable:
                medium.AddUnreadable(range);
                if (c.range.count == 0) {
                    medium.AddUnwritable(range);
                    medium.AddSilentCorruption(range);
                }
                break;
            case Kind::Unwritable:
                medium.AddUnwritable(range);
                break;
            case Kind::Corrupt:
                medium.AddSilentCorruption(range);
                break;
        }
        ScopedHandle file(OpenReadWrite("C:\\F.bin"));
        std::vector<std::uint8_t> read(c.length, 0xEE);
        DWORD done = 99;
        ASSERT_TRUE(MoveTo(file.Get(), static_cast<LONGLONG>(c.offset)));
        const bool readOk = ReadFile(file.Get(), read.data(), static_cast<DWORD>(c.length), &done, nullptr);
        EXPECT_EQ(readOk ? ERROR_SUCCESS : GetLastError(), c.readError);
        if (readOk) {
            EXPECT_EQ(done, c.length);
            const std::vector<std::uint8_t> stored(content.begin() + static_cast<std::ptrdiff_t>(c.offset),
                                                   content.begin() +
                                                       static_cast<std::ptrdiff_t>(c.offset + c.length));
            EXPECT_EQ(read != stored, c.altered);
            EXPECT_EQ(read, rawRead(c.offset, c.length));
        } else {
            EXPECT_EQ(done, 0u);
        }

        const std::vector<std::uint8_t> other(c.length, 0x33);
        ASSERT_TRUE(MoveTo(file.Get(), static_cast<LONGLONG>(c.offset)));
        const bool writeOk =
            WriteFile(file.Get(), other.data(), static_cast<DWORD>(c.length), &done, nullptr);
        EXPECT_EQ(writeOk ? ERROR_SUCCESS : GetLastError(), c.writeError);
        if (!writeOk) {
            EXPECT_EQ(done, 0u);
            medium.ClearFaults();
            std::vector<std::uint8_t> whole(content.size());
            ASSERT_TRUE(MoveTo(file.Get(), 0));
            ASSERT_TRUE(ReadFile(file.Get(), whole.data(), static_cast<DWORD>(whole.size()), &done, nullptr));
            EXPECT_EQ(whole, content) << "a refused write changed the file";
        }
        medium.ClearFaults();
        file.Close();
        PutFile("C:\\F.bin", content);
        ASSERT_EQ(VolumeOf('C').FileRuns("F.bin")[0].first, lba);
    }

    // A write that grows the file onto an unwritable sector fails and leaves the file as it was.
    medium.AddUnwritable({lba + 8, 1});
    {
        ScopedHandle file(OpenReadWrite("C:\\F.bin"));
        ASSERT_TRUE(MoveTo(file.Get(), 8 * 512));
        DWORD done = 0;
        EXPECT_FALSE(WriteFile(file.Get(), content.data(), 512, &done, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_IO_DEVICE);
        LARGE_INTEGER size{};
        ASSERT_TRUE(GetFileSizeEx(file.Get(), &size));
        EXPECT_EQ(size.QuadPart, 8 * 512);
    }
    EXPECT_EQ(VolumeOf('C').FileRuns("F.bin")[0].count, 8u);
    ExpectSoundPlaces('C');
}

// SECURITY ERASE UNIT as the secure format sends it: a completed erase (also one whose completion gets
// lost on the way back) empties the volumes of its disk, and they stay empty over a restart until the
// description gives other modelled contents; a refused one changes nothing.
TEST(VolumePlacement, AnEraseEmptiesTheVolumesOfItsDisk) {
    struct Case {
        const char* what;
        std::optional<sim::CommandFault> fault;
        const char* password;
        bool erased;
    };
    const Case cases[] = {
        {"completed", std::nullopt, "pw", true},
        {"completion lost", sim::CommandFault{}.ForCommand(0xF4).LoseCompletionToTimeOut(), "pw", true},
        {"refused", std::nullopt, "wrong", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::InstallMachine(SmallMachine());
        for (const char letter : {'C', 'D'}) {
            std::filesystem::remove_all(VolumeOf(letter).folder);
            std::filesystem::create_directories(VolumeOf(letter).folder);
        }
        test::InstallMachine(SmallMachine());
        ASSERT_TRUE(platform::ForceDirectories("C:\\Work\\Deep"));
        PutFile("C:\\Work\\Deep\\A.bin", Pattern(5000, 1));
        PutFile("C:\\B.bin", Pattern(700, 2));
        PutFile("D:\\Keep.bin", Pattern(900, 3));
        const std::uint64_t freeC = FreeBytes("C:\\");
        const std::uint64_t freeD = FreeBytes("D:\\");
        ScopedHandle opened(OpenReadWrite("C:\\B.bin"));
        ASSERT_TRUE(opened.Valid());

        sim::Drive& drive = test::Machine().DiskDrive(0);
        ASSERT_TRUE(
            simtest::SendAtaDirect(drive, sim::Attachment::Ahci, simtest::SecurityData(0xF1, "pw")).ok);
        ASSERT_TRUE(simtest::SendAtaDirect(drive, sim::Attachment::Ahci, simtest::NonData(0xF3)).ok);
        if (c.fault) {
            drive.AddFault(*c.fault);
        }
        simtest::SendAtaDirect(drive, sim::Attachment::Ahci, simtest::SecurityData(0xF4, c.password));

        const sim::SimVolume& volume = VolumeOf('C');
        EXPECT_EQ(std::filesystem::is_empty(volume.folder), c.erased);
        EXPECT_EQ(FreeBytes("C:\\"), c.erased ? volume.setup.sizeBytes : freeC);
        EXPECT_EQ(volume.FileRuns("B.bin").empty(), c.erased);
        EXPECT_EQ(FreeBytes("D:\\"), freeD);
        EXPECT_TRUE(std::filesystem::exists(VolumeOf('D').folder / "Keep.bin"));

        // A handle from before the erase reaches nothing on the volume, whatever is there now.
        std::vector<std::uint8_t> bytes(512);
        DWORD done = 0;
        EXPECT_EQ(ReadFile(opened.Get(), bytes.data(), 512, &done, nullptr) != FALSE, !c.erased);
        if (c.erased) {
            EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
            PutFile("C:\\B.bin", Pattern(1000, 4));
            ASSERT_TRUE(MoveTo(opened.Get(), 0));
            EXPECT_FALSE(WriteFile(opened.Get(), bytes.data(), 512, &done, nullptr));
            EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
            EXPECT_FALSE(SetEnd(opened.Get(), 1 << 20));
            EXPECT_EQ(FreeBytes("C:\\"), volume.setup.sizeBytes - 1024);
        }
        opened.Close();
        if (!c.erased) {
            continue;
        }
        EXPECT_EQ(std::filesystem::file_size(volume.folder / "B.bin"), 1000u);
        ASSERT_TRUE(DeleteFileA("C:\\B.bin"));
        EXPECT_EQ(FreeBytes("C:\\"), volume.setup.sizeBytes);

        test::InstallMachine(SmallMachine());
        EXPECT_EQ(FreeBytes("C:\\"), VolumeOf('C').setup.sizeBytes);
        EXPECT_EQ(VolumeOf('C').UsedBytes(), 0u);
        json described = SmallMachine();
        described["volumes"][0]["used_bytes"] = 2'000'000;
        test::InstallMachine(described);
        EXPECT_EQ(VolumeOf('C').UsedBytes(), 2'000'000u);
    }
}

} // namespace
