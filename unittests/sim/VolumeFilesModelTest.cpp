// Ordinary file work on small volumes, through the layer, against a plain model of what the files hold
// and how much room is left: files created, grown and cut, written at offsets and deleted, files put
// into the volume's folder from the host (more than the volume holds, at times), the machine restarted
// from its state folder, also over a damaged places file. After every step the map of the volume's
// sectors holds, every file lies on sectors of its own or, when there was no room for it, nowhere, the
// free space is what the files leave, and every file reads back as the model has it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Machine.h"
#include "platform/win32.h"
#include "sim/SimMachine.h"
#include "support/ScopedHandle.h"
#include "support/TempFolder.h"
#include "support/TestMachine.h"

namespace {

using nlohmann::json;
using test::OpenReadWrite;
using test::ScopedHandle;

constexpr std::uint64_t kMiB = 1 << 20;

struct VolumeShape {
    std::uint32_t sectorBytes = 512;
    std::uint64_t partitionSectors = 20;
    std::uint64_t usedBytes = 0;
    std::uint64_t sizeBytes = 0; // 0: the whole partition
};

std::string Describe(const VolumeShape& shape) {
    std::ostringstream text;
    text << shape.partitionSectors << " sectors of " << shape.sectorBytes << " bytes, " << shape.usedBytes
         << " used bytes, size " << shape.sizeBytes;
    return text.str();
}

// A folder of its own, in memory where the system has it.
class ScratchFolder : public test::TempFolder {
public:
    ScratchFolder() : TempFolder("quorvane-places", test::MemoryFolderBase()) {}
};

std::string PathOf(const std::string& name) {
    return "C:\\" + name;
}

std::vector<std::uint8_t> Bytes(std::size_t length, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(length);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        x = x * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(x >> 24);
    }
    return bytes;
}

// C: alone on a small disk, its files kept in the model.
class VolumeModel {
public:
    VolumeModel(const VolumeShape& shape, std::filesystem::path state)
        : shape_(shape), state_(std::move(state)) {
        std::filesystem::remove_all(state_);
        Restart();
        used_ = Volume().UsedBytes();
    }
    ~VolumeModel() { platform::InstallMachine(nullptr); }

    const sim::SimVolume& Volume() const { return *machine_->Volume('C'); }

    void Restart() {
        json description = test::DefaultDescription();
        description["state_folder"] = state_.string();
        description["language"] = 0x0409;
        description["disks"] =
            json::array({{{"attachment", "ahci"},
                          {"drive",
                           {{"capacity_sectors", kMiB / shape_.sectorBytes + shape_.partitionSectors},
                            {"logical_sector_bytes", shape_.sectorBytes}}}}});
        json volume = {{"letter", "C"}, {"disk", 0}, {"used_bytes", shape_.usedBytes}};
        if (shape_.sizeBytes != 0) {
            volume["size_bytes"] = shape_.sizeBytes;
        }
        description["volumes"] = json::array({volume});
        machine_.reset();
        platform::InstallMachine(nullptr);
        machine_ = sim::SimMachine::FromDescription(description);
        platform::InstallMachine(machine_);
    }

    // A restart over places whose text `damage` makes of the saved ones. The modelled contents may come
    // back smaller: an erase is remembered that way.
    void RestartOver(const std::string& places) {
        std::ofstream(Volume().placesFile, std::ios::binary | std::ios::trunc) << places;
        Restart();
        EXPECT_LE(Volume().UsedBytes(), shape_.usedBytes);
        used_ = Volume().UsedBytes();
    }
    json SavedPlaces() const {
        std::ifstream in(Volume().placesFile);
        return json::parse(in, nullptr, false);
    }

