/*
 * Holds the SMART attribute name tables and picks one by table type. Each table is a constant
 * array sized by its count constant, listed by ascending id with each id once. DecodeSmartValues
 * scans the selected table linearly for an entry's id and pads the name it finds; an id missing
 * from the table gets an empty name. Every name here is at most 38 characters, within both the
 * 64-byte field and the 40 characters a table line shows.
 */
#include "disk/decode/SmartNames.h"

// SMART attribute names, spellings included, as the drives' documentation gives them.
const _SMART_ATTRIBUTE_NAME SmartNameTable4[SmartNameTable4Count] = {
    {0x01, "Raw Read Error Rate"},
    {0x05, "Re-allocated Sector Count"},
    {0x09, "Power-On Hours Count"},
    {0x0C, "Power Cycle Count"},
    {0xB1, "Wear Leveling Count"},
    {0xB2, "Used Reserved Block Count (Worst Case)"},
    {0xB5, "Program Fail Count (Total)"},
    {0xB6, "Erase Fail Count (Total)"},
    {0xBB, "Uncorrectable Error Count"},
    {0xBC, "Aveage Erase Count"},
    {0xBD, "Maximum Erase Count"},
    {0xC0, "Unsafe Shutdown Count"},
    {0xC4, "Re-allocated Event Count"},
    {0xC6, "Off-line Scan Uncorr. Sec. Count"},
    {0xC7, "Ultra CRC Error Count"},
    {0xE8, "Available Reserved Space"},
    {0xF1, "Host Writes"},
};

// Type 5 names 0xF1 and 0xF2 as LBA totals, yet DecodeSmartValues still scales their raw values to
// megabytes. This table decides only the names.
const _SMART_ATTRIBUTE_NAME SmartNameTable5[SmartNameTable5Count] = {
    {0x05, "Re-allocated Sector Count"},
    {0x0C, "Power Cycle Count"},
    {0xAF, "Program Fail Count (Worst Case)"},
    {0xB0, "Erase Fail Count (Worst Case)"},
    {0xB1, "Wear Leveling Count"},
    {0xB2, "Used Reserved Block Count (Worst Case)"},
    {0xB3, "Used Reserved Block Count (Total)"},
    {0xB4, "UnUsed Reserved Block Count (Total)"},
    {0xB5, "Program Fail Count (Total)"},
    {0xB6, "Erase Fail Count (Total)"},
    {0xBB, "Uncorrectable Error Count"},
    {0xC3, "ECC Rate"},
    {0xF1, "Total LBA Written"},
    {0xF2, "Total LBA Read"},
};

// The shortest table. Ids outside these seven, the data-volume attributes among them, get empty
// names and so a blank name column in the table line.
const _SMART_ATTRIBUTE_NAME SmartNameTable12[SmartNameTable12Count] = {
    {0x05, "Re-allocated Sector Count"},
    {0x09, "Power-On Hours Count"},
    {0x0C, "Power Cycle Count"},
    {0xB2, "Used Reserved Block Count (Worst Case)"},
    {0xB4, "UnUsed Reserved Block Count (Total)"},
    {0xBB, "Uncorrectable Error Count"},
    {0xC0, "Unsafe Shutdown Count"},
};

// Type 24 uses ids 0xAB to 0xAE for program, erase, wear and power-loss counts; the general table
// names 0xAD differently.
const _SMART_ATTRIBUTE_NAME SmartNameTable24[SmartNameTable24Count] = {
    {0x01, "Raw Read Error Rate"},
    {0x05, "Re-allocated Sector Count"},
    {0x09, "Power-On Hours Count"},
    {0x0C, "Power Cycle Count"},
    {0xAB, "Program Fail Count"},
    {0xAC, "Erase Fail Count"},
    {0xAD, "Wear Leveling Count"},
    {0xAE, "Unexpected Power Loss Count"},
    {0xB2, "Used Reserved Block Count (Worst Case)"},
    {0xBB, "Uncorrectable Error Count"},
    {0xC0, "Unsafe Shutdown Count"},
    {0xE6, "Total Write/Erase count"},
    {0xE8, "Spare blocks remaining"},
    {0xF1, "Total LBA Written"},
    {0xF2, "Total LBA Read"},
};

// 0xE9 is named GC status here. DecodeSmartValues adds its garbage-collection note to 0xE9 under
// any table type, so this table only supplies the matching name.
const _SMART_ATTRIBUTE_NAME SmartNameTable26[SmartNameTable26Count] = {
    {0x01, "Raw Read Error Rate"},
    {0x05, "Re-allocated Sector Count"},
    {0x09, "Power-On Hours Count"},
    {0x0C, "Power Cycle Count"},
    {0xB1, "Wear Leveling Count"},
    {0xB2, "Used Reserved Block Count (Worst Case)"},
    {0xB5, "Program Fail Count (Total)"},
    {0xB6, "Erase Fail Count (Total)"},
    {0xBB, "Uncorrectable Error Count"},
    {0xC0, "Unsafe Shutdown Count"},
    {0xC4, "Re-allocated Event Count"},
    {0xC6, "Off-line Scan Uncorr. Sec. Count"},
    {0xC7, "Ultra CRC Error Count"},
    {0xE8, "Available Reserved Space"},
    {0xE9, "GC status"},
    {0xEA, "Program Fail Count"},
    {0xEB, "Available Free Blocks Count"},
    {0xEC, "Bad Blocks Count"},
    {0xED, "Max EC Count"},
    {0xEE, "Average EC Count"},
    {0xEF, "Min EC Count"},
};

