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

} // namespace test
