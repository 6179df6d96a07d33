// The customer code carried in a drive's firmware text.
#include <gtest/gtest.h>

#include <string>

#include "disk/decode/CustomerCode.h"

namespace {

struct CodeCase {
    const char* text;
    int code;
    int kind;
};

const CodeCase Cases[] = {
    // Too short or no valid first character.
    {"", 255, 0},
    {"A1", 255, 0},
    {"   ", 255, 0},
    {"XYZ", 255, 0},
    {"I1A", 255, 0},
    {"5ABCD", 255, 0},
    {"a1b02", 255, 0},
    // The three-character family.
    {"RDA", 241, 3},
    {"RDB", 241, 3},
    {"01A", 1, 3},
    {"C0B", 39, 3},
    {"RDC", 255, 3},
    {"01Z02", 255, 3},
    // Two-character codes at positions 4-5.
    {"A1B02", 13, 2},
    {"A1B13", 255, 2},
    {"S1V9X", 255, 2},
    {"F1A02", 13, 2},
    {"R1A02", 13, 2},
    {"91A01", 1, 2},
    {"B1ARD", 241, 2},
    {"K1ADQ", 241, 2},
    {"A1ASV", 241, 2},
    {"A1A11", 5, 2},
    {"A1A12", 4, 2},
    {"A1A14", 30, 2},
    {"A1A20", 24, 2},
    {"A1A21", 22, 2},
    {"A1A30", 33, 2},
    {"A1A35", 52, 2},
    {"A1A36", 52, 2},
    {"A1A40", 42, 2},
    {"A1A41", 5, 2},
    {"A1A49", 56, 2},
    {"A1A50", 16, 2},
    {"A1A51", 255, 2},
    {"A1A52", 12, 2},
    {"A1A53", 255, 2},
    {"A1A54", 51, 2},
    {"A1A55", 57, 2},
    {"A1A56", 255, 2},
    {"A1A60", 58, 2},
    {"A1A64", 63, 2},
    {"A1A65", 255, 2},
    {"A1A68", 2, 2},
    {"A1A69", 255, 2},
    {"A1ACV", 39, 2},
    {"A1ALG", 25, 2},
    {"A1ASP", 53, 2},
    {"A1ASS", 54, 2},
    {"A1Asp", 255, 2},
    // A "-" among positions 4-5 hands over to the one-character rule.
    {"A1B-2", 2, 1},
    {"D1B-2", 255, 1},
    {"M1P-1", 13, 1},
    // One-character codes: table A.
    {"Z1X", 50, 1},
    {"W1P", 13, 1},
    {"ZTP10A01", 13, 1},
    {"W1X99", 50, 1},
    {"0AP", 13, 1},
    {"L10", 30, 1},
    {"S19", 22, 1},
    {"V1I", 254, 1},
    {"C1T", 241, 1},
    {"B1Z", 49, 1},
    {"A1a", 255, 1},
    {"A1#", 255, 1},
    // One-character codes: table B and the second character.
    {"MLA", 1, 1},
    {"P12", 18, 1},
    {"M1T", 254, 1},
    {"MJT", 8, 1},
    {"PWX", 8, 1},
    {"PMI", 13, 1},
    {"MNJ", 13, 1},
    {"M#T", 255, 1},
    {"MaT", 255, 1},
    {"M1P", 13, 1},
    // Valid first characters without a one-character table and too short for two characters.
    {"D1A", 255, 0},
    {"91A", 255, 0},
};

TEST(CustomerCode, DecodesEveryRule) {
    for (const CodeCase& c : Cases) {
        int kind = -1;
        EXPECT_EQ(DecodeCustomerCode(c.text, &kind), c.code) << '"' << c.text << '"';
        EXPECT_EQ(kind, c.kind) << '"' << c.text << '"';
    }
}

TEST(CustomerCode, MakersCodesAreThirteenAndFifty) {
    EXPECT_TRUE(IsMakersCustomerCode(13));
    EXPECT_TRUE(IsMakersCustomerCode(50));
    EXPECT_FALSE(IsMakersCustomerCode(255));
    EXPECT_FALSE(IsMakersCustomerCode(1));
}

} // namespace