    void Write(const std::string& name, std::uint64_t offset, std::size_t length, std::uint32_t seed) {
        ScopedHandle h(OpenReadWrite(PathOf(name).c_str(), OPEN_ALWAYS));
        ASSERT_TRUE(h.Valid()) << GetLastError();
        std::vector<std::uint8_t>& held = files_[name];
        const std::vector<std::uint8_t> bytes = Bytes(length, seed);
        LARGE_INTEGER to{};
        to.QuadPart = static_cast<LONGLONG>(offset);
        ASSERT_TRUE(SetFilePointerEx(h.Get(), to, nullptr, FILE_BEGIN));
        DWORD done = 99;
        const bool fits = Fits(name, std::max<std::uint64_t>(held.size(), offset + length));
        const bool written = WriteFile(h.Get(), bytes.data(), static_cast<DWORD>(length), &done, nullptr);
        ASSERT_EQ(written, fits) << "error " << GetLastError();
        if (!written) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
            EXPECT_EQ(done, 0u);
            return;
        }
        EXPECT_EQ(done, length);
        if (held.size() < offset + length) {
            held.resize(offset + length);
        }
        std::copy(bytes.begin(), bytes.end(), held.begin() + static_cast<std::ptrdiff_t>(offset));
    }

    void Resize(const std::string& name, std::uint64_t size) {
        ScopedHandle h(OpenReadWrite(PathOf(name).c_str(), OPEN_ALWAYS));
        ASSERT_TRUE(h.Valid()) << GetLastError();
        std::vector<std::uint8_t>& held = files_[name];
        LARGE_INTEGER to{};
        to.QuadPart = static_cast<LONGLONG>(size);
        ASSERT_TRUE(SetFilePointerEx(h.Get(), to, nullptr, FILE_BEGIN));
        const bool fits = Fits(name, size);
        const bool resized = SetEndOfFile(h.Get()) != FALSE;
        ASSERT_EQ(resized, fits) << "error " << GetLastError();
        if (!resized) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
            return;
        }
        held.resize(size);
    }

    // Puts a file into the volume's folder behind the machine's back, and starts the machine anew.
    void PutFromHost(const std::string& name, std::size_t length, std::uint32_t seed) {
        const std::vector<std::uint8_t> bytes = Bytes(length, seed);
        std::ofstream(Volume().folder / name, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        files_[name] = bytes;
        Restart();
    }

    void Delete(const std::string& name) {
        const bool held = files_.erase(name) != 0;
        EXPECT_EQ(DeleteFileA(PathOf(name).c_str()) != FALSE, held);
    }

    // Every file reads back as the model has it (an open gives a file that lies nowhere its place when
    // there is room now); the books of the volume hold; every file lies on sectors of its own for all its
    // bytes, or nowhere when the free sectors are too few for it; and the free space is the sectors the
    // model leaves.
    void Check() const {
        const sim::SimVolume& volume = Volume();
        std::size_t found = 0;
        for (const auto& entry : std::filesystem::directory_iterator(volume.folder)) {
            found += entry.is_regular_file() ? 1 : 0;
        }
        EXPECT_EQ(found, files_.size());
        for (const auto& [name, bytes] : files_) {
            ScopedHandle h(OpenReadWrite(PathOf(name).c_str()));
            ASSERT_TRUE(h.Valid()) << name << ": " << GetLastError();
            std::vector<std::uint8_t> read(bytes.size() + 1);
            DWORD done = 0;
            ASSERT_TRUE(ReadFile(h.Get(), read.data(), static_cast<DWORD>(read.size()), &done, nullptr))
                << name << ": " << GetLastError();
            read.resize(done);
            EXPECT_TRUE(read == bytes) << name << " reads " << done << " bytes, holds " << bytes.size();
        }

        EXPECT_EQ(volume.PlacesUnsound(), "");
        std::map<std::uint64_t, std::pair<std::uint64_t, std::string>> taken; // first -> end, file
        std::map<std::string, std::uint64_t> nowhere;                         // file -> sectors
        std::uint64_t placed = 0;
        for (const auto& [name, bytes] : files_) {
            std::uint64_t held = 0;
            for (const sim::LbaRange& run : volume.FileRuns(name)) {
                EXPECT_TRUE(taken.emplace(run.first, std::make_pair(run.first + run.count, name)).second)
                    << name << " starts where another run does";
                held += run.count;
            }
            placed += held;
            if (held == 0 && !bytes.empty()) {
                nowhere[name] = SectorsFor(bytes.size());
            } else {
                EXPECT_EQ(held, SectorsFor(bytes.size())) << name;
            }
        }
        std::uint64_t reached = volume.partitionSectors.first + SectorsFor(used_);
        for (const auto& [first, owner] : taken) {
            EXPECT_GE(first, reached) << owner.second << " overlaps what lies before it";
            reached = owner.first;
        }
        EXPECT_LE(reached, volume.partitionSectors.first + volume.partitionSectors.count);
        const std::uint64_t freeSectors = volume.partitionSectors.count -
                                          std::min(SectorsFor(used_), volume.partitionSectors.count) - placed;
        for (const auto& [name, sectors] : nowhere) {
            EXPECT_GT(sectors, freeSectors) << name << " lies nowhere with room for it";
        }

        ULARGE_INTEGER free{}, total{};
        EXPECT_TRUE(GetDiskFreeSpaceExA("C:\\", nullptr, &total, &free));
        EXPECT_EQ(free.QuadPart, FreeBytes());
        EXPECT_EQ(total.QuadPart, volume.partitionSectors.count * shape_.sectorBytes);
    }

    const std::map<std::string, std::vector<std::uint8_t>>& Files() const { return files_; }
    std::uint64_t SectorsFor(std::uint64_t bytes) const {
        return (bytes + shape_.sectorBytes - 1) / shape_.sectorBytes;
    }

private:
    // The free sectors whole, as Windows counts free clusters: what the modelled contents and every file
    // leave, wherever they lie, and none when they hold more than the partition.
    std::uint64_t FreeBytes() const { return FreeSectors() * shape_.sectorBytes; }
    std::uint64_t FreeSectors() const {
        std::uint64_t taken = std::min(SectorsFor(used_), Volume().partitionSectors.count);
        for (const auto& [name, held] : files_) {
            taken += SectorsFor(held.size());
        }
        return Volume().partitionSectors.count - std::min(taken, Volume().partitionSectors.count);
    }
    // Whether the file may take this size, from the free space the volume reports alone: the sectors it
    // adds fit in it, wherever the free sectors lie.
    bool Fits(const std::string& name, std::uint64_t size) const {
        const auto it = files_.find(name);
        const std::uint64_t now = it == files_.end() ? 0 : it->second.size();
        ULARGE_INTEGER free{};
        EXPECT_TRUE(GetDiskFreeSpaceExA("C:\\", nullptr, nullptr, &free));
        return size <= now || (SectorsFor(size) - SectorsFor(now)) * shape_.sectorBytes <= free.QuadPart;
    }

    VolumeShape shape_;
    std::filesystem::path state_;
    std::shared_ptr<sim::SimMachine> machine_;
    std::map<std::string, std::vector<std::uint8_t>> files_;
    std::uint64_t used_ = 0;
};

