// One recorded write command of a write test, replayed by the read tests.
#pragma once

#include <cstdint>
#include <string>

struct _ACCESS_STEP {
    std::uint64_t Offset = 0; // byte offset from the start of the test target, a multiple of the sector size
    std::uint32_t Length = 0; // bytes written by the command
    std::string WriteTime;    // the command's local write time, "mmddhhnnsszzz" (13 characters)
};
