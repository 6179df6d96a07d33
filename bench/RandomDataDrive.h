// The machine of the read benchmarks: the default machine whose first disk has the given size, no modelled
// time and random data in every sector, and a copy of that data in a tmpfs file for the plain loops that
// the test's reads are set beside. It lives for the whole program.
#pragma once

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/TestMachine.h"

class RandomDataDrive {
public:
    // Written in pieces of pieceBytes (a multiple of 512 that divides the drive) from a generator seeded with
    // seed; name goes into the tmpfs file's name.
    RandomDataDrive(std::uint64_t sectors, std::uint32_t pieceBytes, std::uint64_t seed,
                    const std::string& name) {
        test::BeginTestMachine("bench");
        nlohmann::json description = test::DefaultDescription();
        description["disks"][0]["drive"]["capacity_sectors"] = sectors;
        description["disks"][0]["access_us"] = 0;
        description["disks"][0]["bytes_per_second"] = 0;
        description["volumes"] = nlohmann::json::array({description["volumes"][1]});
        test::InstallMachine(description);

        std::mt19937_64 random(seed);
        std::vector<std::uint8_t> data(pieceBytes);
        sim::Medium& medium = test::Machine().DiskDrive(0).Sectors();
        const std::filesystem::path folder =
            std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        tmpfsPath_ = folder / ("quorvane-" + name + "-" + std::to_string(::getpid()));
        const int file = ::open(tmpfsPath_.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        for (std::uint64_t lba = 0; lba < sectors; lba += pieceBytes / 512) {
            for (std::size_t i = 0; i < data.size(); i += 8) {
                const std::uint64_t word = random();
                std::memcpy(&data[i], &word, 8);
            }
            medium.Write(lba, data);
            benchmark::DoNotOptimize(::pwrite(file, data.data(), data.size(), static_cast<off_t>(lba * 512)));
        }
        ::close(file);
    }
    ~RandomDataDrive() {
        std::filesystem::remove(tmpfsPath_);
        test::EndTestMachine();
    }
    RandomDataDrive(const RandomDataDrive&) = delete;
    RandomDataDrive& operator=(const RandomDataDrive&) = delete;

    const std::filesystem::path& TmpfsPath() const { return tmpfsPath_; }

private:
    std::filesystem::path tmpfsPath_;
};
