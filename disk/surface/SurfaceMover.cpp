/*
 * Carries out one read or write of a surface test and turns each failure into a red line and a
 * _MOVE_OUTCOME. Read and Write start the shared command timer and take either the ATA route or
 * Seek followed by the file call. They record the elapsed seconds before stopping the timer. The
 * private helpers fill the outcome and call Fail, which decides whether the caller's last error
 * text is replaced. Line wording comes from SetLineForms and CountSectorsInLengthLines. A seek
 * failure carries row 17, while a failed or short file transfer carries no row.
 */
#include "disk/surface/SurfaceMover.h"

#include "disk/AnsiString.h"
#include "disk/device/DiskDevice.h"

namespace {

constexpr std::uint8_t kSeekFailed = 17;      // "Drive Seek Failed"
constexpr std::uint8_t kExceptionOccur = 119; // "Exception Occur"

std::string LbaText(std::uint64_t lba) {
    // LBA 500 becomes 0x1F4.
    return AnsiFormat("0x%llX", static_cast<unsigned long long>(lba));
}

} // namespace

SurfaceMover::SurfaceMover(DiskDevice& device, MessageList* messages, HiTimer& commandTimer,
                           const _ATA_TARGET& ata, HANDLE io, bool useAta, bool guardAta)
    : device_(device), messages_(messages), commandTimer_(commandTimer), ata_(ata), io_(io), useAta_(useAta),
      guardAta_(guardAta) {}

_MOVE_OUTCOME SurfaceMover::Read(std::span<std::uint8_t> data, std::uint64_t offset, std::uint64_t lba,
                                 std::string& lastErrorText) {
    _MOVE_OUTCOME outcome;
    commandTimer_.Start();
    if (useAta_) {
        ReadByAta(data, offset, lba, outcome);
    } else if (Seek(offset, lba, outcome, lastErrorText)) {
        ReadFromFile(data, lba, outcome, lastErrorText);
    }
    // The interval is read before Stop, so it covers the seek or the ATA call and the transfer,
    // and also a failed seek that skipped the transfer.
    outcome.Seconds = commandTimer_.GetElapsedSeconds();
    commandTimer_.Stop();
    return outcome;
}

_MOVE_OUTCOME SurfaceMover::Write(std::span<std::uint8_t> data, std::uint64_t offset, std::uint64_t lba,
                                  std::string& lastErrorText, std::uint8_t fua, int randomSectorFill) {
    _MOVE_OUTCOME outcome;
    commandTimer_.Start();
    if (useAta_) {
        const std::uint8_t row = device_.WriteFileATA(
            ata_.Drive, messages_, ata_.TaskFileOutPrev, ata_.TaskFileOut,
            static_cast<int>(ata_.CommandPortBase), static_cast<int>(ata_.ControlPortBase), ata_.Master,
            data.data(), static_cast<std::int64_t>(offset), static_cast<std::uint32_t>(data.size()),
            static_cast<std::uint8_t>(ata_.Buffered), ata_.Is48Bit, ata_.Timeout, ata_.PortIo, fua,
            ata_.ViaCmdIde, ata_.ScsiAddress, randomSectorFill);
        // Any row other than ResultPass is the failure's result, kept in Row for the caller.
        outcome.Good = row == ResultPass;
        if (!outcome.Good) {
            outcome.Row = row;
            AppendLine(messages_, "WriteFileATA Error - Lba : " + LbaText(lba), clRed);
        }
    } else if (Seek(offset, lba, outcome, lastErrorText)) {
        WriteToFile(data, lba, outcome, lastErrorText);
    }
    outcome.Seconds = commandTimer_.GetElapsedSeconds();
    commandTimer_.Stop();
    return outcome;
}

std::string SurfaceMover::DataLengthLine(const char* call, std::uint64_t lba, std::uint32_t asked,
                                         std::uint32_t moved, std::uint32_t sectorBytes, bool spacedLabels) {
    std::string line = std::string(call) + " Data Length Error - Lba : " + LbaText(lba);
    // With no sector size the sector counts are skipped, which also keeps the division below from
    // dividing by zero.
    if (sectorBytes == 0) {
        return line + AnsiFormat(" (Len : 0x%06X Actual : 0x%06X)", asked, moved);
    }
    const char* colon = spacedLabels ? " :" : ":";
    // Worked case: asked 0x10000 and moved 0x8000 with 512-byte sectors gives byte counts 0x010000
    // and 0x008000 and sector counts 0x000080 and 0x000040; a partial sector is dropped by the
    // division.
    return line + AnsiFormat(" (Len [Byte]%s 0x%06X Actual : 0x%06X) (Len [Sector]%s 0x%06X Actual : 0x%06X)",
                             colon, asked, moved, colon, asked / sectorBytes, moved / sectorBytes);
}

void SurfaceMover::ReadByAta(std::span<std::uint8_t> data, std::uint64_t offset, std::uint64_t lba,
                             _MOVE_OUTCOME& outcome) {
    const auto read = [&] {
        const std::uint8_t row = device_.ReadFileATA(
            ata_.Drive, messages_, ata_.TaskFileOutPrev, ata_.TaskFileOut,
            static_cast<int>(ata_.CommandPortBase), static_cast<int>(ata_.ControlPortBase), ata_.Master,
            data.data(), static_cast<std::int64_t>(offset), static_cast<std::uint32_t>(data.size()),
            static_cast<std::uint8_t>(ata_.Buffered), ata_.Is48Bit, ata_.Timeout, ata_.PortIo, ata_.ViaCmdIde,
            ata_.ScsiAddress);
        outcome.Good = row == ResultPass;
        if (!outcome.Good) {
            outcome.Row = row;
            AppendLine(messages_, "ReadFileATA Error - Lba : " + LbaText(lba), clRed);
        }
    };
    // Unguarded, an exception of ReadFileATA leaves Read at once, skipping the timer's reading and
    // Stop.
    if (!guardAta_) {
        read();
        return;
    }
    try {
        read();
    } catch (...) {
        // Row 119 marks the exception; SystemError stays 0 and the last error text is untouched.
        outcome.Good = false;
        outcome.Row = kExceptionOccur;
        AppendLine(messages_, "ReadFileATA Exception Error - Lba : " + LbaText(lba), clRed);
    }
}

