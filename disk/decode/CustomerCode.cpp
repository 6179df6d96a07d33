/*
 * Maps a trimmed, case-sensitive firmware text to a customer code by trying three rules in a fixed
 * order. The first is a two-character family prefix whose third character must be A or B. The
 * second looks up characters 4-5 for first characters that carry such a code. The third looks up
 * the third character in table A or B, chosen by the first character, and table B's open results
 * are settled by the second character. Every path returns a number, CustomerCodeNone (255) when no
 * rule matches, and reports through kind which rule decided.
 */
#include "disk/decode/CustomerCode.h"

#include <array>
#include <cstring>
#include <string_view>
#include <utility>

#include "disk/AnsiString.h"

namespace {

bool OneOf(char c, const char* set) {
    // The NUL test is needed because strchr also finds the set's own terminator, so OneOf('\0',
    // ...) would otherwise be true.
    return c != '\0' && std::strchr(set, c) != nullptr;
}

bool InRange(char c, char first, char last) {
    return c >= first && c <= last;
}

// First characters that may start a code at all.
bool IsValidFirst(char c) {
    // 'W' and 'Z' pass here but not HasTwoCharacterCode, so they can only reach the one-character
    // rule; first characters such as 'I', 'O', 'X', 'Y' or the digits 3-6 stop here.
    return InRange(c, 'A', 'H') || InRange(c, 'J', 'N') || InRange(c, 'P', 'W') || c == 'Z' ||
           InRange(c, '0', '2') || InRange(c, '7', '9');
}

// First characters whose texts carry a two-character code at positions 4-5.
bool HasTwoCharacterCode(char c) {
    return InRange(c, 'A', 'H') || InRange(c, 'J', 'N') || InRange(c, 'P', 'V') || InRange(c, '0', '2') ||
           InRange(c, '7', '9');
}

constexpr std::pair<std::string_view, int> TwoCharacterCodes[] = {
    {"RD", 241}, {"DQ", 241}, {"SV", 241}, {"01", 1},  {"02", 13}, {"11", 5},  {"12", 4},  {"14", 30},
    {"15", 11},  {"16", 16},  {"17", 31},  {"18", 2},  {"19", 25}, {"20", 24}, {"21", 22}, {"22", 12},
    {"23", 10},  {"24", 32},  {"25", 19},  {"26", 20}, {"27", 21}, {"28", 7},  {"29", 8},  {"30", 33},
    {"31", 34},  {"32", 35},  {"33", 27},  {"34", 23}, {"35", 52}, {"36", 52}, {"37", 37}, {"38", 40},
    {"39", 41},  {"40", 42},  {"41", 5},   {"42", 44}, {"43", 38}, {"44", 45}, {"45", 46}, {"46", 26},
    {"47", 47},  {"48", 48},  {"49", 56},  {"50", 16}, {"52", 12}, {"54", 51}, {"55", 57}, {"60", 58},
    {"61", 60},  {"62", 61},  {"63", 62},  {"64", 63}, {"68", 2},  {"CV", 39}, {"LG", 25}, {"SP", 53},
    {"SS", 54},
};

// Linear search in table order; a key not in the list, such as "99", gives CustomerCodeNone.
int LookUpTwoCharacterCode(std::string_view key) {
    for (const auto& [text, code] : TwoCharacterCodes) {
        if (text == key) {
            return code;
        }
    }
    return CustomerCodeNone;
}

// Codes by the third character, for digits then letters A to Z.
using CharacterTable = std::array<int, 36>;

constexpr CharacterTable TableA{30,  17, 19, 20, 21, 47, 34,  28, 29, 22, 1,  2,   4,   5,   31, 7,  8,  23,
                                254, 24, 25, 10, 11, 12, 254, 13, 38, 26, 16, 241, 245, 242, 27, 50, 55, 49};

constexpr CharacterTable TableB{254, 254, 18,  254, 254, 47,  254, 254, 254, 254, 1,   2,
                                3,   5,   6,   254, 8,   9,   254, 244, 254, 10,  11,  12,
                                254, 13,  254, 14,  15,  241, 245, 242, 254, 243, 254, 49};

// Digits index entries 0-9 and upper-case letters 10-35, so 'C' reads entry 12; lower-case and
// other characters give CustomerCodeNone.
int LookUpCharacter(const CharacterTable& table, char d) {
    if (InRange(d, '0', '9')) {
        return table[static_cast<std::size_t>(d - '0')];
    }
    if (InRange(d, 'A', 'Z')) {
        return table[static_cast<std::size_t>(10 + d - 'A')];
    }
    return CustomerCodeNone;
}

// Table B's open codes are settled by the second character.
int SettleBySecondCharacter(int code, char second) {
    // Example: "PJ0" reads TableB entry 0 = 254, and the second character 'J' settles it to 8; a
    // second character of '-' gives CustomerCodeNone instead.
    if (code == 241 || code == 242 || code == 243 || code == 244 || code == 245 || code == 254) {
        if (OneOf(second, "JPW")) {
            return 8;
        }
        if (OneOf(second, "LMN")) {
            return 13;
        }
        if (InRange(second, 'A', 'Z') || InRange(second, '0', '9')) {
            return 254;
        }
        return CustomerCodeNone;
    }
    return code;
}

// Overwrites kind with the one-character rule even when the caller had set the two-character one;
// first characters outside both sets, such as '1', give CustomerCodeNone.
int DecodeOneCharacter(const std::string& text, int* kind) {
    *kind = CustomerCodeKindOneCharacter;
    const char first = text[0];
    const char d = text[2];
    if (OneOf(first, "0ABCLSVWZ")) {
        return LookUpCharacter(TableA, d);
    }
    if (OneOf(first, "MP")) {
        return SettleBySecondCharacter(LookUpCharacter(TableB, d), text[1]);
    }
    return CustomerCodeNone;
}

} // namespace

