// SMART READ DATA and READ THRESHOLDS sectors: 30 entries of 12 bytes from byte 2. The values sector
// gives per attribute its id (0 ends the list), flags, current and worst values and 48-bit raw value;
// the thresholds sector gives per id its threshold. Decoded into one record per attribute, named from a
// name table, with the raw values of the maker's data-volume attributes in megabytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

inline constexpr std::size_t SmartSectorBytes = 512;

struct _SMART_ATTRIBUTE_DATA {
    int State = 0;            // 1; 2 when the current value is below the threshold
    std::string Id;           // two upper-case hexadecimal digits
    std::string Name;         // padded with blanks to 63 characters; empty without a name
    std::string Flags;        // decimal
    std::int64_t Current = 0; // set when a threshold entry matched
    std::string CurrentText;  // decimal, padded to 10 characters
    std::int64_t Worst = 0;
    std::string WorstText;
    std::int64_t Raw = 0;       // megabytes for 0xE1, 0xF1 and 0xF2
    std::string RawText;        // padded to 12 characters
    std::int64_t Threshold = 0; // set when a threshold entry matched
    std::string ThresholdText;  // a blank and the threshold; empty when none matched
    std::string Reserved;       // the entry's byte 11, decimal
    std::string Note;           // for 0xE9: the garbage-collection state
};

// One record per entry up to the first id of 0, State 1 and no threshold yet. The table type selects the
// name table (SmartAttributeNameTable); capacity class and model code scale attribute 0xF1.
std::vector<_SMART_ATTRIBUTE_DATA> DecodeSmartValues(std::span<const std::uint8_t, SmartSectorBytes> values,
                                                     int tableType, int capacityClass, int modelCode);

// Threshold, ThresholdText, Current and State of every record whose id has a threshold entry.
void ApplySmartThresholds(std::span<const std::uint8_t, SmartSectorBytes> thresholds,
                          std::vector<_SMART_ATTRIBUTE_DATA>& attributes);

// The raw value in the unit the record shows: megabytes for 0xE1, 0xF2 and 0xF1, else as given.
std::int64_t ScaledSmartRaw(std::uint8_t id, std::uint64_t raw, int tableType, int capacityClass,
                            int modelCode);
// Megabytes as " MB" below 1,024, else gigabytes or terabytes with two decimals.
std::string SmartSizeText(std::uint64_t megabytes);

// The framed table: header lines (yellow), one line per record (white), closing line (yellow).
inline constexpr const char* SmartTableRule =
    "=============================================================================";
inline constexpr const char* SmartTableHeading = "ID  Description                               Raw       "
                                                 "Normalized  Threshold";
std::string SmartTableLine(const _SMART_ATTRIBUTE_DATA& attribute);