// Holds the same 43 ids as the general table and differs only in the wording of some names, such
// as 0xC2, 0xC7 and 0xF1.
const _SMART_ATTRIBUTE_NAME SmartNameTable241[SmartNameTable241Count] = {
    {0x01, "Raw Read Error Rate"},
    {0x03, "Spin Up Time"},
    {0x04, "Start/Stop Count"},
    {0x05, "Re-allocated Sector Count"},
    {0x09, "Power-On Hours Count"},
    {0x0A, "Spin Retry Count"},
    {0x0C, "Power Cycle Count"},
    {0xAD, "Average Program/Erase Count"},
    {0xAF, "Program Fail Count"},
    {0xB0, "Erase Fail Count"},
    {0xB1, "Wear Leveling Count"},
    {0xB2, "Used Reserved Block Count (Worst Case)"},
    {0xB3, "Used Reserved Block Count (Total)"},
    {0xB4, "UnUsed Reserved Block Count (Total)"},
    {0xB5, "Program Fail Count (Total)"},
    {0xB6, "Erase Fail Count (Total)"},
    {0xBB, "Uncorrectable Error Count"},
    {0xBC, "Aveage Erase Count"},
    {0xBD, "Maximum Erase Count"},
    {0xBE, "Airflow Temperature"},
    {0xC0, "Unsafe Shutdown Count"},
    {0xC1, "Load/Unload Cycle"},
    {0xC2, "Temperature"},
    {0xC3, "ECC On the Fly Count"},
    {0xC4, "Re-allocated Event Count"},
    {0xC5, "Current Pending Sector Count"},
    {0xC6, "Offline Uncorrected Error Count"},
    {0xC7, "CRC Error Count"},
    {0xE1, "Host Writes"},
    {0xE8, "Available Reserved Space"},
    {0xE9, "Media Wearout Indicator"},
    {0xEA, "Program Fail Count"},
    {0xEB, "Available Free Blocks Count"},
    {0xEC, "Bad Blocks Count"},
    {0xED, "Max EC Count"},
    {0xEE, "Average EC Count"},
    {0xEF, "Min EC Count"},
    {0xF1, "Total Block Written from Host"},
    {0xF2, "Total Block Read from Host"},
    {0xF3, "Average Wear Leveling Count"},
    {0xF4, "Maximum Program/Erase Count"},
    {0xF5, "Minimum Program/Erase Count"},
    {0xF6, "Average Erase Count"},
};

// The fallback for every table type without its own table, type 8 included. 0xE1 and 0xF1 share
// the name Host Writes, so only the Id column tells them apart.
const _SMART_ATTRIBUTE_NAME SmartNameTableGeneral[SmartNameTableGeneralCount] = {
    {0x01, "Raw Read Error Rate"},
    {0x03, "Spin Up Time"},
    {0x04, "Start/Stop Count"},
    {0x05, "Re-allocated Sector Count"},
    {0x09, "Power-On Hours Count"},
    {0x0A, "Spin Retry Count"},
    {0x0C, "Power Cycle Count"},
    {0xAD, "Average Program/Erase Count"},
    {0xAF, "Program Fail Count"},
    {0xB0, "Erase Fail Count"},
    {0xB1, "Wear Leveling Count"},
    {0xB2, "Used Reserved Block Count (Worst Case)"},
    {0xB3, "Used Reserved Block Count (Total)"},
    {0xB4, "UnUsed Reserved Block Count (Total)"},
    {0xB5, "Program Fail Count (Total)"},
    {0xB6, "Erase Fail Count (Total)"},
    {0xBB, "Uncorrectable Error Count"},
    {0xBC, "Aveage Erase Count"},
    {0xBD, "Maximum Erase Count"},
    {0xBE, "Airflow Temperature"},
    {0xC0, "Unsafe Shutdown Count"},
    {0xC1, "Load/Unload Cycle"},
    {0xC2, "HDA Temperature"},
    {0xC3, "ECC On the Fly Count"},
    {0xC4, "Re-allocated Event Count"},
    {0xC5, "Current Pending Sector Count"},
    {0xC6, "Off-line Scan Uncorr. Sec. Count"},
    {0xC7, "Ultra CRC Error Count"},
    {0xE1, "Host Writes"},
    {0xE8, "Available Reserved Space"},
    {0xE9, "Media Wearout Indicator"},
    {0xEA, "Program Fail Count"},
    {0xEB, "Available Free Blocks Count"},
    {0xEC, "Bad Blocks Count"},
    {0xED, "Max EC Count"},
    {0xEE, "Average EC Count"},
    {0xEF, "Min EC Count"},
    {0xF1, "Host Writes"},
    {0xF2, "Host Reads"},
    {0xF3, "Average Wear Leveling Count"},
    {0xF4, "Max Erase Count"},
    {0xF5, "Min Erase Count"},
    {0xF6, "Average Erase Count"},
};

// Each case returns the whole array as a span. The arrays have static storage, so the span stays
// valid for the program's life.
std::span<const _SMART_ATTRIBUTE_NAME> SmartAttributeNameTable(int tableType) {
    switch (tableType) {
        case 4:
            return SmartNameTable4;
        case 5:
            return SmartNameTable5;
        case 12:
            return SmartNameTable12;
        case 24:
            return SmartNameTable24;
        case 26:
            return SmartNameTable26;
        case 241:
            return SmartNameTable241;
        // Negative and unknown types land here alike, so no type yields an empty table.
        default:
            return SmartNameTableGeneral;
    }
}
