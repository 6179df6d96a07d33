// The hardware-model reply of the maker's drives (vendor-unique command 0x21): sixteen-byte text fields
// with the controller name, its version and six name and value pairs; the controller family and the
// model code the library derives from them; and the record a caller receives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// The part of the 512-byte reply that holds fields.
inline constexpr std::size_t HardwareModelReplyBytes = 300;

// Results of the query: the two families are not error-table rows.
inline constexpr std::uint8_t HardwareFamilyTambrin = 2;
inline constexpr std::uint8_t HardwareFamilyOrlek = 3;
inline constexpr std::uint8_t ResultHardwareModelFailed = 178; // "Get Hardware Model and Version Failed"

// One name and value pair as the drive gave it: the trimmed name, the value text that converted
// (empty when the name did not carry the pair's key or the value did not convert) and the value.
template <typename T>
struct _HARDWARE_PAIR {
    std::string Name;
    std::string ValueText;
    T Value{};
};

// The parsed reply, as the object keeps it between queries.
struct _HARDWARE_MODEL {
    std::string ControllerName;
    std::string VersionText;
    double Version = 0.0;
    std::int32_t ModelCode = -1; // -1: no family recognised
    _HARDWARE_PAIR<double> Aging;
    _HARDWARE_PAIR<std::int32_t> Subtrack;
    _HARDWARE_PAIR<std::int32_t> BlockNo;
    _HARDWARE_PAIR<std::int32_t> EcTableSize;
    _HARDWARE_PAIR<std::int32_t> VacTableSize;
    _HARDWARE_PAIR<std::int32_t> UseBlockPairNo;
};

// What GetHardwareInfo hands its caller.
struct _SSD_HARDWARE_INFO {
    std::string ControllerName;
    double Version = 0.0;
    std::int32_t ModelCode = 0;
    std::string AgingName;
    double AgingValue = 0.0;
    std::string SubtrackName;
    std::int32_t SubtrackValue = 0;
    std::string BlockNoName;
    std::int32_t BlockNoValue = 0;
    std::string EcTableSizeName;
    std::int32_t EcTableSizeValue = 0;
    std::string VacTableSizeName;
    std::int32_t VacTableSizeValue = 0;
    std::string UseBlockPairNoName;
    std::int32_t UseBlockPairNoValue = 0;
};

// The reply's fields. A controller name with "TAMBRIN" (any case) gives model code 22 when the trimmed
// version text is exactly "2.0", else 23; one with "ORLEK" gives 31; any other gives -1 and an empty
// version text. Numbers are read with "." as the decimal separator whatever the user's locale.
_HARDWARE_MODEL DecodeHardwareModel(std::span<const std::uint8_t, HardwareModelReplyBytes> reply);

// HardwareFamilyTambrin, HardwareFamilyOrlek or ResultHardwareModelFailed for a decoded reply.
std::uint8_t HardwareModelResult(const _HARDWARE_MODEL& model);

// The whole text as a decimal number with "." as separator, whatever the locale; false when it is not one.
bool ParseDecimal(const std::string& text, double& value);
// The whole text as a decimal 32-bit integer with an optional minus sign; false when it is not one.
bool ParseInteger(const std::string& text, std::int32_t& value);
