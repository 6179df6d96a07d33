// SMART attribute name tables: each sorted by ascending id, every id once. The table type a SMART
// read is given selects one; every type without a table of its own selects the general one.
#pragma once

#include <cstdint>
#include <span>

struct _SMART_ATTRIBUTE_NAME {
    std::int32_t Id;
    char Name[64]; // NUL-terminated, zero-filled
};

inline constexpr int SmartNameTable4Count = 17;
inline constexpr int SmartNameTable5Count = 14;
inline constexpr int SmartNameTable12Count = 7;
inline constexpr int SmartNameTable24Count = 15;
inline constexpr int SmartNameTable26Count = 21;
inline constexpr int SmartNameTable241Count = 43;
inline constexpr int SmartNameTableGeneralCount = 43;
extern const _SMART_ATTRIBUTE_NAME SmartNameTable4[SmartNameTable4Count];
extern const _SMART_ATTRIBUTE_NAME SmartNameTable5[SmartNameTable5Count];
extern const _SMART_ATTRIBUTE_NAME SmartNameTable12[SmartNameTable12Count];
extern const _SMART_ATTRIBUTE_NAME SmartNameTable24[SmartNameTable24Count];
extern const _SMART_ATTRIBUTE_NAME SmartNameTable26[SmartNameTable26Count];
extern const _SMART_ATTRIBUTE_NAME SmartNameTable241[SmartNameTable241Count];
extern const _SMART_ATTRIBUTE_NAME SmartNameTableGeneral[SmartNameTableGeneralCount];

// The table of a table type: 4, 5, 12, 24, 26 and 241 have their own, any other gets the general one.
std::span<const _SMART_ATTRIBUTE_NAME> SmartAttributeNameTable(int tableType);
