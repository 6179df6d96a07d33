// The fields of a surface test's latest per-command log line, which the device keeps after the command.
#pragma once

#include <cstdint>
#include <string>

struct _SAVE_LOG_RECORD {
    std::uint64_t Sectors = 0;
    std::string SectorsText;
    std::uint64_t SectorsDone = 0;
    std::string SectorsDoneText;
    std::string FirstBytesText;
    std::string LastBytesText;
};