int DecodeCustomerCode(const std::string& text, int* kind) {
    // When kind is null, writes go to a local, so every later step can write through rule without
    // a null check.
    int ignored = 0;
    int* rule = kind != nullptr ? kind : &ignored;
    *rule = CustomerCodeKindNone;
    // Every rule reads text[2], so texts of fewer than three characters never give a code.
    if (Trim(text).empty() || text.size() < 3) {
        return CustomerCodeNone;
    }
    const std::string_view family(text.data(), 2);
    // Runs before the first-character checks: "RDA" and "RDB" give 241, "C0A" gives 39, and "RDC"
    // ends here with CustomerCodeNone without trying the other rules.
    if (family == "RD" || family == "01" || family == "C0") {
        *rule = CustomerCodeKindFamily;
        if (text[2] != 'A' && text[2] != 'B') {
            return CustomerCodeNone;
        }
        return family == "RD" ? 241 : family == "01" ? 1 : 39;
    }
    const char first = text[0];
    if (!IsValidFirst(first)) {
        return CustomerCodeNone;
    }
    // Texts shorter than five characters skip this rule even when their first character carries a
    // two-character code, and fall to the one-character rule below.
    if (HasTwoCharacterCode(first) && text.size() >= 5) {
        *rule = CustomerCodeKindTwoCharacter;
        const std::string_view key(text.data() + 3, 2);
        // A '-' in characters 4-5 means there is no two-character code; the text is then decoded
        // by its third character.
        if (key.find('-') == std::string_view::npos) {
            return LookUpTwoCharacterCode(key);
        }
        return DecodeOneCharacter(text, rule);
    }
    // Only these first characters have a one-character table; a three-character text starting with
    // 'D' therefore ends with CustomerCodeNone.
    if (OneOf(first, "ABCLMPSVWZ0")) {
        return DecodeOneCharacter(text, rule);
    }
    return CustomerCodeNone;
}