void SurfaceMover::Fail(_MOVE_OUTCOME& outcome, DWORD error, const std::string& line,
                        std::string& lastErrorText, const char* separator) {
    outcome.Good = false;
    outcome.SystemError = error;
    // A null separator leaves ErrorTextChanged false and the caller's text as it was, so the line
    // is written alone.
    if (separator == nullptr) {
        AppendLine(messages_, line, clRed);
        return;
    }
    outcome.ErrorTextChanged = true;
    lastErrorText = SystemErrorText(error);
    // An empty line still replaces the text: a seek exception without its line reports only
    // through lastErrorText.
    if (!line.empty()) {
        AppendLine(messages_, line + separator + lastErrorText, clRed);
    }
}

bool SurfaceMover::Seek(std::uint64_t offset, std::uint64_t lba, _MOVE_OUTCOME& outcome,
                        std::string& lastErrorText) {
    const std::string line = "Seek Error - Lba : " + LbaText(lba);
    try {
        LARGE_INTEGER distance{};
        distance.QuadPart = static_cast<LONGLONG>(offset);
        LARGE_INTEGER reached{};
        const BOOL moved = SetFilePointerEx(io_, distance, &reached, FILE_BEGIN);
        // The error is taken at once, before any line is built; a seek that succeeded but landed
        // elsewhere records 0.
        const DWORD error = moved ? 0 : GetLastError();
        const auto position = static_cast<std::uint64_t>(reached.QuadPart);
        if (moved && position == offset) {
            return true;
        }
        outcome.Row = kSeekFailed;
        // Both places are shown only when the call succeeded; a failed call gets the plain seek
        // line with its system error text.
        if (moved && lines_.SeekMissPositions) {
            Fail(outcome, error,
                 "Seek Length Error  - Lba : " + LbaText(lba) +
                     AnsiFormat(" (Len : 0x%06llX Actual : 0x%06llX)",
                                static_cast<unsigned long long>(offset),
                                static_cast<unsigned long long>(position)),
                 lastErrorText);
        } else {
            Fail(outcome, error, line, lastErrorText);
        }
    } catch (...) {
        outcome.Row = kSeekFailed;
        Fail(outcome, GetLastError(), lines_.SeekExceptionLine ? line : std::string(), lastErrorText);
    }
    return false;
}

void SurfaceMover::ReadFromFile(std::span<std::uint8_t> data, std::uint64_t lba, _MOVE_OUTCOME& outcome,
                                std::string& lastErrorText) {
    try {
        DWORD returned = 0;
        const BOOL read = ReadFile(io_, data.data(), static_cast<DWORD>(data.size()), &returned, nullptr);
        const DWORD error = read ? 0 : GetLastError();
        // The count is kept before any check, so a failed or short read still reports how many
        // bytes arrived.
        outcome.BytesMoved = returned;
        if (!read) {
            Fail(outcome, error, "ReadFile Error - Lba : " + LbaText(lba), lastErrorText,
                 lines_.ReadErrorSeparator);
            return;
        }
        // A short read is a failure with no system error and no row, and lastErrorText is not
        // touched.
        if (returned != data.size()) {
            outcome.Good = false;
            AppendLine(messages_,
                       DataLengthLine("ReadFile", lba, static_cast<std::uint32_t>(data.size()), returned,
                                      lengthLineSectorBytes_, spacedLabels_),
                       clRed);
            return;
        }
        outcome.Good = true;
    } catch (...) {
        Fail(outcome, GetLastError(), "ReadFile Exception Error - Lba : " + LbaText(lba), lastErrorText,
             lines_.ReadExceptionSeparator);
    }
}

// A failed call is also checked for its count, which the system clears first: it gives the error line and
// then the data-length line.
void SurfaceMover::WriteToFile(std::span<const std::uint8_t> data, std::uint64_t lba, _MOVE_OUTCOME& outcome,
                               std::string& lastErrorText) {
    try {
        DWORD written = 0;
        const BOOL wrote = WriteFile(io_, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
        const DWORD error = wrote ? 0 : GetLastError();
        outcome.BytesMoved = written;
        // Good starts from the call's result and is cleared again below for a short count, so a
        // call that reported success with fewer bytes still fails.
        outcome.Good = wrote != 0;
        if (!wrote) {
            Fail(outcome, error, "WriteFile Error - Lba : " + LbaText(lba), lastErrorText);
        }
        if (written != data.size()) {
            outcome.Good = false;
            AppendLine(messages_,
                       DataLengthLine("WriteFile", lba, static_cast<std::uint32_t>(data.size()), written,
                                      lengthLineSectorBytes_, spacedLabels_),
                       clRed);
        }
    } catch (...) {
        // The default separator applies here, so an exception always replaces the last error text.
        Fail(outcome, GetLastError(), "WriteFile Exception Error - Lba : " + LbaText(lba), lastErrorText);
    }
}
