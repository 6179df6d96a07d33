// The places file of a volume in the machine's state folder: whatever it holds, a start puts every file
// of the volume on sectors of its own inside the partition, the books add up, and they keep doing so as
// the files grow, shrink and go; what the machine then saves reads back to the same places.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/FilePlaces.h"

namespace {

constexpr std::uint32_t kSectorBytes = 512;
const sim::LbaRange kPartition{2048, 64};
constexpr std::uint64_t kUsedBytes = 1000;

// The volume's folder: 48 of the 62 sectors behind the modelled contents, a file of none among them.
const std::vector<std::pair<std::string, std::uint64_t>>& Files() {
    static const std::vector<std::pair<std::string, std::uint64_t>> files{
        {"Sub/c.bin", 0}, {"a.bin", 3000}, {"b.bin", 512}, {"d.bin", 9000}, {"e.bin", 11000}};
    return files;
}

void Expect(bool holds) {
    if (!holds) {
        std::abort();
    }
}

void ExpectSound(const sim::FilePlaces& places,
                 const std::vector<std::pair<std::string, std::uint64_t>>& files) {
    Expect(places.Unsound().empty());
    for (const auto& [file, bytes] : files) {
        std::uint64_t held = 0;
        for (const sim::LbaRange& run : places.Runs(file)) {
            held += run.count;
        }
        Expect(held == (bytes + kSectorBytes - 1) / kSectorBytes);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const nlohmann::json saved = nlohmann::json::parse(data, data + size, nullptr, false);
    sim::FilePlaces places(kPartition, kSectorBytes, kUsedBytes);
    places.Restore(saved.is_discarded() ? nlohmann::json() : saved, Files());
    ExpectSound(places, Files());

    // What it saves is taken back as it stands.
    sim::FilePlaces again(kPartition, kSectorBytes, kUsedBytes);
    again.Restore(places.Saved(), Files());
    ExpectSound(again, Files());
    for (const auto& [file, bytes] : Files()) {
        const auto runs = places.Runs(file);
        const auto back = again.Runs(file);
        Expect(runs.size() == back.size());
        for (std::size_t i = 0; i < runs.size(); ++i) {
            Expect(runs[i].first == back[i].first && runs[i].count == back[i].count);
        }
    }

    // Growth into whatever holes the saved places left, up to a partition with no sector free.
    std::vector<std::pair<std::string, std::uint64_t>> files = Files();
    Expect(places.Remove("a.bin"));
    files[1].second = 0;
    Expect(places.Resize("b.bin", 0));
    files[2].second = 0;
    ExpectSound(places, files);
    const std::uint64_t free = places.FreeSectors();
    Expect(!places.Resize("Sub/c.bin", (free + 1) * kSectorBytes));
    ExpectSound(places, files);
    Expect(places.Resize("Sub/c.bin", free * kSectorBytes));
    files[0].second = free * kSectorBytes;
    ExpectSound(places, files);
    Expect(places.FreeSectors() == 0);
    return 0;
}
