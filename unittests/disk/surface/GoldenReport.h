// The golden reports of the surface tests.
// The random read report of 300 good reads of 512 KiB taking 0.01 s each, without its two date lines.
#pragma once

#include <string>
#include <vector>

namespace test {

// Returns the expected lines of a read report, built once from a static local on the first call
// and handed out by const reference. The figures follow from the run described above: 300 × 0.5 MB
// = 150.00 MB, 512 KB / 0.01 s = 51,200 KB/s, and 10.00 ms for each command. Labels are
// right-aligned to one colon column, and the MB and KB/s figures to one fixed width, so the
// expected text depends on that spacing.
inline const std::vector<std::string>& GoldenReadReport() {
    // SenseKey stays 0xFFFF when no sense key was read, as the failing-read tests also expect.
    // ReadBuffer Size is the 524,288 bytes of each read.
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

// The random write report of the diagnostic scan's write half: 1,024 good writes and read-backs of 512 KiB
// taking 0.01 s each, without its two date lines.
inline const std::vector<std::string>& GoldenWriteReport() {
    // Built the same way as the read report, with 1,024 × 0.5 MB = 512.00 MB in each half. The
    // labels sit one column further right because the longest label is one character longer. The
    // write half has no check lines, while the read half adds Total Compare Failed.
    static const std::vector<std::string> lines = {
        "Total Write Commands : 1024",
        "  Total Write Failed : 0",
        " Write Error Message : ",
        "  Write Failure Rate : 0.00%",
        "         Retry Count : 0",
        "      SenseKey Retry : 0",
        "            SenseKey : 0xFFFF",
        "       Valid Command :",
        "               Count = 1024",
        "                 Max = 10.00 ms",
        "                 Min = 10.00 ms",
        "             Average = 10.00 ms",
        "    Total Write Data :               512.00 MB",
        "       Transfer Rate :             51200.00 KB/s",
        " Max. Tx. Write Data :                 0.50 MB",
        "  Max. Transfer Rate :             51200.00 KB/s",
        " Min. Tx. Write Data :                 0.50 MB",
        "  Min. Transfer Rate :             51200.00 KB/s",
        " Total Read Commands : 1024",
        "   Total Read Failed : 0",
        "  Read Error Message : ",
        "Total Compare Failed : 0",
        "   Read Failure Rate : 0.00%",
        "       Valid Command :",
        "               Count = 1024",
        "                 Max = 10.00 ms",
        "                 Min = 10.00 ms",
        "             Average = 10.00 ms",
        "     Total Read Data :               512.00 MB",
        "       Transfer Rate :             51200.00 KB/s",
        "  Max. Tx. Read Data :                 0.50 MB",
        "  Max. Transfer Rate :             51200.00 KB/s",
        "  Min. Tx. Read Data :                 0.50 MB",
        "  Min. Transfer Rate :             51200.00 KB/s",
    };
    return lines;
}

} // namespace test