// What a damaged places file may hold instead of the runs of one file, or instead of the whole: runs
// outside the partition, on the modelled contents or on another file, too long, of every size and type
// of number, and no JSON at all.
std::string Damaged(const json& saved, const VolumeModel& model, std::mt19937& random) {
    json places = saved.is_object() ? saved : json::object();
    const sim::SimVolume& volume = model.Volume();
    const std::uint64_t first = volume.partitionSectors.first;
    const std::uint64_t end = first + volume.partitionSectors.count;
    std::vector<std::string> names;
    for (const auto& [name, bytes] : model.Files()) {
        names.push_back(name);
    }
    const auto pick = [&](std::uint64_t n) {
        return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(random);
    };
    const std::string name = names.empty() ? std::string("a.bin") : names[pick(names.size())];
    json& runs = places["files"][name];
    const json earlier = runs.is_array() && !runs.empty() ? runs : json::array({{first, 1}});
    const std::uint64_t max = ~std::uint64_t{0};
    switch (pick(16)) {
        case 0: {
            const std::string text = saved.dump();
            return text.substr(0, pick(text.size() + 1));
        }
        case 1:
            runs = json::array({{end, 5}});
            break;
        case 2:
            runs = json::array({{0, 3}});
            break;
        case 3:
            runs = json::array({{earlier[0][0], max}});
            break;
        case 4:
            runs = json::array({{max, max}, {max - 1, 2}});
            break;
        case 5:
            runs = json::array({{-1, 2}, {first, -3}});
            break;
        case 6:
            runs = json::array({{1.5, 2}, {"7", 1}, {first, 1, 9}, json(), true});
            break;
        case 7: // on another file's sectors
            runs = places["files"][names.empty() ? name : names[pick(names.size())]];
            break;
        case 8: // longer than the file needs
            runs = earlier;
            runs.back()[1] = runs.back()[1].get<std::uint64_t>() + 1 + pick(4);
            break;
        case 9: // on the modelled contents, or touching them
            runs = json::array({{first, 1 + pick(3)}});
            break;
        case 10:
            runs = json::array({{earlier[0][0], 0}, {earlier[0][0], earlier[0][1]}});
            break;
        case 11: // a run taken twice
            runs = json::array({earlier[0], earlier[0]});
            break;
        case 12:
            places["used_bytes"] = std::vector<json>{max, -5, "x", 0, 1e30}[pick(5)];
            break;
        case 13:
            places["described_used_bytes"] = pick(2) == 0 ? json(0) : json(max);
            break;
        case 14:
            places["files"] = pick(2) == 0 ? json::array({1, 2}) : json(12345);
            break;
        case 15: { // numbers past 64 bits, which read back as floating point
            runs = "HUGE";
            std::string text = places.dump();
            const std::string big = "[[18446744073709551616, 4], [" + std::to_string(first) + ", 1e400]]";
            return text.replace(text.find("\"HUGE\""), 6, big);
        }
    }
    return places.dump();
}

