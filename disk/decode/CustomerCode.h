// The customer code that a drive's firmware text carries: which customer the drive was built for.
// 13 and 50 mark the maker's own drives; 255 means the text holds no code.
#pragma once

#include <string>

inline constexpr int CustomerCodeNone = 255;

// Which rule gave the code.
inline constexpr int CustomerCodeKindNone = 0;
inline constexpr int CustomerCodeKindOneCharacter = 1;
inline constexpr int CustomerCodeKindTwoCharacter = 2;
inline constexpr int CustomerCodeKindFamily = 3;

// Decodes a firmware text that the caller has trimmed (case counts). kind, when given, receives the
// rule that decided. Never fails: every text gives a code, CustomerCodeNone for texts without one.
int DecodeCustomerCode(const std::string& text, int* kind);

// The maker's own drives carry 13 or 50.
inline bool IsMakersCustomerCode(int code) {
    return code == 13 || code == 50;
}
