/*
 * Checks each whole sector of a read command's data against its stamps, and turns the mismatch
 * that ends a test into a result code and a report line. Verify counts every mismatch it finds,
 * but returns the first one only when errors do not go on. ResultOf and MismatchLine then read
 * that returned mismatch.
 */
#include "disk/surface/ReadVerifier.h"

#include "disk/AnsiString.h"
#include "disk/surface/SectorStamp.h"

namespace {

// A piece of a line that carries a value; when it cannot be built its fixed text stands in for it, and
// the rest of the line is still built.
template <typename Build>
std::string Piece(Build build, const char* fallback) {
    // Any exception while a value is formatted, such as a failed allocation, yields the fixed text
    // instead.
    try {
        return build();
    } catch (...) {
        return fallback;
    }
}

std::string Hex(std::uint64_t value) {
    return AnsiFormat("0x%llX", static_cast<unsigned long long>(value));
}

} // namespace

_CHECK_MISMATCH ReadVerifier::Verify(std::span<const std::uint8_t> data, std::uint32_t bytesPerSector,
                                     std::uint64_t startLba, const _SECTOR_CHECKS& checks,
                                     std::string_view expectedWriteTime, _SECTOR_CHECK_COUNTS& counts) {
    // With neither checksum nor LBA checks on, or with a sector size of 0, nothing is checked and
    // the counts stay as they were.
    if ((!checks.CheckSum && !checks.Lba) || bytesPerSector == 0) {
        return {};
    }
    const std::uint64_t sectors = data.size() / bytesPerSector;
    for (std::uint64_t k = 0; k < sectors; ++k) {
        const auto sector = data.subspan(k * bytesPerSector, bytesPerSector);
        // For example, the fourth sector (k 3) of a command at 0x1000 is LBA 0x1003.
        const std::uint64_t lba = startLba + k;
        if (checks.CheckSum && !SectorStamp::CheckSumMatches(sector)) {
            ++counts.ChecksumErrorCount;
            if (!checks.ContinueOnError) {
                return {SectorMismatch::CheckSum, lba, {}};
            }
        }
        // The write-time check sits behind this skip, so it runs only with LBA checks on, and only
        // after the sector's LBA stamp matched or errors go on.
        if (!checks.Lba) {
            continue;
        }
        if (!SectorStamp::LbaMatches(sector, lba)) {
            ++counts.LbaErrorCount;
            if (!checks.ContinueOnError) {
                return {SectorMismatch::Lba, lba, {}};
            }
        }
        if (checks.WriteTime && !SectorStamp::WriteTimeMatches(sector, expectedWriteTime)) {
            ++counts.TimeErrorCount;
            if (!checks.ContinueOnError) {
                return {SectorMismatch::WriteTime, lba, SectorStamp::WriteTimeText(sector)};
            }
        }
    }
    return {};
}

std::uint8_t ReadVerifier::ResultOf(SectorMismatch kind) {
    switch (kind) {
        case SectorMismatch::CheckSum:
            return 67;
        case SectorMismatch::Lba:
            return 73;
        case SectorMismatch::WriteTime:
            return 121;
        default:
            // None, and any other value, gives 1.
            return 1;
    }
}

std::string ReadVerifier::MismatchLine(const _CHECK_MISMATCH& mismatch, std::uint64_t startLba,
                                       std::string_view expectedWriteTime) {
    // This piece is built once and appended to every kind's line; a failure yields the null text
    // for just this piece.
    const std::string start =
        Piece([&] { return "(Start Lba = " + Hex(startLba) + ")"; }, "(Start Lba = null)");
    switch (mismatch.Kind) {
        case SectorMismatch::CheckSum:
            return Piece([&] { return "CheckSum Compare Error - Lba = " + Hex(mismatch.Lba) + " "; },
                         "CheckSum Compare Error - Lba = null") +
                   start;
        case SectorMismatch::Lba:
            return Piece([&] { return "Check Lba Error - Lba = " + Hex(mismatch.Lba) + " "; },
                         "Check Lba Error - Lba = null") +
                   start;
        case SectorMismatch::WriteTime: {
            // The expected time is cut to SectorStamp::TimeLength characters, while the read time
            // is shown as the sector held it.
            const std::string written = Piece(
                [&] { return std::string(expectedWriteTime.substr(0, SectorStamp::TimeLength)); }, "null");
            const std::string read = Piece([&] { return mismatch.ReadTime; }, "null");
            return Piece([&] { return "Check Time Stamp Error - Lba = " + Hex(mismatch.Lba); },
                         "Check Time Stamp Error - Lba = null") +
                   " , Time[Write - Read] = [" + written + " - " + read + "] " + start;
        }
        default:
            // No mismatch gives an empty line.
            return {};
    }
}