enum class Op { Write, Resize, Delete, Restart, Damage, Places, Host };

struct Step {
    Step(Op op, std::string name = {}, std::uint64_t a = 0, std::uint64_t b = 0, std::string text = {})
        : op(op), name(std::move(name)), a(a), b(b), text(std::move(text)) {}

    Op op;
    std::string name;
    std::uint64_t a;  // Write: offset; Resize: size; Host: length
    std::uint64_t b;  // Write: length
    std::string text; // Places: the places file to restart over
};

std::string Show(const Step& step) {
    std::ostringstream text;
    switch (step.op) {
        case Op::Write:
            text << "write " << step.name << " at " << step.a << " " << step.b << " bytes";
            break;
        case Op::Resize:
            text << "size " << step.name << " to " << step.a;
            break;
        case Op::Delete:
            text << "delete " << step.name;
            break;
        case Op::Restart:
            text << "restart";
            break;
        case Op::Damage:
            text << "restart over a damaged places file";
            break;
        case Op::Places:
            text << "restart over " << step.text;
            break;
        case Op::Host:
            text << "put " << step.name << " of " << step.a << " bytes from the host, restart";
            break;
    }
    return text.str();
}

void Run(VolumeModel& model, const Step& step, std::mt19937& random, std::uint32_t seed) {
    switch (step.op) {
        case Op::Write:
            model.Write(step.name, step.a, step.b, seed);
            break;
        case Op::Resize:
            model.Resize(step.name, step.a);
            break;
        case Op::Delete:
            model.Delete(step.name);
            break;
        case Op::Restart:
            model.Restart();
            break;
        case Op::Damage:
            model.RestartOver(Damaged(model.SavedPlaces(), model, random));
            break;
        case Op::Places:
            model.RestartOver(step.text);
            break;
        case Op::Host:
            model.PutFromHost(step.name, step.a, seed);
            break;
    }
}

Step RandomStep(const VolumeModel& model, const VolumeShape& shape, std::mt19937& random) {
    const auto pick = [&](std::uint64_t n) {
        return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(random);
    };
    static const char* const kNames[] = {"a.bin", "b.bin", "c.bin", "d.bin"};
    const std::string name = kNames[pick(4)];
    const auto it = model.Files().find(name);
    const std::uint64_t size = it == model.Files().end() ? 0 : it->second.size();
    const std::uint64_t sector = shape.sectorBytes;
    const std::uint64_t roll = pick(100);
    if (roll < 35) {
        const std::uint64_t offset = pick(size + 2 * sector);
        return {Op::Write, name, offset, 1 + pick(3 * sector)};
    }
    if (roll < 65) {
        // Mostly whole sectors, sometimes a part of one, up to most of the partition.
        const std::uint64_t sectors = pick(shape.partitionSectors * 3 / 4 + 1);
        return {Op::Resize, name, sectors * sector + (pick(3) == 0 ? pick(sector) : 0)};
    }
    if (roll < 80) {
        return {Op::Delete, name};
    }
    if (roll < 85) {
        // Up to half as much again as the partition holds.
        return {Op::Host, name, pick(shape.partitionSectors * 3 / 2 + 1) * sector + pick(sector)};
    }
    if (roll < 92) {
        return {Op::Restart, {}};
    }
    return {Op::Damage, {}};
}

