// The sector checks of a read test over one command's data: checksum, LBA stamp and, when a replayed
// write time is known, the write time, sector by sector in that order. Pure over the command's bytes;
// the caller ends the test (or not) on the mismatch it is handed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct _SECTOR_CHECK_COUNTS {
    std::uint64_t ChecksumErrorCount = 0;
    std::uint64_t LbaErrorCount = 0;
    std::uint64_t TimeErrorCount = 0;
};

struct _SECTOR_CHECKS {
    bool CheckSum = false;
    bool Lba = false;
    bool WriteTime = false; // only together with Lba, and only where a write time is expected
    bool ContinueOnError = false;
};

enum class SectorMismatch { None, CheckSum, Lba, WriteTime };

// The mismatch that ends a test: its kind, the sector's LBA and, for a write time, the time it held.
struct _CHECK_MISMATCH {
    SectorMismatch Kind = SectorMismatch::None;
    std::uint64_t Lba = 0;
    std::string ReadTime;
};

class ReadVerifier {
public:
    // Checks the whole sectors of data (a shorter tail is left alone) of a command at startLba. With
    // ContinueOnError every sector goes through every check and only the counts grow; otherwise the
    // first mismatch stops the checks and is returned.
    static _CHECK_MISMATCH Verify(std::span<const std::uint8_t> data, std::uint32_t bytesPerSector,
                                  std::uint64_t startLba, const _SECTOR_CHECKS& checks,
                                  std::string_view expectedWriteTime, _SECTOR_CHECK_COUNTS& counts);
    // The test's result for a mismatch: 67 "Checksum Error", 73 "Lba Error", 121 "Time Stamp Error".
    static std::uint8_t ResultOf(SectorMismatch kind);
    // The red line of a mismatch that ends the test.
    static std::string MismatchLine(const _CHECK_MISMATCH& mismatch, std::uint64_t startLba,
                                    std::string_view expectedWriteTime);
};
