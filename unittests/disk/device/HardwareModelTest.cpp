// The hardware-model query against the maker's simulated drive: families and model codes from the
// controller name and version, the pairs, the record a caller gets, and the open retries.
#include <gtest/gtest.h>

#include <clocale>

#include "VendorTestBench.h"

namespace {

using namespace vendorbench;

TEST(HardwareModel, FamiliesAndModelCodesFollowControllerAndVersion) {
    struct Case {
        const char* controller;
        const char* version;
        std::uint8_t result;
        int modelCode;
        const char* versionText;
        double versionNumber;
    };
    // Family by controller name: case is ignored and any position matches ("tambrin-s2x", "X ORLEK
    // 7"), and TAMBRIN wins when both appear. Only the trimmed text "2.0" gives code 22; "2.00"
    // gives 23 though it reads 2.0. An empty version reads "0", and "v2" gives an empty text and
    // 0.0. ORLEK gives 31 whatever the version; no family gives 178 and code -1.
    const Case cases[] = {
        {"TAMBRIN", "2.0", 2, 22, "2.0", 2.0},
        {"tambrin-s2x", "2.0", 2, 22, "2.0", 2.0},
        {"TAMBRIN", "  2.0   ", 2, 22, "2.0", 2.0},
        {"TAMBRIN", "2.00", 2, 23, "2.00", 2.0},
        {"TAMBRIN", "3.0", 2, 23, "3.0", 3.0},
        {"TAMBRIN", "", 2, 23, "0", 0.0},
        {"TAMBRIN", "v2", 2, 23, "", 0.0},
        {"ORLEK", "2.0", 3, 31, "2.0", 2.0},
        {"X ORLEK 7", "abc", 3, 31, "", 0.0},
        {"ORLEK+TAMBRIN", "2.0", 2, 22, "2.0", 2.0},
        {"", "2.0", 178, -1, "", 0.0},
        {"ACME", "2.0", 178, -1, "", 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.controller) + " / " + c.version);
        SetVendorValues(sim::VendorSetup{}.Controller(c.controller, c.version));
        Bench b;
        EXPECT_EQ(b.HardwareModel(), c.result);
        EXPECT_TRUE(b.messages.empty());
        EXPECT_EQ(b.device.HardwareModel.ModelCode, c.modelCode);
        EXPECT_EQ(b.device.HardwareModel.VersionText, c.versionText);
        EXPECT_DOUBLE_EQ(b.device.HardwareModel.Version, c.versionNumber);
    }
}

TEST(HardwareModel, PairsConvertWhenTheirNameCarriesTheKey) {
    sim::VendorSetup setup;
    // A value converts only when its name holds the key, ignoring case ("XAGINGX", "1st
    // vactablesize"). Spaces around a number are dropped, so " -7 " gives -7. An empty value reads
    // "0". Text that is not a number gives an empty text and 0. Pair 4 named "OTHER NAME" keeps
    // its name but not its value.
    setup.Pair(1, "XAGINGX", "12.5")
        .Pair(2, "SUBTRACK", "")
        .Pair(3, "BLOCKNO", "not a number")
        .Pair(4, "OTHER NAME", "64")
        .Pair(5, "1st vactablesize", " -7 ")
        .Pair(6, "USEBLOCKPAIRNO", "");
    SetVendorValues(setup);
    Bench b;
    _SSD_HARDWARE_INFO info;
    ASSERT_EQ(b.HardwareInfo(info), ResultPass);
    const _HARDWARE_MODEL& m = b.device.HardwareModel;
    EXPECT_EQ(m.Aging.Name, "XAGINGX");
    EXPECT_DOUBLE_EQ(info.AgingValue, 12.5);
    EXPECT_EQ(m.Subtrack.ValueText, "0") << "an empty value field reads 0";
    EXPECT_EQ(info.SubtrackValue, 0);
    EXPECT_EQ(m.BlockNo.ValueText, "");
    EXPECT_EQ(info.BlockNoValue, 0);
    EXPECT_EQ(info.EcTableSizeName, "OTHER NAME");
    EXPECT_EQ(m.EcTableSize.ValueText, "") << "the name lacks the key";
    EXPECT_EQ(info.EcTableSizeValue, 0);
    EXPECT_EQ(info.VacTableSizeName, "1st vactablesize") << "the name as the drive gave it";
    EXPECT_EQ(info.VacTableSizeValue, -7);
    EXPECT_EQ(info.UseBlockPairNoValue, 0) << "pair 6 empty and pair 3 unreadable";
}