VolumeShape RandomShape(std::mt19937& random) {
    const auto pick = [&](std::uint64_t n) {
        return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(random);
    };
    VolumeShape shape;
    shape.sectorBytes = pick(5) == 0 ? 4096 : 512;
    shape.partitionSectors = 6 + pick(40);
    if (pick(2) == 0) {
        shape.usedBytes = pick(3 * shape.sectorBytes);
    }
    if (pick(4) == 0) {
        shape.sizeBytes = shape.partitionSectors * shape.sectorBytes - pick(shape.sectorBytes);
    }
    return shape;
}

// Runs one step and checks what follows; false once anything failed. `trace` tells how it came to this
// step, the step included.
bool RunStep(VolumeModel& model, const Step& step, std::mt19937& random, std::uint32_t seed,
             const std::string& trace) {
    SCOPED_TRACE(trace);
    Run(model, step, random, seed);
    model.Check();
    return !::testing::Test::HasFailure();
}

bool RunSteps(VolumeModel& model, const std::vector<Step>& steps, const std::string& what) {
    std::mt19937 random(1);
    std::string trace = what;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        trace += "\n  " + std::to_string(i) + ": " + Show(steps[i]);
        if (!RunStep(model, steps[i], random, static_cast<std::uint32_t>(i), trace)) {
            return false;
        }
    }
    return true;
}

// Seeded sequences on volumes of 6 to 45 sectors; a failure names its seed, and the shape and steps
// that led to it. QUORVANE_PLACES_SEED runs one seed alone.
TEST(VolumeFilesModel, SeededSequencesKeepEveryFileOnSectorsOfItsOwn) {
    ScratchFolder scratch;
    std::uint32_t firstSeed = 1;
    std::uint32_t seeds = 200;
    if (const char* one = std::getenv("QUORVANE_PLACES_SEED")) {
        firstSeed = static_cast<std::uint32_t>(std::strtoul(one, nullptr, 10));
        seeds = 1;
    }
    constexpr std::size_t kSteps = 50;
    for (std::uint32_t seed = firstSeed; seed < firstSeed + seeds; ++seed) {
        std::mt19937 random(seed);
        const VolumeShape shape = RandomShape(random);
        VolumeModel model(shape, scratch.Path() / "state");
        std::string trace = "seed " + std::to_string(seed) + ", " + Describe(shape);
        for (std::size_t i = 0; i < kSteps; ++i) {
            const Step step = RandomStep(model, shape, random);
            trace += "\n  " + std::to_string(i) + ": " + Show(step);
            ASSERT_TRUE(RunStep(model, step, random, static_cast<std::uint32_t>(i), trace))
                << "seed " << seed;
        }
    }
}

std::vector<Step> InSectors(std::initializer_list<Step> steps) {
    std::vector<Step> bytes(steps);
    for (Step& step : bytes) {
        step.a *= 512;
        step.b *= 512;
    }
    return bytes;
}

