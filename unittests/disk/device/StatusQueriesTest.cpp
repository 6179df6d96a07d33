// The status queries and the vendor firmware name against the maker's simulated drive.
#include <gtest/gtest.h>

#include "VendorTestBench.h"

namespace {

using namespace vendorbench;

enum class Query { Temperature, SataSpeed, ReservedSpace };

// The path defaults to the simulated drive. ReservedSpace is reached through the default branch.
std::uint8_t Ask(Bench& b, Query query, std::uint32_t* value, const std::string& path = kSsdPath) {
    switch (query) {
        case Query::Temperature:
            return b.Temperature(value, path);
        case Query::SataSpeed:
            return b.SataSpeed(value, path);
        default:
            return b.ReservedSpace(value, path);
    }
}

// Each case sets all three vendor values to one number, so the same setup serves whichever query
// runs. Temperature 0 and 255 get their own lines and other values read as unknown. Link speeds 1
// to 3 are named and 0 or 4 are unknown.
TEST(StatusQueries, EachValueGivesItsLine) {
    struct Case {
        Query query;
        std::uint32_t value;
        const char* line;
    };
    const Case cases[] = {
        {Query::Temperature, 0, "Low Temperture"},
        {Query::Temperature, 255, "High Temperture"},
        {Query::Temperature, 1, "Unkonwn Temperture"},
        {Query::SataSpeed, 1, "SATA Link Speed : 1.5G"},
        {Query::SataSpeed, 2, "SATA Link Speed : 3G"},
        {Query::SataSpeed, 3, "SATA Link Speed : 6G"},
        {Query::SataSpeed, 0, "SATA Link Speed : Unknown"},
        {Query::SataSpeed, 4, "SATA Link Speed : Unknown"},
        {Query::ReservedSpace, 87, "Available Reserved Space : 87 %"},
        {Query::ReservedSpace, 4000000000u, "Available Reserved Space : 4000000000 %"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        SetVendorValues(sim::VendorSetup{}.Temperature(c.value).LinkSpeed(c.value).ReservedSpace(c.value));
        Bench b;
        // A line from the caller is already present. The single line left afterwards shows that
        // the query replaces earlier messages.
        b.messages.push_back({"caller's line", clWhite});
        std::uint32_t value = 12345;
        EXPECT_EQ(Ask(b, c.query, &value), ResultPass);
        EXPECT_EQ(value, c.value);
        ASSERT_EQ(b.messages.size(), 1u);
        EXPECT_EQ(b.messages[0].Text, c.line);
        EXPECT_EQ(b.messages[0].Colour, clWhite);
    }
}

// With reply header "TmBx", each query fails with one red header line. The output value is still
// overwritten, so it no longer holds 12345.
TEST(StatusQueries, AWrongHeaderFailsButTheValueIsWritten) {
    SetVendorValues(sim::VendorSetup{}.ReservedSpace(42).ReplyHeader("TmBx"));
    for (const Query query : {Query::Temperature, Query::SataSpeed, Query::ReservedSpace}) {
        Bench b;
        std::uint32_t value = 12345;
        EXPECT_EQ(Ask(b, query, &value), ResultFail);
        ASSERT_EQ(b.messages.size(), 1u);
        EXPECT_EQ(b.messages[0].Text, "Command Header Error !");
        EXPECT_EQ(b.messages[0].Colour, clRed);
        EXPECT_NE(value, 12345u);
    }
}

// A failure in the data phase returns 40 and leaves the value untouched. The channel logs its own
// lines, but no reserved-space line.
TEST(StatusQueries, ARejectedCommandKeepsTheChannelsLinesAndLeavesTheValue) {
    SetVendorValues(sim::VendorSetup{}.FailPhase(sim::VendorPhase::Data));
    Bench b;
    std::uint32_t value = 12345;
    EXPECT_EQ(Ask(b, Query::ReservedSpace, &value), 40);
    EXPECT_EQ(value, 12345u);
    EXPECT_FALSE(b.messages.empty());
    EXPECT_FALSE(atabench::HasLineStartingWith(b.messages, "Available Reserved Space"));
}

// A missing path fails after about 30 seconds with six lines. The first four start with
// "CreateFile " and are red.
TEST(StatusQueries, OpenRetries) {
    Bench b;
    std::uint32_t value = 0;
    double before = Seconds();
    EXPECT_EQ(Ask(b, Query::Temperature, &value, kMissingPath), ResultOpenFailed);
    EXPECT_NEAR(Seconds() - before, 30.0, 0.5);
    ASSERT_EQ(b.messages.size(), 6u);
    for (int i = 0; i < 4; ++i) {
        // rfind with position 0 only matches at the start, so this tests a prefix.
        EXPECT_EQ(b.messages[i].Text.rfind("CreateFile ", 0), 0u);
        EXPECT_EQ(b.messages[i].Colour, clRed);
    }

    // One failed open followed by a retry still passes. Because the query clears messages first,
    // only the speed line remains.
    test::FailOpens(kSsdPath, 1);
    b.messages.clear();
    EXPECT_EQ(Ask(b, Query::SataSpeed, &value), ResultPass);
    EXPECT_EQ(b.Lines(), std::vector<std::string>{"SATA Link Speed : 6G"});
}

// The name ends before the first byte with its high bit set. "ABC\x80XY" gives "ABC", a leading
// 0x81 gives an empty name, and an empty reply gives an empty name. On success no message is
// written.
TEST(StatusQueries, FirmwareNameEndsAtTheFirstByteThatIsNotText) {
    struct Case {
        std::string reply;
        std::string name;
    };
    const Case cases[] = {
        {"ZTP10A01", "ZTP10A01"},
        {"ABC\x80XY", "ABC"},
        {"\x81"
         "BCDEFG",
         ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetVendorValues(sim::VendorSetup{}.FirmwareName(c.reply));
        Bench b;
        std::string name = "previous";
        EXPECT_EQ(b.Firmware(name), ResultPass);
        EXPECT_EQ(name, c.name);
        EXPECT_TRUE(b.messages.empty());
    }

    // A command-phase failure returns 40, and an open failure returns ResultOpenFailed. In both
    // cases the name is set to empty rather than left at its earlier value.
    SetVendorValues(sim::VendorSetup{}.FailPhase(sim::VendorPhase::Command));
    Bench b;
    std::string name = "previous";
    EXPECT_EQ(b.Firmware(name), 40);
    EXPECT_EQ(name, "");
    EXPECT_EQ(b.Firmware(name, kMissingPath), ResultOpenFailed);
    EXPECT_EQ(name, "");
}

} // namespace
