/*
 * Formats one command's save-log line from its buffer and appends that line to the log file.
 * Record derives the sector counts and the hex dumps of the buffer's first and last bytes. Line
 * joins them with the LBA text and the write time, separated by " , ", and Append writes the line
 * and flushes it.
 */
#include "disk/surface/SaveLog.h"

#include <algorithm>

#include "disk/AnsiString.h"

namespace {

constexpr const char* kSeparator = " , ";

std::string Hex(std::uint64_t value) {
    return AnsiFormat("%llX", static_cast<unsigned long long>(value));
}

} // namespace

std::string SaveLog::HexBytes(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 3);
    // Each byte becomes two upper-case digits and a space, so 0x0A, 0xFF gives "0A FF ", trailing
    // space included.
    for (const std::uint8_t byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
        text += ' ';
    }
    return text;
}

_SAVE_LOG_RECORD SaveLog::Record(std::span<const std::uint8_t> buffer, std::uint32_t bytesPerSector,
                                 std::uint64_t reportedBytes) {
    _SAVE_LOG_RECORD record;
    // A sector size of 0 never reaches a command (the tests refuse it); it must not divide here either.
    if (bytesPerSector != 0) {
        record.Sectors = buffer.size() / bytesPerSector;
        record.SectorsDone = reportedBytes / bytesPerSector;
    }
    record.SectorsText = Hex(record.Sectors);
    record.SectorsDoneText = Hex(record.SectorsDone);
    record.FirstBytesText = HexBytes(buffer.first(std::min(EdgeBytes, buffer.size())));
    // The count comes from the transfer: it selects bytes only inside the buffer.
    const std::size_t end = reportedBytes == 0 || reportedBytes > buffer.size()
                                ? buffer.size()
                                : static_cast<std::size_t>(reportedBytes);
    const std::size_t start = end > EdgeBytes ? end - EdgeBytes : 0;
    record.LastBytesText = HexBytes(buffer.subspan(start, end - start));
    return record;
}

std::string SaveLog::Line(std::string_view lbaText, const _SAVE_LOG_RECORD& record,
                          std::string_view writeTime) {
    std::string line(lbaText);
    for (const std::string* field :
         {&record.SectorsText, &record.SectorsDoneText, &record.FirstBytesText, &record.LastBytesText}) {
        line += kSeparator;
        line += *field;
    }
    line += kSeparator;
    line += writeTime;
    return line;
}

void SaveLog::Append(std::ostream& file, const std::string& line) {
    file << line << '\n';
    // Flushing after each line puts it in the file before the next command runs.
    file.flush();
}