// Sequences that once put two files on the same sectors, refused a write on a healthy disk, crashed, or
// let files past a volume whose folder already held more than it can; and places files that pointed
// outside the partition or counted more sectors than 64 bits hold.
TEST(VolumeFilesModel, SequencesThatBrokeTheMapHold) {
    struct Case {
        const char* what;
        std::uint64_t partitionSectors;
        std::vector<Step> steps; // sizes and offsets in sectors
    };
    const Case cases[] = {
        {"a file grown into a hole before the file behind it", 40,
         InSectors({{Op::Write, "a.bin", 0, 10},
                    {Op::Write, "b.bin", 0, 10},
                    {Op::Write, "c.bin", 0, 10},
                    {Op::Delete, "a.bin"},
                    {Op::Resize, "b.bin", 15},
                    {Op::Write, "d.bin", 0, 10},
                    {Op::Restart}})},
        {"the last file appended to with only a hole free", 20,
         InSectors({{Op::Write, "x.bin", 0, 10},
                    {Op::Write, "y.bin", 0, 10},
                    {Op::Delete, "x.bin"},
                    {Op::Write, "y.bin", 10, 5},
                    {Op::Write, "x.bin", 0, 5}})},
        {"growths into scattered holes", 20,
         InSectors({{Op::Resize, "b.bin", 1},
                    {Op::Resize, "c.bin", 12},
                    {Op::Delete, "b.bin"},
                    {Op::Resize, "c.bin", 8},
                    {Op::Resize, "b.bin", 5},
                    {Op::Resize, "c.bin", 13},
                    {Op::Delete, "c.bin"},
                    {Op::Resize, "c.bin", 4},
                    {Op::Resize, "a.bin", 3},
                    {Op::Resize, "a.bin", 10},
                    {Op::Resize, "d.bin", 7}})},
        {"a saved run outside the partition",
         100,
         {{Op::Write, "a.bin", 0, 3000},
          {Op::Places,
           {},
           0,
           0,
           R"({"described_used_bytes": 0, "used_bytes": 0, "files": {"a.bin": [[1000000, 1000]]}})"},
          {Op::Resize, "b.bin", 40 * 512}}},
        {"a volume whose folder holds more than it can", 20,
         InSectors({{Op::Write, "a.bin", 0, 12},
                    {Op::Host, "b.bin", 15},
                    {Op::Write, "c.bin", 0, 1},
                    {Op::Resize, "a.bin", 13},
                    {Op::Write, "b.bin", 3, 4},
                    {Op::Resize, "b.bin", 16},
                    {Op::Resize, "b.bin", 10},
                    {Op::Resize, "b.bin", 8},
                    {Op::Delete, "a.bin"},
                    {Op::Resize, "c.bin", 6},
                    {Op::Restart}})},
        {"saved counts that would wrap the books",
         100,
         {{Op::Write, "a.bin", 0, 3000},
          {Op::Write, "b.bin", 0, 3000},
          {Op::Places,
           {},
           0,
           0,
           R"({"described_used_bytes": 0, "used_bytes": 0,
               "files": {"a.bin": [[2048, 18446744073709551615]], "b.bin": [[18446744073709551615, 6]]}})"},
          {Op::Resize, "c.bin", 80 * 512},
          {Op::Resize, "a.bin", 30 * 512}}},
    };
    ScratchFolder scratch;
    for (const Case& c : cases) {
        VolumeShape shape;
        shape.partitionSectors = c.partitionSectors;
        VolumeModel model(shape, scratch.Path() / "state");
        EXPECT_TRUE(RunSteps(model, c.steps, c.what));
    }
}

// The places file is replaced whole or not at all: a save never writes through a link put at a name of
// its temporary files, and a save that fails (a folder in the file's place) is reported once and leaves
// no temporary file behind; the places stay owed, and the next handle of the volume that closes writes
// them.
TEST(VolumeFilesModel, APlacesFileIsReplacedWholeOrNotAtAll) {
    ScratchFolder scratch;
    VolumeModel model(VolumeShape{}, scratch.Path() / "state");
    model.Write("a.bin", 0, 3000, 1);
    const std::filesystem::path places = model.Volume().placesFile;
    const std::filesystem::path aside = places.string() + ".new";
    const auto text = [](const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const auto temporaries = [&] {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(places.parent_path())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(places.filename().string() + ".new-", 0) == 0) {
                found.push_back(name);
            }
        }
        return found;
    };

    const std::filesystem::path victim = scratch.Path() / "victim";
    std::ofstream(victim) << "not the machine's";
    std::filesystem::create_symlink(victim, aside);
    model.Write("b.bin", 0, 3000, 2);
    EXPECT_EQ(text(victim), "not the machine's");
    EXPECT_TRUE(model.SavedPlaces()["files"].contains("b.bin"));
    EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(aside)));
    EXPECT_TRUE(temporaries().empty());

    std::filesystem::remove(places);
    std::filesystem::create_directory(places);
    std::ofstream(places / "inside") << "x";
    testing::internal::CaptureStderr();
    model.Write("c.bin", 0, 3000, 3);
    model.Write("c.bin", 3000, 3000, 3);
    const std::string reported = testing::internal::GetCapturedStderr();
    const std::string unsaved = "the places file " + places.string() + " could not be saved (";
    EXPECT_NE(reported.find(unsaved), std::string::npos) << reported;
    EXPECT_EQ(reported.find(unsaved), reported.rfind(unsaved)) << "reported more than once: " << reported;
    EXPECT_EQ(text(places / "inside"), "x");
    EXPECT_TRUE(temporaries().empty());
    std::filesystem::remove_all(places);
    model.Write("c.bin", 0, 10, 4); // no sector moves, but the last save is still owed
    EXPECT_TRUE(model.SavedPlaces()["files"].contains("c.bin"));
    model.Restart();
    model.Check();
    const auto runs = model.Volume().FileRuns("c.bin");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].first, model.Volume().partitionSectors.first + 12);
}

} // namespace
