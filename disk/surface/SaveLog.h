// The per-command log line of the surface tests: the command's LBA, its sectors, the sectors its file
// transfer reported, the first and last eight bytes of its data and its write time, six fields joined by
// " , ". Built by pure functions over the command's buffer; written and flushed one line at a time.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "disk/SaveLogRecord.h"

class SaveLog {
public:
    static constexpr std::size_t EdgeBytes = 8;

    // Fields 2 to 5 of a command whose buffer is buffer and whose file transfer reported reportedBytes.
    // The last bytes end at the reported count, or at the buffer's end when the count is 0; a count past
    // the buffer's end is taken as the buffer's end, and fewer than eight bytes show as many as there are.
    static _SAVE_LOG_RECORD Record(std::span<const std::uint8_t> buffer, std::uint32_t bytesPerSector,
                                   std::uint64_t reportedBytes);
    static std::string Line(std::string_view lbaText, const _SAVE_LOG_RECORD& record,
                            std::string_view writeTime);
    // The line and its line end, flushed at once so the file is complete up to this command.
    static void Append(std::ostream& file, const std::string& line);

    // "XX " for each byte, upper-case.
    static std::string HexBytes(std::span<const std::uint8_t> bytes);
};