TEST(HardwareModel, TheRecordCarriesTheReplyAndTheSixthPairFallsBackToTheThird) {
    Bench b;
    _SSD_HARDWARE_INFO info;
    ASSERT_EQ(b.HardwareInfo(info), ResultPass);
    EXPECT_EQ(info.ControllerName, "TAMBRIN");
    EXPECT_DOUBLE_EQ(info.Version, 2.0);
    EXPECT_EQ(info.ModelCode, 22);
    EXPECT_EQ(info.AgingName, "AGING");
    EXPECT_DOUBLE_EQ(info.AgingValue, 1.5);
    EXPECT_EQ(info.SubtrackValue, 4);
    EXPECT_EQ(info.BlockNoValue, 2048);
    EXPECT_EQ(info.EcTableSizeValue, 64);
    EXPECT_EQ(info.VacTableSizeValue, 128);
    EXPECT_EQ(info.UseBlockPairNoName, "USEBLOCKPAIRNO");
    EXPECT_EQ(info.UseBlockPairNoValue, 1024);

    // Pair 6 reading 0 takes pair 3's 2048 instead. Each HardwareInfo call asks the drive again,
    // so new vendor values count on the same bench.
    SetVendorValues(sim::VendorSetup{}.Pair(6, "USEBLOCKPAIRNO", "0"));
    ASSERT_EQ(b.HardwareInfo(info), ResultPass);
    EXPECT_EQ(info.UseBlockPairNoValue, 2048);

    SetVendorValues(sim::VendorSetup{}.ModelCode(31));
    ASSERT_EQ(b.HardwareInfo(info), ResultPass);
    EXPECT_EQ(info.ModelCode, 31);
}

TEST(HardwareModel, AFailedQueryLeavesTheRecordAndForgetsTheModel) {
    Bench b;
    _SSD_HARDWARE_INFO info;
    ASSERT_EQ(b.HardwareInfo(info), ResultPass);
    const _SSD_HARDWARE_INFO before = info;

    // A failure in the data phase returns 178 and leaves the caller's record as it was. The
    // device's model code goes back to -1 and its version text is emptied.
    SetVendorValues(sim::VendorSetup{}.FailPhase(sim::VendorPhase::Data));
    EXPECT_EQ(b.HardwareInfo(info), 178);
    EXPECT_TRUE(b.messages.empty()) << "the channel's lines are dropped";
    EXPECT_EQ(info.ControllerName, before.ControllerName);
    EXPECT_EQ(info.ModelCode, before.ModelCode);
    EXPECT_EQ(info.BlockNoValue, before.BlockNoValue);
    EXPECT_EQ(b.device.HardwareModel.ModelCode, -1);
    EXPECT_EQ(b.device.HardwareModel.VersionText, "");
    EXPECT_EQ(b.device.HardwareModel.ControllerName, "TAMBRIN") << "names stay until a reply rewrites them";

    // A reply from a drive of no family also leaves the caller's record untouched.
    SetVendorValues(sim::VendorSetup{}.Controller("ACME", "2.0"));
    EXPECT_EQ(b.HardwareInfo(info), 178);
    EXPECT_EQ(info.ControllerName, before.ControllerName);
}

TEST(HardwareModel, OpenRetriesTenSecondsApart) {
    Bench b;
    double before = Seconds();
    EXPECT_EQ(b.HardwareModel(kMissingPath), 178);
    EXPECT_NEAR(Seconds() - before, 30.0, 0.5);
    ASSERT_EQ(b.messages.size(), 6u);
    EXPECT_EQ(b.messages[4].Text, "CreateFile Retry Count : 3");
    EXPECT_EQ(b.messages[5].Text, std::string("Device Path : ") + kMissingPath);

    // Three failed opens before a success also take about 30 s. The query then returns the family
    // result 2, and the retry lines are gone.
    test::FailOpens(kSsdPath, 3);
    b.messages.clear();
    before = Seconds();
    EXPECT_EQ(b.HardwareModel(), 2);
    EXPECT_NEAR(Seconds() - before, 30.0, 0.5);
    EXPECT_TRUE(b.messages.empty()) << "the lines of the failed tries go when the query runs";
}

TEST(HardwareModel, DecimalsReadWithAPointWhateverTheLocale) {
    // A numeric locale whose decimal point is a comma must still read "12.5" and "2.0" as point
    // decimals; the test is skipped where no such locale exists.
    const auto comma = CommaLocale();
    if (!comma) {
        GTEST_SKIP() << "no locale with a decimal comma on this system";
    }
    ScopedNumericLocale scoped(*comma);
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    SetVendorValues(sim::VendorSetup{}.Pair(1, "AGING", "12.5"));
    Bench b;
    _SSD_HARDWARE_INFO info;
    ASSERT_EQ(b.HardwareInfo(info), ResultPass);
    EXPECT_EQ(info.ModelCode, 22);
    EXPECT_DOUBLE_EQ(info.Version, 2.0);
    EXPECT_DOUBLE_EQ(info.AgingValue, 12.5);
}

} // namespace
