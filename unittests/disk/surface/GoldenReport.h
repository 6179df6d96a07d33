// The golden reports of the surface tests.
// The random read report of 300 good reads of 512 KiB taking 0.01 s each, without its two date lines.
#pragma once

#include <string>
#include <vector>

namespace test {

inline const std::vector<std::string>& GoldenReadReport() {
    static const std::vector<std::string> lines = {
        "Total Read Commands : 300",
        "       Total Failed : 0",
        "      Error Message : ",
        "       Failure Rate : 0.00%",
        "     Checksum Error : 0",
        "    Check Lba Error : 0",
        "   Check Time Error : 0",
        "        Retry Count : 0",
        "     SenseKey Retry : 0",
        "           SenseKey : 0xFFFF",
        "      Valid Command :",
        "              Count = 300",
        "                Max = 10.00 ms",
        "                Min = 10.00 ms",
        "            Average = 10.00 ms",
        "    Total Read Data :               150.00 MB",
        "      Transfer Rate :             51200.00 KB/s",
        " Max. Tx. Read Data :                 0.50 MB",
        " Max. Transfer Rate :             51200.00 KB/s",
        " Min. Tx. Read Data :                 0.50 MB",
        " Min. Transfer Rate :             51200.00 KB/s",
        "    ReadBuffer Size : 524288 Bytes",
    };
    return lines;
}

// The random write report of the diagnostic scan's write half: 1,024 good writes and read-backs of 512 KiB,
// without the two date lines. Lines whose figure depends on the command times hold nullptr; the unit test
// of the report fills them for 0.01 s a command.
inline const std::vector<const char*>& GoldenWriteReport() {
    static const std::vector<const char*> lines = {
        "Total Write Commands : 1024",
        "  Total Write Failed : 0",
        " Write Error Message : ",
        "  Write Failure Rate : 0.00%",
        "         Retry Count : 0",
        "      SenseKey Retry : 0",
        "            SenseKey : 0xFFFF",
        "       Valid Command :",
        "               Count = 1024",
        nullptr, // Max
        nullptr, // Min
        nullptr, // Average
        "    Total Write Data :               512.00 MB",
        nullptr, // Transfer Rate
        " Max. Tx. Write Data :                 0.50 MB",
        nullptr, // Max. Transfer Rate
        " Min. Tx. Write Data :                 0.50 MB",
        nullptr, // Min. Transfer Rate
        " Total Read Commands : 1024",
        "   Total Read Failed : 0",
        "  Read Error Message : ",
        "Total Compare Failed : 0",
        "   Read Failure Rate : 0.00%",
        "       Valid Command :",
        "               Count = 1024",
        nullptr, // Max
        nullptr, // Min
        nullptr, // Average
        "     Total Read Data :               512.00 MB",
        nullptr, // Transfer Rate
        "  Max. Tx. Read Data :                 0.50 MB",
        nullptr, // Max. Transfer Rate
        "  Min. Tx. Read Data :                 0.50 MB",
        nullptr, // Min. Transfer Rate
    };
    return lines;
}

} // namespace test
